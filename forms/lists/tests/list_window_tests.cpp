/*
 * Checks the generic list window, which is built from a ListWindowDef instead of a class of its
 * own. Each test describes a window as data, opens it over a few inserted documents and compares
 * the rows with a small text table. A search takes the period, department and condition that are
 * set at that moment, so the tests change a setting first and then call tbHZClick. Sorting and
 * filtering, in contrast, act on the rows already loaded. The tests also cover total rows, running
 * balances, paging, the side tree and the window's life as an MDI child.
 */
#include "forms/lists/list_window.h"

#include "core/lists/period_panel.h"
#include "core/lists/query_conditions.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

namespace lumora::forms {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// A summary of receiving notes per supplier, described only by data: the period, the department
// box, the condition dialog's items of "CG_TEST", banded columns, a total row and a drill-down.
ListWindowDef supplierSummary()
{
    // Callers take this definition as a base and alter single fields before they build the window,
    // so a change here reaches most of the tests below.
    ListWindowDef w;
    w.formName = QStringLiteral("FormCG_TEST");
    w.caption = u("供货商入库汇总");
    w.period = ListPeriod::YearStart;
    w.department.shown = true;
    w.conditionCode = QStringLiteral("CG_TEST");
    w.buttons = ButtonSearch | ButtonCondition | ButtonExport | ButtonPrint | ButtonExit;
    // The part of a caption before "|" is the band: neighbouring columns with the same band share
    // one heading. A column's total says whether it sums, carries the caption of the total row or
    // stays empty there.
    w.columns = {
        {.field = "DWBM", .caption = u("供货商编码"), .size = 15},
        {.field = "DWMC", .caption = u("供货商名称"), .size = 50, .total = ListTotal::Caption},
        {.field = "SL", .caption = u("入库|数量"), .type = db::FieldType::Float, .total = ListTotal::Sum},
        {.field = "JE", .caption = u("入库|金额"), .type = db::FieldType::Float, .scale = 2, .total = ListTotal::Sum},
    };
    // The statement is kept in parts. Joins, filters, period and typed condition all become
    // conditions, and the tail follows them, so a further condition lands before "group by" and
    // not behind it.
    ListQuery q;
    q.select = QStringLiteral("select Z.DWBM,Z.DWMC,sum(M.SL) as SL,sum(M.JE) as JE from RKD_ZB Z,RKD_MX M");
    q.joins = QStringLiteral("Z.ID=M.ID");
    // A fixed filter brings its own value; a prefix filter reads it from the named window
    // argument, so department "01" matches 0101 too.
    q.filters = {ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                 ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department"))};
    q.period = QStringLiteral("Z.RQ");
    q.tail = QStringLiteral("group by Z.DWBM,Z.DWMC");
    w.queries = {q};
    w.sort = QStringLiteral("DWBM");
    w.totals = TotalRow::Last;
    w.totalCaption = u("合计");
    return w;
}

class ListWindowTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base SetUp may have skipped or failed; gtest does not leave this function for that,
        // so the inserts must be held back here.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", u("分店")}, {"FL", "*"}, {"CC", 0}, {"LX", u("自营")}, {"QY_FLAG", "T"}});
        struct Note
        {
            // R3 is dated the day before the period and R4 is not audited, so neither may count.
            // Two partner names hold characters with a meaning in SQL, a percent sign in R5 and a
            // quote in R6, for the condition test. Each line is a pair of quantity and amount.
            const char *id, *rq, *bmbm, *dwbm, *dwmc, *sh;
            QList<std::pair<double, double>> lines;
        } notes[] = {
            {"R1", "2026-03-01 10:00:00", "01", "G1", "甲医药", "T", {{10, 20}, {5, 12.5}}},
            // Late on the business date, the period's last day.
            {"R2", "2026-12-21 15:30:00", "0101", "G2", "乙医药", "T", {{3, 6}}},
            {"R3", "2025-12-31 09:00:00", "01", "G1", "甲医药", "T", {{100, 200}}},
            {"R4", "2026-05-01 09:00:00", "01", "G1", "甲医药", "F", {{200, 400}}},
            {"R5", "2026-06-01 09:00:00", "02", "G3", "100%医药", "T", {{7, 14}}},
            {"R6", "2026-07-01 09:00:00", "01", "G4", "x'y医药", "T", {{1, 2.25}}},
        };
        for (const Note &n : notes) {
            insert(QStringLiteral("RKD_ZB"), {{"ID", n.id}, {"RQ", n.rq}, {"BMBM", n.bmbm}, {"DWBM", n.dwbm},
                                              {"DWMC", u(n.dwmc)}, {"SH", n.sh}});
            // Line numbers start again at 1 for each note.
            int xh = 0;
            for (const auto &[sl, je] : n.lines)
                insert(QStringLiteral("RKD_MX"), {{"ID", n.id}, {"XH", ++xh}, {"YPBM", "Y1"}, {"SL", sl}, {"JE", je}});
        }
        // This row offers the supplier as an item of the condition dialog. BB has to equal the
        // conditionCode of the window, and ZD is the column the condition is put on, alias
        // included.
        insert(QStringLiteral("GG_CXXM"), {{"BB", "CG_TEST"}, {"XH", 1}, {"XM", u("供货商")}, {"LX", "string"}, {"ZD", "Z.DWMC"}});
    }

