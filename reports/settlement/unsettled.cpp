/*
 * Lists the open items of one balance kind up to a cut-off date, in a list window narrowed by
 * partner, department and overdue state. tbHZClick turns the controls into string arguments and
 * hands over to the base window; the definition's source then passes those arguments and the run's
 * end date to UnsettledRows. That function sends one statement per settlement source, against
 * either a document header table or the opening lines in QCWLD_MX. Both shapes are mapped to the
 * same field names, which must match the columns UnsettledDef declares.
 */
#include "reports/settlement/unsettled.h"

#include "admin/opener.h"
#include "core/figures/balances.h"
#include "platform/ui/data_grid.h"
#include "core/lists/period_panel.h"
#include "core/pickers/pickers.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "reports/report_frame.h"
#include "settlement/open_items.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>

namespace lumora::reports {

using namespace lumora::core;
using forms::ListArguments;
using forms::ListColumn;
using forms::ListFilter;
using forms::ListQuery;
using forms::ListRun;

namespace {

// The opening lines' KXLX by item.
const char *const kOpeningKinds[4] = {"应收账款", "应付账款", "预收账款", "预付账款"};

// How a document kind of a balance is listed: its SORT, its kind text and its deadline column.
struct ListedKind
{
    const char *table;
    int sort;
    const char *caption;
    const char *deadline; // empty: no deadline, not read for overdue items
};

// Looked up by table name. SORT only ranks rows within one run, so numbers repeat: XSD and RKD
// both have 1. Opening lines use 0 and therefore come before any document with the same RQ.
const ListedKind kListedKinds[] = {
    {"XSD", 1, "销售出库单", "SKQZ"}, {"THD", 2, "采购退货单", "SKQZ"}, {"SRD", 3, "收入单", ""},
    {"RKD", 1, "采购入库单", "FKQZ"}, {"XTD", 2, "销售退货单", "FKQZ"}, {"ZCD", 3, "支出单", ""},
    {"XDD", 1, "销售订货单", ""},     {"SKD", 1, "收款单", ""},        {"DHD", 1, "采购订货单", ""},
    {"FKD", 1, "付款单", ""},
};

// The match is exact and case-sensitive. A table without an entry gives null, and UnsettledRows
// then leaves that source out.
const ListedKind *listedKind(const QString &table)
{
    for (const ListedKind &k : kListedKinds)
        if (table == QLatin1String(k.table))
            return &k;
    return nullptr;
}

// Used for header tables and for QCWLD_MX alike, so each of them needs DWBM and BMBM columns.
QList<ListFilter> commonFilters()
{
    // The department is matched as a prefix, so a department also brings in those whose codes
    // begin with its own; tbHZClick sends "%" when none is chosen.
    return {ListFilter::equal(QStringLiteral("DWBM"), kPartnerArgument),
            ListFilter::prefix(QStringLiteral("BMBM"), QStringLiteral("department"))};
}

// Calls `row` once per record with the query already on it. The callback reads values by position,
// so its indexes depend on the column order of query.select.
void readRows(db::Connection &connection, const ListQuery &query, const ListArguments &arguments, const ListRun &run,
              const std::function<void(QSqlQuery &)> &row)
{
    const forms::BoundStatement st = forms::ListStatement(connection.dialect(), query, arguments, run);
    connection.read(st.sql, st.params, [&](QSqlQuery &q) {
        while (q.next())
            row(q);
    });
}

} // namespace

QString BalanceKindText(int kind)
{
    // Not interchangeable with kOpeningKinds: entries 1 to 3 are spelled 帐款 here and 账款 there.
    // These texts are for display, the others select the sources.
    static const char *const texts[4] = {"应收账款", "应付帐款", "预收帐款", "预付帐款"};
    return kind >= 0 && kind < 4 ? QString::fromUtf8(texts[kind]) : QString();
}

QList<QVariantMap> UnsettledRows(db::Connection &connection, const ListArguments &arguments, const QDate &cutOff)
{
    bool ok = false;
    const int kind = arguments.value(kBalanceKindArgument).toInt(&ok);
    // A missing or non-numeric kind fails the conversion, and "-1", which ItemIndex gives when no
    // button is checked, fails the range test. Either way the list is empty and no statement is
    // sent.
    if (!ok || kind < 0 || kind > 3 || !cutOff.isValid())
        return {};
    // The overdue argument is ignored for kinds 2 and 3, even if a caller passes "T".
    const bool overdue = kind < 2 && arguments.value(kOverdueArgument) == QLatin1String("T");
    // Midnight at the start of the business date, compared with "<": on 10 May a deadline of 9 May
    // is overdue and one of 10 May is not. The cut-off date plays no part in this.
    const QDateTime dueBefore(BusinessDate(), QTime(0, 0));
    // Documents and opening headers share this start, so both are read from the same opening year.
    const ListRun period{OpeningYearStart(connection, QStringLiteral("QCWLD_ZB"), cutOff.year()), cutOff, {}};
    const QString openingKind = QString::fromUtf8(kOpeningKinds[kind]);

    QList<QVariantMap> rows;
    for (const settlement::OpenItemSource &source : settlement::BalanceKindSources(openingKind)) {
        ListQuery q;
        q.filters = commonFilters();
        // A source without an opening kind is a document header table; the others are read from
        // the opening lines.
        if (source.openingKind.isEmpty()) {
            const ListedKind *listed = listedKind(source.table);
            if (!listed)
                continue;
            const QString deadline = QString::fromLatin1(listed->deadline);
            if (overdue && deadline.isEmpty())
                continue;
            // The order fixes the indexes 0 to 8 read below. The fifth column differs by table,
            // and whatever OpenItemDueColumn names is delivered as YJS.
            q.select = QStringLiteral("select ID,RQ,ZY,BZ,%1,EJS,WJS,DWMC,JBRMC from %2_ZB")
                           .arg(settlement::OpenItemDueColumn(source.table), source.table);
            // Prepending twice puts SH first and WJS second, ahead of the common filters. Each
            // filter carries its own values, so the parameters move with the conditions.
            q.filters.prepend(ListFilter::fixed(QStringLiteral("WJS<>0"), {}));
            q.filters.prepend(ListFilter::fixed(QStringLiteral("SH=?"), {QStringLiteral("T")}));
            // For these tables only the documents marked BJ = T belong to the balance.
            if (settlement::OpenItemAdvancesOnly(source.table))
                q.filters << ListFilter::fixed(QStringLiteral("BJ=?"), {QStringLiteral("T")});
            // The column name comes from kListedKinds and never from an argument; only the date is
            // bound.
            if (overdue)
                q.filters << ListFilter::fixed(deadline + QStringLiteral("<?"), {dueBefore});
            q.period = QStringLiteral("RQ");
            const QString caption = QString::fromUtf8(listed->caption);
            readRows(connection, q, arguments, period, [&](QSqlQuery &r) {
                rows << QVariantMap{{QStringLiteral("SORT"), listed->sort},  {QStringLiteral("LX"), caption},
                                    {QStringLiteral("ID"), r.value(0)},      {QStringLiteral("RQ"), r.value(1)},
                                    {QStringLiteral("ZY"), r.value(2)},      {QStringLiteral("BZ"), r.value(3)},
                                    {QStringLiteral("YJS"), r.value(4)},     {QStringLiteral("EJS"), r.value(5)},
                                    {QStringLiteral("WJS"), r.value(6)},     {QStringLiteral("DWMC"), r.value(7)},
                                    {QStringLiteral("JBRMC"), r.value(8)}};
            });
        } else {
            // The document an opening line was carried from names the row.
            q.select = QStringLiteral("select DJLX,DJID,DJRQ,ZY,BZ,YJS,EJS,WJS,DWMC,JBRMC from QCWLD_MX");
            q.filters.prepend(ListFilter::fixed(QStringLiteral("WJS<>0"), {}));
            q.filters.prepend(ListFilter::fixed(QStringLiteral("KXLX=?"), {source.openingKind}));
            if (overdue)
                q.filters << ListFilter::fixed(QStringLiteral("JSQZ<?"), {dueBefore});
            // The date and the audit mark are tested on the opening header, so q.period stays
            // unset in this branch. The upper bound is the day after the cut-off, exclusive: for
            // 31 March it is RQ < 1 April 00:00, which keeps headers with a time on the 31st.
            q.filters << ListFilter::fixed(QStringLiteral("ID in (select ID from QCWLD_ZB where SH=? and RQ>=? and RQ<?)"),
                                           {QStringLiteral("T"), QDateTime(period.from, QTime(0, 0)),
                                            QDateTime(cutOff.addDays(1), QTime(0, 0))});
            readRows(connection, q, arguments, period, [&](QSqlQuery &r) {
                const QString own = r.value(3).toString();
                const QString summary = own.isEmpty() ? QStringLiteral("期初往来余额") : QStringLiteral("期初往来余额-") + own;
                // LX and ID are those of the original document, so a double click opens that
                // document and not the opening entry.
                rows << QVariantMap{{QStringLiteral("SORT"), 0},         {QStringLiteral("LX"), r.value(0)},
                                    {QStringLiteral("ID"), r.value(1)},  {QStringLiteral("RQ"), r.value(2)},
                                    {QStringLiteral("ZY"), summary},     {QStringLiteral("BZ"), r.value(4)},
                                    {QStringLiteral("YJS"), r.value(5)}, {QStringLiteral("EJS"), r.value(6)},
                                    {QStringLiteral("WJS"), r.value(7)}, {QStringLiteral("DWMC"), r.value(8)},
                                    {QStringLiteral("JBRMC"), r.value(9)}};
            });
        }
    }
    return rows;
}

forms::ListWindowDef UnsettledDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormJS108");
    d.caption = QStringLiteral("未结清业务单据清册");
    d.size = QSize(1000, 560);
    d.modal = false;
    d.searchAtOnce = false;
    d.period = forms::ListPeriod::Day;
    d.periodLabel = QStringLiteral("截止日期：");
    d.department.shown = true;
    d.department.noClinics = false;
    using T = db::FieldType;
    // Has no title; it is here because the sort below needs the field.
    ListColumn sort = PlainColumn(QStringLiteral("SORT"), QString(), T::Integer);
    ListColumn date = PlainColumn(QStringLiteral("RQ"), QStringLiteral("单据日期"), T::DateTime);
    date.format = QStringLiteral("yyyy-MM-dd");
    ListColumn kind = PlainColumn(QStringLiteral("LX"), QStringLiteral("单据类型"), T::String, 16);
    kind.total = forms::ListTotal::Caption;
    ListColumn open = PlainColumn(QStringLiteral("WJS"), QStringLiteral("未结算"), T::Float);
    open.total = forms::ListTotal::Sum;
    d.columns = {sort,
                 date,
                 kind,
                 PlainColumn(QStringLiteral("ID"), QStringLiteral("单据编号"), T::String, 16),
                 PlainColumn(QStringLiteral("ZY"), QStringLiteral("摘要"), T::String, 50),
                 PlainColumn(QStringLiteral("YJS"), QStringLiteral("应结算"), T::Float),
                 PlainColumn(QStringLiteral("EJS"), QStringLiteral("已结算"), T::Float),
                 open,
                 PlainColumn(QStringLiteral("DWMC"), QStringLiteral("往来单位"), T::String, 50),
                 PlainColumn(QStringLiteral("JBRMC"), QStringLiteral("经办人"), T::String, 10),
                 PlainColumn(QStringLiteral("BZ"), QStringLiteral("备注"), T::String, 200)};
    // The total has no date and stays ahead of the dated rows.
    d.totals = forms::TotalRow::First;
    // Rows with the same RQ are ordered by SORT, opening items first, and then by document number.
    d.sort = QStringLiteral("RQ;SORT;ID");
    d.sortByTitle = false;
    // Only the end of the run is used; UnsettledRows works out the start itself.
    d.source = [](const ListArguments &arguments, const ListRun &run) {
        return UnsettledRows(MainDb(), arguments, run.to);
    };
    d.drillDown = [](forms::ListWindow &w) {
        admin::OpenDocumentForm(&w, w.Rows().FieldByName(QStringLiteral("LX")).AsString(),
                                w.Rows().FieldByName(QStringLiteral("ID")).AsString());
    };
    return d;
}

