/*
 * Lets an operator build a list of search conditions in a dialog and turns it into one
 * parameterised SQL condition. Items come from GG_CXXM, and the kind of the selected item decides
 * which input page is shown. MakeCondition is where input becomes a condition: btAddClick feeds it
 * what was entered, RestoreCondition what GG_CXTJ remembered. m_items and m_conditions hold the
 * state, and the two grids mirror them row for row. Items must be loaded before conditions,
 * because a remembered row finds its item by name. OK joins the list, rewrites the remembered rows
 * and accepts.
 */
#include "core/lists/query_conditions.h"

#include "core/dm.h"
#include "core/lists/period_panel.h"
#include "core/lists/typed_lookups.h"
#include "core/pickers/picker.h"
#include "core/session/texts.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "schema/catalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace lumora::core {

namespace {

// The values are indexes into Pages, so their order must be the order in which the constructor
// calls page(). A new page has to be added at the same place in both.
enum Page { LookupPage, PartnerPage, DrugPage, NumberPage, TextPage, DatePage };

bool isKind(const QueryItem &item, const char *kind)
{
    return item.kind.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0;
}

// Lookup1 to Lookup4 share one page, as the prefix test shows. A kind that is not recognised lands
// on the text page, but MakeCondition builds nothing for it unless it is "string".
int pageOf(const QueryItem &item)
{
    if (item.kind.startsWith(QLatin1String("Lookup"), Qt::CaseInsensitive))
        return LookupPage;
    if (isKind(item, "choice1"))
        return PartnerPage;
    if (isKind(item, "choice2"))
        return DrugPage;
    if (isKind(item, "numeric"))
        return NumberPage;
    if (isKind(item, "date"))
        return DatePage;
    return TextPage;
}

// Digits and one decimal point: no sign, so "-" cannot be typed.
const QRegularExpression &numberPattern()
{
    // Anchored, so the whole text must match. The pattern also accepts "" and ".", because the
    // validator has to let a number be typed step by step; MakeCondition rejects both when the
    // condition is made.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]*\\.?[0-9]*")));
    return re;
}

// The text inside one quoted literal ("'a''b'" gives "a'b"); nothing for anything else.
std::optional<QString> unquote(const QString &literal)
{
    // The length test keeps a lone quote, which both starts and ends with one, from passing as a
    // literal. Quotes inside are not checked for pairing here; RestoreCondition compares the
    // rewritten text with the stored one afterwards.
    if (literal.size() < 2 || !literal.startsWith(QLatin1Char('\'')) || !literal.endsWith(QLatin1Char('\'')))
        return std::nullopt;
    QString inner = literal.mid(1, literal.size() - 2);
    inner.replace(QStringLiteral("''"), QStringLiteral("'"));
    return inner;
}

// Takes the key back out of a remembered condition: with the prefix "BM = ", the text "BM = 'A1'"
// gives "A1". Another column or operator fails the prefix test and gives nothing.
std::optional<QString> literalAfter(const QString &stored, const QString &prefix)
{
    if (!stored.startsWith(prefix))
        return std::nullopt;
    return unquote(stored.mid(prefix.size()));
}

// The longest text a "string" condition looks for, as its box counts: what GG_CXTJ keeps of it.
// A longer one could not be remembered, and would make a pattern SQLite refuses.
int conditionTextWidth()
{
    static const int width = schema::columnInfo(QStringLiteral("GG_CXTJ"), QStringLiteral("Z1")).width;
    return width;
}

const char kSection[] = "CX_TJ";
const char kAutoSave[] = "AutoSave";

} // namespace

// Splits a fixed list into code and name pairs. Each entry has to end with a semicolon, since text
// after the last one is not read. The first dash separates code from name: "1-A-B;2;" gives ("1",
// "A-B") and ("2", "2"). Blank entries are skipped, and other entries keep their spaces.
QList<QPair<QString, QString>> FixedListEntries(const QString &list)
{
    QList<QPair<QString, QString>> entries;
    qsizetype pos = 0;
    for (qsizetype end = list.indexOf(QLatin1Char(';')); end >= 0; end = list.indexOf(QLatin1Char(';'), pos)) {
        const QString entry = list.mid(pos, end - pos);
        pos = end + 1;
        if (entry.trimmed().isEmpty())
            continue;
        const qsizetype dash = entry.indexOf(QLatin1Char('-'));
        if (dash < 0)
            entries.append({entry, entry});
        else
            entries.append({entry.left(dash), entry.mid(dash + 1)});
    }
    return entries;
}

