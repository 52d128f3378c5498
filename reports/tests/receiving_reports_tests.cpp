/*
 * Checks the purchase reports that set receipts against returns, as a summary by a chosen grouping
 * and as a detail per drug, and the analysis of purchase prices. Notes are stored through
 * receive() and giveBack(), then the reports are run directly or through the windows TFormCG101,
 * TFormCG102 and TFormCG103, and their rows compared with text tables. The price tests build on
 * the same fixture and so start from the same drugs. Session and settings are global state: rights
 * and switches have to be set before the run they should affect, and dialog answers before the
 * call that opens the dialog.
 */
#include "reports/chart_window.h"
#include "reports/purchase/purchase_prices.h"
#include "reports/purchase/purchase_receiving.h"

#include "core/session/data_module.h"
#include "core/session/session.h"
#include "platform/files/spreadsheet.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Receiving notes and purchase returns: one line each, audited unless said.
class ReceivingReportsTest : public coretest::CoreTest
{
protected:
    // Returning early matters because a skip or fatal failure in the base SetUp ends only that
    // function, and the inserts below need a working database.
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_YPLB"), {{"BM", "91"}, {"MC", u("西药")}, {"QY_FLAG", "T"}});
        // The three drugs differ on purpose. D has a price in LSJ, which the price window
        // displays; F has a name that contains D's name, which separates a search by name from one
        // by code.
        insert(QStringLiteral("BM_YP"), {{"BM", "D"}, {"MC", u("感冒灵")}, {"LB", "91"}, {"QY_FLAG", "T"}, {"LSJ", 12.5}});
        insert(QStringLiteral("BM_YP"), {{"BM", "E"}, {"MC", u("阿莫西林")}, {"LB", "91"}, {"QY_FLAG", "T"}});
        // A category no BM_YPLB row names.
        insert(QStringLiteral("BM_YP"), {{"BM", "F"}, {"MC", u("感冒灵颗粒")}, {"LB", "99"}, {"QY_FLAG", "T"}});
    }

    // One note with a single line, filled by position. The defaults cover the usual case of an
    // audited note in department 01, so a test that sets dj must also give department and sh.
    struct Line
    {
        const char *id;
        const char *rq;
        const char *supplier;
        const char *drug;
        // Quantity, amount and tax. They are positive for returns as well, since the table they
        // are stored in tells the direction.
        double sl, je, se;
        const char *department = "01";
        const char *sh = "T";
        double dj = 0;
        const char *drugName = nullptr; // as stored on the line; the drug's own name when null
    };

    void add(bool returned, const Line &l)
    {
        const QString zb = returned ? QStringLiteral("THD_ZB") : QStringLiteral("RKD_ZB");
        const QString mx = returned ? QStringLiteral("THD_MX") : QStringLiteral("RKD_MX");
        insert(zb, {{"ID", l.id}, {"RQ", l.rq}, {"BMBM", l.department}, {"BMMC", u("门店")}, {"DWBM", l.supplier},
                    {"DWMC", QString::fromUtf8(l.supplier) + u("药业")}, {"JBRBM", "E1"}, {"JBRMC", u("张三")},
                    {"SH", l.sh}});
        // The name is copied at this moment, so a later change in BM_YP does not reach the stored
        // line.
        const QString name = l.drugName ? u(l.drugName)
                                        : main().scalar(QStringLiteral("select MC from BM_YP where BM=?"), {l.drug}).toString();
        // HJ is amount plus tax, 50 + 6.5 = 56.5 for R1. The warehouse is 0101 on each line,
        // whatever the department.
        insert(mx, {{"ID", l.id}, {"XH", 1}, {"YPBM", l.drug}, {"YPMC", name}, {"SL", l.sl}, {"DJ", l.dj},
                    {"JE", l.je}, {"SE", l.se}, {"HJ", l.je + l.se}, {"SCPH", "B1"}, {"CKBM", "0101"},
                    {"CKMC", u("常温库")}});
    }
    void receive(const Line &l) { add(false, l); }
    void giveBack(const Line &l) { add(true, l); }

    // The issue's receiving table: D received 10 and returned 3 at G1, G2 only a return.
    void receivingTable()
    {
        receive({"R1", "2026-12-02 09:00:00", "G1", "D", 10, 50, 6.5});
        giveBack({"T1", "2026-12-03 09:00:00", "G1", "D", 3, 15, 1.95});
        // Half an hour before midnight on the last day still counts; R3 below, at midnight, does
        // not.
        giveBack({"T2", "2026-12-21 23:30:00", "G2", "E", 1, 8, 1.04});
        // Not audited, and after the period: nothing.
        receive({"R2", "2026-12-04 09:00:00", "G1", "D", 1, 500, 65, "01", "F"});
        receive({"R3", "2026-12-22 00:00:00", "G1", "D", 1, 500, 65});
    }

    // Runs a report for 1 to 21 December 2026 and returns an empty string, or the message of a
    // refusal. The detail report is run with an empty grouping.
    QString run(const ReportDef &def, db::Dataset &rows, const QString &grouping, forms::ListArguments arguments = {})
    {
        // Fills in all departments only when the caller named none, so a test can still pass one.
        // The arguments are a copy, and the caller's map stays as it was.
        if (!arguments.contains(QStringLiteral("department")))
            arguments.insert(QStringLiteral("department"), QStringLiteral("%"));
        forms::ListRun period;
        period.from = QDate(2026, 12, 1);
        period.to = QDate(2026, 12, 21);
        return RunReport(MainDb(), def, arguments, period, {grouping, {}}, rows);
    }

    // Every text of an exported workbook.
    static QStringList workbookTexts(const QString &path)
    {
        QStringList texts;
        for (const QVariantList &row : files::readSheet(path))
            for (const QVariant &cell : row)
                if (!cell.toString().isEmpty())
                    texts << cell.toString();
        return texts;
    }
};

