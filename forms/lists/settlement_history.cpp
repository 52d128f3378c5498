/*
 * Defines two lists: the settlement history of one document, and a picker of documents to refer
 * to. The history joins an optional row for the amount settled at entry with one query per
 * settlement kind, and serves both a window and BuildSettlementHistory. The picker derives its
 * filters and captions from the table's declaration in the catalogue, searches into the caller's
 * dataset and remembers the chosen number. Its check boxes become search arguments just before
 * each filtered search, while a typed number starts a separate statement that ignores them.
 */
#include "forms/lists/settlement_history.h"

#include "core/dm.h"
#include "core/lists/typed_lookups.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "schema/catalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::forms {

using namespace lumora::core;

namespace {

using db::FieldType;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The kind doubles as table prefix, so "SKD" leads to SKD_ZB and SKD_MX. The sort number orders
// rows with the same date, and the caption is what the type column shows.
struct SettlementSource
{
    const char *kind;
    int sort;
    const char *caption;
};

// The settlement documents whose lines point at the documents they settle.
constexpr SettlementSource kSources[] = {
    {"SKD", 1, "收款单"},
    {"FKD", 2, "付款单"},
    {"HXD", 3, "核销单"},
};

// Tables of the cost-bearing documents whose totals are hidden from operators without the cost right.
const QStringList &costTables()
{
    // citationWindow looks names up in upper case, so entries here must be upper case too.
    static const QStringList tables =
        QStringLiteral("DHD_ZB,SHD_ZB,YSD_ZB,RKD_ZB,THD_ZB,BSD_ZB,BYD_ZB,LLD_ZB,DBD_ZB,PDD_ZB,BHD_ZB")
            .split(QLatin1Char(','));
    return tables;
}

// Stores the state of the partner limit box in the "Public" section from one opening to the next.
const char kLimitKey[] = "LIMIT_WLDW";

bool isTransfer(const QString &table)
{
    return table.compare(QLatin1String("DBD_ZB"), Qt::CaseInsensitive) == 0;
}

// Names go through the catalogue before they become SQL text. An undeclared one throws DbError, so
// no statement is built for it.
const schema::Table &declaredTable(const QString &table)
{
    const schema::Table *declared = schema::catalog().find(table);
    if (!declared)
        throw db::DbError(QStringLiteral("表[%1]不存在").arg(table));
    return *declared;
}

// The picker's list: audited headers of the table in the period, of the department and its
// sections (transfers: the sending department), of the partner while the limit is on, and only
// unreferenced ones while that box is ticked.
ListWindowDef citationWindow(const schema::Table &table, const QString &captionSuffix)
{
    const QString name = db::Dialect::quote(table.name);
    const QString department = isTransfer(table.name) ? QStringLiteral("DCBMBM") : QStringLiteral("BMBM");
    ListWindowDef w;
    w.formName = QStringLiteral("FormCX_CKDJ");
    w.caption = u("参考单据") + QStringLiteral(" - ") + captionSuffix;
    w.size = QSize(820, 480);
    w.period = ListPeriod::Today;
    w.periodLabel.clear();
    w.department = {.shown = true,
                    .label = isTransfer(table.name) ? u("调出部门：") : u("部    门："),
                    .noClinics = true,
                    .scoped = true};
    w.query = true;
    ListQuery q;
    q.select = QStringLiteral("select * from ") + name;
    // Only the audit condition is unconditional. The filters below are added where the table
    // declares their column, as a condition on a missing column would make the whole statement
    // fail.
    q.filters << ListFilter::fixed(QStringLiteral("SH=?"), {QStringLiteral("T")});
    if (table.column(department))
        q.filters << ListFilter::prefix(department, QStringLiteral("department"));
    if (table.column(QStringLiteral("DWBM")))
        q.filters << ListFilter::equal(QStringLiteral("DWBM"), QStringLiteral("partner"));
    // A null YY counts as unreferenced. Comparing with "F" alone would drop such rows, because in
    // SQL a comparison with null is not true.
    if (table.column(QStringLiteral("YY")))
        q.filters << ListFilter::fixed(QStringLiteral("(YY is null or YY=?)"), {QStringLiteral("F")},
                                       QStringLiteral("unreferenced"));
    // What a receiving note's audit wrote under its own number is that note's, never a source.
    if (table.column(QStringLiteral("ZDSC")))
        q.filters << ListFilter::fixed(QStringLiteral("(ZDSC is null or ZDSC<>?)"), {QStringLiteral("T")});
    q.period = QStringLiteral("RQ");
    q.tail = QStringLiteral("order by RQ,ID");
    w.queries = {q};
    w.buttons = ButtonSearch | ButtonExit;
    // TFormCX_CKDJ starts the first search at the end of its constructor, when its check boxes
    // exist and have their initial state.
    w.searchAtOnce = false;
    const bool costs = costTables().contains(table.name.toUpper());
    // The lambda keeps the table's address beyond this call, so the argument must be the
    // catalogue's own entry, as declaredTable returns it, and not a temporary copy.
    w.afterSearch = [costs, declared = &table](ListWindow &window) {
        // The headers' columns under the catalogue's captions.
        db::Dataset &rows = window.Rows();
        for (int i = 0; i < rows.FieldCount(); ++i) {
            db::Field &f = rows.Fields(i);
            const schema::Column *c = declared->column(f.Name());
            if (c && !c->description.isEmpty() && f.DisplayLabel() != c->description)
                f.SetDisplayLabel(c->description);
        }
        // The cost right is read after each search, not when the window is described. The totals
        // are only hidden: their values remain in the dataset, and a table without one of these
        // fields is simply passed over.
        if (!costs || !Settings().CostHidden)
            return;
        for (const char *field : {"ZJE", "ZSE", "ZHJ"})
            if (db::Field *f = window.Rows().FindField(QLatin1String(field)))
                f->SetVisible(false);
    };
    return w;
}

} // namespace

