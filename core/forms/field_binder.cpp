/*
 * Ties form controls to the fields of a dataset's current row in both directions. Dataset signals
 * lead to show(), which copies the field values into every bound control; control signals lead to
 * write(), which stores the text and then shows the row again, so a control ends up with what its
 * field really holds. m_showing and m_writing keep one direction from setting off the other.
 * LabelledFields sits on top: it creates controls with their labels in a grid and hands them to a
 * binder.
 */
#include "core/forms/field_binder.h"

#include "core/forms/form_frame.h"
#include "core/session/date_format.h"
#include "core/session/messages.h"
#include "core/session/session.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include <utility>

namespace lumora::core {

namespace {

// A date-time in an edit: the day alone when it has no time of day.
QString dateTimeText(const db::Field &field)
{
    const QDateTime value = field.AsDateTime();
    return value.time() == QTime(0, 0) ? DateText(value.date())
                                       : value.toString(DateTimeFormat());
}

// Gives null when the widget has been destroyed, since the QPointer is then empty, as well as when
// it is of another type.
template <class Control>
Control *as(const QPointer<QWidget> &widget)
{
    return qobject_cast<Control *>(widget.data());
}

// Check boxes and combo boxes fall through to false, so callers have to look at their enabled
// state instead.
bool controlReadOnly(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->isReadOnly();
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(widget))
        return memo->isReadOnly();
    if (const auto *date = qobject_cast<const QDateEdit *>(widget))
        return date->isReadOnly();
    return false;
}

void setControlReadOnly(QWidget *widget, bool readOnly)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setReadOnly(readOnly);
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(widget))
        memo->setReadOnly(readOnly);
    else if (auto *date = qobject_cast<QDateEdit *>(widget))
        date->setReadOnly(readOnly);
}

// Boxes have no read-only state; they are disabled instead.
bool isBox(const QWidget *widget)
{
    return qobject_cast<const QCheckBox *>(widget) || qobject_cast<const QComboBox *>(widget);
}

} // namespace

// The signals differ in what they do to half-typed text. A reset always counts as a move to
// another row and drops it, a row change signal drops it only if the row number differs, and a
// change within the row keeps it.
FieldBinder::FieldBinder(db::Dataset &dataset, QWidget *window)
    : m_dataset(dataset), m_window(window)
{
    connect(&dataset, &db::Dataset::currentRowChanged, this, [this] { rowMoved(false); });
    connect(&dataset, &db::Dataset::rowsReset, this, [this] { rowMoved(true); });
    connect(&dataset, &db::Dataset::rowChanged, this, [this] { show(false); });
    // After an insert or a delete the same row number is another row.
    for (auto signal : {&db::Dataset::rowInserted, &db::Dataset::rowRemoved})
        connect(&dataset, signal, this, [this] { m_shownRow = -2; });
}

FieldBinder::~FieldBinder() = default;

// The bind functions capture the returned reference in their signal handlers. It stays valid while
// more bindings are added because the vector holds pointers and each Binding keeps its own place
// on the heap. A control bound while the binder is read-only is switched over at once.
FieldBinder::Binding &FieldBinder::add(Kind kind, QWidget *widget, const QString &field)
{
    auto binding = std::make_unique<Binding>();
    binding->kind = kind;
    binding->widget = widget;
    binding->field = field;
    m_bindings.push_back(std::move(binding));
    Binding &b = *m_bindings.back();
    if (m_readOnly)
        switchReadOnly(b, true);
    return b;
}

// editingFinished also comes when focus merely leaves the box, so only text the user has modified
// is written.
void FieldBinder::bind(QLineEdit *edit, const QString &field)
{
    Binding &b = add(Kind::Edit, edit, field);
    connect(edit, &QLineEdit::editingFinished, this, [this, &b, edit] {
        if (!edit->isModified())
            return;
        // Must be cleared before the write: showBinding() leaves a modified edit alone, so a
        // refused text would otherwise stay in the box.
        edit->setModified(false);
        write(b, edit->text());
    });
    showBinding(b, false);
}

void FieldBinder::bind(QPlainTextEdit *memo, const QString &field)
{
    Binding &b = add(Kind::Memo, memo, field);
    connect(memo, &QPlainTextEdit::textChanged, this, [this, &b, memo] {
        // Filling the memo from the field raises textChanged as well, and without this test
        // showing a row would write to it. Typing writes at every change, not on leaving the memo.
        if (!m_showing)
            write(b, memo->toPlainText());
    });
    showBinding(b, false);
}

