#pragma once

#include "accounting/period.h"
#include "forms/lists/module_registry.h"

#include <QDialog>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace lumora::db {
class Connection;
}

namespace lumora::opening {

// ---- The start itself, without widgets

// Starts the set read as not started, in one transaction: QYBJ "T", QYND the year, QYYF and DQYF
// the month. Refuses (core::BusinessError) a year not of four digits or a month outside 1-12 and
// a row another user changed meanwhile; nothing is then written. Returns the row as stored after
// the commit, for accounting::ApplyPeriodToSettings.
accounting::PeriodRow StartAccountSet(db::Connection &connection, const accounting::PeriodRow &read, int year, int month);

// Un-starts the set read as started, in one transaction: QYBJ "F" and the current month back to
// the start month. Refused while any month-end closing voucher exists (accounting::UnstartRefusal)
// and over a row another user changed.
accounting::PeriodRow UnstartAccountSet(db::Connection &connection, const accounting::PeriodRow &read);

// ---- The window

// "账套启用状态设置": starts or un-starts the account set. Modal; the menu's XT_ZTQY makes it, and
// the main window shows the new state when it closes.
class TFormZT_QY : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZT_QY(QWidget *owner = nullptr);

    void BitBtn1Click(); // 账套启用 / 账套取消启用

    QTabWidget *PageControl1 = nullptr; // tab 0 账套启用, tab 1 账套取消启用; only one shown
    QPlainTextEdit *MemoStart = nullptr;
    QPlainTextEdit *MemoUnstart = nullptr;
    QLineEdit *EditQYND = nullptr; // 启用年度
    QLineEdit *EditQYYF = nullptr; // 启用月份
    QLineEdit *EditDQYF = nullptr; // 当前月份
    QLabel *LabelState = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr; // 退出(&E)

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showState();

    QWidget *m_panel = nullptr;
    QWidget *m_startPage = nullptr;
    QWidget *m_unstartPage = nullptr;
    accounting::PeriodRow m_period; // as read when the window opened or after its action
};

void RegisterAccountSetStart(forms::ModuleRegistry &modules);

} // namespace lumora::opening
