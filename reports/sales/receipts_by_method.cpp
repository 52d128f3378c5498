/*
 * Sums money by settlement method, one row per group and one column per method.
 * ReceiptsByMethodDef turns the method list into columns and builds one statement per document
 * kind, all merged into the same group rows. FinishReceiptsByMethod then captions the group column
 * and decides whether the catch-all column shows; the window reaches it through afterSearch, while
 * RunReceiptsByMethod calls it directly. The window answers Grouping() from its own radio buttons,
 * whose texts are also the grouping names of the definition.
 */
#include "reports/sales/receipts_by_method.h"

#include "core/dm.h"
#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSqlQuery>

namespace lumora::reports {

using forms::ListFilter;

namespace {

const QString kName = QStringLiteral("MC");
const QString kTotal = QStringLiteral("HJ");
const QString kOther = QStringLiteral("QT");
const QString kMethodPrefix = QStringLiteral("J");

// The choice text serves as button label, grouping name and lookup key of ReceiptGroupCaption, so
// all three are taken from this table.
struct Grouping
{
    const char *choice;
    const char *column;
    const char *caption;
};

// The order counts: button i takes entry i, and entry 1 is the definition's default. The window's
// loop and RB1 to RB4 expect exactly four entries.
const Grouping kGroupings[] = {
    {"按经办人汇总", "Z.JBRMC", "经办人"},
    {"按制单人汇总", "Z.ZDR", "制单人"},
    {"按审核人汇总", "Z.SHR", "审核人"},
    {"按部门汇总", "Z.BMMC", "部门"},
};

// One kind of document: its header and settlement rows, and whether its money counts against.
struct Kind
{
    const char *header;
    const char *settlement;
    bool back;
};

// One statement text serves all four pairs, so each header must offer ID, SH, BMBM, RQ and the
// grouping columns, and each settlement table ID, BM and JSJE.
const Kind kKinds[] = {
    {"XSD_ZB", "XSD_JS", false}, // sales slips
    {"XTD_ZB", "XTD_JS", true},  // sales returns
    {"CZD_ZB", "CZD_JS", false}, // member recharges
    {"SKD_ZB", "SKD_JS", false}, // receipts of money
};

const QString kIniSection = QStringLiteral("XS109");
const QString kIniKey = QStringLiteral("SumType");

} // namespace

QList<ReceiptMethod> ReceiptMethods(db::Connection &connection)
{
    QList<ReceiptMethod> methods;
    // The order by fixes the order of the method columns as well.
    QSqlQuery q = connection.query(QStringLiteral("select BM,MC from BM_JSFS where LX<? and QY_FLAG=? order by BM"),
                                   {9, QStringLiteral("T")});
    while (q.next())
        methods.append({q.value(0).toString(), q.value(1).toString()});
    return methods;
}

QString ReceiptGroupCaption(const QString &grouping)
{
    for (const Grouping &g : kGroupings)
        if (grouping == QString::fromUtf8(g.choice))
            return QString::fromUtf8(g.caption);
    // A text outside the table gives an empty caption, not an error.
    return {};
}

ReportDef ReceiptsByMethodDef(const QList<ReceiptMethod> &methods)
{
    ReportDef d;
    d.formName = QStringLiteral("FormXS109");
    d.caption = QStringLiteral("销售收款明细表");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit;
    d.print.periodHeader = QStringLiteral("日期范围:");
    d.groupingInTitle = false;
    d.ownGroupingControls = true;
    d.key = kName;
    d.totalField = kName;
    d.totalCaption = QStringLiteral("合计");
    // Ascending by the total, empty totals first; a total row sorted among them would land
    // between negative and positive groups, so it stays last.
    d.totals = forms::TotalRow::Last;
    d.order = kTotal + QStringLiteral(";") + kName;

    d.columns = {PlainColumn(kName, QStringLiteral("经办人"), db::FieldType::String, 50),
                 AmountColumn(kTotal, QStringLiteral("合计"))};
    // HJ adds up every method column and QT, so 100 and 50 in two methods and 5 in QT make 155.
    // Without QT among the addends, money that has no column would be missing from the total.
    ReportDerived total{kTotal, {}, {}};
    for (const ReceiptMethod &m : methods) {
        d.columns << AmountColumn(kMethodPrefix + m.code, m.name);
        total.add << kMethodPrefix + m.code;
    }
    // Kind 9, disabled or newer methods: still money of the group.
    d.columns << AmountColumn(kOther, QStringLiteral("其他"));
    total.add << kOther;
    d.derived = {total};

    for (const Grouping &g : kGroupings)
        d.groupings << ReportGrouping::columns(QString::fromUtf8(g.choice), QString::fromLatin1(g.column), QString());
    d.grouping = QString::fromUtf8(kGroupings[1].choice);

    for (const Kind &k : kKinds) {
        ReportQuery q;
        q.merge = ReportQuery::Merge::Merge;
        // arg() fills in the two table names only; {group} stays in the text for the column of the
        // chosen grouping.
        q.select = QStringLiteral("select {group},J.BM,sum(J.JSJE) from %1 Z,%2 J")
                       .arg(QString::fromLatin1(k.header), QString::fromLatin1(k.settlement));
        q.joins = QStringLiteral("Z.ID=J.ID");
        q.filters = {ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                     ListFilter::prefix(QStringLiteral("Z.BMBM"), QStringLiteral("department"))};
        q.period = QStringLiteral("Z.RQ");
        q.tail = QStringLiteral("group by {group},J.BM");
        // The fields follow the select list: group name, method code, sum. Returns enter with a
        // minus, so 500 sold and 80 returned by the same method leave 420 in its column.
        q.fields = {kName, QString(), k.back ? QStringLiteral("-*") : QStringLiteral("+*")};
        // Column 1, the method code, picks the target: code 01 goes to J01, and a code without
        // such a column goes to QT.
        q.pivotColumn = 1;
        q.pivotPrefix = kMethodPrefix;
        q.pivotOther = kOther;
        d.statements << q;
    }
    // The hook is handed the base window type, so the cast is needed to ask for the grouping; a
    // window of another type is left as it is.
    d.afterSearch = [](forms::ListWindow &window) {
        if (auto *report = qobject_cast<ReportWindow *>(&window))
            FinishReceiptsByMethod(window.Rows(), report->Grouping());
    };
    return d;
}

void FinishReceiptsByMethod(db::Dataset &rows, const QString &grouping)
{
    if (!rows.Active())
        return;
    if (db::Field *name = rows.FindField(kName))
        name->SetDisplayLabel(ReceiptGroupCaption(grouping));
    db::Field *other = rows.FindField(kOther);
    if (!other)
        return;
    bool held = false;
    const int at = rows.RecNo();
    // Stops at the first row with a value. Only null counts as nothing held, so an amount of 0
    // still shows the column.
    for (rows.First(); !rows.Eof() && !held; rows.Next())
        held = !other->IsNull();
    // The scan moved the cursor, so the row that was current before is made current again.
    rows.SetRecNo(at);
    other->SetVisible(held);
}

QString RunReceiptsByMethod(db::Connection &connection, const ReportDef &def, const forms::ListArguments &arguments,
                            const forms::ListRun &run, const QString &grouping, db::Dataset &rows)
{
    // An empty text means the report ran. After a refusal the rows are not finished, and the text
    // goes back to the caller.
    const QString refusal = RunReport(connection, def, arguments, run, {grouping}, rows);
    if (refusal.isEmpty())
        FinishReceiptsByMethod(rows, grouping);
    return refusal;
}

// ---- the window ----------------------------------------------------------------------------

TFormXS109::TFormXS109(QWidget *owner) : ReportWindow(owner, ReceiptsByMethodDef(ReceiptMethods(core::MainDb())))
{
    m_groupings = new QButtonGroup(this);
    QRadioButton **buttons[] = {&RB1, &RB2, &RB3, &RB4};
    // Index of the row's last item, which stays behind the buttons: with 3 items the buttons go in
    // at 2 to 5 and that item ends at 6.
    const int stretch = ControlRow()->count() - 1;
    for (int i = 0; i < 4; ++i) {
        auto *b = new QRadioButton(QString::fromUtf8(kGroupings[i].choice), this);
        b->setObjectName(QStringLiteral("RB%1").arg(i + 1));
        m_groupings->addButton(b, i);
        ControlRow()->insertWidget(stretch + i, b);
        *buttons[i] = b;
    }
    // The stored flag only tells RB1 from the rest, so a window closed on RB3 or RB4 opens again
    // on RB2.
    RB2->setChecked(true);
    // Set before the handler is connected: the grouping is applied once below.
    const bool byHandler = core::FormDM && core::FormDM->DefaultIni
                               ? core::FormDM->DefaultIni->ReadBool(kIniSection, kIniKey, true)
                               : true;
    if (byHandler)
        RB1->setChecked(true);
    connect(m_groupings, &QButtonGroup::idClicked, this, [this] { core::RunGuarded(this, [this] { RB1Click(); }); });
    RB1Click();
}

TFormXS109::~TFormXS109() = default;

QString TFormXS109::Grouping() const
{
    for (QRadioButton *b : {RB1, RB2, RB3, RB4})
        if (b && b->isChecked())
            return b->text();
    // With no button checked the last grouping counts; before the buttons are made the result is
    // empty.
    return RB4 ? RB4->text() : QString();
}

void TFormXS109::RB1Click()
{
    // The rows still hold the groups of the previous choice, which must not stand under the new
    // caption. The next search fills them again.
    if (Rows().Active())
        Rows().EmptyDataSet();
    const QString caption = ReceiptGroupCaption(Grouping());
    if (ui::DataGridColumn *name = Grid()->columnByField(kName))
        name->setTitle(caption);
    if (db::Field *name = Rows().FindField(kName))
        name->SetDisplayLabel(caption);
    if (ui::DataGridColumn *total = Grid()->columnByField(kTotal))
        total->setTitle(QStringLiteral("合计"));
}

void TFormXS109::closeEvent(QCloseEvent *event)
{
    // Written on closing and read by the constructor, which takes true when there is no stored
    // value or no ini file.
    if (core::FormDM && core::FormDM->DefaultIni)
        core::FormDM->DefaultIni->WriteBool(kIniSection, kIniKey, RB1->isChecked());
    ReportWindow::closeEvent(event);
}

} // namespace lumora::reports