// Net is received less returned: G1 has 50 - 15 = 35 and 6.5 - 1.95 = 4.55, together 39.55. G2
// only returned, so its received cells are empty and its net is negative. The total row comes
// first here, with no code.
TEST_P(ReceivingReportsTest, ReceiptsLessReturnsPerSupplierAndPerDrug)
{
    receivingTable();
    db::Dataset rows;
    ASSERT_EQ(run(PurchaseReceivingSummaryDef(), rows, u("供货商")), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC     | RKJE | RKSE | RKHJ | THJE | THSE | THHJ  | SRJE | SRSE  | SRHJ
           | 合计   | 50   | 6.5  | 56.5 | 23   | 2.99 | 25.99 | 27   | 3.51  | 30.51
        G1 | G1药业 | 50   | 6.5  | 56.5 | 15   | 1.95 | 16.95 | 35   | 4.55  | 39.55
        G2 | G2药业 |      |      |      | 8    | 1.04 | 9.04  | -8   | -1.04 | -9.04
    )")));
    db::Dataset detail;
    // The same notes by drug, now with quantities: 10 received less 3 + 1 returned leaves 6. The
    // total's caption has two spaces between its characters here, unlike the summary's, and the
    // comparison expects them.
    ASSERT_EQ(run(PurchaseReceivingDetailDef(), detail, {}), QString());
    EXPECT_TRUE(RowsMatch(detail, u(R"(
        YPBM | YPMC     | RKSL | RKJE | THSL | THJE | SRSL | SRJE
             | 合  计   | 10   | 50   | 4    | 23   | 6    | 27
        D    | 感冒灵   | 10   | 50   | 3    | 15   | 7    | 35
        E    | 阿莫西林 |      |      | 1    | 8    | -1   | -8
    )")));
}

// A net of zero is shown as an empty cell, in the total row too, while the received and returned
// cells keep their figures. With tax both sides are 10 + 1.3 = 11.3.
TEST_P(ReceivingReportsTest, ReceivedAndReturnedAlikeShowsEmptyNetCells)
{
    receive({"R1", "2026-12-02 09:00:00", "G1", "D", 2, 10, 1.3});
    giveBack({"T1", "2026-12-03 09:00:00", "G1", "D", 2, 10, 1.3});
    db::Dataset rows;
    run(PurchaseReceivingDetailDef(), rows, {});
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | RKSL | RKJE | THSL | THJE | SRSL | SRJE
             | 2    | 10   | 2    | 10   |      |
        D    | 2    | 10   | 2    | 10   |      |
    )")));
    db::Dataset summary;
    run(PurchaseReceivingSummaryDef(), summary, u("供货商"));
    EXPECT_TRUE(RowsMatch(summary, u(R"(
        BM | RKHJ | THHJ | SRJE | SRSE | SRHJ
           | 11.3 | 11.3 |      |      |
        G1 | 11.3 | 11.3 |      |      |
    )")));
}

// Four notes are enough to tell the groupings apart: two receipts on one day, a drug without a
// known category, and one department that is a section of another.
TEST_P(ReceivingReportsTest, GroupingsOfTheSummary)
{
    receive({"R1", "2026-12-02 09:00:00", "G1", "D", 1, 10, 1});
    receive({"R2", "2026-12-02 16:00:00", "G1", "E", 1, 20, 2});
    receive({"R3", "2026-12-05 09:00:00", "G2", "F", 1, 40, 4, "0101"});
    giveBack({"T1", "2026-12-21 15:00:00", "G2", "F", 1, 5, 0.5, "0101"});
    const ReportDef def = PurchaseReceivingSummaryDef();
    db::Dataset rows;
    // Both refusals come back as text instead of rows. Grouping by warehouse needs one department,
    // and run() passes "%" when none is given.
    EXPECT_EQ(run(def, rows, QString()), u("请选择[汇总方式]！"));
    EXPECT_EQ(run(def, rows, u("仓库")), u("请选择[部门]！"));

    // Two times of one day are one row; under a date grouping the total row is last.
    run(def, rows, u("日期"));
    // The first row is 10 + 20 = 30. A date has no separate name, so the date itself and the
    // total's caption stand in BM.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM         | RKJE | THJE | SRJE
        2026-12-02 | 30   |      | 30
        2026-12-05 | 40   |      | 40
        2026-12-21 |      | 5    | -5
        合计       | 70   | 5    | 65
    )")));
    run(def, rows, u("年月"));
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM      | RKJE | THJE
        2026-12 | 70   | 5
        合计    | 70   | 5
    )")));
    // A drug whose category has no row is left out.
    run(def, rows, u("类别"));
    // The total leaves F out as well: 10 + 20 = 30, without its 40 received or 5 returned.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC   | RKJE | THJE
           | 合计 | 30   |
        91 | 西药 | 30   |
    )")));
    run(def, rows, u("部门"));
    // Section 0101 is a row of its own and is not added to 01. Its net is 40 - 5 = 35.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM   | MC   | RKJE | SRJE
             | 合计 | 70   | 65
        01   | 门店 | 30   | 30
        0101 | 门店 | 40   | 35
    )")));
    run(def, rows, u("仓库"), {{QStringLiteral("department"), QStringLiteral("0101")}});
    // All lines are in warehouse 0101, so the department alone narrows the result to the notes of
    // F.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM   | MC     | RKJE | THJE
             | 合计   | 40   | 5
        0101 | 常温库 | 40   | 5
    )")));
    run(def, rows, u("经办人"));
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC   | RKJE
           | 合计 | 70
        E1 | 张三 | 70
    )")));
}