// Builds the two forms of a condition side by side. "condition" carries placeholders and bound
// values and is what JoinConditions uses; "stored" is readable text with the value written in,
// kept in GG_CXTJ and compared by RestoreCondition. Input that does not suit the kind gives
// nothing. Only "numeric" and "date" use op; the other kinds set their own. The column name goes
// into the SQL as it is, so it must come from the item definition and not from typed input.
std::optional<QueryCondition> MakeCondition(const QueryItem &item, const db::Dialect &dialect, const QString &key,
                                            const QString &shown, const QString &op)
{
    const QString &zd = item.column;
    if (zd.trimmed().isEmpty())
        return std::nullopt;
    QueryCondition c;
    c.item = item.name;
    if (isKind(item, "Lookup1") || isKind(item, "Lookup2") || isKind(item, "choice1") || isKind(item, "choice2")) {
        // For these kinds the key is a code picked from a list or found by a lookup, and the shown
        // name is only for display. An empty key means that nothing was chosen.
        if (key.isEmpty())
            return std::nullopt;
        c.op = QStringLiteral("=");
        c.shown = item.kind.startsWith(QLatin1String("Lookup"), Qt::CaseInsensitive) ? shown.trimmed() : shown;
        c.stored = zd + QStringLiteral(" = ") + db::Dialect::literal(key);
        c.condition = SqlCondition(zd + QStringLiteral(" = ?"), {key});
    } else if (isKind(item, "Lookup3")) {
        // This kind compares the column with the displayed name instead of the code, so the key
        // plays no part.
        if (shown.isEmpty())
            return std::nullopt;
        c.op = QStringLiteral("=");
        c.shown = shown;
        c.stored = zd + QStringLiteral(" = ") + db::Dialect::literal(shown);
        c.condition = SqlCondition(zd + QStringLiteral(" = ?"), {shown});
    } else if (isKind(item, "Lookup4")) {
        if (key.isEmpty())
            return std::nullopt;
        c.op = QStringLiteral("属于");
        c.shown = shown;
        // The stored text holds the plain code plus "%", while the bound pattern comes from
        // LikePrefix. For the code "01" the stored text ends in like '01%', and RestoreCondition
        // cuts that last "%" off to get "01" back.
        c.stored = zd + QStringLiteral(" like ") + db::Dialect::literal(key + QLatin1Char('%'));
        // A category and everything below it; the code's own "%" and "_" stay literal.
        c.condition = SqlCondition(dialect.likeTest(zd), {db::LikePrefix(key)});
    } else if (isKind(item, "numeric")) {
        bool ok = false;
        // Both tests are needed. "1e5" converts to a number but does not match the pattern, and
        // "." matches the pattern but does not convert. What passes both is written into the
        // stored text without quotes.
        const double value = key.toDouble(&ok);
        if (key.isEmpty() || !ok || !numberPattern().match(key).hasMatch())
            return std::nullopt;
        // op is pasted into the SQL text, so only these three operators are let through.
        if (op != QLatin1String("=") && op != QLatin1String("<") && op != QLatin1String(">"))
            return std::nullopt;
        c.op = op;
        c.shown = key;
        c.stored = zd + op + key;
        c.condition = SqlCondition(zd + op + QLatin1Char('?'), {value});
    } else if (isKind(item, "date")) {
        const QDate date = QDate::fromString(key, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid() || (op != QLatin1String(">=") && op != QLatin1String("<=")))
            return std::nullopt;
        const bool begin = op == QLatin1String(">=");
        // The lower bound starts at midnight and the upper bound ends at 23:59:59, so both end
        // days count in full. A period from the 1st to the 31st therefore still includes a row
        // stamped 18:30 on the 31st.
        const QDateTime at(date, begin ? QTime(0, 0) : QTime(23, 59, 59));
        c.op = op;
        c.shown = at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        c.stored = zd + QLatin1Char(' ') + op + QLatin1Char(' ') + db::Dialect::literal(c.shown);
        c.condition = SqlCondition(zd + QLatin1Char(' ') + op + QStringLiteral(" ?"), {at});
    } else if (isKind(item, "string")) {
        // The same limit as the maximum length of Edit_Text. It is tested again here because
        // remembered rows come through this function without passing the edit.
        if (key.isEmpty() || key.size() > conditionTextWidth())
            return std::nullopt;
        c.op = QStringLiteral("包含");
        c.shown = key;
        // The stored text keeps the typed characters unescaped, while the bound value is escaped.
        // Typing "5%" stores like '%5%%', yet the search looks for a real percent sign after the
        // 5.
        c.stored = zd + QStringLiteral(" like ") + db::Dialect::literal(QLatin1Char('%') + key + QLatin1Char('%'));
        // What was typed is looked for as it is: its "%" and "_" are no wildcards.
        c.condition = SqlCondition(dialect.likeTest(zd), {QLatin1Char('%') + db::LikeEscaped(key) + QLatin1Char('%')});
    } else {
        return std::nullopt;
    }
    return c;
}

