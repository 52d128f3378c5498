/*
 * Builds the customer flow report from four grouped statements (all slips, all returns, the
 * members' slips, the members' returns) whose figures meet in one row per day or per handler, with
 * XM as the key. CustomerFlowDef describes columns, statements and rates; RunCustomerFlow runs it
 * into a dataset, and TFormXS110 puts it behind two radio buttons. The grouping travels as its
 * display text, so the same strings serve as button captions, as choices in the definition and as
 * values to compare. The heading of XM depends on that choice and is set again after a run and
 * after a click.
 */
#include "reports/sales/customer_flow.h"

#include "core/pickers/picker.h"
#include "platform/ui/data_grid.h"
#include "schema/catalog.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <algorithm>

namespace lumora::reports {

using forms::ListFilter;

namespace {

const QString kGroup = QStringLiteral("XM");

// A count of documents: summed in the total row, empty when 0.
forms::ListColumn countColumn(const QString &field, const QString &caption)
{
    forms::ListColumn c = AmountColumn(field, caption);
    c.type = db::FieldType::Integer;
    c.scale = 0;
    return c;
}

// One of the four statements: slips or returns, all of them or the members' only.
ReportQuery flowStatement(const QString &header, bool members, bool back)
{
    ReportQuery q;
    // The columns are taken by position: {group} gives the first two, and the sums must stand in
    // the same order as the names in "sums" below. The members' variant leaves out cost and margin
    // because the report has no members' columns for them.
    q.select = members ? QStringLiteral("select {group},sum(Z.ZJE),count(1) from %1 Z,BM_WLDW W").arg(header)
                       : QStringLiteral("select {group},sum(Z.ZJE),sum(Z.ZCB),sum(Z.ZML),count(1) from %1 Z").arg(header);
    q.filters = {ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                 ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department"))};
    // Membership is read from the joined W record, not from the document. count(1) counts joined
    // rows, so it equals the number of documents as long as one W record matches each.
    if (members) {
        q.joins = QStringLiteral("Z.DWBM=W.BM");
        q.filters.prepend(ListFilter::fixed(QStringLiteral("W.DWLX=?"), {3}));
    }
    q.period = QStringLiteral("Z.RQ");
    q.tail = QStringLiteral("group by {group}");
    // The slips of all customers lay down the rows; the other three statements are merged into
    // them.
    q.merge = header == QLatin1String("XSD_ZB") && !members ? ReportQuery::Merge::Append : ReportQuery::Merge::Merge;
    // Returns go into the same fields with a minus. A day with 50 slips over 5000 and 2 returns
    // over 200 ends with KL 48 and ZJE 4800, hence an average ticket KDJ of 100.
    const QString sign = back ? QStringLiteral("-") : QStringLiteral("+");
    // The group is selected twice (code and name); the second is not kept.
    q.fields = {kGroup, QString()};
    const QStringList sums = members ? QStringList{QStringLiteral("HYJE"), QStringLiteral("HYKL")}
                                     : QStringList{QStringLiteral("ZJE"), QStringLiteral("ZCB"), QStringLiteral("MLE"),
                                                   QStringLiteral("KL")};
    for (const QString &f : sums)
        q.fields << sign + f;
    return q;
}

// Labels the dataset's field, not the grid's column. Without an XM field it does nothing, so it
// may be called before a search has filled the rows.
void captionGroup(db::Dataset &rows, const QString &grouping)
{
    if (db::Field *group = rows.FindField(kGroup))
        group->SetDisplayLabel(CustomerFlowGroupCaption(grouping));
}

} // namespace

// This text is also the identity of the choice: the definition, the radio button and the
// comparisons take it from here, so a change of wording stays consistent.
QString CustomerFlowByDate()
{
    return QStringLiteral("按日期汇总");
}

QString CustomerFlowByHandler()
{
    return QStringLiteral("按经办人汇总");
}

// Whatever is not the handler choice, the empty string included, is captioned as a date.
QString CustomerFlowGroupCaption(const QString &grouping)
{
    return grouping == CustomerFlowByHandler() ? QStringLiteral("经办人") : QStringLiteral("销售日期");
}

ReportDef CustomerFlowDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormXS110");
    d.caption = QStringLiteral("销售客流分析表");
    d.code = QStringLiteral("XS110");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat
                | forms::ButtonExit;
    d.period = forms::ListPeriod::MonthStart;
    d.print.periodHeader = QStringLiteral("开单日期:");
    d.print.variables = [](forms::ListWindow &window) {
        QVariantMap values;
        const auto *report = qobject_cast<ReportWindow *>(&window);
        // A window that is not a ReportWindow has no grouping to ask for; the empty text then
        // yields the date caption.
        values.insert(QStringLiteral("项目"), CustomerFlowGroupCaption(report ? report->Grouping() : QString()));
        if (window.DateFrom() && window.DateTo()) {
            // The pickers hold days, so the times are added as text to print the span from the
            // first second of the first day to the last second of the last.
            values.insert(QStringLiteral("起始日期"),
                          window.DateFrom()->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
            values.insert(QStringLiteral("截止日期"),
                          window.DateTo()->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59"));
        }
        return values;
    };
    d.groupingInTitle = false;
    // The grouping is chosen with the radio buttons that TFormXS110 builds itself.
    d.ownGroupingControls = true;
    d.key = kGroup;
    d.totalField = kGroup;
    d.totalCaption = QStringLiteral("合计");
    // Dates and names ascending; the total row after them.
    d.totals = forms::TotalRow::Last;
    // Cost, margin rate and margin: with the sales amount beside them, either of the last two is
    // enough to work out the cost.
    d.costColumns = QStringLiteral("[ZCB][MLL][MLE]");

    // As wide as a handler's name, so two handlers never share a row.
    const int width = std::max(10, schema::columnInfo(QStringLiteral("XSD_ZB"), QStringLiteral("JBRMC")).width);
    d.columns = {PlainColumn(kGroup, CustomerFlowGroupCaption(CustomerFlowByDate()), db::FieldType::String, width),
                 AmountColumn(QStringLiteral("ZJE"), QStringLiteral("总金额")),
                 AmountColumn(QStringLiteral("ZCB"), QStringLiteral("总成本")),
                 countColumn(QStringLiteral("KL"), QStringLiteral("客流(人次)")),
                 PlainColumn(QStringLiteral("KDJ"), QStringLiteral("客单价(元/人次)"), db::FieldType::Float),
                 AmountColumn(QStringLiteral("HYJE"), QStringLiteral("会员金额")),
                 countColumn(QStringLiteral("HYKL"), QStringLiteral("会员客流(人次)")),
                 PlainColumn(QStringLiteral("HYKDJ"), QStringLiteral("会员客单价(元/人次)"), db::FieldType::Float),
                 PlainColumn(QStringLiteral("HYXFZB"), QStringLiteral("会员消费占比(%)"), db::FieldType::Float),
                 PlainColumn(QStringLiteral("MLL"), QStringLiteral("毛利率(%)"), db::FieldType::Float),
                 AmountColumn(QStringLiteral("MLE"), QStringLiteral("毛利额"))};
    // Averages and shares are empty at 0 like the figures.
    for (forms::ListColumn &c : d.columns)
        if (c.type == db::FieldType::Float)
            c.blankZero = true;
    // For handlers the code and the name are both Z.JBRMC: rows are grouped by the name written on
    // the document, and no employee table has to be joined.
    d.groupings = {ReportGrouping::byDate(CustomerFlowByDate(), ReportGrouping::Date::Day),
                   ReportGrouping::columns(CustomerFlowByHandler(), QStringLiteral("Z.JBRMC"), QStringLiteral("Z.JBRMC"))};
    d.grouping = CustomerFlowByDate();
    // The order counts: the first statement is the one marked Append, and the others merge into
    // what it left.
    d.statements = {flowStatement(QStringLiteral("XSD_ZB"), false, false),
                    flowStatement(QStringLiteral("XTD_ZB"), false, true),
                    flowStatement(QStringLiteral("XSD_ZB"), true, false),
                    flowStatement(QStringLiteral("XTD_ZB"), true, true)};
    // The total row's come from its own totals, empty where the divisor's total is not above 0.
    d.rates = {{QStringLiteral("KDJ"), QStringLiteral("ZJE"), QStringLiteral("KL"), 1},
               {QStringLiteral("HYKDJ"), QStringLiteral("HYJE"), QStringLiteral("HYKL"), 1},
               {QStringLiteral("MLL"), QStringLiteral("MLE"), QStringLiteral("ZJE")},
               {QStringLiteral("HYXFZB"), QStringLiteral("HYJE"), QStringLiteral("ZJE")}};
    // The column definition carries the date caption, so XM is captioned again for the grouping in
    // force once a search is done.
    d.afterSearch = [](forms::ListWindow &window) {
        if (auto *report = qobject_cast<ReportWindow *>(&window))
            captionGroup(window.Rows(), report->Grouping());
    };
    return d;
}

// Passes the grouping on as the choice to run and returns the refusal text of RunReport. An empty
// text means the run went through, and only then are the rows captioned.
QString RunCustomerFlow(db::Connection &connection, const forms::ListArguments &arguments, const forms::ListRun &run,
                        const QString &grouping, db::Dataset &rows)
{
    const QString refusal = RunReport(connection, CustomerFlowDef(), arguments, run, {grouping}, rows);
    if (refusal.isEmpty())
        captionGroup(rows, grouping);
    return refusal;
}

// ---- the window ----------------------------------------------------------------------------

TFormXS110::TFormXS110(QWidget *owner) : ReportWindow(owner, CustomerFlowDef())
{
    // Index of the row's last item, the stretch. Inserting at this index and the ones after it
    // keeps the new controls in order and pushes the stretch to the right.
    const int stretch = ControlRow()->count() - 1;
    lbSumType = new QLabel(QStringLiteral("汇总方式："), this);
    lbSumType->setObjectName(QStringLiteral("lbSumType"));
    ControlRow()->insertWidget(stretch, lbSumType);
    m_groupings = new QButtonGroup(this);
    RB1 = new QRadioButton(CustomerFlowByDate(), this);
    RB1->setObjectName(QStringLiteral("RB1"));
    RB2 = new QRadioButton(CustomerFlowByHandler(), this);
    RB2->setObjectName(QStringLiteral("RB2"));
    m_groupings->addButton(RB1, 0);
    m_groupings->addButton(RB2, 1);
    ControlRow()->insertWidget(stretch + 1, RB1);
    ControlRow()->insertWidget(stretch + 2, RB2);
    // Checked before the signal is connected; idClicked answers to clicks and not to setChecked,
    // which is why the constructor calls RB1Click itself at the end.
    RB1->setChecked(true);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(QStringLiteral("1、总金额指销售商品的金额合计（减去退货总金额）。\n"
                                       "2、客流指销售开单单数合计（减去退货单单数）。\n"
                                       "3、客单价=总金额/客流。\n"
                                       "4、会员金额指会员购买商品的金额合计（减去会员退货总金额）。\n"
                                       "5、会员客流指会员销售开单单数合计（减去会员退货单单数）。\n"
                                       "6、会员客单价=会员金额/会员客流。\n"
                                       "7、会员消费占比=会员金额/总金额。"));
    // Room for about four of the seven lines; the scroll bar, which is always on, reaches the
    // rest.
    Memo1->setFixedHeight(Memo1->fontMetrics().lineSpacing() * 4 + 8);
    ControlRow()->insertWidget(stretch + 3, Memo1, 1);

    connect(m_groupings, &QButtonGroup::idClicked, this, [this] { core::RunGuarded(this, [this] { RB1Click(); }); });
    RB1Click();
}

TFormXS110::~TFormXS110() = default;

// RB2 is null until the constructor has made it, and the date grouping is the answer until then.
// The buttons share an exclusive group, so testing one of them is enough.
QString TFormXS110::Grouping() const
{
    return RB2 && RB2->isChecked() ? CustomerFlowByHandler() : CustomerFlowByDate();
}

// Serves both buttons, reading the choice from Grouping() rather than from the button clicked.
void TFormXS110::RB1Click()
{
    // Rows totalled by day would be wrong under a handler heading and the other way round, so they
    // are dropped and the user searches again.
    if (Rows().Active())
        Rows().EmptyDataSet();
    const QString caption = CustomerFlowGroupCaption(Grouping());
    // The grid's title and the field's label are separate texts, and both have to follow the
    // grouping.
    if (ui::DataGridColumn *group = Grid()->columnByField(kGroup))
        group->setTitle(caption);
    captionGroup(Rows(), Grouping());
}

} // namespace lumora::reports
