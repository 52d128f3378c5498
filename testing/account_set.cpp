#include "testing/account_set.h"

#include "platform/files/row_file.h"
#include "schema/catalog.h"
#include "schema/ddl.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/account_sets/registry.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace lumora::testing {

namespace {

// ctest runs every case in a process of its own, so the templates are built once per build tree
// and shared by the processes: SQLite files in the build's template folder, PostgreSQL databases
// on the test server named after that folder. A template is named by the hash of what makes it
// (see templateHash), and a lock file in the folder lets one process build what the others wait
// for. Templates of an older hash are removed when a new one is built.
constexpr int kTemplateFormat = 1;

QString templateFolder()
{
    static const QString folder = [] {
        QString path = QStringLiteral(LUMORA_TEST_TEMPLATES);
        if (!QDir().mkpath(path))
            path = QDir::tempPath() + QStringLiteral("/lumora-test-templates");
        QDir().mkpath(path);
        return QDir(path).absolutePath();
    }();
    return folder;
}

void hashFolder(QCryptographicHash &hash, const QString &folder)
{
    const QDir dir(folder);
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files, QDir::Name)) {
        QFile f(file.absoluteFilePath());
        hash.addData(file.fileName().toUtf8());
        if (f.open(QIODevice::ReadOnly))
            hash.addData(&f);
    }
}

// What a template holds follows from the declared tables, the shipped rows and the code that
// builds it (the schema and set-up libraries, by size and time).
QString templateHash(db::Engine engine)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(kTemplateFormat));
    const db::Dialect dialect(engine);
    for (const schema::Table &t : schema::catalog().all())
        for (const QString &statement : schema::createTableStatements(t, dialect))
            hash.addData(statement.toUtf8());
    hashFolder(hash, QStringLiteral(LUMORA_RESOURCES_DIR "/data"));
    hashFolder(hash, QStringLiteral(LUMORA_RESOURCES_DIR "/ShareDATA"));
    for (const char *library : {LUMORA_TEMPLATE_LIBRARIES}) {
        const QFileInfo file(QString::fromUtf8(library));
        hash.addData(file.fileName().toUtf8() + QByteArray::number(file.size()) + ' '
                     + QByteArray::number(file.lastModified().toMSecsSinceEpoch()));
    }
    return QString::fromLatin1(hash.result().toHex().left(16));
}

// The PostgreSQL templates of this build tree share a prefix, so that a new one replaces only
// its own older ones on a server other trees use too.
QString postgresTemplatePrefix()
{
    const QByteArray folder = QCryptographicHash::hash(templateFolder().toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("lumora_tpl_%1_").arg(QString::fromLatin1(folder.toHex().left(12)));
}

class TemplateLock
{
public:
    explicit TemplateLock(const QString &name) : m_lock(templateFolder() + QLatin1Char('/') + name + QStringLiteral(".lock"))
    {
        // Building takes seconds; a lock older than this is a crashed builder's.
        m_lock.setStaleLockTime(10 * 60 * 1000);
        if (!m_lock.lock())
            throw db::DbError(QStringLiteral("cannot lock the test template ") + name);
    }

private:
    QLockFile m_lock;
};

// A SQLite template file of the kind ("registry", "accountset"), built by `build` when missing.
template <typename Build>
QString sharedFile(const QString &kind, Build build)
{
    const QString hash = templateHash(db::Engine::SQLite);
    const QString name = kind + QLatin1Char('-') + hash + QStringLiteral(".db");
    const QString path = templateFolder() + QLatin1Char('/') + name;
    TemplateLock lock(kind);
    if (QFileInfo::exists(path))
        return path;
    auto database = TestDatabase::create(db::Engine::SQLite);
    build(database->connection());
    database->closeConnection();
    const QString partial = path + QStringLiteral(".partial");
    QFile::remove(partial);
    if (!QFile::copy(database->params().file, partial) || !QFile::rename(partial, path))
        throw db::DbError(QStringLiteral("cannot keep the test template ") + path);
    for (const QString &old : QDir(templateFolder()).entryList({kind + QStringLiteral("-*.db")}, QDir::Files))
        if (old != name)
            QFile::remove(templateFolder() + QLatin1Char('/') + old);
    return path;
}

// A PostgreSQL template database, built by `build` when the server has none of the name.
template <typename Build>
QString sharedDatabase(Build build)
{
    const QString prefix = postgresTemplatePrefix();
    const QString name = prefix + templateHash(db::Engine::PostgreSQL);
    TemplateLock lock(QStringLiteral("postgres"));
    auto admin = db::Connection::open(TestDatabase::postgresServer());
    if (admin->scalar(QStringLiteral("select count(*) from pg_database where datname=?"), {name}).toInt() > 0)
        return name;
    {
        auto database = TestDatabase::create(db::Engine::PostgreSQL);
        build(database->connection());
        // A template must have no connection when it is copied; the rename needs none either.
        database->closeConnection();
        admin->execute(QStringLiteral("alter database %1 rename to %2")
                           .arg(db::Dialect::quote(database->params().database), db::Dialect::quote(name)));
    }
    QStringList older;
    admin->read(QStringLiteral("select datname from pg_database where datname like ? and datname<>?"),
                {prefix + QLatin1Char('%'), name}, [&older](QSqlQuery &q) {
                    while (q.next())
                        older << q.value(0).toString();
                });
    for (const QString &old : std::as_const(older))
        admin->tryExecute(QStringLiteral("drop database if exists %1 with (force)").arg(db::Dialect::quote(old)));
    return name;
}

QString registryRowFolder()
{
    return QStringLiteral(LUMORA_RESOURCES_DIR "/data");
}

// The registry file, built once per process at most and kept for the whole process.
const QString &registryTemplate()
{
    static const QString path = sharedFile(QStringLiteral("registry"), [](db::Connection &conn) {
        shell::buildRegistry(conn, registryRowFolder());
    });
    return path;
}

// The set a user gets from "创建演示数据库": the registry's catalogue built and the shipped rows
// loaded, through the same routine.
void buildAccountSetWithRows(db::Connection &conn)
{
    db::ConnectionParams params;
    params.file = registryTemplate();
    params.createIfMissing = false;
    auto registry = db::Connection::open(params);
    auto refuse = [](const QString &question) {
        ADD_FAILURE() << question.toStdString();
        return false;
    };
    if (!shell::CreateCatalogTables(*registry, conn, 0, refuse)
        || !shell::LoadSampleRows(*registry, conn, true, shareDataFolder(), refuse))
        throw db::DbError(QStringLiteral("the test account set could not be built"));
}

// The account set's template: a file to copy (SQLite) or a database to copy (PostgreSQL).
const QString &accountSetTemplate(db::Engine engine)
{
    if (engine == db::Engine::SQLite) {
        static const QString path = sharedFile(QStringLiteral("accountset"), buildAccountSetWithRows);
        return path;
    }
    static const QString name = sharedDatabase(buildAccountSetWithRows);
    return name;
}

const char kHome[] = "LUMORA_HOME";

} // namespace

