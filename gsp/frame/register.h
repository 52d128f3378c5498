#pragma once

#include "forms/lists/list_window.h"
#include "core/forms/field_binder.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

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
};

struct EntryDef
{
    QString className; // the dialog's object name
    QString caption;   // "－新增" or "－编辑" follows
    QString dateLabel; // the picker of the register's date column
    QList<EntryField> fields;
    // Checked in this order at save: a choice "请先选择[label]！", typed text "请先填写[label]！".
    QStringList required;
};

struct RegisterDef
{
    QString formName; // the list class
    QString caption;
    QString table;    // keyed by the integer identity ID
    QString dateColumn;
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
    } name;
    QString conditionCode;
    QString printName; // of the GSP print formats; empty: the plain table only
    QString costColumns;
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
    // A register whose list also reads other tables: `table` is aliased as `alias` in the list,
    // joined with `joinTables` (", BM_YP Y") by `joins` ("Z.YPBM=Y.BM"); its own columns are read
    // as alias.field, a field of `joined` from its expression ("SSXK" from "Y.SSXK").
    QString alias, joinTables, joins;
    QHash<QString, QString> joined;
    // The list's filters of the register's own, after the department's; and its print variables
    // besides 部门.
    QList<forms::ListFilter> filters;
    std::function<QVariantMap(forms::ListWindow &)> variables;
};

// A column of the register: caption (a band as "a|b"), display format, and whether the
// export and the plain print carry it.
forms::ListColumn Column(const char *field, const char *caption, db::FieldType type = db::FieldType::String,
                         const QString &format = {}, bool output = true);
// The list window's description of a register.
forms::ListWindowDef RegisterListDef(const RegisterDef &def);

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

private:
    void runEntry(db::Dataset *rows);
    QPushButton *insertButton(QPushButton *before, const QString &caption);

    RegisterDef m_register;
    QPushButton *m_add = nullptr, *m_edit = nullptr, *m_delete = nullptr, *m_columns = nullptr;
    QLineEdit *m_name = nullptr;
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

    bool btSaveClick();
    void btPriorClick() { walk(-1); }
    void btNextClick() { walk(1); }
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load(qint64 id);
    void walk(int step);
    void showPosition();
    bool pending();

    const RegisterDef m_def;
    db::Dataset *m_rows;
    db::Dataset m_record;
    db::Dataset m_departments;
    core::FieldBinder m_binder;
    QHash<QString, QWidget *> m_controls;
    QPushButton *m_save = nullptr, *m_prior = nullptr, *m_next = nullptr, *m_exit = nullptr;
};

} // namespace lumora::gsp