// Two filters are tried on two drugs: the category passed as an argument, and the mark in BJ.
TEST_P(ReceivingReportsTest, TheDetailFiltersByCategoryAndMarkedDrugs)
{
    receive({"R1", "2026-12-02 09:00:00", "G1", "D", 1, 10, 1});
    receive({"R2", "2026-12-02 09:00:00", "G1", "F", 2, 20, 2});
    // Category 91 also takes what lies below it: D is still found after moving to 9101, while F
    // under 99 is not.
    main().execute(QStringLiteral("update BM_YP set LB='9101' where BM='D'"));
    db::Dataset rows;
    run(PurchaseReceivingDetailDef(), rows, {}, {{kCategoryArgument, QStringLiteral("91")}});
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | RKSL
             | 1
        D    | 1
    )")));
    main().execute(QStringLiteral("update BM_YP set BJ='*' where BM='D'"));
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("李四"), QStringLiteral("ls"));
    // The operator may see department 01, where both notes are, so the department does not explain
    // why D is missing. The mark does.
    Session().DeptRights = QStringLiteral("'01'");
    run(PurchaseReceivingDetailDef(), rows, {});
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | RKSL
             | 2
        F    | 2
    )")));
}

// One window goes through the whole sequence, so each step starts from the grouping, department
// and rows the step before has left.
TEST_P(ReceivingReportsTest, TheSummaryWindowKeepsItsResultWhenRefusedChartsExportsAndPrints)
{
    receivingTable();
    ScriptedResponder responder;
    TFormCG101 form;
    EXPECT_EQ(form.windowTitle(), u("采购开单汇总表"));
    EXPECT_EQ(form.Grouping(), u("日期"));
    QStringList choices;
    for (int i = 0; i < form.ComboBox1->count(); ++i)
        choices << form.ComboBox1->itemText(i);
    EXPECT_EQ(choices, u("部门 仓库 日期 年月 类别 供货商 经办人").split(QLatin1Char(' ')));
    EXPECT_EQ(form.Grid()->columnByField(QStringLiteral("SRJE"))->title(), u("实际入库|金额"));
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(u("供货商")));
    // The code column takes its caption from the choice at once, before any search.
    EXPECT_EQ(form.Grid()->columnByField(QStringLiteral("BM"))->title(), u("供货商编码"));
    form.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    form.tbHZClick();
    // The total, G1 and G2.
    ASSERT_EQ(form.Rows().RecordCount(), 3);

    // "仓库" under "全部": refused before anything is emptied.
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(u("仓库")));
    // A successful search by warehouse comes first, so that the refusal afterwards has a result to
    // leave untouched. Its net is 35 - 8 = 27.
    form.DepartmentBox()->setCurrentIndex(form.DepartmentBox()->findData(QStringLiteral("01")));
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        BM   | MC     | SRJE
             | 合计   | 27
        0101 | 常温库 | 27
    )")));
    form.DepartmentBox()->setCurrentIndex(form.DepartmentBox()->findData(QStringLiteral("%")));
    responder.expectMessage(u("请选择[部门]！"), ui::Answer::Ok).withCaption(u("提示："));
    form.tbHZClick();
    // Still the total and warehouse 0101 from the search before the refusal.
    EXPECT_EQ(form.Rows().RecordCount(), 2);
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(u("供货商")));
    // Brings the suppliers back, which the chart and the export name below rely on.
    form.tbHZClick();

    // Without the cost right the summary still shows all its amounts.
    Settings().CostHidden = true;
    // The detail window reacts differently to the same setting: it hides its amount columns.
    form.tbHZClick();
    for (const char *f : {"RKJE", "THJE", "SRJE", "SRHJ"})
        EXPECT_TRUE(form.Grid()->columnByField(QLatin1String(f))->isShown()) << f;
    Settings().CostHidden = false;

    QList<ChartPoint> points;
    QString title;
    responder.expectDialog(QStringLiteral("TFormChart"), [&](QDialog &d) {
        points = dynamic_cast<TFormChart &>(d).Points();
        title = d.windowTitle();
        return int(QDialog::Rejected);
    });
    form.tbChartClick();
    // One point per supplier, with the net amount before tax. The total row is not charted.
    EXPECT_EQ(points, (QList<ChartPoint>{{u("G1药业"), 35}, {u("G2药业"), -8}}));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("summary.xlsx"));
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        // The proposed name joins the window title and the grouping in force.
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), u("采购开单汇总表-供货商"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    form.tbDCClick();
    EXPECT_TRUE(QFileInfo::exists(path));
    bool previewed = false;
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    form.tbPrintClick();
    EXPECT_TRUE(previewed);
}

