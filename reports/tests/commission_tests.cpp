/*
 * Checks the commission summary and the line-by-line analysis behind it against small
 * hand-computed documents, first as plain report runs and then through the windows. The fixture
 * stores employees and drugs with their rates, each test adds audited sales and returns, and a run
 * fills a dataset that RowsMatch compares with a text table. The rate mode lives in the settings,
 * so it has to be written before CommissionMode() is asked or a window is made. Returns are stored
 * with positive figures, and the reports turn them negative.
 */
#include "reports/sales/commission.h"
#include "forms/documents/window_kinds.h"

#include "core/session/messages.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Handlers E1 and E3 earn 0.5 a unit, 2 % of the amount and 10 % of the margin; E2 earns
// nothing. Drug Y1 earns 1 a unit; Y2 has no rates.
class CommissionTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure in the base SetUp only leaves that function, so it has to be
        // tested here before anything touches the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        setMode(0);
        // A name longer than ten characters is shown whole.
        insert(QStringLiteral("BM_YG"), {{"BM", "E1"}, {"MC", u("欧阳长名字的经办人员工甲")}, {"TCL_SL", 0.5},
                                         {"TCL_JE", 2}, {"TCL_LR", 10}});
        insert(QStringLiteral("BM_YG"), {{"BM", "E2"}, {"MC", u("李四")}});
        insert(QStringLiteral("BM_YG"), {{"BM", "E3"}, {"MC", u("王五")}, {"TCL_SL", 0.5}, {"TCL_JE", 2}, {"TCL_LR", 10}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("感冒灵")}, {"TCL_SL", 1}, {"TCL_JE", 0}, {"TCL_LR", 0}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("阿莫西林")}, {"TCL_SL", 0}, {"TCL_JE", 0}, {"TCL_LR", 0}});
    }

    // Stores the mode as text under Public/TC. The report helpers below do not read it: a test
    // passes them the mode itself.
    void setMode(int mode)
    {
        FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("TC"), QString::number(mode));
    }

    // One document line: after the drug come quantity, amount and margin. zp is T for a gift, and
    // leaving it out gives an ordinary line.
    struct Line
    {
        const char *drug;
        double sl, je, margin;
        const char *zp = "F";
    };

    // One audited document of the handler with its lines.
    void add(bool returned, const char *id, const char *rq, const char *handler, const QList<Line> &lines,
             const char *department = "01")
    {
        // The name goes into the document header as well as into BM_YG. A handler missing from
        // this map would get an empty JBRMC, so a new employee has to be added in both places.
        static const QHash<QString, QString> names{{"E1", u("欧阳长名字的经办人员工甲")}, {"E2", u("李四")}, {"E3", u("王五")}};
        insert(returned ? QStringLiteral("XTD_ZB") : QStringLiteral("XSD_ZB"),
               {{"ID", id}, {"RQ", rq}, {"BMBM", department}, {"BMMC", u("门店")}, {"JBRBM", handler},
                {"JBRMC", names.value(QString::fromLatin1(handler))}, {"SH", "T"}});
        int xh = 0;
        // The unit price follows from the line, 200 / 10 = 20, and is 0 for a line without
        // quantity, which would otherwise divide by zero. The margin is stored as given and need
        // not fit the amount.
        for (const Line &l : lines)
            insert(returned ? QStringLiteral("XTD_MX") : QStringLiteral("XSD_MX"),
                   {{"ID", id}, {"XH", ++xh}, {"YPBM", l.drug}, {"YPMC", l.drug}, {"SL", l.sl},
                    {"DJ", l.sl != 0 ? l.je / l.sl : 0}, {"JE", l.je}, {"XSML", l.margin}, {"ZP", l.zp}});
    }
    void sale(const char *id, const char *rq, const char *handler, const QList<Line> &lines, const char *department = "01")
    {
        add(false, id, rq, handler, lines, department);
    }
    // Figures are passed as positive numbers and the reports subtract them. Without a department
    // argument the return always belongs to 01.
    void giveBack(const char *id, const char *rq, const char *handler, const QList<Line> &lines)
    {
        add(true, id, rq, handler, lines);
    }

    forms::ListRun december() const
    {
        forms::ListRun run;
        run.from = QDate(2026, 12, 1);
        run.to = QDate(2026, 12, 21);
        return run;
    }

    // The percent sign stands for all departments. Each run refills rows, so one dataset can serve
    // several runs in a test.
    void summary(db::Dataset &rows, int mode, const QString &department = QStringLiteral("%"))
    {
        RunReport(MainDb(), CommissionDef(mode), {{QStringLiteral("department"), department}}, december(), {}, rows);
    }

    void analysis(db::Dataset &rows, int mode, const QString &employee, const QString &department = QStringLiteral("%"))
    {
        forms::RunList(MainDb(), CommissionAnalysisDef(mode), CommissionAnalysisArguments(employee, department),
                       december(), rows);
    }
};

