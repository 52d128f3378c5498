/*
 * Shows trade partners with their current balances in a paged list and opens, for one partner, the
 * unsettled documents behind a balance. The operator's choices are gathered by Choice(), turned
 * into SQL by PartnerBalanceCondition and handed to the pager through BuildCondition, so rows and
 * whole-list totals share one condition. After a reload showTotals fills the footer, and
 * m_pageTotalsNext tells it whether to sum the loaded page or the whole list. The four analyses
 * are told apart by a balance number from 0 to 3, which selects the caption, the sources and the
 * extra columns. Their rows come from PartnerOpenItems, which merges several document tables, and
 * PartnerAnalysisDef sorts and totals them.
 */
#include "reports/settlement/partner_balances.h"
#include "reports/settlement/partner_ledger.h"

#include "core/figures/balances.h"
#include "core/figures/numeric.h"
#include "core/lists/paging.h"
#include "core/lists/period_panel.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "reports/report_frame.h"
#include "settlement/open_items.h"

#include <QButtonGroup>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <cmath>

namespace lumora::reports {

using core::SqlCondition;
using forms::ListColumn;
using T = db::FieldType;

namespace {

// WLYE is the stored signed net balance; HJYE is the text calculated from it for display.
// Conditions, colours and sums must use WLYE, because HJYE may have lost its sign.
const QString kNet = QStringLiteral("WLYE");
const QString kNetText = QStringLiteral("HJYE");
// Stands for no chosen department: Choice() puts it in when the box gives nothing, and
// PartnerBalanceCondition then adds no prefix condition.
const QString kAll = QStringLiteral("%");

// The condition of one partner kind alone, every department.
SqlCondition kindCondition(int kind, const PartnerBalanceChoice &choice)
{
    SqlCondition c(QStringLiteral("DWLX=?"), {kind});
    // Suppliers are nobody's department's.
    if (kind >= 2 && choice.membersRestricted)
        c.andAlso(core::DataScopeCondition(QStringLiteral("LLBM")));
    return c;
}

// Kind 1 hangs on the supplier flag, kinds 2 and 3 share the member flag, and a number outside 1
// to 4 is not visible.
bool kindVisible(int kind, const PartnerBalanceChoice &choice)
{
    if (kind == 1)
        return choice.seeSuppliers;
    if (kind == 2 || kind == 3)
        return choice.seeMembers;
    // Kind 4 depends on no right, so the loop over the kinds in PartnerBalanceCondition finds at
    // least one part and never joins an empty list.
    return kind == 4;
}

// Takes the number as it is, sign included; the brackets for negative amounts belong to
// PartnerNetText alone.
QString footerNumber(double value)
{
    return core::FormatNumber(12, 2, false, value).trimmed();
}

} // namespace

// ---- the balance list ----------------------------------------------------------------------

SqlCondition PartnerBalanceCondition(const db::Dialect &dialect, const PartnerBalanceChoice &choice)
{
    SqlCondition c;
    if (choice.kind >= 1 && choice.kind <= 4) {
        // A kind the operator may not see gives a condition that matches no row, and the
        // department, debt and filter choices no longer matter.
        if (!kindVisible(choice.kind, choice))
            return SqlCondition(QStringLiteral("1=0"));
        c = SqlCondition(QStringLiteral("DWLX=?"), {choice.kind});
        // The department narrows the list only when one kind is chosen; both an empty value and
        // "%" mean no department.
        if (!choice.department.isEmpty() && choice.department != kAll)
            c.andAlso(core::TypedPrefixCondition(dialect, QStringLiteral("LLBM"), choice.department));
        else if (choice.kind >= 2 && choice.membersRestricted)
            c.andAlso(core::DataScopeCondition(QStringLiteral("LLBM")));
    } else {
        // Every kind the operator may see, each as it alone would show; no department applies.
        QStringList parts;
        // The placeholders are positional, so the values must be appended in the same order as the
        // SQL parts they belong to.
        QVariantList params;
        for (int kind = 1; kind <= 4; ++kind) {
            if (!kindVisible(kind, choice))
                continue;
            // With suppliers hidden, members visible and no restriction, the loop leaves three
            // parts, "(DWLX=?) or (DWLX=?) or (DWLX=?)", with the values 2, 3 and 4.
            const SqlCondition k = kindCondition(kind, choice);
            // The brackets keep a kind together with its own data scope once the parts are joined
            // with "or"; without them the grouping would rest on operator precedence.
            parts << QLatin1Char('(') + k.sql + QLatin1Char(')');
            params << k.params;
        }
        c = SqlCondition(parts.join(QStringLiteral(" or ")), params);
    }
    // The sign of WLYE tells who owes: below zero we owe the partner, above zero the partner owes
    // us. A null balance counts as settled, and 0 or an unknown number adds nothing.
    switch (choice.debt) {
    case 1: c.andAlso(QStringLiteral("WLYE<0")); break;
    case 2: c.andAlso(QStringLiteral("WLYE>0")); break;
    case 3: c.andAlso(QStringLiteral("(WLYE=0 or WLYE is null)")); break;
    default: break;
    }
    const SqlCondition filter = core::BuildPartnerFilter(choice.filterColumn, choice.filterText);
    // An empty filter must not be added, since it has no SQL text to join.
    if (!filter.isEmpty())
        c.andAlso(filter);
    return c;
}

PartnerBalanceTotals ReadPartnerBalanceTotals(db::Connection &connection, const SqlCondition &condition)
{
    // The order of the sums is the order of the members filled below, so the two must change
    // together.
    QString sql = QStringLiteral("select sum(YUSYE),sum(YUFYE),sum(YINSYE),sum(YINFYE),sum(WLYE) from BM_WLDW");
    if (!condition.isEmpty())
        sql += QStringLiteral(" where ") + condition.sql;
    PartnerBalanceTotals t;
    connection.read(sql, condition.params, [&](QSqlQuery &q) {
        if (!q.next())
            return;
        t = {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble(),
             q.value(4).toDouble()};
    });
    return t;
}

// The text depends on the debt choice as well as on the amount. A net of -150 appears as 150 in
// brackets under choice 0 and as plain 150 under choice 1, where the condition admits only
// negative balances. Choice 3 lists settled partners and leaves the cell empty.
QString PartnerNetText(int debt, double net)
{
    switch (debt) {
    case 0:
        return net < 0 ? QLatin1Char('(') + core::FormatNumber(12, 2, false, -net) + QLatin1Char(')')
                       : core::FormatNumber(12, 2, false, net);
    case 1: return core::FormatNumber(12, 2, false, -net);
    case 2: return core::FormatNumber(12, 2, false, net);
    default: return {};
    }
}

forms::ListWindowDef PartnerBalancesDef()
{
    forms::ListWindowDef d;
    d.formName = QStringLiteral("FormJS103");
    d.caption = QStringLiteral("应收应付账款明细表");
    d.size = QSize(1000, 560);
    d.modal = false;
    // The constructor starts the first load itself, after the controls and BuildCondition exist; a
    // search begun earlier would have neither.
    d.searchAtOnce = false;
    d.department.shown = true;
    d.department.label = QStringLiteral("部门：");
    d.department.noClinics = false;
    d.paging.table = QStringLiteral("BM_WLDW");
    d.paging.key = QStringLiteral("BM");
    d.buttons = forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat | forms::ButtonExit;
    d.print.reportName = QStringLiteral("JS103");
    d.print.landscape = true;
    d.print.dateCaption.clear();
    // The footer texts are set by showTotals, which reaches beyond the rows on the page when the
    // whole list is wanted.
    d.totals = forms::TotalRow::Footer;
    d.totalCaption = QStringLiteral("合 计");
    // Field names are plain Latin-1, while the captions hold Chinese text and have to be decoded
    // as UTF-8.
    const auto balance = [](const char *field, const char *caption) {
        ListColumn c = PlainColumn(QString::fromLatin1(field), QString::fromUtf8(caption), T::Float);
        c.format = QStringLiteral("0.00");
        return c;
    };
    ListColumn name = PlainColumn(QStringLiteral("MC"), QStringLiteral("名称"), T::String, 50);
    name.total = forms::ListTotal::Caption;
    // The net balance is shown through the text field HJYE. WLYE has no column of its own, yet the
    // rows must still carry it, because the calculation, the red colour and the page sum read it.
    d.columns = {PlainColumn(QStringLiteral("BM"), QStringLiteral("编码"), T::String, 15),
                 name,
                 PlainColumn(QStringLiteral("DZ"), QStringLiteral("地址"), T::String, 100),
                 PlainColumn(QStringLiteral("DH"), QStringLiteral("电话"), T::String, 50),
                 PlainColumn(QStringLiteral("SJ"), QStringLiteral("手机"), T::String, 50),
                 balance("YUSYE", "往来余额|预收账款"),
                 balance("YUFYE", "往来余额|预付账款"),
                 balance("YINSYE", "往来余额|应收账款"),
                 balance("YINFYE", "往来余额|应付账款"),
                 PlainColumn(kNetText, QStringLiteral("往来余额|合计"), T::String, 20),
                 PlainColumn(QStringLiteral("XYTS"), QStringLiteral("信用天数"), T::Integer),
                 balance("XYJE", "信用金额")};
    // The double click opens the partner's movement analysis over this month.
    d.drillDown = [](forms::ListWindow &window) {
        db::Dataset &rows = window.Rows();
        // A double click on a list that is closed or empty has no partner to open.
        if (!rows.Active() || rows.IsEmpty())
            return;
        const QString code = rows.FieldByName(QStringLiteral("BM")).AsString();
        if (!code.isEmpty())
            OpenPartnerLedger(&window, code, rows.FieldByName(QStringLiteral("MC")).AsString());
    };
    return d;
}

// The order of the steps matters: the controls come before the handlers that read them, the rights
// before the preselected kind, and the first load comes last.
TFormJS103::TFormJS103(QWidget *owner) : forms::ListWindow(owner, PartnerBalancesDef())
{
    db::Dataset &rows = Rows();
    rows.AddCalculatedField(kNetText, T::String, 20);
    // The handler calls Choice(), which uses the button groups and filter controls without testing
    // them, so no row may be calculated before buildControls() has run.
    rows.OnCalcFields = [this](db::Dataset &ds) {
        // The text is fixed for the debt choice in force when the row is calculated; a click on
        // another debt type reloads the rows and so renews it.
        ds.FieldByName(kNetText).SetAsString(PartnerNetText(Choice().debt, ds.FieldByName(kNet).AsFloat()).trimmed());
    };
    buildControls();

    ui::DataGrid *grid = Grid();
    grid->setToolTip(QStringLiteral("双击 － 应收应付账款分析"));
    // Keeps the code and the name, the first two columns, in view while the balances are scrolled.
    grid->setFrozenColumnCount(2);
    // The column is a string field, so the right alignment expected of amounts has to be set by
    // hand.
    if (ui::DataGridColumn *c = grid->columnByField(kNetText))
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (ui::DataGridColumn *c = grid->columnByField(QStringLiteral("XYTS")))
        c->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Only the net column under debt choice 0 is coloured, where both signs can occur together. An
    // invalid QColor leaves the cell in its normal colour.
    grid->setCellTextColor([this](int row, int column) {
        const ui::DataGridColumn *c = Grid()->columnByField(kNetText);
        const db::Field *net = Rows().FindField(kNet);
        if (!c || c->index() != column || !net || Choice().debt != 0)
            return QColor();
        // The sign is read from the stored number of the painted row, not from the shown text,
        // which has brackets instead of a minus.
        return Rows().ValueAt(row, *net).toDouble() < 0 ? QColor(Qt::red) : QColor();
    });

    core::PagedList *pager = PagedRows();
    // The condition is built anew on each call from the controls as they stand then, so a changed
    // choice needs only a reload.
    pager->BuildCondition = [this] { return PartnerBalanceCondition(Rows().GetConnection()->dialect(), Choice()); };
    pager->AfterReload = [this] {
        showTotals();
        searchFinished();
    };

    // The answers are negated: a true result for SEE_GHS hides the suppliers, and one for HY_SEE
    // hides dealers and VIP members. Both flags feed Choice() and must be set before the first
    // load.
    m_seeSuppliers = !core::CheckSpecialRight(nullptr, QStringLiteral("SEE_GHS"));
    m_seeMembers = !core::CheckSpecialRight(nullptr, QStringLiteral("HY_SEE"));
    RB11->setEnabled(m_seeSuppliers);
    RB12->setEnabled(m_seeMembers);
    RB13->setEnabled(m_seeMembers);
    // Prefers suppliers, then VIP members, then ordinary customers, so the window opens on a kind
    // the operator may see; RB14 is never disabled here.
    QRadioButton *first = m_seeSuppliers ? RB11 : m_seeMembers ? RB13 : RB14;
    first->setChecked(true);
    // setChecked does not emit idClicked, so the first load has to be started explicitly.
    core::RunGuarded(this, [this] { RB10Click(); });
}

TFormJS103::~TFormJS103() = default;

void TFormJS103::buildControls()
{
    auto *row = new QHBoxLayout;
    TopRows()->addLayout(row);
    // Builds one box of radio buttons and returns it, handing the button group and the buttons
    // back through the last two parameters.
    const auto group = [this, row](const QString &title, const QString &name, const QStringList &captions,
                                   const QStringList &names, QButtonGroup *&buttons, QList<QRadioButton *> &made) {
        auto *box = new QGroupBox(title, this);
        box->setObjectName(name);
        auto *layout = new QHBoxLayout(box);
        buttons = new QButtonGroup(this);
        for (int i = 0; i < captions.size(); ++i) {
            auto *b = new QRadioButton(captions.at(i), box);
            b->setObjectName(names.at(i));
            // The position in the caption list becomes the button's id, and Choice() passes that
            // id on as the kind or debt number. Reordering the captions would therefore change the
            // SQL condition.
            buttons->addButton(b, i);
            layout->addWidget(b);
            made << b;
        }
        // Both groups share one handler, since it reloads from the whole choice and need not know
        // which button was clicked.
        connect(buttons, &QButtonGroup::idClicked, this, [this] { core::RunGuarded(this, [this] { RB10Click(); }); });
        row->addWidget(box);
        return box;
    };
    QList<QRadioButton *> kinds, debts;
    GroupBox1 = group(QStringLiteral("单位类型"), QStringLiteral("GroupBox1"),
                      {QStringLiteral("全部"), QStringLiteral("供货商"), QStringLiteral("经销商"), QStringLiteral("VIP会员"),
                       QStringLiteral("普通客户")},
                      {QStringLiteral("RB10"), QStringLiteral("RB11"), QStringLiteral("RB12"), QStringLiteral("RB13"),
                       QStringLiteral("RB14")},
                      m_kinds, kinds);
    GroupBox2 = group(QStringLiteral("欠款类型"), QStringLiteral("GroupBox2"),
                      {QStringLiteral("全部"), QStringLiteral("我欠对方"), QStringLiteral("对方欠我"), QStringLiteral("互不欠款")},
                      {QStringLiteral("RB20"), QStringLiteral("RB21"), QStringLiteral("RB22"), QStringLiteral("RB23")},
                      m_debts, debts);
    // The index equals the button id, so RB11 is kind 1 and RB14 is kind 4.
    RB10 = kinds[0], RB11 = kinds[1], RB12 = kinds[2], RB13 = kinds[3], RB14 = kinds[4];
    RB20 = debts[0], RB21 = debts[1], RB22 = debts[2], RB23 = debts[3];
    RB20->setChecked(true);

    row->addWidget(new QLabel(QStringLiteral("过滤："), this));
    ComboBox_FilterItems = new QComboBox(this);
    ComboBox_FilterItems->setObjectName(QStringLiteral("ComboBox_FilterItems"));
    core::FillPartnerFilterColumns(ComboBox_FilterItems, 0);
    row->addWidget(ComboBox_FilterItems);
    Edit_FilterContent = new QLineEdit(this);
    Edit_FilterContent->setObjectName(QStringLiteral("Edit_FilterContent"));
    row->addWidget(Edit_FilterContent);
    row->addStretch(1);
    // Connected only after the box is filled and Edit_FilterContent exists, because the handler
    // clears that edit.
    connect(ComboBox_FilterItems, &QComboBox::currentIndexChanged, this,
            [this] { core::RunGuarded(this, [this] { ComboBox_FilterItemsChange(); }); });
    connect(Edit_FilterContent, &QLineEdit::textChanged, this,
            [this] { core::RunGuarded(this, [this] { Edit_FilterContentChange(); }); });
    // The department box may be absent; Choice() allows for that too.
    if (DepartmentBox())
        connect(DepartmentBox(), &QComboBox::currentIndexChanged, this,
                [this] { core::RunGuarded(this, [this] { DBLookupComboboxEh_BMKeyValueChanged(); }); });

    auto *buttons = new QHBoxLayout;
    TopRows()->addLayout(buttons);
    // Takes the click handler as a member pointer, so the four analysis buttons share the same
    // setup.
    const auto button = [this, buttons](const QString &caption, const QString &name, void (TFormJS103::*click)()) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        // In a dialog, Enter would otherwise press an auto-default button and open an analysis.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, click] { core::RunGuarded(this, [this, click] { (this->*click)(); }); });
        buttons->addWidget(b);
        return b;
    };
    BitBtn1 = button(QStringLiteral("(&1)应收账款分析"), QStringLiteral("BitBtn1"), &TFormJS103::BitBtn1Click);
    BitBtn2 = button(QStringLiteral("(&2)应付账款分析"), QStringLiteral("BitBtn2"), &TFormJS103::BitBtn2Click);
    BitBtn3 = button(QStringLiteral("(&3)预收账款分析"), QStringLiteral("BitBtn3"), &TFormJS103::BitBtn3Click);
    BitBtn4 = button(QStringLiteral("(&4)预付账款分析"), QStringLiteral("BitBtn4"), &TFormJS103::BitBtn4Click);
    buttons->addStretch(1);
}

