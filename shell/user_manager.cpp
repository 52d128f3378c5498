/*
 * Creates PostgreSQL logins and changes their passwords from a dialog with one tab for each task.
 * A click runs checkFields over the page's edits and then calls CreateLoginRole or
 * ChangeLoginPassword; what they throw as db::DbError becomes a message box. Both check the
 * dialect and the name before any DDL, pass passwords through LoginPasswordFor and have the server
 * build the statement in runFormatted. The DDL runs as the role of the connection the dialog was
 * given.
 */
#include "shell/user_manager.h"

#include "core/form_frame.h"
#include "core/md5.h"
#include "core/messages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumora::shell {

namespace {

const QString kCaption = QStringLiteral("提示：");

void requirePostgres(const db::Connection &conn)
{
    if (!conn.dialect().isPostgres())
        throw db::DbError(QStringLiteral("本地账套(SQLite)没有数据库登录用户"));
}

// PostgreSQL reserves role names that start with pg_, so "pg_app" and "PG_app" are both refused
// here, before the server sees them.
void requireRoleName(const QString &name)
{
    // The name reaches DDL through format('%I'); only plain names are accepted as logins.
    if (!db::Dialect::isValidIdentifier(name) || name.startsWith(QStringLiteral("pg_"), Qt::CaseInsensitive))
        throw db::DbError(QStringLiteral("用户名[%1]不合法：只能使用字母、数字和下划线，并以字母开头").arg(name));
}

// Runs DDL whose literals the server built from bound values.
void runFormatted(db::Connection &conn, const QString &formatSql, const QVariantList &values)
{
    const QString ddl = conn.scalar(formatSql, values).toString();
    conn.execute(ddl);
}

} // namespace

bool IsDigestLogin(const QString &loginName)
{
    // The marker may stand anywhere but its case counts: "md5anna" and "anna_md5" are digest
    // logins, "MD5anna" is not. Changing this test changes which password existing logins need.
    return loginName.contains(QStringLiteral("md5"), Qt::CaseSensitive);
}

// Creating a login, proving its old password and setting a new one all pass through here, so the
// three agree on whether the server gets the typed text or its digest.
QString LoginPasswordFor(const QString &loginName, const QString &typed)
{
    return IsDigestLogin(loginName) ? core::md5Hex(typed) : typed;
}

QString DatabaseOwnerRole(const db::Connection &conn)
{
    requirePostgres(conn);
    return conn
        .scalar(QStringLiteral("select pg_get_userbyid(datdba) from pg_database where datname = current_database()"))
        .toString();
}

void CreateLoginRole(db::Connection &conn, const QString &loginName, const QString &password)
{
    requirePostgres(conn);
    requireRoleName(loginName);
    const QString owner = DatabaseOwnerRole(conn);
    // Membership in a superuser's role would hand out every object that superuser owns.
    const bool ownerIsSuperuser =
        conn.scalar(QStringLiteral("select rolsuper from pg_roles where rolname = ?"), {owner}).toBool();
    // The empty owner needs its own test: without a matching role, rolsuper does not read as true
    // and the superuser test alone would let it pass.
    if (owner.isEmpty() || ownerIsSuperuser)
        throw db::DbError(QStringLiteral("账套数据库的所有者[%1]是超级用户，不能把登录用户加入其中").arg(owner));
    // For login anna, password x1 and owner ledger the server returns: create role anna login
    // password 'x1' in role ledger. Membership in the owner's role is what gives the login its
    // access. The ::text casts are needed because format() accepts any type and leaves nothing to
    // infer the parameter types from.
    runFormatted(conn, QStringLiteral("select format('create role %I login password %L in role %I', ?::text, ?::text, ?::text)"),
                 {loginName, LoginPasswordFor(loginName, password), owner});
}

void ChangeLoginPassword(db::Connection &conn, const QString &loginName, const QString &oldPassword,
                         const QString &newPassword)
{
    requirePostgres(conn);
    requireRoleName(loginName);
    // A copy of the current parameters with only user and password replaced; conn itself stays
    // logged in as it was.
    db::ConnectionParams as = conn.params();
    as.user = loginName;
    as.password = LoginPasswordFor(loginName, oldPassword);
    {
        // Throws with the server's reason when the old password (or the role) is refused.
        std::unique_ptr<db::Connection> proof = db::Connection::open(as);
        proof->scalar(QStringLiteral("select 1"));
    }
    // Reached only after the proof connection has opened and answered; it is closed again by now.
    // The change runs on conn, so conn's role needs the right to alter other roles.
    runFormatted(conn, QStringLiteral("select format('alter role %I password %L', ?::text, ?::text)"),
                 {loginName, LoginPasswordFor(loginName, newPassword)});
}

// ---------------------------------------------------------------------------------------------

