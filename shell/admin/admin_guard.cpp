/*
 * Asks for the administrator password of the current account set in a modal dialog and reports
 * whether it was accepted. The typed text is tried against the main database, and a caller should
 * go on with its action only when the result is true.
 */
#include "shell/admin/admin_guard.h"

#include "core/dm.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/ui/messages.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/login/login.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace lumora::shell {

bool AskAdministratorPassword(QWidget *parent, const QString &action)
{
    // The dialog lives on the stack and owns its widgets, so the password field goes away with it
    // on return.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FormAdminGuard"));
    dialog.setWindowTitle(QStringLiteral("管理员密码"));
    auto *form = new QFormLayout(&dialog);
    form->addRow(new QLabel(QStringLiteral("请输入账套[") + core::Session().AccountSetName + QStringLiteral("]的管理员密码："),
                            &dialog));
    auto *password = new QLineEdit(&dialog);
    password->setObjectName(QStringLiteral("AdminPassword"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(password);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(box);
    // Cancelling returns without a message; only a refused password is reported.
    if (ui::runModal(dialog) != QDialog::Accepted)
        return false;
    bool opens = false;
    try {
        opens = administratorPasswordOpens(core::MainDb(), password->text(), FallbackAdminPassword());
    } catch (const db::DbError &) {
        // A database error counts as a refusal, so the guarded action does not run when the
        // password could not be checked.
        opens = false;
    }
    if (!opens)
        core::ShowMsgBox(parent, QStringLiteral("管理员密码不正确，不能") + action + QStringLiteral("！"),
                         QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
    return opens;
}

} // namespace lumora::shell