PartnerBalanceChoice TFormJS103::Choice() const
{
    PartnerBalanceChoice c;
    // checkedId() is -1 while no button of the group is checked; the lower bound turns that into
    // 0, which means no restriction by kind or debt.
    c.kind = std::max(0, m_kinds->checkedId());
    c.debt = std::max(0, m_debts->checkedId());
    const QString department = DepartmentBox() ? DepartmentBox()->currentData().toString() : QString();
    c.department = department.isEmpty() ? kAll : department;
    // The filter column is passed by its displayed caption, not by its index.
    c.filterColumn = ComboBox_FilterItems->currentText();
    c.filterText = Edit_FilterContent->text();
    c.seeSuppliers = m_seeSuppliers;
    c.seeMembers = m_seeMembers;
    c.membersRestricted = core::Settings().MembersRestricted;
    return c;
}

// Reloads after a changed choice and asks for page totals only. The request holds for this one
// reload, so a later one sums the whole list again.
void TFormJS103::runFirstPage()
{
    m_pageTotalsNext = true;
    try {
        PagedRows()->reloadFirstPage();
    } catch (...) {
        // Without this reset a failed reload would leave the request standing, and the next
        // successful one would wrongly show page totals.
        m_pageTotalsNext = false;
        throw;
    }
    // showTotals has normally used up the flag by now; this covers a reload that ended without
    // reaching it.
    m_pageTotalsNext = false;
}

