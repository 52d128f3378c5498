/*
 * Checks the borrowing, lending and transfer reports against a small hand-made data set, first
 * through their report definitions and then through the windows that run them. Each fixture seeds
 * drugs, departments, warehouses and documents. A test runs a report over 1 to 21 December 2026
 * and compares its rows, either as a table or as a compact string of code and quantity pairs. The
 * seeded documents sit on the edges that matter: on the begin date, at 15:00 on the end date,
 * midnight after it, and unaudited. Expected figures depend on these shared documents, so changing
 * one seeded line shifts totals in several tests.
 */
#include "stockreports/borrowing.h"
#include "stockreports/transfers.h"

#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace lumora::stockreports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// Literals holding Chinese text must pass through here, since QLatin1String would read each UTF-8
// byte as a separate character.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Two drugs, departments 01 (with its section 0101), 02 and 03, and 01's two warehouses.
class MovementListsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        // A skip or fatal failure inside the base SetUp only returns from that call, so it has to
        // be tested here before anything touches the database.
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("感冒灵")}, {"GG", "10g"}, {"LB", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("阿莫西林")}, {"LB", "02"}, {"QY_FLAG", "T"}});
        // A new set's own departments and warehouses give way to these.
        main().execute(QStringLiteral("delete from BM_BM"));
        main().execute(QStringLiteral("delete from BM_CK"));
        // Only the first entry names std::pair. It fixes the element type as a pair of const char
        // pointers, and the later braced entries convert to it.
        for (const auto &[bm, mc] : {std::pair{"01", "总店"}, {"0101", "总店门诊"}, {"02", "二店"}, {"03", "三店"}})
            insert(QStringLiteral("BM_BM"), {{"BM", bm}, {"MC", u(mc)}, {"FL", "*"}, {"LX", u("门店")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", u("中成药")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "02"}, {"MC", u("抗生素")}, {"QY_FLAG", "T"}});
        // Warehouse codes live in their own table, so 0101 here is not the section 0101 above.
        // BMBM is what ties both warehouses to department 01.
        insert(QStringLiteral("BM_CK"), {{"BM", "0101"}, {"MC", u("一号库")}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_CK"), {{"BM", "0102"}, {"MC", u("二号库")}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
    }

    // One line of an other-receipt (ORD) or other-issue (OCD) note.
    void loan(const char *table, const char *id, const char *rq, const char *department, const char *kind,
              const char *drug, double sl, const char *sh = "T")
    {
        // The table prefix and the kind together give the meaning: ORD with "0" borrows and OCD
        // with "1" gives back, while OCD with "0" lends and ORD with "1" takes back. Every call
        // writes a header and a single line numbered 1, so each id can be used for one call only.
        const QString t = QLatin1String(table);
        insert(t + QStringLiteral("_ZB"), {{"ID", id}, {"RQ", rq}, {"BMBM", department}, {"LX", kind}, {"SH", sh}});
        insert(t + QStringLiteral("_MX"), {{"ID", id}, {"XH", 1}, {"YPBM", drug}, {"SL", sl}});
    }

    // Filled by position, so the order of the fields matters to every call. sh stands last so that
    // its default "T" applies when a call leaves it out.
    struct Transfer
    {
        const char *id;
        const char *rq;
        const char *from, *fromWarehouse, *to, *toWarehouse;
        const char *drug;
        double sl, je, cost;
        const char *sh = "T";
    };
    // Audited by the sender and not yet received (YS "F") unless said.
    void transfer(const Transfer &t, int nb = 1)
    {
        // The header is written with the first line only. A further line of the same document
        // passes nb 2 or more, and then just its id, drug, quantity and amounts are used.
        if (nb == 1)
            insert(QStringLiteral("DBD_ZB"),
                   {{"ID", t.id}, {"RQ", t.rq}, {"DCBMBM", t.from}, {"DCCKBM", t.fromWarehouse}, {"DRBMBM", t.to},
                    {"DRCKBM", t.toWarehouse}, {"DCBMMC", t.from}, {"DRBMMC", t.to}, {"SH", t.sh}, {"YS", "F"},
                    {"ZDR", u("王五")}});
        // Price and difference are derived, so they cannot disagree with the amounts given: 10
        // pieces for 100 at cost 80 store price 10 and difference 20. The quantity must not be
        // zero, because it is the divisor.
        insert(QStringLiteral("DBD_MX"), {{"ID", t.id}, {"XH", nb}, {"NB", nb}, {"YPBM", t.drug}, {"SL", t.sl},
                                          {"DJ", t.je / t.sl}, {"JE", t.je}, {"DBCB", t.cost}, {"DBCE", t.je - t.cost}});
    }

    // Both dates count as whole days: a note at 15:00 on the 21st is in, one at 00:00 on the 22nd
    // is out.
    static forms::ListRun december()
    {
        forms::ListRun run;
        run.from = QDate(2026, 12, 1);
        run.to = QDate(2026, 12, 21);
        return run;
    }

    // The arguments are taken by value, so the defaults added below do not reach the caller's
    // copy. An empty string from RunReport means success. A failed ASSERT leaves only this helper,
    // and the calling test carries on with whatever rows it has.
    void runReport(const reports::ReportDef &def, db::Dataset &rows, forms::ListArguments arguments = {})
    {
        // Every argument a test does not set becomes "%", meaning all, so a test names only the
        // filters it is about.
        for (const QString &name : {QStringLiteral("department"), reports::kCategoryArgument, kSendingDepartment,
                                    kSendingWarehouse, kReceivingDepartment, kReceivingWarehouse})
            if (!arguments.contains(name))
                arguments.insert(name, QStringLiteral("%"));
        ASSERT_EQ(reports::RunReport(main(), def, arguments, december(), {}, rows), QString());
    }

    // The borrowings of Y1 and Y2 and the loans of Y2 around December.
    void loans()
    {
        loan("ORD", "R1", "2026-11-10 10:00:00", "01", "0", "Y1", 10); // borrowed before the period
        loan("OCD", "C1", "2026-12-05 00:00:00", "01", "1", "Y1", 3);
        loan("OCD", "C2", "2026-12-21 15:00:00", "0101", "1", "Y1", 1); // at 15:00 on the end date
        loan("OCD", "C3", "2026-12-22 00:00:00", "01", "1", "Y1", 6);   // after the period
        loan("ORD", "R2", "2026-12-01 00:00:00", "02", "0", "Y2", 5);   // on the begin date
        loan("OCD", "C4", "2026-12-10 09:00:00", "02", "1", "Y2", 5);   // returned in full
        loan("ORD", "R3", "2026-12-10 09:00:00", "01", "0", "Y2", 50, "F"); // not audited
        loan("OCD", "C5", "2026-12-08 09:00:00", "01", "0", "Y2", 8);   // lent
        loan("ORD", "R4", "2026-11-20 09:00:00", "01", "1", "Y2", 2);   // taken back before the period
    }
};

TEST_P(MovementListsTest, BorrowedAndLentDrugsInThePeriodAndToItsEnd)
{
    loans();
    db::Dataset rows;
    // For Y1 the 10 borrowed in November appear only in the running total LJJR. The returns of 3
    // and 1 make BQGH and LJGH 4, leaving LJWH at 10 - 4 = 6. The return of 6 on the 22nd and the
    // unaudited 50 of Y2 are in no figure.
    runReport(BorrowedDrugsDef(), rows);
    // The total line first; Y2 given back in full owes nothing.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | YPMC     | YPGG | BQJR | BQGH | LJJR | LJGH | LJWH
             | 合  计   |      | 5    | 9    | 15   | 9    | 6
        Y1   | 感冒灵   | 10g  |      | 4    | 10   | 4    | 6
        Y2   | 阿莫西林 |      | 5    | 5    | 5    | 5    |
    )")));
    db::Dataset lent;
    // The 2 taken back in November leave BQSH empty but count in LJSH, so LJWS is 8 - 2 = 6.
    runReport(LentDrugsDef(), lent);
    EXPECT_TRUE(RowsMatch(lent, u(R"(
        YPBM | YPMC     | BQJC | BQSH | LJJC | LJSH | LJWS
             | 合  计   | 8    |      | 8    | 2    | 6
        Y2   | 阿莫西林 | 8    |      | 8    | 2    | 6
    )")));
}

TEST_P(MovementListsTest, BorrowedDrugsByDepartmentCategoryAndScope)
{
    loans();
    // Gives one "drug=LJGH" pair per row, LJGH being what was given back up to the end date. The
    // total line has no drug code and comes first, hence the leading "=4".
    const auto outstanding = [&](forms::ListArguments arguments) {
        db::Dataset rows;
        runReport(BorrowedDrugsDef(), rows, arguments);
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("YPBM")).AsString() + QLatin1Char('=')
                       + rows.FieldByName(QStringLiteral("LJGH")).AsString();
        return out.join(QLatin1Char(' '));
    };
    // 01 takes its section's return; 02 only its own.
    EXPECT_EQ(outstanding({{QStringLiteral("department"), QStringLiteral("01")}}), QStringLiteral("=4 Y1=4"));
    EXPECT_EQ(outstanding({{QStringLiteral("department"), QStringLiteral("02")}}), QStringLiteral("=5 Y2=5"));
    EXPECT_EQ(outstanding({{reports::kCategoryArgument, QStringLiteral("02")}}), QStringLiteral("=5 Y2=5"));
    // "全部" is the operator's scope.
    loginAs(QStringLiteral("0001"), QStringLiteral("02"), u("李四"), QStringLiteral("ls"));
    // With no department argument the report runs on "%", yet the rights list narrows it to 02.
    // Y1, moved only by 01 and its section, drops out.
    Session().DeptRights = QStringLiteral("'02'");
    EXPECT_EQ(outstanding({}), QStringLiteral("=5 Y2=5"));
}

// T1 and T4 sent by 01 to 02 (T1 not received, T4 at 15:00 on the end date), T2 from 02 to 01,
// T6 from 03 to 02; an unaudited one and one after the period.
class TransfersTest : public MovementListsTest
{
protected:
    void SetUp() override
    {
        MovementListsTest::SetUp();
        // The base class returning early does not stop this override, so the same test is repeated
        // before the transfers are inserted.
        if (IsSkipped() || HasFatalFailure())
            return;
        transfer({"T1", "2026-12-03 00:00:00", "01", "0101", "02", "0201", "Y1", 10, 100, 80});
        // The second line of T1, hence nb 2. Its amount equals its cost, so its difference is 0.
        transfer({"T1", "2026-12-03 00:00:00", "01", "0101", "02", "0201", "Y2", 2, 30, 30}, 2);
        transfer({"T2", "2026-12-04 10:00:00", "02", "0201", "01", "0102", "Y1", 4, 40, 36});
        // Unaudited, with a quantity large enough to stand out: were it counted, Y1 sent by 01
        // would be 110 instead of 10.
        transfer({"T3", "2026-12-05 10:00:00", "01", "0101", "02", "0201", "Y1", 100, 1000, 900, "F"});
        transfer({"T4", "2026-12-21 15:00:00", "01", "0102", "02", "0201", "Y2", 1, 15, 12});
        transfer({"T5", "2026-12-22 00:00:00", "01", "0101", "02", "0201", "Y1", 7, 70, 60});
        transfer({"T6", "2026-12-06 10:00:00", "03", "0301", "02", "0201", "Y2", 3, 45, 40});
    }

    // Same pair format as for the borrowings, but here the total row comes last, so a result ends
    // in "=13" or, when nothing matched, is just "=".
    QString summary(TransferSide side, forms::ListArguments arguments = {})
    {
        db::Dataset rows;
        runReport(TransferSummaryDef(side), rows, arguments);
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("YPBM")).AsString() + QLatin1Char('=')
                       + rows.FieldByName(QStringLiteral("DBSL")).AsString();
        return out.join(QLatin1Char(' '));
    }
};

TEST_P(TransfersTest, TheScopeRestrictsTheSideTheReportIsAbout)
{
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("李四"), QStringLiteral("ls"));
    Session().DeptRights = QStringLiteral("'01'");
    // Every audited transfer sent by 01, received or not; the total last.
    EXPECT_EQ(summary(TransferSide::Out), u("Y1=10 Y2=3 =13"));
    // A receiving department still leaves only what the operator's departments sent.
    EXPECT_EQ(summary(TransferSide::Out, {{kReceivingDepartment, QStringLiteral("02")}}), u("Y1=10 Y2=3 =13"));
    // T2 is the only audited transfer that 01 received in the period.
    EXPECT_EQ(summary(TransferSide::In), u("Y1=4 =4"));
    // A chosen sending department on the transfer-in side: only what it sent to the scope.
    EXPECT_EQ(summary(TransferSide::In, {{kSendingDepartment, QStringLiteral("03")}}), u("="));
}

TEST_P(TransfersTest, ForTheAdministratorOutAndInGiveTheSameRows)
{
    // The side only decides where an operator's scope applies, and the administrator has none to
    // apply. The third choice is also used by index below, so keep its position.
    const std::vector<forms::ListArguments> choices{
        {},
        {{kSendingDepartment, QStringLiteral("01")}},
        {{kSendingDepartment, QStringLiteral("01")}, {kSendingWarehouse, QStringLiteral("0102")}},
        {{kReceivingDepartment, QStringLiteral("02")}}};
    for (const forms::ListArguments &a : choices)
        EXPECT_EQ(summary(TransferSide::Out, a), summary(TransferSide::In, a));
    EXPECT_EQ(summary(TransferSide::Out, choices[2]), u("Y2=1 =1"));
    db::Dataset rows;
    // Y2 adds up T1, T4 and T6: quantity 2 + 1 + 3 = 6, amount 30 + 15 + 45 = 90, cost 30 + 12 +
    // 40 = 82, difference 8.
    runReport(TransferSummaryDef(TransferSide::In), rows, {{kReceivingDepartment, QStringLiteral("02")}});
    // Amount, cost and difference summed per drug; a zero difference stays empty.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | YPMC     | DBSL | DBJE | DBCB | DBCE
        Y1   | 感冒灵   | 10   | 100  | 80   | 20
        Y2   | 阿莫西林 | 6    | 90   | 82   | 8
             | 合  计   | 16   | 190  | 162  | 28
    )")));
}

