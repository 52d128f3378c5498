#pragma once

#include "forms/lists/list_window.h"
#include "gsp/frame/drug_lookup.h"
#include "core/forms/field_binder.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QGridLayout;
class QLineEdit;
class QPushButton;

// The GSP register frame: a register is data — its table, period, filters, columns, print and
// an entry dialog of labelled fields — shown as one list window over ListWindow and edited one
// record at a time in a modal dialog.
namespace lumora::gsp {

enum class EntryControl {
    Edit,
    Memo,          // several lines: Enter moves on, Ctrl+Enter breaks the line
    Combo,         // pick-only, its offered values
    EditableCombo, // offered values, any text typed
    Department,    // the departments of the operator's scope; choosing one also sets BMMC
    Drug,          // the drug code: a text entered is looked up (`drug`), the picker beside it
    Number,        // a figure; required means not zero
    Date,          // a further date picker; a new record takes the business date
};

struct EntryField
{
    QString field;
    QString label;
    EntryControl control = EntryControl::Edit;
    QStringList items;
    // Also offer the distinct values the register's table holds already (read when the dialog
    // opens, so one saved now is offered from the next dialog on).
    bool storedItems = false;
    QString defaultValue; // of a new record
    bool readOnly = false;  // shown, never entered (a name another field sets)
    DrugLookup drug;        // of a Drug field
    QString checkLabel;   // the name a required check gives when not the label's ("部门")
    bool nonZero = false; // a required quantity: 0 refused with "[label]不能为零！"
};

class RegisterDialog;

// A button of the entry dialog beside 保存 that a register adds (签字).
struct EntryButton
{
    QString name;
    QString caption;
    std::function<void(RegisterDialog &)> click;
};

struct EntryDef
{
    QString className; // the dialog's object name
    QString caption;   // "－新增" or "－编辑" follows
    QString dateLabel; // the picker of the register's date column
    QList<EntryField> fields;
    // Checked in this order at save: a choice "请先选择[label]！", typed text "请先填写[label]！".
    QStringList required;
    // After a record is shown (opened, 上移/下移) and after the operator chooses a department:
    // what the register fills or locks by the record.
    std::function<void(RegisterDialog &)> shown;
    QList<EntryButton> buttons;
};

struct RegisterDef
{
    QString formName; // the list class
    QString caption;
    QString table;    // keyed by the integer identity ID
    QString dateColumn;
    QString periodColumn; // the date column as `select` names it ("S.JLRQ"); empty: dateColumn
    QString dateLabel;
    forms::ListPeriod period = forms::ListPeriod::Today;
    // Compared with the department filter by prefix, "全部" under the data scope; empty: no filter.
    QString departmentColumn = QStringLiteral("BMBM");
    // An edit box whose text must equal the column whole ("姓名："); empty label: none.
    struct Name
    {
        QString label;
        QString column;
        bool required = false; // 汇总 refuses an empty box
        bool contains = false; // the column holds the text anywhere, not whole; empty box: no filter
    } name;
    // Columns of another table shown beside the register's own: the list reads the register's
    // table as Z and that table as Y, only rows with their Y row ("Z.YPBM=Y.BM"), so condition
    // items may name either.
    struct Joined
    {
        QString table;
        QString on;
        QStringList columns; // of Y, listed in `columns` as the others
    } joined;
    // Always applied besides the period, department and condition (audited rows only).
    QList<forms::ListFilter> filters;
    // Edit boxes in the filter panel whose text the column must contain ("%" and "_" literal);
    // with items, a pick-only combo whose first item means all and the others the column's value.
    struct TextFilter
    {
        QString label;
        QString column;
        QStringList items;
    };
    QList<TextFilter> textFilters;
    // Replaces "select <columns> from <table>" for a register read over joined tables (its
    // columns then name the result fields, ID the table's key); `joins` as ListQuery's.
    QString select;
    QString joins;
    // Statements counting what keeps a record ("select count(*) from X where PID=?", bound to
    // its ID): while one counts anything, 删除 refuses with `keptMessage`.
    QStringList keptBy;
    QString keptMessage;
    QString conditionCode;
    QString printName; // of the GSP print formats; empty: the plain table only
    QString costColumns;
    bool printPeriod = true; // the plain print's "日期范围:" header of a register with a period
    // Grid order; ID and the department code are added hidden.
    QList<forms::ListColumn> columns;
    QString sort = QStringLiteral("order by ID");
    QString editCaption = QStringLiteral("编辑[&E]");
    EntryDef entry;
    // A document-style register: the key ID is its text number, the entry is the document dialog
    // that openEntry shows modally (on the list's rows, or none for a new one), and remove deletes
    // one number, returning the refusal (empty when deleted; a failure throws).
    db::FieldType keyType = db::FieldType::Integer;
    std::function<void(QWidget *owner, db::Dataset *rows)> openEntry;
    std::function<QString(const QVariant &key)> remove;
    bool doubleClickEdits = true;
    // The document kind whose rights "Delete" and "Export" guard 删除 and 导出 (CheckDocumentRight);
    // empty: the menu right alone does.
    QString rightKind;
    // Why the list's current row may not be deleted (empty: it may), asked before the question.
    std::function<QString(db::Dataset &row)> deleteRefusal;
    // The list's print variables besides 部门.
    std::function<QVariantMap(forms::ListWindow &)> variables;
    // What a register changes in its list's description beyond these parameters (a second
    // statement, a footer row, title sorting), applied last.
    std::function<void(forms::ListWindowDef &)> adjust;
};

// A column of the register: caption (a band as "a|b"), display format, and whether the
// export and the plain print carry it.
forms::ListColumn Column(const char *field, const char *caption, db::FieldType type = db::FieldType::String,
                         const QString &format = {}, bool output = true);
// The list window's description of a register.
forms::ListWindowDef RegisterListDef(const RegisterDef &def);

// The small parts the registers' descriptions are written in. An entry field: the column and
// its label as the dialog shows it.
EntryField Field(const char *name, const char *label, EntryControl control = EntryControl::Edit);
EntryField Field(const QString &name, const QString &label, EntryControl control = EntryControl::Edit);
// "部    门：", the department chooser most dialogs start with.
EntryField DepartmentField();
// "性    别：" 男 or 女, 男 for a new record.
EntryField SexField();
// An editable combo that also offers what earlier records of the register hold.
EntryField StoredField(const char *name, const char *label);
// An edit box of the filter panel the column must contain.
RegisterDef::TextFilter FilterBox(const char *label, const char *column);

// Why a save or a delete failed, as the operator reads it (the driver's text of a database error).
QString FailureReason(const std::exception &e);
// Runs the save and tells its end: "保存失败！" with the reason where it throws, else "保存成功！".
bool SaveWithPrompts(QWidget *owner, const std::function<void()> &save);
// Asked only with changes unsaved: leave them ("…退出吗？" when closing, "…放弃修改吗？" when
// moving to another record). True to go on.
bool ConfirmDiscard(QWidget *owner, bool closing);

class RegisterWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    RegisterWindow(QWidget *owner, RegisterDef def);

