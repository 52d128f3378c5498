/*
 * Exercises the frame that the sales summary and detail reports share: grouping, netting returns
 * against sales, totals, rates, ranking, filters and the windows on top. A test stores slips with
 * sale and giveBack, then either calls run, which fixes a December 2026 period and hands over to
 * RunReport, or drives a form whose prompts a ScriptedResponder answers. Results come back in a
 * Dataset and are compared with text tables naming just the columns of interest. Session rights
 * and settings are shared state that tests change between runs, so the order of login, rights and
 * run matters.
 */
#include "reports/chart_window.h"
#include "reports/report_frame.h"
#include "reports/sales/sales_summary.h"

#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include "platform/ui/data_grid.h"
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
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

// Sales slips and returns: one line each, audited unless said.
class ReportFrameTest : public coretest::CoreTest
{
protected:
    // Stores the customers and drugs that the slips refer to by code. The two drugs lie in
    // different categories, 01 and 02.
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C1"}, {"MC", u("甲医院")}, {"LB", "01"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C2"}, {"MC", u("乙诊所")}, {"LB", "01"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("感冒灵")}, {"LB", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("阿莫西林")}, {"LB", "02"}, {"QY_FLAG", "T"}});
    }

    // A slip and its single line in one value. The trailing defaults give handler E1 and an
    // audited slip; to make one unaudited, the handler's code and name must be written out first,
    // as S2 does in the first test.
    struct Line
    {
        const char *id;
        const char *rq;
        const char *department;
        const char *customer;
        const char *drug;
        double sl, je, se, cost;
        const char *handler = "E1";
        const char *handlerName = "张三";
        const char *sh = "T";
    };

    // Sales and returns go into table pairs with the same columns, so one routine fills both.
    // Returned quantities and amounts are stored positive; it is the report that subtracts them.
    void add(bool returned, const Line &l)
    {
        const QString zb = returned ? QStringLiteral("XTD_ZB") : QStringLiteral("XSD_ZB");
        const QString mx = returned ? QStringLiteral("XTD_MX") : QStringLiteral("XSD_MX");
        // The customer's code is stored as the name too, so expected tables show C1 under MC and
        // not the name from BM_WLDW.
        insert(zb, {{"ID", l.id}, {"RQ", l.rq}, {"BMBM", l.department}, {"BMMC", u("门店")}, {"DWBM", l.customer},
                    {"DWMC", l.customer}, {"JBRBM", l.handler}, {"JBRMC", u(l.handlerName)}, {"SH", l.sh}});
        // Total and margin are derived from the line: an amount of 100 with tax 13 and cost 60
        // gives HJ 113 and XSML 40.
        insert(mx, {{"ID", l.id}, {"XH", 1}, {"YPBM", l.drug}, {"SL", l.sl}, {"JE", l.je}, {"SE", l.se},
                    {"HJ", l.je + l.se}, {"XSCB", l.cost}, {"XSML", l.je - l.cost}, {"CKBM", "0101"},
                    {"CKMC", u("常温库")}});
    }
    void sale(const Line &l) { add(false, l); }
    void giveBack(const Line &l) { add(true, l); }

    // Returns the report's message, empty when it ran. A test that needs another period or a
    // condition on the lines calls RunReport itself.
    QString run(const ReportDef &def, db::Dataset &rows, const QString &grouping, const QString &rank = {},
                forms::ListArguments arguments = {})
    {
        // "%" stands in for the department only when the caller gave none, so a test's own choice
        // is kept.
        if (!arguments.contains(QStringLiteral("department")))
            arguments.insert(QStringLiteral("department"), QStringLiteral("%"));
        forms::ListRun period;
        period.from = QDate(2026, 12, 1);
        period.to = QDate(2026, 12, 21);
        return RunReport(MainDb(), def, arguments, period, {grouping, rank}, rows);
    }
};

