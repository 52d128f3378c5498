/*
 * Runs the prescription sales report on a small seeded database and compares the rows it gives
 * with tables written out by hand. SetUp stores prescriptions and slips through two row builders.
 * The tests then call RunReport through run() with named arguments, ask for the staff list
 * directly, or drive the window, which fills its boxes from the database and runs the report
 * itself. Rows a test adds must be stored before the list is asked for or the window is built.
 */
#include "reports/sales/prescription_sales.h"

#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>

namespace lumora::reports {
namespace {

using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// The Chinese names are UTF-8 literals; fromLatin1 would turn every byte into a character of its
// own and the comparisons would fail.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Two prescriptions with their slips, a slip without a prescription, one whose prescription is
// missing, and a return of a prescription sale.
class PrescriptionSalesTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C1"}, {"MC", u("散客")}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("感冒灵")}, {"LB", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("阿莫西林")}, {"LB", "02"}, {"QY_FLAG", "T"}});
        prescription("P1", "王医生", "李药师", "赵调配", "普通处方", "门诊");
        prescription("P2", "钱医生", "孙药师", "周调配", "急诊处方", "外院");
        slip("XSD", "S1", "P1", {{"Y1", 2, 20, 12}});
        slip("XSD", "S2", "P2", {{"Y1", 1, 10, 4}, {"Y2", 1, 30, 20}});
        slip("XSD", "S3", nullptr, {{"Y1", 5, 50, 30}});
        slip("XSD", "S4", "PX", {{"Y1", 7, 70, 40}});
        slip("XTD", "T1", "P1", {{"Y1", 1, 10, 6}});
    }

    // People, kind and source go in as plain text, not as codes, and the filters are compared with
    // these very strings.
    void prescription(const char *id, const char *doctor, const char *reviewer, const char *dispenser,
                      const char *kind, const char *source)
    {
        insert(QStringLiteral("CFD_ZB"), {{"ID", id}, {"RQ", "2026-12-02 08:00:00"}, {"CFYS", u(doctor)},
                                          {"SFYS", u(reviewer)}, {"TPRY", u(dispenser)}, {"CFLX", u(kind)},
                                          {"CFLY", u(source)}});
    }

    struct Line
    {
        const char *drug;
        double sl, je, cost;
    };
    void slip(const char *kind, const char *id, const char *prescription, const QList<Line> &lines)
    {
        QVariantMap header{{"ID", id}, {"RQ", "2026-12-21 09:00:00"}, {"BMBM", "0101"}, {"BMMC", u("门店")},
                           {"DWBM", "C1"}, {"SH", "T"}};
        // Only an XSD header takes the link: T1 is passed P1 but is stored without it, and a null
        // prescription leaves the column out as well.
        if (prescription && QString::fromLatin1(kind) == QLatin1String("XSD"))
            header.insert(QStringLiteral("ID_CFD"), prescription);
        insert(QString::fromLatin1(kind) + QStringLiteral("_ZB"), header);
        // Lines count from 1 within their slip, and the profit is the amount less the cost: S1
        // gives 20 - 12 = 8.
        int xh = 0;
        for (const Line &l : lines)
            insert(QString::fromLatin1(kind) + QStringLiteral("_MX"),
                   {{"ID", id}, {"XH", ++xh}, {"YPBM", l.drug}, {"SL", l.sl}, {"JE", l.je}, {"XSCB", l.cost},
                    {"XSML", l.je - l.cost}});
    }

    // The slips belong to 0101, so the default department 01 finds them only because the report
    // takes in the sections below a department.
    void run(db::Dataset &rows, forms::ListArguments arguments = {})
    {
        if (!arguments.contains(QStringLiteral("department")))
            arguments.insert(QStringLiteral("department"), QStringLiteral("01"));
        // The slips are dated 09:00 on the last day, so the end date has to cover that whole day
        // and not stop at its midnight.
        forms::ListRun period;
        period.from = QDate(2026, 12, 1);
        period.to = QDate(2026, 12, 21);
        // An empty string means success. A failed ASSERT leaves only this helper; the calling test
        // goes on with whatever rows it has.
        ASSERT_EQ(RunReport(core::MainDb(), PrescriptionSalesDef(), arguments, period, {}, rows), QString());
    }
};