    // Runs the window's condition dialog, typing the supplier text.
    void setSupplierCondition(ListWindow &window, const QString &text)
    {
        // Clearing first makes the condition consist of this one text, whatever an earlier call
        // left. Item 0 is the single item the fixture stores. The window takes the condition over,
        // but its rows change only with the next search.
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormCX_TJ"), [text](QDialog &d) {
            auto &dialog = static_cast<TFormCX_TJ &>(d);
            dialog.btClearClick();
            dialog.SelectItem(0);
            dialog.Edit_Text->setText(text);
            dialog.btAddClick();
            dialog.btOKClick();
            return d.result();
        });
        window.tbTJClick();
    }
};

TEST_P(ListWindowTest, AWindowDescribedByDataListsItsRowsAndTotals)
{
    ListWindow window(nullptr, supplierSummary());
    EXPECT_EQ(window.windowTitle(), u("供货商入库汇总"));
    // The period runs from 1 January to the business date, its last day whole.
    EXPECT_EQ(window.DateFrom()->date(), QDate(2026, 1, 1));
    EXPECT_EQ(window.DateTo()->date(), QDate(2026, 12, 21));
    // G1 joins the two lines of R1: 10 + 5 = 15 and 20 + 12.5 = 32.5. The totals are 15 + 3 + 7 +
    // 1 = 26 and 32.5 + 6 + 14 + 2.25 = 54.75.
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        DWBM | DWMC     | SL | JE
        G1   | 甲医药   | 15 | 32.5
        G2   | 乙医药   | 3  | 6
        G3   | 100%医药 | 7  | 14
        G4   | x'y医药  | 1  | 2.25
             | 合计     | 26 | 54.75
    )")));
    // The columns carry the captions, bands included.
    EXPECT_EQ(window.Grid()->columnByField(QStringLiteral("JE"))->title(), u("入库|金额"));
    // Column 2 lies in the band that spans columns 2 to 3, the quantity and the amount.
    EXPECT_EQ(window.Grid()->titleBandColumns(2), std::make_pair(2, 3));

    // A department takes its sections; the new choice counts from the next search on.
    window.DepartmentBox()->setCurrentIndex(window.DepartmentBox()->findData(QStringLiteral("01")));
    // Still four suppliers and the total row: choosing a department does not search.
    EXPECT_EQ(window.Rows().RecordCount(), 5);
    // Ending the period a day earlier takes out R2, and with it G2, whose section 0101 the
    // department choice would have kept. G3 goes because its department is 02.
    window.DateTo()->setDate(QDate(2026, 12, 20));
    window.tbHZClick();
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        DWBM | DWMC    | SL | JE
        G1   | 甲医药  | 15 | 32.5
        G4   | x'y医药 | 1  | 2.25
             | 合计    | 16 | 34.75
    )")));

    // A title click sorts, and the total row stays last.
    window.GridTitleClick(window.Grid()->columnByField(QStringLiteral("SL"))->index());
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        DWBM | SL
        G4   | 1
        G1   | 15
             | 16
    )")));
}