TEST_P(ReportFrameTest, SalesLessReturnsPerCustomerWithTheTotalFirst)
{
    sale({"S1", "2026-12-02 09:00:00", "01", "C1", "Y1", 10, 100, 13, 60});
    giveBack({"T1", "2026-12-03 09:00:00", "01", "C1", "Y1", 2, 20, 2.6, 12});
    // A return late on the last day still counts, and C2 has no sale at all, so the customer's row
    // must come from the return alone.
    giveBack({"T2", "2026-12-21 23:30:00", "01", "C2", "Y1", 1, 10, 1.3, 6});
    // Not audited, and after the period: nothing.
    sale({"S2", "2026-12-04 09:00:00", "01", "C1", "Y1", 1, 500, 65, 1, "E1", "张三", "F"});
    // The first moment after the period; with 500 in it, a wrong bound would show at once in the
    // total.
    sale({"S3", "2026-12-22 00:00:00", "01", "C1", "Y1", 1, 500, 65, 1});
    db::Dataset rows;
    ASSERT_EQ(run(SalesSummaryDef(), rows, u("客户")), QString());
    // C1 nets 100-20=80 with cost 60-12=48, so the margin is 32 and the rate 32/80=40. C2 has the
    // return only, so its net figures are negative and its rate stays empty. The total's rate is
    // taken from the summed figures, 28/70=40, and not from the rows' rates.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC   | XSJE | XSSE | XSHJ | THJE | THSE | THHJ | SXJE | SXSE | SXHJ  | XSCB | XSML | XSMLL | Sort
           | 合计 | 100  | 13   | 113  | 30   | 3.9  | 33.9 | 70   | 9.1  | 79.1  | 42   | 28   | 40    | 0
        C1 | C1   | 100  | 13   | 113  | 20   | 2.6  | 22.6 | 80   | 10.4 | 90.4  | 48   | 32   | 40    | 1
        C2 | C2   |      |      |      | 10   | 1.3  | 11.3 | -10  | -1.3 | -11.3 | -6   | -4   |       | 1
    )")));
}

TEST_P(ReportFrameTest, RatesRoundHalfAwayAndCancellingSumsShowEmpty)
{
    // Net 200 with margin -1.23: -0.615 rounds to -0.62.
    sale({"S1", "2026-12-02 09:00:00", "01", "C1", "Y1", 1, 200, 0, 201.23});
    // 0.1 + 0.2 returned as 0.3: the customer's amounts cancel and show empty.
    sale({"S2", "2026-12-02 09:00:00", "01", "C2", "Y1", 1, 0.1, 0, 0.1});
    // As doubles 0.1+0.2 is not exactly 0.3, so a plain subtraction would leave a tiny remainder
    // and the cell would not be empty.
    sale({"S3", "2026-12-02 10:00:00", "01", "C2", "Y2", 1, 0.2, 0, 0.2});
    giveBack({"T1", "2026-12-03 09:00:00", "01", "C2", "Y1", 2, 0.3, 0, 0.3});
    db::Dataset rows;
    run(SalesSummaryDef(), rows, u("客户"));
    // The total row keeps the cancelled amounts on both sides, 200.3 sold and 0.3 returned, and
    // nets them to 200.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC   | XSJE | THJE | SXJE | XSML  | XSMLL
           | 合计 | 200.3| 0.3  | 200  | -1.23 | -0.62
        C1 | C1   | 200  |      | 200  | -1.23 | -0.62
        C2 | C2   | 0.3  | 0.3  |      |       |
    )")));
}

