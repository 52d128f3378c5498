/*
 * Puts the purchase and the sales order reports through the same checks, since both have the same
 * shape over different tables and columns. A Side holds what differs, order() writes a one-line
 * order for it, and the tests run the definitions through run() or open the windows and press
 * their buttons. Where the two sides disagree, as on partners missing from the list, the
 * expectations are split by side. The window tests set no period and rely on the default one
 * covering 21 December 2026.
 */
#include "reports/chart_window.h"
#include "reports/purchase/purchase_orders.h"
#include "reports/report_frame.h"
#include "reports/sales/sales_orders.h"

#include "core/session/session.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QChart>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// "label=value" per point, for readable failures.
std::string described(const QList<ChartPoint> &points)
{
    QStringList out;
    for (const ChartPoint &p : points)
        out << p.label + QLatin1Char('=') + QString::number(p.value);
    return out.join(QLatin1Char(' ')).toStdString();
}

// The purchase and the sales side: their tables, the received or delivered columns, the
// partner grouping and the reports.
struct Side
{
    const char *name;
    const char *header, *lines;
    const char *done, *open; // the line's received/delivered and open quantity
    const char *partner;     // the partner grouping
    std::function<ReportDef()> summary, detail;
    std::function<std::unique_ptr<ReportWindow>()> window;
};

const Side kPurchase{"purchase", "DHD_ZB", "DHD_MX", "YDSL", "WDSL", "供货商",
                     PurchaseOrderSummaryDef, PurchaseOrderDetailDef,
                     [] { return std::make_unique<TFormCG001>(); }};
const Side kSales{"sales", "XDD_ZB", "XDD_MX", "YFSL", "WFSL", "客户",
                  SalesOrderSummaryDef, SalesOrderDetailDef,
                  [] { return std::make_unique<TFormXS001>(); }};

// Orders of one line each, audited unless said; partners P1 and P2 are on the partner list, P9
// is not. Y1 is in category 0101, Y2 in 02, Y3 in a category without a row.
class OrderReportsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_WLDW"), {{"BM", "P1"}, {"MC", u("甲公司")}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "P2"}, {"MC", u("乙公司")}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", u("西药")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "0101"}, {"MC", u("抗生素")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "02"}, {"MC", u("中药")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("阿莫西林")}, {"LB", "0101"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", u("板蓝根")}, {"LB", "02"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y3"}, {"MC", u("维生素")}, {"LB", "09"}, {"QY_FLAG", "T"}});
    }

    // Filled by position. sl and je are the ordered quantity and the amount before SE is added;
    // done is the part of sl already received or delivered, and sh as F makes the order unaudited.
    struct Line
    {
        const char *id;
        const char *rq;
        const char *partner;
        const char *drug;
        double sl, je, done;
        const char *sh = "T";
    };

    // Writes the header and a single line, joined by ID. The partner's code goes in as its name
    // too, so the expected rows say P1 and not 甲公司: the reports take the name from the order, not
    // from the partner list.
    void order(const Side &side, const Line &l)
    {
        insert(QString::fromLatin1(side.header),
               {{"ID", l.id}, {"RQ", l.rq}, {"BMBM", "01"}, {"BMMC", u("门店")}, {"DWBM", l.partner},
                {"DWMC", l.partner}, {"JBRBM", "E1"}, {"JBRMC", u("张三")}, {"SH", l.sh}});
        // SE is 13 percent of JE: 50 gives 6.5, and HJ becomes 56.5. The open quantity is derived
        // as well, so 10 ordered with 4 done leaves 6.
        const double se = l.je * 0.13;
        insert(QString::fromLatin1(side.lines),
               {{"ID", l.id}, {"XH", 1}, {"YPBM", l.drug}, {"SL", l.sl}, {"JE", l.je}, {"SE", se}, {"HJ", l.je + se},
                {side.done, l.done}, {side.open, l.sl - l.done}});
    }

    // Returns the report's message, empty on success. The arguments are taken by value, so adding
    // the default department leaves the caller's map alone.
    QString run(const ReportDef &def, db::Dataset &rows, const QString &grouping, forms::ListArguments arguments = {})
    {
        if (!arguments.contains(QStringLiteral("department")))
            arguments.insert(QStringLiteral("department"), QStringLiteral("%"));
        forms::ListRun period;
        period.from = QDate(2026, 12, 1);
        period.to = QDate(2026, 12, 21);
        return RunReport(MainDb(), def, arguments, period, {grouping}, rows);
    }

    // The expected text with the side's own received and open columns.
    static QString expected(const Side &side, const char *table)
    {
        // For purchase, DONE and OPEN become YDSL and WDSL. The replacement covers the whole text,
        // so neither word may appear in a table for another reason.
        return u(table).replace(QStringLiteral("DONE"), QString::fromLatin1(side.done))
            .replace(QStringLiteral("OPEN"), QString::fromLatin1(side.open));
    }
};

