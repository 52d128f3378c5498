#pragma once

// The one rule for an expired batch, shared by the pickers, the postings and the reports.

#include "core/session/sql_condition.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace lumora::db {
class Dialect;
}

namespace lumora::core {

// A batch is expired when its drug has a shelf life (shelfLifeDays > 0), its expiry date is set
// and that date lies before the reference date (the caller's document date as a rule). An expiry
// on the reference date itself is not expired; the time of day is ignored.
bool IsBatchExpired(int shelfLifeDays, const QDate &expiry, const QDate &reference);
// The stored value of YXQZ as a dataset or a query gives it (date-time, date or text); null or
// empty text counts as "not set".
bool IsBatchExpired(int shelfLifeDays, const QVariant &expiry, const QDate &reference);

// The date of a stored YXQZ value; invalid when it is not set or not a date.
QDate ExpiryDate(const QVariant &expiry);

// Whole days from the reference date to the expiry (negative once expired).
int DaysToExpiry(const QDate &expiry, const QDate &reference);

// The same rule as a condition on stock rows, for lists that filter in SQL. `alias` qualifies
// YXQX and YXQZ when given.
SqlCondition ExpiredBatchCondition(const db::Dialect &dialect, const QDate &reference,
                                   const QString &alias = {});

} // namespace lumora::core
