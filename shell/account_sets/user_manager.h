#pragma once

#include "platform/db/connection.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace lumora::shell {

// A login whose name holds "md5" (lower case) receives the MD5 digest of the typed password.
bool IsDigestLogin(const QString &loginName);
// The password the server gets for the login.
QString LoginPasswordFor(const QString &loginName, const QString &typed);

// The SCRAM-SHA-256 verifier PostgreSQL keeps for the password, made here as libpq's
// PQencryptPasswordConn makes it: "SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>".
// Roles are given it instead of the password. An empty salt is 16 random bytes.
QString ScramSha256Verifier(const QString &password, const QByteArray &salt = {}, int iterations = 4096);

// The role owning the connection's database; database logins are made members of it.
QString DatabaseOwnerRole(const db::Connection &conn);

// Creates a PostgreSQL login role with the password (digested for a digest login) that is a
// member of the database's owner role. Throws DbError with the reason.
void CreateLoginRole(db::Connection &conn, const QString &loginName, const QString &password);

// Changes a login role's password after proving the old one by connecting as that role to the
// same database. Throws DbError with the reason (the failed connection's text when the old
// password is refused).
void ChangeLoginPassword(db::Connection &conn, const QString &loginName, const QString &oldPassword,
                         const QString &newPassword);

// "SQLServer数据库登录用户维护": database logins of the account set the connection is on.
class TFormUserManager : public QDialog
{
    Q_OBJECT
public:
    TFormUserManager(QWidget *owner, db::Connection &connection);
    static TFormUserManager *CreateWithConnection(QWidget *owner, db::Connection &connection)
    {
        return new TFormUserManager(owner, connection);
    }

    // Page "新建用户".
    QLineEdit *Edit_NewName = nullptr;
    QLineEdit *Edit_NewPass = nullptr;
    QLineEdit *Edit_NewPass2 = nullptr;
    // Page "修改密码".
    QLineEdit *Edit_Name = nullptr;
    QLineEdit *Edit_OldPass = nullptr;
    QLineEdit *Edit_Pass = nullptr;
    QLineEdit *Edit_Pass2 = nullptr;
    QPushButton *btnNew = nullptr;
    QPushButton *btnModify = nullptr;
    QTabWidget *pages = nullptr;

    void btnNewClick();
    void btnModifyClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Shows the message of the first empty or mismatched field; false when one was found.
    bool checkFields(const QList<std::pair<QLineEdit *, QString>> &required, QLineEdit *pass, QLineEdit *repeat,
                     const QString &mismatch);

    db::Connection &m_connection;
};

} // namespace lumora::shell
