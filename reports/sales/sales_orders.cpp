#include "reports/sales/sales_orders.h"

namespace lumora::reports {

using forms::ListFilter;
using Date = ReportGrouping::Date;

namespace {

QList<forms::ListColumn> orderFigures()
{
    return {AmountColumn(QStringLiteral("DHSL"), QStringLiteral("订货|数量")),
            AmountColumn(QStringLiteral("DHJE"), QStringLiteral("订货|金额")),
            AmountColumn(QStringLiteral("DHSE"), QStringLiteral("订货|税额")),
            AmountColumn(QStringLiteral("DHHJ"), QStringLiteral("订货|合计")),
            AmountColumn(QStringLiteral("YFSL"), QStringLiteral("已发货数量")),
            AmountColumn(QStringLiteral("WFSL"), QStringLiteral("未发货数量"))};
}

const QStringList kFigureFields{QStringLiteral("+DHSL"), QStringLiteral("+DHJE"), QStringLiteral("+DHSE"),
                                QStringLiteral("+DHHJ"), QStringLiteral("+YFSL"), QStringLiteral("+WFSL")};

// Audited orders of the period from customers on the partner list (joined, nothing of it shown).
ReportQuery orderStatement(const QString &columns, const QString &tail, const QList<ListFilter> &filters)
{
    ReportQuery q;
    q.select = QStringLiteral("select ") + columns
               + QStringLiteral(",sum(M.SL),sum(M.JE),sum(M.SE),sum(M.HJ),sum(M.YFSL),sum(M.WFSL)"
                                " from XDD_ZB Z,XDD_MX M,BM_WLDW W,BM_YP Y{tables}");
    q.joins = QStringLiteral("Z.ID=M.ID and Z.DWBM=W.BM and M.YPBM=Y.BM{join}");
    q.filters = filters;
    q.filters.prepend(ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}));
    q.period = QStringLiteral("Z.RQ");
    q.tail = tail;
    return q;
}

// No print template: no 格式 button, 打印 prints the grid's rows.
ReportDef orderReport()
{
    ReportDef d;
    d.buttons = forms::ButtonSearch | forms::ButtonCondition | forms::ButtonExport | forms::ButtonPrint
                | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("日期范围:");
    return d;
}

} // namespace

ReportDef SalesOrderSummaryDef()
{
    ReportDef d = orderReport();
    d.formName = QStringLiteral("FormXS001");
    d.caption = QStringLiteral("销售订单汇总表");
    d.conditionCode = QStringLiteral("XS_001");
    d.key = QStringLiteral("BM");
    d.totalField = QStringLiteral("MC");
    d.totalCaption = QStringLiteral("合计");
    d.totalLastWhenDated = true;
    d.columns = {PlainColumn(QStringLiteral("BM"), QStringLiteral("编码"), db::FieldType::String, 15),
                 PlainColumn(QStringLiteral("MC"), QStringLiteral("名称"), db::FieldType::String, 50)};
    d.columns << orderFigures();
    d.groupings = {ReportGrouping::columns(QStringLiteral("部门"), QStringLiteral("Z.BMBM"), QStringLiteral("Z.BMMC")),
                   ReportGrouping::byDate(QStringLiteral("日期"), Date::Day),
                   ReportGrouping::byDate(QStringLiteral("年月"), Date::Month),
                   ReportGrouping::columns(QStringLiteral("客户"), QStringLiteral("Z.DWBM"), QStringLiteral("Z.DWMC")),
                   ReportGrouping::columns(QStringLiteral("经办人"), QStringLiteral("Z.JBRBM"), QStringLiteral("Z.JBRMC")),
                   ReportGrouping::columns(QStringLiteral("药品类别"), QStringLiteral("L.BM"), QStringLiteral("L.MC"),
                                           QStringLiteral(",BM_YPLB L"), QStringLiteral("Y.LB=L.BM"))};
    d.grouping = QStringLiteral("日期");

    ReportQuery orders = orderStatement(QStringLiteral("{group}"), QStringLiteral("group by {group}"),
                                        {DrugVisibilityFilter(),
                                         ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department"))});
    orders.fields = QStringList{QStringLiteral("BM"), QStringLiteral("MC")} + kFigureFields;
    d.statements = {orders};
    d.chart.value = QStringLiteral("DHJE");
    d.chart.label = QStringLiteral("MC");
    d.chart.title = QStringLiteral("销售订货情况");
    return d;
}

ReportDef SalesOrderDetailDef()
{
    ReportDef d = orderReport();
    d.formName = QStringLiteral("FormXS002");
    d.caption = QStringLiteral("销售订单明细表");
    d.conditionCode = QStringLiteral("XS_002");
    d.key = QStringLiteral("YPBM");
    d.totalField = QStringLiteral("YPMC");
    d.columns = {PlainColumn(QStringLiteral("YPBM"), QStringLiteral("药品编码"), db::FieldType::String, 20),
                 PlainColumn(QStringLiteral("YPMC"), QStringLiteral("药品名称"), db::FieldType::String, 50),
                 PlainColumn(QStringLiteral("YPGG"), QStringLiteral("规格"), db::FieldType::String, 50),
                 PlainColumn(QStringLiteral("JXMC"), QStringLiteral("剂型"), db::FieldType::String, 10),
                 PlainColumn(QStringLiteral("SCCJ"), QStringLiteral("生产厂家"), db::FieldType::String, 50),
                 PlainColumn(QStringLiteral("JLDW"), QStringLiteral("单位"), db::FieldType::String, 10)};
    d.columns << orderFigures();
    d.boxes.category = true;
    d.drugPicture = true;

    const QString drug = QStringLiteral("Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW");
    ReportQuery orders = orderStatement(drug, QStringLiteral("group by ") + drug,
                                        {ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                                         ListFilter::prefix(QStringLiteral("Y.LB"), kCategoryArgument, false),
                                         DrugVisibilityFilter()});
    orders.fields = QStringList{QStringLiteral("YPBM"), QStringLiteral("YPMC"), QStringLiteral("YPGG"),
                                QStringLiteral("JXMC"), QStringLiteral("SCCJ"), QStringLiteral("JLDW")}
                    + kFigureFields;
    d.statements = {orders};
    return d;
}

TFormXS001::TFormXS001(QWidget *owner) : ReportWindow(owner, SalesOrderSummaryDef()) {}
TFormXS001::~TFormXS001() = default;

TFormXS002::TFormXS002(QWidget *owner) : ReportWindow(owner, SalesOrderDetailDef()) {}
TFormXS002::~TFormXS002() = default;

} // namespace lumora::reports