// Turns a period into up to two conditions, the lower bound first. An invalid date formats to an
// empty string, which MakeCondition refuses, so that side is simply left open.
QList<QueryCondition> DateConditions(const QueryItem &item, const db::Dialect &dialect, const QDate &from,
                                     const QDate &to)
{
    QList<QueryCondition> out;
    for (const auto &[op, date] : {std::pair{QStringLiteral(">="), from}, std::pair{QStringLiteral("<="), to}})
        if (auto c = MakeCondition(item, dialect, date.toString(QStringLiteral("yyyy-MM-dd")), {}, op))
            out << *c;
    return out;
}

// Rebuilds a remembered condition from its parts instead of running its stored text. The key is
// recovered in the way its kind wrote it, MakeCondition builds the condition afresh, and the
// result counts only if its operator and stored text equal the remembered ones. A changed column,
// kind or operator therefore drops the row.
std::optional<QueryCondition> RestoreCondition(const QueryItem &item, const db::Dialect &dialect, const QString &op,
                                               const QString &shown, const QString &stored)
{
    const QString &zd = item.column;
    std::optional<QString> key;
    if (isKind(item, "Lookup1") || isKind(item, "Lookup2") || isKind(item, "choice1") || isKind(item, "choice2")) {
        key = literalAfter(stored, zd + QStringLiteral(" = "));
    } else if (isKind(item, "Lookup4")) {
        key = literalAfter(stored, zd + QStringLiteral(" like "));
        // MakeCondition put exactly one "%" after the code, so exactly one is removed. Text
        // without it was not written by this kind and is refused.
        if (key && key->endsWith(QLatin1Char('%')))
            key->chop(1);
        else
            key.reset();
    } else if (isKind(item, "date")) {
        // The shown text is "yyyy-MM-dd hh:mm:ss"; its first ten characters are the date that
        // MakeCondition expects. The time is derived again from the operator.
        key = shown.left(10);
    } else {
        key = shown;
    }
    if (!key)
        return std::nullopt;
    std::optional<QueryCondition> c = MakeCondition(item, dialect, *key, shown, op);
    // Only a row that the item would write again exactly is taken: its column is the item's.
    if (!c || c->op != op || c->stored != stored)
        return std::nullopt;
    // The name as remembered wins over the one MakeCondition derived, so saving again writes the
    // same text back.
    c->shown = shown;
    return c;
}

// Placeholders are bound by position, so the SQL parts and their parameters are collected in the
// same pass and the same order. An empty list gives empty SQL with no parameters, and the caller
// must not put a "where" or "and" before it.
SqlCondition JoinConditions(const QList<QueryCondition> &conditions)
{
    SqlCondition joined;
    QStringList parts;
    for (const QueryCondition &c : conditions) {
        parts << c.condition.sql;
        joined.params << c.condition.params;
    }
    joined.sql = parts.join(QStringLiteral(" and "));
    return joined;
}

// ---- TFormCX_TJ ------------------------------------------------------------------------------

namespace {

// The caller's column for a field, its name in any letter case.
std::optional<QString> mappedColumn(const QHash<QString, QString> &fieldColumns, const QString &field)
{
    // QHash finds keys only by exact case, hence the walk over the entries. Should two keys differ
    // in case alone, whichever the hash yields first is used.
    for (auto it = fieldColumns.cbegin(); it != fieldColumns.cend(); ++it)
        if (it.key().compare(field, Qt::CaseInsensitive) == 0)
            return it.value();
    return std::nullopt;
}

} // namespace

