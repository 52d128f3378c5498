/*
 * Checks the creation of database logins and the change of their passwords, through the functions
 * and through the dialog. On PostgreSQL the fixture makes an owner role, gives the test database
 * to it, and reads the stored password verifiers to see which password the server was sent. A new
 * login becomes a member of the database's owner, so that ownership has to be in place before a
 * login is created. A local set has no logins, so there only the field checks and the failure
 * message apply.
 */
#include "shell/user_manager.h"

#include "core/md5.h"
#include "core/tests/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::shell {
namespace {

using core::testing::CoreTest;
using lumora::testing::ScriptedResponder;

// The lower-case md5 may stand at the start or the end of the name, and the match is
// case-sensitive. Such a login gets the hex digest as its password; any other gets the password as
// typed.
TEST(UserManager, DigestLoginsAreNamedInLowerCase)
{
    EXPECT_TRUE(IsDigestLogin(QStringLiteral("shop_md5")));
    EXPECT_FALSE(IsDigestLogin(QStringLiteral("shop_MD5")));
    EXPECT_EQ(LoginPasswordFor(QStringLiteral("md5x"), QStringLiteral("abc")), core::md5Hex(QStringLiteral("abc")));
    EXPECT_EQ(LoginPasswordFor(QStringLiteral("MD5x"), QStringLiteral("abc")), QStringLiteral("abc"));
}

// Roles are cluster-wide: each test makes its own owner role, hands the test database to it and
// gives everything back before the fixture drops the database.
class UserManagerTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Short: the dialog's fields take 12 characters.
        m_suffix = QString::number(QDateTime::currentMSecsSinceEpoch() * 131 + QCoreApplication::applicationPid(), 36)
                       .right(6);
        // On other engines m_owner stays empty, which later tells TearDown that there is nothing
        // to give back.
        if (engine() != db::Engine::PostgreSQL)
            return;
        m_owner = QStringLiteral("lumora_owner_") + m_suffix;
        m_database = main().scalar(QStringLiteral("select current_database()")).toString();
        // Role and database names cannot be bound as parameters in these statements, so they are
        // quoted into the text.
        main().execute(QStringLiteral("create role ") + db::Dialect::quote(m_owner) + QStringLiteral(" nologin"));
        main().execute(QStringLiteral("alter database ") + db::Dialect::quote(m_database) + QStringLiteral(" owner to ")
                       + db::Dialect::quote(m_owner));
        // md5 verifiers let the test see exactly which password the server received.
        main().execute(QStringLiteral("set password_encryption = 'md5'"));
    }

    void TearDown() override
    {
        // SetUp may have stopped early, so both the owner's name and the connection are tested
        // before anything is undone.
        if (!m_owner.isEmpty() && core::FormDM && core::FormDM->MainConnection) {
            // Ownership goes back first, because PostgreSQL does not drop a role that still owns a
            // database.
            main().tryExecute(QStringLiteral("alter database ") + db::Dialect::quote(m_database)
                              + QStringLiteral(" owner to current_user"));
            // These names need no quoting: the stems and the base-36 suffix are lower case, so
            // PostgreSQL's folding leaves them as they are.
            for (const QString &r : m_roles)
                main().tryExecute(QStringLiteral("drop role if exists ") + r);
            main().tryExecute(QStringLiteral("drop role if exists ") + db::Dialect::quote(m_owner));
        }
        CoreTest::TearDown();
    }

    // Notes the name for cleanup before the role exists. A test may therefore register a role
    // whose creation is refused, as the drop uses if exists.
    QString role(const QString &stem)
    {
        const QString name = stem + m_suffix;
        m_roles << name;
        return name;
    }

    // What pg_authid keeps for a password under md5 encryption.
    static QString md5Verifier(const QString &role, const QString &password)
    {
        // The role name follows the password inside the hash, so the same password gives different
        // values for different roles.
        return QStringLiteral("md5")
               + QString::fromLatin1(QCryptographicHash::hash((password + role).toUtf8(), QCryptographicHash::Md5).toHex());
    }
    // Only a superuser may read pg_authid, so the test connection has to be one.
    QString storedPassword(const QString &r)
    {
        return main().scalar(QStringLiteral("select rolpassword from pg_authid where rolname = ?"), {r}).toString();
    }

    QString m_suffix;
    QString m_owner;
    QString m_database;
    QStringList m_roles;
};

