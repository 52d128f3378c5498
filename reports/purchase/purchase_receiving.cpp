/*
 * Defines the summary and the drug detail of purchase receipts set against purchase returns. Each
 * report runs two audited statements of the same shape, the second on the tables given by
 * ReturnTables, and merges their rows on the report's key. The net SR figures come from no
 * statement: they are derived from the RK and TH figures of the merged row. The window classes
 * pass the finished definition to ReportWindow.
 */
#include "reports/purchase/purchase_receiving.h"

#include "reports/chart_window.h"

namespace lumora::reports {

using forms::ListFilter;
using Date = ReportGrouping::Date;

namespace {

const unsigned kButtons = forms::ButtonSearch | forms::ButtonCondition | forms::ButtonExport | forms::ButtonPrint
                          | forms::ButtonFormat | forms::ButtonExit;

} // namespace

ReportDef PurchaseReceivingSummaryDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormCG101");
    d.caption = QStringLiteral("采购开单汇总表");
    d.code = QStringLiteral("CG101");
    d.conditionCode = QStringLiteral("CG_101");
    d.buttons = kButtons;
    d.print.periodHeader = QStringLiteral("开单日期:");
    // Receipts and returns of one group meet in one row through this code, so both statements must
    // deliver it under the same name.
    d.key = QStringLiteral("BM");
    d.totalField = QStringLiteral("MC");
    d.totalCaption = QStringLiteral("合计");
    d.totalLastWhenDated = true;
    d.noGroupingMessage = QStringLiteral("请选择[汇总方式]！");
    d.columns = {PlainColumn(QStringLiteral("BM"), QStringLiteral("编码"), db::FieldType::String, 15),
                 PlainColumn(QStringLiteral("MC"), QStringLiteral("名称"), db::FieldType::String, 50),
                 AmountColumn(QStringLiteral("RKJE"), QStringLiteral("采购入库|金额")),
                 AmountColumn(QStringLiteral("RKSE"), QStringLiteral("采购入库|税额")),
                 AmountColumn(QStringLiteral("RKHJ"), QStringLiteral("采购入库|合计")),
                 AmountColumn(QStringLiteral("THJE"), QStringLiteral("采购退货|金额")),
                 AmountColumn(QStringLiteral("THSE"), QStringLiteral("采购退货|税额")),
                 AmountColumn(QStringLiteral("THHJ"), QStringLiteral("采购退货|合计")),
                 AmountColumn(QStringLiteral("SRJE"), QStringLiteral("实际入库|金额")),
                 AmountColumn(QStringLiteral("SRSE"), QStringLiteral("实际入库|税额")),
                 AmountColumn(QStringLiteral("SRHJ"), QStringLiteral("实际入库|合计"))};
    // The warehouse is read from the line (M), unlike department, supplier and handler, which come
    // from the note (Z), so one note can count under several warehouses. The category needs a
    // further table: its text starts with a comma because it is appended to the table list at
    // {tables}, with its condition going in at {join}.
    d.groupings = {ReportGrouping::columns(QStringLiteral("部门"), QStringLiteral("Z.BMBM"), QStringLiteral("Z.BMMC")),
                   ReportGrouping::columns(QStringLiteral("仓库"), QStringLiteral("M.CKBM"), QStringLiteral("M.CKMC")),
                   ReportGrouping::byDate(QStringLiteral("日期"), Date::Day),
                   ReportGrouping::byDate(QStringLiteral("年月"), Date::Month),
                   ReportGrouping::columns(QStringLiteral("类别"), QStringLiteral("L.BM"), QStringLiteral("L.MC"),
                                           QStringLiteral(",BM_YPLB L"), QStringLiteral("Y.LB=L.BM")),
                   ReportGrouping::columns(QStringLiteral("供货商"), QStringLiteral("Z.DWBM"), QStringLiteral("Z.DWMC")),
                   ReportGrouping::columns(QStringLiteral("经办人"), QStringLiteral("Z.JBRBM"), QStringLiteral("Z.JBRMC"))};
    // Index 1 is 仓库 in the list above; keep the two in step when groupings are added or moved.
    d.groupings[1].needsDepartment = true;
    // Has to match a caption in d.groupings.
    d.grouping = QStringLiteral("日期");

