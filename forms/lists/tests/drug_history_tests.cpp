/*
 * Checks the lists that show where one drug was bought, sold, borrowed, lent and stocked, and the
 * picker menu that opens them. The fixture logs in an operator limited to two departments, so the
 * data rights shape the expected rows as much as the inserted documents do. Most lists are
 * flattened to short strings and compared whole, which tests the choice of rows, their order and
 * the total row in one step. Dialogs opened on the way are answered by a ScriptedResponder, which
 * has to be set up before the call that opens them.
 */
#include "forms/lists/drug_history.h"

#include "core/pickers/choice_yp.h"
#include "core/pickers/picker.h"
#include "testing/core_fixture.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace lumora::forms {
namespace {

using namespace lumora::core;

using ::lumora::testing::ScriptedResponder;
using ui::Answer;

QString u(const char *text) { return QString::fromUtf8(text); }

// "ID/SCPH-or-LX:quantity" of every row, the total row included.
QStringList rowsOf(db::Dataset &rows, const QString &label, const QString &quantity)
{
    // The walk leaves the cursor behind the last row, so a caller that wants the total row
    // afterwards has to call Last() again. With an empty label the middle part stays empty, as in
    // "R2/:3".
    QStringList out;
    for (rows.First(); !rows.Eof(); rows.Next())
        out << QStringLiteral("%1/%2:%3")
                   .arg(rows.FieldByName(QStringLiteral("ID")).AsString(),
                        label.isEmpty() ? QString() : rows.FieldByName(label).AsString(),
                        db::convert::floatText(rows.FieldByName(quantity).AsFloat()));
    return out;
}

// The parameter of these tests comes from the instantiation at the end. Documents are inserted by
// each test itself, since the history tables differ from test to test.
class DrugHistoryTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns to this function instead of ending it,
        // so it has to be asked for here. Without the check the login would run on a fixture that
        // was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // An operator who sees departments 01 and 0101 only.
        loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("张三"), QStringLiteral("zs"));
        // The rights are a quoted, comma-separated list of codes. Department 02 is left out on
        // purpose of the expected rows: its documents must not show up under "%".
        Session().DeptRights = QStringLiteral("'01','0101'");
    }

    int count(const QString &sql, const QVariantList &params = {}) { return conn().scalar(sql, params).toInt(); }

    // The same documents as receiving notes and as sales slips.
    void addDocuments(const QString &kind)
    {
        // Receiving notes and sales slips share the column names used here, so the kind serves as
        // the prefix of both table names: "RKD" gives RKD_ZB and RKD_MX.
        const QString header = kind + QStringLiteral("_ZB"), lines = kind + QStringLiteral("_MX");
        struct Doc
        {
            // Three documents exist to be left out of the 2026 lists: R3 lies one day before the
            // period, R4 is not audited, and R5 belongs to a department outside the operator's
            // list.
            const char *id, *rq, *bmbm, *dwmc, *sh;
        } docs[] = {
            {"R1", "2026-03-01 10:00:00", "01", "甲医药", "T"},
            // Late on the last day of the period.
            {"R2", "2026-12-21 15:30:00", "0101", "乙医药", "T"},
            {"R3", "2025-12-31 09:00:00", "01", "甲医药", "T"},
            {"R4", "2026-05-01 09:00:00", "01", "甲医药", "F"},
            {"R5", "2026-06-01 09:00:00", "02", "丙医药", "T"},
        };
        for (const Doc &d : docs)
            insert(header, {{"ID", d.id}, {"RQ", d.rq}, {"BMBM", d.bmbm}, {"BMMC", u("门店")}, {"DWMC", u(d.dwmc)},
                            {"JBRMC", u("李四")}, {"SH", d.sh}});
        struct Line
        {
            // The quantities of the documents to be left out are large (100, 200, 300), so one
            // that slips into a list is plain to see in the total. The third line of R1 is of
            // another drug and must not count for Y1.
            const char *id;
            int xh;
            const char *drug, *batch, *warehouse;
            double sl;
        } rows[] = {
            {"R1", 1, "Y1", "B1", "0101", 10}, {"R1", 2, "Y1", "C1", "0101", 5},  {"R1", 3, "Y2", "B1", "0101", 7},
            {"R2", 1, "Y1", "B2", "0102", 3},  {"R2", 2, "Y1", nullptr, "0102", 1}, {"R3", 1, "Y1", "B1", "0101", 100},
            {"R4", 1, "Y1", "B1", "0101", 200}, {"R5", 1, "Y1", "B1", "0201", 300},
        };
        // A missing batch is stored as NULL through an invalid QVariant, not as an empty text. The
        // amounts follow from the quantity, 2 as JE and 2.26 as HJ per unit, so expected totals
        // can be worked out from SL alone.
        for (const Line &l : rows)
            insert(lines, {{"ID", l.id}, {"XH", l.xh}, {"YPBM", l.drug}, {"SCPH", l.batch ? QVariant(l.batch) : QVariant()},
                           {"CKBM", l.warehouse}, {"SL", l.sl}, {"DJ", 2.0}, {"JE", l.sl * 2}, {"SE", l.sl * 0.26},
                           {"HJ", l.sl * 2.26}});
    }

    DrugHistoryScope scope(const QString &department, const QString &warehouse, const QString &batch) const
    {
        // The drug is fixed to Y1, so what varies between the cases is the place and the batch
        // pattern.
        DrugHistoryScope s;
        s.department = department;
        s.warehouse = warehouse;
        s.drug = QStringLiteral("Y1");
        s.batch = batch;
        return s;
    }
};

