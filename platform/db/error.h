#pragma once

#include <QString>
#include <stdexcept>

namespace lumora::db {

// A database failure. what() is the driver's own text (UTF-8), so a handler can show it as the reason.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &driverText, const QString &sql = {});

    QString driverText() const { return m_driverText; }
    QString sql() const { return m_sql; }

private:
    QString m_driverText;
    QString m_sql;
};

} // namespace lumora::db
