#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace lumora::shell {

// "登录密码修改": the operator changes his own login password. The new one is stored as a hash,
// a remembered login password of his is sealed anew, and LoginPassword becomes the new one, so
// the screen lock opens with it. The dialog stays open until "退出[&E]".
class TFormChangePass : public QDialog
{
    Q_OBJECT

public:
    explicit TFormChangePass(QWidget *owner = nullptr);

    // "确定[&O]" and "退出[&E]".
    void BitBtn1Click();
    void BitBtn2Click();

    QLineEdit *Edit_Old = nullptr;
    QLineEdit *Edit_New = nullptr;
    QLineEdit *Edit_Verify = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
};

// The password change as the counter's "6.修改密码" runs it: modal over `owner`, then freed.
void RunPasswordChange(QWidget *owner);

} // namespace lumora::shell
