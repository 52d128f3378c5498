/*
 * Describes the sales of one day by hour, from one statement over the sales and one over the
 * returns, both shaped by hourStatement and merged on the hour. Sales and returns keep columns of
 * their own, the net quantity and amount are derived from them, and cost and margin are netted
 * during the merge. The hour's text, the margin rate, the rankings and the chart then build on
 * those figures. TFormXS108 adds little more than a centred heading to what ReportWindow does with
 * the definition.
 */
#include "reports/sales/hourly_sales.h"

#include "platform/ui/data_grid.h"

#include <QDateEdit>

namespace lumora::reports {

using forms::ListFilter;

namespace {

const QString kHour = QStringLiteral("SDBM");
// The hour as shown. It is filled by the compute step, not by a statement, and also holds the
// caption of the total row.
const QString kHourText = QStringLiteral("YYSD");

// The table list must keep the aliases Z, M and Y, which the join and the filters refer to. The
// four sums are taken by position, so the field lists of both callers follow this order.
ReportQuery hourStatement(const QString &tables)
{
    return AuditedStatement(QStringLiteral("select {group},sum(M.SL),sum(M.JE),sum(M.XSCB),sum(M.XSML)"), tables,
                            QStringLiteral("Z.ID=M.ID and M.YPBM=Y.BM"), QStringLiteral("group by {group}"),
                            {ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
                             ListFilter::prefix(QStringLiteral("Y.LB"), kCategoryArgument, false)});
}

} // namespace

ReportDef HourlySalesDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormXS108");
    d.caption = QStringLiteral("销售开单日报表");
    d.code = QStringLiteral("XS108");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat
                | forms::ButtonExit;
    d.period = forms::ListPeriod::Day;
    d.periodLabel = QStringLiteral("开单日期：");
    d.print.periodHeader = QStringLiteral("开单日期:");
    d.print.variables = [](forms::ListWindow &window) {
        QVariantMap values;
        // The report covers a single day, so the first picker alone gives the printed date.
        if (window.DateFrom())
            values.insert(QStringLiteral("开单日期"), window.DateFrom()->date().toString(QStringLiteral("yyyy-MM-dd")));
        return values;
    };
    d.key = kHour;
    d.totalField = kHourText;
    d.totalCaption = QStringLiteral("合计");
    d.columns = {PlainColumn(kHour, QString(), db::FieldType::Integer),
                 PlainColumn(kHourText, QStringLiteral("营业时段"), db::FieldType::String, 10),
                 AmountColumn(QStringLiteral("XSSL"), QStringLiteral("销售|数量")),
                 AmountColumn(QStringLiteral("XSJE"), QStringLiteral("销售|金额")),
                 AmountColumn(QStringLiteral("THSL"), QStringLiteral("退货|数量")),
                 AmountColumn(QStringLiteral("THJE"), QStringLiteral("退货|金额")),
                 AmountColumn(QStringLiteral("SXSL"), QStringLiteral("实际销售|数量")),
                 AmountColumn(QStringLiteral("SXJE"), QStringLiteral("实际销售|金额")),
                 AmountColumn(QStringLiteral("XSCB"), QStringLiteral("实际销售|成本")),
                 AmountColumn(QStringLiteral("XSML"), QStringLiteral("实际销售|毛利")),
                 PlainColumn(QStringLiteral("XSMLL"), QStringLiteral("实际销售|毛利率(%)"), db::FieldType::Float),
                 RankColumn(),
                 SortColumn()};
    // The hour is fixed: no "汇总方式：" to choose.
    d.groupings = {ReportGrouping::byDate(QStringLiteral("营业时段"), ReportGrouping::Date::Hour)};
    // Needs the groupings filled first: first() must not be called on an empty list.
    d.grouping = d.groupings.first().choice;
    d.boxes.category = true;

    ReportQuery sales = hourStatement(QStringLiteral("XSD_ZB Z,XSD_MX M,BM_YP Y"));
    sales.fields = {kHour, QStringLiteral("+XSSL"), QStringLiteral("+XSJE"), QStringLiteral("+XSCB"), QStringLiteral("+XSML")};
    // A return counts in the hour of its own document, not of the sale it takes back.
    ReportQuery back = hourStatement(ReturnTables(QStringLiteral("XSD_ZB Z,XSD_MX M,BM_YP Y")));
    back.merge = ReportQuery::Merge::Merge;
    // Quantity and amount of returns are kept positive in their own columns, while cost and margin
    // are subtracted from those of the sales. If an hour sells 10 for 500 (cost 300, margin 200)
    // and takes back 1 for 50 (cost 30, margin 20), the row shows THSL 1, THJE 50, SXSL 9, SXJE
    // 450, XSCB 270 and XSML 180.
    back.fields = {kHour, QStringLiteral("+THSL"), QStringLiteral("+THJE"), QStringLiteral("-XSCB"), QStringLiteral("-XSML")};
    d.statements = {sales, back};
    d.arguments = AuditedOnly;
    d.derived = {{QStringLiteral("SXSL"), {QStringLiteral("XSSL")}, {QStringLiteral("THSL")}},
                 {QStringLiteral("SXJE"), {QStringLiteral("XSJE")}, {QStringLiteral("THJE")}}};
    // "9 点", "14点": the hour padded to two characters.
    d.compute = [](ReportRow &row) {
        row.set(kHourText, QString::number(row.value(kHour).toInt()).leftJustified(2, QLatin1Char(' ')) + QStringLiteral("点"));
    };
    // Margin and divisor are both net of returns: 180 on 450 is 40 percent. Dividing by XSJE would
    // mix a net margin with gross sales.
    d.rates = {{QStringLiteral("XSMLL"), QStringLiteral("XSML"), QStringLiteral("SXJE")}};
    // Each entry pairs a choice with the field it ranks by; the last names no field and so turns
    // ranking off.
    d.ranks = {{QStringLiteral("销售数量排行榜"), QStringLiteral("SXSL")},
               {QStringLiteral("销售金额排行榜"), QStringLiteral("SXJE")},
               {QStringLiteral("销售毛利排行榜"), QStringLiteral("XSML")},
               {QStringLiteral("销售毛利率排行榜"), QStringLiteral("XSMLL")},
               {QStringLiteral("不使用排行榜功能"), QString()}};
    d.rankColumns = 3;
    // The chart plots the net amount, labelled with the hour's text instead of the bare number.
    d.chart.value = QStringLiteral("SXJE");
    d.chart.label = kHourText;
    d.chart.title = QStringLiteral("销售开单情况");
    return d;
}

TFormXS108::TFormXS108(QWidget *owner) : ReportWindow(owner, HourlySalesDef())
{
    if (ui::DataGridColumn *column = Grid()->columnByField(kHourText))
        column->setTitleAlignment(Qt::AlignCenter);
}
TFormXS108::~TFormXS108() = default;

} // namespace lumora::reports