// ---- purchase and sales histories --------------------------------------------------------------

TEST_P(DrugHistoryTest, DocumentHistoriesSelectByBatchPatternPlaceAndPeriod)
{
    // The same documents go in under both kinds, so one table of cases holds for purchases and
    // sales alike.
    addDocuments(QStringLiteral("RKD"));
    addDocuments(QStringLiteral("XSD"));
    const struct
    {
        // Rows are expected newest document first, then by line: 3 + 1 + 10 + 5 = 19 for the first
        // case. "B%" drops batch C1 and the line without a batch, leaving 13. Naming department 02
        // lists R5 although the operator's rights lack it, so the rights limit "%" and not a code
        // handed over. With no match the total row still stands, at 0.
        const char *department, *warehouse, *batch;
        QStringList rows;
    } cases[] = {
        // "%" lists every batch (a line without one too) within the operator's departments.
        {"%", "%", "%", {"R2/:3", "R2/:1", "R1/:10", "R1/:5", "合  计/:19"}},
        {"%", "%", "B%", {"R2/:3", "R1/:10", "合  计/:13"}},
        {"%", "%", "B1", {"R1/:10", "合  计/:10"}},
        // A department takes its sections; a warehouse only its own lines.
        {"0101", "%", "%", {"R2/:3", "R2/:1", "合  计/:4"}},
        {"%", "0101", "%", {"R1/:10", "R1/:5", "合  计/:15"}},
        {"02", "%", "%", {"R5/:300", "合  计/:300"}},
        {"%", "%", "X%", {"合  计/:0"}},
    };
    for (DocumentHistoryKind kind : {DocumentHistoryKind::Purchase, DocumentHistoryKind::Sales}) {
        for (const auto &c : cases) {
            db::Dataset rows;
            // The last day is given as a plain date, yet R2 of 15:30 on that day is expected, so
            // the period has to reach to the end of the day.
            OpenDocumentHistory(rows, kind, scope(QLatin1String(c.department), QLatin1String(c.warehouse), QLatin1String(c.batch)),
                                QDate(2026, 1, 1), QDate(2026, 12, 21));
            EXPECT_EQ(rowsOf(rows, {}, QStringLiteral("SL")), c.rows)
                << int(kind) << " " << c.department << " " << c.warehouse << " " << c.batch;
        }
    }
}

