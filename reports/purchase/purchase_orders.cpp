/*
 * Defines the two purchase order reports over one shared source, kSource. Each definition starts
 * from OrderReport, takes its form name, caption and codes, and leaves columns and statement to
 * OrderSummary or OrderDetail. The window classes only hand the finished definition to
 * ReportWindow.
 */
#include "reports/purchase/purchase_orders.h"

#include "reports/order_reports.h"

namespace lumora::reports {

using forms::ListFilter;
using Date = ReportGrouping::Date;

namespace {

// YDSL and WDSL serve twice: as columns of DHD_MX in the sums and as field names in the grid, so
// they must be spelled as in the table.
const OrderSource kSource{QStringLiteral("DHD_ZB Z,DHD_MX M,BM_YP Y"), QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM"),
                          QStringLiteral("YDSL"), QStringLiteral("WDSL"), QStringLiteral("已到货数量"),
                          QStringLiteral("未到货数量"),
                          forms::ButtonSearch | forms::ButtonCondition | forms::ButtonExport | forms::ButtonPrint
                              | forms::ButtonFormat | forms::ButtonExit};

} // namespace

ReportDef PurchaseOrderSummaryDef()
{
    ReportDef d = OrderReport(kSource);
    d.formName = QStringLiteral("FormCG001");
    d.caption = QStringLiteral("采购订单汇总表");
    d.code = QStringLiteral("CG001");
    d.conditionCode = QStringLiteral("CG_001");
    // Prints and exports are titled with the caption alone.
    d.groupingInTitle = false;
    // The caption 日期 has to stay in this list, because OrderSummary selects it as the starting
    // grouping.
    d.groupings = {ReportGrouping::columns(QStringLiteral("部门"), QStringLiteral("Z.BMBM"), QStringLiteral("Z.BMMC")),
                   ReportGrouping::byDate(QStringLiteral("日期"), Date::Day),
                   ReportGrouping::byDate(QStringLiteral("年月"), Date::Month),
                   ReportGrouping::columns(QStringLiteral("供货商"), QStringLiteral("Z.DWBM"), QStringLiteral("Z.DWMC")),
                   ReportGrouping::columns(QStringLiteral("经办人"), QStringLiteral("Z.JBRBM"), QStringLiteral("Z.JBRMC"))};
    // Sets the chart's value and label as well; only the chart title is left to set here.
    OrderSummary(d, kSource,
                 {ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")), DrugVisibilityFilter()});
    // No cost columns: the ordered amounts stay visible to operators without the cost right.
    d.chart.title = QStringLiteral("采购订货情况");
    return d;
}

ReportDef PurchaseOrderDetailDef()
{
    ReportDef d = OrderReport(kSource);
    d.formName = QStringLiteral("FormCG002");
    d.caption = QStringLiteral("采购订单明细表");
    d.code = QStringLiteral("CG002");
    d.conditionCode = QStringLiteral("CG_002");
    // Names the three amount fields from OrderFigures. The quantities DHSL, YDSL and WDSL are not
    // listed, so they do not count as cost figures.
    d.costColumns = QStringLiteral("[DHJE][DHSE][DHHJ]");
    OrderDetail(d, kSource);
    return d;
}

TFormCG001::TFormCG001(QWidget *owner) : ReportWindow(owner, PurchaseOrderSummaryDef()) {}
TFormCG001::~TFormCG001() = default;

TFormCG002::TFormCG002(QWidget *owner) : ReportWindow(owner, PurchaseOrderDetailDef()) {}
TFormCG002::~TFormCG002() = default;

} // namespace lumora::reports
