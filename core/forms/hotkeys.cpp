/*
 * Translates between Windows-style virtual-key codes and Qt keys, finds the command bound to a key
 * press, and provides the dialog in which the bindings are edited. A form fills a dataset through
 * LoadHotKeys; a key event is then reduced to a modifier value and a key code, and FindHotKey
 * looks that pair up to get the command number XH. In the dialog, SetScope opens the rows of one
 * scope as cached updates, and a change of a flag or key runs recomputeKey, which keeps the stored
 * modifier value and the readable text in step. Nothing reaches the database until tbSaveClick
 * applies the cache in a transaction.
 */
#include "core/forms/hotkeys.h"

#include "core/dm.h"
#include "core/printing/export.h"
#include "core/forms/form_frame.h"
#include "core/session/messages.h"
#include "core/printing/print_variables.h"
#include "core/session/rights.h"
#include "core/session/texts.h"
#include "platform/db/dataset_model.h"
#include "platform/db/dialect.h"
#include "platform/ui/messages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace lumora::core {

namespace {

// Virtual-key codes and Qt keys, run by run. A run maps `count` consecutive codes to consecutive
// Qt keys. `keypad` runs are the number pad (Qt::KeypadModifier). `shifted` runs only translate
// from Qt: Qt reports the shifted symbol ("!") where the code names the key ("1"); the symbols are
// those of the US layout, which is what the stored codes assume.
struct KeyRun
{
    int virtualKey;
    int qtKey;
    int count;
    bool keypad;
    bool shifted;
};

// Both search directions take the first match, so the runs that are not `shifted` must not overlap
// in their codes: the letters end at 0x5A, just before 0x5B. The `keypad` flag separates equal Qt
// keys: Key_Asterisk is 0x6A on the number pad, but 0x38 (Shift+8) on the main block.
constexpr KeyRun kKeyRuns[] = {
    {0x08, Qt::Key_Backspace, 1, false, false},
    {0x09, Qt::Key_Tab, 1, false, false},
    {0x0C, Qt::Key_Clear, 1, false, false},
    {0x0D, Qt::Key_Return, 1, false, false},
    {0x10, Qt::Key_Shift, 1, false, false},
    {0x11, Qt::Key_Control, 1, false, false},
    {0x12, Qt::Key_Alt, 1, false, false},
    {0x13, Qt::Key_Pause, 1, false, false},
    {0x14, Qt::Key_CapsLock, 1, false, false},
    {0x1B, Qt::Key_Escape, 1, false, false},
    {0x20, Qt::Key_Space, 1, false, false},
    {0x21, Qt::Key_PageUp, 1, false, false},
    {0x22, Qt::Key_PageDown, 1, false, false},
    {0x23, Qt::Key_End, 1, false, false},
    {0x24, Qt::Key_Home, 1, false, false},
    {0x25, Qt::Key_Left, 1, false, false},
    {0x26, Qt::Key_Up, 1, false, false},
    {0x27, Qt::Key_Right, 1, false, false},
    {0x28, Qt::Key_Down, 1, false, false},
    {0x2C, Qt::Key_Print, 1, false, false},
    {0x2D, Qt::Key_Insert, 1, false, false},
    {0x2E, Qt::Key_Delete, 1, false, false},
    {0x2F, Qt::Key_Help, 1, false, false},
    {0x30, Qt::Key_0, 10, false, false},
    {0x41, Qt::Key_A, 26, false, false},
    {0x5B, Qt::Key_Meta, 1, false, false},
    {0x5D, Qt::Key_Menu, 1, false, false},
    {0x60, Qt::Key_0, 10, true, false},
    {0x6A, Qt::Key_Asterisk, 1, true, false},
    {0x6B, Qt::Key_Plus, 1, true, false},
    {0x6D, Qt::Key_Minus, 1, true, false},
    {0x6E, Qt::Key_Period, 1, true, false},
    {0x6F, Qt::Key_Slash, 1, true, false},
    {0x70, Qt::Key_F1, 24, false, false},
    {0x90, Qt::Key_NumLock, 1, false, false},
    {0x91, Qt::Key_ScrollLock, 1, false, false},
    {0xBA, Qt::Key_Semicolon, 1, false, false},
    {0xBB, Qt::Key_Equal, 1, false, false},
    {0xBC, Qt::Key_Comma, 1, false, false},
    {0xBD, Qt::Key_Minus, 1, false, false},
    {0xBE, Qt::Key_Period, 1, false, false},
    {0xBF, Qt::Key_Slash, 1, false, false},
    {0xC0, Qt::Key_QuoteLeft, 1, false, false},
    {0xDB, Qt::Key_BracketLeft, 1, false, false},
    {0xDC, Qt::Key_Backslash, 1, false, false},
    {0xDD, Qt::Key_BracketRight, 1, false, false},
    {0xDE, Qt::Key_Apostrophe, 1, false, false},
    // Qt-only spellings of the keys above.
    {0x09, Qt::Key_Backtab, 1, false, true},
    {0x0D, Qt::Key_Enter, 1, false, true},
    {0x30, Qt::Key_ParenRight, 1, false, true},
    {0x31, Qt::Key_Exclam, 1, false, true},
    {0x32, Qt::Key_At, 1, false, true},
    {0x33, Qt::Key_NumberSign, 1, false, true},
    {0x34, Qt::Key_Dollar, 1, false, true},
    {0x35, Qt::Key_Percent, 1, false, true},
    {0x36, Qt::Key_AsciiCircum, 1, false, true},
    {0x37, Qt::Key_Ampersand, 1, false, true},
    {0x38, Qt::Key_Asterisk, 1, false, true},
    {0x39, Qt::Key_ParenLeft, 1, false, true},
    {0xBA, Qt::Key_Colon, 1, false, true},
    {0xBB, Qt::Key_Plus, 1, false, true},
    {0xBC, Qt::Key_Less, 1, false, true},
    {0xBD, Qt::Key_Underscore, 1, false, true},
    {0xBE, Qt::Key_Greater, 1, false, true},
    {0xBF, Qt::Key_Question, 1, false, true},
    {0xC0, Qt::Key_AsciiTilde, 1, false, true},
    {0xDB, Qt::Key_BraceLeft, 1, false, true},
    {0xDC, Qt::Key_Bar, 1, false, true},
    {0xDD, Qt::Key_BraceRight, 1, false, true},
    {0xDE, Qt::Key_QuoteDbl, 1, false, true},
};

// The offset inside the run carries over to the code: Key_C lies 2 after Key_A, so it gives 0x41 +
// 2 = 0x43. The `shifted` runs take part here, which is how "!" finds 0x31.
int findVirtualKey(int qtKey, bool keypad)
{
    for (const KeyRun &r : kKeyRuns)
        if (r.keypad == keypad && qtKey >= r.qtKey && qtKey < r.qtKey + r.count)
            return r.virtualKey + (qtKey - r.qtKey);
    // 0 means "no code"; FindHotKey relies on it to refuse keys the table does not know.
    return 0;
}

// The pointer is borrowed from FormDM and is null while there is no data module or no connection,
// so callers test it before use.
db::Connection *mainConnection()
{
    return FormDM && FormDM->MainConnection ? FormDM->MainConnection.get() : nullptr;
}

// CTRL, ALT and SHIFT hold "T"/"F"; shown as check boxes that toggle on a click or Space.
class FlagDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Without an editor the letters cannot be typed over; editorEvent is the way these cells
    // change.
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return nullptr;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features |= QStyleOptionViewItem::HasCheckIndicator;
        option->checkState = db::convert::toBoolean(index.data(Qt::EditRole)) ? Qt::Checked : Qt::Unchecked;
        // The stored "T" or "F" would otherwise be drawn beside the check box.
        option->text.clear();
    }

    // Reacts to the release of the left button anywhere in the cell, not just on the box, and to
    // Space. Returning false leaves other events to the view's normal handling.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &,
                     const QModelIndex &index) override
    {
        // setData is called directly here, without the view's own edit check, so the read-only
        // state must be tested first.
        if (!(model->flags(index) & Qt::ItemIsEditable))
            return false;
        bool toggle = false;
        if (event->type() == QEvent::MouseButtonRelease)
            toggle = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        else if (event->type() == QEvent::KeyPress)
            toggle = static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space;
        if (!toggle)
            return false;
        const bool set = db::convert::toBoolean(index.data(Qt::EditRole));
        // Writes the letters the columns store rather than a Boolean; an empty value reads as not
        // set and becomes "T" on the first toggle.
        return model->setData(index, set ? QStringLiteral("F") : QStringLiteral("T"), Qt::EditRole);
    }
};

