/*
 * Assembles report definitions over order tables described by an OrderSource. A caller takes the
 * base from OrderReport, sets its own names, then has OrderSummary or OrderDetail fill in the key,
 * columns and single statement. Both fillers assign the column list outright, so columns added
 * earlier are lost. OrderFigures and OrderStatement must agree on the six figure fields, since the
 * grid reads by name what the statement delivers.
 */
#include "reports/order_reports.h"

namespace lumora::reports {

using forms::ListFilter;

ReportDef OrderReport(const OrderSource &source)
{
    ReportDef d;
    d.buttons = source.buttons;
    d.print.periodHeader = QStringLiteral("日期范围:");
    return d;
}

QList<forms::ListColumn> OrderFigures(const OrderSource &source)
{
    return {AmountColumn(QStringLiteral("DHSL"), QStringLiteral("订货|数量")),
            AmountColumn(QStringLiteral("DHJE"), QStringLiteral("订货|金额")),
            AmountColumn(QStringLiteral("DHSE"), QStringLiteral("订货|税额")),
            AmountColumn(QStringLiteral("DHHJ"), QStringLiteral("订货|合计")),
            AmountColumn(source.delivered, source.deliveredCaption),
            AmountColumn(source.open, source.openCaption)};
}

ReportQuery OrderStatement(const OrderSource &source, const QString &columns, const QString &tail,
                           const QList<ListFilter> &filters, const QStringList &leading)
{
    // Orders carry no returns: one statement holds every figure.
    ReportQuery q;
    // `columns` comes without the word select. The arguments are put in together, so braces and
    // percent signs inside them are left alone; {tables} and {join} stay as placeholders for the
    // chosen grouping.
    q.select = QStringLiteral("select %1,sum(M.SL),sum(M.JE),sum(M.SE),sum(M.HJ),sum(M.%2),sum(M.%3) from %4{tables}")
                   .arg(columns, source.delivered, source.open, source.tables);
    q.joins = source.joins + QStringLiteral("{join}");
    q.filters = filters;
    // Prepended to the copy in q, so the audited condition binds ahead of the caller's filters and
    // their list is unchanged.
    q.filters.prepend(ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}));
    q.period = QStringLiteral("Z.RQ");
    q.tail = tail;
    // Names follow the select list position by position: `leading` must have one name for each
    // column in `columns`, then the six sums.
    q.fields = leading
               + QStringList{QStringLiteral("+DHSL"), QStringLiteral("+DHJE"), QStringLiteral("+DHSE"),
                             QStringLiteral("+DHHJ"), QLatin1Char('+') + source.delivered,
                             QLatin1Char('+') + source.open};
    return q;
}

void OrderSummary(ReportDef &d, const OrderSource &source, const QList<ListFilter> &filters)
{
    d.key = QStringLiteral("BM");
    d.totalField = QStringLiteral("MC");
    d.totalCaption = QStringLiteral("合计");
    d.totalLastWhenDated = true;
    d.columns = {PlainColumn(QStringLiteral("BM"), QStringLiteral("编码"), db::FieldType::String, 15),
                 PlainColumn(QStringLiteral("MC"), QStringLiteral("名称"), db::FieldType::String, 50)};
    d.columns << OrderFigures(source);
    // Must be the caption of one of the groupings the caller put in d.groupings.
    d.grouping = QStringLiteral("日期");
    // The placeholder stands in both the select list and the group by, so a change of grouping
    // alters both alike. It has to yield two columns, read as BM and MC.
    d.statements = {OrderStatement(source, QStringLiteral("{group}"), QStringLiteral("group by {group}"), filters,
                                   {QStringLiteral("BM"), QStringLiteral("MC")})};
    d.chart.value = QStringLiteral("DHJE");
    d.chart.label = QStringLiteral("MC");
}

void OrderDetail(ReportDef &d, const OrderSource &source)
{
    d.key = QStringLiteral("YPBM");
    d.totalField = QStringLiteral("YPMC");
    d.columns = DrugColumns();
    d.columns << OrderFigures(source);
    d.boxes.category = true;
    d.drugPicture = true;

    // Used for the select list and the group by, so no drug column is selected ungrouped.
    const QString drug = kDrugSelect;
    d.statements = {OrderStatement(source, drug, QStringLiteral("group by ") + drug,
                                   {ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                                    ListFilter::prefix(QStringLiteral("Y.LB"), kCategoryArgument, false),
                                    DrugVisibilityFilter()},
                                   DrugFields())};
}

} // namespace lumora::reports
