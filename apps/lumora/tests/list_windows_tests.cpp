// Every list window the back office's modules register, searched on an empty account set the way
// the window searches: its statements run on both engines, and each column it shows is filled
// by a field they give, so that no column stays empty because a statement lost its field.

#include "apps/lumora/program.h"
#include "forms/lists/module_registry.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "testing/core_fixture.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

namespace lumora::forms {
namespace {

class RegisteredListWindowTest : public core::testing::CoreTest
{
};

QSet<QString> columnsOf(const ListWindowDef &def)
{
    QSet<QString> columns;
    for (const ListColumn &c : def.columns)
        columns << c.field.toUpper();
    return columns;
}

TEST_P(RegisteredListWindowTest, EachColumnIsAFieldOfItsStatementsOnAnEmptySet)
{
    loginAsAdmin();
    const ModuleRegistry modules = app::BackOfficeModules();
    ASSERT_GE(modules.listWindows().size(), 20u);
    const ListRun run{QDate(2026, 1, 1), QDate(2026, 12, 31), {}};
    int statements = 0;
    for (const ListWindowEntry &entry : modules.listWindows()) {
        SCOPED_TRACE(entry.name.toStdString());
        const ListWindowDef def = entry.describe();
        const QSet<QString> columns = columnsOf(def);
        // What the rows of a search get, by field (upper case: PostgreSQL names them in lower).
        QSet<QString> given;
        if (entry.search) {
            db::Dataset rows(&main());
            ASSERT_NO_THROW(entry.search(rows, entry.arguments, run));
            for (int i = 0; i < rows.FieldCount(); ++i)
                given << rows.Fields(i).Name().toUpper();
            ++statements;
        } else {
            for (const ListQuery &q : def.queries) {
                for (const QString &table : q.tables)
                    EXPECT_TRUE(main().tableExists(table)) << table.toStdString();
                const BoundStatement st = ListStatement(main().dialect(), q, entry.arguments, run);
                QSqlQuery found;
                ASSERT_NO_THROW(found = main().query(st.sql, st.params)) << st.sql.toStdString();
                const QSqlRecord record = found.record();
                for (int i = 0; i < record.count(); ++i) {
                    const QString field = (q.fields.isEmpty() ? record.fieldName(i) : q.fields.value(i)).toUpper();
                    // A field named for a column that is not there is dropped without a word.
                    if (!q.fields.isEmpty() && !field.isEmpty())
                        EXPECT_TRUE(columns.contains(field)) << field.toStdString() << " in " << st.sql.toStdString();
                    given << field;
                }
                for (auto it = q.fixed.cbegin(); it != q.fixed.cend(); ++it)
                    given << it.key().toUpper();
                ++statements;
                // A query window shows its first statement's own rows.
                if (def.query)
                    break;
            }
            for (const QVariantMap &row : def.rows)
                for (auto it = row.cbegin(); it != row.cend(); ++it)
                    given << it.key().toUpper();
            if (!def.query) {
                db::Dataset rows;
                ASSERT_NO_THROW(RunList(main(), def, entry.arguments, run, rows));
            }
        }
        // Windows filled by an outside service or by code of their own have no statement to ask.
        if (!entry.search && def.queries.isEmpty())
            continue;
        for (const ListColumn &c : def.columns) {
            // The total row's own figure.
            if (c.total == ListTotal::Difference)
                continue;
            EXPECT_TRUE(given.contains(c.field.toUpper())) << c.field.toStdString();
        }
    }
    EXPECT_GT(statements, 20);
}

LUMORA_INSTANTIATE_ENGINES(RegisteredListWindowTest);

} // namespace
} // namespace lumora::forms