// An empty code is replaced by kPublicConditionCode, which also switches remembering off. The
// order below matters: pages in the order of Page, then items, then conditions, and the signals
// last, so that filling the item rows does not select items one after another.
TFormCX_TJ::TFormCX_TJ(QWidget *owner, db::Dataset *dataset, const QString &code,
                       const QHash<QString, QString> &fieldColumns)
    : QDialog(owner), m_code(code.isEmpty() ? kPublicConditionCode : code)
{
    setObjectName(QStringLiteral("FormCX_TJ"));
    setWindowTitle(QStringLiteral("设置查询.检索.汇总条件"));
    resize(760, 420);

    // These two datasets only feed the grids. The working data is in m_items and m_conditions, and
    // a grid row is found in them by its position.
    m_itemRows.AddField(QStringLiteral("XM"), db::FieldType::String, 50).SetDisplayLabel(QStringLiteral("条件项目"));
    m_itemRows.CreateDataSet();
    m_conditionRows.AddField(QStringLiteral("XM"), db::FieldType::String, 50).SetDisplayLabel(QStringLiteral("条件项目"));
    m_conditionRows.AddField(QStringLiteral("FH"), db::FieldType::String, 10).SetDisplayLabel(QStringLiteral("符号"));
    m_conditionRows.AddField(QStringLiteral("Z1"), db::FieldType::String, 100).SetDisplayLabel(QStringLiteral("值"));
    m_conditionRows.CreateDataSet();

    ItemGrid = new ui::DataGrid(this);
    ItemGrid->setObjectName(QStringLiteral("DBGrid_XM"));
    ItemGrid->setReadOnly(true);
    ItemGrid->setDataset(&m_itemRows);
    ConditionGrid = new ui::DataGrid(this);
    ConditionGrid->setObjectName(QStringLiteral("DBGrid_TJ"));
    ConditionGrid->setReadOnly(true);
    ConditionGrid->setDataset(&m_conditionRows);

    Label_Item = new QLabel(this);
    Pages = new QStackedWidget(this);
    // Appends a page to Pages and returns its layout. The page's index is simply the number of
    // earlier calls, which is why the calls below must follow the Page enum.
    auto page = [this] {
        auto *w = new QWidget(Pages);
        auto *l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        Pages->addWidget(w);
        return l;
    };
    ComboBox_Lookup = new QComboBox(this);
    page()->addWidget(ComboBox_Lookup, 1);

    Edit_WLDW = new QLineEdit(this);
    btWLDW = new QPushButton(QStringLiteral("..."), this);
    Label_WLDW = new QLabel(this);
    Edit_YPBM = new QLineEdit(this);
    btYPBM = new QPushButton(QStringLiteral("..."), this);
    Label_YPBM = new QLabel(this);
    for (auto [edit, button, name] : {std::tuple{Edit_WLDW, btWLDW, Label_WLDW}, std::tuple{Edit_YPBM, btYPBM, Label_YPBM}}) {
        // Push buttons in a QDialog are auto-default, so Enter in an edit could press one of them.
        // With that off, Enter only finishes the edit and starts its lookup.
        button->setAutoDefault(false);
        // A click leaves the focus in the edit. If the button took it, editingFinished would start
        // the typed search before the picker opened.
        button->setFocusPolicy(Qt::NoFocus);
        QHBoxLayout *l = page();
        l->addWidget(edit);
        l->addWidget(button);
        l->addWidget(name, 1);
    }

    RadioButton_EQ = new QRadioButton(QStringLiteral(" ="), this);
    RadioButton_LT = new QRadioButton(QStringLiteral(" <"), this);
    RadioButton_GT = new QRadioButton(QStringLiteral(" >"), this);
    RadioButton_EQ->setChecked(true);
    Edit_Number = new QLineEdit(this);
    Edit_Number->setObjectName(QStringLiteral("Edit_Number"));
    Edit_Number->setValidator(new QRegularExpressionValidator(numberPattern(), Edit_Number));
    {
        QHBoxLayout *l = page();
        for (QRadioButton *r : {RadioButton_EQ, RadioButton_LT, RadioButton_GT})
            l->addWidget(r);
        l->addWidget(Edit_Number, 1);
    }
    Edit_Text = new QLineEdit(this);
    Edit_Text->setMaxLength(conditionTextWidth());
    page()->addWidget(Edit_Text, 1);
    Period = new PeriodPanel(this, QStringLiteral("起始日期："), QStringLiteral("终止日期："));
    page()->addWidget(Period, 1);

    btAdd = new QPushButton(QStringLiteral("添加条件 >>"), this);
    btDelete = new QPushButton(QStringLiteral("<< 删除条件"), this);
    CheckBox_AutoSave = new QCheckBox(QStringLiteral("自动保存查询条件"), this);
    btClear = new QPushButton(QStringLiteral("清除(&E)"), this);
    btOK = new QPushButton(QStringLiteral("确定(&O)"), this);
    btCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    for (QPushButton *b : {btAdd, btDelete, btClear, btOK, btCancel})
        b->setAutoDefault(false);

    auto *middle = new QVBoxLayout;
    middle->addWidget(Label_Item);
    middle->addWidget(Pages);
    middle->addStretch();
    middle->addWidget(btAdd);
    middle->addWidget(btDelete);
    middle->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("已定义查询.检索.汇总条件"), this));
    right->addWidget(ConditionGrid, 1);
    auto *top = new QHBoxLayout;
    top->addWidget(ItemGrid, 1);
    top->addLayout(middle, 2);
    top->addLayout(right, 2);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(CheckBox_AutoSave);
    bottom->addStretch();
    bottom->addWidget(btClear);
    bottom->addWidget(btOK);
    bottom->addWidget(btCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    // Conditions of callers without a code of their own are never kept.
    if (m_code == kPublicConditionCode) {
        CheckBox_AutoSave->setEnabled(false);
    } else {
        // Without the ini file the box starts unchecked, just as when the setting is missing.
        const ini::IniFile *ini = FormDM ? FormDM->DefaultIni.get() : nullptr;
        CheckBox_AutoSave->setChecked(ini && ini->ReadBool(QLatin1String(kSection), QLatin1String(kAutoSave), false));
    }

    loadItems(dataset, fieldColumns);
    loadConditions();

    // SelectItem itself moves the row when the index and the grid differ; m_movingItem keeps that
    // move from calling it a second time.
    connect(&m_itemRows, &db::Dataset::currentRowChanged, this, [this](int row) {
        if (!m_movingItem)
            RunGuarded(this, [=, this] { SelectItem(row); });
    });
    connect(btAdd, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btAddClick(); }); });
    connect(btDelete, &QPushButton::clicked, this, [this] { btDeleteClick(); });
    connect(btClear, &QPushButton::clicked, this, [this] { btClearClick(); });
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires for typing but not for setText, so showFound can write the found code into
    // the edit without losing it again. Typing drops the old key at once, so a condition cannot be
    // made from a code that no longer matches the text.
    connect(Edit_WLDW, &QLineEdit::textEdited, this, [this] {
        m_partner.clear();
        Label_WLDW->clear();
    });
    connect(Edit_WLDW, &QLineEdit::editingFinished, this, [this] { RunGuarded(this, [this] { Edit_WLDWExit(); }); });
    connect(btWLDW, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btWLDWClick(); }); });
    connect(Edit_YPBM, &QLineEdit::textEdited, this, [this] {
        m_drug.clear();
        Label_YPBM->clear();
    });
    connect(Edit_YPBM, &QLineEdit::editingFinished, this, [this] { RunGuarded(this, [this] { Edit_YPBMExit(); }); });
    connect(btYPBM, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btYPBMClick(); }); });

    m_itemRows.First();
    // Called directly so that the input page is set up even if First() does not change the row.
    // With no items, -1 hides the pages.
    SelectItem(m_items.isEmpty() ? -1 : 0);
}

