#include "shell/account_sets/user_manager.h"

#include "core/text/md5.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>

#include <iostream>

namespace lumora::shell {
namespace {

using core::testing::CoreTest;
using lumora::testing::ScriptedResponder;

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
        if (engine() != db::Engine::PostgreSQL)
            return;
        m_owner = QStringLiteral("lumora_owner_") + m_suffix;
        m_database = main().scalar(QStringLiteral("select current_database()")).toString();
        main().execute(QStringLiteral("create role ") + db::Dialect::quote(m_owner) + QStringLiteral(" nologin"));
        main().execute(QStringLiteral("alter database ") + db::Dialect::quote(m_database) + QStringLiteral(" owner to ")
                       + db::Dialect::quote(m_owner));
    }

    void TearDown() override
    {
        if (!m_owner.isEmpty() && core::FormDM && core::FormDM->MainConnection) {
            main().tryExecute(QStringLiteral("alter database ") + db::Dialect::quote(m_database)
                              + QStringLiteral(" owner to current_user"));
            for (const QString &r : m_roles)
                main().tryExecute(QStringLiteral("drop role if exists ") + r);
            main().tryExecute(QStringLiteral("drop role if exists ") + db::Dialect::quote(m_owner));
        }
        CoreTest::TearDown();
    }

    QString role(const QString &stem)
    {
        const QString name = stem + m_suffix;
        m_roles << name;
        return name;
    }

    // Whether a stored SCRAM verifier is the one of `password`, recomputed with its own salt and
    // iterations (VerifierIsTheOneTheServerMakes shows the computation is the server's).
    static bool isVerifierOf(const QString &stored, const QString &password)
    {
        const QStringList parts = stored.split(QLatin1Char('$'));
        if (parts.size() != 3 || parts[0] != QLatin1String("SCRAM-SHA-256"))
            return false;
        const QStringList head = parts[1].split(QLatin1Char(':'));
        if (head.size() != 2)
            return false;
        return ScramSha256Verifier(password, QByteArray::fromBase64(head[1].toLatin1()), head[0].toInt()) == stored;
    }
    QString storedPassword(const QString &r)
    {
        return main().scalar(QStringLiteral("select rolpassword from pg_authid where rolname = ?"), {r}).toString();
    }

    QString m_suffix;
    QString m_owner;
    QString m_database;
    QStringList m_roles;
};

TEST_P(UserManagerTest, FieldChecksInOrder)
{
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
    EXPECT_TRUE(isVerifierOf(storedPassword(clerk), QStringLiteral("o'ld"))) << storedPassword(clerk).toStdString();
    EXPECT_TRUE(main().scalar(QStringLiteral("select pg_has_role(?, ?, 'MEMBER')"), {clerk, m_owner}).toBool());
    EXPECT_TRUE(main().scalar(QStringLiteral("select rolcanlogin from pg_roles where rolname = ?"), {clerk}).toBool());

    form.Edit_Name->setText(clerk);
    form.Edit_OldPass->setText(QStringLiteral("o'ld"));
    form.Edit_Pass->setText(QStringLiteral("n'e\"w"));
    form.Edit_Pass2->setText(QStringLiteral("n'e\"w"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("修改密码成功！"), ui::Answer::Ok);
        form.btnModifyClick();
    }
    EXPECT_TRUE(isVerifierOf(storedPassword(clerk), QStringLiteral("n'e\"w")));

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
    EXPECT_TRUE(isVerifierOf(storedPassword(clerk), core::md5Hex(QStringLiteral("pw"))));
    ChangeLoginPassword(main(), clerk, QStringLiteral("pw"), QStringLiteral("pw2"));
    EXPECT_TRUE(isVerifierOf(storedPassword(clerk), core::md5Hex(QStringLiteral("pw2"))));
}

// The test cluster trusts every local login, so a wrong old password cannot be refused here;
// what is checked is that the change goes through a connection as that role: a role that cannot
// connect is refused with the connection's reason and nothing is altered.
TEST_P(UserManagerTest, ChangeNeedsAConnectionAsTheRole)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "database logins are PostgreSQL roles";
    const QString missing = role(QStringLiteral("no_"));
    EXPECT_THROW(ChangeLoginPassword(main(), missing, QStringLiteral("a"), QStringLiteral("b")), db::DbError);

    const QString locked = role(QStringLiteral("lk_"));
    CreateLoginRole(main(), locked, QStringLiteral("a"));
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
    EXPECT_EQ(storedPassword(locked), before);
}

