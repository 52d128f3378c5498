#pragma once

#include "platform/db/connection.h"

#include <gtest/gtest.h>

#include <QString>
#include <memory>

namespace lumora::testing {

// A fresh, empty database for one test: a SQLite file in a temporary folder, or a PostgreSQL
// database (created from template0 with C collation) on the server named by LUMORA_TEST_PG
// ("host=… port=… user=…"). Dropped when the object goes.
class TestDatabase
{
public:
    static bool postgresAvailable();
    // Connection parameters of the test server's maintenance database "postgres".
    static db::ConnectionParams postgresServer();

    // A new database on the engine. For PostgreSQL, `templateName` copies that database
    // instead of template0.
    static std::unique_ptr<TestDatabase> create(db::Engine engine, const QString &templateName = {});
    ~TestDatabase();

    db::Connection &connection() { return *m_connection; }
    // Parameters to open further connections to the same database (another till, another office).
    db::ConnectionParams params() const { return m_params; }
    std::unique_ptr<db::Connection> openAnother() const { return db::Connection::open(m_params); }
    // Closes the test's own connection, e.g. before the database is used as a template.
    void closeConnection();

private:
    TestDatabase() = default;
    db::ConnectionParams m_params;
    std::unique_ptr<db::Connection> m_connection;
    QString m_tempDir;
};

QString engineName(db::Engine engine);

// Base of tests that run once per engine. PostgreSQL cases skip when no test server is set.
class EngineTest : public ::testing::TestWithParam<db::Engine>
{
protected:
    void SetUp() override;
    void TearDown() override;

    db::Engine engine() const { return GetParam(); }
    db::Connection &conn() { return m_db->connection(); }
    TestDatabase &database() { return *m_db; }

private:
    std::unique_ptr<TestDatabase> m_db;
};

struct EngineParamName
{
    std::string operator()(const ::testing::TestParamInfo<db::Engine> &info) const
    {
        return engineName(info.param).toStdString();
    }
};

} // namespace lumora::testing

#define LUMORA_INSTANTIATE_ENGINES(Suite)                                                        \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                     \
                             ::testing::Values(::lumora::db::Engine::SQLite,                     \
                                               ::lumora::db::Engine::PostgreSQL),                \
                             ::lumora::testing::EngineParamName())