TFormCX_TJ::~TFormCX_TJ() = default;

// Fills m_items in one of two ways. Without a dataset, the items stored under m_code are taken as
// they are. With one, the shared items serve as templates: each field takes the first whose name
// contains the field's label, and the item then carries that label as its name. Fields without a
// match offer no condition.
void TFormCX_TJ::loadItems(db::Dataset *dataset, const QHash<QString, QString> &fieldColumns)
{
    db::Dataset rows(&MainDb());
    rows.SetSQL(QStringLiteral("select * from GG_CXXM where BB=? order by XH"));
    rows.SetParams({dataset ? kPublicConditionCode : m_code});
    rows.Open();
    const auto itemOf = [&rows] {
        return QueryItem{rows.FieldByName(QStringLiteral("XM")).AsString(), rows.FieldByName(QStringLiteral("LX")).AsString(),
                         rows.FieldByName(QStringLiteral("Z1")).AsString(), rows.FieldByName(QStringLiteral("Z2")).AsString(),
                         rows.FieldByName(QStringLiteral("ZD")).AsString()};
    };
    if (!dataset) {
        for (rows.First(); !rows.Eof(); rows.Next())
            m_items << itemOf();
    } else {
        QList<QueryItem> shared;
        for (rows.First(); !rows.Eof(); rows.Next())
            shared << itemOf();
        for (int i = 0; i < dataset->FieldCount(); ++i) {
            const db::Field &f = dataset->Fields(i);
            const QString label = f.DisplayLabel();
            // The match is by containment, so a short label hits any longer item name that holds
            // it. A field with exactly this label is passed over.
            if (label == QStringLiteral("单位"))
                continue;
            for (const QueryItem &s : shared) {
                if (!s.name.contains(label, Qt::CaseInsensitive))
                    continue;
                QueryItem item = s;
                item.name = label;
                // The column is settled in this order: the caller's mapping, the shared item's own
                // column, then the field name. If the result is empty the field is left out,
                // because MakeCondition could build nothing without a column.
                if (const auto it = mappedColumn(fieldColumns, f.Name()); it)
                    item.column = *it;
                // A field's own name stands in only as a plain identifier.
                else if (item.column.trimmed().isEmpty())
                    item.column = db::Dialect::isValidIdentifier(f.Name()) ? f.Name() : QString();
                if (!item.column.isEmpty())
                    m_items << item;
                break;
            }
        }
    }
    // Item n becomes row n + 1; SelectItem relies on this when it converts between index and
    // RecNo.
    for (const QueryItem &item : m_items) {
        m_itemRows.Append();
        m_itemRows.FieldByName(QStringLiteral("XM")).SetAsString(item.name);
        m_itemRows.Post();
    }
}