TEST_P(ReportFrameTest, FilterPiecesAreBoundAndScoped)
{
    // The amounts double from slip to slip, so a total tells exactly which slips got in: 30 can
    // only be S1 and S2.
    sale({"S1", "2026-12-02 09:00:00", "01", "C1", "Y1", 1, 10, 0, 5});
    sale({"S2", "2026-12-02 09:00:00", "0101", "C1", "Y1", 1, 20, 0, 5});
    sale({"S3", "2026-12-02 09:00:00", "02", "C1", "Y1", 1, 40, 0, 5});
    sale({"S4", "2026-12-02 09:00:00", "0'1", "C1", "Y1", 1, 80, 0, 5});
    sale({"S5", "2026-12-02 09:00:00", "0%", "C1", "Y1", 1, 160, 0, 5});
    const ReportDef def = SalesSummaryDef();
    // Reads the sales amount from the first row, which is the total under this grouping. A filter
    // that lets nothing through gives an empty string, not "0".
    const auto total = [&](const char *department) {
        db::Dataset rows;
        run(def, rows, u("部门"), {}, {{QStringLiteral("department"), QString::fromUtf8(department)}});
        rows.First();
        return rows.FieldByName(QStringLiteral("XSJE")).AsString();
    };
    EXPECT_EQ(total("01"), QStringLiteral("30"));  // a department takes its sections
    EXPECT_EQ(total("0'1"), QStringLiteral("80")); // a quote and a "%" match only themselves
    EXPECT_EQ(total("0%"), QStringLiteral("160"));

    loginAs(QStringLiteral("0001"), QStringLiteral("02"), u("李四"), QStringLiteral("ls"));
    Session().DeptRights = QStringLiteral("'02'");
    // Of the five slips only S3 belongs to department 02.
    EXPECT_EQ(total("%"), QStringLiteral("40")); // "全部" is the operator's scope
    Session().DeptRights = QString();
    db::Dataset rows;
    run(def, rows, u("部门"));
    // With no department in scope the report still succeeds and gives the total row with empty
    // amounts.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        MC   | XSJE
        合计 |
    )")));

    // A drug marked "*" only for an operator with SEE_ALL_YP.
    loginAsAdmin();
    // Every slip here sells Y1, so marking that one drug is enough to empty the report for an
    // operator who may not see it.
    main().execute(QStringLiteral("update BM_YP set BJ='*' where BM='Y1'"));
    EXPECT_EQ(total("01"), QStringLiteral("30"));
    // The rights cover both departments that made up the 30, so the empty total below can come
    // from the mark alone.
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("李四"), QStringLiteral("ls"));
    Session().DeptRights = QStringLiteral("'01','0101'");
    EXPECT_EQ(total("01"), QString());
}

// The ranking is checked twice: as part of the run, and then by RankReport on the dataset already
// filled. The second call gets no connection, so it can only reorder the rows it has.
TEST_P(ReportFrameTest, RanksTheHighestFirstEqualOnesLaterFirstAndEmptyLast)
{
    // A 50 (added first), B 80, C 50, D nothing, E -10.
    sale({"S1", "2026-12-02 09:00:00", "01", "A", "Y1", 1, 50, 0, 0});
    sale({"S2", "2026-12-02 09:00:00", "01", "B", "Y1", 1, 80, 0, 0});
    sale({"S3", "2026-12-02 09:00:00", "01", "C", "Y1", 1, 50, 0, 0});
    sale({"S4", "2026-12-02 09:00:00", "01", "D", "Y1", 1, 5, 0, 0});
    // Sale and return cancel to an empty amount, which must rank below E's -10 and not be taken
    // for a zero above it.
    giveBack({"T4", "2026-12-02 09:00:00", "01", "D", "Y1", 1, 5, 0, 0});
    giveBack({"T5", "2026-12-02 09:00:00", "01", "E", "Y1", 1, 10, 0, 0});
    for (const char *c : {"A", "B", "C", "D", "E"})
        insert(QStringLiteral("BM_WLDW"), {{"BM", c}, {"MC", c}});
    db::Dataset rows;
    const ReportDef def = SalesSummaryDef();
    run(def, rows, u("客户"), QStringLiteral("SXJE"));
    const char *ranked = R"(
        BM | SXJE | IsMC
           | 170  |
        B  | 80   | 1
        C  | 50   | 2
        A  | 50   | 3
        E  | -10  | 4
        D  |      | 5
    )";
    // A and C tie at 50 and still get separate ranks, with C, the later one, in front. The total,
    // 80+50+50-10=170, stays on top without a rank.
    EXPECT_TRUE(RowsMatch(rows, u(ranked)));
    // No ranking: by code, the earlier ranks kept.
    RankReport(rows, def, QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | IsMC
           |
        A  | 3
        B  | 1
        C  | 2
        D  | 5
        E  | 4
    )")));
}

