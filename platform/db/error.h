#pragma once

#include <QString>
#include <stdexcept>

namespace lumora::db {

// A database failure. what() is the driver's own text (UTF-8), so a handler can show it as the reason.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &driverText, const QString &sql = {}, bool connectionLost = false,
                     const QString &code = {});

    QString driverText() const { return m_driverText; }
    QString sql() const { return m_sql; }
    // The server went away (the connection must be reopened before anything else runs).
    bool connectionLost() const { return m_connectionLost; }
    // The engine's own code for the failure (PostgreSQL's SQLSTATE, SQLite's result code), when known.
    QString code() const { return m_code; }

private:
    QString m_driverText;
    QString m_sql;
    bool m_connectionLost = false;
    QString m_code;
};

} // namespace lumora::db
