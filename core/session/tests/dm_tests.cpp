/*
 * Exercises the data module once per database engine through the parameterised fixture: the
 * business date, a scratch query, recovery from a lost connection, and server host lookup. Two
 * plain tests at the end cover building connection parameters and reading the local host's name
 * and address. The lost-connection tests end the main connection's server process from another
 * connection, so they are skipped on any engine but PostgreSQL. For the host lookup, the web
 * service is replaced by a lambda that records URLs and returns a prepared reply.
 */
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QHostAddress>

using namespace lumora;
using namespace lumora::core;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

namespace {

class DataModuleTest : public lumora::coretest::CoreTest
{
};

TEST_P(DataModuleTest, ServerDateSetsTheBusinessDate)
{
    // A date far from today, so the final comparison passes only if GetServerDate really wrote
    // CurrentRQ.
    Session().CurrentRQ = QDate(2000, 1, 1);
    const QDateTime now = GetServerDate();
    EXPECT_LE(qAbs(now.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ(Session().CurrentRQ, now.date());
}

TEST_P(DataModuleTest, ScratchQueriesRunOnTheMainConnection)
{
    FormDM->SQL_DM_1.SetSQL(QStringLiteral("select count(*) as N from GG_TB_ZB"));
    FormDM->SQL_DM_1.Open();
    // Selected as N and fetched as n: the field lookup has to ignore letter case.
    EXPECT_GT(FormDM->SQL_DM_1.FieldByName(QStringLiteral("n")).AsInteger(), 0);
    CloseConnections();
    EXPECT_FALSE(FormDM->SQL_DM_1.Active());
    EXPECT_FALSE(FormDM->MainConnected());
    EXPECT_EQ(FormDM->DefaultIni, nullptr);
}

TEST_P(DataModuleTest, LostConnectionIsReopenedOnce)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "an embedded database has no connection to lose";
    // The backend process id identifies the server session, so a changed id later proves a new
    // connection.
    const int pid = main().scalar(QStringLiteral("select pg_backend_pid()")).toInt();
    conn().execute(QStringLiteral("select pg_terminate_backend(?)"), {pid});

    // The failing command is reported, not repeated; the connection is usable afterwards.
    try {
        // This call hits the dead connection and must throw; a silent retry would run on into
        // ADD_FAILURE.
        main().scalar(QStringLiteral("select 1"));
        ADD_FAILURE() << "the command on a terminated connection did not fail";
    } catch (const db::DbError &e) {
        EXPECT_TRUE(e.connectionLost()) << e.what();
    }
    EXPECT_EQ(main().scalar(QStringLiteral("select 2")).toInt(), 2);
    EXPECT_NE(main().scalar(QStringLiteral("select pg_backend_pid()")).toInt(), pid);

    // Any other error leaves the connection alone.
    const int again = main().scalar(QStringLiteral("select pg_backend_pid()")).toInt();
    // An SQL error is not a lost connection; the unchanged id afterwards shows that no reopen took
    // place.
    EXPECT_THROW(main().execute(QStringLiteral("select * from NO_SUCH_TABLE")), db::DbError);
    EXPECT_EQ(main().scalar(QStringLiteral("select pg_backend_pid()")).toInt(), again);
}

TEST_P(DataModuleTest, FailedReopenIsReported)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "an embedded database has no connection to lose";
    // The database goes away for good: the reopen fails and says why.
    const QString name = accountSet().params().database;
    auto admin = db::Connection::open(lumora::testing::TestDatabase::postgresServer());
    const int pid = main().scalar(QStringLiteral("select pg_backend_pid()")).toInt();
    // Connections are barred before the session is ended; in the reverse order the reopen could
    // succeed and no message would appear.
    admin->execute(QStringLiteral("alter database %1 with allow_connections false").arg(db::Dialect::quote(name)));
    admin->execute(QStringLiteral("select pg_terminate_backend(?)"), {pid});
    {
        // The reopen is tried inside the failing call, so the message must be expected before it;
        // the command's own error is still thrown.
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("重连数据库发生错误："), Answer::Ok, lumora::testing::MatchMode::Contains);
        EXPECT_THROW(main().scalar(QStringLiteral("select 1")), db::DbError);
    }
    admin->execute(QStringLiteral("alter database %1 with allow_connections true").arg(db::Dialect::quote(name)));
}