// Both columns ask for slashes, and the cells must show dashes all the same. The format still
// decides between a date alone and a date with time.
TEST_P(ListWindowTest, DatesShowInTheProgramsOneFormatWhateverTheColumnAsks)
{
    ListWindowDef w;
    w.formName = QStringLiteral("FormCG_DATES");
    w.caption = u("入库日期");
    w.buttons = ButtonSearch | ButtonExit;
    w.columns = {
        {.field = "ID", .caption = u("单号"), .size = 16},
        {.field = "RQ", .caption = u("日期"), .type = db::FieldType::DateTime, .format = "YYYY/MM/DD"},
        {.field = "SJ", .caption = u("时间"), .type = db::FieldType::DateTime, .format = "yyyy/mm/dd hh:nn"},
    };
    // The same database column is read twice under two names, so the two cells differ by their
    // format alone.
    ListQuery q;
    q.select = QStringLiteral("select ID,RQ,RQ as SJ from RKD_ZB");
    q.filters = {ListFilter::fixed(QStringLiteral("ID=?"), {QStringLiteral("R1")})};
    w.queries = {q};
    ListWindow window(nullptr, w);
    window.tbHZClick();
    ASSERT_EQ(window.Rows().RecordCount(), 1);
    // Reads the cell through the grid's model, which gives the text as displayed; the dataset
    // field would give the value before formatting.
    auto shown = [&window](const char *field) {
        return window.Grid()->model()->index(0, window.Grid()->columnByField(QLatin1String(field))->index()).data().toString();
    };
    EXPECT_EQ(shown("RQ"), QStringLiteral("2026-03-01"));
    EXPECT_EQ(shown("SJ"), QStringLiteral("2026-03-01 10:00:00"));
}

TEST_P(ListWindowTest, AConditionNarrowsTheListWithABoundValue)
{
    ListWindow window(nullptr, supplierSummary());
    // The statement without a condition, kept as the base from which the expected statement is
    // built further down.
    const QString everything = ListStatement(main().dialect(), supplierSummary().queries.first(), window.Arguments(),
                                             window.CurrentRun())
                                   .sql;

    setSupplierCondition(window, QStringLiteral("%"));
    const ListRun run = window.CurrentRun();
    // The condition's text is just the dialect's LIKE test on the column; what was typed is not
    // part of it.
    EXPECT_EQ(run.condition.sql, main().dialect().likeTest(QStringLiteral("Z.DWMC")));
    // Nothing until the next search.
    EXPECT_EQ(window.Rows().RecordCount(), 5);
    window.tbHZClick();
    // "%" typed is looked for, not a wildcard.
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        DWBM | DWMC     | SL
        G3   | 100%医药 | 7
             | 合计     | 7
    )")));
    const BoundStatement percent = ListStatement(main().dialect(), supplierSummary().queries.first(),
                                                 window.Arguments(), window.CurrentRun());

    // As a bound value this is merely a name that no supplier has. Were it pasted into the
    // statement, its quotes would end the text and the rest would act as a condition that is true
    // for every row.
    setSupplierCondition(window, QStringLiteral("x' or '1'='1"));
    window.tbHZClick();
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        DWBM | DWMC | SL
             | 合计 | 0
    )")));
    setSupplierCondition(window, QStringLiteral("x'y"));
    window.tbHZClick();
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        DWBM | DWMC    | SL
        G4   | x'y医药 | 1
             | 合计    | 1
    )")));
    // Whatever is typed, the statement is the same text; only its values differ.
    const BoundStatement quoted = ListStatement(main().dialect(), supplierSummary().queries.first(),
                                                window.Arguments(), window.CurrentRun());
    EXPECT_EQ(quoted.sql, percent.sql);
    // The expected text is the base statement with the condition in parentheses set before "group
    // by". The copy is needed because replace() changes the string it is called on.
    EXPECT_EQ(quoted.sql, QString(everything).replace(QStringLiteral(" group by"),
                                                      QStringLiteral(" and (%1) group by").arg(run.condition.sql)));
    // The wildcards that make it a search for a part of the name are added to the value, not to
    // the statement.
    EXPECT_EQ(window.Condition().params, QVariantList{QStringLiteral("%x'y%")});

    // Cancelling the dialog keeps the condition.
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormCX_TJ"), [](QDialog &) { return int(QDialog::Rejected); });
        window.tbTJClick();
    }
    EXPECT_EQ(window.Condition().params, QVariantList{QStringLiteral("%x'y%")});
}

