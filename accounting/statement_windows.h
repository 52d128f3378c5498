#pragma once

#include "forms/lists/list_window.h"
#include "forms/lists/module_registry.h"
#include "platform/db/dataset.h"
#include "platform/report/layout.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QDateEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace lumora::ui {
class DataGrid;
}

// The income statement and the balance sheet over their editable layouts, and the layouts'
// editors.
namespace lumora::accounting {

// What both statement windows share: the layout rows as the grid's rows (computed into, never
// written), template printing under a report name, export, and the layout editor.
class StatementWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    QPushButton *tbPrint = nullptr;       // 打印[&P]
    QPushButton *tbPrintFormat = nullptr; // 格式[&G]
    QPushButton *tbDefine = nullptr;      // 定义[&D]

    // Without a template the rows as a table, else the template (preview or one copy).
    void tbPrintClick();
    // The resolved template over the rows, registered under the layout table's name (GG_LRB,
    // GG_ZCFZB), with the window's own variables before the shared ones.
    report::LaidOutReport LayOutTemplate();
    void tbPrintFormatClick();
    // The layout editor, modally; the statement is computed again only by the next "汇总".
    void tbDefineClick();
    // The layout as stored, with every "0" shown empty.
    virtual void LoadLayout();
    QString PrintTemplate() const { return m_printFile; }

protected:
    StatementWindow(QWidget *owner, forms::ListWindowDef def, QString table, QString reportName);
    void addButtons();
    void resolveTemplate();
    virtual void printTable() = 0;
    virtual report::VariableResolver printVariables() = 0;
    virtual QDialog *makeEditor() = 0;

    QString m_table, m_reportName, m_printFile;
    bool m_preview = false;
    // The fields a print or an export shows, with their titles.
    QList<QPair<QString, QString>> m_shown;
};

// "利润表": each line's amount for a range and for its year so far.
class TFormZW_LRB : public StatementWindow
{
    Q_OBJECT

public:
    explicit TFormZW_LRB(QWidget *owner = nullptr);

    QProgressBar *ProgressBar1 = nullptr;

    void tbHZClick() override;

private:
    void printTable() override;
    report::VariableResolver printVariables() override;
    QDialog *makeEditor() override;
};

// "资产负债表": the balances at the start of the year and at an as-of date, assets beside
// liabilities and owners' equity.
class TFormZW_ZCFZB : public StatementWindow
{
    Q_OBJECT

public:
    explicit TFormZW_ZCFZB(QWidget *owner = nullptr);

    QDateEdit *DateTimePicker1 = nullptr; // 截止日期：
    QPushButton *tbSZBL = nullptr;        // 表栏[&B]

    void tbHZClick() override;
    void tbSZBLClick();
    void LoadLayout() override;
    // The as-of date of the last computation.
    QDate ComputedDate() const { return m_computed; }

private:
    void printTable() override;
    report::VariableResolver printVariables() override;
    QDialog *makeEditor() override;
    QDate m_computed;
};

// The editors of the two layouts: lines are changed, never added or deleted, and saved in one
// transaction; a code column's "…" picks an account.
class StatementLayoutEditor : public QDialog
{
    Q_OBJECT

public:
    ~StatementLayoutEditor() override;

    QToolButton *tbSave = nullptr; // 保存[&S]
    QToolButton *tbExit = nullptr; // 退出[&E]
    ui::DataGrid *DBGridEh1 = nullptr;
    db::Dataset SQL_Layout;

    // True when stored; the refusal or failure has been shown.
    bool tbSaveClick();
    void tbExitClick();
    // The "…" of the current cell's code column: the chosen account's code replaces the cell.
    bool ChooseAccountCode(const QString &field);

protected:
    StatementLayoutEditor(QWidget *owner, const QString &formName, const QString &caption, const QString &table);
    void keyPressEvent(QKeyEvent *event) override;
    // The refusal of the rows as they stand, empty when they can be stored.
    virtual QString refusal() { return {}; }
};

// "利润表定义"
class TFormZW_LRB_DY : public StatementLayoutEditor
{
    Q_OBJECT

public:
    explicit TFormZW_LRB_DY(QWidget *owner = nullptr);
};

// "资产负债表定义": a typed formula that does not parse is refused at once, a stored one at the save.
class TFormZW_ZCFZB_DY : public StatementLayoutEditor
{
    Q_OBJECT

public:
    explicit TFormZW_ZCFZB_DY(QWidget *owner = nullptr);

protected:
    QString refusal() override;
};

void RegisterStatements(forms::ModuleRegistry &modules);

} // namespace lumora::accounting
