/*
 * Defines the sales summary by a chosen grouping and the sales detail by drug. Both run one
 * statement over sales and the same statement over returns, and merge the two on the key, so a row
 * holds sold, returned and net figures. Net amounts, profit rates and rankings are then described
 * as derivations from those columns instead of being queried. The detail adds a third statement
 * for stock, which depends on an argument worked out just before the run.
 */
#include "reports/sales/sales_summary.h"

#include "core/trade/line_lookups.h"

namespace lumora::reports {

using forms::ListFilter;
using Date = ReportGrouping::Date;

ReportDef SalesSummaryDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormXS101");
    d.caption = QStringLiteral("销售开单汇总表");
    d.code = QStringLiteral("XS101");
    d.conditionCode = QStringLiteral("XS_101");
    d.buttons = forms::ButtonSearch | forms::ButtonCondition | forms::ButtonExport | forms::ButtonPrint
                | forms::ButtonFormat | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("开单日期:");
    // The key on which the sold and the returned sums of a group meet in one row.
    d.key = QStringLiteral("BM");
    d.totalField = QStringLiteral("MC");
    d.totalCaption = QStringLiteral("合计");
    // Three blocks: sold, returned and net. Cost and profit exist only as net figures, because
    // both statements write to the same XSCB and XSML.
    d.columns = {PlainColumn(QStringLiteral("BM"), QStringLiteral("编码"), db::FieldType::String, 15),
                 PlainColumn(QStringLiteral("MC"), QStringLiteral("名称"), db::FieldType::String, 50),
                 AmountColumn(QStringLiteral("XSJE"), QStringLiteral("销售出库|金额")),
                 AmountColumn(QStringLiteral("XSSE"), QStringLiteral("销售出库|税额")),
                 AmountColumn(QStringLiteral("XSHJ"), QStringLiteral("销售出库|合计")),
                 AmountColumn(QStringLiteral("THJE"), QStringLiteral("销售退货|金额")),
                 AmountColumn(QStringLiteral("THSE"), QStringLiteral("销售退货|税额")),
                 AmountColumn(QStringLiteral("THHJ"), QStringLiteral("销售退货|合计")),
                 AmountColumn(QStringLiteral("SXJE"), QStringLiteral("实际销售|金额")),
                 AmountColumn(QStringLiteral("SXSE"), QStringLiteral("实际销售|税额")),
                 AmountColumn(QStringLiteral("SXHJ"), QStringLiteral("实际销售|合计")),
                 AmountColumn(QStringLiteral("XSCB"), QStringLiteral("实际销售|成本")),
                 AmountColumn(QStringLiteral("XSML"), QStringLiteral("实际销售|毛利")),
                 PlainColumn(QStringLiteral("XSMLL"), QStringLiteral("实际销售|毛利率(%)"), db::FieldType::Float),
                 RankColumn(),
                 SortColumn()};
    // The lines grouped by the drug's category code; its name joined to the groups.
    ReportGrouping category = ReportGrouping::columns(QStringLiteral("药品类别"), QStringLiteral("Y.LB"), QString());
    // {inner} takes the grouped statement, which here yields one group column, LB, and not a code
    // and a name. The outer list restores the order the fields expect: code, name, five sums.
    // Groups whose code is not in BM_YPLB fall away in this join.
    category.outer = QStringLiteral("select L.BM,L.MC,S.JE,S.SE,S.HJ,S.XSCB,S.XSML from ({inner}) S,BM_YPLB L "
                                    "where L.BM=S.LB");
    // The last two entries bring a table of their own, which goes into {tables} with its leading
    // comma, while its condition goes into {join}. Both link through the customer, so customers
    // without a matching category or member level are not counted there.
    d.groupings = {ReportGrouping::columns(QStringLiteral("部门"), QStringLiteral("Z.BMBM"), QStringLiteral("Z.BMMC")),
                   ReportGrouping::columns(QStringLiteral("仓库"), QStringLiteral("M.CKBM"), QStringLiteral("M.CKMC")),
                   ReportGrouping::byDate(QStringLiteral("日期"), Date::Day),
                   ReportGrouping::byDate(QStringLiteral("年月"), Date::Month),
                   ReportGrouping::columns(QStringLiteral("客户"), QStringLiteral("Z.DWBM"), QStringLiteral("Z.DWMC")),
                   ReportGrouping::columns(QStringLiteral("经办人"), QStringLiteral("Z.JBRBM"), QStringLiteral("Z.JBRMC")),
                   category,
                   ReportGrouping::columns(QStringLiteral("单位类别"), QStringLiteral("D.BM"), QStringLiteral("D.MC"),
                                           QStringLiteral(",BM_DWLB D"), QStringLiteral("W.LB=D.BM")),
                   ReportGrouping::columns(QStringLiteral("会员级别"), QStringLiteral("J.BM"), QStringLiteral("J.MC"),
                                           QStringLiteral(",BM_HYJB J"), QStringLiteral("W.HYJB=J.BM"))};
    // Position 1 is the warehouse grouping; a change to the order of the list has to be followed
    // here.
    d.groupings[1].needsDepartment = true;
    // Must be the exact name of one of the groupings above.
    d.grouping = QStringLiteral("日期");

