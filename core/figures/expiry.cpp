/*
 * Applies one expiry rule to dates in memory and, as a condition, to rows in SQL; both use a
 * strict "before", so a change to one must be made to the other.
 */
#include "core/figures/expiry.h"

#include "platform/db/dialect.h"
#include "platform/db/dataset.h"

namespace lumora::core {

bool IsBatchExpired(int shelfLifeDays, const QDate &expiry, const QDate &reference)
{
    // An invalid QDate sorts before valid ones, so without isValid an unset expiry would count as
    // expired.
    return shelfLifeDays > 0 && expiry.isValid() && reference.isValid() && expiry < reference;
}

bool IsBatchExpired(int shelfLifeDays, const QVariant &expiry, const QDate &reference)
{
    return IsBatchExpired(shelfLifeDays, ExpiryDate(expiry), reference);
}

QDate ExpiryDate(const QVariant &expiry)
{
    return db::convert::toDateTime(expiry).date();
}

int DaysToExpiry(const QDate &expiry, const QDate &reference)
{
    // Expiry 2026-03-10 seen from 2026-03-01 gives 9.
    return int(reference.daysTo(expiry));
}

SqlCondition ExpiredBatchCondition(const db::Dialect &dialect, const QDate &reference, const QString &alias)
{
    const QString prefix = alias.isEmpty() ? QString() : db::Dialect::quote(alias) + QLatin1Char('.');
    // Compared as date text, so a stored time of day never moves a batch across the boundary.
    return {prefix + QStringLiteral("YXQX>0 and ") + dialect.dateText(prefix + QStringLiteral("YXQZ"))
                + QStringLiteral("<?"),
            {reference.toString(QStringLiteral("yyyy-MM-dd"))}};
}

} // namespace lumora::core
