/*
 * Defines the two sales order reports over the same joined tables. kSource holds what they share:
 * the tables and joins, the delivered and open quantity columns with their captions, and the
 * buttons. Each definition starts from OrderReport(kSource), gets its own names, and is completed
 * by OrderSummary or OrderDetail; the windows only pass the result to ReportWindow.
 */
#include "reports/sales/sales_orders.h"

#include "reports/order_reports.h"

namespace lumora::reports {

using forms::ListFilter;
using Date = ReportGrouping::Date;

namespace {

// Customers on the partner list only (joined, nothing of it shown). No print template: no 格式
// button, 打印 prints the grid's rows.
const OrderSource kSource{QStringLiteral("XDD_ZB Z,XDD_MX M,BM_WLDW W,BM_YP Y"),
                          QStringLiteral("Z.ID=M.ID and Z.DWBM=W.BM and M.YPBM=Y.BM"), QStringLiteral("YFSL"),
                          QStringLiteral("WFSL"), QStringLiteral("已发货数量"), QStringLiteral("未发货数量"),
                          forms::ButtonSearch | forms::ButtonCondition | forms::ButtonExport | forms::ButtonPrint
                              | forms::ButtonExit};

} // namespace

ReportDef SalesOrderSummaryDef()
{
    ReportDef d = OrderReport(kSource);
    d.formName = QStringLiteral("FormXS001");
    d.caption = QStringLiteral("销售订单汇总表");
    d.conditionCode = QStringLiteral("XS_001");
    // Most entries use columns the source already has. The drug category brings its own table,
    // whose text starts with a comma because it extends the table list; a drug with a category
    // missing from BM_YPLB drops out under this grouping.
    d.groupings = {ReportGrouping::columns(QStringLiteral("部门"), QStringLiteral("Z.BMBM"), QStringLiteral("Z.BMMC")),
                   ReportGrouping::byDate(QStringLiteral("日期"), Date::Day),
                   ReportGrouping::byDate(QStringLiteral("年月"), Date::Month),
                   ReportGrouping::columns(QStringLiteral("客户"), QStringLiteral("Z.DWBM"), QStringLiteral("Z.DWMC")),
                   ReportGrouping::columns(QStringLiteral("经办人"), QStringLiteral("Z.JBRBM"), QStringLiteral("Z.JBRMC")),
                   ReportGrouping::columns(QStringLiteral("药品类别"), QStringLiteral("L.BM"), QStringLiteral("L.MC"),
                                           QStringLiteral(",BM_YPLB L"), QStringLiteral("Y.LB=L.BM"))};
    OrderSummary(d, kSource,
                 {DrugVisibilityFilter(), ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department"))});
    // Set after OrderSummary has worked on the definition, so this title stands.
    d.chart.title = QStringLiteral("销售订货情况");
    return d;
}

ReportDef SalesOrderDetailDef()
{
    ReportDef d = OrderReport(kSource);
    d.formName = QStringLiteral("FormXS002");
    d.caption = QStringLiteral("销售订单明细表");
    d.conditionCode = QStringLiteral("XS_002");
    // Only the definition and the source are passed here; unlike the summary, this report hands
    // over no groupings or filters of its own.
    OrderDetail(d, kSource);
    return d;
}

TFormXS001::TFormXS001(QWidget *owner) : ReportWindow(owner, SalesOrderSummaryDef()) {}
TFormXS001::~TFormXS001() = default;

TFormXS002::TFormXS002(QWidget *owner) : ReportWindow(owner, SalesOrderDetailDef()) {}
TFormXS002::~TFormXS002() = default;

} // namespace lumora::reports
