#pragma once

#include "shell/login/login.h"

#include <QDialog>
#include <QList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::shell {

// What the caller of the switch does next, by SwitchResult: 2 switched (reload the settings and
// refresh), 1 tried without completing (the program has no usable database: end it), 0 the login
// was never pressed (nothing). ProgramEnded: the dialog already ended the program.
struct AccountSetSwitch
{
    int SwitchResult = 0;
    bool ProgramEnded = false;
};

// "账套切换(断网重连)": the operator picks an account set (the same or another), the main connection
// is closed and opened on it, and the login name and password are checked again against it. It
// opens filled with the current login name and password, so one press reconnects after a network
// failure. Document numbers then carry the list position (1-based) before the database kind,
// the reverse of the login's order, as stored numbers have it. The fourth wrong password ends the
// program at once.
class TFormChangeZT : public QDialog
{
    Q_OBJECT

public:
    explicit TFormChangeZT(QWidget *owner = nullptr);
    ~TFormChangeZT() override;

    // "登录[&L]", "退出[&E]", "账套[&A]" and a new choice in the list.
    void btnLoginClick();
    void btnExitClick();
    void btnAccountSetsClick();
    void ComboBox_ZTChange();

    int SwitchResult = 0;
    bool Connected = false;
    int FailCount = 0;
    int TimeOutSeconds = 15;
    bool ProgramEnded = false;

    // Called as the dialog is freed, with what its caller is to do.
    std::function<void(const AccountSetSwitch &)> OnFreed;

    QComboBox *ComboBox_ZT = nullptr;
    QLineEdit *Edit_LoginName = nullptr;
    QLineEdit *Edit_Password = nullptr;
    QLabel *lbMsg = nullptr;
    QPushButton *btnLogin = nullptr;
    QPushButton *btnExit = nullptr;
    QPushButton *btnAccountSets = nullptr;

    void done(int result) override;

private:
    void loadList();

    QList<AccountSetEntry> m_sets;
};

// The switch as the counter's "8.断网重连" runs it: the dialog modal over `owner`, freed, and what
// the caller is to do.
AccountSetSwitch RunAccountSetSwitch(QWidget *owner);

// Ends the program at once, without the closing steps: the connections are closed and every event
// loop is left. The switch's fourth wrong password calls it; tests put their own in its place
// (nullptr puts the real one back).
void EndProgramAtOnce();
void SetProgramEndForTests(std::function<void()> end);

} // namespace lumora::shell
