#include "platform/db/error.h"

namespace lumora::db {

DbError::DbError(const QString &driverText, const QString &sql)
    : std::runtime_error(driverText.toStdString()), m_driverText(driverText), m_sql(sql)
{
}

} // namespace lumora::db
