/*
 * Reports money received and paid, read from the settlement rows of audited documents, in three
 * windows: summed by a chosen grouping, summed by settlement method, and listed by document. The
 * table in MoneyFlowKinds drives them: each kind gives one query, and its column, number and
 * direction decide where the sum goes. The method window opens the document window through
 * openAnalysis, which hands over period, filters and method and starts the search. There
 * collectArguments stores the chosen kind and method, and bindKinds turns the kind into one bound
 * state per query.
 */
#include "reports/settlement/money_flow.h"

#include "admin/opener.h"
#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_routines.h"
#include "core/lists/period_panel.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QSqlQuery>

namespace lumora::reports {

using forms::ListFilter;
using Date = ReportGrouping::Date;

namespace {

const QString kAll = QStringLiteral("%");
const QString kAllKinds = QStringLiteral("全部");
const QString kCode = QStringLiteral("BM");
const QString kName = QStringLiteral("MC");
// These three columns are not selected by a query; addAmountColumns derives them from the kinds'
// columns.
const QString kReceived = QStringLiteral("SK_HJ");
const QString kPaid = QStringLiteral("FK_HJ");
const QString kBalance = QStringLiteral("SFKJE");

// The argument a kind's statements test against Z.SH: "T" while the kind is chosen, a state no
// document has otherwise, so the choice stays a bound value.
QString kindArgument(const MoneyFlowKind &k)
{
    return QStringLiteral("kind.") + k.header;
}

void bindKinds(forms::ListArguments &arguments)
{
    // A missing or empty value counts as all kinds. With 收款单 chosen, the argument "kind.SKD_ZB"
    // becomes "T" and those of the other kinds "-", so the other queries still run but find
    // nothing. A text that matches no kind gives "-" throughout.
    const QString chosen = arguments.value(kKindArgument, kAllKinds);
    for (const MoneyFlowKind &k : MoneyFlowKinds())
        arguments.insert(kindArgument(k),
                         chosen.isEmpty() || chosen == kAllKinds || chosen == k.name ? QStringLiteral("T")
                                                                                     : QStringLiteral("-"));
}

QList<ListFilter> commonFilters()
{
    // These filters test the document header alone, so each header table in MoneyFlowKinds must be
    // given the alias Z and have these columns.
    return {ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department")),
            ListFilter::equal(QStringLiteral("Z.JBRBM"), kHandlerArgument),
            ListFilter::equal(QStringLiteral("Z.ZDR"), kMakerArgument),
            ListFilter::equal(QStringLiteral("Z.SHR"), kAuditorArgument)};
}

// The fifteen amount columns of the summary and the detail, and their derived totals.
void addAmountColumns(ReportDef &d)
{
    // An entry holds the target column, the columns added and the columns subtracted. The add
    // lists grow along with the visible columns, so a new kind enters its total simply by being in
    // the table.
    ReportDerived in{kReceived, {}, {}}, out{kPaid, {}, {}};
    const auto caption = [](const MoneyFlowKind &k) {
        return (k.in ? QStringLiteral("收款|") : QStringLiteral("付款|")) + k.name;
    };
    for (const MoneyFlowKind &k : MoneyFlowKinds())
        if (k.in) {
            d.columns << AmountColumn(k.column, caption(k));
            in.add << k.column;
        }
    d.columns << AmountColumn(kReceived, QStringLiteral("收款|合计"));
    for (const MoneyFlowKind &k : MoneyFlowKinds())
        if (!k.in) {
            d.columns << AmountColumn(k.column, caption(k), k.column == QLatin1String("FK_FSD") ? 14 : 10);
            out.add << k.column;
        }
    d.columns << AmountColumn(kPaid, QStringLiteral("付款|合计")) << AmountColumn(kBalance, QStringLiteral("余额"));
    // The balance is taken from the two totals, so they stand before it: 500 received and 80 paid
    // give 420.
    d.derived = {in, out, {kBalance, {kReceived}, {kPaid}}};
}

// One statement per kind: `select` + " from " + the kind's tables, merged by the key.
void addKindStatements(ReportDef &d, const QString &select, const QString &tail)
{
    bool first = true;
    for (const MoneyFlowKind &k : MoneyFlowKinds()) {
        ReportQuery q = AuditedStatement(select, k.header + QStringLiteral(" Z,") + k.settlement + QStringLiteral(" J"),
                                         QStringLiteral("Z.ID=J.ID"), tail, commonFilters());
        // The first query starts the result and later ones join rows with the same key, so a
        // method with 500 in SK_XSD and 80 in FK_XTD shows both amounts in one row.
        q.merge = first ? ReportQuery::Merge::Append : ReportQuery::Merge::Merge;
        // Matches the select list by position: two key columns, then the sum, which is added to
        // the kind's own column. A caller's select text has to keep to this shape.
        q.fields = {kCode, kName, QLatin1Char('+') + k.column};
        d.statements << q;
        first = false;
    }
}

QString periodText(forms::ListWindow &window, bool end)
{
    const QDateEdit *picker = end ? window.DateTo() : window.DateFrom();
    return picker ? picker->date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

void selectByData(QComboBox *box, const QString &key)
{
    // For a key that the box lacks, findData returns -1, which max turns into the first row.
    if (box && key != kAll)
        box->setCurrentIndex(std::max(0, box->findData(key)));
}

QString boxKey(const QComboBox *box)
{
    // A missing box and an item without data both mean no restriction.
    const QString key = box ? box->currentData().toString() : QString();
    return key.isEmpty() ? kAll : key;
}

// JS102's double click: the analysis on the same period and filters, with the row's method.
void openAnalysis(forms::ListWindow &window)
{
    // The employee boxes read below are reached through ReportWindow, hence the cast. A row
    // without a method code opens nothing.
    auto *detail = qobject_cast<ReportWindow *>(&window);
    const QString method = window.Rows().FieldByName(kCode).AsString();
    if (!detail || method.isEmpty())
        return;
    TFormJS107 *analysis = core::ShowForm<TFormJS107>();
    QCoreApplication::processEvents();
    // The department first: choosing it refills the analysis' employee boxes.
    selectByData(analysis->DepartmentBox(), boxKey(detail->DepartmentBox()));
    selectByData(analysis->DBLookupComboBox_JBR, boxKey(detail->DBLookupComboBox_JBR));
    selectByData(analysis->DBLookupComboBox_ZDR, boxKey(detail->DBLookupComboBox_ZDR));
    selectByData(analysis->DBLookupComboBox_SHR, boxKey(detail->DBLookupComboBox_SHR));
    if (detail->DateFrom() && analysis->DateFrom())
        analysis->DateFrom()->setDate(detail->DateFrom()->date());
    if (detail->DateTo() && analysis->DateTo())
        analysis->DateTo()->setDate(detail->DateTo()->date());
    // Goes through SetMethod rather than selectByData: the row's method may be missing from the
    // box, and selectByData would then fall back to the first entry, which stands for all methods.
    analysis->SetMethod(method, window.Rows().FieldByName(kName).AsString());
    // Comes last, as the search reads the controls set above.
    analysis->tbHZClick();
}

} // namespace

const QList<MoneyFlowKind> &MoneyFlowKinds()
{
    // An entry holds the name, header table, settlement table, amount column, order within a day,
    // whether money comes in, and whether the header has a partner, the last given only where it
    // is false. The name is more than a caption: it is compared with the kind box's text, stored
    // in LX and passed to OpenDocumentForm. A new kind therefore also needs its entry in the box
    // that TFormJS107 fills.
    static const QList<MoneyFlowKind> kinds = {
        {QStringLiteral("销售订货单"), QStringLiteral("XDD_ZB"), QStringLiteral("XDD_JS"), QStringLiteral("SK_XDD"), 0, true},
        {QStringLiteral("销售出库单"), QStringLiteral("XSD_ZB"), QStringLiteral("XSD_JS"), QStringLiteral("SK_XSD"), 1, true},
        {QStringLiteral("采购退货单"), QStringLiteral("THD_ZB"), QStringLiteral("THD_JS"), QStringLiteral("SK_THD"), 2, true},
        {QStringLiteral("收款单"), QStringLiteral("SKD_ZB"), QStringLiteral("SKD_JS"), QStringLiteral("SK_SKD"), 3, true},
        {QStringLiteral("收入单"), QStringLiteral("SRD_ZB"), QStringLiteral("SRD_JS"), QStringLiteral("SK_SRD"), 4, true},
        {QStringLiteral("充值单"), QStringLiteral("CZD_ZB"), QStringLiteral("CZD_JS"), QStringLiteral("SK_CZD"), 5, true},
        // Purchase orders share 7 with sales returns: within a date both follow receiving notes.
        {QStringLiteral("采购订货单"), QStringLiteral("DHD_ZB"), QStringLiteral("DHD_JS"), QStringLiteral("FK_DHD"), 7, false},
        {QStringLiteral("采购入库单"), QStringLiteral("RKD_ZB"), QStringLiteral("RKD_JS"), QStringLiteral("FK_RKD"), 6, false},
        {QStringLiteral("销售退货单"), QStringLiteral("XTD_ZB"), QStringLiteral("XTD_JS"), QStringLiteral("FK_XTD"), 7, false},
        {QStringLiteral("付款单"), QStringLiteral("FKD_ZB"), QStringLiteral("FKD_JS"), QStringLiteral("FK_FKD"), 8, false},
        {QStringLiteral("支出单"), QStringLiteral("ZCD_ZB"), QStringLiteral("ZCD_JS"), QStringLiteral("FK_ZCD"), 9, false},
        {QStringLiteral("待摊费用发生单"), QStringLiteral("FSD_ZB"), QStringLiteral("FSD_JS"), QStringLiteral("FK_FSD"), 10,
         false, false},
    };
    return kinds;
}

ReportDef MoneyFlowSummaryDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormJS101");
    d.caption = QStringLiteral("收款付款情况汇总表");
    d.code = QStringLiteral("JS101");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("日期范围:");
    d.key = kCode;
    d.totalField = kName;
    // Codes and names as wide as their sources: a cut would merge makers sharing a beginning.
    // The code column is the frame's: a day or month shows there, other groupings' codes too.
    d.columns = {PlainColumn(kCode, QStringLiteral("编码"), db::FieldType::String, 50),
                 PlainColumn(kName, QStringLiteral("日期"), db::FieldType::String, 50)};
    addAmountColumns(d);
    d.groupings = {ReportGrouping::columns(QStringLiteral("部门"), QStringLiteral("Z.BMBM"), QStringLiteral("Z.BMMC")),
                   ReportGrouping::byDate(QStringLiteral("日期"), Date::Day),
                   ReportGrouping::byDate(QStringLiteral("年月"), Date::Month),
                   ReportGrouping::columns(QStringLiteral("经办人"), QStringLiteral("Z.JBRBM"), QStringLiteral("Z.JBRMC")),
                   ReportGrouping::columns(QStringLiteral("制单人"), QStringLiteral("Z.ZDR"), QStringLiteral("Z.ZDR")),
                   ReportGrouping::columns(QStringLiteral("审核人"), QStringLiteral("Z.SHR"), QStringLiteral("Z.SHR"))};
    d.grouping = QStringLiteral("日期");
    // The same {group} stands in the select and in the group by, so the two stay equal whichever
    // grouping is chosen.
    addKindStatements(d, QStringLiteral("select {group},sum(J.JSJE)"), QStringLiteral("group by {group}"));
    d.arguments = AuditedOnly;
    return d;
}

ReportDef MoneyFlowMethodsDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormJS102");
    d.caption = QStringLiteral("收款付款情况明细表");
    d.code = QStringLiteral("JS102");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("日期范围:");
    d.groupingInTitle = false;
    d.key = kCode;
    d.totalField = kName;
    // A method as the settlement rows name it: one gone from BM_JSFS keeps its row.
    d.columns = {PlainColumn(kCode, QStringLiteral("结算方式|编码"), db::FieldType::String, 6),
                 PlainColumn(kName, QStringLiteral("结算方式|名称"), db::FieldType::String, 30)};
    addAmountColumns(d);
    d.boxes.employees = true;
    // Grouped by method instead of {group}: J.BM and J.MC land in the two key columns, and the
    // code is what openAnalysis passes on.
    addKindStatements(d, QStringLiteral("select J.BM,J.MC,sum(J.JSJE)"), QStringLiteral("group by J.BM,J.MC"));
    d.arguments = AuditedOnly;
    d.drillDown = openAnalysis;
    return d;
}

ReportDef MoneyFlowDocumentsDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormJS107");
    d.caption = QStringLiteral("收款付款情况分析表");
    d.code = QStringLiteral("JS107");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat | forms::ButtonExit;
    d.groupingInTitle = false;
    d.print.paper = 8;
    d.print.landscape = true;
    d.print.titleAlignment = 1;
    d.print.computerDate = true;
    d.key = QStringLiteral("ID");
    // The day first, then the kind's number, then the document number. The compute step below
    // removes the time of day, without which the second key would hardly take effect.
    d.order = QStringLiteral("RQ;SORT;ID");
    // The runner keeps the total row last, whatever the time or date of the documents.
    d.totals = forms::TotalRow::Last;
    d.totalField = QStringLiteral("LX");
    d.totalCaption = QStringLiteral("合 计");
    d.totalValues = {{QStringLiteral("SORT"), 99}};
    forms::ListColumn date = PlainColumn(QStringLiteral("RQ"), QStringLiteral("单据日期"), db::FieldType::DateTime);
    date.format = QStringLiteral("yyyy-MM-dd");
    d.columns = {PlainColumn(QStringLiteral("SORT"), QString(), db::FieldType::Integer),
                 date,
                 PlainColumn(QStringLiteral("LX"), QStringLiteral("单据类型"), db::FieldType::String, 16),
                 PlainColumn(QStringLiteral("ID"), QStringLiteral("单据编号"), db::FieldType::String, 16),
                 PlainColumn(QStringLiteral("ZY"), QStringLiteral("摘要"), db::FieldType::String, 50),
                 AmountColumn(QStringLiteral("ZJ"), QStringLiteral("金额|增加")),
                 AmountColumn(QStringLiteral("JS"), QStringLiteral("金额|减少")),
                 PlainColumn(QStringLiteral("DWMC"), QStringLiteral("往来单位"), db::FieldType::String, 50),
                 PlainColumn(QStringLiteral("JBRMC"), QStringLiteral("经办人"), db::FieldType::String, 10),
                 PlainColumn(QStringLiteral("BZ"), QStringLiteral("备注"), db::FieldType::String, 200)};
    d.boxes.employees = true;
    for (const MoneyFlowKind &k : MoneyFlowKinds()) {
        // A kind without a partner does not select Z.DWMC. Since q.fields is cut from the same
        // text, the two lists stay parallel and the partner column is just not filled for that
        // kind.
        const QString texts = k.partner ? QStringLiteral("Z.RQ,Z.ID,Z.ZY,Z.BZ,Z.DWMC,Z.JBRMC")
                                        : QStringLiteral("Z.RQ,Z.ID,Z.ZY,Z.BZ,Z.JBRMC");
        QList<ListFilter> filters = commonFilters();
        // The kind's own argument is bound here, so a kind not chosen is compared with "-" and
        // returns no rows, while the SQL text stays the same for each choice.
        filters << ListFilter::equal(QStringLiteral("J.BM"), kMethodArgument)
                << ListFilter::exact(QStringLiteral("Z.SH"), kindArgument(k));
        // A document can have several settlement rows; they are summed, and documents whose sum is
        // 0 are left out. The descriptive columns are repeated in the group by because they are
        // selected beside the sum.
        ReportQuery q = AuditedStatement(QStringLiteral("select ") + texts + QStringLiteral(",sum(J.JSJE)"),
                                         k.header + QStringLiteral(" Z,") + k.settlement + QStringLiteral(" J"),
                                         QStringLiteral("Z.ID=J.ID"),
                                         QStringLiteral("group by ") + texts + QStringLiteral(" having sum(J.JSJE)<>0"),
                                         filters);
        q.fields = texts.split(QLatin1Char(','));
        // Cuts off the first two characters: "Z.RQ" becomes "RQ", the report column. Names in
        // texts therefore need an alias of one letter.
        for (QString &f : q.fields)
            f = f.mid(2);
        q.fields << QLatin1Char('+') + (k.in ? QStringLiteral("ZJ") : QStringLiteral("JS"));
        q.fixed = {{QStringLiteral("SORT"), k.sort}, {QStringLiteral("LX"), k.name}};
        d.statements << q;
    }
    // Ordered by the day: within one, the kind's number orders, not the time of day.
    d.compute = [](ReportRow &row) {
        // A receiving note (6) at 9:00 and a sales order (0) at 16:00 of the same day both move to
        // midnight, so the sales order is listed first. A row without a valid date is left as it
        // is.
        const QDateTime at = row.value(QStringLiteral("RQ")).toDateTime();
        if (at.isValid())
            row.set(QStringLiteral("RQ"), QDateTime(at.date(), QTime(0, 0)));
    };
    d.arguments = [](forms::ListArguments &arguments) {
        AuditedOnly(arguments);
        // Reads the kind that collectArguments stored and adds the arguments which the Z.SH
        // filters above refer to.
        bindKinds(arguments);
    };
    d.print.variables = [](forms::ListWindow &window) {
        QVariantMap values{{QStringLiteral("起始日期"), periodText(window, false)},
                           {QStringLiteral("截止日期"), periodText(window, true)}};
        if (auto *a = qobject_cast<TFormJS107 *>(&window)) {
            values.insert(QStringLiteral("单据类型"), a->ComboBox_DJLX->currentText());
            values.insert(QStringLiteral("结算方式"), a->DBLookupComboBox_JSFS->currentText());
            values.insert(QStringLiteral("经办人"), a->DBLookupComboBox_JBR->currentText());
            values.insert(QStringLiteral("制单人"), a->DBLookupComboBox_ZDR->currentText());
            values.insert(QStringLiteral("审核人"), a->DBLookupComboBox_SHR->currentText());
        }
        return values;
    };
    d.drillDown = [](forms::ListWindow &window) {
        // LX holds the kind's name, which tells OpenDocumentForm what to open; a row without a
        // document number opens nothing.
        const QString number = window.Rows().FieldByName(QStringLiteral("ID")).AsString();
        if (!number.isEmpty())
            admin::OpenDocumentForm(&window, window.Rows().FieldByName(QStringLiteral("LX")).AsString(), number);
    };
    return d;
}

