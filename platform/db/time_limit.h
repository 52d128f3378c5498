#pragma once

#include "platform/db/connection.h"

#include <QDeadlineTimer>

#include <chrono>

namespace lumora::db {

// Stops what runs on a connection once the limit has passed, while the object lives. SQLite
// interrupts the statement from a progress handler, the limit counting from the object's start;
// PostgreSQL sets the session's statement_timeout, so each statement gets the whole limit. The
// connection must outlive the object.
class StatementTimeLimit
{
public:
    StatementTimeLimit(const Connection &connection, std::chrono::milliseconds limit);
    ~StatementTimeLimit();

    StatementTimeLimit(const StatementTimeLimit &) = delete;
    StatementTimeLimit &operator=(const StatementTimeLimit &) = delete;

    // The failure was this limit stopping a statement.
    bool stopped(const DbError &error) const;

private:
    static int progress(void *self);

    const Connection &m_connection;
    QDeadlineTimer m_deadline;
    bool m_fired = false;
    QString m_previous; // PostgreSQL: the statement_timeout to go back to
};

} // namespace lumora::db