TEST_P(ListWindowTest, ADoubleClickDrillsDownFromDataRowsOnly)
{
    QStringList opened;
    ListWindowDef def = supplierSummary();
    // The callback gets the window and reads its current row, so the cursor has to be on the
    // wanted row before the double click. The list is captured by reference and outlives the
    // window, being declared first.
    def.drillDown = [&opened](ListWindow &w) { opened << w.Rows().FieldByName(QStringLiteral("DWBM")).AsString(); };
    ListWindow window(nullptr, def);
    ASSERT_TRUE(window.Rows().Locate(QStringLiteral("DWBM"), {QStringLiteral("G2")}));
    window.DBGridEh1DblClick();
    window.Rows().Last();
    // Makes sure the second double click really falls on the total row; otherwise the test could
    // pass for the wrong reason.
    ASSERT_TRUE(IsTotalRow(window.Rows()));
    window.DBGridEh1DblClick();
    EXPECT_EQ(opened, QStringList{QStringLiteral("G2")});
}

TEST_P(ListWindowTest, ExportAndPrintWaitForTheFirstSearch)
{
    ListWindowDef def = supplierSummary();
    // The window opens without a search, so it has no rows until tbHZClick is called.
    def.searchAtOnce = false;
    ListWindow window(nullptr, def);
    // Neither asks anything while there is nothing to show.
    ScriptedResponder responder;
    window.tbDCClick();
    window.tbPrintClick();
    EXPECT_TRUE(responder.prompts().isEmpty());
    // The condition button follows from the flag in the definition. The filter edit is absent
    // because the definition names no filter field.
    EXPECT_NE(window.ConditionButton(), nullptr);
    EXPECT_EQ(window.FilterEdit(), nullptr);
}

TEST_P(ListWindowTest, FooterTotalsAndPagesOfAPagedQueryWindow)
{
    // Y3 gets another category and so drops out, leaving prices 1.5, 3, 6 and 7.5 for Y1, Y2, Y4
    // and Y5.
    for (int i = 1; i <= 5; ++i)
        insert(QStringLiteral("BM_YP"), {{"BM", QStringLiteral("Y%1").arg(i)}, {"MC", u("药") + QString::number(i)},
                                         {"LB", i == 3 ? "02" : "01"}, {"JJ", i * 1.5}});
    ListWindowDef def;
    def.formName = QStringLiteral("FormYP_TEST");
    def.caption = u("药品");
    def.columns = {{.field = "BM", .caption = u("编码")},
                    {.field = "MC", .caption = u("名称"), .total = ListTotal::Caption},
                    {.field = "JJ", .caption = u("进价"), .type = db::FieldType::Float, .total = ListTotal::Sum}};
    ListQuery q;
    q.filters = {ListFilter::prefix(QStringLiteral("LB"), QStringLiteral("category"), false)};
    def.queries = {q};
    // The query has no select of its own: naming the table here is what makes the window read it
    // page by page.
    def.paging.table = QStringLiteral("BM_YP");
    def.totals = TotalRow::Footer;
    // The page size is looked up under the form's name, so it has to be written before the window
    // is built.
    FormDM->DefaultIni->WriteInteger(def.formName, QStringLiteral("PageSize"), 2);

    ListWindow window(nullptr, def, {{QStringLiteral("category"), QStringLiteral("01")}});
    ASSERT_NE(window.PagedRows(), nullptr);
    // The count covers all pages, while the rows hold just the current one.
    EXPECT_EQ(window.PagedRows()->state().recordCount, 4);
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        BM | JJ
        Y1 | 1.5
        Y2 | 3
    )")));
    const int sum = window.Grid()->columnByField(QStringLiteral("JJ"))->index();
    // The footer sums the page shown, 1.5 + 3 = 4.5, and after the page change 6 + 7.5 = 13.5. It
    // belongs to the grid, so no total row appears among the dataset's rows.
    EXPECT_EQ(window.Grid()->footerText(sum).toDouble(), 4.5);
    EXPECT_EQ(window.Grid()->footerText(window.Grid()->columnByField(QStringLiteral("MC"))->index()), u("合  计"));
    window.PagedRows()->nextPage();
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        BM | JJ
        Y4 | 6
        Y5 | 7.5
    )")));
    EXPECT_EQ(window.Grid()->footerText(sum).toDouble(), 13.5);
}