void TFormJS103::showTotals()
{
    // The flag is read once and dropped at once, so it cannot outlive this reload even if the sums
    // below fail.
    m_wholeTotals = !m_pageTotalsNext;
    m_pageTotalsNext = false;
    const PartnerBalanceChoice choice = Choice();
    if (m_wholeTotals) {
        // Uses the pager's own condition, so the sums cover the partners of the list across its
        // pages.
        m_totals = ReadPartnerBalanceTotals(*Rows().GetConnection(), PagedRows()->BuildCondition());
    } else {
        m_totals = {};
        db::Dataset &rows = Rows();
        // The two arrays run in parallel: the field at an index adds to the total at the same
        // index. A field absent from the rows is skipped and its total stays 0.
        const db::Field *fields[5] = {rows.FindField(QStringLiteral("YUSYE")), rows.FindField(QStringLiteral("YUFYE")),
                                      rows.FindField(QStringLiteral("YINSYE")), rows.FindField(QStringLiteral("YINFYE")),
                                      rows.FindField(kNet)};
        double *sums[5] = {&m_totals.received, &m_totals.paid, &m_totals.receivable, &m_totals.payable, &m_totals.net};
        if (rows.Active())
            for (int r = 0; r < rows.RecordCount(); ++r)
                for (int i = 0; i < 5; ++i)
                    if (fields[i])
                        *sums[i] += rows.ValueAt(r, *fields[i]).toDouble();
    }
    const auto put = [this](const QString &field, double value) {
        if (ui::DataGridColumn *c = Grid()->columnByField(field))
            c->setFooter(ui::FooterKind::Text, footerNumber(value));
    };
    put(QStringLiteral("YUSYE"), m_totals.received);
    put(QStringLiteral("YUFYE"), m_totals.paid);
    put(QStringLiteral("YINSYE"), m_totals.receivable);
    put(QStringLiteral("YINFYE"), m_totals.payable);
    // Matches the flipped sign of the cells: under choice 1 a sum of -300 is shown as 300. Under
    // choice 0 a negative sum gets no brackets, unlike the cells above it.
    put(kNetText, choice.debt == 1 ? -m_totals.net : m_totals.net);
}