    const RegisterDef &Register() const { return m_register; }
    QPushButton *AddButton() const { return m_add; }
    QPushButton *EditButton() const { return m_edit; }
    QPushButton *DeleteButton() const { return m_delete; }
    QPushButton *ColumnsButton() const { return m_columns; }
    QLineEdit *NameEdit() const { return m_name; }
    // The boxes of the register's text filters, in their order.
    QWidget *TextFilter(int index) const { return m_textFilters.value(index); }

    void tbHZClick() override;
    // 新增: a new record, then the list again on its last row. Nothing in a read-only register.
    void tbAddClick();
    // 编辑: the current record, then the list again on that record (else its first row).
    void tbEditClick();
    // 删除: asked first; the record is deleted from the table, the list keeps its other rows.
    void tbDeleteClick();
    void tbColumnsClick();
    void DBGridEh1DblClick() override
    {
        if (m_register.doubleClickEdits)
            tbEditClick();
    }

protected:
    // The entry dialog on `rows` (none: a new record), modal; a register with its own dialog
    // opens it here.
    virtual void runEntry(db::Dataset *rows);

private:
    QPushButton *insertButton(QPushButton *before, const QString &caption);

    RegisterDef m_register;
    QPushButton *m_add = nullptr, *m_edit = nullptr, *m_delete = nullptr, *m_columns = nullptr;
    QLineEdit *m_name = nullptr;
    QList<QWidget *> m_textFilters;
};

// The single-row entry dialog: one record of the register read by its ID, edited in the cache
// and written in one transaction by 保存, only the changed columns and only while they still
// hold what was read. With the list's rows it walks them with 上移/下移.
class RegisterDialog : public QDialog
{
    Q_OBJECT

public:
    RegisterDialog(QWidget *owner, const RegisterDef &def, db::Dataset *rows);
    ~RegisterDialog() override;

    db::Dataset &Record() { return m_record; }
    QWidget *Control(const QString &field) const { return m_controls.value(field.toUpper()); }
    QPushButton *SaveButton() const { return m_save; }
    QPushButton *PriorButton() const { return m_prior; }
    QPushButton *NextButton() const { return m_next; }
    QPushButton *ExitButton() const { return m_exit; }
    // The picker button beside a Drug field.
    QPushButton *ChoiceButton(const QString &field) const { return m_choices.value(field.toUpper()); }
    // A button the register added, by its name.
    QPushButton *Button(const QString &name) const { return m_buttons.value(name); }

    bool btSaveClick();
    // The grid of the labelled fields: a register's own dialog adds its rows to it.
    QGridLayout *FieldsGrid() const { return m_fieldsGrid; }
    void btPriorClick() { walk(-1); }
    void btNextClick() { walk(1); }
    void reject() override;

Q_SIGNALS:
    // A record was read (at construction before any connection, then by 上移/下移).
    void recordLoaded();

protected:
    // A register's own checks and values at save, before the required fields; false stops it.
    virtual bool checkRecord() { return true; }
    // Writes the checked record (by default its cached changes in one transaction); a register
    // that re-checks the stored row under the same transaction writes it here.
    virtual void writeRecord() { m_record.ApplyUpdates(); }
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load(qint64 id);
    void fillNew();
    void walk(int step);
    void showPosition();
    bool pending();

    const RegisterDef m_def;
    db::Dataset *m_rows;
    db::Dataset m_record;
    db::Dataset m_departments;
    core::FieldBinder m_binder;
    QHash<QString, QWidget *> m_controls;
    QHash<QString, QPushButton *> m_choices;
    QHash<QString, QPushButton *> m_buttons;
    QGridLayout *m_fieldsGrid = nullptr;
    QPushButton *m_save = nullptr, *m_prior = nullptr, *m_next = nullptr, *m_exit = nullptr;
};

} // namespace lumora::gsp
