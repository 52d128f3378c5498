/*
 * Tests the sales flow report, which lists the audited sale lines of one drug, optionally of one
 * batch. The first test runs the report's own statement directly with its bound parameters for a
 * December period, checking filters, order and data scope. The second works through TFormXS106,
 * where the current row of the drug list and the text of the batch box decide what a run finds,
 * and where each run also refills the batch box.
 */
#include "reports/sales/sales_flow.h"

#include "forms/documents/window_kinds.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

class SalesFlowTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C1"}, {"MC", u("甲医院")}, {"DZ", u("东路1号")}, {"DH", "123"}, {"SJ", "139"}});
        // Stored without the phone fields, so the flow must show them empty and still keep the
        // customer's rows.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C2"}, {"MC", u("乙诊所")}, {"DZ", u("西路2号")}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("感冒灵")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("阿莫西林")}, {"QY_FLAG", "T"}});
    }

    // The figures follow from the quantity: at price 2, S4 with 4 has an amount of 8, a cost of 4
    // and a margin of 4.
    void sale(const char *id, const char *rq, const char *department, const char *customer, const char *drug,
              const char *batch, double quantity, const char *sh = "T")
    {
        insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"RQ", rq}, {"BMBM", department}, {"BMMC", department},
                                          {"DWBM", customer}, {"DWMC", customer}, {"SH", sh}});
        insert(QStringLiteral("XSD_MX"), {{"ID", id}, {"XH", 1}, {"YPBM", drug}, {"SCPH", batch}, {"SL", quantity},
                                          {"DJ", 2}, {"JE", 2 * quantity}, {"XSCB", quantity}, {"XSML", quantity}});
    }

    // The rows the window's statement finds for the drug and batch in December.
    ::testing::AssertionResult flow(const QString &drug, const QString &batch, const QString &expected)
    {
        // Builds the statement from the report's definition, so a change to its SQL or its
        // arguments is tested here without a window.
        const forms::BoundStatement st =
            forms::ListStatement(main().dialect(), SalesFlowDef().queries.value(0), SalesFlowArguments(drug, batch),
                                 {QDate(2026, 12, 1), QDate(2026, 12, 21), {}});
        return RowsMatch(main(), st.sql, st.params, expected);
    }

    // Each slip that must stay out of the first test's list differs from a good one in one
    // respect: audit, date or drug.
    void someSales()
    {
        sale("S1", "2026-12-02 09:00:00", "01", "C1", "Y1", "B1", 1);
        // S3 and S2 carry the same time and are stored in this order to test the tie: the higher
        // number comes first.
        sale("S3", "2026-12-05 09:00:00", "01", "C2", "Y1", "B2", 3);
        sale("S2", "2026-12-05 09:00:00", "02", "C1", "Y1", "B1", 2);
        sale("S4", "2026-12-21 23:30:00", "01", "C2", "Y1", "B1", 4);
        sale("S5", "2026-12-06 09:00:00", "01", "C1", "Y1", "B1", 9, "F"); // not audited
        sale("S6", "2026-11-30 23:59:59", "01", "C1", "Y1", "B3", 9);      // before the period
        sale("S7", "2026-12-06 09:00:00", "01", "C1", "Y2", "B1", 9);      // another drug
    }
};

