/*
 * Checks the hourly sales report, which sums one day's audited sales and returns by the hour of
 * each document and puts a total row first. The early tests insert documents through sale() and
 * giveBack() and run the report definition directly with run(), without a window. The last test
 * drives the window over the same kind of data: search, ranking, chart and print variables.
 * Results are compared as text tables, where an empty cell stands for a blank value.
 */
#include "reports/chart_window.h"
#include "reports/sales/hourly_sales.h"

#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QChart>
#include <QDateEdit>
#include <QGroupBox>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Logs in as administrator and supplies three drugs whose categories 01, 0102 and 02 let a test
// tell a sub-category from a separate one.
class HourlySalesTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("感冒灵")}, {"LB", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("阿莫西林")}, {"LB", "0102"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y3"}, {"MC", u("维生素")}, {"LB", "02"}, {"QY_FLAG", "T"}});
    }

    // One document with a single line. Department and audit flag come last with defaults, so most
    // calls can stop after the cost.
    struct Line
    {
        const char *id;
        const char *rq;
        const char *drug;
        double sl, je, cost;
        const char *department = "01";
        const char *sh = "T";
    };

    // Writes a header and its one line, to the return tables or the sales tables. The amounts are
    // positive in both cases; the report does the subtracting. The margin is derived, so je 20
    // with cost 12 stores 8.
    void add(bool returned, const Line &l)
    {
        insert(returned ? QStringLiteral("XTD_ZB") : QStringLiteral("XSD_ZB"),
               {{"ID", l.id}, {"RQ", l.rq}, {"BMBM", l.department}, {"DWBM", "C1"}, {"SH", l.sh}});
        insert(returned ? QStringLiteral("XTD_MX") : QStringLiteral("XSD_MX"),
               {{"ID", l.id}, {"XH", 1}, {"YPBM", l.drug}, {"SL", l.sl}, {"JE", l.je}, {"XSCB", l.cost},
                {"XSML", l.je - l.cost}});
    }
    void sale(const Line &l) { add(false, l); }
    void giveBack(const Line &l) { add(true, l); }

    // Runs the report for 21 December alone and returns its message, which is empty on success. An
    // empty rank leaves the rows in hour order, and a missing department argument becomes "%",
    // meaning no limit.
    QString run(db::Dataset &rows, forms::ListArguments arguments = {}, const QString &rank = {})
    {
        if (!arguments.contains(QStringLiteral("department")))
            arguments.insert(QStringLiteral("department"), QStringLiteral("%"));
        forms::ListRun day;
        day.from = day.to = QDate(2026, 12, 21);
        const ReportDef def = HourlySalesDef();
        return RunReport(MainDb(), def, arguments, day, {def.grouping, rank}, rows);
    }
};

TEST_P(HourlySalesTest, HoursOfOneDayWithReturnsInTheirOwnHour)
{
    // Midnight is the first moment of the day and belongs to hour 0. S3 and S4 share hour 14 up to
    // its last second.
    sale({"S1", "2026-12-21 00:00:00", "Y1", 2, 20, 12});
    sale({"S2", "2026-12-21 09:15:00", "Y1", 3, 30, 18});
    sale({"S3", "2026-12-21 14:30:00", "Y2", 5, 100, 60});
    sale({"S4", "2026-12-21 14:59:59", "Y1", 1, 10, 6});
    // Returned in the evening: hour 20, not the sale's hour 9; an hour of returns only.
    giveBack({"T1", "2026-12-21 20:05:00", "Y1", 1, 10, 6});
    // Another day, or not audited: nothing.
    sale({"S5", "2026-12-20 23:59:59", "Y1", 1, 500, 1});
    sale({"S6", "2026-12-22 00:00:00", "Y1", 1, 500, 1});
    sale({"S7", "2026-12-21 10:00:00", "Y1", 1, 500, 1, "01", "F"});
    // A drug marked "*" counts here even for an operator who may not see it.
    main().execute(QStringLiteral("update BM_YP set BJ='*' where BM='Y2'"));
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("李四"), QStringLiteral("ls"));
    Session().DeptRights = QStringLiteral("'01'");

    db::Dataset rows;
    ASSERT_EQ(run(rows), QString());
    // The total sells 20 + 30 + 110 = 160, takes back 10 and nets 150; its margin of 60 gives a
    // rate of 60 / 150 = 40 percent. Hour 20 has returns only, so its net figures are negative and
    // its rate stays blank. Sort 0 keeps the total above the hours.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        SDBM | YYSD | XSSL | XSJE | THSL | THJE | SXSL | SXJE | XSCB | XSML | XSMLL | Sort
             | 合计 | 11   | 160  | 1    | 10   | 10   | 150  | 90   | 60   | 40    | 0
        0    | 0 点 | 2    | 20   |      |      | 2    | 20   | 12   | 8    | 40    | 1
        9    | 9 点 | 3    | 30   |      |      | 3    | 30   | 18   | 12   | 40    | 1
        14   | 14点 | 6    | 110  |      |      | 6    | 110  | 66   | 44   | 40    | 1
        20   | 20点 |      |      | 1    | 10   | -1   | -10  | -6   | -4   |       | 1
    )")));

    // Ranked by net amount; the total stays first and unranked.
    ASSERT_EQ(run(rows, {}, QStringLiteral("SXJE")), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YYSD | SXJE | IsMC
        合计 | 150  |
        14点 | 110  | 1
        9 点 | 30   | 2
        0 点 | 20   | 3
        20点 | -10  | 4
    )")));
}