// Runs one purchase window through sorting, filtering, a new search and an export, and checks
// after each step that the total row is last and agrees with the rows shown.
TEST_P(DrugHistoryTest, TheTotalRowStaysLastSumsWhatIsShownAndIsNeverStored)
{
    addDocuments(QStringLiteral("RKD"));
    // Taken before the window opens and compared at the end, to prove that the total row added to
    // the dataset never reaches the line table.
    const int stored = count(QStringLiteral("select count(*) from RKD_MX"));

    TFormCX_RKJL form(nullptr, QStringLiteral("%"), u("全部"), QStringLiteral("%"), u("全部"), QStringLiteral("Y1"),
                      u("感冒灵"), QStringLiteral("%"));
    EXPECT_EQ(form.windowTitle(), u("药品采购入库记录[部门:全部][仓库:全部][品名:感冒灵][批号:%]"));
    // The period opens from 1 January to the business date, searched at once.
    EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 1, 1));
    db::Dataset &rows = form.Rows();
    // Four lines of R1 and R2 plus the total row.
    ASSERT_EQ(rows.RecordCount(), 5);
    rows.Last();
    EXPECT_EQ(rows.FieldByName(QStringLiteral("ID")).AsString(), kHistoryTotalText);
    // 19 units at 2 make 38, and at 2.26 make 42.94. The second figure is compared with a
    // tolerance because it is a sum of inexact doubles.
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("JE")).AsFloat(), 38);
    EXPECT_NEAR(rows.FieldByName(QStringLiteral("HJ")).AsFloat(), 42.94, 1e-9);

    // A title click sorts ascending, a second one descending; the total row stays at the end.
    const int slColumn = form.Grid()->columnByField(QStringLiteral("SL"))->index();
    form.GridTitleClick(slColumn);
    EXPECT_EQ(rowsOf(rows, {}, QStringLiteral("SL")),
              (QStringList{"R2/:1", "R2/:3", "R1/:5", "R1/:10", u("合  计/:19")}));
    form.GridTitleClick(slColumn);
    EXPECT_EQ(rowsOf(rows, {}, QStringLiteral("SL")),
              (QStringList{"R1/:10", "R1/:5", "R2/:3", "R2/:1", u("合  计/:19")}));

    // The partner filter keeps the total row, which then sums the rows shown.
    form.FilterEdit()->setText(u("乙"));
    EXPECT_EQ(rowsOf(rows, QStringLiteral("DWMC"), QStringLiteral("SL")),
              (QStringList{u("R2/乙医药:3"), u("R2/乙医药:1"), u("合  计/:4")}));
    form.FilterEdit()->clear();
    EXPECT_EQ(rows.RecordCount(), 5);
    rows.Last();
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("SL")).AsFloat(), 19);

    // Another period: searched again on "汇总", in the order chosen before.
    form.DateTo()->setDate(QDate(2026, 12, 20));
    // The third click on the column turns the order back to ascending. The shorter period drops R2
    // of 21 December, and the new rows must arrive in that order, 5 before 10, with 15 as total.
    form.GridTitleClick(slColumn);
    form.tbHZClick();
    EXPECT_EQ(rowsOf(rows, {}, QStringLiteral("SL")), (QStringList{"R1/:5", "R1/:10", u("合  计/:15")}));

    ScriptedResponder responder;
    // Rejecting the dialog ends the export before a file is written; the test is after the
    // proposed file name. completeBaseName() cuts the extension off, so the comparison does not
    // depend on the export format.
    responder.expectDialog(QStringLiteral("SaveDialog1"), [](QDialog &d) {
        EXPECT_EQ(QFileInfo(static_cast<QFileDialog &>(d).selectedFiles().value(0)).completeBaseName(), u("采购入库记录"));
        return int(QDialog::Rejected);
    });
    form.tbDCClick();

    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_MX")), stored);
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB where ID=?"), {kHistoryTotalText}), 0);
}

// ---- borrowing histories -----------------------------------------------------------------------