TFormUserManager::TFormUserManager(QWidget *owner, db::Connection &connection)
    : QDialog(owner), m_connection(connection)
{
    setObjectName(QStringLiteral("FormUserManager"));
    setWindowTitle(QStringLiteral("SQLServer数据库登录用户维护"));

    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(QStringLiteral("请不要让程序以超级用户(SA)身份登录数据库，请在这里建立登录用户。"
                                           "建议用户名中包含“md5”，系统将只向数据库传送其密码的摘要。"),
                            this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    pages = new QTabWidget(this);
    layout->addWidget(pages, 1);

    // Adds one grid row and returns its edit. The limit of 12 characters holds for names and
    // passwords alike, so a name containing "md5" has nine left. The widgets start as children of
    // the dialog and move to the page when their grid joins the page's layout.
    auto field = [this](QGridLayout *grid, int row, const QString &label, bool password) {
        grid->addWidget(new QLabel(label, this), row, 0);
        auto *edit = new QLineEdit(this);
        edit->setMaxLength(12);
        if (password)
            edit->setEchoMode(QLineEdit::Password);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    auto buttonsRow = [this](QVBoxLayout *page, QPushButton *action) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(action);
        auto *exit = new QPushButton(QStringLiteral("退出[&E]"), this);
        connect(exit, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(exit);
        page->addLayout(row);
    };

    auto *newPage = new QWidget(pages);
    auto *newLayout = new QVBoxLayout(newPage);
    auto *newGrid = new QGridLayout;
    Edit_NewName = field(newGrid, 0, QStringLiteral("用户名："), false);
    Edit_NewPass = field(newGrid, 1, QStringLiteral("密  码："), true);
    Edit_NewPass2 = field(newGrid, 2, QStringLiteral("验证密码："), true);
    newLayout->addLayout(newGrid);
    btnNew = new QPushButton(QStringLiteral("新建[&N]"), this);
    buttonsRow(newLayout, btnNew);
    pages->addTab(newPage, QStringLiteral("新建用户"));

    auto *modifyPage = new QWidget(pages);
    auto *modifyLayout = new QVBoxLayout(modifyPage);
    auto *modifyGrid = new QGridLayout;
    Edit_Name = field(modifyGrid, 0, QStringLiteral("用户名："), false);
    Edit_OldPass = field(modifyGrid, 1, QStringLiteral("原密码："), true);
    Edit_Pass = field(modifyGrid, 2, QStringLiteral("新密码："), true);
    Edit_Pass2 = field(modifyGrid, 3, QStringLiteral("验证密码："), true);
    modifyLayout->addLayout(modifyGrid);
    btnModify = new QPushButton(QStringLiteral("修改[&M]"), this);
    buttonsRow(modifyLayout, btnModify);
    pages->addTab(modifyPage, QStringLiteral("修改密码"));

    // QDialog lets Enter press an auto-default button, while keyPressEvent uses Enter to move
    // between the fields.
    for (QPushButton *b : {btnNew, btnModify})
        b->setAutoDefault(false);
    connect(btnNew, &QPushButton::clicked, this, &TFormUserManager::btnNewClick);
    connect(btnModify, &QPushButton::clicked, this, &TFormUserManager::btnModifyClick);
}

void TFormUserManager::keyPressEvent(QKeyEvent *event)
{
    if (core::EnterToNextControl(this, *event, 0))
        return;
    QDialog::keyPressEvent(event);
}

bool TFormUserManager::checkFields(const QList<std::pair<QLineEdit *, QString>> &required, QLineEdit *pass,
                                   QLineEdit *repeat, const QString &mismatch)
{
    // Checked in list order: the first empty field gets the focus and ends the check. The text is
    // not trimmed, so a single space counts as filled.
    for (const auto &[edit, label] : required) {
        if (edit->text().isEmpty()) {
            core::ShowMsgBox(this, QStringLiteral("[%1]还没有填写呢！").arg(label), kCaption, core::MB_OK);
            edit->setFocus();
            return false;
        }
    }
    if (pass->text() != repeat->text()) {
        core::ShowMsgBox(this, mismatch, kCaption, core::MB_OK);
        repeat->setFocus();
        return false;
    }
    return true;
}

void TFormUserManager::btnNewClick()
{
    if (!checkFields({{Edit_NewName, QStringLiteral("用户名")},
                      {Edit_NewPass, QStringLiteral("密码")},
                      {Edit_NewPass2, QStringLiteral("验证密码")}},
                     Edit_NewPass, Edit_NewPass2, QStringLiteral("密码]与[验证密码]不一致，请重新填写！")))
        return;
    // A local SQLite ledger, a refused name and a superuser owner all arrive here as DbError. The
    // dialog stays open with its edits unchanged, whatever the outcome.
    try {
        CreateLoginRole(m_connection, Edit_NewName->text(), Edit_NewPass->text());
    } catch (const db::DbError &e) {
        core::ShowMsgBox(this, QStringLiteral("新建用户失败！原因：") + e.driverText(), kCaption, core::MB_OK);
        return;
    }
    core::ShowMsgBox(this, QStringLiteral("新建用户成功！"), kCaption, core::MB_OK);
}

void TFormUserManager::btnModifyClick()
{
    if (!checkFields({{Edit_Name, QStringLiteral("用户名")},
                      {Edit_OldPass, QStringLiteral("原密码")},
                      {Edit_Pass, QStringLiteral("新密码")},
                      {Edit_Pass2, QStringLiteral("验证密码")}},
                     Edit_Pass, Edit_Pass2, QStringLiteral("[新密码]与[验证密码]不一致，请重新填写！")))
        return;
    // A refused old password also ends in this catch, with the role still unaltered.
    try {
        ChangeLoginPassword(m_connection, Edit_Name->text(), Edit_OldPass->text(), Edit_Pass->text());
    } catch (const db::DbError &e) {
        core::ShowMsgBox(this, QStringLiteral("修改密码失败！原因：") + e.driverText(), kCaption, core::MB_OK);
        return;
    }
    core::ShowMsgBox(this, QStringLiteral("修改密码成功！"), kCaption, core::MB_OK);
}

} // namespace lumora::shell