// Reads the operator's remembered rows for this code in their saved order. A row whose item name
// is not on offer now is passed over, and the name must match exactly, including letter case.
void TFormCX_TJ::loadConditions()
{
    db::Dataset rows(&MainDb());
    rows.SetSQL(QStringLiteral("select XM,FH,Z1,Z2 from GG_CXTJ where CZYBM=? and BB=? order by XH"));
    rows.SetParams({Session().OperatorCode, m_code});
    rows.Open();
    const db::Dialect &dialect = MainDb().dialect();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const QString name = rows.FieldByName(QStringLiteral("XM")).AsString();
        const auto item = std::find_if(m_items.cbegin(), m_items.cend(), [&](const QueryItem &i) { return i.name == name; });
        if (item == m_items.cend())
            continue;
        // A row that does not fit its item any more is dropped, and deleted at the next OK.
        if (auto c = RestoreCondition(*item, dialect, rows.FieldByName(QStringLiteral("FH")).AsString(),
                                      rows.FieldByName(QStringLiteral("Z1")).AsString(),
                                      rows.FieldByName(QStringLiteral("Z2")).AsString()))
            m_conditions << *c;
    }
    showConditions();
}

// Rebuilds the grid from m_conditions after every change. The row order stays the list order,
// which lets btDeleteClick use the current row number as an index.
void TFormCX_TJ::showConditions()
{
    m_conditionRows.EmptyDataSet();
    for (const QueryCondition &c : m_conditions) {
        m_conditionRows.Append();
        m_conditionRows.FieldByName(QStringLiteral("XM")).SetAsString(c.item);
        m_conditionRows.FieldByName(QStringLiteral("FH")).SetAsString(c.op);
        m_conditionRows.FieldByName(QStringLiteral("Z1")).SetAsString(c.shown);
        m_conditionRows.Post();
    }
}

// An index out of range leaves no current item: m_current becomes -1, the pages are hidden and
// btAddClick does nothing. Otherwise the grid row, the label and the input page are brought in
// line with the item.
void TFormCX_TJ::SelectItem(int index)
{
    if (index < 0 || index >= m_items.size()) {
        m_current = -1;
        Label_Item->clear();
        Pages->setVisible(false);
        return;
    }
    m_current = index;
    // RecNo counts from 1 and the index from 0, so item 0 is record 1.
    if (m_itemRows.RecNo() != index + 1) {
        m_movingItem = true;
        m_itemRows.SetRecNo(index + 1);
        m_movingItem = false;
    }
    const QueryItem &item = m_items.at(index);
    Label_Item->setText(item.name + QStringLiteral("："));
    Pages->setVisible(true);
    Pages->setCurrentIndex(pageOf(item));
    if (pageOf(item) == LookupPage)
        fillLookup(item);
}