// Serves both radio groups and the first load from the constructor.
void TFormJS103::RB10Click()
{
    runFirstPage();
}

void TFormJS103::DBLookupComboboxEh_BMKeyValueChanged()
{
    runFirstPage();
}

// Clearing a filled edit emits textChanged, which reloads the list through
// Edit_FilterContentChange. If the edit was already empty, no signal comes and the list stays as
// it is.
void TFormJS103::ComboBox_FilterItemsChange()
{
    Edit_FilterContent->clear();
}

// Runs on each change of the text, so typing three characters one by one starts three reloads;
// page totals keep them free of the sum over the table.
void TFormJS103::Edit_FilterContentChange()
{
    runFirstPage();
}

void TFormJS103::Edit_PageSizeExit()
{
    PagedRows()->setPageSize(core::PageSizeFromText(Pager()->pageSizeEdit()->text()));
    // Calls the pager directly instead of runFirstPage, so the page request is not raised and the
    // footer gets whole-list totals.
    PagedRows()->reloadFirstPage();
}

// This and the next three moves leave m_pageTotalsNext alone, so a reload they bring about sums
// the whole list.
void TFormJS103::spFirstClick()
{
    PagedRows()->firstPage();
}

void TFormJS103::spPriorClick()
{
    PagedRows()->priorPage();
}