// A ledger over rows a service gives: the opening row, a running balance on the account's side,
// the period and cumulative rows, zeros shown empty.
ListWindowDef ledgerOf(QList<QVariantMap> movements, std::pair<double, double> opening)
{
    ListWindowDef w;
    w.formName = QStringLiteral("FormZW_TEST");
    w.caption = u("账");
    w.period = ListPeriod::Today;
    // Makes a search refuse a period whose two dates lie in different years.
    w.periodWithinYear = true;
    w.buttons = ButtonSearch | ButtonExit;
    // Each balance follows from the row above it, so sorting by another column would make the
    // balances meaningless.
    w.sortByTitle = false;
    w.columns = {
        {.field = "RQ", .caption = u("日期"), .type = db::FieldType::DateTime},
        {.field = "ZY", .caption = u("摘要"), .size = 50},
        {.field = "JFJE", .caption = u("借方金额"), .type = db::FieldType::Float, .scale = 2, .blankZero = true},
        {.field = "DFJE", .caption = u("贷方金额"), .type = db::FieldType::Float, .scale = 2, .blankZero = true},
        {.field = "FX", .caption = u("方向"), .size = 10},
        {.field = "YE", .caption = u("余额"), .type = db::FieldType::Float, .scale = 2},
    };
    // The rows are captured by value, because the definition is used long after this function and
    // its parameters are gone.
    w.source = [movements](const ListArguments &, const ListRun &) { return movements; };
    w.running.shown = true;
    // The pair is the opening debit and the opening credit, in this order.
    w.running.opening = [opening](const ListArguments &, const ListRun &) { return opening; };
    return w;
}

TEST_P(ListWindowTest, ComputedRowsRunTheBalanceOnTheAccountsSide)
{
    const QList<QVariantMap> moves{{{"RQ", QDate(2026, 3, 15)}, {"ZY", u("汇总")}, {"JFJE", 200}, {"DFJE", 0}},
                                   {{"RQ", QDate(2026, 3, 20)}, {"ZY", u("汇总")}, {"JFJE", 0}, {"DFJE", 500}}};
    {
        ListWindow window(nullptr, ledgerOf(moves, {1000, 0}), {{QStringLiteral("side"), u("借")}});
        // On the debit side debits add and credits subtract: 1000 + 200 = 1200, then 1200 - 500 =
        // 700. The period row leaves the opening out, 200 - 500 = -300, and keeps its side with a
        // negative figure instead of changing to the other. The cumulative row adds the opening to
        // the debits, 1000 + 200 = 1200.
        EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
            RQ         | ZY                   | JFJE | DFJE | FX | YE
                       | 期初余额             | 1000 |      | 借 | 1000
            2026-03-15 | 汇总                 | 200  |      | 借 | 1200
            2026-03-20 | 汇总                 |      | 500  | 借 | 700
                       | 本期发生额及本期余额 | 200  | 500  | 借 | -300
                       | 累计发生额及期未余额 | 1200 | 500  | 借 | 700
        )")));
    }
    {
        // A credit account: the same figures against its side; an even balance shows 平 alone.
        ListWindow window(nullptr, ledgerOf(moves, {0, 300}), {{QStringLiteral("side"), u("贷")}});
        // On the credit side the signs turn: 300 - 200 = 100, then 100 + 500 = 600. The period
        // gives 500 - 200 = 300, and the cumulative credit is 300 + 500 = 800.
        EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
            ZY                   | JFJE | DFJE | FX | YE
            期初余额             |      | 300  | 贷 | 300
            汇总                 | 200  |      | 贷 | 100
            汇总                 |      | 500  | 贷 | 600
            本期发生额及本期余额 | 200  | 500  | 贷 | 300
            累计发生额及期未余额 | 200  | 800  | 贷 | 600
        )")));
    }
    {
        ListWindow window(nullptr, ledgerOf({}, {0, 0}), {{QStringLiteral("side"), u("借")}});
        // Without movements and opening the three computed rows are still there, and the balance
        // is empty instead of 0.
        EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
            ZY                   | JFJE | DFJE | FX | YE
            期初余额             |      |      | 平 |
            本期发生额及本期余额 |      |      | 平 |
            累计发生额及期未余额 |      |      | 平 |
        )")));

        // A range across two years is refused and the rows stay.
        window.DateFrom()->setDate(QDate(2025, 12, 1));
        ScriptedResponder responder;
        responder.expectMessage(u("日期范围不能跨年度！"), ui::Answer::Ok).withCaption(u("提示："));
        window.tbHZClick();
        EXPECT_EQ(window.Rows().RecordCount(), 3);
    }
}

