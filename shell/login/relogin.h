#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace lumora::shell {

// "用户切换(新用户登录)": another operator takes over the account set that is open; the connection
// stays. Accepted once the new operator passed the operator check: the log shows "退出[后台]"
// under the one before and "进入[后台]" under the new one, and the special-right flags follow the
// new operator. The third wrong password rejects it and the operator stays who he was.
class TFormReLogin : public QDialog
{
    Q_OBJECT

public:
    explicit TFormReLogin(QWidget *owner = nullptr);

    // "登录[&L]" and "退出[&E]".
    void BitBtn1Click();
    void BitBtn2Click();

    int FailCount = 0;

    QLineEdit *Edit_LoginName = nullptr;
    QLineEdit *Edit_Password = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
};

} // namespace lumora::shell