TEST_P(DrugHistoryTest, LoanHistoriesListEveryDateAndTotalWhatIsStillOut)
{
    // The opening stock document carries both loan quantities on its lines: 4 lent out in batch B1
    // and 6 borrowed in batch B2. Its date lies two years back, so a list limited to the current
    // year would miss it.
    insert(QStringLiteral("QCKCD_ZB"), {{"ID", "Q1"}, {"RQ", "2024-01-01 00:00:00"}, {"BMBM", "01"}, {"BMMC", u("门店")}, {"SH", "T"}});
    insert(QStringLiteral("QCKCD_MX"), {{"ID", "Q1"}, {"XH", 1}, {"YPBM", "Y1"}, {"SCPH", "B1"}, {"CKBM", "0101"},
                                        {"JRSL", 0.0}, {"JCSL", 4.0}});
    insert(QStringLiteral("QCKCD_MX"), {{"ID", "Q1"}, {"XH", 2}, {"YPBM", "Y1"}, {"SCPH", "B2"}, {"CKBM", "0101"},
                                        {"JRSL", 6.0}, {"JCSL", 0.0}});
    // LX tells the two uses of each table apart, and its meaning is reversed between them: "0"
    // starts a loan in both, borrowed in for ORD and lent out for OCD, while "1" settles one.
    struct Doc
    {
        const char *table, *id, *rq, *lx, *sh;
        double sl;
    } docs[] = {
        {"ORD", "I1", "2025-02-01 08:00:00", "0", "T", 10}, // borrowed in
        {"ORD", "I2", "2026-07-01 08:00:00", "1", "T", 2},  // lent goods back
        {"ORD", "I3", "2026-07-02 08:00:00", "0", "F", 50}, // not audited
        {"OCD", "O1", "2026-03-01 08:00:00", "1", "T", 7},  // borrowed goods given back
        {"OCD", "O2", "2025-02-01 08:00:00", "0", "T", 3},  // lent out
    };
    for (const Doc &d : docs) {
        const QString t = QLatin1String(d.table);
        // Here the warehouse stands on the header, whereas the opening stock has it on the line.
        // The warehouse limit has to work for both.
        insert(t + QStringLiteral("_ZB"), {{"ID", d.id}, {"RQ", d.rq}, {"BMBM", "01"}, {"BMMC", u("门店")}, {"CKBM", "0101"},
                                           {"DWMC", u("友邻药店")}, {"LX", d.lx}, {"SH", d.sh}});
        insert(t + QStringLiteral("_MX"), {{"ID", d.id}, {"XH", 1}, {"YPBM", "Y1"}, {"SCPH", "B1"}, {"SL", d.sl}});
    }

    {
        TFormKc103 form(nullptr, QStringLiteral("%"), u("全部"), QStringLiteral("%"), u("全部"), QStringLiteral("Y1"),
                        u("感冒灵"), QStringLiteral("%"));
        EXPECT_TRUE(form.windowTitle().startsWith(u("药品借入记录[部门:")));
        // An opening line with nothing borrowed is still listed.
        EXPECT_EQ(rowsOf(form.Rows(), QStringLiteral("LX"), QStringLiteral("JRSL")),
                  (QStringList{u("Q1/期初库存单:0"), u("Q1/期初库存单:6"), u("I1/其它入库单:10"), u("O1/其它出库单:0"),
                               u("合  计/:16")}));
        form.Rows().Last();
        EXPECT_DOUBLE_EQ(form.Rows().FieldByName(QStringLiteral("GHSL")).AsFloat(), 7);
        EXPECT_DOUBLE_EQ(form.Rows().FieldByName(QStringLiteral("WHSL")).AsFloat(), 9);
        // Exported under the window caption.
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("SaveDialog1"), [](QDialog &d) {
            EXPECT_TRUE(static_cast<QFileDialog &>(d).selectedFiles().value(0).contains(u("药品借入记录[部门:全部]")));
            return int(QDialog::Rejected);
        });
        form.tbDCClick();
    }
    {
        // Batch B1 leaves out the opening line of B2. Lent out is 4 + 3 = 7, of which 2 came back,
        // so 5 remain.
        TFormKc104 form(nullptr, QStringLiteral("01"), u("门店"), QStringLiteral("0101"), u("一库"), QStringLiteral("Y1"),
                        u("感冒灵"), QStringLiteral("B1"));
        EXPECT_EQ(rowsOf(form.Rows(), QStringLiteral("LX"), QStringLiteral("JCSL")),
                  (QStringList{u("Q1/期初库存单:4"), u("O2/其它出库单:3"), u("I2/其它入库单:0"), u("合  计/:7")}));
        form.Rows().Last();
        EXPECT_DOUBLE_EQ(form.Rows().FieldByName(QStringLiteral("SHSL")).AsFloat(), 2);
        EXPECT_DOUBLE_EQ(form.Rows().FieldByName(QStringLiteral("WSSL")).AsFloat(), 5);
    }

    // Another warehouse holds none of it.
    db::Dataset rows;
    OpenLoanHistory(rows, LoanHistoryKind::BorrowedIn, scope(QStringLiteral("%"), QStringLiteral("0102"), QStringLiteral("%")));
    EXPECT_EQ(rowsOf(rows, {}, QStringLiteral("WHSL")), QStringList{u("合  计/:0")});
}