// KEY_VALUE shown by its name and chosen by name from GG_KEY_LIST; the empty entry clears it.
class KeyDelegate : public QStyledItemDelegate
{
public:
    KeyDelegate(const TFormHotKeyDef *dialog, QObject *parent) : QStyledItemDelegate(parent), m_dialog(dialog) {}

    // An empty value has to be caught before toInt, which would turn it into 0 and show a key name
    // for a row that has no key.
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        if (!value.isValid() || value.isNull() || value.toString().isEmpty())
            return {};
        return m_dialog->KeyNameOf(value.toInt());
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *box = new QComboBox(parent);
        // The blank entry must stay at index 0, because setEditorData falls back to that index.
        // Its invalid data is what setModelData recognises as "no key".
        box->addItem(QString(), QVariant());
        for (const TFormHotKeyDef::KeyName &k : m_dialog->KeyNames())
            box->addItem(k.name, k.keyValue);
        return box;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        const QVariant value = index.data(Qt::EditRole);
        // findData gives -1 for a code that GG_KEY_LIST does not offer; the clamp below then
        // selects the blank entry instead of leaving the box without a selection.
        const int at = value.isNull() || !value.isValid() ? 0 : box->findData(value.toInt());
        box->setCurrentIndex(std::max(at, 0));
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        const QVariant key = static_cast<QComboBox *>(editor)->currentData();
        // The blank entry is written as an empty string and a key as its decimal code, so Key_F5
        // (0x74) is passed on as "116".
        model->setData(index, key.isValid() ? QString::number(key.toInt()) : QString(), Qt::EditRole);
    }