TEST_P(TransfersTest, TheDetailListsTheLinesByDocumentAndLine)
{
    // The detail takes more arguments than the summary (document, drug, manufacturer) and runs
    // through RunList, so it fills its own "%" defaults. Its rows contain no total record.
    const auto detail = [&](TransferSide side, forms::ListArguments arguments) {
        for (const QString &name : {kSendingDepartment, kSendingWarehouse, kReceivingDepartment, kReceivingWarehouse,
                                    reports::kCategoryArgument, kTransferDocument, kTransferDrug,
                                    reports::kManufacturerArgument})
            if (!arguments.contains(name))
                arguments.insert(name, QStringLiteral("%"));
        db::Dataset rows;
        forms::RunList(main(), TransferDetailDef(side), arguments, december(), rows);
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("ID")).AsString() + QLatin1Char('/')
                       + rows.FieldByName(QStringLiteral("YPBM")).AsString();
        return out.join(QLatin1Char(' '));
    };
    EXPECT_EQ(detail(TransferSide::Out, {}), u("T1/Y1 T1/Y2 T2/Y1 T4/Y2 T6/Y2"));
    EXPECT_EQ(detail(TransferSide::In, {{kTransferDocument, QStringLiteral("T1")}}), u("T1/Y1 T1/Y2"));
    // An unaudited document is not listed, even by its number.
    EXPECT_EQ(detail(TransferSide::Out, {{kTransferDocument, QStringLiteral("T3")}}), QString());
    // Both filters apply together: T6 also moves Y2 but was sent by 03, so it is missing.
    EXPECT_EQ(detail(TransferSide::Out, {{kTransferDrug, QStringLiteral("Y2")}, {kSendingDepartment, QStringLiteral("01")}}),
              u("T1/Y2 T4/Y2"));
    loginAs(QStringLiteral("0001"), QStringLiteral("02"), u("李四"), QStringLiteral("ls"));
    Session().DeptRights = QStringLiteral("'02'");
    // The same operator sees different documents on each side: T2 is the only one 02 sent, while
    // T1, T4 and T6 are those it received.
    EXPECT_EQ(detail(TransferSide::Out, {}), u("T2/Y1"));
    EXPECT_EQ(detail(TransferSide::In, {}), u("T1/Y1 T1/Y2 T4/Y2 T6/Y2"));
}