TEST_P(HourlySalesTest, DepartmentAndCategoryTakeTheirSubCodes)
{
    sale({"S1", "2026-12-21 08:00:00", "Y1", 1, 10, 5});
    sale({"S2", "2026-12-21 08:10:00", "Y2", 1, 20, 5, "0101"});
    sale({"S3", "2026-12-21 08:20:00", "Y3", 1, 40, 5, "02"});
    // A department whose code really contains a percent sign. Treated as a pattern, "0%" would
    // match all four sales and give 150 instead of 80.
    sale({"S4", "2026-12-21 08:30:00", "Y3", 1, 80, 5, "0%"});
    // Reads the sales amount from the first row, which is the total.
    const auto total = [&](const char *department, const char *category) {
        db::Dataset rows;
        run(rows, {{QStringLiteral("department"), QString::fromUtf8(department)},
                   {kCategoryArgument, QString::fromUtf8(category)}});
        rows.First();
        return rows.FieldByName(QStringLiteral("XSJE")).AsString();
    };
    // S1 in 01 and S2 in 0101 make 10 + 20 = 30.
    EXPECT_EQ(total("01", "%"), QStringLiteral("30"));
    // Y1 in category 01 and Y2 in 0102 give 30 again, by another route.
    EXPECT_EQ(total("%", "01"), QStringLiteral("30"));
    EXPECT_EQ(total("%", "02"), QStringLiteral("120"));
    EXPECT_EQ(total("0%", "%"), QStringLiteral("80")); // the "%" of a code is no wildcard
    // No sale has both department 01 and category 02, so the total is blank rather than 0.
    EXPECT_EQ(total("01", "02"), QString());
}

TEST_P(HourlySalesTest, TheWindowRunsOneDayRanksAndCharts)
{
    sale({"S1", "2026-12-20 09:00:00", "Y1", 1, 40, 10});
    sale({"S2", "2026-12-21 09:00:00", "Y1", 1, 100, 60});
    sale({"S3", "2026-12-21 16:00:00", "Y3", 2, 50, 20});
    ScriptedResponder responder;
    TFormXS108 form;
    EXPECT_EQ(form.windowTitle(), u("销售开单日报表"));
    // One date, no grouping to choose.
    EXPECT_EQ(form.ComboBox1, nullptr);
    EXPECT_FALSE(form.DateTo()->isVisibleTo(&form));
    EXPECT_FALSE(form.PeriodBox()->isVisibleTo(&form));
    EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 12, 21));
    EXPECT_EQ(form.RadioGroup1->title(), u("排行榜类型"));
    EXPECT_EQ(form.RankIndex(), 4);
    ASSERT_NE(form.DBLookupComboboxEh_LB, nullptr);
    EXPECT_EQ(form.ConditionButton(), nullptr);
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        YYSD | SXJE | XSML
        合计 | 150  | 70
        9 点 | 100  | 40
        16点 | 50   | 30
    )")));
    // The new ranking shows without another search, so changing it has to rearrange the result
    // already loaded.
    form.SetRankIndex(2); // 销售毛利排行榜
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        YYSD | XSML | IsMC
        合计 | 70   |
        9 点 | 40   | 1
        16点 | 30   | 2
    )")));

    // The day before alone, though the hidden end picker still shows the business date.
    form.DateFrom()->setDate(QDate(2026, 12, 20));
    form.SetRankIndex(4);
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        YYSD | SXJE
        合计 | 40
        9 点 | 40
    )")));

    QList<ChartPoint> points;
    QString title;
    responder.expectDialog(QStringLiteral("TFormChart"), [&](QDialog &d) {
        // Points and title are copied inside the callback, because the dialog need not outlive it.
        points = dynamic_cast<TFormChart &>(d).Points();
        title = dynamic_cast<TFormChart &>(d).Chart().title();
        return int(QDialog::Rejected);
    });
    form.tbChartClick();
    // One point for two rows: the total row is not charted, as it would dwarf the hours it sums.
    EXPECT_EQ(points, (QList<ChartPoint>{{u("9 点"), 40}}));
    EXPECT_TRUE(title.startsWith(u("销售开单情况"))) << title.toStdString();
    EXPECT_EQ(form.Rows().RecordCount(), 2);

    // Templates get the date and the department, not a period.
    const QVariantMap values = form.Def().print.variables(form);
    // The keys are the names that print templates refer to; QVariantMap returns them in sorted
    // order.
    EXPECT_EQ(values.keys(), (QStringList{u("开单日期"), u("部门")}));
    EXPECT_EQ(values.value(u("开单日期")).toString(), QStringLiteral("2026-12-20"));
    bool previewed = false;
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    form.tbPrintClick();
    EXPECT_TRUE(previewed);
}

LUMORA_INSTANTIATE_ENGINES(HourlySalesTest);

} // namespace
} // namespace lumora::reports