    const QList<ListFilter> filters{DrugVisibilityFilter(), ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department"))};
    const QString tables = QStringLiteral("RKD_ZB Z,RKD_MX M,BM_YP Y{tables}");
    // Select list, joins and tail are written once for both statements, which works only while
    // ReturnTables keeps the aliases Z, M and Y.
    const QString select = QStringLiteral("select {group},sum(M.JE),sum(M.SE),sum(M.HJ)");
    const QString joins = QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM{join}");
    const QString tail = QStringLiteral("group by {group}");
    ReportQuery received = AuditedStatement(select, tables, joins, tail, filters);
    // One name for each selected column in order: two for {group}, then the three sums. The plus
    // sign marks figures that add to the row.
    received.fields = {QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("+RKJE"), QStringLiteral("+RKSE"),
                       QStringLiteral("+RKHJ")};
    ReportQuery back = AuditedStatement(select, ReturnTables(tables), joins, tail, filters);
    // Brings the returns into the rows of the receipts instead of standing as a separate result;
    // its sums go to the TH fields, so the RK figures are untouched.
    back.merge = ReportQuery::Merge::Merge;
    back.fields = {QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("+THJE"), QStringLiteral("+THSE"),
                   QStringLiteral("+THHJ")};
    d.statements = {received, back};
    d.arguments = AuditedOnly;
    // Each entry gives the target, the fields added and the fields subtracted. Receipts of 100
    // with tax 13 and returns of 20 with tax 2.60 give SRJE 80, SRSE 10.40 and SRHJ 90.40. SRHJ is
    // built from the two results before it, so it must stay last.
    d.derived = {{QStringLiteral("SRJE"), {QStringLiteral("RKJE")}, {QStringLiteral("THJE")}},
                 {QStringLiteral("SRSE"), {QStringLiteral("RKSE")}, {QStringLiteral("THSE")}},
                 {QStringLiteral("SRHJ"), {QStringLiteral("SRJE"), QStringLiteral("SRSE")}, {}}};
    // Charts the net amount before tax, so returns lower a group's value.
    d.chart.value = QStringLiteral("SRJE");
    d.chart.label = QStringLiteral("MC");
    d.chart.title = QStringLiteral("采购开单情况");
    // No Sort column: the total row is the one captioned "合计".
    d.chart.rows = NotTotalByCodeAndName();
    return d;
}

ReportDef PurchaseReceivingDetailDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormCG102");
    d.caption = QStringLiteral("采购开单明细表");
    d.code = QStringLiteral("CG102");
    d.conditionCode = QStringLiteral("CG_102");
    d.buttons = kButtons;
    d.print.periodHeader = QStringLiteral("日期范围:");
    d.key = QStringLiteral("YPBM");
    d.totalField = QStringLiteral("YPMC");
    // Without the cost right only the quantities remain.
    d.costColumns = QStringLiteral("[RKJE][THJE][SRJE]");
    d.columns = DrugColumns();
    // Appended to the drug columns; unlike the summary, this report has quantities but no tax or
    // tax-inclusive sums.
    d.columns += {AmountColumn(QStringLiteral("RKSL"), QStringLiteral("采购入库|数量")),
                  AmountColumn(QStringLiteral("RKJE"), QStringLiteral("采购入库|金额")),
                  AmountColumn(QStringLiteral("THSL"), QStringLiteral("采购退货|数量")),
                  AmountColumn(QStringLiteral("THJE"), QStringLiteral("采购退货|金额")),
                  AmountColumn(QStringLiteral("SRSL"), QStringLiteral("实际入库|数量")),
                  AmountColumn(QStringLiteral("SRJE"), QStringLiteral("实际入库|金额"))};
    // The box supplies the category that the Y.LB filter below reads through kCategoryArgument.
    d.boxes.category = true;
    d.drugPicture = true;

    const QList<ListFilter> filters{ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                                    ListFilter::prefix(QStringLiteral("Y.LB"), kCategoryArgument, false),
                                    DrugVisibilityFilter()};
    // Stands in the select list and in the group by, so the two cannot drift apart.
    const QString drug = kDrugSelect;
    const QString tables = QStringLiteral("RKD_ZB Z,RKD_MX M,BM_YP Y");
    const QString select = QStringLiteral("select ") + drug + QStringLiteral(",sum(M.SL),sum(M.JE)");
    const QString joins = QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM");
    const QString tail = QStringLiteral("group by ") + drug;
    // Both statements start with these names, which include the key YPBM, so receipts and returns
    // of a drug land in the same row.
    const QStringList drugFields = DrugFields();
    ReportQuery received = AuditedStatement(select, tables, joins, tail, filters);
    received.fields = drugFields + QStringList{QStringLiteral("+RKSL"), QStringLiteral("+RKJE")};
    ReportQuery back = AuditedStatement(select, ReturnTables(tables), joins, tail, filters);
    back.merge = ReportQuery::Merge::Merge;
    back.fields = drugFields + QStringList{QStringLiteral("+THSL"), QStringLiteral("+THJE")};
    d.statements = {received, back};
    d.arguments = AuditedOnly;
    // With 50 received for 500 and 8 returned for 80, SRSL is 42 and SRJE is 420.
    d.derived = {{QStringLiteral("SRSL"), {QStringLiteral("RKSL")}, {QStringLiteral("THSL")}},
                 {QStringLiteral("SRJE"), {QStringLiteral("RKJE")}, {QStringLiteral("THJE")}}};
    return d;
}

TFormCG101::TFormCG101(QWidget *owner) : ReportWindow(owner, PurchaseReceivingSummaryDef()) {}
TFormCG101::~TFormCG101() = default;

TFormCG102::TFormCG102(QWidget *owner) : ReportWindow(owner, PurchaseReceivingDetailDef()) {}
TFormCG102::~TFormCG102() = default;

} // namespace lumora::reports