bool PaidAtEntry(const QString &kind)
{
    // These four kinds have no row for an amount settled at entry. Any other string gives true, an
    // unknown kind included, and case matters: "dhd" would count as paid at entry.
    static const QStringList without = QStringLiteral("DHD,XDD,SKD,FKD").split(QLatin1Char(','));
    return !without.contains(kind);
}

ListWindowDef SettlementHistoryWindow(const QString &kind, const db::Dataset &header)
{
    ListWindowDef w;
    w.formName = QStringLiteral("FormCX_JSLC");
    w.caption = u("结算历程");
    w.size = QSize(560, 320);
    w.columns = {
        {.field = "SORT", .type = FieldType::Integer},
        {.field = "RQ", .caption = u("单据日期"), .type = FieldType::DateTime},
        {.field = "LX", .caption = u("单据类型"), .size = 10, .total = ListTotal::Caption},
        {.field = "ID", .caption = u("单据编号"), .size = 16},
        {.field = "JE", .caption = u("金额"), .type = FieldType::Float, .size = 12, .scale = 2, .total = ListTotal::Sum},
        {.field = "JBRMC", .caption = u("经办人"), .size = 10},
        {.field = "BZ", .caption = u("备注"), .size = 50},
    };
    const db::Field *number = header.FindField(QStringLiteral("ID"));
    if (PaidAtEntry(kind)) {
        const db::Field *paid = header.FindField(QStringLiteral("XJS"));
        const db::Field *date = header.FindField(QStringLiteral("RQ"));
        // SORT 0 puts this row ahead of settlements with the same date. A header without XJS still
        // gets the row, with an amount of 0.
        w.rows = {{{QStringLiteral("SORT"), 0},
                   {QStringLiteral("RQ"), date ? QVariant(date->AsDateTime()) : QVariant()},
                   {QStringLiteral("LX"), u("现结算")},
                   {QStringLiteral("ID"), number ? number->AsString() : QString()},
                   {QStringLiteral("JE"), paid ? paid->AsFloat() : 0.0}}};
    }
    // Each kind has its own pair of tables, hence a query each, all feeding the same list. With 30
    // paid at entry and two receipts of 50 and 20, the JE column holds 30, 50 and 20, and the
    // total row shows 100.
    for (const SettlementSource &source : kSources) {
        const QString prefix = QLatin1String(source.kind);
        ListQuery q;
        q.select = QStringLiteral("select Z.ID,Z.RQ,M.XJS,Z.JBRMC,Z.BZ from %1_ZB Z,%1_MX M").arg(prefix);
        q.joins = QStringLiteral("Z.ID=M.ID");
        // A settlement line names its target by kind and number together, so both must match; the
        // number alone would not say which kind of document is meant.
        q.filters = {ListFilter::fixed(QStringLiteral("Z.SH=?"), {QStringLiteral("T")}),
                     ListFilter::exact(QStringLiteral("M.DJLX"), QStringLiteral("kind")),
                     ListFilter::exact(QStringLiteral("M.DJID"), QStringLiteral("number"))};
        // These names apply to the selected columns by position: the third, M.XJS, becomes JE. A
        // change to the select has to be repeated here in the same order.
        q.fields = {QStringLiteral("ID"), QStringLiteral("RQ"), QStringLiteral("JE"), QStringLiteral("JBRMC"),
                    QStringLiteral("BZ")};
        // Constant cells the tables do not supply: each receipt row gets SORT 1 and 收款单.
        q.fixed = {{QStringLiteral("SORT"), source.sort}, {QStringLiteral("LX"), QString::fromUtf8(source.caption)}};
        q.tables = {prefix + QStringLiteral("_ZB"), prefix + QStringLiteral("_MX")};
        w.queries << q;
    }
    // The order spans the entry row and all three queries: date first, then kind, then number. For
    // one and the same RQ, a receipt (1) comes before a payment (2).
    w.sort = QStringLiteral("RQ;SORT;ID");
    w.totals = TotalRow::Last;
    w.sortByTitle = false;
    w.buttons = ButtonExit;
    return w;
}