TFormJS108::TFormJS108(QWidget *owner) : forms::ListWindow(owner, UnsettledDef())
{
    buildControls();
    Grid()->setToolTip(QStringLiteral("双击－打开单据"));
    // Must follow buildControls, since it uses the button group and CheckBox1. It also brings the
    // box's visibility in line with kind 0.
    SetItemIndex(0);
}

TFormJS108::~TFormJS108() = default;

void TFormJS108::buildControls()
{
    auto *row = new QHBoxLayout;
    TopRows()->addLayout(row);

    RadioGroup1 = new QGroupBox(QStringLiteral("款项类型"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto *grid = new QGridLayout(RadioGroup1);
    m_items = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto *b = new QRadioButton(BalanceKindText(i), RadioGroup1);
        // The button's id is the balance kind sent as the argument, so the order of the texts
        // matters. The grid is two by two: kind 2 goes to row 1, column 0.
        m_items->addButton(b, i);
        grid->addWidget(b, i / 2, i % 2);
    }
    // idClicked is not emitted by setChecked, which is why SetItemIndex calls RadioGroup1Click
    // itself.
    connect(m_items, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
    row->addWidget(RadioGroup1);

    const CodeBox box = AddCodeBox(this, row, QStringLiteral("往来单位："), QStringLiteral("Edit_WLDW"),
                                   QStringLiteral("btWLDW"), QStringLiteral("stWLDW"), [this] { Edit_WLDWChange(); },
                                   [this] { Edit_WLDWExit(true); }, [this] { btWLDWClick(); });
    Edit_WLDW = box.edit;
    btWLDW = box.button;
    stWLDW = box.name;

    CheckBox1 = new QCheckBox(QStringLiteral("仅汇总已过结算期单据"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    row->addWidget(CheckBox1);
    row->addStretch(1);
}

int TFormJS108::ItemIndex() const
{
    return m_items->checkedId();
}

void TFormJS108::SetItemIndex(int index)
{
    // An index without a button leaves the current choice as it is.
    if (QAbstractButton *b = m_items->button(index))
        b->setChecked(true);
    RadioGroup1Click();
}

void TFormJS108::RadioGroup1Click()
{
    const bool deadlines = ItemIndex() < 2;
    CheckBox1->setVisible(deadlines);
    // Without this a hidden tick would still be sent by tbHZClick and would reappear on returning
    // to kind 0 or 1.
    if (!deadlines)
        CheckBox1->setChecked(false);
}

void TFormJS108::tbHZClick()
{
    if (DepartmentBox()) {
        const QString department = DepartmentBox()->currentData().toString();
        // An empty code stands for every department and becomes the wildcard the prefix filter
        // takes.
        SetArgument(QStringLiteral("department"), department.isEmpty() ? QStringLiteral("%") : department);
    }
    // The arguments have to be set before the base call at the end, which starts the run with
    // them.
    SetArgument(kBalanceKindArgument, QString::number(ItemIndex()));
    SetArgument(kPartnerArgument, Edit_WLDW->text().trimmed());
    SetArgument(kOverdueArgument, CheckBox1->isChecked() ? QStringLiteral("T") : QString());
    SetTitle(Def().caption + QLatin1Char('-') + BalanceKindText(ItemIndex()));
    forms::ListWindow::tbHZClick();
}

void TFormJS108::Edit_WLDWChange()
{
    // The name belonged to the previous code and must not stand beside a different one.
    stWLDW->clear();
}

void TFormJS108::Edit_WLDWExit(bool fromUser)
{
    EnabledPartnerBoxExit(this, Edit_WLDW, stWLDW, fromUser);
}

void TFormJS108::btWLDWClick()
{
    QString code, name;
    if (!ChoosePartner(code, name, QStringLiteral("GHS")))
        return;
    // The code goes in before the name, because a change of the code clears the name label.
    Edit_WLDW->setText(code);
    stWLDW->setText(name);
}

} // namespace lumora::reports