void TFormJS103::spNextClick()
{
    PagedRows()->nextPage();
}

void TFormJS103::spLastClick()
{
    PagedRows()->lastPage();
}

// Opens the analysis for the current row. The balance numbers are the indexes of kAnalyses: 0
// receivable, 1 payable, 2 received in advance, 3 paid in advance.
void TFormJS103::openAnalysis(int balance)
{
    db::Dataset &rows = Rows();
    if (!rows.Active() || rows.IsEmpty())
        return;
    const QString code = rows.FieldByName(QStringLiteral("BM")).AsString();
    if (code.isEmpty())
        return;
    const QString name = rows.FieldByName(QStringLiteral("MC")).AsString();
    // Owns the window through the modal run and destroys it when the method ends.
    std::unique_ptr<PartnerAnalysisWindow> window;
    switch (balance) {
    case 0: window = TFormJS301::CreateForPartner(this, code, name); break;
    case 1: window = TFormJS302::CreateForPartner(this, code, name); break;
    case 2: window = TFormJS303::CreateForPartner(this, code, name); break;
    default: window = TFormJS304::CreateForPartner(this, code, name); break;
    }
    ui::runModal(*window);
}

void TFormJS103::BitBtn1Click()
{
    openAnalysis(0);
}

void TFormJS103::BitBtn2Click()
{
    openAnalysis(1);
}

