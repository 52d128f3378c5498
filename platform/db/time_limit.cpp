/*
 * Turns the limit on in the constructor and off in the destructor, branching on the connection's
 * engine. On SQLite the library calls progress() during a statement, and m_fired records that it
 * stopped one; on PostgreSQL the server does the stopping and its error code is the only trace.
 * stopped() reads whichever applies.
 */
#include "platform/db/time_limit.h"

#include "platform/db/native.h"

#include <sqlite3.h>

namespace lumora::db {

namespace {

// How many virtual machine steps SQLite runs between two looks at the clock.
constexpr int kProgressSteps = 1000;
// PostgreSQL's SQLSTATE query_canceled, which statement_timeout raises.
const char kQueryCanceled[] = "57014";

} // namespace

StatementTimeLimit::StatementTimeLimit(const Connection &connection, std::chrono::milliseconds limit)
    : m_connection(connection), m_deadline(limit)
{
    if (connection.engine() == Engine::SQLite) {
        sqlite3 *handle = sqliteHandle(connection.database());
        if (!handle)
            throw DbError(QStringLiteral("无法限制语句的执行时间：驱动没有提供SQLite句柄"));
        sqlite3_progress_handler(handle, kProgressSteps, &StatementTimeLimit::progress, this);
        return;
    }
    // Read before it is overwritten, so the destructor can put it back.
    m_previous = connection.scalar(QStringLiteral("select current_setting('statement_timeout')")).toString();
    // At least 1 ms, because PostgreSQL takes a statement_timeout of 0 as no limit.
    connection.execute(QStringLiteral("select set_config('statement_timeout', ?, false)"),
                       {QString::number(qMax<qint64>(1, limit.count()))});
}

StatementTimeLimit::~StatementTimeLimit()
{
    if (m_connection.engine() == Engine::SQLite) {
        // The handler holds a pointer to this object, so it must be removed before the object
        // goes.
        if (sqlite3 *handle = sqliteHandle(m_connection.database()))
            sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        return;
    }
    // Inside a failed transaction this fails; that transaction's rollback takes the setting back.
    m_connection.tryExecute(QStringLiteral("select set_config('statement_timeout', ?, false)"), {m_previous});
}

bool StatementTimeLimit::stopped(const DbError &error) const
{
    if (m_connection.engine() == Engine::SQLite)
        return m_fired;
    return error.code() == QLatin1String(kQueryCanceled);
}

int StatementTimeLimit::progress(void *self)
{
    auto *limit = static_cast<StatementTimeLimit *>(self);
    if (!limit->m_deadline.hasExpired())
        return 0;
    // A nonzero return makes SQLite interrupt the statement.
    limit->m_fired = true;
    return 1;
}

} // namespace lumora::db
