/*
 * Checks how the JK section of the ini becomes a PostgreSQL connection to the head office, and
 * what happens when that fails. Fixture cases plant values in the session's default ini, then
 * either read them back through the settings functions or let ConnectHeadOffice use them.
 * ConnectHeadOffice returns true on failure, after showing a message and leaving the link null,
 * and false once the link is open. The time-out case bypasses the ini and the prompter: it builds
 * its parameters directly and opens the connection itself.
 */
#include "exchange/link.h"

#include "core/text/md5.h"
#include "platform/ini/ini_file.h"
#include "testing/core_fixture.h"
#include "testing/database.h"
#include "testing/prompter.h"

#include <QElapsedTimer>
#include <QTcpServer>

using namespace lumora;
using namespace lumora::exchange;

namespace {

class LinkTest : public coretest::CoreTest
{
protected:
    ini::IniFile &ini() { return *core::FormDM->DefaultIni; }
    // Writes the text as given, with no sealing, so a test can plant a clear password or one it
    // has sealed itself.
    void setJK(const char *key, const QString &value) { ini().WriteString(QStringLiteral("JK"), QLatin1String(key), value); }
    // Leaves Password alone; a test that needs one sets it separately.
    void configure(const QString &server, const QString &db, const QString &user = QStringLiteral("postgres"))
    {
        setJK("Server", server);
        setJK("Dbname", db);
        setJK("User", user);
    }
};

TEST_P(LinkTest, MissingSettingIsNamedServerFirst)
{
    struct Case
    {
        const char *server;
        const char *db;
        const char *message;
    };
    // With both values empty the server is the one reported, which fixes the order of the checks.
    // A server of two spaces counts as not configured too.
    const Case cases[] = {{"", "", "[服务器]还没有配置！"}, {"", "zb", "[服务器]还没有配置！"},
                          {"  ", "zb", "[服务器]还没有配置！"}, {"127.0.0.1", "", "[数据库]还没有配置！"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        configure(QLatin1String(c.server), QLatin1String(c.db));
        lumora::testing::ScriptedPrompter prompter;
        prompter.expectMessage(QString::fromUtf8(c.message), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        std::unique_ptr<db::Connection> link;
        EXPECT_TRUE(ConnectHeadOffice(nullptr, link));
        EXPECT_FALSE(link);
    }
}

TEST_P(LinkTest, OnlyUpperCaseMd5InTheLoginSendsTheDigest)
{
    struct Case
    {
        const char *user;
        bool digest;
    };
    // The match is case-sensitive and not tied to a position: MD5 counts at the end of zb_MD5 and
    // at the start of MD5user, while zb_Md5 sends the password as typed.
    const Case cases[] = {{"zb_MD5", true}, {"MD5user", true}, {"zb_md5", false}, {"zb_Md5", false}, {"zb", false}};
    const QString password = QStringLiteral("总店Pw1");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        QString missing;
        // The port travels inside the server text after a comma, so "Db.Host,6543" must give port
        // 6543.
        const db::ConnectionParams p =
            HeadOfficeParams({QStringLiteral("Db.Host,6543"), QLatin1String(c.user), password, QStringLiteral("zb")},
                             missing);
        EXPECT_TRUE(missing.isEmpty());
        EXPECT_EQ(p.engine, db::Engine::PostgreSQL);
        EXPECT_EQ(p.port, 6543);
        EXPECT_EQ(p.database, QStringLiteral("zb"));
        EXPECT_EQ(p.user, QLatin1String(c.user));
        EXPECT_EQ(p.password, c.digest ? core::md5Hex(password) : password);
        EXPECT_EQ(p.connectTimeoutSec, kLinkConnectTimeoutSec);
    }
    QString missing;
    // No comma in the server here, so the port falls back to 5432.
    const db::ConnectionParams os = HeadOfficeParams({QStringLiteral("h"), QString(), password, QStringLiteral("zb")}, missing);
    EXPECT_FALSE(os.user.isEmpty()); // the operating-system user
    EXPECT_EQ(os.port, 5432);
}

TEST_P(LinkTest, PasswordIsStoredSealedAndAnOldClearOneStillRead)
{
    // A stored value without the S1: prefix is taken as the password itself.
    setJK("Password", QStringLiteral("old-clear"));
    EXPECT_EQ(ReadLinkSettings(ini()).password, QStringLiteral("old-clear"));

    WriteLinkSettings(ini(), {QStringLiteral("srv"), QStringLiteral("u"), QStringLiteral("新密码"), QStringLiteral("zb")});
    // Read straight from the ini, because ReadLinkSettings would hand back the unsealed text. The
    // prefix alone would not prove the password is hidden, hence the second check.
    const QString stored = ini().ReadString(QStringLiteral("JK"), QStringLiteral("Password"));
    EXPECT_TRUE(stored.startsWith(QLatin1String("S1:")));
    EXPECT_FALSE(stored.contains(QStringLiteral("新密码")));
    const LinkSettings back = ReadLinkSettings(ini());
    EXPECT_EQ(back.password, QStringLiteral("新密码"));
    EXPECT_EQ(back.server, QStringLiteral("srv"));
    EXPECT_EQ(back.dbname, QStringLiteral("zb"));

    WriteExchangeKey(ini(), QStringLiteral("key-1"));
    EXPECT_NE(ini().ReadString(QStringLiteral("JK"), QStringLiteral("ExchangeKey")), QStringLiteral("key-1"));
    EXPECT_EQ(ReadExchangeKey(ini()), QStringLiteral("key-1"));
}

TEST_P(LinkTest, ExchangeSettingsDefaultAndRoundTrip)
{
    // The code passed in goes into file3's default name only: S1 gives BusinessDataS1.db, while
    // file2 stays BaseData.db.
    const ExchangeSettings d = ReadExchangeSettings(ini(), QStringLiteral("S1"));
    EXPECT_TRUE(d.file2.endsWith(QLatin1String("/Backup/BaseData.db")));
    EXPECT_TRUE(d.file3.endsWith(QLatin1String("/Backup/BusinessDataS1.db")));
    EXPECT_EQ(d.file4, d.file2);
    EXPECT_TRUE(d.wldwImport && d.wldwExport && d.cxdImport && d.cxdExport && d.wldwUpload && d.cxdDownload);
    EXPECT_EQ(d.activePageIndex, 0);
    EXPECT_EQ(d.bl, 1.0);

    ExchangeSettings s = d;
    s.file3 = QStringLiteral("/mnt/u盘/BusinessDataS1.db");
    s.wldwExport = false;
    s.cxdDownload = false;
    s.activePageIndex = 3;
    s.bl = 0.5;
    WriteExchangeSettings(ini(), s);
    // Read with S2 on purpose: a default would end in BusinessDataS2.db, so getting the S1 path
    // back shows that the stored value wins.
    const ExchangeSettings back = ReadExchangeSettings(ini(), QStringLiteral("S2"));
    EXPECT_EQ(back.file3, s.file3);
    EXPECT_FALSE(back.wldwExport);
    EXPECT_TRUE(back.wldwImport);
    EXPECT_FALSE(back.cxdDownload);
    EXPECT_EQ(back.activePageIndex, 3);
    EXPECT_EQ(back.bl, 0.5);
}

TEST_P(LinkTest, ConnectsWithTheSealedPassword)
{
    const db::ConnectionParams server = lumora::testing::TestDatabase::postgresServer();
    configure(server.host + QLatin1Char(',') + QString::number(server.port), server.database, server.user);
    // Sealed as WriteLinkSettings would store it, so logging in depends on the password being
    // unsealed on the way.
    setJK("Password", sys::encryptSecret(server.password));
    std::unique_ptr<db::Connection> link;
    // False means connected. Both checks are ASSERTs because the query below dereferences the
    // link.
    ASSERT_FALSE(ConnectHeadOffice(nullptr, link));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->scalar(QStringLiteral("select 1")).toInt(), 1);
}

TEST_P(LinkTest, UnreachableServerFailsWithTheReason)
{
    // A port nobody listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Taken before close(), since a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    configure(QStringLiteral("127.0.0.1,") + QString::number(port), QStringLiteral("zb"));
    lumora::testing::ScriptedPrompter prompter;
    // Only the fixed opening is matched, as the reason after it varies.
    prompter.expectMessage(QStringLiteral("数据库链接失败！原因："), ui::Answer::Ok, lumora::testing::MatchMode::Contains)
        .withCaption(QStringLiteral("提示："));
    std::unique_ptr<db::Connection> link;
    EXPECT_TRUE(ConnectHeadOffice(nullptr, link));
    EXPECT_FALSE(link);
}

// A server that takes the connection and never answers: the attempt ends at the time-out.
TEST(LinkTimeout, SilentServerEndsWithinTheTimeOut)
{
    // The system completes the TCP handshake for a listening socket by itself, so the client
    // connects and then waits for a reply nobody sends.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QString missing;
    const db::ConnectionParams p = HeadOfficeParams(
        {QStringLiteral("127.0.0.1,") + QString::number(silent.serverPort()), QStringLiteral("u"), {}, QStringLiteral("zb")},
        missing);
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(db::Connection::open(p), db::DbError);
    EXPECT_LT(timer.elapsed(), (kLinkConnectTimeoutSec + 5) * 1000);
    // The lower bound tells a real time-out from an immediate refusal, which would also throw
    // DbError.
    EXPECT_GE(timer.elapsed(), (kLinkConnectTimeoutSec - 1) * 1000);
}

} // namespace

// The TEST_P cases run only through this instantiation; the plain TEST above is not part of it.
LUMORA_INSTANTIATE_ENGINES(LinkTest);