TEST_P(ListWindowTest, TheTotalRowTakesFixedValuesAndLeavesZeroSumsEmpty)
{
    ListWindowDef w = supplierSummary();
    // The first column takes no part in the summing, so the fixed value below is what fills it in
    // the total row.
    w.columns[0].total = ListTotal::None;
    // The query does not select this column, so its cells stay empty and its sum is zero, which is
    // the case blankZero is meant for.
    w.columns.append({.field = "TH", .caption = u("退货"), .type = db::FieldType::Float, .scale = 2,
                      .total = ListTotal::Sum, .blankZero = true});
    w.totalValues = {{QStringLiteral("DWBM"), QStringLiteral("99999")}};
    ListWindow window(nullptr, w);
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        DWBM  | DWMC     | SL | TH
        G1    | 甲医药   | 15 |
        G2    | 乙医药   | 3  |
        G3    | 100%医药 | 7  |
        G4    | x'y医药  | 1  |
        99999 | 合计     | 26 |
    )")));
    window.Rows().Last();
    // The field itself has to be NULL, not a zero that the grid merely hides.
    EXPECT_TRUE(window.Rows().FieldByName(QStringLiteral("TH")).IsNull());
}

TEST_P(ListWindowTest, AFirstTotalRowStaysFirstUnderEveryOrderAndFilter)
{
    ListWindowDef def = supplierSummary();
    // Differs from the base definition in three points that can disturb each other: the total row
    // on top, an opening order that is descending, and a partner filter.
    def.totals = TotalRow::First;
    def.sort = QStringLiteral("SL DESC");
    def.filterLabel = u("过滤[供货商]：");
    def.filterField = QStringLiteral("DWMC");
    QStringList opened;
    def.drillDown = [&opened](ListWindow &w) { opened << w.Rows().FieldByName(QStringLiteral("DWBM")).AsString(); };

    // The runner alone places it, whatever the window's order.
    {
        db::Dataset rows;
        // Runs the definition without a window, so department and period are handed over directly.
        // The last member is an empty condition.
        RunList(main(), def, {{QStringLiteral("department"), QStringLiteral("%")}},
                {QDate(2026, 1, 1), QDate(2026, 12, 21), {}}, rows);
        EXPECT_TRUE(IsTotalRow(rows));
        EXPECT_TRUE(RowsMatch(rows, u(R"(
            DWBM | DWMC     | SL
                 | 合计     | 26
            G1   | 甲医药   | 15
            G3   | 100%医药 | 7
            G2   | 乙医药   | 3
            G4   | x'y医药  | 1
        )")));
        // A sort read back with the flag the other way round still keeps it first.
        SortList(rows, kTotalRowFlag + QStringLiteral(";DWBM DESC"), TotalRow::First);
        EXPECT_TRUE(RowsMatch(rows, u(R"(
            DWBM | SL
                 | 26
            G4   | 1
            G3   | 7
            G2   | 3
            G1   | 15
        )")));
    }

    ListWindow window(nullptr, def);
    const int sl = window.Grid()->columnByField(QStringLiteral("SL"))->index();
    // The first click sorts ascending even though the list opened with this column descending; the
    // second click turns it round.
    window.GridTitleClick(sl);
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        DWBM | SL
             | 26
        G4   | 1
        G2   | 3
        G3   | 7
        G1   | 15
    )")));
    window.GridTitleClick(sl);
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        DWBM | SL
             | 26
        G1   | 15
        G3   | 7
        G2   | 3
        G4   | 1
    )")));

    // The filter keeps it first, summing what is shown; a new search keeps order and filter.
    window.FilterEdit()->setText(u("医药"));
    // The second text replaces the first one instead of narrowing its result, and the total
    // follows to 15.
    window.FilterEdit()->setText(u("甲"));
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        DWBM | DWMC   | SL
             | 合计   | 15
        G1   | 甲医药 | 15
    )")));
    window.FilterEdit()->setText(QStringLiteral("100"));
    // The filter is not part of the statement, so it has to be laid over the new rows again, and
    // the total must then be taken from the one row left.
    window.tbHZClick();
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        DWBM | DWMC     | SL | JE
             | 合计     | 7  | 14
        G3   | 100%医药 | 7  | 14
    )")));
    window.FilterEdit()->clear();
    EXPECT_EQ(window.Rows().RecordCount(), 5);
    // With the filter gone the total is back to the full 15 + 7 + 3 + 1 = 26.
    window.Rows().First();
    EXPECT_DOUBLE_EQ(window.Rows().FieldByName(QStringLiteral("SL")).AsFloat(), 26);

    // The first row is the total, which drills down nowhere.
    window.DBGridEh1DblClick();
    // The row below the total is G1, since the descending order of the second click has outlasted
    // the filter and the search.
    window.Rows().Next();
    window.DBGridEh1DblClick();
    EXPECT_EQ(opened, QStringList{QStringLiteral("G1")});
}

