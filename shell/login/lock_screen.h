#pragma once

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;

namespace lumora::shell {

// "屏幕锁定": a fixed dialog without a close button that hides the work area behind it and goes
// only when the operator's login password (LoginPassword) is typed. Escape and closing the window
// do nothing; Enter presses "确定[&O]".
class TFormLockScreen : public QDialog
{
    Q_OBJECT

public:
    // `workArea` is hidden while the lock is shown; without one, the central widget of the
    // owner's main window.
    explicit TFormLockScreen(QWidget *owner = nullptr, QWidget *workArea = nullptr);
    ~TFormLockScreen() override;

    void BitBtn1Click();
    void reject() override;

    QLineEdit *Edit_Password = nullptr;
    QPushButton *BitBtn1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showWorkArea();

    QPointer<QWidget> m_workArea;
    bool m_hidWorkArea = false;
    bool m_unlocked = false;
};

// The lock as the counter's Ctrl+Alt+L and the counter sale's hot key run it: modal over `owner`
// until the password is typed.
void RunScreenLock(QWidget *owner, QWidget *workArea = nullptr);

} // namespace lumora::shell
