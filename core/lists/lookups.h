#pragma once

#include <QDate>
#include <QDialog>
#include <QString>
#include <QVariant>

#include "core/lists/paging.h"

#include <functional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QWidget;

namespace lumora::db {
class Dataset;
class Dialect;
}

namespace lumora::core {

// Look-up lists, single-row look-ups, existence checks and the small shared dialogs.
//
// Table and column names passed to these routines must be declared in the schema catalogue;
// anything else is refused with DbError before any SQL runs. Values (codes, keys) are always
// bound. The list routines open the dataset they are given (on the main connection when it has
// none) and raise database errors to the caller.
//
// The "ALL" convention: a list routine called with all == "ALL" adds a row with the code "%" and
// the name "全部" and sorts the list by code, so that the chosen code serves as a LIKE pattern.
// Rows added this way, and names indented for display, live only in the opened dataset: they are
// never written back. Fields have no display width, so the widths a list would give its columns
// are left to the widget that shows it.

// --- Dialogs -------------------------------------------------------------------------------

// One-line input. Mode 1 masks the input; mode 2 cannot be cancelled (no cancel button, Escape
// does nothing). Enter in the edit confirms, but only when the edit is not empty.
class TFormInputQuery : public QDialog
{
    Q_OBJECT

public:
    TFormInputQuery(const QString &caption, const QString &prompt, const QString &value, int mode,
                    QWidget *parent = nullptr);

    QLineEdit *Edit() const { return m_edit; }
    QPushButton *OkButton() const { return m_ok; }
    QPushButton *CancelButton() const { return m_cancel; }
    QString Text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_prompt = nullptr;
    QLineEdit *m_edit = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    int m_mode = 0;
};

// A long text shown read-only, with a prompt line above it ("提示：" unless given).
class TFormShowMessage : public QDialog
{
    Q_OBJECT

public:
    TFormShowMessage(const QString &caption, const QString &prompt, const QString &body,
                     QWidget *parent = nullptr);

    QLabel *Prompt() const { return m_prompt; }
    QTextEdit *Body() const { return m_body; }

private:
    QLabel *m_prompt = nullptr;
    QTextEdit *m_body = nullptr;
};

// Shows TFormInputQuery modally; true when confirmed, and `value` is then the typed text.
bool InputText(const QString &caption, const QString &prompt, int mode, QString &value);

// --- Combo boxes ---------------------------------------------------------------------------

// Items := the distinct non-empty values of table.column, in the order the database returns
// them. An editable combo box keeps the text it shows (a data-aware box shows its field).
void FillDistinctDBCombo(const QString &table, const QString &column, QComboBox *combo);
// The same, with "全部" as the first item when all == "ALL".
void FillDistinctCombo(const QString &table, const QString &column, QComboBox *combo, const QString &all);
// The same over the rows the condition keeps (the batches of one drug).
void FillDistinctCombo(const QString &table, const QString &column, QComboBox *combo, const QString &all,
                       const SqlCondition &condition);

// --- Single-row look-ups and existence checks ----------------------------------------------

// MC of the row of `table` whose BM is the code; empty for a null code, a missing row and on
// any error (the only routine here that swallows errors).
QString CodeToName(const QString &table, const QVariant &code);
// `column` of the first row whose `keyColumn` equals the value; an invalid QVariant when none.
QVariant LookupValue(const QString &table, const QString &column, const QString &keyColumn,
                     const QVariant &value);
// True when a row of `table` has `keyColumn` equal to the value.
bool RowExists(const QString &table, const QString &keyColumn, const QVariant &value);
// True, after "该编码已存在!" over `window`, when the code is taken in `table`. Master-data forms
// call it before saving a new code.
bool CodeExists(QWidget *window, const QString &table, const QString &code);

// Copies `source` to `target` when the target does not exist yet; false when it does (it is
// never overwritten). Throws std::runtime_error when the source cannot be read or the target
// cannot be written.
bool CopyFileIfMissing(const QString &source, const QString &target);

// The drug-picture window: nothing for an empty code. The window belongs to the photo module,
// which installs it here; until then the routine tells the user it is not available.
using DrugPictureWindowFactory = std::function<QDialog *(const QString &drug, const QString &department)>;
void ShowDrugPicture(const QString &drug, const QString &department);
void SetDrugPictureWindowFactory(DrugPictureWindowFactory factory);

// --- Lists ---------------------------------------------------------------------------------

// Enabled employees (BM, MC) ordered by department and code. With LimitEmployeesByDept, only
// those of `department` and its sections (a department of "%" or empty lists everybody); with
// LimitEmployeesByPost and a comma-separated list of posts, only those holding one of them.
void OpenEmployeeList(db::Dataset &query, const QString &department, const QString &posts, const QString &all);
// The test that an employee (BM_YG.GW, his posts joined by ",") holds one of `posts` (joined by
// ","), each matched as a plain text; empty for no posts. OpenEmployeeList and the sign-off share it.
SqlCondition EmployeePostsTest(const db::Dialect &dialect, const QString &posts);
// Enabled departments (BM, MC, CC, FL, LX, XZ, MZ, DBJ) by code, MC indented by 4 blanks per
// level and MZ the plain name; clinics left out with noClinics, the operator's data scope
// applied with scope. An empty OperatorDept takes the first department. Ends on the first row.
void OpenDepartmentList(db::Dataset &query, bool noClinics, bool scope, const QString &all);
// The department's enabled warehouses (BM, MC); a department without any lists one row
// department + "01" "默认仓库", the code its documents use. Ends on the first row.
void OpenWarehouseList(db::Dataset &query, const QString &department, const QString &all);
// Opens the query as the caller prepared it (columns BM, MC, CC) and indents MC by level.
void IndentTreeList(db::Dataset &query, const QString &all);
// Carriers of the transport records: BM is the carrier's ID as text, MC its name.
void OpenCarrierList(db::Dataset &query, const QString &all);
// Member levels (BM, MC).
void OpenMemberLevelList(db::Dataset &query, const QString &all);

// --- Periods -------------------------------------------------------------------------------

// "时段选择" (selected) and the fourteen period names.
void FillPeriodCombo(QComboBox *combo);
// The range of a period name relative to `today` (weeks run Monday to Sunday); false, and the
// dates untouched, for any other name.
bool PeriodRange(const QString &name, const QDate &today, QDate &from, QDate &to);
// Sets both pickers to the period's range relative to the business date CurrentRQ; any other
// name (the heading "时段选择") changes nothing.
void ApplyPeriod(const QString &name, QDateTimeEdit *from, QDateTimeEdit *to);

} // namespace lumora::core