// The state is stored as the text T or F. toggled also fires when showBinding() sets the box,
// hence the test of m_showing.
void FieldBinder::bind(QCheckBox *box, const QString &field)
{
    Binding &b = add(Kind::Check, box, field);
    connect(box, &QCheckBox::toggled, this, [this, &b](bool checked) {
        if (!m_showing)
            write(b, checked ? QStringLiteral("T") : QStringLiteral("F"));
    });
    showBinding(b, false);
}

// Qt shows the special value text in place of the minimum date, but only if that text is not
// empty, so a single blank is used. Choosing the minimum date therefore clears the field, and that
// day cannot be entered as a real date.
void FieldBinder::bind(QDateEdit *date, const QString &field)
{
    Binding &b = add(Kind::Date, date, field);
    date->setDisplayFormat(DateFormat());
    // The minimum date is the empty date.
    if (date->specialValueText().isEmpty())
        date->setSpecialValueText(QStringLiteral(" "));
    connect(date, &QDateEdit::dateChanged, this, [this, &b, date](const QDate &value) {
        if (!m_showing)
            write(b, value == date->minimumDate() ? QString() : DateText(value));
    });
    showBinding(b, false);
}

void FieldBinder::bind(QComboBox *combo, const QString &field)
{
    Binding &b = add(Kind::Combo, combo, field);
    // activated comes from the user's choice only, not from setCurrentIndex(), so m_showing need
    // not be tested here. An item's data is what gets stored; items added as plain text have none
    // and store their text.
    connect(combo, &QComboBox::activated, this, [this, &b, combo](int index) {
        const QVariant data = combo->itemData(index);
        write(b, data.isValid() ? data.toString() : combo->itemText(index));
    });
    if (combo->isEditable())
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this, &b] { comboEntered(b); });
    showBinding(b, false);
}

// The box shows displayField of the list but stores keyField. An item without a key writes
// nothing, and the box returns to the field's value.
void FieldBinder::bind(QComboBox *combo, const QString &field, db::Dataset &list, const QString &keyField,
                       const QString &displayField)
{
    Binding &b = add(Kind::Lookup, combo, field);
    b.list = &list;
    b.keyField = keyField;
    b.displayField = displayField;
    connect(combo, &QComboBox::activated, this, [this, &b, combo](int index) {
        const QVariant key = combo->itemData(index);
        if (key.isValid())
            write(b, key.toString());
        else
            show(false);
    });
    if (combo->isEditable())
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this, &b] { comboEntered(b); });
    // A reloaded list is shown at once; other changes at the next showing.
    connect(&list, &db::Dataset::rowsReset, this, [this, &b] {
        b.listChanged = true;
        show(false);
    });
    for (auto signal : {&db::Dataset::rowInserted, &db::Dataset::rowRemoved, &db::Dataset::rowChanged})
        connect(&list, signal, this, [&b] { b.listChanged = true; });
    showBinding(b, false);
}

// Turns the text of an editable box into a value, both when editing ends and from commitTyping().
// A lookup refuses text that is not in its list and shows the stored value again; a plain combo
// box stores unknown text as typed, and a known item's data if it has any.
void FieldBinder::comboEntered(Binding &b)
{
    auto *combo = as<QComboBox>(b.widget);
    if (!combo || m_showing)
        return;
    const QString text = combo->currentText();
    const int index = combo->findText(text);
    if (b.kind == Kind::Lookup) {
        // Only a row of the list names a key; an emptied box clears the field.
        if (index >= 0)
            write(b, combo->itemData(index).toString());
        else if (text.isEmpty())
            write(b, QString());
        else
            show(false);
        return;
    }
    const QVariant data = index >= 0 ? combo->itemData(index) : QVariant();
    write(b, data.isValid() ? data.toString() : text);
}

// An Available handler replaces the row test completely, so it may allow entry while there is no
// row yet.
bool FieldBinder::available() const
{
    return Available ? Available() : hasRow();
}

bool FieldBinder::hasRow() const
{
    return m_dataset.Active() && !m_dataset.IsEmpty();
}