private:
    // Borrowed, not owned: names are fetched from the dialog on each call, so the delegate keeps
    // no copy of the list.
    const TFormHotKeyDef *m_dialog;
};

} // namespace

// Only Alt, Ctrl and Shift count. The keypad and Meta modifiers are dropped, so they cannot make
// the comparison with a stored MOD_VALUE fail; the number pad is told apart by the key code
// instead.
int ModifierValue(Qt::KeyboardModifiers modifiers)
{
    int value = 0;
    if (modifiers & Qt::AltModifier)
        value |= HK_ALT;
    if (modifiers & Qt::ControlModifier)
        value |= HK_CTRL;
    if (modifiers & Qt::ShiftModifier)
        value |= HK_SHIFT;
    return value;
}

// The inverse of ModifierValue; bits other than the three flags are ignored.
Qt::KeyboardModifiers ModifiersFromValue(int modValue)
{
    Qt::KeyboardModifiers modifiers;
    if (modValue & HK_ALT)
        modifiers |= Qt::AltModifier;
    if (modValue & HK_CTRL)
        modifiers |= Qt::ControlModifier;
    if (modValue & HK_SHIFT)
        modifiers |= Qt::ShiftModifier;
    return modifiers;
}

// Skips the `shifted` runs, so a code gives the key itself and not its symbol: 0x31 is Key_1,
// never Key_Exclam. Number pad codes come back with the keypad modifier, so 0x62 gives Key_2 plus
// KeypadModifier, while 0x32 gives plain Key_2.
QKeyCombination QtKeyFromVirtualKey(int virtualKey)
{
    for (const KeyRun &r : kKeyRuns) {
        if (!r.shifted && virtualKey >= r.virtualKey && virtualKey < r.virtualKey + r.count)
            return QKeyCombination(r.keypad ? Qt::KeypadModifier : Qt::NoModifier,
                                   Qt::Key(r.qtKey + (virtualKey - r.virtualKey)));
    }
    return QKeyCombination(Qt::Key_unknown);
}

