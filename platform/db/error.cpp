#include "platform/db/error.h"

namespace lumora::db {

DbError::DbError(const QString &driverText, const QString &sql, bool connectionLost)
    : std::runtime_error(driverText.toStdString()), m_driverText(driverText), m_sql(sql),
      m_connectionLost(connectionLost)
{
}

} // namespace lumora::db