    const QList<ListFilter> filters{DrugVisibilityFilter(), ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department"))};
    // {tables}, {join} and {group} stay open here and are filled by the chosen grouping, so one
    // text serves all nine.
    const QString tables = QStringLiteral("XSD_ZB Z,XSD_MX M,BM_WLDW W,BM_YP Y{tables}");
    // The aliases are needed by the category grouping, whose outer select reads S.JE, S.SE and the
    // others by name.
    const QString select =
        QStringLiteral("select {group},sum(M.JE) JE,sum(M.SE) SE,sum(M.HJ) HJ,sum(M.XSCB) XSCB,sum(M.XSML) XSML");
    const QString joins = QStringLiteral("Z.ID=M.ID and Z.DWBM=W.BM and M.YPBM=Y.BM{join}");
    const QString tail = QStringLiteral("group by {group}");
    ReportQuery sales = AuditedStatement(select, tables, joins, tail, filters);
    // Matched by position to the group's code and name and the five sums, so a change to the
    // select list must be repeated here and in the returns.
    sales.fields = {QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("+XSJE"), QStringLiteral("+XSSE"),
                    QStringLiteral("+XSHJ"), QStringLiteral("+XSCB"), QStringLiteral("+XSML")};
    // Only the tables differ from the sales statement, so the return tables must offer the same
    // columns under the same aliases.
    ReportQuery back = AuditedStatement(select, ReturnTables(tables), joins, tail, filters);
    back.merge = ReportQuery::Merge::Merge;
    // Returned money has columns of its own, but returned cost and profit are taken off those of
    // the sales. Sales of 1000 at cost 700 and returns of 200 at cost 140 leave XSCB at 560 and
    // XSML at 240.
    back.fields = {QStringLiteral("BM"), QStringLiteral("MC"), QStringLiteral("+THJE"), QStringLiteral("+THSE"),
                   QStringLiteral("+THHJ"), QStringLiteral("-XSCB"), QStringLiteral("-XSML")};
    d.statements = {sales, back};
    d.arguments = AuditedOnly;
    // SXHJ is built from SXJE and SXSE, so it stands after them. With 1000 sold and 200 returned,
    // and tax of 130 and 26, the net figures are 800, 104 and 904.
    d.derived = {{QStringLiteral("SXJE"), {QStringLiteral("XSJE")}, {QStringLiteral("THJE")}},
                 {QStringLiteral("SXSE"), {QStringLiteral("XSSE")}, {QStringLiteral("THSE")}},
                 {QStringLiteral("SXHJ"), {QStringLiteral("SXJE"), QStringLiteral("SXSE")}, {}}};
    // Profit in relation to the net amount without tax: 240 on 800 is 30 percent. It uses the
    // derived SXJE, not the sold amount XSJE.
    d.rates = {{QStringLiteral("XSMLL"), QStringLiteral("XSML"), QStringLiteral("SXJE")}};
    // Each choice names the column to rank by; the last one has no column and so means no ranking.
    d.ranks = {{QStringLiteral("销售金额排行榜"), QStringLiteral("SXJE")},
               {QStringLiteral("销售毛利排行榜"), QStringLiteral("XSML")},
               {QStringLiteral("销售毛利率排行榜"), QStringLiteral("XSMLL")},
               {QStringLiteral("不使用排行榜功能"), QString()}};
    d.rankColumns = 2;
    d.chart.value = QStringLiteral("SXJE");
    d.chart.label = QStringLiteral("MC");
    d.chart.title = QStringLiteral("销售开单情况");
    return d;
}

ReportDef SalesDetailDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormXS102");
    d.caption = QStringLiteral("销售开单明细表");
    d.code = QStringLiteral("XS102");
    d.conditionCode = QStringLiteral("XS_102");
    d.buttons = forms::ButtonSearch | forms::ButtonCondition | forms::ButtonExport | forms::ButtonPrint
                | forms::ButtonFormat | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("开单日期:");
    // All three statements meet on the drug code, so each must deliver it as YPBM.
    d.key = QStringLiteral("YPBM");
    d.totalField = QStringLiteral("YPMC");
    d.columns = DrugColumns();
    d.columns += {AmountColumn(QStringLiteral("XSSL"), QStringLiteral("销售出库|数量")),
                  AmountColumn(QStringLiteral("XSJE"), QStringLiteral("销售出库|金额")),
                  AmountColumn(QStringLiteral("THSL"), QStringLiteral("销售退货|数量")),
                  AmountColumn(QStringLiteral("THJE"), QStringLiteral("销售退货|金额")),
                  AmountColumn(QStringLiteral("SXSL"), QStringLiteral("实际销售|数量")),
                  AmountColumn(QStringLiteral("SXJE"), QStringLiteral("实际销售|金额")),
                  AmountColumn(QStringLiteral("XSCB"), QStringLiteral("实际销售|成本")),
                  AmountColumn(QStringLiteral("XSML"), QStringLiteral("实际销售|毛利")),
                  PlainColumn(QStringLiteral("XSMLL"), QStringLiteral("实际销售|毛利率(%)"), db::FieldType::Float),
                  PlainColumn(QStringLiteral("KCSL"), QStringLiteral("库存数量"), db::FieldType::Float),
                  RankColumn(),
                  SortColumn()};
    d.boxes.category = d.boxes.memberLevel = d.boxes.marketingClass = d.boxes.manufacturer = true;
    d.drugPicture = true;