// For 10 units, an amount of 200 and a margin of 50, E1 gets 10 x 0.5 = 5, 2 % of 200 = 4 and 10 %
// of 50 = 5, together 14. The gift line would have added 1.4.
TEST_P(CommissionTest, EmployeeRatesOnSalesLessReturnsRankedByTheirSum)
{
    // A gift line earns nothing, nor does a document outside the period.
    sale("S1", "2026-12-02 09:00:00", "E1", {{"Y1", 10, 200, 50}, {"Y1", 1, 20, 5, "T"}});
    sale("S9", "2026-12-22 00:00:00", "E1", {{"Y1", 10, 200, 50}});
    db::Dataset rows;
    summary(rows, 0);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC                       | SL | JE  | LR | TC_SL | TC_JE | TC_LR | TC_HJ | IsMC
           | 合  计                   |    |     |    | 5     | 4     | 5     | 14    |
        E1 | 欧阳长名字的经办人员工甲 | 10 | 200 | 50 | 5     | 4     | 5     | 14    | 1
    )")));

    giveBack("T1", "2026-12-03 09:00:00", "E1", {{"Y1", 2, 40, 10}});
    // No rates: no commission, ranked last. Returns only: negative figures.
    sale("S2", "2026-12-02 09:00:00", "E2", {{"Y1", 1, 10, 2}});
    giveBack("T2", "2026-12-03 09:00:00", "E3", {{"Y1", 1, 20, 5}});
    // E1 is down to 8 units, 160 and 40, which gives 4 + 3.2 + 4 = 11.2, and the total is 11.2 -
    // 1.4 = 9.8. E3's negative sum still ranks above E2, whose sum is empty and not 0.
    summary(rows, 0);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC                       | SL | JE  | LR | TC_SL | TC_JE | TC_LR | TC_HJ | IsMC
           | 合  计                   |    |     |    | 3.5   | 2.8   | 3.5   | 9.8   |
        E1 | 欧阳长名字的经办人员工甲 | 8  | 160 | 40 | 4     | 3.2   | 4     | 11.2  | 1
        E3 | 王五                     | -1 | -20 | -5 | -0.5  | -0.4  | -0.5  | -1.4  | 2
        E2 | 李四                     | 1  | 10  | 2  |       |       |       |       | 3
    )")));
}

// Mode 0 pays by employee and leaves these gifts out: 10 + 5 - 1 = 14 units and a margin of 50 +
// 10 - 2 = 58, so 7 + 4.8 + 5.8 = 17.6. Mode 1 pays by drug, which drops Y2 but takes in the gift
// without quantity: 10 units at 1 each, and a margin of 50 - 3 = 47.
TEST_P(CommissionTest, TheModeChoosesTheRatesAndTheLinesThatEarn)
{
    // Y2 has no rates; a gift of no quantity earns on sales, other gifts and gift returns do not.
    sale("S1", "2026-12-02 09:00:00", "E1", {{"Y1", 10, 200, 50}, {"Y2", 5, 50, 10}, {"Y1", 2, 0, -6, "T"}});
    sale("S2", "2026-12-02 09:00:00", "E1", {{"Y1", 0, 0, -3, "T"}});
    giveBack("T1", "2026-12-03 09:00:00", "E1", {{"Y1", 1, 20, 5, "T"}, {"Y2", 1, 10, 2}});
    struct Case
    {
        int mode;
        const char *expected;
    };
    const Case cases[] = {
        {0, R"(
            BM | SL | JE  | LR | TC_SL | TC_JE | TC_LR | TC_HJ
               |    |     |    | 7     | 4.8   | 5.8   | 17.6
            E1 | 14 | 240 | 58 | 7     | 4.8   | 5.8   | 17.6
        )"},
        {1, R"(
            BM | SL | JE  | LR | TC_SL | TC_JE | TC_LR | TC_HJ
               |    |     |    | 10    |       |       | 10
            E1 | 10 | 200 | 47 | 10    |       |       | 10
        )"},
    };
    for (const Case &c : cases) {
        // The window reads the mode from the installation's settings when it is made.
        setMode(c.mode);
        ASSERT_EQ(CommissionMode(), c.mode);
        db::Dataset rows;
        summary(rows, CommissionMode());
        EXPECT_TRUE(RowsMatch(rows, u(c.expected))) << "mode " << c.mode;
    }
    setMode(7); // any other value: the drug's rates
    db::Dataset rows;
    // The gift without quantity gets a line of its own, with empty quantity and amount, a margin
    // of -3 and a commission of 0.
    analysis(rows, CommissionMode(), QStringLiteral("E1"));
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        LX         | YPBM | SL | JE  | LR | TCL_SL | TCE_SL | TCE_HJ
        合计       |      |    |     |    |        | 10     | 10
        销售出库单 | Y1   | 10 | 200 | 50 | 1      | 10     | 10
        销售出库单 | Y1   |    |     | -3 | 1      |        | 0
    )")));
}

