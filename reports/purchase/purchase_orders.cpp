#include "reports/purchase/purchase_orders.h"

namespace lumora::reports {

using forms::ListFilter;
using Date = ReportGrouping::Date;

namespace {

// The ordered, received and open figures both reports end on.
QList<forms::ListColumn> orderFigures()
{
    return {AmountColumn(QStringLiteral("DHSL"), QStringLiteral("订货|数量")),
            AmountColumn(QStringLiteral("DHJE"), QStringLiteral("订货|金额")),
            AmountColumn(QStringLiteral("DHSE"), QStringLiteral("订货|税额")),
            AmountColumn(QStringLiteral("DHHJ"), QStringLiteral("订货|合计")),
            AmountColumn(QStringLiteral("YDSL"), QStringLiteral("已到货数量")),
            AmountColumn(QStringLiteral("WDSL"), QStringLiteral("未到货数量"))};
}

const QStringList kFigureFields{QStringLiteral("+DHSL"), QStringLiteral("+DHJE"), QStringLiteral("+DHSE"),
                                QStringLiteral("+DHHJ"), QStringLiteral("+YDSL"), QStringLiteral("+WDSL")};

// Audited orders of the period; orders carry no returns, so one statement holds every figure.
ReportQuery orderStatement(const QString &columns, const QString &tail, const QList<ListFilter> &filters)
{
    ReportQuery q;
    q.select = QStringLiteral("select ") + columns
               + QStringLiteral(",sum(M.SL),sum(M.JE),sum(M.SE),sum(M.HJ),sum(M.YDSL),sum(M.WDSL)"
                                " from DHD_ZB Z,DHD_MX M,BM_YP Y{tables}");
    q.joins = QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM{join}");
    q.filters = filters;
    q.filters.prepend(ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}));
    q.period = QStringLiteral("Z.RQ");
    q.tail = tail;
    return q;
}

ReportDef orderReport()
{
    ReportDef d;
    d.buttons = forms::ButtonSearch | forms::ButtonCondition | forms::ButtonExport | forms::ButtonPrint
                | forms::ButtonFormat | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("日期范围:");
    return d;
}

} // namespace

ReportDef PurchaseOrderSummaryDef()
{
    ReportDef d = orderReport();
    d.formName = QStringLiteral("FormCG001");
    d.caption = QStringLiteral("采购订单汇总表");
    d.code = QStringLiteral("CG001");
    d.conditionCode = QStringLiteral("CG_001");
    // Prints and exports are titled with the caption alone.
    d.groupingInTitle = false;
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
                   ReportGrouping::columns(QStringLiteral("供货商"), QStringLiteral("Z.DWBM"), QStringLiteral("Z.DWMC")),
                   ReportGrouping::columns(QStringLiteral("经办人"), QStringLiteral("Z.JBRBM"), QStringLiteral("Z.JBRMC"))};
    d.grouping = QStringLiteral("日期");

    ReportQuery orders = orderStatement(QStringLiteral("{group}"), QStringLiteral("group by {group}"),
                                        {ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                                         DrugVisibilityFilter()});
    orders.fields = QStringList{QStringLiteral("BM"), QStringLiteral("MC")} + kFigureFields;
    d.statements = {orders};
    // No cost columns: the ordered amounts stay visible to operators without the cost right.
    d.chart.value = QStringLiteral("DHJE");
    d.chart.label = QStringLiteral("MC");
    d.chart.title = QStringLiteral("采购订货情况");
    return d;
}

ReportDef PurchaseOrderDetailDef()
{
    ReportDef d = orderReport();
    d.formName = QStringLiteral("FormCG002");
    d.caption = QStringLiteral("采购订单明细表");
    d.code = QStringLiteral("CG002");
    d.conditionCode = QStringLiteral("CG_002");
    d.key = QStringLiteral("YPBM");
    d.totalField = QStringLiteral("YPMC");
    d.costColumns = QStringLiteral("[DHJE][DHSE][DHHJ]");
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

TFormCG001::TFormCG001(QWidget *owner) : ReportWindow(owner, PurchaseOrderSummaryDef()) {}
TFormCG001::~TFormCG001() = default;

TFormCG002::TFormCG002(QWidget *owner) : ReportWindow(owner, PurchaseOrderDetailDef()) {}
TFormCG002::~TFormCG002() = default;

} // namespace lumora::reports