int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // The number pad without Num Lock reports Home, End, arrows ..., which have one code only.
    if (const int vk = findVirtualKey(qtKey, keypad))
        return vk;
    // Second try with the other setting of `keypad`. Home pressed on the number pad has no keypad
    // run and is found here as 0x24; Key_Enter likewise ends up as 0x0D, the same code as Return.
    return findVirtualKey(qtKey, !keypad);
}

// Gives the symbol that Shift produces on a US layout: 0x31 gives Key_Exclam. The range 0x21 to
// 0x7E admits printable ASCII only, which keeps out Key_Backtab and Key_Enter, as they are
// `shifted` runs but not symbols. Codes without such a symbol, letters for instance, give their
// plain key.
int ShiftedQtKey(int virtualKey)
{
    for (const KeyRun &r : kKeyRuns)
        if (r.shifted && r.count == 1 && r.virtualKey == virtualKey && r.qtKey >= 0x21 && r.qtKey <= 0x7E)
            return r.qtKey;
    return QtKeyFromVirtualKey(virtualKey).key();
}

QKeyCombination StoredKeyToQt(const StoredKey &key)
{
    const QKeyCombination base = QtKeyFromVirtualKey(key.keyValue);
    // An unknown code is returned bare, so that the caller never gets modifiers attached to
    // Key_unknown.
    if (base.key() == Qt::Key_unknown)
        return base;
    // The base modifiers are kept because they may hold KeypadModifier, which the stored modifier
    // value cannot express.
    return QKeyCombination(base.keyboardModifiers() | ModifiersFromValue(key.modValue), base.key());
}

StoredKey StoredKeyFromQt(QKeyCombination combination)
{
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    return {ModifierValue(modifiers), VirtualKeyFromQt(combination.key(), modifiers)};
}

// Shift+1 arrives from Qt as Key_Exclam with ShiftModifier and becomes HK_SHIFT with code 0x31,
// the same pair the dialog stores for the key "1" with SHIFT ticked.
StoredKey StoredKeyFromEvent(const QKeyEvent &event)
{
    return {ModifierValue(event.modifiers()), VirtualKeyFromQt(event.key(), event.modifiers())};
}

// The order Ctrl, Alt, Shift is fixed, so equal combinations give equal texts. Without a key name
// the result is empty even when flags are set, as modifiers alone are no hot key.
QString HotKeyText(bool ctrl, bool alt, bool shift, const QString &keyName)
{
    if (keyName.isEmpty())
        return {};
    QString text;
    if (ctrl)
        text += QStringLiteral("Ctrl+");
    if (alt)
        text += QStringLiteral("Alt+");
    if (shift)
        text += QStringLiteral("Shift+");
    return text + keyName;
}

// A RANGE of "CLD, QCKCD" becomes ",CLD,QCKCD,", so a search for ",CLD," cannot hit a longer name
// such as CLD_POS. The second LIKE accepts rows whose list holds a literal "%", which stands for
// every form. The outer brackets let callers add the condition after "and"; the two placeholders
// are filled by HotKeyRangeParams, in that order.
QString HotKeyRangeCondition(const db::Dialect &dialect)
{
    // Commas around the list make every name a ",NAME," token; spaces after commas are allowed.
    const QString tokens = dialect.concat(
        {QStringLiteral("','"), QStringLiteral("replace(RANGE,' ','')"), QStringLiteral("','")});
    return QStringLiteral("(%1 %2 ? escape '!' or %1 %2 ? escape '!')").arg(tokens, dialect.like());
}

// Must match the placeholders of HotKeyRangeCondition in number, order and escape character "!".
// Form names can hold an underscore (CLD_POS), which an unescaped LIKE reads as any single
// character. In the second pattern "!%" is the literal percent sign between its commas.
QVariantList HotKeyRangeParams(const QString &formName)
{
    return {QStringLiteral("%,") + LikeEscaped(formName) + QStringLiteral(",%"), QStringLiteral("%,!%,%")};
}