// The operator is a handler himself: as E3 he has 2 - 1 = 1 unit and 0.5 + 0.4 + 0.5 = 1.4, and
// E1's sale is missing from the total row as well.
TEST_P(CommissionTest, AnOperatorWithoutTheRightSeesOnlyHisOwnDocuments)
{
    sale("S1", "2026-12-02 09:00:00", "E1", {{"Y1", 10, 200, 50}});
    sale("S2", "2026-12-02 09:00:00", "E3", {{"Y1", 2, 40, 10}});
    giveBack("T2", "2026-12-03 09:00:00", "E3", {{"Y1", 1, 20, 5}});
    loginAs(QStringLiteral("E3"), QStringLiteral("3"), u("王五"), QStringLiteral("ww"));
    Session().DeptRights = QStringLiteral("'01'");
    db::Dataset rows;
    summary(rows, 0);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | SL | TC_HJ | IsMC
           |    | 1.4   |
        E3 | 1  | 1.4   | 1
    )")));
    Session().OtherRights = QStringLiteral("'SEE_ALL_TC'");
    summary(rows, 0);
    EXPECT_EQ(rows.RecordCount(), 3);
}

// Lines are ordered by time, then sales before returns, then number, so S2 is listed after S1
// although it is stored first. The total is -1.4 + 14 + 0.3 - 2.8 = 10.1.
TEST_P(CommissionTest, TheAnalysisListsTheHandlersLinesReturnsNegatedTotalFirst)
{
    giveBack("T0", "2026-12-01 09:00:00", "E1", {{"Y1", 1, 20, 5}});
    sale("S2", "2026-12-02 09:00:00", "E1", {{"Y2", 1, 0, -2}});
    sale("S1", "2026-12-02 09:00:00", "E1", {{"Y1", 10, 200, 50}, {"Y1", 1, 20, 5, "T"}});
    giveBack("T1", "2026-12-02 09:00:00", "E1", {{"Y1", 2, 40, 10}});
    // Another handler, another department: not his lines.
    sale("S3", "2026-12-02 09:00:00", "E3", {{"Y1", 1, 20, 5}});
    sale("S4", "2026-12-02 09:00:00", "E1", {{"Y1", 1, 20, 5}}, "02");
    db::Dataset rows;
    analysis(rows, 0, QStringLiteral("E1"), QStringLiteral("01"));
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        RQ         | LX         | ID | SL  | DJ | JE  | LR | TCL_SL | TCL_JE | TCL_LR | TCE_SL | TCE_JE | TCE_LR | TCE_HJ | SORT
                   | 合计       |    |     |    |     |    |        |        |        | 4      | 2.8    | 3.3    | 10.1   |
        2026-12-01 09:00:00 | 销售退货单 | T0 | -1 | 20 | -20 | -5 | 0.5 | 2 | 10 | -0.5 | -0.4 | -0.5 | -1.4 | 2
        2026-12-02 09:00:00 | 销售出库单 | S1 | 10 | 20 | 200 | 50 | 0.5 | 2 | 10 | 5    | 4    | 5    | 14   | 1
        2026-12-02 09:00:00 | 销售出库单 | S2 | 1  |    |     | -2 | 0.5 | 2 | 10 | 0.5  |      | -0.2 | 0.3  | 1
        2026-12-02 09:00:00 | 销售退货单 | T1 | -2 | 20 | -40 | -10 | 0.5 | 2 | 10 | -1  | -0.8 | -1   | -2.8 | 2
    )")));
    // A handler without rates: his line's sum is written as 0.
    sale("S5", "2026-12-02 09:00:00", "E2", {{"Y1", 1, 10, 2}});
    analysis(rows, 0, QStringLiteral("E2"));
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        LX         | SL | TCL_SL | TCE_SL | TCE_HJ
        合计       |    |        |        | 0
        销售出库单 | 1  |        |        | 0
    )")));
}

