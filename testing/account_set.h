#pragma once

#include "platform/db/connection.h"
#include "testing/database.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

namespace lumora::testing {

// The shipped initial rows (resources/ShareDATA of the source tree): one <TABLE>.jsonl per table.
QString shareDataFolder();

// Loads every row file of the folder whose table the account set declares, in catalogue order,
// in one transaction; returns the rows loaded per table name.
QHash<QString, int> loadShareData(db::Connection &conn, const QString &folder = shareDataFolder());

// Base of tests that need what a user has after setting up: a program folder (LUMORA_HOME points
// to it during the test) with the registry data/zt.db, and an account set on the test's engine
// that holds the shipped initial rows and nothing else. Each engine's account set and the
// registry are built once per process and copied for every test, so tests never see each
// other's writes. PostgreSQL cases skip when no test server is set.
class AccountSetTest : public ::testing::TestWithParam<db::Engine>
{
protected:
    void SetUp() override;
    void TearDown() override;

    db::Engine engine() const { return GetParam(); }
    // The account set.
    db::Connection &conn() { return m_accountSet->connection(); }
    TestDatabase &accountSet() { return *m_accountSet; }
    // The registry data/zt.db in the program folder (always SQLite).
    db::Connection &registry() { return *m_registry; }
    QString programFolder() const { return m_programFolder; }

private:
    QString m_programFolder;
    std::unique_ptr<db::Connection> m_registry;
    std::unique_ptr<TestDatabase> m_accountSet;
    QByteArray m_savedHome;
    bool m_homeWasSet = false;
    bool m_homeChanged = false;
};

} // namespace lumora::testing