TEST_P(UserManagerTest, RefusesUnsafeNamesAndSuperuserOwners)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "database logins are PostgreSQL roles";
    EXPECT_THROW(CreateLoginRole(main(), QStringLiteral("x; drop"), QStringLiteral("a")), db::DbError);
    main().execute(QStringLiteral("alter database ") + db::Dialect::quote(m_database) + QStringLiteral(" owner to current_user"));
    const QString clerk = role(QStringLiteral("c2_"));
    EXPECT_THROW(CreateLoginRole(main(), clerk, QStringLiteral("a")), db::DbError);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from pg_roles where rolname = ?"), {clerk}).toInt(), 0);
}

// The server's own verifier of a password, salt and iterations taken from it, is what the client
// computes: a role given the client's verifier logs in with the password, SASLprep included.
TEST_P(UserManagerTest, VerifierIsTheOneTheServerMakes)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "database logins are PostgreSQL roles";
    const QString probe = role(QStringLiteral("sv_"));
    main().execute(QStringLiteral("create role ") + db::Dialect::quote(probe) + QStringLiteral(" login"));
    main().execute(QStringLiteral("set password_encryption = 'scram-sha-256'"));
    const char *const passwords[] = {
        "o'ld\\x",           // ASCII goes as it is
        "药店密码12",           // CJK
        "\xEF\xBC\xA1\xEF\xBD\x82\xEF\xBC\x91", // full-width "Ab1": normalised
        "a\xE3\x80\x80b",      // an ideographic space becomes a space
        "so\xC2\xADft",         // a soft hyphen is dropped
        "\xF0\x9F\x98\x80pw",  // an emoji is newer than the profile: the raw bytes
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",        // right to left
        "a\xD7\xA9b",           // mixed directions: refused by the profile, the raw bytes
    };
    for (const char *password : passwords) {
        const QString clear = QString::fromUtf8(password);
        SCOPED_TRACE(clear.toStdString());
        const QString ddl = main().scalar(QStringLiteral("select format('alter role %I password %L', ?::text, ?::text)"),
                                          {probe, clear})
                                .toString();
        main().execute(ddl);
        const QString made = storedPassword(probe);
        ASSERT_TRUE(made.startsWith(QLatin1String("SCRAM-SHA-256$4096:"))) << made.toStdString();
        EXPECT_TRUE(isVerifierOf(made, clear));
        EXPECT_FALSE(isVerifierOf(made, clear + QLatin1Char('x')));
    }
    // Each verifier has its own salt.
    EXPECT_NE(ScramSha256Verifier(QStringLiteral("pw")), ScramSha256Verifier(QStringLiteral("pw")));
}

// A role statement the server refuses is logged with its text: the password must not be in it.
TEST_P(UserManagerTest, RoleStatementsHoldNoClearPassword)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "database logins are PostgreSQL roles";
    const QString clerk = role(QStringLiteral("lg_"));
    const QString first = QStringLiteral("Cl34rA") + m_suffix;
    const QString second = QStringLiteral("Cl34rB") + m_suffix;

    // The cluster's log, when this server writes one the test can find (the throwaway one does).
    QString log = main().scalar(QStringLiteral("select pg_current_logfile()")).toString();
    if (log.isEmpty())
        log = main().scalar(QStringLiteral("select current_setting('data_directory')")).toString()
              + QStringLiteral("/../server.log");
    const QVariant logStart = main().scalar(QStringLiteral("select (pg_stat_file(?, true)).size"), {log});
    // Every statement of this session goes to the log, parameters included.
    main().execute(QStringLiteral("set log_statement = 'all'"));

    CreateLoginRole(main(), clerk, first);
    try {
        CreateLoginRole(main(), clerk, first);
        ADD_FAILURE() << "a second role of the same name was made";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.sql().contains(QLatin1String("SCRAM-SHA-256$4096:"))) << e.sql().toStdString();
        EXPECT_FALSE(e.sql().contains(first)) << e.sql().toStdString();
        EXPECT_FALSE(e.driverText().contains(first));
    }
    ChangeLoginPassword(main(), clerk, first, second);
    EXPECT_TRUE(isVerifierOf(storedPassword(clerk), second));
    main().execute(QStringLiteral("set log_statement = 'none'"));

    if (logStart.isNull()) {
        std::cout << "the server log is not where the test looks; only the statements were checked\n";
        return;
    }
    const QString text = main()
                             .scalar(QStringLiteral("select pg_read_file(?, ?, (pg_stat_file(?)).size - ?)"),
                                     {log, logStart, log, logStart})
                             .toString();
    EXPECT_TRUE(text.contains(QStringLiteral("create role ") + clerk)) << "the log read is not this server's";
    EXPECT_TRUE(text.contains(QStringLiteral("already exists")));
    EXPECT_FALSE(text.contains(first));
    EXPECT_FALSE(text.contains(second));
}

LUMORA_INSTANTIATE_ENGINES(UserManagerTest);

} // namespace
} // namespace lumora::shell