// Only S1 and S2 count. Y1 sells 2 + 1 = 3 for 20 + 10 = 30 at a cost of 12 + 4 = 16, and its
// profit of 14 is 46.67 percent of 30. Taking in S3, S4 or T1 would move the total away from 60.
TEST_P(PrescriptionSalesTest, CountsOnlySlipsOfARecordedPrescriptionAndNoReturns)
{
    db::Dataset rows;
    run(rows);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | YPMC     | XSSL | XSJE | XSCB | XSML | XSMLL | Sort
             | 合  计   | 4    | 60   | 36   | 24   | 40    | 0
        Y1   | 感冒灵   | 3    | 30   | 16   | 14   | 46.67 | 1
        Y2   | 阿莫西林 | 1    | 30   | 20   | 10   | 33.33 | 1
    )")));
}

TEST_P(PrescriptionSalesTest, ThePeopleAndKindsMatchExactly)
{
    struct Case
    {
        QString argument;
        const char *value;
        const char *sold; // the total amount; "" nothing
    };
    // P1 stands for S1's 20, P2 for S2's 10 + 30 = 40. A blank at either end, a bare surname or
    // added quotes find nothing, because the text is compared whole and as a value.
    const Case cases[] = {
        {kPrescriberArgument, "王医生", "20"},
        {kReviewerArgument, "孙药师", "40"},
        {kDispenserArgument, "赵调配", "20"},
        {kPrescriptionKindArgument, "急诊处方", "40"},
        {kPrescriptionSourceArgument, "门诊", "20"},
        {kPrescriberArgument, "王医生 ", ""},
        {kPrescriberArgument, " 王医生", ""},
        {kPrescriberArgument, "王", ""},
        {kPrescriberArgument, "王医生' or ''='", ""},
        {kPrescriptionSourceArgument, "", "60"},
    };
    for (const Case &c : cases) {
        db::Dataset rows;
        run(rows, {{c.argument, u(c.value)}});
        rows.First();
        EXPECT_EQ(rows.FieldByName(QStringLiteral("XSJE")).AsString(), QString::fromLatin1(c.sold))
            << c.argument.toStdString() << " " << c.value;
    }
    // The boxes combine, and the category narrows them further.
    db::Dataset rows;
    // The reviewer leaves S2 with Y1 for 10 and Y2 for 30; category 02 then keeps Y2 alone.
    run(rows, {{kReviewerArgument, u("孙药师")}, {kCategoryArgument, QStringLiteral("02")}});
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | XSJE
             | 30
        Y2   | 30
    )")));
}

// Unlike the sales filter, the staff list does not take in sections: 01 leaves out E2 of 0101, and
// the mere prefix 0 finds nobody. Only % opens all departments. E1 holds two posts in one
// comma-separated text and must still be found by one of them.
TEST_P(PrescriptionSalesTest, ThePrescriberListIsOfExactlyTheChosenDepartment)
{
    insert(QStringLiteral("BM_YG"), {{"BM", "E1"}, {"MC", u("王医生")}, {"BMBM", "01"}, {"GW", u("收银岗,处方开据岗")}});
    insert(QStringLiteral("BM_YG"), {{"BM", "E2"}, {"MC", u("钱医生")}, {"BMBM", "0101"}, {"GW", u("处方开据岗")}});
    insert(QStringLiteral("BM_YG"), {{"BM", "E3"}, {"MC", u("赵调配")}, {"BMBM", "01"}, {"GW", u("处方调配岗")}});
    insert(QStringLiteral("BM_YG"), {{"BM", "E4"}, {"MC", u("收银员")}, {"BMBM", "01"}, {"GW", u("收银岗")}});
    const QString doctor = u("处方开据岗");
    EXPECT_EQ(PrescriptionStaff(doctor, QStringLiteral("01")), QStringList{u("王医生")});
    EXPECT_EQ(PrescriptionStaff(doctor, QStringLiteral("0101")), QStringList{u("钱医生")});
    EXPECT_EQ(PrescriptionStaff(doctor, QStringLiteral("%")), (QStringList{u("王医生"), u("钱医生")}));
    EXPECT_EQ(PrescriptionStaff(u("处方调配岗"), QStringLiteral("01")), QStringList{u("赵调配")});
    EXPECT_TRUE(PrescriptionStaff(doctor, QStringLiteral("0")).isEmpty());
}