// ---- stock distribution ------------------------------------------------------------------------

TEST_P(DrugHistoryTest, StockDistributionSumsAvailableStockPerWarehouse)
{
    // "01" comes with every account set.
    insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", u("分店")}, {"FL", "*"}, {"CC", 0}, {"LX", u("自营")}, {"QY_FLAG", "T"}});
    // Two of the three drugs share the first letters of their JP code (GML and GMQ), which the
    // search further down relies on to find more than one.
    insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("感冒灵")}, {"GG", u("10袋")}, {"JXMC", u("颗粒")},
                                     {"SCCJ", u("三九")}, {"JLDW", u("盒")}, {"JP", "GML"}});
    insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("感冒清")}, {"JP", "GMQ"}});
    insert(QStringLiteral("BM_YP"), {{"BM", "Y3"}, {"MC", u("维生素")}, {"JP", "WSS"}});
    const struct
    {
        const char *bm, *ck, *batch;
        double kysl;
    } stock[] = {{"01", "0101", "B1", 5}, {"01", "0101", "B2", 2.5}, {"01", "0102", "B1", 1}, {"02", "0201", "B1", 7}};
    // KCSL is stored one higher than KYSL, so the two cannot be mixed up. The window's KCSL column
    // is expected to sum the stored KYSL: 5 + 2.5 = 7.5 for warehouse 0101, where the stored KCSL
    // would give 9.5.
    for (const auto &s : stock)
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", s.bm}, {"CKBM", s.ck}, {"CKMC", QStringLiteral("CK") + s.ck},
                                            {"YPBM", "Y1"}, {"SCPH", s.batch}, {"KCSL", s.kysl + 1}, {"KYSL", s.kysl}});

    const auto listed = [](TFormKc006 &form) {
        QStringList out;
        db::Dataset &rows = form.Rows();
        // A dataset that was not opened counts as an empty list, so it is not walked.
        if (rows.Active())
            for (rows.First(); !rows.Eof(); rows.Next())
                out << rows.FieldByName(QStringLiteral("CKBM")).AsString() + QLatin1Char(':')
                           + db::convert::floatText(rows.FieldByName(QStringLiteral("KCSL")).AsFloat());
        return out;
    };

    // Without SEE_ALL_KC "全部" stays within the data scope.
    TFormKc006 form(nullptr, QStringLiteral("%"), QStringLiteral("Y1"));
    EXPECT_EQ(form.NameLabel()->text(), u("感冒灵"));
    EXPECT_EQ(form.UnitLabel()->text(), u("盒"));
    EXPECT_EQ(listed(form), (QStringList{"0101:7.5", "0102:1"}));
    const int sum = form.Grid()->columnByField(QStringLiteral("KCSL"))->index();
    EXPECT_EQ(form.Grid()->footerText(sum).toDouble(), 8.5);

    // With this right the window may show department 02, which the operator's department list does
    // not hold.
    Session().OtherRights = QStringLiteral("'SEE_ALL_KC'");
    TFormKc006 all(nullptr, QStringLiteral("02"), QStringLiteral("Y1"));
    EXPECT_EQ(all.DepartmentBox()->currentData().toString(), QStringLiteral("02"));
    EXPECT_EQ(listed(all), QStringList{"0201:7"});
    // Changing the box alone has to refill the list; no search is called here.
    all.DepartmentBox()->setCurrentIndex(all.DepartmentBox()->findData(QStringLiteral("%")));
    EXPECT_EQ(listed(all), (QStringList{"0101:7.5", "0102:1", "0201:7"}));

    // A typed text is searched: nothing found is said, several finds are offered for a choice.
    {
        ScriptedResponder responder;
        responder.expectMessage(u("无符合条件的药品！"), Answer::Ok).withCaption(u("提示："));
        all.DrugEdit()->setText(QStringLiteral("zzz"));
        // The handlers are called by hand, in the order typing and leaving the edit would bring
        // them: the change first, then the exit that does the search.
        all.Edit_YPBMChange();
        all.Edit_YPBMExit();
    }
    EXPECT_TRUE(all.DrugCode().isEmpty());
    EXPECT_TRUE(all.NameLabel()->text().isEmpty());
    {
        ScriptedResponder responder;
        // "gm" in lower case finds both GML and GMQ. The script picks Y2 and returns the result
        // that btOKClick set, so the caller sees an accepted dialog.
        responder.expectDialog(QStringLiteral("FormShowYP"), [](QDialog &d) {
            auto &picker = static_cast<PickerDialog &>(d);
            EXPECT_EQ(picker.List().RecordCount(), 2);
            picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("Y2")});
            picker.btOKClick();
            return d.result();
        });
        all.DrugEdit()->setText(QStringLiteral("gm"));
        all.Edit_YPBMChange();
        all.Edit_YPBMExit();
    }
    // A drug without stock rows lists nothing and sums to zero.
    EXPECT_EQ(all.DrugCode(), QStringLiteral("Y2"));
    EXPECT_EQ(all.NameLabel()->text(), u("感冒清"));
    EXPECT_TRUE(listed(all).isEmpty());
    // The column index was taken from the first window's grid; it fits here because both windows
    // are of the same class.
    EXPECT_EQ(all.Grid()->footerText(sum).toDouble(), 0.0);
}

