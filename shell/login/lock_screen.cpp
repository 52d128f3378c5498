/*
 * Blocks the program until the current operator types his password, which is compared with the
 * session and not with the database, so unlocking works without a connection. Showing the dialog
 * hides the work area, and hiding or destroying it brings the work area back; reject and
 * closeEvent shut the other ways out.
 */
#include "shell/login/lock_screen.h"

#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "platform/ui/messages.h"
#include "shell/login/operator_check.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::shell {

using namespace lumora::core;

TFormLockScreen::TFormLockScreen(QWidget *owner, QWidget *workArea)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FormLockScreen"));
    setWindowTitle(QStringLiteral("屏幕锁定"));
    if (!workArea && owner)
        if (auto *main = qobject_cast<QMainWindow *>(owner->window()))
            workArea = main->centralWidget();
    // Held by a QPointer, so a work area destroyed during the lock reads as null in showWorkArea.
    m_workArea = workArea;

    auto *root = new QVBoxLayout(this);
    auto *prompt = new QLabel(QStringLiteral("请输入当前操作员的[登录密码]以解除屏幕锁定!"), this);
    root->addWidget(prompt);
    auto *row = new QHBoxLayout;
    Edit_Password = NewPasswordEdit(this, QStringLiteral("Edit_Password"));
    BitBtn1 = new QPushButton(QStringLiteral("确定[&O]"), this);
    BitBtn1->setDefault(true);
    row->addWidget(Edit_Password, 1);
    row->addWidget(BitBtn1);
    root->addLayout(row);
    connect(BitBtn1, &QPushButton::clicked, this, &TFormLockScreen::BitBtn1Click);
    setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
}

// By the time the base class hides the dialog, this class's hideEvent is no longer reached, so the
// work area is restored here.
TFormLockScreen::~TFormLockScreen()
{
    showWorkArea();
}

void TFormLockScreen::BitBtn1Click()
{
    if (Edit_Password->text() != Session().LoginPassword) {
        ShowMsgBox(this, kWrongPasswordRetry, QStringLiteral("提示："), MB_OK);
        Edit_Password->setFocus();
        return;
    }
    // closeEvent refuses while this is false, so it is set before done.
    m_unlocked = true;
    done(QDialog::Accepted);
}

void TFormLockScreen::reject()
{
    // Only the password unlocks.
}

void TFormLockScreen::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A work area that was already hidden is left alone and is not shown on unlocking either.
    if (m_workArea && m_workArea->isVisible()) {
        m_workArea->hide();
        m_hidWorkArea = true;
    }
    Edit_Password->setFocus();
}

void TFormLockScreen::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Minimising keeps the work hidden; only the lock's own going shows it again.
    if (!event->spontaneous())
        showWorkArea();
}

void TFormLockScreen::closeEvent(QCloseEvent *event)
{
    if (!m_unlocked)
        event->ignore();
}

void TFormLockScreen::showWorkArea()
{
    if (m_hidWorkArea && m_workArea)
        m_workArea->show();
    // hideEvent and the destructor both come here; clearing the flag makes the second call do
    // nothing.
    m_hidWorkArea = false;
}

void RunScreenLock(QWidget *owner, QWidget *workArea)
{
    TFormLockScreen dialog(owner, workArea);
    ui::runModal(dialog);
}

} // namespace lumora::shell