TEST_P(PrescriptionSalesTest, TheWindowRunsOnItsBoxesAndShowsTheDrugPicture)
{
    // Clears both codes first, so that the rows below are the only ones that describe these
    // departments.
    main().execute(QStringLiteral("delete from BM_BM where BM in ('01','0101')"));
    insert(QStringLiteral("BM_BM"), {{"BM", "01"}, {"MC", u("总店")}, {"LX", u("门店")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_BM"), {{"BM", "0101"}, {"MC", u("西药房")}, {"LX", u("门店")}, {"FL", "01"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YG"), {{"BM", "E1"}, {"MC", u("王医生")}, {"BMBM", "01"}, {"GW", u("处方开据岗")}});
    insert(QStringLiteral("BM_YG"), {{"BM", "E2"}, {"MC", u("钱医生")}, {"BMBM", "0101"}, {"GW", u("处方开据岗")}});
    // XH sets the order in the box: the row stored second has 1 and is expected first. The LX row
    // belongs to another list, so the source box holds two entries.
    insert(QStringLiteral("BM_CF"), {{"BM", "LY"}, {"MC", u("外院")}, {"XH", 2}});
    insert(QStringLiteral("BM_CF"), {{"BM", "LY"}, {"MC", u("门诊")}, {"XH", 1}});
    insert(QStringLiteral("BM_CF"), {{"BM", "LX"}, {"MC", u("普通处方")}, {"XH", 1}});
    ScriptedResponder responder;
    TFormXS103 form;
    EXPECT_EQ(form.windowTitle(), u("处方销售明细表"));
    ASSERT_EQ(form.ComboBox_CFLY->count(), 2);
    EXPECT_EQ(form.ComboBox_CFLY->itemText(0), u("门诊"));
    EXPECT_EQ(form.ComboBox_CFYS->count(), 2);
    EXPECT_TRUE(form.ComboBox_CFYS->currentText().isEmpty());
    // Changing the department refills the prescriber box, which drops from two names to the one of
    // 0101.
    form.DepartmentBox()->setCurrentIndex(form.DepartmentBox()->findData(QStringLiteral("0101")));
    ASSERT_EQ(form.ComboBox_CFYS->count(), 1);
    EXPECT_EQ(form.ComboBox_CFYS->itemText(0), u("钱医生"));

    form.ComboBox_CFYS->setEditText(u("钱医生"));
    // No dates are set here, so S2's 21 December has to lie within the period the window opens
    // with.
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        YPBM | XSJE
             | 40
        Y1   | 10
        Y2   | 30
    )")));
    form.Rows().First();
    form.DBGridEh1DblClick(); // the total row shows nothing
    form.Rows().Next();
    bool shown = false;
    // The answer is scripted before the double click that opens the picture. The flag shows that
    // the dialog really appeared, and Rejected is the result it closes with.
    responder.expectDialog(QStringLiteral("FormShowPicture"), [&](QDialog &) {
        shown = true;
        return int(QDialog::Rejected);
    });
    form.DBGridEh1DblClick();
    EXPECT_TRUE(shown);
}

// TEST_P bodies run only for the parameters a suite is instantiated with.
LUMORA_INSTANTIATE_ENGINES(PrescriptionSalesTest);

} // namespace
} // namespace lumora::reports