void TFormCX_TJ::fillLookup(const QueryItem &item)
{
    // Emptied before anything can throw. If the table is unknown the box stays empty, its current
    // index is -1, and btAddClick adds nothing.
    ComboBox_Lookup->clear();
    if (isKind(item, "Lookup1")) {
        for (const auto &[code, name] : FixedListEntries(item.list))
            ComboBox_Lookup->addItem(name, code);
        return;
    }
    // The code table comes from the shipped item; only a declared table is read.
    const schema::Table *table = schema::catalog().find(item.table.trimmed());
    if (!table)
        throw db::DbError(QStringLiteral("表[%1]不存在").arg(item.table));
    // The table name comes from the catalog entry, not from the item's text. Parameters are
    // appended in the order of their placeholders: the flag first, then those of the scope.
    QStringList lines{QStringLiteral("select * from %1 where QY_FLAG=?").arg(db::Dialect::quote(table->name))};
    QVariantList params{QStringLiteral("T")};
    const QString scopeColumn = table->name == QLatin1String("BM_BM")   ? QStringLiteral("BM")
                                : table->name == QLatin1String("BM_YG") ? QStringLiteral("BMBM")
                                                                        : QString();
    if (!scopeColumn.isEmpty())
        if (const SqlCondition scope = DataScopeCondition(scopeColumn); !scope.isEmpty()) {
            // The brackets keep an "or" inside the scope from loosening the QY_FLAG test before
            // it.
            lines << QStringLiteral("and (%1)").arg(scope.sql);
            params << scope.params;
        }
    lines << QStringLiteral("order by BM");
    db::Dataset rows(&MainDb());
    rows.SetSQL(lines.join(QLatin1Char('\n')));
    rows.SetParams(params);
    rows.Open();
    const bool tree = isKind(item, "Lookup4");
    for (rows.First(); !rows.Eof(); rows.Next()) {
        QString name = rows.FieldByName(QStringLiteral("MC")).AsString();
        // The tree is drawn with indentation: level 2 puts 8 spaces before the name. A negative
        // level counts as 0, and a table without the CC column is listed flat. Sorting by BM puts
        // a category above those whose codes begin with its own.
        if (tree)
            if (const db::Field *level = rows.FindField(QStringLiteral("CC")))
                name = QString(4 * std::max(0, level->AsInteger()), QLatin1Char(' ')) + name;
        ComboBox_Lookup->addItem(name, rows.FieldByName(QStringLiteral("BM")).AsString());
    }
}

void TFormCX_TJ::addCondition(const std::optional<QueryCondition> &condition)
{
    if (condition)
        m_conditions << *condition;
}

// Collects the input of the visible page and leaves the checking to MakeCondition. Input it
// refuses adds nothing and raises no message here; the grid is rebuilt either way.
void TFormCX_TJ::btAddClick()
{
    if (m_current < 0)
        return;
    const QueryItem &item = m_items.at(m_current);
    const db::Dialect &dialect = MainDb().dialect();
    switch (pageOf(item)) {
    case LookupPage:
        if (ComboBox_Lookup->currentIndex() >= 0)
            addCondition(MakeCondition(item, dialect, ComboBox_Lookup->currentData().toString(),
                                       ComboBox_Lookup->currentText()));
        break;
    case PartnerPage: addCondition(MakeCondition(item, dialect, m_partner, Label_WLDW->text())); break;
    case DrugPage: addCondition(MakeCondition(item, dialect, m_drug, Label_YPBM->text())); break;
    case NumberPage: {
        const QString op = RadioButton_LT->isChecked()   ? QStringLiteral("<")
                           : RadioButton_GT->isChecked() ? QStringLiteral(">")
                                                         : QStringLiteral("=");
        addCondition(MakeCondition(item, dialect, Edit_Number->text().trimmed(), {}, op));
        break;
    }
    case TextPage: addCondition(MakeCondition(item, dialect, Edit_Text->text(), {})); break;
    case DatePage: m_conditions << DateConditions(item, dialect, Period->from(), Period->to()); break;
    }
    showConditions();
    // Rebuilding emptied the rows, so the cursor is put on the last one, where a new condition
    // stands.
    m_conditionRows.Last();
}

void TFormCX_TJ::btDeleteClick()
{
    if (m_conditionRows.IsEmpty())
        return;
    const int index = m_conditionRows.RecNo() - 1;
    if (index < 0 || index >= m_conditions.size())
        return;
    m_conditions.removeAt(index);
    showConditions();
}

void TFormCX_TJ::btClearClick()
{
    m_conditions.clear();
    showConditions();
}