// Asked afresh at each write, as the form may have disabled or destroyed the control since
// binding. Fields of a kind other than Data are shown but not written.
bool FieldBinder::writable(const Binding &b) const
{
    QWidget *w = b.widget.data();
    if (m_readOnly || !w || !w->isEnabled() || controlReadOnly(w) || !available())
        return false;
    const db::Field *field = m_dataset.FindField(b.field);
    return field && field->Kind() == db::FieldKind::Data;
}

// Tells whether the text is merely the stored value in one of its displayed forms, in which case
// it must not be written back. If 3.14159 is displayed as 3.14, storing the shown text would lose
// digits; likewise a date would lose its time of day.
bool FieldBinder::holds(const Binding &b, const db::Field &field, const QString &text) const
{
    // The same day keeps the stored time.
    if (b.kind == Kind::Date)
        return text.isEmpty() ? field.IsNull()
                              : !field.IsNull() && DateText(field.AsDateTime().date()) == text;
    return field.AsString() == text || (FormattedNumbers && field.DisplayText() == text)
           || (field.DataType() == db::FieldType::DateTime && !field.IsNull() && dateTimeText(field) == text);
}

void FieldBinder::write(Binding &b, const QString &text)
{
    if (m_showing || m_writing)
        return;
    QString failure;
    if (writable(b)) {
        // Storing makes the dataset signal changes; while this is set, show() and nested writes
        // return at once, and the row is shown a single time afterwards.
        m_writing = true;
        try {
            // PrepareWrite runs before the field is looked at and may call the write off by
            // returning false. Without a handler there must be a row already.
            if (PrepareWrite ? PrepareWrite(m_dataset) : hasRow()) {
                db::Field &field = m_dataset.FieldByName(b.field);
                if (!holds(b, field, text))
                    field.SetText(text);
            }
        } catch (const db::Abort &) {
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        // Has to be reset before show(), which does nothing while it is set. An Abort ends the
        // write without a message; other exceptions are kept in failure until the controls are up
        // to date.
        m_writing = false;
    }
    // Runs even if nothing was stored, which puts the field's value back into a control whose
    // input was not accepted.
    show(false);
    if (failure.isEmpty())
        return;
    if (WriteRefused)
        WriteRefused(failure);
    else
        ShowMsgBox(m_window, failure, Session().ProgramTitle, MB_OK | MB_ICONERROR);
}

// -1 stands for no row. The -2 set after an insert or delete equals neither that nor a row number,
// so the next call counts as a move even if the number stayed the same.
void FieldBinder::rowMoved(bool reset)
{
    const int row = hasRow() ? m_dataset.RecNo() : -1;
    show(reset || row != m_shownRow);
}

void FieldBinder::refresh()
{
    show(false);
}

// Stores text still being typed, for which no editingFinished has come yet. For an editable combo
// box the modified flag is that of its inner line edit.
void FieldBinder::commitTyping()
{
    // Taken first: each write shows the row again in every box.
    std::vector<std::pair<Binding *, QString>> typed;
    for (auto &b : m_bindings) {
        QLineEdit *edit = as<QLineEdit>(b->widget);
        auto *combo = as<QComboBox>(b->widget);
        if (!edit && combo && combo->isEditable())
            edit = combo->lineEdit();
        if (!edit || !edit->isModified())
            continue;
        edit->setModified(false);
        typed.emplace_back(b.get(), edit->text());
    }
    for (auto &[b, text] : typed) {
        if (auto *combo = as<QComboBox>(b->widget)) {
            // The write of an earlier box has shown the row again and may have replaced this text,
            // and comboEntered() reads the box, so the typed text goes back in first.
            combo->setEditText(text);
            comboEntered(*b);
        } else {
            write(*b, text);
        }
    }
}

void FieldBinder::show(bool rowMoved)
{
    if (m_showing || m_writing)
        return;
    m_showing = true;
    for (auto &b : m_bindings)
        showBinding(*b, rowMoved);
    // Remembered for rowMoved(), which compares the next row number with it.
    m_shownRow = hasRow() ? m_dataset.RecNo() : -1;
    m_showing = false;
    // m_showing is already down here, so a control changed by the handler is written like user
    // input. A handler that calls refresh() comes back to this point.
    if (AfterRefresh)
        AfterRefresh();
}

void FieldBinder::showBinding(Binding &b, bool rowMoved)
{
    QWidget *w = b.widget.data();
    if (!w)
        return;
    // The bind functions call this directly, outside show(), so it raises the flag itself and
    // restores the former value rather than clearing it under a running show().
    const bool wasShowing = std::exchange(m_showing, true);
    const bool open = available();
    const db::Field *field = m_dataset.Active() ? m_dataset.FindField(b.field) : nullptr;
    const bool shown = field && hasRow();
    // Boxes have no read-only state, so in read-only mode they are disabled here, while edits,
    // memos and dates stay enabled and their text can still be selected.
    if (ManageEnabled) {
        const bool toggles = b.kind == Kind::Check || b.kind == Kind::Combo || b.kind == Kind::Lookup;
        w->setEnabled(open && field && !(m_readOnly && toggles));
    }
    const QString value = shown ? field->AsString() : QString();
    switch (b.kind) {
    case Kind::Edit: {
        auto *edit = as<QLineEdit>(b.widget);
        // What was typed on the row that was left is not the new row's.
        if (rowMoved)
            edit->setModified(false);
        const QString text = !shown || field->IsNull()                                              ? value
                             : FormattedNumbers && field->DataType() == db::FieldType::Float              ? field->DisplayText()
                             : field->DataType() == db::FieldType::DateTime                               ? dateTimeText(*field)
                                                                                                            : value;
        // Text being typed survives a refresh of the same row. Equal text is not set again, as
        // setText() would move the cursor to the end.
        if (!edit->isModified() && edit->text() != text)
            edit->setText(text);
        break;
    }
    case Kind::Memo: {
        auto *memo = as<QPlainTextEdit>(b.widget);
        // Each change in the memo is written and then shown again; without this comparison
        // setPlainText() would send the cursor to the start after every key.
        if (memo->toPlainText() != value)
            memo->setPlainText(value);
        break;
    }
    case Kind::Check:
        as<QCheckBox>(b.widget)->setChecked(shown && field->AsBoolean());
        break;
    case Kind::Date: {
        auto *date = as<QDateEdit>(b.widget);
        // A null field, an invalid date and a missing row all end at the minimum date, which is
        // displayed as empty.
        const QDate stored = shown && !field->IsNull() ? field->AsDateTime().date() : QDate();
        date->setDate(stored.isValid() ? stored : date->minimumDate());
        break;
    }
    case Kind::Combo: {
        auto *combo = as<QComboBox>(b.widget);
        const QSignalBlocker blocker(combo);
        // Data is tried before text, the counterpart of what is stored on a choice. A value that
        // is no item appears as free text in an editable box and as no selection in a fixed one.
        int index = combo->findData(value);
        if (index < 0)
            index = combo->findText(value);
        if (index >= 0)
            combo->setCurrentIndex(index);
        else if (combo->isEditable())
            combo->setEditText(value);
        else
            combo->setCurrentIndex(-1);
        break;
    }
    case Kind::Lookup: {
        auto *combo = as<QComboBox>(b.widget);
        // Refilled only after the list has changed, and before the selection, which needs the
        // current keys.
        if (b.listChanged)
            fillList(b);
        const QSignalBlocker blocker(combo);
        // A key the list does not hold shows no row rather than another one.
        combo->setCurrentIndex(value.isEmpty() ? -1 : combo->findData(value));
        break;
    }
    }
    m_showing = wasShowing;
}

// Display texts become the items and keys their data, both as text so that findData() can match
// the field's string. With the list closed or one of the two fields missing, the box stays empty.
void FieldBinder::fillList(Binding &b)
{
    auto *combo = as<QComboBox>(b.widget);
    b.listChanged = false;
    const QSignalBlocker blocker(combo);
    combo->clear();
    db::Dataset *list = b.list.data();
    if (!list || !list->Active())
        return;
    const db::Field *key = list->FindField(b.keyField);
    const db::Field *display = list->FindField(b.displayField);
    if (!key || !display)
        return;
    for (int row = 0; row < list->RecordCount(); ++row)
        combo->addItem(db::convert::toText(list->ValueAt(row, *display)), db::convert::toText(list->ValueAt(row, *key)));
}

// ownState keeps the enabled state of a box and the read-only state of other controls. An edit the
// form had already made read-only has true there and so stays read-only after switching back. With
// ManageEnabled set, boxes are left to showBinding().
void FieldBinder::switchReadOnly(Binding &b, bool readOnly)
{
    QWidget *w = b.widget.data();
    if (!w)
        return;
    // Switching back gives each control what it had before, whatever the form set since binding.
    const bool box = isBox(w);
    if (readOnly)
        b.ownState = box ? w->isEnabled() : controlReadOnly(w);
    if (!box)
        setControlReadOnly(w, readOnly || b.ownState);
    else if (!ManageEnabled)
        w->setEnabled(!readOnly && b.ownState);
}

void FieldBinder::setReadOnly(bool readOnly)
{
    // More than a shortcut: a second switch to read-only would overwrite each ownState with the
    // state forced by the first.
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    for (auto &b : m_bindings)
        switchReadOnly(*b, readOnly);
    show(false);
}

// ---- LabelledFields ---------------------------------------------------------------------------

LabelledFields::LabelledFields(QGridLayout *grid, QWidget *owner, FieldBinder *binder)
    : m_grid(grid), m_owner(owner), m_binder(binder)
{
}

// Applies to controls added afterwards, until changed; 0 means no tag. Returns the object so that
// calls can be chained.
LabelledFields &LabelledFields::setTag(int tag)
{
    m_tag = tag;
    return *this;
}

// The constructor accepts a null binder, but every function that adds a bound control needs one.
// The assertion is active in debug builds only.
FieldBinder &LabelledFields::binder() const
{
    Q_ASSERT(m_binder);
    return *m_binder;
}

// The label takes one column and the control the next span columns, so column 2 with span 3 fills
// columns 2 to 5.
void LabelledFields::placeWidget(int row, int column, const QString &label, QWidget *control, int span)
{
    m_lastLabel = new QLabel(label, m_owner);
    m_lastLabel->setBuddy(control);
    m_grid->addWidget(m_lastLabel, row, column);
    m_grid->addWidget(control, row, column + 1, 1, span);
    if (m_tag != 0)
        SetControlTag(control, m_tag);
}

// A template because the type of the control selects the bind() overload. The object name is
// prefix plus field name: an edit for JE becomes DBEdit_JE.
template <class Control>
Control *LabelledFields::added(int row, int column, const QString &label, Control *control, const char *prefix,
                               const QString &field, int span)
{
    control->setObjectName(QLatin1String(prefix) + field);
    placeWidget(row, column, label, control, span);
    binder().bind(control, field);
    return control;
}

QLineEdit *LabelledFields::edit(int row, int column, const QString &label, const QString &field, int span)
{
    return added(row, column, label, new QLineEdit(m_owner), "DBEdit_", field, span);
}

QPlainTextEdit *LabelledFields::memo(int row, int column, const QString &label, const QString &field, int span)
{
    return added(row, column, label, new QPlainTextEdit(m_owner), "DBMemo_", field, span);
}

QDateEdit *LabelledFields::date(int row, int column, const QString &label, const QString &field, int span)
{
    auto *date = new QDateEdit(m_owner);
    date->setCalendarPopup(true);
    return added(row, column, label, date, "DBDateEdit_", field, span);
}

// Everything is set up before binding: bind() connects the inner line edit only if the box is
// already editable, and its first showing looks for the value among the items.
QComboBox *LabelledFields::combo(int row, int column, const QString &label, const QString &field,
                                 const QStringList &items, bool editable, int span)
{
    auto *combo = new QComboBox(m_owner);
    combo->setEditable(editable);
    combo->addItems(items);
    return added(row, column, label, combo, "DBComboBox_", field, span);
}

// Does not go through added(), as binding needs the list and its two fields. The box gets no items
// here; the binder fills it from the list.
QComboBox *LabelledFields::lookup(int row, int column, const QString &label, const QString &field,
                                  db::Dataset &list, const QString &keyField, const QString &displayField, int span)
{
    auto *combo = new QComboBox(m_owner);
    combo->setObjectName(QStringLiteral("DBLookupComboboxEh_") + field);
    placeWidget(row, column, label, combo, span);
    binder().bind(combo, field, list, keyField, displayField);
    return combo;
}

// The caption belongs to the box itself, so there is no label to remember. The box spans one
// column more than asked, covering the place a label would have taken.
QCheckBox *LabelledFields::check(int row, int column, const QString &caption, const QString &field, int span)
{
    auto *box = new QCheckBox(caption, m_owner);
    box->setObjectName(QStringLiteral("DBCheckBox_") + field);
    m_lastLabel = nullptr;
    m_grid->addWidget(box, row, column, 1, span + 1);
    if (m_tag != 0)
        SetControlTag(box, m_tag);
    binder().bind(box, field);
    return box;
}

} // namespace lumora::core