QString shareDataFolder()
{
    return QStringLiteral(LUMORA_RESOURCES_DIR "/ShareDATA");
}

QHash<QString, int> loadShareData(db::Connection &conn, const QString &folder)
{
    const QDir dir(folder);
    QHash<QString, int> loaded;
    db::Transaction tx(conn);
    for (const schema::Table *t : schema::catalog().tables(schema::Scope::AccountSet)) {
        const QString file = dir.filePath(t->name + QStringLiteral(".jsonl"));
        if (QFileInfo::exists(file))
            loaded.insert(t->name, files::loadRowFile(conn, t->name, file));
    }
    tx.commit();
    return loaded;
}

void AccountSetTest::SetUp()
{
    if (engine() == db::Engine::PostgreSQL && !TestDatabase::postgresAvailable()) {
        if (!qEnvironmentVariableIsEmpty("LUMORA_REQUIRE_PG"))
            FAIL() << "LUMORA_TEST_PG is not set";
        GTEST_SKIP() << "LUMORA_TEST_PG is not set";
    }

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/lumora-home-XXXXXX"));
    dir.setAutoRemove(false);
    ASSERT_TRUE(dir.isValid()) << "cannot create a temporary program folder";
    m_programFolder = dir.path();
    m_homeWasSet = qEnvironmentVariableIsSet(kHome);
    m_savedHome = qgetenv(kHome);
    qputenv(kHome, QFile::encodeName(m_programFolder));
    m_homeChanged = true;

    ASSERT_TRUE(QDir(m_programFolder).mkpath(QStringLiteral("data")));
    db::ConnectionParams zt;
    zt.engine = db::Engine::SQLite;
    zt.file = m_programFolder + QStringLiteral("/data/zt.db");
    zt.createIfMissing = false;
    ASSERT_TRUE(QFile::copy(registryTemplate(), zt.file)) << "cannot copy the registry";
    m_registry = db::Connection::open(zt);

    m_accountSet = TestDatabase::create(engine(), accountSetTemplate(engine()));
}

void AccountSetTest::TearDown()
{
    m_accountSet.reset();
    m_registry.reset();
    if (!m_programFolder.isEmpty())
        QDir(m_programFolder).removeRecursively();
    m_programFolder.clear();
    if (m_homeChanged) {
        if (m_homeWasSet)
            qputenv(kHome, m_savedHome);
        else
            qunsetenv(kHome);
        m_homeChanged = false;
    }
}

} // namespace lumora::testing