void LoadHotKeys(const QString &formName, db::Dataset &query)
{
    query.Close();
    // A connection the caller has already set is kept; the main one is only the default.
    if (!query.GetConnection())
        query.SetConnection(mainConnection());
    if (!query.GetConnection())
        throw db::DbError(QStringLiteral("数据库未连接"));
    // Rows without a key are left out, since they can never match a key press. The three selected
    // columns are those FindHotKey needs: the pair it compares and the number it returns.
    query.SetSQL(QStringLiteral("select XH,MOD_VALUE,KEY_VALUE from GG_KEY_HOT where KEY_VALUE is not null and ")
                 + HotKeyRangeCondition(query.GetConnection()->dialect())
                 + QStringLiteral(" order by MOD_VALUE,KEY_VALUE"));
    query.SetParams(HotKeyRangeParams(formName));
    query.Open();
}

// Returns the command number XH, or 0 when the key has no code, the query is not open or no row
// matches. The modifiers must match exactly: a binding for Ctrl+F5 is not found by Ctrl+Shift+F5.
// If two rows share a combination, a single XH is returned.
int FindHotKey(int virtualKey, Qt::KeyboardModifiers shift, const db::Dataset &query)
{
    if (virtualKey == 0 || !query.Active())
        return 0;
    const QVariant xh = query.Lookup(QStringLiteral("MOD_VALUE;KEY_VALUE"), {ModifierValue(shift), virtualKey},
                                     QStringLiteral("XH"));
    return xh.isNull() || !xh.isValid() ? 0 : xh.toInt();
}

int FindHotKey(const QKeyEvent &event, const db::Dataset &query)
{
    const StoredKey key = StoredKeyFromEvent(event);
    // The keypad modifier is lost on the way through the stored form, without harm: the key code
    // already tells number pad 1 (0x61) from the main 1 (0x31).
    return FindHotKey(key.keyValue, ModifiersFromValue(key.modValue), query);
}

// For use in an event filter: returns the key press if this form should examine it, otherwise
// nullptr. The result is the event itself, so it is valid only while that event is being
// delivered.
const QKeyEvent *PreviewedKey(const QWidget &form, QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !form.isVisible())
        return nullptr;
    auto *widget = qobject_cast<QWidget *>(watched);
    QWidget *focus = QApplication::focusWidget();
    // An unhandled key press travels from the focus widget up through its parents, and a filter
    // may see each of those deliveries. Accepting only the first receiver makes one key press
    // count once. With no focus widget the form itself is that receiver.
    const QWidget *receiver = focus ? focus : &form;
    // isAncestorOf stops at window borders, so keys typed in a separate dialog owned by the form
    // are not taken for the form's own. A watched object that is not a widget fails the cast and
    // is refused too.
    if (!widget || widget != receiver || !(widget == &form || form.isAncestorOf(widget)))
        return nullptr;
    return static_cast<const QKeyEvent *>(event);
}

void EditHotKeys(const QString &formName, db::Dataset *query)
{
    {
        // The inner block ends the dialog and its dataset before the caller's query is read again.
        TFormHotKeyDef dialog(formName);
        ui::runModal(dialog);
    }
    if (query) {
        // Reopening reads the bindings afresh with the statement and parameters the query already
        // has, so it should have been prepared by LoadHotKeys. This happens whether or not
        // anything was saved.
        query->Close();
        query->Open();
    }
}

// ---------------------------------------------------------------------------------------------
// TFormHotKeyDef