TEST_P(DataModuleTest, ServerHostResolution)
{
    QStringList urls;
    QString reply = QStringLiteral("db7.example.net");
    // Both variables are captured by reference, so assigning reply changes what the next lookup
    // receives.
    SetWebServiceGetForTests([&](const QString &url) {
        urls << url;
        return reply;
    });
    FormDM->DefaultIni->WriteString(QStringLiteral("ServiceSites"), QStringLiteral("Site1"), QStringLiteral(".service.test"));
    Session().ServiceLineNo = 1;

    // Blanks are trimmed, letters lowered and the port left out of the query, then the port is
    // attached to the host that came back.
    QString name = QStringLiteral("  MyShop.ORG,5433 ");
    EXPECT_EQ(ResolveServerHost(name), 0);
    EXPECT_EQ(name, QStringLiteral("db7.example.net,5433"));
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0], QStringLiteral("http://ip.service.test/Api/ErpUser/GetServerDynIp?compCode=myshop.org"));

    // Not a dynamic domain: only trimmed and lower-cased, no call.
    name = QStringLiteral(" DBSERVER ");
    EXPECT_EQ(ResolveServerHost(name), 0);
    EXPECT_EQ(name, QStringLiteral("dbserver"));
    EXPECT_EQ(urls.size(), 1);

    reply = QStringLiteral("null");
    name = QStringLiteral("shop.top,5433");
    // The text null as a reply gives result 1 and a name without its port, unlike the unusable
    // replies below, which give 0 and keep it.
    EXPECT_EQ(ResolveServerHost(name), 1);
    EXPECT_EQ(name, QStringLiteral("shop.top"));

    // Nothing usable from the service: the name stays as typed.
    for (const QString &bad : {QString(), QStringLiteral("<html>error</html>"), QStringLiteral("a b")}) {
        reply = bad;
        name = QStringLiteral("Shop.org,5433");
        EXPECT_EQ(ResolveServerHost(name), 0);
        EXPECT_EQ(name, QStringLiteral("shop.org,5433"));
    }

    // Line numbers outside 1..5 have no service address.
    QString url;
    for (int line : {0, 6}) {
        Session().ServiceLineNo = line;
        ServiceSiteUrl(QStringLiteral("ip"), url);
        EXPECT_TRUE(url.isEmpty());
    }
    Session().ServiceLineNo = 1;
    ServiceSiteUrl(QStringLiteral("dl"), url);
    EXPECT_EQ(url, QStringLiteral("http://dl.service.test"));
}

LUMORA_INSTANTIATE_ENGINES(DataModuleTest);

TEST(AccountSetParams, FromTheRegistryRow)
{
    // Relative database files resolve to the DATA folder under this directory.
    qputenv("LUMORA_HOME", "/tmp/lumora-params-test");
    // A bare name gets .db added, and a timeout of 0 becomes 15 seconds; the next case shows .mdb
    // replaced by .db and a timeout of 30 kept.
    auto p = AccountSetParams(0, QStringLiteral("MyDB20261221"), QString(), QString(), QString(), QString(), 0);
    EXPECT_EQ(p.engine, db::Engine::SQLite);
    EXPECT_EQ(p.file, QStringLiteral("/tmp/lumora-params-test/DATA/MyDB20261221.db"));
    EXPECT_EQ(p.connectTimeoutSec, 15);
    EXPECT_FALSE(p.createIfMissing);
    p = AccountSetParams(0, QStringLiteral("MyDB.mdb"), QString(), QString(), QString(), QString(), 30);
    EXPECT_EQ(p.file, QStringLiteral("/tmp/lumora-params-test/DATA/MyDB.db"));
    EXPECT_EQ(p.connectTimeoutSec, 30);
    // An absolute path is used as it stands, without the DATA folder.
    p = AccountSetParams(0, QStringLiteral("/srv/books/shop.db"), QString(), QString(), QString(), QString(), 5);
    EXPECT_EQ(p.file, QStringLiteral("/srv/books/shop.db"));

    // For a server, the host text is split at the comma into host and port and its blanks are
    // dropped; without a comma, as in the next case, the port is 5432.
    p = AccountSetParams(1, QString(), QStringLiteral("shop"), QStringLiteral(" db.local,5433 "),
                         QStringLiteral("clerk"), QStringLiteral("pw"), 10);
    EXPECT_EQ(p.engine, db::Engine::PostgreSQL);
    EXPECT_EQ(p.host, QStringLiteral("db.local"));
    EXPECT_EQ(p.port, 5433);
    EXPECT_EQ(p.database, QStringLiteral("shop"));
    EXPECT_EQ(p.user, QStringLiteral("clerk"));
    p = AccountSetParams(1, QString(), QStringLiteral("shop"), QStringLiteral("127.0.0.1"), QString(), QString(), 10);
    EXPECT_EQ(p.port, 5432);
    EXPECT_TRUE(p.user.isEmpty());
    // The variable belongs to the whole process, so it is removed before other tests run.
    qunsetenv("LUMORA_HOME");
}

TEST(LocalHost, NameAndAddress)
{
    // Empties the name and address first, so what is checked below can only come from
    // ReadLocalHostInfo.
    ResetSession();
    ReadLocalHostInfo();
    EXPECT_FALSE(Session().ComputerName.isEmpty());
    QHostAddress address;
    EXPECT_TRUE(address.setAddress(Session().ComputerIP)) << Session().ComputerIP.toStdString();
    EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol);
    ResetSession();
}

} // namespace
