#pragma once

#include <QString>

class QDialog;
class QLineEdit;
class QWidget;

namespace lumora::db {
class Connection;
}

// The check of an operator's login name and password, one routine for the login, the re-login and
// the account-set switch, and the take-over of the operator it found.
namespace lumora::shell {

// Who passed the check: the built-in administrator or one row of BM_YG.
struct OperatorIdentity
{
    bool administrator = false;
    QString code, id, name, dept;
    QString loginName; // exactly "admin" for the administrator, otherwise as typed
    QString menuRights, docRights, deptRights, otherRights;
};

enum class OperatorCheck {
    Passed,       // the password opens; the identity is filled
    Refused,      // refused with its message; the dialog stays
    LimitReached, // this wrong password reached the dialog's limit: no message, the caller ends
};

// An empty name asks for it ("请先填写[登录名称]！", the focus back to `nameField`). "admin" in any
// letter case is the administrator, opened as at login (administratorPasswordOpens with the
// fallback). Any other name is an employee's DLMC or BM, the first row the set returns, which must
// be enabled and whose MM must verify (an empty MM takes only the empty password). A wrong
// password counts in `failCount`; below `failLimit` it says "[登录密码]不正确,请重新填写!".
// Database errors are thrown (DbError) with nothing counted.
OperatorCheck CheckOperator(QWidget *window, const db::Connection &set, const QString &loginName,
                            const QString &typed, int &failCount, int failLimit, OperatorIdentity &who,
                            QWidget *nameField = nullptr);

// Makes `who` the session's operator; LoginPassword becomes the password typed at this check.
// The administrator has no employee row: OperatorID and OperatorDept are emptied and the rights
// lists are left as they are (the administrator passes every right check).
void TakeOverOperator(const OperatorIdentity &who, const QString &typed);

// A password field of the operator dialogs: masked, at most 12 characters.
QLineEdit *NewPasswordEdit(QWidget *owner, const QString &objectName);

// Enter in the dialog's fields moves on to the next control instead of pressing a button.
void MoveOnWithEnter(QDialog *dialog);

} // namespace lumora::shell