TFormHotKeyDef::TFormHotKeyDef(const QString &formName, QWidget *parent)
    : QDialog(parent), m_rows(mainConnection())
{
    setObjectName(QStringLiteral("TFormHotKeyDef"));
    setWindowTitle(QStringLiteral("热键(快捷键)定义"));
    resize(720, 480);

    m_scopeBox = new QComboBox(this);
    m_scopeBox->setMinimumWidth(240);
    auto *scopeRow = new QHBoxLayout;
    scopeRow->addWidget(new QLabel(QStringLiteral("适用范围："), this));
    scopeRow->addWidget(m_scopeBox);
    scopeRow->addStretch();

    m_grid = new QTableView(this);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                            | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_grid->verticalHeader()->setVisible(false);

    m_save = new QPushButton(QStringLiteral("保存[&S]"), this);
    m_export = new QPushButton(QStringLiteral("导出[&O]"), this);
    m_print = new QPushButton(QStringLiteral("打印[&P]"), this);
    m_exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    for (QPushButton *b : {m_save, m_export, m_print, m_exit})
        b->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_export);
    buttons->addWidget(m_print);
    buttons->addWidget(m_exit);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(scopeRow);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &TFormHotKeyDef::tbSaveClick);
    connect(m_exit, &QPushButton::clicked, this, &TFormHotKeyDef::tbExitClick);
    connect(m_export, &QPushButton::clicked, this,
            [this] { ExportToExcel(m_rows, windowTitle(), QStringLiteral("黑体"), 18, this); });
    connect(m_print, &QPushButton::clicked, this,
            [this] { PrintDataSet(windowTitle(), QString(), QString(), m_rows, 9, false, 0, 0, this); });

    // Edits collect in the dataset until tbSaveClick applies them. The two handlers below abort
    // inserts and deletes, so the dialog can change the keys of existing commands but not the set
    // of commands.
    m_rows.SetCachedUpdates(true);
    m_rows.BeforeInsert = [](db::Dataset &) { throw db::Abort(); };
    m_rows.BeforeDelete = [](db::Dataset &) { throw db::Abort(); };

    // The names must be loaded before the grid first paints, because KeyDelegate takes its texts
    // and its choices from them.
    loadKeyNames();
    loadScopes(formName);

    m_model = new db::DatasetModel(&m_rows, this);
    m_grid->setModel(m_model);
    connect(m_model, &db::DatasetModel::errorOccurred, this, [this](const QString &message) {
        ShowMsgBox(this, message, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    });

    // Has to run before the delegates are set: columnOf needs the columns, which exist once the
    // dataset is open. It throws DbError when there is no connection, so the dialog is then not
    // constructed.
    SetScope(formName);
    // Every scope selects the same columns, so the delegates stay.
    auto *flags = new FlagDelegate(m_grid);
    for (const char *name : {"CTRL", "ALT", "SHIFT"})
        m_grid->setItemDelegateForColumn(m_model->columnOf(QLatin1String(name)), flags);
    m_grid->setItemDelegateForColumn(m_model->columnOf(QStringLiteral("KEY_VALUE")), new KeyDelegate(this, m_grid));
    // Every column as wide as its texts, the command names above all; the last takes what is left.
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    const QMargins margins = layout->contentsMargins();
    int wanted = std::max(width(), m_grid->horizontalHeader()->length() + m_grid->verticalScrollBar()->sizeHint().width()
                                       + 2 * m_grid->frameWidth() + margins.left() + margins.right());
    if (const QScreen *shown = screen())
        wanted = std::min(wanted, shown->availableGeometry().width());
    resize(wanted, height());

    // A form name that is not among the scopes gives -1: the box stays without a selection while
    // the grid still shows that form's rows.
    const int at = m_scopeBox->findData(formName);
    {
        const QSignalBlocker blocker(m_scopeBox);
        m_scopeBox->setCurrentIndex(at);
    }
    // Connected only after the initial selection, so that opening the dialog does not run the
    // scope query a second time.
    connect(m_scopeBox, &QComboBox::currentIndexChanged, this, &TFormHotKeyDef::scopeChosen);
}

// m_rows is a member and is destroyed before the QObject base deletes its children. Leaving the
// model to its parent would let it outlive the dataset it points to, hence the explicit delete.
TFormHotKeyDef::~TFormHotKeyDef()
{
    // The model goes first, so it never sees the dataset half destroyed.
    m_grid->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
}

void TFormHotKeyDef::loadKeyNames()
{
    m_keyNames.clear();
    db::Connection *conn = mainConnection();
    if (!conn)
        return;
    // XH sets the order in which the key box lists the names. Rows without a code are skipped, and
    // without a connection the list stays empty, so KeyNameOf falls back to Qt's names.
    QSqlQuery q = conn->query(QStringLiteral("select KEY_VALUE,KEY_NAME from GG_KEY_LIST order by XH"));
    while (q.next())
        if (!q.value(0).isNull())
            m_keyNames.append({q.value(0).toInt(), q.value(1).toString()});
}