void TFormJS103::BitBtn3Click()
{
    openAnalysis(2);
}

void TFormJS103::BitBtn4Click()
{
    openAnalysis(3);
}

// ---- the open-item analyses ----------------------------------------------------------------

namespace {

struct AnalysisKind
{
    const char *formName;
    const char *caption;
    // The text by which BalanceKindSources is asked for the documents that make up this balance.
    const char *openingKind;
};

// Indexed by the balance number, so the order must agree with openAnalysis and with the numbers
// the TFormJS301 to TFormJS304 constructors pass.
const AnalysisKind kAnalyses[4] = {{"FormJS301", "应收账款分析", "应收账款"},
                                   {"FormJS302", "应付账款分析", "应付账款"},
                                   {"FormJS303", "预收账款分析", "预收账款"},
                                   {"FormJS304", "预付账款分析", "预付账款"}};

// The SORT and the kind text a source document is listed with in the analyses.
struct AnalysisSource
{
    // The bare prefix; PartnerOpenItems appends "_ZB" to reach the header table.
    const char *table;
    // Orders documents of the same date, before their number does.
    int sort;
    const char *caption;
};

// A source table missing here is left out of the analyses, because PartnerOpenItems skips what it
// cannot find. Sort numbers are not unique, as XSD, RKD, SKD and FKD share 1.
const AnalysisSource kAnalysisSources[] = {
    {"XSD", 1, "销售出库单"}, {"THD", 2, "采购退货单"}, {"SRD", 3, "收入单"},     {"RKD", 1, "采购入库单"},
    {"XTD", 2, "销售退货单"}, {"ZCD", 3, "支出单"},     {"SKD", 1, "收款单"},     {"XDD", 5, "销售订货单"},
    {"FKD", 1, "付款单"},     {"DHD", 5, "采购订货单"},
};

// Expects the bare prefix in the exact case of the list and returns null for an unknown one.
const AnalysisSource *analysisSource(const QString &table)
{
    for (const AnalysisSource &s : kAnalysisSources)
        if (table == QLatin1String(s.table))
            return &s;
    return nullptr;
}

// Reads by position, so both queries that use it must select seven columns in the same order, with
// the amount due third whatever its column is called.
QVariantMap itemRow(int sort, const QString &kind, const QSqlQuery &q)
{
    // ID, RQ, YJS, EJS, WJS, JBRMC, BZ.
    return {{QStringLiteral("SORT"), sort},       {QStringLiteral("LX"), kind},
            {QStringLiteral("ID"), q.value(0)},   {QStringLiteral("RQ"), db::convert::toDateTime(q.value(1))},
            {QStringLiteral("YJS"), q.value(2)},  {QStringLiteral("EJS"), q.value(3)},
            {QStringLiteral("WJS"), q.value(4)},  {QStringLiteral("JBRMC"), q.value(5)},
            {QStringLiteral("BZ"), q.value(6)}};
}

// Only money received in advance includes stored value. The rows, the columns and the note under
// the list all ask here, so they stay in step.
bool storedValue(int balance)
{
    return balance == 2;
}

} // namespace