namespace {

// Supplies the values for the "kind" and "number" filters of every query. A header without an ID
// field gives an empty number instead of failing.
ListArguments settledDocument(const QString &kind, const db::Dataset &header)
{
    const db::Field *number = header.FindField(QStringLiteral("ID"));
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("number"), number ? number->AsString() : QString()}};
}

} // namespace

void BuildSettlementHistory(db::Connection &connection, const QString &kind, const db::Dataset &header,
                            db::Dataset &rows)
{
    // No query of this definition names a period column, so the empty run settings leave the
    // history unrestricted by date.
    RunList(connection, SettlementHistoryWindow(kind, header), settledDocument(kind, header), {}, rows);
}

// ---- TFormCX_JSLC ---------------------------------------------------------------------------

TFormCX_JSLC::TFormCX_JSLC(QWidget *owner, const QString &kind, const db::Dataset &header)
    : ListWindow(owner, SettlementHistoryWindow(kind, header), settledDocument(kind, header))
{
    DBGrid1 = Grid();
    btExit = ExitButton();
}

TFormCX_JSLC::~TFormCX_JSLC() = default;

// ---- TFormCX_CKDJ ---------------------------------------------------------------------------

ListWindowDef ReferenceDocumentWindow(const QString &table, const QString &captionSuffix)
{
    return citationWindow(declaredTable(table), captionSuffix);
}

// An empty department becomes "%". The rows land in the caller's list, which must therefore stay
// alive as long as the window. Mode 4 offers and ticks the unreferenced box, mode 2 hides the top
// panel and the partner limit; other modes show the panel without the unreferenced box.
TFormCX_CKDJ::TFormCX_CKDJ(QWidget *owner, const QString &department, const QString &partner, const QString &table,
                           const QString &captionSuffix, db::Dataset &list, int mode)
    : ListWindow(owner, ReferenceDocumentWindow(table, captionSuffix),
                 {{QStringLiteral("department"), department.isEmpty() ? QStringLiteral("%") : department}}, &list),
      m_table(declaredTable(table).name), m_partner(partner)
{
    ComboBox_BM = DepartmentBox();
    Label_BM = DepartmentLabel();
    ComboBox_SD = PeriodBox();
    DateEdit1 = DateFrom();
    DateEdit2 = DateTo();
    Panel_Top = Panel();
    btSearch = SearchButton();
    btExit = ExitButton();
    DBGrid1 = Grid();
    // Lets eventFilter see the grid's keys before the grid does, which Ctrl+Enter depends on.
    DBGrid1->installEventFilter(this);

    btOK = new QPushButton(u("选中[&O]"), Panel());
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter in the number
    // field could press this one and choose a row.
    btOK->setAutoDefault(false);
    PanelRow()->insertWidget(PanelRow()->indexOf(btExit), btOK);
    CheckBox_WLDW = new QCheckBox(u("限制往来单位"), this);
    CheckBox_WYY = new QCheckBox(u("仅显示未引用单据"), this);
    Edit_ID = new QLineEdit(this);
    Edit_ID->setToolTip(u("输入单据编号后，系统仅以单据编号为查询条件"));
    auto *second = new QHBoxLayout;
    second->addWidget(CheckBox_WLDW);
    second->addWidget(CheckBox_WYY);
    second->addStretch();
    second->addWidget(new QLabel(u("单据编号："), this));
    second->addWidget(Edit_ID);
    TopRows()->addLayout(second);

    CheckBox_WYY->setVisible(mode == 4);
    CheckBox_WYY->setChecked(mode == 4);
    // Without a partner there is nothing to limit to: the box stays hidden and unticked. Otherwise
    // it takes the stored state, or false when no settings file is available.
    if (partner.isEmpty()) {
        CheckBox_WLDW->setVisible(false);
    } else {
        const ini::IniFile *ini = FormDM ? FormDM->DefaultIni.get() : nullptr;
        CheckBox_WLDW->setChecked(ini && ini->ReadBool(QStringLiteral("Public"), QLatin1String(kLimitKey), false));
    }
    // Hiding does not untick: a stored partner limit still applies to the search in this mode.
    if (mode == 2) {
        Panel_Top->setVisible(false);
        CheckBox_WLDW->setVisible(false);
    }

    connect(btOK, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btOKClick(); }); });
    // Typing closes the rows at once, so the grid never shows a result that belongs to an earlier
    // number. The signal comes from user edits only, not from the clear in tbHZClick.
    connect(Edit_ID, &QLineEdit::textEdited, this, [this] { Rows().Close(); });
    connect(Edit_ID, &QLineEdit::editingFinished, this, [this] { RunGuarded(this, [this] { Edit_IDExit(); }); });

    // Has to come last, since searching reads the boxes set up above.
    btSearchClick();
}