// ---- the pickers' context menu -----------------------------------------------------------------

TEST_P(DrugHistoryTest, ContextMenuOpensTheDrugsHistories)
{
    // The picker reaches the history windows through an installed factory. The test takes it out
    // again at the end, so that it does not stay behind for the tests that follow.
    InstallDrugHistoryWindows();
    insert(QStringLiteral("BM_YP"), {{"BM", "A01"}, {"MC", u("阿莫西林胶囊")}, {"LB", "0101"}, {"QY_FLAG", "T"}});
    QStringList list;
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("FormChoiceYP"), [](QDialog &d) {
        auto &picker = static_cast<TFormChoiceYP &>(d);
        const struct
        {
            DrugHistory which;
            const char *form;
        } cases[] = {{DrugHistory::Purchases, "FormCX_RKJL"}, {DrugHistory::Sales, "FormCX_XSJL"},
                     {DrugHistory::LentOut, "FormKc104"},     {DrugHistory::BorrowedIn, "FormKc103"},
                     {DrugHistory::StockDistribution, "FormKc006"}};
        for (const auto &c : cases) {
            // Each history window opens while the picker is still being answered, so it gets a
            // responder of its own that lives for one round of the loop.
            ScriptedResponder inner;
            inner.expectDialog(QLatin1String(c.form), [](QDialog &) { return int(QDialog::Rejected); });
            picker.ShowHistory(c.which);
        }
        // Without cost rights the purchase history opens nothing.
        Settings().CostHidden = true;
        // No dialog is scripted for this call, as none may open. The setting is put back right
        // after it, so the rest of the test runs with costs shown.
        picker.ShowHistory(DrugHistory::Purchases);
        Settings().CostHidden = false;
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(ChooseDrugs(list));
    SetDrugHistoryWindowFactory(nullptr);
}

// TEST_P bodies run only for parameters supplied by an instantiation, which this macro provides
// for the whole fixture.
LUMORA_INSTANTIATE_ENGINES(DrugHistoryTest);

} // namespace
} // namespace lumora::forms