TEST_P(SalesFlowTest, AuditedLinesOfTheDrugInThePeriodNewestFirst)
{
    someSales();
    EXPECT_TRUE(flow(QStringLiteral("Y1"), QString(), u(R"(
        RQ                  | ID | DWBM | DWMC | DZ      | DH  | SJ  | SCPH | SL | DJ | JE | XSCB | XSML | BMMC
        2026-12-21 23:30:00 | S4 | C2   | C2   | 西路2号 |     |     | B1   | 4  | 2  | 8  | 4    | 4    | 01
        2026-12-05 09:00:00 | S3 | C2   | C2   | 西路2号 |     |     | B2   | 3  | 2  | 6  | 3    | 3    | 01
        2026-12-05 09:00:00 | S2 | C1   | C1   | 东路1号 | 123 | 139 | B1   | 2  | 2  | 4  | 2    | 2    | 02
        2026-12-02 09:00:00 | S1 | C1   | C1   | 东路1号 | 123 | 139 | B1   | 1  | 2  | 2  | 1    | 1    | 01
    )")));
    // A batch, or "全部" and nothing for every batch.
    EXPECT_TRUE(flow(QStringLiteral("Y1"), QStringLiteral("B1"), u("ID\nS4\nS2\nS1")));
    // The text "全部" must be read as no restriction and not as a batch of that name, which would
    // find nothing.
    EXPECT_TRUE(flow(QStringLiteral("Y1"), u("全部"), u("ID\nS4\nS3\nS2\nS1")));
    // A table with just the heading means that no row is expected.
    EXPECT_TRUE(flow(QStringLiteral("Y1"), QStringLiteral("B9"), u("ID")));
    // No drug: nothing.
    EXPECT_TRUE(flow(QString(), QString(), u("ID")));

    // Always within the operator's data scope.
    loginAs(QStringLiteral("0001"), QStringLiteral("02"), u("李四"), QStringLiteral("ls"));
    Session().DeptRights = QStringLiteral("'02'");
    // S2 is the one sale of department 02; the statement applies the rights by itself, since no
    // department is passed in.
    EXPECT_TRUE(flow(QStringLiteral("Y1"), QString(), u("ID\nS2")));
}

TEST_P(SalesFlowTest, TheWindowRunsOnTheCurrentDrugKeepsTheBatchAndOpensTheSlip)
{
    someSales();
    ScriptedResponder responder;
    TFormXS106 form;
    EXPECT_EQ(form.windowTitle(), u("药品销售流向表"));
    // The period starts on 1 January and not in December, which is why the run below also finds S6
    // of 30 November.
    EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 1, 1));
    EXPECT_EQ(form.DBGridEh1->objectName(), QStringLiteral("DBGridEh1"));
    EXPECT_EQ(form.Grid()->objectName(), QStringLiteral("DBGridEh2"));
    ASSERT_EQ(form.Drugs().RecordCount(), 2);
    EXPECT_EQ(form.ComboBox_FilterItems->currentText(), u("全部"));

    form.Drugs().First();
    form.tbHZClick();
    // S5 is missing because it is not audited, and S7 because it sells Y2.
    EXPECT_TRUE(RowsMatch(form.Rows(), u("ID\nS4\nS3\nS2\nS1\nS6")));
    // The batches ever sold of the drug, whatever the period; the box shows what it showed.
    QStringList batches;
    for (int i = 0; i < form.ComboBox2->count(); ++i)
        batches << form.ComboBox2->itemText(i);
    // Sorted first, so the check covers which batches are offered and not their order in the box.
    batches.sort();
    EXPECT_EQ(batches, (QStringList{QStringLiteral("B1"), QStringLiteral("B2"), QStringLiteral("B3")}));
    EXPECT_EQ(form.ComboBox2->currentText(), QString());

    // A batch stays chosen for the next drug.
    form.ComboBox2->setEditText(QStringLiteral("B1"));
    // Moving to another drug changes nothing in the batch box; the next run uses the batch left
    // there.
    form.Drugs().Last();
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u("ID\nS7")));
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("B1"));
    // The list now holds the batches of Y2 alone, while the chosen text survived the refill.
    EXPECT_EQ(form.ComboBox2->count(), 1);

    // The filter reopens the drug list; a list that finds nothing gives no rows.
    form.ComboBox_FilterItems->setCurrentIndex(form.ComboBox_FilterItems->findText(u("编码")));
    form.Edit_FilterContent->setText(QStringLiteral("ZZ"));
    // Setting the text is enough to filter the list; no button is pressed.
    EXPECT_EQ(form.Drugs().RecordCount(), 0);
    form.tbHZClick();
    // An open but empty result replaces the previous one, so the sales of the last drug do not
    // stay on screen.
    EXPECT_TRUE(form.Rows().Active());
    EXPECT_EQ(form.Rows().RecordCount(), 0);
    // Another filter column clears the text.
    form.ComboBox_FilterItems->setCurrentIndex(form.ComboBox_FilterItems->findText(u("名称")));
    EXPECT_EQ(form.Edit_FilterContent->text(), QString());
    // Clearing the text also lifts the filter, so both drugs are back.
    EXPECT_EQ(form.Drugs().RecordCount(), 2);

    // A double click on a flow row opens the slip through the document opener.
    static QString opened;
    // The registration is not taken back here, so the opener writes to a static and not to a local
    // that would be gone after the test.
    documents::RegisterDocumentWindow(QStringLiteral("XSD"),
                                      [](QWidget *, const QString &number, int) { opened = number; });
    // The batch must be emptied, or the run would find B1 alone and the second row would be S2.
    form.ComboBox2->setEditText(QString());
    form.Drugs().First();
    form.tbHZClick();
    form.Rows().First();
    // The second row is opened rather than the first, to show that the slip number comes from the
    // current row.
    form.Rows().Next();
    form.DBGridEh1DblClick();
    EXPECT_EQ(opened, QStringLiteral("S3"));
}

LUMORA_INSTANTIATE_ENGINES(SalesFlowTest);

} // namespace
} // namespace lumora::reports
