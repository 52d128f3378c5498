#include "stockreports/movements.h"

#include "testing/core_fixture.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QSqlRecord>

namespace lumora::stockreports {
namespace {

class MovementKindsTest : public coretest::CoreTest
{
};

// Every kind's statement reads its tables on each engine, with every test of the scope on.
TEST_P(MovementKindsTest, EveryKindsStatementRunsWithEveryTest)
{
    loginAsAdmin();
    MovementScope scope;
    scope.department = QStringLiteral("01");
    scope.warehouse = QStringLiteral("K1");
    scope.drug = QStringLiteral("Y1");
    scope.batch = QStringLiteral("B1");
    scope.begin = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
    scope.end = QDateTime(QDate(2026, 12, 21), QTime(23, 59, 59));
    for (const MovementStatement &st : CardStatements(main().dialect(), scope)) {
        SCOPED_TRACE(st.sql.toStdString());
        QSqlQuery q = main().query(st.sql, st.params);
        EXPECT_FALSE(q.next());
        EXPECT_EQ(q.record().count(), 9);
    }
    QSqlQuery batches = main().query(BatchListSql(), BatchListParams(QStringLiteral("Y1")));
    EXPECT_FALSE(batches.next());
}

LUMORA_INSTANTIATE_ENGINES(MovementKindsTest);

} // namespace
} // namespace lumora::stockreports