    // Both slip statements share these filters, so the aliases Z, Y and W must mean the same in
    // each. Category and member level match by prefix, so category 01 also takes in 0101;
    // marketing class and manufacturer must be equal.
    const QList<ListFilter> filters{ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                                    ListFilter::prefix(QStringLiteral("Y.LB"), kCategoryArgument, false),
                                    ListFilter::prefix(QStringLiteral("W.HYJB"), kMemberLevelArgument, false),
                                    ListFilter::equal(QStringLiteral("Y.YXFL"), kMarketingClassArgument),
                                    DrugVisibilityFilter(),
                                    ListFilter::equal(QStringLiteral("Y.SCCJ"), kManufacturerArgument)};
    // The lines grouped by the drug code alone, the drug and customer joined inside for the
    // filters and conditions; the drug's texts joined to the groups, not sorted with every line.
    const QString tables = QStringLiteral("XSD_ZB Z,XSD_MX M,BM_WLDW W,BM_YP Y");
    const QString select = QStringLiteral("select M.YPBM,sum(M.SL) SL,sum(M.JE) JE,sum(M.XSCB) XSCB,sum(M.XSML) XSML");
    const QString joins = QStringLiteral("Z.ID=M.ID and Z.DWBM=W.BM and M.YPBM=Y.BM");
    const QString tail = QStringLiteral("group by M.YPBM");
    // The result is six drug columns and then four sums, the order in which the field lists below
    // name them. The drug table is joined a second time, as P, since the inner statement passes on
    // only the drug code.
    const QString outer = QStringLiteral("select P.BM,P.MC,P.GG,P.JXMC,P.SCCJ,P.JLDW,S.SL,S.JE,S.XSCB,S.XSML "
                                         "from ({inner}) S,BM_YP P where P.BM=S.YPBM");
    const QStringList drugFields = DrugFields();
    ReportQuery sales = AuditedStatement(select, tables, joins, tail, filters);
    sales.fields = drugFields + QStringList{QStringLiteral("+XSSL"), QStringLiteral("+XSJE"), QStringLiteral("+XSCB"),
                                            QStringLiteral("+XSML")};
    sales.outer = outer;
    ReportQuery back = AuditedStatement(select, ReturnTables(tables), joins, tail, filters);
    back.merge = ReportQuery::Merge::Merge;
    back.outer = outer;
    // Returned cost and profit reduce the same columns the sales filled: 10 sold and 3 returned at
    // a cost of 5 each leave XSCB at 50 - 15 = 35.
    back.fields = drugFields + QStringList{QStringLiteral("+THSL"), QStringLiteral("+THJE"), QStringLiteral("-XSCB"),
                                           QStringLiteral("-XSML")};
    // The stock of the chosen department itself (a clinic's parent), or of the operator's scope.
    ReportQuery stock;
    // Stock only completes rows the two statements before have made, so it must come last; a drug
    // in stock without sales or returns gets no row.
    stock.merge = ReportQuery::Merge::FoundOnly;
    // No period is set for this statement, so KCSL is the stock as the table holds it when the
    // report runs, not that of the chosen dates.
    stock.select = QStringLiteral("select YPBM,sum(KYSL) from KC_KCDTB");
    stock.filters = {ListFilter::equal(QStringLiteral("BMBM"), QStringLiteral("stockDepartment"), true)};
    // Drugs whose stock adds up to zero return no row, so +5 in one record and -5 in another leave
    // KCSL empty, not 0.
    stock.tail = QStringLiteral("group by YPBM having sum(KYSL)<>0");
    // The condition's items name the slips' columns, not the stock's.
    stock.withCondition = false;
    stock.fields = {QStringLiteral("YPBM"), QStringLiteral("+KCSL")};
    d.statements = {sales, back, stock};
    // Adds the argument the stock filter reads. An empty department or "%" becomes "%"; any other
    // goes through GetOwningDepartment, while the slips keep filtering by the department as
    // chosen.
    d.arguments = [](forms::ListArguments &arguments) {
        AuditedOnly(arguments);
        const QString department = arguments.value(QStringLiteral("department"));
        arguments.insert(QStringLiteral("stockDepartment"),
                         department.isEmpty() || department == QLatin1String("%") ? QStringLiteral("%")
                                                                                 : core::GetOwningDepartment(department));
    };
    // The net quantity and amount, such as 10 - 3 = 7. SXJE is also the base of the profit rate
    // below and a ranking column.
    d.derived = {{QStringLiteral("SXSL"), {QStringLiteral("XSSL")}, {QStringLiteral("THSL")}},
                 {QStringLiteral("SXJE"), {QStringLiteral("XSJE")}, {QStringLiteral("THJE")}}};
    d.rates = {{QStringLiteral("XSMLL"), QStringLiteral("XSML"), QStringLiteral("SXJE")}};
    d.ranks = {{QStringLiteral("销售数量排行榜"), QStringLiteral("SXSL")},
               {QStringLiteral("销售金额排行榜"), QStringLiteral("SXJE")},
               {QStringLiteral("销售毛利排行榜"), QStringLiteral("XSML")},
               {QStringLiteral("销售毛利率排行榜"), QStringLiteral("XSMLL")},
               {QStringLiteral("不使用排行榜功能"), QString()}};
    d.rankColumns = 3;
    return d;
}

// Both windows add no behaviour of their own; a change to what they show belongs in the
// definitions above.
TFormXS101::TFormXS101(QWidget *owner) : ReportWindow(owner, SalesSummaryDef()) {}
TFormXS101::~TFormXS101() = default;

TFormXS102::TFormXS102(QWidget *owner) : ReportWindow(owner, SalesDetailDef()) {}
TFormXS102::~TFormXS102() = default;

} // namespace lumora::reports