TEST_P(CommissionTest, TheWindowsDrillDownWithTheNewDatesAndTheLastRunsDepartment)
{
    sale("S1", "2026-12-21 09:00:00", "E1", {{"Y1", 10, 200, 50}});
    sale("S2", "2026-12-21 09:00:00", "E1", {{"Y1", 1, 20, 5}}, "02");
    giveBack("T1", "2026-12-20 09:00:00", "E1", {{"Y1", 2, 40, 10}});
    ScriptedResponder responder;
    TFormXS107 form;
    EXPECT_EQ(form.windowTitle(), u("员工提成明细表"));
    EXPECT_EQ(form.BitBtn_FX->text(), u("提成分析[&F]"));
    EXPECT_EQ(form.ComboBox1, nullptr);
    EXPECT_EQ(form.tbChart, nullptr);
    form.DepartmentBox()->setCurrentIndex(form.DepartmentBox()->findData(QStringLiteral("01")));
    // T1 of the 20th is missing from this run, so the period the window starts with begins later
    // than that, and only the 14 of S1 remains.
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        BM | SL | TC_HJ | IsMC
           |    | 14    |
        E1 | 10 | 14    | 1
    )")));
    // On the total row nothing opens.
    form.Rows().First();
    form.DBGridEh1DblClick();
    form.BitBtn_FXClick();

    // Dates changed after the run count; the department stays the run's.
    form.Period()->setPeriod(QDate(2026, 12, 20), QDate(2026, 12, 21));
    // The box now says all departments, yet the analysis keeps 01: 14 - 2.8 = 11.2. With S2 of
    // department 02 it would be 12.6.
    form.DepartmentBox()->setCurrentIndex(form.DepartmentBox()->findData(QStringLiteral("%")));
    form.Rows().Next();
    bool opened = false;
    // Runs when the click at the end of the test opens the dialog, so the checks on the analysis
    // window have to sit in here.
    responder.expectDialog(QStringLiteral("FormCX_TCFX"), [&](QDialog &d) {
        opened = true;
        auto &analysis = dynamic_cast<TFormCX_TCFX &>(d);
        EXPECT_TRUE(analysis.windowState() & Qt::WindowMaximized);
        EXPECT_EQ(analysis.windowTitle(), u("提成分析"));
        EXPECT_TRUE(RowsMatch(analysis.Rows(), u(R"(
            LX         | ID | SL | TCE_HJ
            合计       |    |    | 11.2
            销售退货单 | T1 | -2 | -2.8
            销售出库单 | S1 | 10 | 14
        )")));
        // The total row opens nothing; a line opens its document (here: a kind not built).
        analysis.Rows().First();
        analysis.DBGridEh1DblClick();
        analysis.Rows().Next();
        responder.expectMessage(UnavailableFeatureText(u("销售退货单")), ui::Answer::Ok);
        analysis.DBGridEh1DblClick();
        EXPECT_NE(analysis.result(), int(QDialog::Accepted));
        // A document that opens shows in the main window: the analysis closes for it.
        static QString shown;
        documents::RegisterDocumentWindow(QStringLiteral("XSD"),
                                          [](QWidget *, const QString &number, int) { shown = number; });
        analysis.Rows().Next();
        analysis.DBGridEh1DblClick();
        EXPECT_EQ(shown, QStringLiteral("S1"));
        EXPECT_EQ(analysis.result(), int(QDialog::Accepted));
        return int(QDialog::Rejected);
    });
    form.BitBtn_FX->click();
    EXPECT_TRUE(opened);
}

LUMORA_INSTANTIATE_ENGINES(CommissionTest);

} // namespace
} // namespace lumora::reports