TEST_P(OrderReportsTest, OrderedDoneAndOpenPerPartnerAndDrug)
{
    for (const Side *side : {&kPurchase, &kSales}) {
        SCOPED_TRACE(side->name);
        // Starts from empty tables, so the totals below come from these orders alone.
        main().execute(QStringLiteral("delete from ") + QString::fromLatin1(side->header));
        main().execute(QStringLiteral("delete from ") + QString::fromLatin1(side->lines));
        order(*side, {"A", "2026-12-02 09:00:00", "P1", "Y1", 10, 50, 4});
        order(*side, {"B", "2026-12-03 09:00:00", "P2", "Y2", 5, 25, 5});
        // A partner not on the list: counted by purchase, left out by sales.
        order(*side, {"C", "2026-12-04 09:00:00", "P9", "Y1", 1, 3, 0});
        // Unaudited, or after the period: never.
        order(*side, {"D", "2026-12-05 09:00:00", "P1", "Y1", 100, 900, 0, "F"});
        order(*side, {"E", "2026-12-22 00:00:00", "P1", "Y1", 100, 900, 0});

        const bool purchase = side == &kPurchase;
        db::Dataset rows;
        // P9's order makes the whole difference: purchase has 10 + 5 + 1 = 16 and 50 + 25 + 3 =
        // 78, sales 15 and 75. A quantity of 0 is expected as a blank cell, as in the open column
        // of P2, where 5 of 5 are done.
        ASSERT_EQ(run(side->summary(), rows, u(side->partner)), QString());
        EXPECT_TRUE(RowsMatch(rows, purchase ? expected(*side, R"(
            BM | MC   | DHSL | DHJE | DHSE | DHHJ  | DONE | OPEN
               | 合计 | 16   | 78   | 10.14| 88.14 | 9    | 7
            P1 | P1   | 10   | 50   | 6.5  | 56.5  | 4    | 6
            P2 | P2   | 5    | 25   | 3.25 | 28.25 | 5    |
            P9 | P9   | 1    | 3    | 0.39 | 3.39  |      | 1
        )")
                                             : expected(*side, R"(
            BM | MC   | DHSL | DHJE | DHSE | DHHJ  | DONE | OPEN
               | 合计 | 15   | 75   | 9.75 | 84.75 | 9    | 6
            P1 | P1   | 10   | 50   | 6.5  | 56.5  | 4    | 6
            P2 | P2   | 5    | 25   | 3.25 | 28.25 | 5    |
        )")));
        db::Dataset drugs;
        // By drug, P9's order sits inside Y1: purchase gives 10 + 1 = 11 with 7 open, sales only
        // 10 with 6 open. The detail must follow the same partner rule as the summary.
        ASSERT_EQ(run(side->detail(), drugs, {}), QString());
        EXPECT_TRUE(RowsMatch(drugs, purchase ? expected(*side, R"(
            YPBM | YPMC     | DHSL | DHJE | DONE | OPEN
                 | 合  计   | 16   | 78   | 9    | 7
            Y1   | 阿莫西林 | 11   | 53   | 4    | 7
            Y2   | 板蓝根   | 5    | 25   | 5    |
        )")
                                             : expected(*side, R"(
            YPBM | YPMC     | DHSL | DHJE | DONE | OPEN
                 | 合  计   | 15   | 75   | 9    | 6
            Y1   | 阿莫西林 | 10   | 50   | 4    | 6
            Y2   | 板蓝根   | 5    | 25   | 5    |
        )")));
    }
}

TEST_P(OrderReportsTest, DateGroupingsGiveOneRowPerDayWithTheTotalLast)
{
    for (const Side *side : {&kPurchase, &kSales}) {
        SCOPED_TRACE(side->name);
        main().execute(QStringLiteral("delete from ") + QString::fromLatin1(side->header));
        main().execute(QStringLiteral("delete from ") + QString::fromLatin1(side->lines));
        order(*side, {"A", "2026-12-02 10:00:00", "P1", "Y1", 1, 10, 0});
        // Two orders on the end day, the later one in its afternoon.
        order(*side, {"B", "2026-12-21 09:00:00", "P1", "Y1", 2, 20, 0});
        order(*side, {"C", "2026-12-21 16:00:00", "P2", "Y2", 3, 30, 0});
        const ReportDef def = side->summary();
        db::Dataset rows;
        // Both orders of 21 December fall into one row, 2 + 3 = 5 and 20 + 30 = 50, as the key
        // leaves out the time of day. Both would be lost if the period ended at the start of its
        // last day.
        run(def, rows, u("日期"));
        EXPECT_TRUE(RowsMatch(rows, u(R"(
            BM         | DHSL | DHJE
            2026-12-02 | 1    | 10
            2026-12-21 | 5    | 50
            合计       | 6    | 60
        )")));
        run(def, rows, u("年月"));
        EXPECT_TRUE(RowsMatch(rows, u(R"(
            BM      | MC      | DHSL
            2026-12 | 2026-12 | 6
            合计    |         | 6
        )")));
        // Unlike the date groupings, this one has its total first, with an empty key and 合计 in MC.
        run(def, rows, u("部门"));
        EXPECT_TRUE(RowsMatch(rows, u(R"(
            BM | MC   | DHSL
               | 合计 | 6
            01 | 门店 | 6
        )")));
        // An empty grouping is refused through the return value, with the same text that the
        // window shows as a message.
        EXPECT_EQ(run(def, rows, QString()), u("请选择汇总方式！"));
    }
}

TEST_P(OrderReportsTest, CategoriesTakeTheirSubcategoriesAndTheGroupingNeedsACategoryRow)
{
    for (const Side *side : {&kPurchase, &kSales}) {
        SCOPED_TRACE(side->name);
        main().execute(QStringLiteral("delete from ") + QString::fromLatin1(side->header));
        main().execute(QStringLiteral("delete from ") + QString::fromLatin1(side->lines));
        order(*side, {"A", "2026-12-02 09:00:00", "P1", "Y1", 1, 10, 0});
        order(*side, {"B", "2026-12-02 09:00:00", "P1", "Y2", 2, 20, 0});
        order(*side, {"C", "2026-12-02 09:00:00", "P1", "Y3", 4, 40, 0});
        db::Dataset rows;
        // No drug is in category 01 itself; Y1 is found through 0101 below it. Y2 in 02 and Y3 in
        // 09 stay out, so the total is 1.
        run(side->detail(), rows, {}, {{kCategoryArgument, QStringLiteral("01")}});
        EXPECT_TRUE(RowsMatch(rows, u(R"(
            YPBM | DHSL
                 | 1
            Y1   | 1
        )")));
        run(side->detail(), rows, {}, {{kCategoryArgument, QStringLiteral("%")}});
        // Three drugs and the total row: without a category restriction Y3 counts, although 09 has
        // no row in BM_YPLB.
        EXPECT_EQ(rows.RecordCount(), 4);
    }
    db::Dataset rows;
    // Works on the sales orders that the last pass of the loop left behind. The 4 of Y3 have no
    // category row and drop out of the total too: 1 + 2 = 3, not 7.
    run(SalesOrderSummaryDef(), rows, u("药品类别"));
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM   | MC     | DHSL
             | 合计   | 3
        0101 | 抗生素 | 1
        02   | 中药   | 2
    )")));
}

TEST_P(OrderReportsTest, WithoutTheCostRightOnlyThePurchaseDetailHidesItsAmounts)
{
    order(kPurchase, {"A", "2026-12-21 09:00:00", "P1", "Y1", 1, 10, 0});
    order(kSales, {"A", "2026-12-21 09:00:00", "P1", "Y1", 1, 10, 0});
    // This setting is shared by the windows, so it is switched before they are created and run,
    // and set back further down to show that the amounts return.
    Settings().CostHidden = true;
    ScriptedResponder responder;
    const auto shown = [](ReportWindow &form, const char *field) {
        form.tbHZClick();
        return form.Grid()->columnByField(QString::fromLatin1(field))->isShown();
    };
    TFormCG002 purchaseDetail;
    for (const char *cost : {"DHJE", "DHSE", "DHHJ"})
        EXPECT_FALSE(shown(purchaseDetail, cost)) << cost;
    EXPECT_TRUE(shown(purchaseDetail, "DHSL"));
    TFormCG001 purchaseSummary;
    EXPECT_TRUE(shown(purchaseSummary, "DHJE"));
    TFormXS002 salesDetail;
    EXPECT_TRUE(shown(salesDetail, "DHJE"));
    Settings().CostHidden = false;
    TFormCG002 again;
    EXPECT_TRUE(shown(again, "DHJE"));
}

TEST_P(OrderReportsTest, TheSummaryWindowsRunChartExportAndRefuse)
{
    // What the two windows do differently: format says whether there is a format button, and only
    // the sales export adds the grouping to its file name.
    struct Case
    {
        const Side *side;
        const char *chartTitle;
        const char *exportTitle;
        bool format;
    };
    const Case cases[] = {{&kPurchase, "采购订货情况柱状图", "采购订单汇总表", true},
                          {&kSales, "销售订货情况柱状图", "销售订单汇总表-客户", false}};
    for (const Case &c : cases) {
        const Side &side = *c.side;
        SCOPED_TRACE(side.name);
        // Both sides can use the numbers A and B, as each writes to its own tables.
        order(side, {"A", "2026-12-21 09:00:00", "P1", "Y1", 2, 20, 0});
        order(side, {"B", "2026-12-21 16:00:00", "P2", "Y2", 3, 30, 0});
        // Made before the window and so destroyed after it, which keeps it in place for as long as
        // the window exists.
        ScriptedResponder responder;
        std::unique_ptr<ReportWindow> form = side.window();
        EXPECT_EQ(form->FormatButton() != nullptr, c.format);
        EXPECT_EQ(form->Grouping(), u("日期"));
        // The initial date grouping hides the name column even before the first run.
        EXPECT_FALSE(form->Grid()->columnByField(QStringLiteral("MC"))->isVisible());
        form->tbHZClick();
        EXPECT_TRUE(RowsMatch(form->Rows(), u(R"(
            BM         | DHJE
            2026-12-21 | 50
            合计       | 50
        )")));
        // The total row is left out of the chart, last under a date grouping too.
        QList<ChartPoint> points;
        QString title;
        // Queued before the click that opens the chart. Points and title are copied out inside the
        // handler, while the dialog exists.
        responder.expectDialog(QStringLiteral("TFormChart"), [&](QDialog &d) {
            auto &chart = dynamic_cast<TFormChart &>(d);
            points = chart.Points();
            title = chart.Chart().title();
            return int(QDialog::Rejected);
        });
        form->tbChartClick();
        // The chart plots the amount, 20 + 30 = 50 for the day, not the quantity 5.
        EXPECT_EQ(described(points), "2026-12-21=50");
        EXPECT_EQ(title.toStdString(), c.chartTitle);

        form->ComboBox1->setCurrentIndex(form->ComboBox1->findText(u(side.partner)));
        // Choosing a grouping retitles the key column at once, before the report runs again.
        EXPECT_EQ(form->Grid()->columnByField(QStringLiteral("BM"))->title(), u(side.partner) + u("编码"));
        form->tbHZClick();
        responder.expectDialog(QStringLiteral("TFormChart"), [&](QDialog &d) {
            points = dynamic_cast<TFormChart &>(d).Points();
            return int(QDialog::Rejected);
        });
        form->tbChartClick();
        EXPECT_EQ(described(points), "P1=20 P2=30");

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("orders.xlsx"));
        QString offered;
        responder.expectDialog(QStringLiteral("SaveDialog1"), [&](QDialog &d) {
            auto &fd = dynamic_cast<QFileDialog &>(d);
            // The offered name has to be read before selectFile() replaces the selection with the
            // temporary path.
            offered = QFileInfo(fd.selectedFiles().value(0)).completeBaseName();
            fd.selectFile(path);
            return int(QDialog::Accepted);
        });
        form->tbDCClick();
        EXPECT_EQ(offered.toStdString(), c.exportTitle);
        EXPECT_TRUE(QFileInfo::exists(path));

        // Index -1 clears the choice, so the window has no grouping to run with and must answer
        // with the message.
        form->ComboBox1->setCurrentIndex(-1);
        responder.expectMessage(u("请选择汇总方式！"), ui::Answer::Ok).withCaption(u("提示："));
        form->tbHZClick();
    }
}

LUMORA_INSTANTIATE_ENGINES(OrderReportsTest);

} // namespace
} // namespace lumora::reports