// Covers groupings that need something first, and two whose rows are easy to get wrong: months and
// handlers.
TEST_P(ReportFrameTest, GroupingsRefuseWhatTheyCannotRun)
{
    sale({"S1", "2024-05-02 09:00:00", "01", "C1", "Y1", 1, 10, 0, 5});
    sale({"S2", "2024-05-30 09:00:00", "01", "C1", "Y1", 1, 20, 0, 5, "E1", "张三丰"});
    giveBack({"T1", "2024-05-30 09:00:00", "01", "C1", "Y1", 1, 4, 0, 1});
    const ReportDef def = SalesSummaryDef();
    db::Dataset rows;
    // A refusal comes back as the message to show. Grouping by warehouse needs one department, and
    // run passes "%" here.
    EXPECT_EQ(run(def, rows, QString()), u("请选择汇总方式！"));
    EXPECT_EQ(run(def, rows, u("仓库")), u("请选择[部门]！"));

    // The slips are from May 2024, outside the period that run sets.
    forms::ListRun may;
    may.from = QDate(2024, 5, 1);
    may.to = QDate(2024, 5, 31);
    ASSERT_EQ(RunReport(MainDb(), def, {{QStringLiteral("department"), QStringLiteral("%")}}, may, {u("年月")}, rows),
              QString());
    // Under a month grouping the label of the total stands in BM, as there is no separate name to
    // put it beside.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM      | XSJE | THJE
        合计    | 30   | 4
        2024-05 | 30   | 4
    )")));
    // A handler saved under two names: two rows, his returns on the first.
    RunReport(MainDb(), def, {{QStringLiteral("department"), QStringLiteral("%")}}, may, {u("经办人")}, rows);
    // Sales are split by code and name, but the return of 4 must count once. Were it matched by
    // code to both rows, the total would show 8.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC     | XSJE | THJE
           | 合计   | 30   | 4
        E1 | 张三   | 10   | 4
        E1 | 张三丰 | 20   |
    )")));
    // The same grouping runs once a single department is given.
    RunReport(MainDb(), def, {{QStringLiteral("department"), QStringLiteral("01")}}, may, {u("仓库")}, rows);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM   | MC     | XSJE
             | 合计   | 30
        0101 | 常温库 | 30
    )")));
}

TEST_P(ReportFrameTest, AReportMayKeepItsTotalLastUnderADateGrouping)
{
    sale({"S1", "2026-12-02 09:00:00", "01", "C1", "Y1", 1, 10, 0, 5});
    sale({"S2", "2026-12-02 16:00:00", "01", "C2", "Y1", 1, 20, 0, 5});
    ReportDef def = SalesSummaryDef();
    // Changes this test's own copy of the definition; other tests fetch theirs afresh.
    def.totalLastWhenDated = true;
    db::Dataset rows;
    run(def, rows, u("日期"));
    // Slips at 09:00 and 16:00 fall into one row, so the grouping is by day and not by the stored
    // time.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM         | XSJE
        2026-12-02 | 30
        合计       | 30
    )")));
    // Without a date grouping the flag has no effect: the total is first again and the ranking
    // follows it.
    run(def, rows, u("客户"), QStringLiteral("SXJE"));
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | XSJE | IsMC
           | 30   |
        C2 | 20   | 1
        C1 | 10   | 2
    )")));
}

// The report needs both the sales and the returns. If the second part fails, sales without their
// returns would look like a valid result, so the dataset must end up empty.
TEST_P(ReportFrameTest, AFailingReturnStatementLeavesNothing)
{
    sale({"S1", "2026-12-02 09:00:00", "01", "C1", "Y1", 1, 10, 0, 5});
    // Renaming the lines table of the returns leaves the sales tables intact, so just the return
    // side can fail.
    main().execute(QStringLiteral("alter table XTD_MX rename to XTD_MX_OLD"));
    db::Dataset rows;
    EXPECT_ANY_THROW(run(SalesSummaryDef(), rows, u("客户")));
    EXPECT_EQ(rows.RecordCount(), 0);
    // The checks above are EXPECTs, which let the test go on after a failure, so the table gets
    // its name back either way.
    main().execute(QStringLiteral("alter table XTD_MX_OLD rename to XTD_MX"));
}