// ---- the windows ---------------------------------------------------------------------------

TFormJS101::TFormJS101(QWidget *owner) : ReportWindow(owner, MoneyFlowSummaryDef()) {}
TFormJS101::~TFormJS101() = default;

TFormJS102::TFormJS102(QWidget *owner) : ReportWindow(owner, MoneyFlowMethodsDef())
{
    Grid()->setToolTip(QStringLiteral("双击 －收款付款情况分析"));
}
TFormJS102::~TFormJS102() = default;

TFormJS107::TFormJS107(QWidget *owner) : ReportWindow(owner, MoneyFlowDocumentsDef())
{
    const auto labelled = [this](const QString &label, QWidget *w) {
        // Both inserts go before the last item of the row, so label and control land side by side
        // and in call order.
        ControlRow()->insertWidget(ControlRow()->count() - 1, new QLabel(label, this));
        ControlRow()->insertWidget(ControlRow()->count() - 1, w);
    };
    DBLookupComboBox_JSFS = new QComboBox(this);
    DBLookupComboBox_JSFS->setObjectName(QStringLiteral("DBLookupComboBox_JSFS"));
    // "全部" lives in the box only, never in BM_JSFS.
    DBLookupComboBox_JSFS->addItem(kAllKinds, kAll);
    core::MainDb().read(QStringLiteral("select BM,MC from BM_JSFS where QY_FLAG=? and LX<? order by BM"),
                        {QStringLiteral("T"), 9}, [this](QSqlQuery &q) {
                            while (q.next())
                                DBLookupComboBox_JSFS->addItem(q.value(1).toString(), q.value(0).toString());
                        });
    labelled(QStringLiteral("结算方式："), DBLookupComboBox_JSFS);
    ComboBox_DJLX = new QComboBox(this);
    ComboBox_DJLX->setObjectName(QStringLiteral("ComboBox_DJLX"));
    ComboBox_DJLX->setMaxVisibleItems(20);
    // The kind is passed on as text, so the names added here must equal those in MoneyFlowKinds
    // exactly; for a differing name bindKinds would set "-" for each kind and the report would be
    // empty.
    ComboBox_DJLX->addItem(kAllKinds);
    // The box lists the kinds in the menu's order, purchases first.
    for (const char *name : {"采购订货单", "采购入库单", "采购退货单", "销售订货单", "销售出库单", "销售退货单", "充值单",
                             "收款单", "付款单", "收入单", "支出单", "待摊费用发生单"})
        ComboBox_DJLX->addItem(QString::fromUtf8(name));
    labelled(QStringLiteral("单据类型："), ComboBox_DJLX);
}
TFormJS107::~TFormJS107() = default;

void TFormJS107::SetMethod(const QString &code, const QString &name)
{
    // The box is filled with enabled methods under the LX limit only, while the method report can
    // show others found in settlement rows. Such a method is added here with its code as data, so
    // a later call finds it.
    int at = DBLookupComboBox_JSFS->findData(code);
    if (at < 0) {
        DBLookupComboBox_JSFS->addItem(name, code);
        at = DBLookupComboBox_JSFS->count() - 1;
    }
    DBLookupComboBox_JSFS->setCurrentIndex(at);
}

void TFormJS107::collectArguments()
{
    // The base class goes first, so the two arguments set here are added to its own and are not
    // overwritten by them.
    ReportWindow::collectArguments();
    SetArgument(kMethodArgument, boxKey(DBLookupComboBox_JSFS));
    SetArgument(kKindArgument, ComboBox_DJLX->currentText());
}

} // namespace lumora::reports