// Collects a partner's audited, not fully settled items dated on or after the given day. Rows are
// appended source by source; the ordering by date is left to the sort in PartnerAnalysisDef.
QList<QVariantMap> PartnerOpenItems(db::Connection &connection, int balance, const QString &partner,
                                    const QDate &from)
{
    // The range check must come first, because the number indexes kAnalyses below.
    if (balance < 0 || balance > 3 || partner.isEmpty())
        return {};
    const QDateTime start(from, QTime(0, 0));
    const QString audited = QStringLiteral("T");
    QList<QVariantMap> rows;
    for (const settlement::OpenItemSource &source :
         settlement::BalanceKindSources(QString::fromUtf8(kAnalyses[balance].openingKind))) {
        // A source with an opening kind is read from the opening balance documents, where the
        // partner and the amounts stand in the detail rows and the date and audit mark in the
        // header. Sort 0 puts these items ahead of other documents of the same date.
        if (!source.openingKind.isEmpty()) {
            connection.read(QStringLiteral("select Z.ID,Z.RQ,M.YJS,M.EJS,M.WJS,M.JBRMC,M.BZ from QCWLD_ZB Z,QCWLD_MX M "
                                           "where Z.ID=M.ID and Z.RQ>=? and M.WJS<>0 and M.KXLX=? and M.DWBM=? and Z.SH=?"),
                            {start, source.openingKind, partner, audited}, [&](QSqlQuery &q) {
                                while (q.next())
                                    rows << itemRow(0, QStringLiteral("期初往来余额单"), q);
                            });
            continue;
        }
        const AnalysisSource *listed = analysisSource(source.table);
        if (!listed)
            continue;
        // The name of the due column differs between tables, so it is put into the text along with
        // the table; the partner, date and mark stay bound values.
        QString sql = QStringLiteral("select ID,RQ,%1,EJS,WJS,JBRMC,BZ from %2_ZB where DWBM=? and RQ>=? and SH=?")
                          .arg(settlement::OpenItemDueColumn(source.table), source.table);
        QVariantList params{partner, start, audited};
        // The extra placeholder follows the first three, so its value goes last. BJ is compared
        // with the same "T" as the audit mark, which is why that string is bound twice.
        if (settlement::OpenItemAdvancesOnly(source.table)) {
            sql += QStringLiteral(" and BJ=?");
            params << audited;
        }
        sql += QStringLiteral(" and WJS<>0");
        const QString caption = QString::fromUtf8(listed->caption);
        connection.read(sql, params, [&](QSqlQuery &q) {
            while (q.next())
                rows << itemRow(listed->sort, caption, q);
        });
    }
    // The other three balances are complete here and their rows carry no JYE.
    if (!storedValue(balance))
        return rows;

    // Stored value: recharges, and what was paid or given back by card (settlement kind 2).
    connection.read(QStringLiteral("select ID,RQ,HJ,JBRMC,BZ from CZD_ZB where DWBM=? and RQ>=? and SH=?"),
                    {partner, start, audited}, [&](QSqlQuery &q) {
                        // A recharge fills CZE and leaves out the settlement amounts, which later
                        // count as 0.
                        while (q.next())
                            rows << QVariantMap{{QStringLiteral("SORT"), 2},
                                                {QStringLiteral("LX"), QStringLiteral("充值单")},
                                                {QStringLiteral("ID"), q.value(0)},
                                                {QStringLiteral("RQ"), db::convert::toDateTime(q.value(1))},
                                                {QStringLiteral("CZE"), q.value(2)},
                                                {QStringLiteral("JBRMC"), q.value(3)},
                                                {QStringLiteral("BZ"), q.value(4)}};
                    });
    // Reads the card settlement lines of one document type into XFE. The join yields one row per
    // matching line, so a document with two such lines appears twice.
    const auto cardRows = [&](const char *table, int sort, const QString &caption, double sign) {
        connection.read(QStringLiteral("select Z.ID,Z.RQ,J.JSJE,Z.JBRMC,Z.BZ from %1_ZB Z,%1_JS J "
                                       "where Z.ID=J.ID and J.LX=? and Z.DWBM=? and Z.RQ>=? and Z.SH=?")
                            .arg(QLatin1String(table)),
                        {2, partner, start, audited}, [&](QSqlQuery &q) {
                            while (q.next())
                                rows << QVariantMap{{QStringLiteral("SORT"), sort},
                                                    {QStringLiteral("LX"), caption},
                                                    {QStringLiteral("ID"), q.value(0)},
                                                    {QStringLiteral("RQ"), db::convert::toDateTime(q.value(1))},
                                                    {QStringLiteral("XFE"), sign * q.value(2).toDouble()},
                                                    {QStringLiteral("JBRMC"), q.value(3)},
                                                    {QStringLiteral("BZ"), q.value(4)}};
                        });
    };
    cardRows("XSD", 3, QStringLiteral("销售出库单"), 1);
    // The minus turns money given back into negative consumption, which raises the balance instead
    // of lowering it.
    cardRows("XTD", 4, QStringLiteral("销售退货单"), -1);
    // JYE is each row's own share, not a running balance; a missing amount reads as 0. An open
    // item of 100, a recharge of 500, a card sale of 120 and a card return of 20 give 100, 500,
    // -120 and 20, which sum to 500.
    for (QVariantMap &row : rows)
        row.insert(QStringLiteral("JYE"), row.value(QStringLiteral("CZE")).toDouble()
                                              + row.value(QStringLiteral("WJS")).toDouble()
                                              - row.value(QStringLiteral("XFE")).toDouble());
    return rows;
}

