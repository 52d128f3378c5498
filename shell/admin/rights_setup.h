#pragma once

#include "core/lists/list_editing.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumora::ui {
class DataGrid;
class TMyTreeView;
} // namespace lumora::ui

// The rights of employees and rights groups: the four rights strings of BM_YG and BM_QXZ (menu
// items, document kinds with an action digit, departments, the other rights of GG_QX), edited
// through the rights window and its group list.
namespace lumora::shell {

class TFormMain;

// The counter's menu entries as the counter program tests them; "POS" is the branch key. The
// counter's numbered menu is not built yet, so its entries are listed here.
struct CounterMenuEntry
{
    const char *key;
    const char *caption;
};
const std::vector<CounterMenuEntry> &CounterMenuEntries();

// A menu caption as a rights node shows it: the text before "(&" when that is not at the start.
QString MenuNodeText(const QString &caption);

// The document kinds the rights window lists: every catalogued table with a document name (its
// name without "_ZB"), then the fixed kinds the catalogue does not name already.
struct DocumentKindRow
{
    QString kind;
    QString name;
};
QList<DocumentKindRow> DocumentKindRows(db::Connection &conn);

// "操作权限设置": one MDI instance. Nothing is written until "保存[&S]" or btUpdate; switching the
// subject or the mode drops unsaved ticks without asking.
class TFormSetupQX : public QWidget
{
    Q_OBJECT

public:
    enum Mode { Employees = 0, Groups = 1 };

    // `owner` is the main window whose live menu the menu page shows (the program's main window
    // when it is not one).
    explicit TFormSetupQX(QWidget *owner = nullptr);
    ~TFormSetupQX() override;

    QTreeWidget *tv = nullptr;
    QRadioButton *RadioEmployees = nullptr;
    QRadioButton *RadioGroups = nullptr;
    QTabWidget *PageControl1 = nullptr;
    ui::TMyTreeView *MyTreeView1 = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;
    ui::TMyTreeView *MyTreeView2 = nullptr;
    ui::DataGrid *DBGridEh2 = nullptr;
    QLabel *Label_QXZ = nullptr;
    QComboBox *DBLookupComboboxEh_QXZ = nullptr;
    QPushButton *btUpdate = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *btSelectALL = nullptr;
    QPushButton *btUnSelect = nullptr;
    QToolButton *tbSave = nullptr;
    QToolButton *tbQXZ = nullptr;
    QToolButton *tbExit = nullptr;

    db::Dataset SQL_ZB;         // the subject's one row: its rights columns only
    db::Dataset SQL_GG_QX;      // the other rights; XZ is a scratch tick, never written
    db::Dataset SQL_BM_QXZ;     // the enabled groups offered by the combo
    db::Dataset ClientDataSet1; // the document kinds and their seven action flags

    Mode CurrentMode() const;
    // The employee or group whose rights are shown; empty while a department or nothing is.
    const QString &SubjectKey() const { return m_subject; }
    // The group the combo holds for the employee ("" for none).
    const QString &ChosenGroup() const { return m_chosenGroup; }

    // The radio group's handler: labels, combo and button for the mode, the groups again, the
    // subject tree rebuilt and the pages cleared.
    void RadioGroup1Click();
    void SetMode(Mode mode);
    // A subject chosen in the tree.
    void tvChange(QTreeWidgetItem *node);
    // The user chose a group for the employee (combo index).
    void DBLookupComboboxEh_QXZKeyValueChanged(int index);
    // "全选" (true) and "全撤" (false) on the page shown.
    void btSelectALLClick(bool select);
    // True when written ("保存成功！"); false when nothing is selected or the save failed.
    bool tbSaveClick();
    // Groups mode: the group's stored rights go to every employee naming it.
    bool btUpdateClick();
    void tbQXZClick();

    // The rights the pages hold now, in the stored form.
    QString MenuRightsShown() const;
    QString DocumentRightsShown() const;
    QString DepartmentRightsShown() const;
    QString OtherRightsShown() const;

    // The subject tree's node with this key ("@@" + code for an employee), nullptr when absent.
    QTreeWidgetItem *SubjectNode(const QString &key) const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildDocumentList();
    void reopenGroups(bool withNone);
    void fillGroupCombo();
    void showChosenGroup(bool enabled);
    void rebuildSubjects();
    void addDepartmentChildren(QTreeWidgetItem *node);
    void clearPages();
    void attachPages();
    void fillPages();
    void fillMenuTree(const QString &rights);
    void fillDepartmentTree(const QString &rights);
    QMenuBar *liveMenu() const;
    // The operator's own rights read again, the flags that follow them and the menu pass.
    void FormClose();

    QPointer<TFormMain> m_main;
    QButtonGroup *m_modes = nullptr;
    QString m_subject;
    QString m_chosenGroup;
    bool m_rebuilding = false;
};

// "权限组定义": the rights groups, modal. Codes from NextCode ("01"), an existing code refused, a
// row without a code stops the save; deleting a group leaves its employees alone.
class TFormZL_QXZ : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZL_QXZ(QWidget *owner = nullptr);
    ~TFormZL_QXZ() override;

    db::Dataset SQL_ZB;
    ui::DataGrid *Grid() const { return m_grid; }
    core::ListEditor &Editor() const { return *m_editor; }
    QToolButton *InsertButton() const { return m_insert; }
    QToolButton *DeleteButton() const { return m_delete; }

    bool tbSaveClick();
    bool tbExportClick();
    void tbPrintClick();
    void tbExitClick();

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    ui::DataGrid *m_grid = nullptr;
    std::unique_ptr<core::ListEditor> m_editor;
    QToolButton *m_insert = nullptr;
    QToolButton *m_delete = nullptr;
};

} // namespace lumora::shell