// The account tree beside a list of the chart: the classes, levels read as they are opened, and a
// choice that sets the argument and searches.
TEST_P(ListWindowTest, TheSideTreeReadsTheChartLevelByLevelAndItsChoiceSearches)
{
    // Clears the accounts an account set may come with but keeps the classes, the rows with FL
    // '*', on which the top level of the tree rests.
    main().execute(QStringLiteral("delete from BM_KM where FL<>'*'"));
    // An ID is the path from the top account down, separated by commas, and the third value is the
    // ID of the parent. The account's own code is the last part of the path: "1243,124301" has
    // code 124301.
    const std::tuple<const char *, const char *, const char *> chart[] = {
        {"1001", "现金", "1"}, {"1243", "库存商品", "1"}, {"1243,124301", "药品", "1243"},
        {"1243,124301,12430101", "西药", "1243,124301"}, {"2121", "应付账款", "2"}};
    for (const auto &[id, name, parent] : chart)
        insert(QStringLiteral("BM_KM"), {{"ID", id}, {"BM", QString::fromLatin1(id).split(QLatin1Char(',')).last()},
                                         {"MC", u(name)}, {"FL", parent}, {"QY_FLAG", "T"}});

    ListWindowDef w;
    w.formName = QStringLiteral("FormKM_TEST");
    w.caption = u("科目");
    w.buttons = ButtonSearch | ButtonExit;
    w.columns = {{.field = "BM", .caption = u("编码"), .size = 20}, {.field = "MC", .caption = u("名称"), .size = 50}};
    ListQuery q;
    q.select = QStringLiteral("select BM,MC from BM_KM");
    // The first filter keeps the classes themselves out of the list. The second reads the argument
    // that the tree sets, so a chosen account brings its subaccounts along, whose codes begin with
    // its own.
    q.filters = {ListFilter::fixed(QStringLiteral("FL<>'*'"), {}), ListFilter::prefix(QStringLiteral("BM"), QStringLiteral("account"), false)};
    q.tail = QStringLiteral("order by BM");
    w.queries = {q};
    w.tree = ListSideTree::accounts(QStringLiteral("account"), u("全部"));
    // With this a choice in the tree searches by itself; the test never calls tbHZClick.
    w.tree.searchOnSelect = true;
    QStringList chosen;
    // Records the argument at each choice, to show at the end how many choices were made and that
    // the argument was set before the callback.
    w.tree.selected = [&chosen](ListWindow &window) { chosen << window.Argument(QStringLiteral("account")); };
    ListWindow window(nullptr, w);

    QTreeWidget *tree = window.Tree();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *all = tree->topLevelItem(0);
    EXPECT_EQ(all->text(0), u("全部"));
    EXPECT_EQ(tree->currentItem(), all);
    ASSERT_EQ(all->childCount(), 5);
    EXPECT_EQ(all->child(0)->text(0), u("1.资产类科目"));
    EXPECT_EQ(all->child(4)->text(0), u("5.损益类科目"));
    EXPECT_EQ(window.Rows().RecordCount(), 5);

    // A class's accounts come with its first click, once.
    QTreeWidgetItem *assets = all->child(0);
    // The class has no children until it is opened. The second click must not read them again,
    // which would leave four instead of two.
    EXPECT_EQ(assets->childCount(), 0);
    window.tv_Click(assets);
    window.tv_Click(assets);
    ASSERT_EQ(assets->childCount(), 2);
    EXPECT_EQ(assets->child(1)->text(0), u("1243.库存商品"));
    EXPECT_TRUE(assets->isExpanded());

    // The choice sets the argument to 1243, and the prefix takes in 124301 and 12430101.
    tree->setCurrentItem(assets->child(1));
    EXPECT_TRUE(RowsMatch(window.Rows(), u(R"(
        BM       | MC
        1243     | 库存商品
        124301   | 药品
        12430101 | 西药
    )")));
    // A value deeper down is found by reading the levels on the way.
    EXPECT_TRUE(window.SelectTreeValue(QStringLiteral("12430101")));
    EXPECT_EQ(tree->currentItem()->text(0), u("12430101.西药"));
    EXPECT_EQ(window.Rows().RecordCount(), 1);
    EXPECT_FALSE(window.SelectTreeValue(QStringLiteral("9999")));
    tree->setCurrentItem(all);
    EXPECT_EQ(window.Rows().RecordCount(), 5);
    // Opening a class, the levels passed on the way down and the failed search for 9999 leave no
    // entry; the return to the top item gives "%".
    EXPECT_EQ(chosen, (QStringList{"1243", "12430101", "%"}));
}

TEST_P(ListWindowTest, AnMdiListFillsTheClientAreaAndLosesItsTabOnClose)
{
    // The frame stands in for the main window and owns the tab bar and the MDI area, so both go
    // with it at the end of the test.
    QWidget frame;
    auto *tabs = new QTabBar(&frame);
    tabs->addTab(u("导航"));
    auto *mdi = new QMdiArea(&frame);
    mdi->resize(900, 600);
    MainPages = tabs;
    MainWindow = mdi;
    frame.show();

    ListWindowDef def = supplierSummary();
    def.modal = false;
    // The window deletes itself after closing; the QPointer turns null then instead of dangling.
    QPointer<ListWindow> window = new ListWindow(nullptr, def);
    ShowMdiForm(window);
    EXPECT_GE(FindFormTab(window), 0);
    EXPECT_EQ(window->size(), QSize(ClientFillWidth, ClientFillHeight));
    window->tbExitClick();
    // Deletion is deferred to the event loop, which does not run here, so the pending delete
    // events are delivered by hand. Without this the tab count could be read too early.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tabs->count(), 1);
    // These globals point to children of the local frame and would be left dangling once it is
    // destroyed.
    MainPages = nullptr;
    MainWindow = nullptr;
}

// Supplies the parameters for the tests above; without an instantiation a TEST_P body is never
// run.
LUMORA_INSTANTIATE_ENGINES(ListWindowTest);

} // namespace
} // namespace lumora::forms