// The hidden amounts must be missing from the exported file too, not just from the grid.
TEST_P(ReceivingReportsTest, TheDetailWindowShowsOnlyQuantitiesWithoutTheCostRight)
{
    receivingTable();
    // Set before the window is built and put back after the export, so that opening, search and
    // export all run without the cost right.
    Settings().CostHidden = true;
    ScriptedResponder responder;
    TFormCG102 form;
    EXPECT_EQ(form.windowTitle(), u("采购开单明细表"));
    EXPECT_NE(form.DBLookupComboboxEh_LB, nullptr);
    EXPECT_EQ(form.ComboBox1, nullptr);
    form.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    form.tbHZClick();
    for (const char *f : {"RKSL", "THSL", "SRSL"})
        EXPECT_TRUE(form.Grid()->columnByField(QLatin1String(f))->isShown()) << f;
    for (const char *f : {"RKJE", "THJE", "SRJE"})
        EXPECT_FALSE(form.Grid()->columnByField(QLatin1String(f))->isShown()) << f;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("detail.xlsx"));
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), u("采购开单明细表"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    form.tbDCClick();
    Settings().CostHidden = false;
    const QStringList texts = workbookTexts(path);
    EXPECT_TRUE(texts.contains(u("感冒灵")));
    // A heading may hold more than the word itself, so the texts are searched for a part. The drug
    // name above has to match a whole cell.
    EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(), [](const QString &t) { return t.contains(u("数量")); }));
    EXPECT_FALSE(std::any_of(texts.cbegin(), texts.cend(), [](const QString &t) { return t.contains(u("金额")); }))
        << texts.join(QLatin1Char(' ')).toStdString();
    // 35 is D's net amount. The quantities here are 10, 4, 6, 3, 7, 1 and -1, so a cell with 35
    // could come only from a hidden column.
    EXPECT_FALSE(texts.contains(QStringLiteral("35")));
}

