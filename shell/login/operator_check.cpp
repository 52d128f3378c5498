/*
 * Verifies a typed login name and password against an account set's database and puts the operator
 * found into the session. CheckOperator fills an OperatorIdentity, which the caller hands to
 * TakeOverOperator only after Passed, because the other results leave it blank. The count of wrong
 * passwords belongs to the caller and carries over from one call to the next. The remaining
 * functions prepare a dialog's password fields and its handling of Enter.
 */
#include "shell/login/operator_check.h"

#include "core/forms/form_frame.h"
#include "core/forms/form_routines.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/sys/secrets.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/login/login.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>

namespace lumora::shell {

using namespace lumora::core;

namespace {

// An absent column reads as an empty string, just as a NULL value does, so callers cannot tell the
// two apart.
QString textOf(const QSqlQuery &q, const char *column)
{
    const int i = q.record().indexOf(QLatin1String(column));
    return i < 0 ? QString() : q.value(i).toString();
}

// Looks at the first character alone: "True" and "yes" pass, while "F", "1" and an empty or NULL
// flag do not.
bool truth(const QString &text)
{
    return !text.isEmpty() && QStringLiteral("TtYy").contains(text.at(0));
}

class EnterMovesOn : public QObject
{
public:
    explicit EnterMovesOn(QDialog *dialog) : QObject(dialog), m_dialog(dialog) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // A button takes Enter as its own press.
        return !qobject_cast<QPushButton *>(watched) && EnterToNextControl(m_dialog, *key, 0);
    }

private:
    QDialog *m_dialog;
};

} // namespace

OperatorCheck CheckOperator(QWidget *window, const db::Connection &set, const QString &loginName,
                            const QString &typed, int &failCount, int failLimit, OperatorIdentity &who,
                            QWidget *nameField)
{
    who = OperatorIdentity();
    if (CheckFilled(window, loginName, QStringLiteral("登录名称"))) {
        if (nameField)
            nameField->setFocus();
        return OperatorCheck::Refused;
    }
    bool opens = false;
    if (loginName.compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0) {
        opens = administratorPasswordOpens(set, typed, FallbackAdminPassword());
        who.administrator = true;
        who.code = QStringLiteral("0000");
        who.name = QStringLiteral("管理员");
        who.loginName = QStringLiteral("admin");
    } else {
        QSqlQuery q = set.query(QStringLiteral("select * from BM_YG where DLMC=? or BM=?"), {loginName, loginName});
        // The next() call also moves onto the first matching row, which every textOf below reads.
        // An unknown name is refused without raising failCount.
        if (WarnIf(window, !q.next(), QStringLiteral("[登录名称]不存在,请重新填写!")))
            return OperatorCheck::Refused;
        // A disabled employee is turned away before the password is looked at, so this does not
        // count as a failure either.
        if (WarnIf(window, !truth(textOf(q, "QY_FLAG")),
                   QStringLiteral("员工[") + textOf(q, "MC") + QStringLiteral("]已停止使用!")))
            return OperatorCheck::Refused;
        opens = sys::verifyPassword(typed, textOf(q, "MM"));
        who.code = textOf(q, "BM");
        who.id = textOf(q, "ID");
        who.name = textOf(q, "MC");
        who.dept = textOf(q, "BMBM");
        who.loginName = loginName;
        who.menuRights = textOf(q, "QX_CD");
        who.docRights = textOf(q, "QX_DJ");
        who.deptRights = textOf(q, "QX_BM");
        who.otherRights = textOf(q, "QX_QT");
    }
    if (opens)
        return OperatorCheck::Passed;
    // The identity was filled before the password result was acted on; clearing it keeps a failed
    // check from handing back a usable operator.
    who = OperatorIdentity();
    // With failLimit 3 and a count starting at 0, the first two wrong passwords make it 1 and 2
    // and show the message; the third makes it 3 and returns LimitReached.
    if (++failCount >= failLimit)
        return OperatorCheck::LimitReached;
    ShowMsgBox(window, QStringLiteral("[登录密码]不正确,请重新填写!"), QStringLiteral("提示"), MB_OK | MB_ICONWARNING);
    return OperatorCheck::Refused;
}

void TakeOverOperator(const OperatorIdentity &who, const QString &typed)
{
    SessionVars &s = Session();
    s.OperatorCode = who.code;
    s.OperatorID = who.id;
    s.OperatorName = who.name;
    s.OperatorDept = who.dept;
    s.LoginName = who.loginName;
    s.LoginPassword = typed;
    if (who.administrator)
        return;
    s.MenuRights = who.menuRights;
    s.DocRights = who.docRights;
    s.DeptRights = who.deptRights;
    s.OtherRights = who.otherRights;
}

QLineEdit *NewPasswordEdit(QWidget *owner, const QString &objectName)
{
    auto *edit = new QLineEdit(owner);
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(12);
    return edit;
}

// The filter reaches just the widgets that exist at this moment, so call this after the controls
// are created. The dialog is the filter's parent and deletes it.
void MoveOnWithEnter(QDialog *dialog)
{
    auto *filter = new EnterMovesOn(dialog);
    for (QWidget *w : dialog->findChildren<QWidget *>())
        w->installEventFilter(filter);
}

} // namespace lumora::shell
