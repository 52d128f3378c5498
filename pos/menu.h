#pragma once

#include "core/forms/form_commands.h"

#include <QDialog>
#include <QList>

class QKeyEvent;
class QLabel;
class QPushButton;
class QStatusBar;

namespace lumora::pos {

// True when the operator lacks the counter's menu right `key` (the refusal has been shown over
// `window`); the built-in administrator, whatever the case of his login name, has every right.
bool CheckPosMenuRight(QWidget *window, const QString &key, const QString &caption);

// The point of sale's numbered menu: the one window of the counter program. Each digit opens a
// function modally; closing it, however, runs the counter's close steps once.
class TFormPosMain : public QDialog
{
    Q_OBJECT

public:
    explicit TFormPosMain(QWidget *owner = nullptr);
    ~TFormPosMain() override;

    // Supplier labels, status panels, the birthday notice and "进入[前台]".
    void RefreshPosInfo();
    void FormKeyDown(QKeyEvent *event);
    // The buttons: index 0 is "0.退出系统", 1..9 the numbered functions.
    void ButtonClick(int digit);
    QLabel *StatusPanel(int index) const { return m_panels.value(index); }

    QPushButton *BitBtn[10] = {};
    QStatusBar *StatusBar1 = nullptr;
    QLabel *lbCorp = nullptr;
    QLabel *lbAddr = nullptr;
    QLabel *lbTele = nullptr;
    QLabel *lbWeb = nullptr;

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Runs a counter command of the registry: its window modally, or the unavailable notice.
    void runCommand(const QString &name, const QString &caption);
    void reconnect();

    QWidget *m_body = nullptr;
    QList<QLabel *> m_panels;
    bool m_closed = false;
};

// The counter's own windows by their rights keys: the password change and the settings page.
core::FormCommands CounterMenuCommands();

} // namespace lumora::pos