// The joined result is taken first, before any database work, so a failed save cannot change what
// the caller gets. Saving replaces all rows of this operator and code: the delete and the inserts
// run in one transaction, numbered from 1 in list order, and are committed only after the last
// insert.
void TFormCX_TJ::btOKClick()
{
    m_result = JoinConditions(m_conditions);
    // Without auto-save the list is emptied, so the operator's remembered conditions go.
    const bool keep = CheckBox_AutoSave->isChecked();
    const QList<QueryCondition> stored = keep ? m_conditions : QList<QueryCondition>();
    QString failure;
    try {
        db::Connection &c = MainDb();
        db::Transaction tx(c);
        c.execute(QStringLiteral("delete from GG_CXTJ where CZYBM=? and BB=?"), {Session().OperatorCode, m_code});
        int xh = 0;
        for (const QueryCondition &row : stored)
            c.execute(QStringLiteral("insert into GG_CXTJ (CZYBM,BB,XH,XM,FH,Z1,Z2) values (?,?,?,?,?,?,?)"),
                      {Session().OperatorCode, m_code, ++xh, row.item, row.op, row.shown, row.stored});
        tx.commit();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (m_code != kPublicConditionCode && FormDM && FormDM->DefaultIni)
        FormDM->DefaultIni->WriteBool(QLatin1String(kSection), QLatin1String(kAutoSave), keep);
    // The conditions still apply to this search; only remembering them failed.
    if (!failure.isEmpty())
        ShowMsgBoxWithReason(this, QStringLiteral("保存查询条件失败！"), failure, QStringLiteral("提示："),
                             MB_OK | MB_ICONWARNING);
    accept();
}

// Runs when the edit is finished. A key that is already set means the text was resolved earlier
// and not typed over since, so no second search is made.
void TFormCX_TJ::Edit_WLDWExit()
{
    const QString text = Edit_WLDW->text().trimmed();
    if (text.isEmpty() || !m_partner.isEmpty())
        return;
    lookUpPartner(text, false);
}

void TFormCX_TJ::btWLDWClick()
{
    QString code, name;
    if (!ChoosePartner(code, name, QStringLiteral("GHS")))
        return;
    Edit_WLDW->setText(code);
    lookUpPartner(code, true);
}

// A code from the picker is matched exactly on BM, while typed text goes through TypedPartnerQuery
// and may find several rows, from which showFound lets the operator choose.
void TFormCX_TJ::lookUpPartner(const QString &text, bool exact)
{
    db::Dataset rows(&MainDb());
    if (exact) {
        rows.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        rows.SetParams({text});
    } else {
        const SqlCondition q = TypedPartnerQuery(MainDb().dialect(), text, TypedCode | TypedInitials, false);
        rows.SetSQL(q.sql);
        rows.SetParams(q.params);
    }
    showFound(rows, NoneMatching(QStringLiteral("往来单位")), [](db::Dataset &r) { return PickPartnerRow(r); }, m_partner,
              Edit_WLDW, Label_WLDW);
}

// Expects rows with SQL and parameters set but not yet opened. The key and name are cleared first,
// so a search that finds nothing or is cancelled leaves no earlier key behind. code refers to
// m_partner or m_drug and is filled from the row that pick leaves current.
void TFormCX_TJ::showFound(db::Dataset &rows, const QString &notFound, const std::function<bool(db::Dataset &)> &pick,
                           QString &code, QLineEdit *edit, QLabel *name)
{
    code.clear();
    name->clear();
    rows.Open();
    if (rows.IsEmpty()) {
        ShowMsgBox(this, notFound, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    // Several rows are offered for a choice; cancelling it shows nothing.
    if (pick(rows) || !rows.Active() || rows.IsEmpty())
        return;
    code = rows.FieldByName(QStringLiteral("BM")).AsString();
    edit->setText(code);
    name->setText(rows.FieldByName(QStringLiteral("MC")).AsString());
}

void TFormCX_TJ::Edit_YPBMExit()
{
    const QString text = Edit_YPBM->text().trimmed();
    if (text.isEmpty() || !m_drug.isEmpty())
        return;
    lookUpDrug(text, false);
}

void TFormCX_TJ::btYPBMClick()
{
    QStringList list{QString(), QStringLiteral("0")};
    if (!ChooseDrugs(list) || list.isEmpty())
        return;
    // The condition tests for one code, so only the first drug chosen is used.
    Edit_YPBM->setText(list.first());
    lookUpDrug(list.first(), true);
}

// Works as lookUpPartner does, but typed text may also be a barcode, a name or an approval entry,
// not just a code or initials.
void TFormCX_TJ::lookUpDrug(const QString &text, bool exact)
{
    db::Dataset rows(&MainDb());
    if (exact) {
        rows.SetSQL(QStringLiteral("select * from BM_YP where BM=?"));
        rows.SetParams({text});
    } else {
        const SqlCondition q = TypedDrugQuery(MainDb().dialect(), text,
                                              TypedCode | TypedBarcode | TypedInitials | TypedName | TypedApproval,
                                              false);
        rows.SetSQL(q.sql);
        rows.SetParams(q.params);
    }
    showFound(rows, NoneMatching(QStringLiteral("药品")), [](db::Dataset &r) { return PickDrugRow(r); }, m_drug, Edit_YPBM,
              Label_YPBM);
}

} // namespace lumora::core