// ---- the price analysis --------------------------------------------------------------------

class PurchasePricesTest : public ReceivingReportsTest
{
protected:
    // Runs the price query from 1 January to 21 December 2026, the period the window also opens
    // with. The dataset is closed before it gets a new statement, and each call reuses it, so a
    // reference from an earlier call then shows the new rows.
    db::Dataset &lines(const QString &code, const QString &name, bool byName)
    {
        forms::ListRun run;
        run.from = QDate(2026, 1, 1);
        run.to = QDate(2026, 12, 21);
        const forms::BoundStatement st =
            forms::ListStatement(MainDb().dialect(), PurchasePriceQuery(byName), PurchasePriceArguments(code, name), run);
        m_lines.Close();
        m_lines.SetConnection(&MainDb());
        m_lines.SetSQL(st.sql);
        m_lines.SetParams(st.params);
        m_lines.Open();
        return m_lines;
    }
    // A member, so the reference that lines() returns outlives the call.
    db::Dataset m_lines;

    // Amounts are quantity times price, such as 2 x 7.9 = 15.8. R3 is the oldest receipt but the
    // dearest, which shows that price goes before date in the order.
    void prices()
    {
        receive({"R3", "2026-03-01 09:00:00", "G1", "D", 1, 8.5, 0, "01", "T", 8.5});
        receive({"R2", "2026-05-01 09:00:00", "G2", "D", 2, 15.8, 0, "01", "T", 7.9});
        // Same price and moment as R2 but stored after it, so only sorting by number can put it
        // first.
        receive({"R1", "2026-05-01 09:00:00", "G2", "D", 3, 23.7, 0, "0101", "T", 7.9});
        receive({"R0", "2026-04-01 09:00:00", "G1", "D", 4, 31.6, 0, "01", "T", 7.9});
        // Another code of the same name, one of another name, a line not audited, a return.
        receive({"R4", "2026-06-01 09:00:00", "G1", "F", 5, 30, 0, "01", "T", 6});
        receive({"R5", "2026-06-01 09:00:00", "G1", "E", 6, 30, 0, "01", "T", 5});
        receive({"R6", "2026-06-01 09:00:00", "G1", "D", 7, 7, 0, "01", "F", 1});
        // A return at price 1. Like the unaudited R6, it would head the list if it were let in.
        giveBack({"T1", "2026-06-01 09:00:00", "G1", "D", 1, 1, 0, "01", "T", 1});
        // D has 7 + 5 = 12 in two departments. The 100 of F would show at once if the stock were
        // looked up by name.
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "D"}, {"SCPH", "B1"}, {"KYSL", 7}, {"KCSL", 7}});
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "02"}, {"CKBM", "0201"}, {"YPBM", "D"}, {"SCPH", "B2"}, {"KYSL", 5}, {"KCSL", 5}});
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "F"}, {"SCPH", "B1"}, {"KYSL", 100}, {"KCSL", 100}});
    }
};

