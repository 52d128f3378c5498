/*
 * Builds the exception thrown for database failures; what() gets the driver's text as UTF-8
 * through toStdString.
 */
#include "platform/db/error.h"

namespace lumora::db {

DbError::DbError(const QString &driverText, const QString &sql, bool connectionLost, const QString &code)
    : std::runtime_error(driverText.toStdString()), m_driverText(driverText), m_sql(sql),
      m_connectionLost(connectionLost), m_code(code)
{
}

} // namespace lumora::db