forms::ListWindowDef PartnerAnalysisDef(int balance, const QString &partnerName)
{
    // Clamped before the table access; the source below captures this corrected number, so
    // caption, columns and rows belong to the same balance.
    balance = std::clamp(balance, 0, 3);
    const AnalysisKind &kind = kAnalyses[balance];
    forms::ListWindowDef d;
    d.formName = QString::fromLatin1(kind.formName);
    d.caption = QString::fromUtf8(kind.caption) + QLatin1Char('-') + partnerName;
    d.size = QSize(900, 520);
    d.modal = true;
    d.buttons = forms::ButtonExport | forms::ButtonPrint | forms::ButtonExit;
    // Items of one date follow their sort number, then their document number.
    d.sort = QStringLiteral("RQ;SORT;ID");
    d.sortByTitle = false;
    // The runner keeps the total last, whatever the items' dates.
    d.totals = forms::TotalRow::Last;
    d.totalCaption = QStringLiteral("合  计");
    d.requiredArguments = {kAnalysisPartnerArgument};
    // Only columns marked as summed get a total; the due and settled amounts are listed without
    // one.
    const auto amount = [](const char *field, const char *caption, bool summed) {
        ListColumn c = PlainColumn(QString::fromLatin1(field), QString::fromUtf8(caption), T::Float);
        c.scale = 4;
        if (summed)
            c.total = forms::ListTotal::Sum;
        return c;
    };
    ListColumn date = PlainColumn(QStringLiteral("RQ"), QStringLiteral("单据日期"), T::DateTime);
    date.format = QStringLiteral("yyyy-MM-dd");
    ListColumn lx = PlainColumn(QStringLiteral("LX"), QStringLiteral("单据类型"), T::String, 16);
    lx.total = forms::ListTotal::Caption;
    // SORT has no caption; it is here for the sort order above.
    d.columns = {PlainColumn(QStringLiteral("SORT"), QString(), T::Integer),
                 date,
                 lx,
                 PlainColumn(QStringLiteral("ID"), QStringLiteral("单据编号"), T::String, 16),
                 amount("YJS", "应结算", false),
                 amount("EJS", "已结算", false),
                 amount("WJS", "未结算", true)};
    // These columns match the keys that PartnerOpenItems adds for the same balance only.
    if (storedValue(balance))
        d.columns << amount("CZE", "充值", true) << amount("XFE", "消费", true) << amount("JYE", "余额", true);
    d.columns << PlainColumn(QStringLiteral("JBRMC"), QStringLiteral("经办人"), T::String, 10)
              << PlainColumn(QStringLiteral("BZ"), QStringLiteral("备注"), T::String, 50);
    // Captures the number by value, as the definition outlives this call. The partner comes from
    // the run's arguments and the start date is worked out on each run, so neither is frozen into
    // the definition.
    d.source = [balance](const forms::ListArguments &arguments, const forms::ListRun &) {
        db::Connection &connection = core::MainDb();
        const QDate from = core::OpeningYearStart(connection, QStringLiteral("QCWLD_ZB"), core::BusinessDate().year());
        return PartnerOpenItems(connection, balance, arguments.value(kAnalysisPartnerArgument), from);
    };
    return d;
}

// The partner code travels as an argument to the source, while the name serves only the caption.
PartnerAnalysisWindow::PartnerAnalysisWindow(QWidget *owner, int balance, const QString &partner,
                                             const QString &partnerName)
    : forms::ListWindow(owner, PartnerAnalysisDef(balance, partnerName),
                        {{kAnalysisBalanceArgument, QString::number(balance)}, {kAnalysisPartnerArgument, partner}})
{
    // The note states the formula by which PartnerOpenItems computes JYE, so the two must change
    // together.
    if (storedValue(balance)) {
        auto *note = new QLabel(QStringLiteral("说明：预收帐款余额 ＝ 未结算 + 充值 －消费"), this);
        note->setObjectName(QStringLiteral("StatusBar1"));
        layout()->addWidget(note);
    }
}

PartnerAnalysisWindow::~PartnerAnalysisWindow() = default;

// Each of the four windows differs only in the balance number it passes on; here 0, receivable.
TFormJS301::TFormJS301(QWidget *owner, const QString &partner, const QString &partnerName)
    : PartnerAnalysisWindow(owner, 0, partner, partnerName)
{
}

// The caller owns the returned window, which is built but not yet shown; openAnalysis runs it
// modally.
std::unique_ptr<TFormJS301> TFormJS301::CreateForPartner(QWidget *owner, const QString &partner,
                                                         const QString &partnerName)
{
    return std::make_unique<TFormJS301>(owner, partner, partnerName);
}

// Balance 1, payable.
TFormJS302::TFormJS302(QWidget *owner, const QString &partner, const QString &partnerName)
    : PartnerAnalysisWindow(owner, 1, partner, partnerName)
{
}

std::unique_ptr<TFormJS302> TFormJS302::CreateForPartner(QWidget *owner, const QString &partner,
                                                         const QString &partnerName)
{
    return std::make_unique<TFormJS302>(owner, partner, partnerName);
}

// Balance 2, received in advance, the one with recharge and consumption columns and the note.
TFormJS303::TFormJS303(QWidget *owner, const QString &partner, const QString &partnerName)
    : PartnerAnalysisWindow(owner, 2, partner, partnerName)
{
}

std::unique_ptr<TFormJS303> TFormJS303::CreateForPartner(QWidget *owner, const QString &partner,
                                                         const QString &partnerName)
{
    return std::make_unique<TFormJS303>(owner, partner, partnerName);
}

// Balance 3, paid in advance.
TFormJS304::TFormJS304(QWidget *owner, const QString &partner, const QString &partnerName)
    : PartnerAnalysisWindow(owner, 3, partner, partnerName)
{
}

std::unique_ptr<TFormJS304> TFormJS304::CreateForPartner(QWidget *owner, const QString &partner,
                                                         const QString &partnerName)
{
    return std::make_unique<TFormJS304>(owner, partner, partnerName);
}

} // namespace lumora::reports