TEST_P(PurchasePricesTest, CheapestFirstThenByDateAndNumber)
{
    prices();
    // R0, R1 and R2 share the price 7.9: the April receipt leads, then the two of May by number.
    // By name, R4 comes before them all with its price of 6.
    EXPECT_TRUE(RowsMatch(lines(QStringLiteral("D"), u("感冒灵"), false), u(R"(
        ID | DWMC   | SL | DJ
        R0 | G1药业 | 4  | 7.9
        R1 | G2药业 | 3  | 7.9
        R2 | G2药业 | 2  | 7.9
        R3 | G1药业 | 1  | 8.5
    )")));
    // By name: every line whose drug name contains the name, whatever its code.
    EXPECT_TRUE(RowsMatch(lines(QStringLiteral("D"), u("感冒灵"), true), u(R"(
        ID | SL
        R4 | 5
        R0 | 4
        R1 | 3
        R2 | 2
        R3 | 1
    )")));
    // No drug: nothing.
    EXPECT_EQ(lines(QString(), QString(), false).RecordCount(), 0);
    // The stock of the code over every department; none is empty.
    EXPECT_EQ(PurchasePriceStock(MainDb(), QStringLiteral("D")).trimmed(), QStringLiteral("12"));
    // E has a receipt but no stock row, and that gives an empty text rather than a zero.
    EXPECT_EQ(PurchasePriceStock(MainDb(), QStringLiteral("E")), QString());

    // The operator's scope always applies to the lines, never to the stock.
    loginAs(QStringLiteral("0001"), QStringLiteral("0101"), u("李四"), QStringLiteral("ls"));
    // Only R1 belongs to department 0101. The stock rows of D are in departments 01 and 02, so a
    // stock limited to this scope would be empty instead of 12.
    Session().DeptRights = QStringLiteral("'0101'");
    EXPECT_TRUE(RowsMatch(lines(QStringLiteral("D"), u("感冒灵"), false), u(R"(
        ID
        R1
    )")));
    EXPECT_EQ(PurchasePriceStock(MainDb(), QStringLiteral("D")).trimmed(), QStringLiteral("12"));
}

// The window has two datasets: SQL_BM_YP with the drugs found, and Rows() with the receipts of the
// current drug. Typing changes the first, tbHZClick() fills the second, and the footer shows the
// stock of the current drug.
TEST_P(PurchasePricesTest, TheWindowSearchesDrugsListsTheirPricesAndTheStockBelow)
{
    prices();
    insert(QStringLiteral("BM_YP"), {{"BM", "G"}, {"MC", u("停用药")}, {"QY_FLAG", "F"}});
    // Set before the window opens; it is why the price 12.5 of D, the first drug in the list,
    // reads 12.50.
    Settings().PriceDecimals = 2;
    ScriptedResponder responder;
    TFormCG103 form;
    EXPECT_EQ(form.windowTitle(), u("药品进价分析表"));
    EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 1, 1));
    EXPECT_EQ(form.DateTo()->date(), QDate(2026, 12, 21));
    EXPECT_EQ(form.ConditionButton(), nullptr);
    EXPECT_EQ(form.FormatButton(), nullptr);
    // Enabled drugs only, in code order.
    EXPECT_TRUE(RowsMatch(form.SQL_BM_YP, u(R"(
        BM
        D
        E
        F
    )")));
    EXPECT_EQ(form.DBEdit1->text(), QStringLiteral("12.50"));

    form.ComboBox_FilterItems->setCurrentIndex(form.ComboBox_FilterItems->findText(u("名称")));
    form.Edit_FilterContent->setText(u("感冒"));
    // The list follows the typing without a search: D and F both contain the text. D is the
    // current one, and the search below lists its receipts.
    EXPECT_EQ(form.SQL_BM_YP.RecordCount(), 2);
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        ID | DJ
        R0 | 7.9
        R1 | 7.9
        R2 | 7.9
        R3 | 8.5
    )")));
    // Finds a column by its field, as the tests do not rely on column positions. The result is
    // empty for an empty footer and for a missing column alike.
    const auto footer = [&](const char *field) {
        for (int i = 0; i < form.Grid()->columnCount(); ++i)
            if (form.Grid()->column(i).fieldName() == QLatin1String(field))
                return form.Grid()->footerText(i).trimmed();
        return QString();
    };
    EXPECT_EQ(footer("ID"), u("当前库存数量"));
    // This is the stock and not the sum of the column, which would be 4 + 3 + 2 + 1 = 10.
    EXPECT_EQ(footer("SL"), QStringLiteral("12"));

    // By name, F's receipt R4 joins the list, but the footer still counts the stock of code D
    // alone.
    form.CheckBox1->setChecked(true);
    form.tbHZClick();
    EXPECT_EQ(form.Rows().RecordCount(), 5);
    EXPECT_EQ(footer("SL"), QStringLiteral("12"));

    // A title click sorts the lines, then the other way round.
    int sl = 0;
    while (form.Grid()->column(sl).fieldName() != QLatin1String("SL"))
        ++sl;
    // The first click sorts upwards, so R3 with quantity 1 leads; the second puts R4 with 5 on
    // top.
    form.GridTitleClick(sl);
    form.Rows().First();
    EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("R3"));
    form.GridTitleClick(sl);
    form.Rows().First();
    EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("R4"));

    // A changed column choice clears the text; a drug without receipts or stock shows neither.
    form.ComboBox_FilterItems->setCurrentIndex(form.ComboBox_FilterItems->findText(u("编码")));
    EXPECT_EQ(form.Edit_FilterContent->text(), QString());
    form.Edit_FilterContent->setText(QStringLiteral("E"));
    form.CheckBox1->setChecked(false);
    // Makes E the current drug, since the search takes its code and name from the current row.
    form.SQL_BM_YP.Locate(QStringLiteral("BM"), {QStringLiteral("E")});
    form.tbHZClick();
    // The one receipt is R5. E has no stock row, so the footer stays empty.
    EXPECT_EQ(form.Rows().RecordCount(), 1);
    EXPECT_EQ(footer("SL"), QString());
    // No drug found: nothing listed.
    form.Edit_FilterContent->setText(QStringLiteral("ZZZ"));
    EXPECT_EQ(form.SQL_BM_YP.RecordCount(), 0);
    // By name is the case to check here: an empty name is contained in every name and must still
    // list nothing.
    form.CheckBox1->setChecked(true);
    form.tbHZClick();
    EXPECT_EQ(form.Rows().RecordCount(), 0);

    // Under ForcePaging typing does nothing and Enter searches every drug.
    Settings().ForcePaging = true;
    form.Edit_FilterContent->setText(QStringLiteral("G"));
    // Still empty from ZZZ, because the new text has not been searched for yet.
    EXPECT_EQ(form.SQL_BM_YP.RecordCount(), 0);
    form.Edit_FilterContentKeyDown(Qt::Key_Return);
    // G is disabled and was missing from the opening list, but the search by Enter does find it.
    EXPECT_TRUE(RowsMatch(form.SQL_BM_YP, u(R"(
        BM
        G
    )")));
    Settings().ForcePaging = false;

    // With paging off again typing filters at once, which makes D current for the export. The box
    // is cleared to go back to the search by code.
    form.Edit_FilterContent->setText(QStringLiteral("D"));
    form.CheckBox1->setChecked(false);
    form.tbHZClick();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prices.xlsx"));
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), u("药品进价分析表"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    form.tbDCClick();
    // R3 is the last of D's receipts, so the export reaches the end of the list.
    EXPECT_TRUE(workbookTexts(path).contains(QStringLiteral("R3")));
    bool previewed = false;
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    form.tbPrintClick();
    EXPECT_TRUE(previewed);
}

// The derived fixture forms a suite of its own and does not repeat the tests of its base, so each
// of the two needs its own instantiation.
LUMORA_INSTANTIATE_ENGINES(ReceivingReportsTest);
LUMORA_INSTANTIATE_ENGINES(PurchasePricesTest);

} // namespace
} // namespace lumora::reports