TFormCX_CKDJ::~TFormCX_CKDJ() = default;

void TFormCX_CKDJ::tbHZClick()
{
    {
        const QSignalBlocker blocker(Edit_ID);
        // A filtered search and a lookup by number exclude each other, so the number goes when the
        // filters are used.
        Edit_ID->clear();
    }
    // Both arguments must be set before the base class runs the search. An unticked box passes an
    // empty string, which takes its condition out.
    SetArgument(QStringLiteral("partner"), CheckBox_WLDW->isChecked() ? m_partner : QString());
    SetArgument(QStringLiteral("unreferenced"), CheckBox_WYY->isChecked() ? QStringLiteral("T") : QString());
    ListWindow::tbHZClick();
}

// Looks a document up by number alone, regardless of period, department, partner and the
// unreferenced box. An emptied field starts nothing, and the rows closed while typing stay closed
// until the next search.
void TFormCX_CKDJ::Edit_IDExit()
{
    const QString text = Edit_ID->text().trimmed();
    if (text.isEmpty())
        return;
    // Only audited documents can be a source, also when they are looked up by number.
    const bool generated = schema::catalog().find(m_table)->column(QStringLiteral("ZDSC")) != nullptr;
    const SqlCondition number = TypedPrefixCondition(MainDb().dialect(), QStringLiteral("ID"), text);
    // Values bind by position, so they follow the placeholders: the number's own, then SH, then
    // ZDSC where the table has it. The same "T" is required for SH and excluded for ZDSC.
    QVariantList params = number.params;
    params << QStringLiteral("T");
    if (generated)
        params << QStringLiteral("T");
    // All three parts are filled in by a single arg call, so a percent sign inside the number
    // condition is not mistaken for a placeholder.
    OpenStatement({QStringLiteral("select * from %1 where %2 and SH=?%3 order by ID")
                       .arg(db::Dialect::quote(m_table), number.sql,
                            generated ? QStringLiteral(" and (ZDSC is null or ZDSC<>?)") : QString()),
                   params});
}

// With no open list, no row or no number, the window stays open and nothing is chosen.
void TFormCX_CKDJ::btOKClick()
{
    db::Dataset &list = Rows();
    if (!list.Active() || list.IsEmpty())
        return;
    const QString number = list.FieldByName(QStringLiteral("ID")).AsString();
    if (number.isEmpty())
        return;
    // Must be set before accept, which runs done and ends the dialog.
    m_chosen = number;
    accept();
}

void TFormCX_CKDJ::done(int result)
{
    // A nested call while closing is under way goes straight to the base class, so the setting is
    // not written and the datasets are not closed a second time.
    if (m_closing) {
        QDialog::done(result);
        return;
    }
    m_closing = true;
    // Saved on cancel as well as on acceptance. Without a partner it is skipped, because the
    // hidden, unticked box would overwrite the stored choice with false.
    if (!m_partner.isEmpty() && FormDM && FormDM->DefaultIni)
        FormDM->DefaultIni->WriteBool(QStringLiteral("Public"), QLatin1String(kLimitKey), CheckBox_WLDW->isChecked());
    // Acceptance leaves the caller's list open for reading the chosen row; any other result clears
    // the number and closes the list.
    if (result != QDialog::Accepted) {
        m_chosen.clear();
        Rows().Close();
    }
    Departments().Close();
    QDialog::done(result);
    m_closing = false;
}

bool TFormCX_CKDJ::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl with either Enter key chooses the current row, and returning true keeps the key from
    // the grid. Plain Enter goes on to the base class.
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            btOKClick();
            return true;
        }
    }
    return ListWindow::eventFilter(watched, event);
}

} // namespace lumora::forms
