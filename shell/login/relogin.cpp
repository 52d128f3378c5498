/*
 * Dialog that replaces the logged-in operator while the main database connection stays as it is.
 * The login button runs CheckOperator, then takes over the identity and recomputes the settings
 * that depend on rights; an exception in between puts the earlier session and settings back. The
 * dialog ends Accepted only after the whole sequence has succeeded.
 */
#include "shell/login/relogin.h"

#include "core/dm.h"
#include "shell/login/operator_check.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::shell {

using namespace lumora::core;

TFormReLogin::TFormReLogin(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormReLogin"));
    setWindowTitle(QStringLiteral("用户切换(新用户登录)"));
    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    LabelledFields fields(grid, this);
    Edit_LoginName = fields.place(0, 0, QStringLiteral("登录名称："), new QLineEdit(this));
    Edit_LoginName->setObjectName(QStringLiteral("Edit_LoginName"));
    Edit_Password = fields.place(1, 0, QStringLiteral("登录密码："), NewPasswordEdit(this, QStringLiteral("Edit_Password")));
    root->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("登录[&L]"), this);
    BitBtn2 = new QPushButton(QStringLiteral("退出[&E]"), this);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    root->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &TFormReLogin::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormReLogin::BitBtn2Click);
    // Has to follow the creation of the fields and buttons, since later widgets would not get the
    // Enter handling.
    MoveOnWithEnter(this);
    // Takes the larger value in each dimension: a hint of 250 by 110 becomes 320 by 110, and a
    // wider hint stays unchanged.
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

void TFormReLogin::BitBtn1Click()
{
    const QString typed = Edit_Password->text();
    // A failure on the way leaves the operator who was logged in, flags and all.
    const SessionVars before = Session();
    const SettingsVars settingsBefore = Settings();
    try {
        OperatorIdentity who;
        // FailCount outlives this click, so wrong passwords add up across attempts; the third
        // closes the dialog with the same Rejected result as the exit button.
        switch (CheckOperator(this, MainDb(), Edit_LoginName->text(), typed, FailCount, 3, who, Edit_LoginName)) {
        case OperatorCheck::Refused:
            return;
        case OperatorCheck::LimitReached:
            done(QDialog::Rejected);
            return;
        case OperatorCheck::Passed:
            break;
        }
        // Logged while the session still holds the outgoing operator; the matching entry below
        // follows the take-over.
        WriteSystemLog(QStringLiteral("退出[后台]"));
        TakeOverOperator(who, typed);
        SettingsVars &st = Settings();
        // These three flags must be computed after TakeOverOperator, once the session carries the
        // new operator's rights.
        st.CostHidden = CheckSpecialRight(nullptr, QStringLiteral("SEE_CB"));
        st.MembersRestricted = CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_HY"));
        st.BillDateLocked = CheckSpecialRight(nullptr, QStringLiteral("ChangeBillRQ"));
        WriteSystemLog(QStringLiteral("进入[后台]"));
    } catch (const std::exception &e) {
        // Restores the copies in memory only; a log entry already written stays, and so does
        // FailCount.
        Session() = before;
        Settings() = settingsBefore;
        ShowMsgBox(this, QString::fromUtf8(e.what()), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    done(QDialog::Accepted);
}

void TFormReLogin::BitBtn2Click()
{
    done(QDialog::Rejected);
}

} // namespace lumora::shell