// Each case spoils one field. An empty password also differs from its repetition, yet the message
// names the empty field, so the empty checks come before the comparison.
TEST_P(UserManagerTest, FieldChecksInOrder)
{
    // The values follow the order of the edits chosen below: three for a new user, four for a
    // password change.
    struct Case { bool create; QStringList values; const char *message; };
    const Case cases[] = {
        {true, {"", "a", "a"}, "[用户名]还没有填写呢！"},
        {true, {"u", "", "a"}, "[密码]还没有填写呢！"},
        {true, {"u", "a", ""}, "[验证密码]还没有填写呢！"},
        {true, {"u", "a", "b"}, "密码]与[验证密码]不一致，请重新填写！"},
        {false, {"", "o", "a", "a"}, "[用户名]还没有填写呢！"},
        {false, {"u", "", "a", "a"}, "[原密码]还没有填写呢！"},
        {false, {"u", "o", "", "a"}, "[新密码]还没有填写呢！"},
        {false, {"u", "o", "a", ""}, "[验证密码]还没有填写呢！"},
        {false, {"u", "o", "a", "b"}, "[新密码]与[验证密码]不一致，请重新填写！"},
    };
    for (const Case &c : cases) {
        // A new form for each case, so no text is left over from the one before.
        TFormUserManager form(nullptr, main());
        const QList<QLineEdit *> edits = c.create
            ? QList<QLineEdit *>{form.Edit_NewName, form.Edit_NewPass, form.Edit_NewPass2}
            : QList<QLineEdit *>{form.Edit_Name, form.Edit_OldPass, form.Edit_Pass, form.Edit_Pass2};
        for (int i = 0; i < edits.size(); ++i)
            edits[i]->setText(c.values[i]);
        ScriptedResponder responder;
        responder.expectMessage(QString::fromUtf8(c.message), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        c.create ? form.btnNewClick() : form.btnModifyClick();
    }
}

// The passwords contain quotes, which would end the SQL string early if they were put into the
// statement unescaped.
TEST_P(UserManagerTest, LoginCreatedAndPasswordChangedWithAQuote)
{
    if (engine() != db::Engine::PostgreSQL) {
        // A local set has no database logins: the command reports so and changes nothing.
        TFormUserManager form(nullptr, main());
        form.Edit_NewName->setText(QStringLiteral("clerk"));
        form.Edit_NewPass->setText(QStringLiteral("a'b"));
        form.Edit_NewPass2->setText(QStringLiteral("a'b"));
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("新建用户失败！原因："), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
        form.btnNewClick();
        return;
    }
    const QString clerk = role(QStringLiteral("ck_"));
    TFormUserManager form(nullptr, main());
    form.Edit_NewName->setText(clerk);
    form.Edit_NewPass->setText(QStringLiteral("o'ld"));
    form.Edit_NewPass2->setText(QStringLiteral("o'ld"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("新建用户成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        form.btnNewClick();
    }
    // Matches only if the server received o'ld exactly, with the quote neither lost nor doubled.
    EXPECT_EQ(storedPassword(clerk), md5Verifier(clerk, QStringLiteral("o'ld")));
    // Membership in the owner role is what gives the new login its rights on the database.
    EXPECT_TRUE(main().scalar(QStringLiteral("select pg_has_role(?, ?, 'MEMBER')"), {clerk, m_owner}).toBool());
    EXPECT_TRUE(main().scalar(QStringLiteral("select rolcanlogin from pg_roles where rolname = ?"), {clerk}).toBool());

    // The form has separate fields for changing a password, so the new-user fields keep the
    // clerk's name for the repeated attempt at the end.
    form.Edit_Name->setText(clerk);
    form.Edit_OldPass->setText(QStringLiteral("o'ld"));
    // Now a double quote as well, so both of SQL's quote characters pass through the change.
    form.Edit_Pass->setText(QStringLiteral("n'e\"w"));
    form.Edit_Pass2->setText(QStringLiteral("n'e\"w"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("修改密码成功！"), ui::Answer::Ok);
        form.btnModifyClick();
    }
    EXPECT_EQ(storedPassword(clerk), md5Verifier(clerk, QStringLiteral("n'e\"w")));

    // A second login of the same name is refused with the server's reason.
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("新建用户失败！原因："), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
        form.btnNewClick();
    }
}

TEST_P(UserManagerTest, DigestLoginGetsTheDigest)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "database logins are PostgreSQL roles";
    const QString clerk = role(QStringLiteral("md5_"));
    CreateLoginRole(main(), clerk, QStringLiteral("pw"));
    // Two digests are involved: the login's password is the hex digest of pw, and the server
    // hashes that text again with the role name.
    EXPECT_EQ(storedPassword(clerk), md5Verifier(clerk, core::md5Hex(QStringLiteral("pw"))));
    // Old and new password are passed as typed; the function turns both into digests for such a
    // login.
    ChangeLoginPassword(main(), clerk, QStringLiteral("pw"), QStringLiteral("pw2"));
    EXPECT_EQ(storedPassword(clerk), md5Verifier(clerk, core::md5Hex(QStringLiteral("pw2"))));
}

// The test cluster trusts every local login, so a wrong old password cannot be refused here;
// what is checked is that the change goes through a connection as that role: a role that cannot
// connect is refused with the connection's reason and nothing is altered.
TEST_P(UserManagerTest, ChangeNeedsAConnectionAsTheRole)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "database logins are PostgreSQL roles";
    // This role is never created, so the connection as that role fails before anything could be
    // altered.
    const QString missing = role(QStringLiteral("no_"));
    EXPECT_THROW(ChangeLoginPassword(main(), missing, QStringLiteral("a"), QStringLiteral("b")), db::DbError);

    const QString locked = role(QStringLiteral("lk_"));
    CreateLoginRole(main(), locked, QStringLiteral("a"));
    // The role and its password stay valid and only the right to log in is taken away, so the
    // refusal must come from the connection.
    main().execute(QStringLiteral("alter role ") + db::Dialect::quote(locked) + QStringLiteral(" nologin"));
    const QString before = storedPassword(locked);
    TFormUserManager form(nullptr, main());
    form.Edit_Name->setText(locked);
    form.Edit_OldPass->setText(QStringLiteral("a"));
    form.Edit_Pass->setText(QStringLiteral("b"));
    form.Edit_Pass2->setText(QStringLiteral("b"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("修改密码失败！原因："), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
        form.btnModifyClick();
    }
    // An unchanged verifier shows that the main connection did not alter the password in the
    // role's place.
    EXPECT_EQ(storedPassword(locked), before);
}

TEST_P(UserManagerTest, RefusesUnsafeNamesAndSuperuserOwners)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "database logins are PostgreSQL roles";
    // A name with a semicolon and a blank is refused with an error instead of being quoted and
    // created.
    EXPECT_THROW(CreateLoginRole(main(), QStringLiteral("x; drop"), QStringLiteral("a")), db::DbError);
    // The database now belongs to the superuser running the tests. A login made a member of that
    // role could take on its rights, so the creation has to be refused.
    main().execute(QStringLiteral("alter database ") + db::Dialect::quote(m_database) + QStringLiteral(" owner to current_user"));
    const QString clerk = role(QStringLiteral("c2_"));
    EXPECT_THROW(CreateLoginRole(main(), clerk, QStringLiteral("a")), db::DbError);
    // The refusal must leave no half-made role behind.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from pg_roles where rolname = ?"), {clerk}).toInt(), 0);
}

// Runs the tests for the engines; those about real logins skip themselves where the engine has no
// roles.
LUMORA_INSTANTIATE_ENGINES(UserManagerTest);

} // namespace
} // namespace lumora::shell