void TFormHotKeyDef::loadScopes(const QString &formName)
{
    m_scopes.clear();
    // Each scope pairs a caption with the short name that SetScope searches for in RANGE. The
    // query needs no order, as the whole list is sorted by ID once the fixed entries have been
    // added.
    if (db::Connection *conn = mainConnection()) {
        QSqlQuery q = conn->query(QStringLiteral("select ID,ShortName,FullName,Attribute from GG_PZ where ID<80"));
        while (q.next()) {
            Scope s{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString() + q.value(3).toString()};
            // The counter's dispensing form keeps its keys under its own name.
            if (formName == QLatin1String("CLD_POS") && s.shortName == QLatin1String("CLD"))
                s.shortName = QStringLiteral("CLD_POS");
            m_scopes.append(s);
        }
    }
    // The short name "%" makes SetScope leave out the filter. With ID 0 it sorts ahead of the
    // other fixed entries; among equal IDs the stable sort keeps rows from the table before those
    // added here.
    m_scopes.append({0, QStringLiteral("%"), QStringLiteral("全部")});
    m_scopes.append({2, QStringLiteral("QCKCD"), QStringLiteral("期初库存单")});
    m_scopes.append({3, QStringLiteral("QCWLD"), QStringLiteral("期初往来单")});
    m_scopes.append({4, QStringLiteral("QCKMD"), QStringLiteral("期初科目单")});
    std::stable_sort(m_scopes.begin(), m_scopes.end(), [](const Scope &a, const Scope &b) { return a.id < b.id; });

    const QSignalBlocker blocker(m_scopeBox);
    m_scopeBox->clear();
    for (const Scope &s : m_scopes)
        m_scopeBox->addItem(s.caption, s.shortName);
}

