#pragma once

#include "platform/db/dataset.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace lumora::core {

// Keeps controls in step with the fields of one dataset's current row: every move, change and
// reload of the dataset shows the row again, and what the user enters goes back through
// Field::SetText, so the field's own entry rules (OnSetText, date parsing, validation) apply.
//
//  - A line edit writes when editing finishes and it was modified; a memo on every change; a check
//    box "T"/"F"; a date edit "yyyy-MM-dd" (its minimum date stands for no date and shows blank);
//    a combo box of fixed items its item's data when it has any, else the item's text (an
//    editable one also what is typed); a look-up combo box the key of the chosen row of its list,
//    refilled whenever the list changes.
//  - Refused, and shown back as stored: a write without a row to take it (nothing is appended),
//    from a read-only or disabled control or while the binder is read-only, to a calculated
//    field, text typed into a look-up combo that names none of its rows, and text typed while the
//    current row was a different one (it belongs to the row that was left).
//  - A failing write (a refusal of the field's rules, a database error) is reported through
//    WriteRefused; an Abort refuses in silence.
class FieldBinder : public QObject
{
    Q_OBJECT

public:
    // `window` owns the messages of refused writes. The binder is the form's member, declared
    // after the dataset it follows.
    FieldBinder(db::Dataset &dataset, QWidget *window);
    ~FieldBinder() override;

    db::Dataset &dataset() const { return m_dataset; }

    // Each control is bound once, to one field.
    void bind(QLineEdit *edit, const QString &field);
    void bind(QPlainTextEdit *memo, const QString &field);
    void bind(QCheckBox *box, const QString &field);
    void bind(QDateEdit *date, const QString &field);
    // Fixed items.
    void bind(QComboBox *combo, const QString &field);
    // The rows of `list`: each shown by its display field and written as its key field.
    void bind(QComboBox *combo, const QString &field, db::Dataset &list, const QString &keyField,
              const QString &displayField);

    // Shows the current row in every bound control again.
    void refresh();
    // Writes what was typed into a bound edit (or an editable combo box) and not yet finished: an
    // action started by its hot key while the caret is still in the box sees the typed text.
    void commitTyping();
    // Read-only: the controls show the row and take nothing (edits, memos and date edits turn
    // read-only, combo and check boxes disabled); switching back restores what each had. A
    // control that is read-only or disabled of its own never writes.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

    // ---- settings, before or after binding ----
    // The binder enables its controls while a row is available and disables them otherwise.
    // A form that switches its controls itself (EnableEditControls) turns this off.
    bool ManageEnabled = true;
    // Line edits show decimal fields as grids do (the field's scale) instead of the stored text.
    bool FormattedNumbers = false;
    // Whether there is a row to show and edit (default: the dataset is open and not empty). An
    // available but empty dataset shows blank controls, which PrepareWrite may give a row.
    std::function<bool()> Available;
    // Before every write; may create the row that takes it. False refuses the write. Default:
    // the dataset has a current row.
    std::function<bool(db::Dataset &)> PrepareWrite;
    // A write failed with `reason`; the control already shows the stored value again. Default: an
    // error box over the window, captioned with the program title.
    std::function<void(const QString &reason)> WriteRefused;
    // After every showing of the row (for the form's own labels beside the bound controls).
    std::function<void()> AfterRefresh;

private:
    enum class Kind { Edit, Memo, Check, Date, Combo, Lookup };
    struct Binding
    {
        Kind kind;
        QPointer<QWidget> widget;
        QString field;
        QPointer<db::Dataset> list;
        QString keyField, displayField;
        bool listChanged = true;
        // While the binder is read-only: the control's own read-only state (boxes: enabled).
        bool ownState = false;
    };

    Binding &add(Kind kind, QWidget *widget, const QString &field);
    bool available() const;
    bool hasRow() const;
    bool writable(const Binding &binding) const;
    // Whether the field already holds what `text` enters (nothing is written then).
    bool holds(const Binding &binding, const db::Field &field, const QString &text) const;
    void write(Binding &binding, const QString &text);
    void comboEntered(Binding &binding);
    void show(bool rowMoved);
    void showBinding(Binding &binding, bool rowMoved);
    void fillList(Binding &binding);
    void switchReadOnly(Binding &binding, bool readOnly);
    void rowMoved(bool reset);

    db::Dataset &m_dataset;
    QPointer<QWidget> m_window;
    std::vector<std::unique_ptr<Binding>> m_bindings;
    bool m_readOnly = false;
    bool m_showing = false;
    bool m_writing = false;
    // The row last shown (RecNo), to tell a move from a repeated notice.
    int m_shownRow = -1;
};

// Rows of label and control in a grid layout: the label (its text as given, "注册证号：") in one
// cell, its control to the right across `span` columns, the label's buddy the control so a
// "(&X)" in it focuses the control. New controls are bound to a field through the binder and
// named as the forms name them ("DBEdit_" + field, "DBComboBox_", "DBLookupComboboxEh_",
// "DBMemo_", "DBCheckBox_", "DBDateEdit_"); every control placed gets the current tag for
// EnableEditControls.
class LabelledFields
{
public:
    // New controls and labels are children of `owner`; without a binder only place() is of use.
    LabelledFields(QGridLayout *grid, QWidget *owner, FieldBinder *binder = nullptr);

    // The tag of the controls placed from now on; 0 leaves their tag alone.
    LabelledFields &setTag(int tag);
    QGridLayout *grid() const { return m_grid; }
    // The label of the last row placed.
    QLabel *lastLabel() const { return m_lastLabel; }

    // An existing control with its label.
    template <class Control>
    Control *place(int row, int column, const QString &label, Control *control, int span = 1)
    {
        placeWidget(row, column, label, control, span);
        return control;
    }

    QLineEdit *edit(int row, int column, const QString &label, const QString &field, int span = 1);
    QPlainTextEdit *memo(int row, int column, const QString &label, const QString &field, int span = 1);
    QDateEdit *date(int row, int column, const QString &label, const QString &field, int span = 1);
    QComboBox *combo(int row, int column, const QString &label, const QString &field, const QStringList &items,
                     bool editable, int span = 1);
    QComboBox *lookup(int row, int column, const QString &label, const QString &field, db::Dataset &list,
                      const QString &keyField, const QString &displayField, int span = 1);
    // A check box carries its caption itself; it takes the label's cell and the control's.
    QCheckBox *check(int row, int column, const QString &caption, const QString &field, int span = 1);

private:
    void placeWidget(int row, int column, const QString &label, QWidget *control, int span);
    // Names, places and binds a new control.
    template <class Control>
    Control *added(int row, int column, const QString &label, Control *control, const char *prefix,
                   const QString &field, int span);
    FieldBinder &binder() const;

    QGridLayout *m_grid;
    QWidget *m_owner;
    FieldBinder *m_binder;
    int m_tag = 0;
    QLabel *m_lastLabel = nullptr;
};

} // namespace lumora::core
