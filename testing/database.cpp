/*
 * Gives each test its own database on either engine and removes it afterwards. The fixture's
 * set-up builds one through the factory, the test works on the connection it holds, and the
 * tear-down destroys the object, which takes the folder or the server database with it. On
 * PostgreSQL, creating and dropping go through separate short connections to the database the
 * environment settings name, since a database cannot be dropped from a session inside it.
 */
#include "testing/database.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace lumora::testing {

namespace {

QAtomicInt g_dbCounter;

// Reads space-separated key=value parts over the defaults, so "host=db1 port=5433" changes just
// those two. A value ends at the next space and so cannot contain one; unknown keys are ignored,
// and a repeated key takes its last value.
db::ConnectionParams parsePgEnv()
{
    db::ConnectionParams p;
    p.engine = db::Engine::PostgreSQL;
    p.host = QStringLiteral("127.0.0.1");
    p.user = QStringLiteral("postgres");
    p.database = QStringLiteral("postgres");
    p.connectTimeoutSec = 10;
    const QString server = qEnvironmentVariable("LUMORA_TEST_PG");
    for (const QString &part : server.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = part.left(eq).toLower();
        const QString value = part.mid(eq + 1);
        if (key == QLatin1String("host"))
            p.host = value;
        else if (key == QLatin1String("port"))
            p.port = value.toInt();
        else if (key == QLatin1String("user"))
            p.user = value;
        else if (key == QLatin1String("password"))
            p.password = value;
        else if (key == QLatin1String("dbname"))
            p.database = value;
    }
    return p;
}

// Unique on the server while the process lives; the random part keeps a later process of the same
// id clear of what a crashed one left behind.
QString uniqueName(const char *prefix)
{
    return QStringLiteral("%1_%2_%3_%4")
        .arg(QLatin1String(prefix))
        .arg(QCoreApplication::applicationPid())
        .arg(g_dbCounter.fetchAndAddRelaxed(1))
        .arg(QRandomGenerator::global()->generate() % 100000);
}

} // namespace

bool TestDatabase::postgresAvailable()
{
    return !qEnvironmentVariableIsEmpty("LUMORA_TEST_PG");
}

db::ConnectionParams TestDatabase::postgresServer()
{
    return parsePgEnv();
}

std::unique_ptr<TestDatabase> TestDatabase::create(db::Engine engine, const QString &templateName)
{
    std::unique_ptr<TestDatabase> t(new TestDatabase);
    if (engine == db::Engine::SQLite) {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/lumora-test-XXXXXX"));
        // The folder must outlive this local object; the destructor of TestDatabase removes it
        // instead.
        dir.setAutoRemove(false);
        if (!dir.isValid())
            throw db::DbError(QStringLiteral("cannot create a temporary folder"));
        t->m_tempDir = dir.path();
        t->m_params.engine = db::Engine::SQLite;
        t->m_params.file = dir.filePath(QStringLiteral("test.db"));
        // For SQLite the template is the path of a database file, copied before the connection
        // opens it.
        if (!templateName.isEmpty())
            QFile::copy(templateName, t->m_params.file);
    } else {
        const db::ConnectionParams server = parsePgEnv();
        const QString name = uniqueName("lt");
        {
            auto admin = db::Connection::open(server);
            const QString source = templateName.isEmpty() ? QStringLiteral("template0")
                                                          : db::Dialect::quote(templateName);
            // PostgreSQL lets encoding and locale differ from the source just for template0, so a
            // named template must itself be UTF8 with C locale. It also refuses to copy a database
            // that still has sessions, hence closeConnection().
            admin->execute(QStringLiteral("create database %1 template %2 encoding 'UTF8' "
                                          "lc_collate 'C' lc_ctype 'C'")
                               .arg(db::Dialect::quote(name), source));
        }
        t->m_params = server;
        t->m_params.database = name;
    }
    t->m_connection = db::Connection::open(t->m_params);
    return t;
}

void TestDatabase::closeConnection()
{
    m_connection.reset();
}

TestDatabase::~TestDatabase()
{
    // The test's own session goes first, so the file or database is no longer held by it when
    // removed.
    m_connection.reset();
    if (m_params.engine == db::Engine::SQLite) {
        // QDir takes an empty path as the working directory, which must not be deleted.
        if (!m_tempDir.isEmpty())
            QDir(m_tempDir).removeRecursively();
        return;
    }
    // An exception leaving a destructor would end the whole test run. The forced drop also ends
    // sessions a test opened through openAnother().
    try {
        auto admin = db::Connection::open(parsePgEnv());
        admin->tryExecute(QStringLiteral("drop database if exists %1 with (force)")
                              .arg(db::Dialect::quote(m_params.database)));
    } catch (const std::exception &) {
        // A database left behind goes with the throwaway cluster.
    }
}

// Also serves as the suffix of parameterized test names, where GoogleTest accepts just letters,
// digits and underscores.
QString engineName(db::Engine engine)
{
    return engine == db::Engine::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

// Both the failure and the skip return at once, leaving no database; GoogleTest then leaves out
// the test body but still runs TearDown, where resetting the empty pointer does nothing.
void EngineTest::SetUp()
{
    if (engine() == db::Engine::PostgreSQL && !TestDatabase::postgresAvailable()) {
        // The test script sets LUMORA_REQUIRE_PG so that a missing server fails instead of skipping.
        if (!qEnvironmentVariableIsEmpty("LUMORA_REQUIRE_PG"))
            FAIL() << "LUMORA_TEST_PG is not set";
        GTEST_SKIP() << "LUMORA_TEST_PG is not set";
    }
    m_db = TestDatabase::create(engine());
}

void EngineTest::TearDown()
{
    m_db.reset();
}

} // namespace lumora::testing
