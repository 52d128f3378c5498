/*
 * Changes the password of the operator who is logged in. One press of the confirm button checks
 * the old password against the database, stores the hash of the new one, updates the session and
 * then the remembered login in the local registry. The order matters: the database decides whether
 * the change happened, and what follows only brings the copies into line. A failure in the
 * registry is therefore reported after the success message and undoes nothing.
 */
#include "shell/login/change_password.h"

#include "core/dm.h"
#include "core/session/texts.h"
#include "platform/sys/program_folder.h"
#include "platform/sys/secrets.h"
#include "platform/ui/messages.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/login/login.h"
#include "shell/login/operator_check.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace lumora::shell {

using namespace lumora::core;

namespace {

QString caption() { return QStringLiteral("提示："); }

// The operator's remembered login (GG_DL of the registry) keeps a password only sealed; it is
// sealed anew, or forgotten when it cannot be. Throws DbError from the registry.
void resealRememberedPassword(const QString &code, const QString &password)
{
    // The registry is opened here separately, because the login dialog drops the shared registry
    // connection when it closes. Without the file nothing is remembered, so there is nothing to
    // renew.
    db::ConnectionParams params;
    params.engine = db::Engine::SQLite;
    params.file = sys::programPath(QStringLiteral("data/zt.db"));
    params.createIfMissing = false;
    if (!QFileInfo::exists(params.file))
        return;
    const std::unique_ptr<db::Connection> zt = db::Connection::open(params);
    QString sealed;
    // The try covers the sealing alone; an error from the registry goes on to the caller. When
    // sealing fails, the stored text, which holds the former password, is wiped and the flag
    // turned off.
    try {
        sealed = sys::encryptSecret(password);
    } catch (const std::runtime_error &) {
        zt->execute(QStringLiteral("update GG_DL set MM=?, JZMM=? where upper(BM)=upper(?)"),
                    {QString(), QStringLiteral("F"), code});
        return;
    }
    // JZMM 'T' limits this to an operator who asked for his password to be remembered; for others
    // none is stored.
    zt->execute(QStringLiteral("update GG_DL set MM=? where upper(BM)=upper(?) and JZMM=?"),
                {sealed, code, QStringLiteral("T")});
}

} // namespace

TFormChangePass::TFormChangePass(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormChangePass"));
    setWindowTitle(QStringLiteral("登录密码修改") + QStringLiteral(" - ") + Session().OperatorName);
    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    LabelledFields fields(grid, this);
    Edit_Old = fields.place(0, 0, QStringLiteral("原 密 码："), NewPasswordEdit(this, QStringLiteral("Edit_Old")));
    Edit_New = fields.place(1, 0, QStringLiteral("新 密 码："), NewPasswordEdit(this, QStringLiteral("Edit_New")));
    Edit_Verify = fields.place(2, 0, QStringLiteral("验证密码："), NewPasswordEdit(this, QStringLiteral("Edit_Verify")));
    root->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("确定[&O]"), this);
    BitBtn2 = new QPushButton(QStringLiteral("退出[&E]"), this);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    root->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &TFormChangePass::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormChangePass::BitBtn2Click);
    MoveOnWithEnter(this);
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

void TFormChangePass::BitBtn1Click()
{
    SessionVars &s = Session();
    // The administrator's password is kept in GG_XTBL, another operator's in his BM_YG row, so
    // this choice decides both the read and the update below.
    const bool administrator = s.LoginName.toLower() == QLatin1String("admin");
    const QString old = Edit_Old->text();
    const QString fresh = Edit_New->text();
    QString reseal;
    try {
        db::Connection &c = MainDb();
        QString stored;
        bool opens = false;
        if (administrator) {
            stored = c.scalar(QStringLiteral("select AdminPassword from GG_XTBL order by ID")).toString();
            opens = administratorPasswordOpens(c, old, FallbackAdminPassword());
        } else {
            stored = c.scalar(QStringLiteral("select MM from BM_YG where BM=?"), {s.OperatorCode}).toString();
            opens = sys::verifyPassword(old, stored);
        }
        // The tests stop at the first failure, so at most one message appears, and a wrong old
        // password is told before anything about the new one.
        if (WarnIf(this, !opens, QStringLiteral("[原密码]错，请重新填写！"))
            || WarnIf(this, fresh.isEmpty(), BoxNotFilled(QStringLiteral("新密码")))
            || WarnIfDifferent(this, fresh, Edit_Verify->text(),
                               QStringLiteral("[新密码]与[验证密码]不一致！，请重新填写！")))
            return;
        // Only over the password that was checked: one changed meanwhile elsewhere stays. An empty
        // text, not a null one, so that it compares.
        if (stored.isNull())
            stored = QStringLiteral("");
        const QString hashed = sys::hashPassword(fresh);
        // Example: a null MM is held in stored as "", coalesce turns the column into '' as well,
        // and the row matches. If the password was changed elsewhere since the read, no row
        // matches and changed is 0.
        const int changed =
            administrator
                ? c.execute(QStringLiteral("update GG_XTBL set AdminPassword=? where coalesce(AdminPassword,'')=?"),
                            {hashed, stored})
                : c.execute(QStringLiteral("update BM_YG set MM=? where BM=? and coalesce(MM,'')=?"),
                            {hashed, s.OperatorCode, stored});
        if (WarnIf(this, changed == 0, QStringLiteral("[原密码]错，请重新填写！")))
            return;
        // Follows the successful update, so the screen lock does not expect a password the
        // database has not taken, and precedes the resealing, whose failure leaves the change in
        // force.
        s.LoginPassword = fresh;
        // The database already holds the new password here, so a registry error is kept for a
        // second message instead of being reported as a failed change.
        try {
            resealRememberedPassword(s.OperatorCode, fresh);
        } catch (const std::exception &e) {
            reseal = QString::fromUtf8(e.what());
        }
    } catch (const std::exception &e) {
        ShowMsgBox(this, QString::fromUtf8(e.what()), caption(), MB_OK | MB_ICONWARNING);
        return;
    }
    ShowMsgBox(this, QStringLiteral("密码更改成功！"), caption(), MB_OK | MB_ICONINFORMATION);
    if (!reseal.isEmpty())
        ShowMsgBoxWithReason(this, QStringLiteral("记住的登录密码没有更新，下次登录请重新输入密码！"), reseal, caption(),
                             MB_OK | MB_ICONWARNING);
}

void TFormChangePass::BitBtn2Click()
{
    // Rejected even after a successful change: the dialog's result does not say whether the
    // password was changed.
    done(QDialog::Rejected);
}

void RunPasswordChange(QWidget *owner)
{
    TFormChangePass dialog(owner);
    ui::runModal(dialog);
}

} // namespace lumora::shell