TEST_P(MovementListsTest, TheBorrowingWindowsRunOnTheirBoxes)
{
    loans();
    ScriptedResponder responder;
    TFormKc101 borrowed;
    EXPECT_EQ(borrowed.windowTitle(), u("借入药品明细表"));
    borrowed.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    borrowed.DepartmentBox()->setCurrentIndex(borrowed.DepartmentBox()->findData(QStringLiteral("01")));
    borrowed.tbHZClick();
    EXPECT_TRUE(RowsMatch(borrowed.Rows(), u(R"(
        YPBM | BQGH | LJJR | LJGH | LJWH
             | 4    | 10   | 4    | 6
        Y1   | 4    | 10   | 4    | 6
    )")));
    EXPECT_EQ(borrowed.FormatButton(), nullptr);
    bool previewed = false;
    // The expected dialog is registered before the click that opens it. The flag proves that the
    // preview really appeared, and rejecting it lets the click return.
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    borrowed.tbPrintClick();
    EXPECT_TRUE(previewed);

    TFormKc102 lent;
    lent.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    // Category 01 holds only Y1, which was never lent, so the total line stands alone with an
    // empty quantity.
    lent.DBLookupComboboxEh_LB->setCurrentIndex(lent.DBLookupComboboxEh_LB->findData(QStringLiteral("01")));
    lent.tbHZClick();
    EXPECT_TRUE(RowsMatch(lent.Rows(), u(R"(
        YPBM | YPMC   | LJWS
             | 合  计 |
    )")));
}

TEST_P(TransfersTest, TheSummaryWindowsFollowEachSidesDepartment)
{
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("李四"), QStringLiteral("ls"));
    Session().DeptRights = QStringLiteral("'01'");
    ScriptedResponder responder;
    TFormKc106 out;
    QComboBox *sending = out.Boxes.DBLookupComboboxEh_DCBM;
    // The sending box is the window's own department box, not a second one. On the transfer-in
    // window below, the receiving box takes that role.
    ASSERT_EQ(sending, out.DepartmentBox());
    EXPECT_EQ(out.DepartmentLabel()->text(), u("调出部门："));
    // The scoped side lists the scope and "全部"; the other every department.
    EXPECT_EQ(sending->count(), 2);
    EXPECT_GE(out.Boxes.DBLookupComboboxEh_DRBM->findData(QStringLiteral("03")), 0);
    EXPECT_FALSE(out.Boxes.DBLookupComboboxEh_DCCK->isEnabled());
    sending->setCurrentIndex(sending->findData(QStringLiteral("01")));
    QComboBox *warehouse = out.Boxes.DBLookupComboboxEh_DCCK;
    ASSERT_TRUE(warehouse->isEnabled());
    EXPECT_EQ(warehouse->currentText(), u("全部"));
    warehouse->setCurrentIndex(warehouse->findData(QStringLiteral("0102")));
    out.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    out.tbHZClick();
    EXPECT_TRUE(RowsMatch(out.Rows(), u(R"(
        YPBM | DBSL | DBJE
        Y2   | 1    | 15
             | 1    | 15
    )")));
    // Back on "全部" the warehouse no longer limits.
    sending->setCurrentIndex(sending->findData(QStringLiteral("%")));
    EXPECT_FALSE(warehouse->isEnabled());
    // The three rows are Y1, Y2 and the total. Had the disabled box still limited the run to
    // warehouse 0102, only Y2 and the total would remain.
    out.tbHZClick();
    EXPECT_EQ(out.Rows().RecordCount(), 3);

    TFormKc108 in;
    EXPECT_EQ(in.Boxes.DBLookupComboboxEh_DRBM, in.DepartmentBox());
    EXPECT_EQ(in.DepartmentLabel()->text(), u("调入部门："));
    in.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    in.tbHZClick();
    EXPECT_TRUE(RowsMatch(in.Rows(), u(R"(
        YPBM | DBSL
        Y1   | 4
             | 4
    )")));
}

TEST_P(TransfersTest, TheDetailWindowsLookUpTheDrugAndRunWithTheFooter)
{
    ScriptedResponder responder;
    TFormKc107 out;
    ASSERT_NE(out.tbBL, nullptr);
    out.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    // Typed pinyin-less text matching nothing: the message, and the text still filters.
    responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok).withCaption(u("提示："));
    out.Edit_YPBM->setText(QStringLiteral("ZZ"));
    // setText does not move the focus, so the test calls the exit handler itself to trigger the
    // lookup.
    out.Edit_YPBMExit(true);
    EXPECT_EQ(out.stYPMC->text(), QString());
    out.tbHZClick();
    EXPECT_EQ(out.Rows().RecordCount(), 0);
    // A name typed in part finds the one drug.
    out.Edit_YPBMChange();
    out.Edit_YPBM->setText(u("阿莫"));
    out.Edit_YPBMExit(true);
    EXPECT_EQ(out.Edit_YPBM->text(), QStringLiteral("Y2"));
    EXPECT_EQ(out.stYPMC->text(), u("阿莫西林"));
    out.tbHZClick();
    EXPECT_TRUE(RowsMatch(out.Rows(), u(R"(
        ID | YPBM | SL | JE
        T1 | Y2   | 2  | 30
        T4 | Y2   | 1  | 15
        T6 | Y2   | 3  | 45
    )")));
    // Only the failed lookup prompted; the unique match on the partial name filled in code and
    // name without a dialog.
    EXPECT_EQ(responder.prompts().size(), 1);

    TFormKc109 in;
    in.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    in.Edit_ID->setText(QStringLiteral("T1"));
    in.tbHZClick();
    EXPECT_EQ(in.Rows().RecordCount(), 2);
    EXPECT_EQ(in.Boxes.DBLookupComboboxEh_DRBM->objectName(), QStringLiteral("DBLookupComboboxEh_DRBM"));
}

TEST_P(TransfersTest, TheDifferenceNeedsItsRightAndTheAmountsTheCostRight)
{
    // Lists the visible columns in the fixed order of this array, not the grid's. A field the grid
    // lacks is skipped like a hidden one, so the same helper serves summary and detail windows.
    const auto shown = [](forms::ListWindow &w) {
        w.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
        w.tbHZClick();
        QStringList out;
        for (const char *f : {"DBSL", "DBJE", "DBCB", "DBCE", "SL", "DJ", "JE"})
            if (ui::DataGridColumn *c = w.Grid()->columnByField(QLatin1String(f)); c && c->isShown())
                out << QLatin1String(f);
        return out.join(QLatin1Char(' '));
    };
    ScriptedResponder responder;
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("李四"), QStringLiteral("ls"));
    Session().DeptRights = QStringLiteral("'01'");
    {
        TFormKc106 form;
        EXPECT_EQ(shown(form), QStringLiteral("DBSL DBJE DBCB"));
    }
    Session().OtherRights = QStringLiteral("'SEE_CE'");
    {
        TFormKc106 form;
        EXPECT_EQ(shown(form), QStringLiteral("DBSL DBJE DBCB DBCE"));
    }
    // The operator still holds SEE_CE here, so this shows that hiding costs overrides that right.
    // Amount, cost and difference all go, and in the detail the price too.
    Settings().CostHidden = true;
    {
        TFormKc108 summary;
        EXPECT_EQ(shown(summary), QStringLiteral("DBSL"));
        TFormKc107 detail;
        EXPECT_EQ(shown(detail), QStringLiteral("SL"));
    }
    // The checks above are EXPECTs, which do not leave the test, so this reset runs even after one
    // fails. An ASSERT before it could skip it.
    Settings().CostHidden = false;
}

// TEST_P bodies run only for an instantiated suite, and each fixture is its own suite, so the
// derived one needs its own line.
LUMORA_INSTANTIATE_ENGINES(MovementListsTest);
LUMORA_INSTANTIATE_ENGINES(TransfersTest);

} // namespace
} // namespace lumora::stockreports