// Names from GG_KEY_LIST win, and the first one if a code is listed twice. Otherwise Qt's portable
// name is used, such as "F5" for 0x74, and a code outside the key table is shown as its number.
QString TFormHotKeyDef::KeyNameOf(int keyValue) const
{
    for (const KeyName &k : m_keyNames)
        if (k.keyValue == keyValue)
            return k.name;
    const QKeyCombination key = QtKeyFromVirtualKey(keyValue);
    if (key.key() == Qt::Key_unknown)
        return QString::number(keyValue);
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

// Replaces the rows shown by those of one scope. Labels, visibility, read-only flags and change
// handlers are set again after every Open.
void TFormHotKeyDef::SetScope(const QString &shortName)
{
    m_scope = shortName;
    db::Connection *conn = m_rows.GetConnection();
    if (!conn)
        throw db::DbError(QStringLiteral("数据库未连接"));
    QString sql = QStringLiteral("select * from GG_KEY_HOT\n");
    QVariantList params;
    if (shortName != QLatin1String("%")) {
        sql += QStringLiteral("where ") + HotKeyRangeCondition(conn->dialect()) + QLatin1Char('\n');
        params = HotKeyRangeParams(shortName);
    }
    sql += QStringLiteral("order by XH");
    m_rows.Close();
    m_rows.SetSQL(sql);
    m_rows.SetParams(params);
    m_rows.Open();

    struct Column
    {
        const char *name;
        const char *label;
        bool visible;
        bool readOnly;
    };
    // The user edits only the three flags and KEY_VALUE. KEY_LIST and MOD_VALUE are derived from
    // them by recomputeKey and therefore read-only, and the last two columns are hidden.
    static const Column columns[] = {
        {"XH", "序号", true, true},         {"ITEM", "命令", true, true},
        {"CTRL", "Ctrl", true, false},      {"ALT", "Alt", true, false},
        {"SHIFT", "Shift", true, false},    {"KEY_VALUE", "按键", true, false},
        {"KEY_LIST", "热键", true, true},   {"MOD_VALUE", "组合键", false, true},
        {"RANGE", "适用范围", false, true},
    };
    for (const Column &c : columns) {
        db::Field &f = m_rows.FieldByName(QLatin1String(c.name));
        f.SetDisplayLabel(QString::fromUtf8(c.label));
        f.SetVisible(c.visible);
        f.SetReadOnly(c.readOnly);
    }
    for (const char *name : {"CTRL", "ALT", "SHIFT", "KEY_VALUE"})
        m_rows.FieldByName(QLatin1String(name)).OnChange = [this](db::Field &) { recomputeKey(); };
}

// Derives MOD_VALUE and KEY_LIST from the edited fields of the current row. With CTRL set and a
// key named "F5", they become HK_CTRL and "Ctrl+F5". When the key is cleared the text becomes
// empty, while MOD_VALUE still follows the flags.
void TFormHotKeyDef::recomputeKey()
{
    // A change handler that fires during the writes below returns here instead of starting a
    // second calculation.
    if (m_recomputing)
        return;
    m_recomputing = true;
    const bool ctrl = m_rows.FieldByName(QStringLiteral("CTRL")).AsBoolean();
    const bool alt = m_rows.FieldByName(QStringLiteral("ALT")).AsBoolean();
    const bool shift = m_rows.FieldByName(QStringLiteral("SHIFT")).AsBoolean();
    const db::Field &key = m_rows.FieldByName(QStringLiteral("KEY_VALUE"));
    const QString text = key.IsNull() ? QString() : HotKeyText(ctrl, alt, shift, KeyNameOf(key.AsInteger()));
    // Must use the same bits as ModifierValue, since FindHotKey compares the two for equality.
    const int mod = (alt ? HK_ALT : 0) | (ctrl ? HK_CTRL : 0) | (shift ? HK_SHIFT : 0);
    // Read-only for the grid only.
    db::Field &modField = m_rows.FieldByName(QStringLiteral("MOD_VALUE"));
    db::Field &listField = m_rows.FieldByName(QStringLiteral("KEY_LIST"));
    modField.SetReadOnly(false);
    listField.SetReadOnly(false);
    try {
        modField.SetAsInteger(mod);
        listField.SetAsString(text);
    } catch (...) {
        // The read-only flags and the guard are restored before the exception goes on; a guard
        // left set would silently stop all later recalculation.
        modField.SetReadOnly(true);
        listField.SetReadOnly(true);
        m_recomputing = false;
        throw;
    }
    modField.SetReadOnly(true);
    listField.SetReadOnly(true);
    m_recomputing = false;
}

void TFormHotKeyDef::scopeChosen(int index)
{
    if (index < 0 || index >= m_scopeBox->count())
        return;
    SetScope(m_scopeBox->itemData(index).toString());
}

void TFormHotKeyDef::tbSaveClick()
{
    // CheckSpecialRight returns true on refusal. Only a granted right is remembered, so a refused
    // user is asked again at the next attempt, and a granted one not again while this dialog
    // exists.
    if (!m_rightChecked) {
        if (CheckSpecialRight(this, QStringLiteral("SetupHotKey")))
            return;
        m_rightChecked = true;
    }
    bool failed = false;
    QString failure;
    try {
        db::Transaction tx(*m_rows.GetConnection());
        // Leaves without a commit and without the success message when the updates are not
        // applied.
        if (!m_rows.ApplyUpdates(false))
            return;
        tx.commit();
        // Comes after the database commit on purpose: if the commit throws, the cached edits are
        // still pending and can be saved again.
        m_rows.CommitUpdates();
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    // The failure is reported outside the try block, so the transaction object is already gone
    // while the modal message waits for the user.
    if (failed) {
        ShowMsgBoxWithReason(this, kSaveFailed, failure, QStringLiteral("提示："),
                             MB_OK | MB_ICONWARNING);
        return;
    }
    ShowMsgBox(this, QStringLiteral("保存成功！"), QStringLiteral("提示："), MB_OK | MB_ICONINFORMATION);
}

void TFormHotKeyDef::tbExitClick()
{
    // Goes through the overridden reject, as Esc and the window's close button do in a QDialog, so
    // each way out asks about unsaved edits.
    reject();
}

void TFormHotKeyDef::reject()
{
    // Starts as true so that an exception from HasPendingChanges leads to the question rather than
    // to a silent exit.
    bool pending = true;
    try {
        pending = HasPendingChanges(m_rows);
    } catch (const std::exception &) {
        // A row that cannot be posted is an unsaved change too.
    }
    // "No" is the default button, so a hasty Enter keeps the dialog open with its edits.
    if (pending
        && ShowMsgBox(this, QStringLiteral("数据还没有保存，您确信要退出吗？"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return;
    QDialog::reject();
}

} // namespace lumora::core