// The same drug is sold in department 01 and in its section 0101, and both hold stock under their
// own code. Sales add up over the sections while stock must not.
TEST_P(ReportFrameTest, TheDetailCountsSectionsButShowsTheDepartmentsOwnStock)
{
    // Clears these two codes first, so that the rows below, with 0101 placed under 01 through FL,
    // are the ones in force.
    main().execute(QStringLiteral("delete from BM_BM where BM in ('01','0101')"));
    insert(QStringLiteral("BM_BM"), {{"BM", "01"}, {"MC", u("总部")}, {"LX", u("门店")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_BM"), {{"BM", "0101"}, {"MC", u("内科")}, {"LX", u("科室")}, {"FL", "01"}, {"QY_FLAG", "T"}});
    sale({"S1", "2026-12-02 09:00:00", "0101", "C1", "Y1", 3, 30, 0, 15});
    sale({"S2", "2026-12-02 09:00:00", "01", "C1", "Y1", 1, 10, 0, 5});
    giveBack({"T1", "2026-12-02 09:00:00", "01", "C1", "Y1", 1, 10, 0, 5});
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "Y1"}, {"SCPH", "B1"}, {"KYSL", 7}, {"KCSL", 7}});
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "0101"}, {"CKBM", "010101"}, {"YPBM", "Y1"}, {"SCPH", "B1"}, {"KYSL", 100}, {"KCSL", 100}});
    // Stock and no sales: not listed.
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "Y2"}, {"SCPH", "B2"}, {"KYSL", 9}, {"KCSL", 9}});
    db::Dataset rows;
    for (const char *department : {"01", "0101"}) {
        // The detail report takes no grouping; the empty one passed here is what the summary
        // refuses.
        run(SalesDetailDef(), rows, {}, {}, {{QStringLiteral("department"), QString::fromLatin1(department)}});
        // Department 01 sells 3+1=4 and takes 1 back; its margin is 15+5-5=15 on 30, a rate of 50.
        // For 0101 the replace swaps the figures in both the total and the drug row, since S1
        // alone counts there. Stock reads 7 in either run: the 100 held under 0101 is not added
        // for 01, nor shown for 0101 itself.
        EXPECT_TRUE(RowsMatch(rows, u(R"(
            YPBM | YPMC   | XSSL | XSJE | THSL | SXSL | SXJE | XSML | XSMLL | KCSL
                 | 合  计 | 4    | 40   | 1    | 3    | 30   | 15   | 50    |
            Y1   | 感冒灵 | 4    | 40   | 1    | 3    | 30   | 15   | 50    | 7
        )").replace(QStringLiteral("| 4    | 40   | 1    | 3    | 30   | 15   | 50"),
                    QString::fromLatin1(department) == QLatin1String("01")
                        ? QStringLiteral("| 4    | 40   | 1    | 3    | 30   | 15   | 50")
                        : QStringLiteral("| 3    | 30   |      | 3    | 30   | 15   | 50")))) << department;
    }
}

