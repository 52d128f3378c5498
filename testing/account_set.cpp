#include "testing/account_set.h"

#include "platform/files/row_file.h"
#include "schema/catalog.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/account_sets/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace lumora::testing {

namespace {

// Built on first use and kept for the whole process; the copies are what tests change.
struct Templates
{
    std::unique_ptr<TestDatabase> registry;
    std::unique_ptr<TestDatabase> sqlite;
    std::unique_ptr<TestDatabase> postgres;
};

Templates &templates()
{
    // Never destroyed at exit: dropping a database needs Qt, which is gone by then; the
    // environment below drops them while the test program still runs.
    static Templates *instance = new Templates;
    return *instance;
}

class TemplateCleanup : public ::testing::Environment
{
public:
    void TearDown() override
    {
        templates().registry.reset();
        templates().sqlite.reset();
        templates().postgres.reset();
    }
};

// Static initialisers of this file run because the fixture's code is linked from here.
[[maybe_unused]] ::testing::Environment *const g_cleanup =
    ::testing::AddGlobalTestEnvironment(new TemplateCleanup);

template<typename Build>
TestDatabase &cached(std::unique_ptr<TestDatabase> &slot, db::Engine engine, Build build)
{
    if (!slot) {
        auto database = TestDatabase::create(engine);
        build(database->connection());
        // A PostgreSQL template must have no connection when it is copied.
        database->closeConnection();
        slot = std::move(database);
    }
    return *slot;
}

QString registryRowFolder()
{
    return QStringLiteral(LUMORA_RESOURCES_DIR "/data");
}

TestDatabase &registryTemplate()
{
    return cached(templates().registry, db::Engine::SQLite,
                  [](db::Connection &conn) { shell::buildRegistry(conn, registryRowFolder()); });
}

// The set a user gets from "创建演示数据库": the registry's catalogue built and the shipped rows
// loaded, through the same routine.
void buildAccountSetWithRows(db::Connection &conn)
{
    auto registry = db::Connection::open(registryTemplate().params());
    auto refuse = [](const QString &question) {
        ADD_FAILURE() << question.toStdString();
        return false;
    };
    if (!shell::CreateCatalogTables(*registry, conn, 0, refuse)
        || !shell::LoadSampleRows(*registry, conn, true, shareDataFolder(), refuse))
        throw db::DbError(QStringLiteral("the test account set could not be built"));
}

TestDatabase &accountSetTemplate(db::Engine engine)
{
    auto &slot = engine == db::Engine::SQLite ? templates().sqlite : templates().postgres;
    return cached(slot, engine, buildAccountSetWithRows);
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
    ASSERT_TRUE(QFile::copy(registryTemplate().params().file, zt.file)) << "cannot copy the registry";
    m_registry = db::Connection::open(zt);

    const TestDatabase &source = accountSetTemplate(engine());
    m_accountSet = TestDatabase::create(engine(), engine() == db::Engine::SQLite
                                                      ? source.params().file
                                                      : source.params().database);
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