// By category the lines are grouped by the drug's category code and the name is joined to the
// groups: a category's drugs make one row, a code no category holds is left out as by the join,
// and a condition on the lines still applies inside.
TEST_P(ReportFrameTest, TheCategorySummaryNamesEachCategoryOnce)
{
    insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", u("中成药")}});
    insert(QStringLiteral("BM_YPLB"), {{"BM", "02"}, {"MC", u("西药")}});
    // No category 09 is stored, so sales of Y3 have no group to land in.
    insert(QStringLiteral("BM_YP"), {{"BM", "Y3"}, {"MC", u("无类别")}, {"LB", "09"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YP"), {{"BM", "Y4"}, {"MC", u("板蓝根")}, {"LB", "01"}, {"QY_FLAG", "T"}});
    sale({"S1", "2026-12-02 09:00:00", "01", "C1", "Y1", 1, 100, 0, 60});
    sale({"S2", "2026-12-02 09:00:00", "01", "C2", "Y4", 1, 50, 0, 30});
    sale({"S3", "2026-12-02 09:00:00", "01", "C1", "Y2", 1, 30, 0, 20});
    // An amount this large would stand out if the uncategorised line slipped into the total.
    sale({"S4", "2026-12-02 09:00:00", "01", "C1", "Y3", 1, 999, 0, 1});
    giveBack({"T1", "2026-12-03 09:00:00", "01", "C1", "Y2", 1, 10, 0, 5});
    db::Dataset rows;
    ASSERT_EQ(run(SalesSummaryDef(), rows, u("药品类别")), QString());
    // Category 01 joins Y1 and Y4: 100+50=150 with margin 40+20=60. Category 02 nets 30-10=20 with
    // margin 10-5=5. The total of 180 is the sum of the rows shown, without the 999.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC     | XSJE | THJE | SXJE | XSML
           | 合计   | 180  | 10   | 170  | 65
        01 | 中成药 | 150  |      | 150  | 60
        02 | 西药   | 30   | 10   | 20   | 5
    )")));

    forms::ListRun period;
    period.from = QDate(2026, 12, 1);
    period.to = QDate(2026, 12, 21);
    // The condition names a column of the lines through the alias M and binds the drug's code as a
    // parameter. Only S2 sells Y4, which leaves 50 of category 01's 150.
    period.condition = SqlCondition(QStringLiteral("M.YPBM=?"), {QStringLiteral("Y4")});
    RunReport(MainDb(), SalesSummaryDef(), {{QStringLiteral("department"), QStringLiteral("%")}}, period,
              {u("药品类别"), {}}, rows);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC     | XSJE
           | 合计   | 50
        01 | 中成药 | 50
    )")));
}

// Walks one window through its whole life, each step starting from the state the last one left:
// the chosen grouping, the period and the rows.
TEST_P(ReportFrameTest, TheSummaryWindowGroupsRunsRanksChartsExportsAndPrints)
{
    sale({"S1", "2026-12-21 09:00:00", "01", "C1", "Y1", 1, 100, 13, 60});
    sale({"S2", "2026-12-21 10:00:00", "01", "C2", "Y1", 1, 50, 6.5, 40});
    ScriptedResponder responder;
    TFormXS101 form;
    EXPECT_EQ(form.windowTitle(), u("销售开单汇总表"));
    EXPECT_EQ(form.Grouping(), u("日期"));
    // A date has no name beside it, so the name column is hidden under this grouping.
    EXPECT_FALSE(form.Grid()->columnByField(QStringLiteral("MC"))->isVisible());
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        BM         | SXJE
        合计       | 150
        2026-12-21 | 150
    )")));
    // A grouping change empties the result and names the columns.
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(u("客户")));
    EXPECT_EQ(form.Rows().RecordCount(), 0);
    // The title changes with the grouping at once, before the next run.
    EXPECT_EQ(form.Grid()->columnByField(QStringLiteral("BM"))->title(), u("客户编码"));
    // Shown again although the date grouping's run hid it.
    EXPECT_TRUE(form.Grid()->columnByField(QStringLiteral("MC"))->isShown());
    form.tbHZClick();
    // Ranks the rows already fetched, without another click on run.
    form.SetRankIndex(0);
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        BM | SXJE | IsMC
           | 150  |
        C1 | 100  | 1
        C2 | 50   | 2
    )")));
    // "年月" moves the period to the first ten days of the month.
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(u("年月")));
    EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 12, 1));
    EXPECT_EQ(form.DateTo()->date(), QDate(2026, 12, 10));
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(u("仓库")));
    // The refusal that RunReport returns as text reaches the user as a message box. It must be
    // expected before the click, which does not return until it is answered.
    responder.expectMessage(u("请选择[部门]！"), ui::Answer::Ok).withCaption(u("提示："));
    form.tbHZClick();

    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(u("客户")));
    // The month grouping left the period at 1 to 10 December, where neither slip lies; without
    // this the next run would find nothing to chart.
    form.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    form.tbHZClick();
    // Starting from -1 tells a chart that never opened from one that opened without points.
    int points = -1;
    responder.expectDialog(QStringLiteral("TFormChart"), [&](QDialog &d) {
        points = int(dynamic_cast<TFormChart &>(d).Points().size());
        return int(QDialog::Rejected);
    });
    form.tbChartClick();
    // Three rows but two points: the total is kept out of the chart, where it would dwarf the
    // customers. The count after it shows that the rows themselves are left as they were.
    EXPECT_EQ(points, 2);
    EXPECT_EQ(form.Rows().RecordCount(), 3);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("summary.xlsx"));
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        // The suggested file name joins the window's title and the grouping in use.
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), u("销售开单汇总表-客户"));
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

TEST_P(ReportFrameTest, CostColumnsHiddenInTheGridAreLeftOutOfThePlainPrintAndTheChart)
{
    sale({"S1", "2026-12-21 09:00:00", "01", "C1", "Y1", 1, 100, 13, 60});
    // Set before the window is made, so it is in force when the columns are laid out.
    Settings().CostHidden = true;
    ScriptedResponder responder;
    TFormXS101 form;
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(u("客户")));
    form.tbHZClick();
    EXPECT_FALSE(form.Grid()->columnByField(QStringLiteral("XSCB"))->isShown());
    QStringList printed;
    // The visible fields are read inside the handler, while the preview is open, because that is
    // the state the print works from.
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        for (int i = 0; i < form.Rows().FieldCount(); ++i)
            if (form.Rows().Fields(i).Visible())
                printed << form.Rows().Fields(i).Name();
        return int(QDialog::Rejected);
    });
    form.tbPrintClick();
    EXPECT_TRUE(printed.contains(QStringLiteral("SXJE")));
    // The plain print shows amounts as the grid does, with two decimals.
    form.Rows().First();
    EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("SXJE")).DisplayText(), QStringLiteral("100.00"));
    // Margin and rate must go along with the cost: from an amount of 100 and a margin of 40 anyone
    // can work out the 60.
    for (const char *cost : {"XSCB", "XSML", "XSMLL"})
        EXPECT_FALSE(printed.contains(QLatin1String(cost))) << cost;
    QStringList offered;
    responder.expectDialog(QStringLiteral("TFormChart"), [&](QDialog &d) {
        // The chart has its own list of fields to choose from, which could give the margin away
        // even with the grid column hidden.
        for (const ChartField &f : dynamic_cast<TFormChart &>(d).OfferedFields())
            offered << f.name;
        return int(QDialog::Rejected);
    });
    form.tbChartClick();
    EXPECT_TRUE(offered.contains(QStringLiteral("SXJE")));
    EXPECT_FALSE(offered.contains(QStringLiteral("XSML")));
    // The settings do not belong to the window and outlive it, so the flag is put back.
    Settings().CostHidden = false;
}

// The box accepts a code or, when typed by hand, pinyin initials. The same text "HB" is tried both
// ways and must succeed only as typing.
TEST_P(ReportFrameTest, TheManufacturerBoxFindsTheCodeOrTypedInitials)
{
    insert(QStringLiteral("BM_SCCJ"), {{"BM", "M1"}, {"MC", u("华北制药")}, {"JP", "HBZY"}});
    insert(QStringLiteral("BM_SCCJ"), {{"BM", "M2"}, {"MC", u("东北制药")}, {"JP", "DBZY"}});
    ScriptedResponder responder;
    TFormXS102 form;
    ASSERT_NE(form.Edit_SCCJ, nullptr);
    form.Edit_SCCJ->setText(QStringLiteral("M2"));
    form.Edit_SCCJExit(false);
    EXPECT_EQ(form.stSCCJ->text(), u("东北制药"));
    // Typed initials find one by its pinyin (the box wired to clear the name and look up on
    // leaving); set from the program, only the code counts.
    form.Edit_SCCJ->setText(QStringLiteral("HB"));
    // Qt emits textEdited for typing but not for setText, so the test emits it to play the user.
    // That signal is what marks the text as typed.
    emit form.Edit_SCCJ->textEdited(QStringLiteral("HB"));
    emit form.Edit_SCCJ->editingFinished();
    // The initials are replaced by the code they found, so the box ends up holding M1 and not
    // "HB".
    EXPECT_EQ(form.Edit_SCCJ->text(), QStringLiteral("M1"));
    EXPECT_EQ(form.stSCCJ->text(), u("华北制药"));
    responder.expectMessage(u("无符合条件的生产厂家！"), ui::Answer::Ok).withCaption(u("提示："));
    form.Edit_SCCJChange();
    // This time no textEdited follows, so "HB" is looked up as a code, which no manufacturer has.
    form.Edit_SCCJ->setText(QStringLiteral("HB"));
    form.Edit_SCCJExit(false);
    EXPECT_EQ(form.stSCCJ->text(), QString());
    // One prompt in all: neither of the two successful lookups asked anything.
    EXPECT_EQ(responder.prompts().size(), 1);
}

LUMORA_INSTANTIATE_ENGINES(ReportFrameTest);

} // namespace
} // namespace lumora::reports
