/*
 * Builds and runs the counting queries of the reminders window. Small helpers turn a department or
 * a list of certificate columns into a condition with its bound values; the public functions
 * splice that text into a statement and pass the values in the order of its question marks.
 * Nothing is kept here between calls.
 */
#include "members/reminders.h"

#include "core/figures/balances.h"
#include "core/session/rights.h"
#include "core/text/lunar.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/dataset.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>

namespace lumora::members {

namespace {

// The parentheses keep an "or" inside the scope from loosening the conditions around it. An empty
// scope must add nothing, since "and ()" is not valid SQL.
QString andScope(const core::SqlCondition &scope)
{
    return scope.isEmpty() ? QString() : QStringLiteral(" and (") + scope.sql + QLatin1Char(')');
}

// Any of the certificate columns dated within [today, today + days), as "yyyy-mm-dd" text.
core::SqlCondition certificateDue(const QStringList &columns, const QDate &today, int days)
{
    const QString from = today.toString(QStringLiteral("yyyy-MM-dd"));
    const QString to = today.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    QStringList tests;
    QVariantList params;
    for (const QString &c : columns) {
        // Each %1 takes the same column name, and the four question marks take the values appended
        // next, in that order. With today 2024-03-01 and days 30, dates from 2024-03-01 up to
        // 2024-03-30 match; days 0 matches nothing.
        tests << QStringLiteral("(%1<>? and %1<>? and %1<>'' and %1 is not null and %1>=? and %1<?)").arg(c);
        params << QStringLiteral("长期") << QStringLiteral("-") << from << to;
    }
    // Joined with "or", so a row with several certificates due still counts once.
    return core::SqlCondition(tests.join(QStringLiteral(" or ")), params);
}

QStringList certificateColumns(int first, int last)
{
    QStringList columns;
    for (int n = first; n <= last; ++n)
        columns << QStringLiteral("XQ%1").arg(n);
    return columns;
}

int count(const db::Connection &connection, const QString &table, const core::SqlCondition &due)
{
    return int(db::convert::toInteger(connection.scalar(
        QStringLiteral("select count(*) from %1 where ").arg(table) + due.sql, due.params)));
}

} // namespace

core::SqlCondition ReminderDepartmentScope(const db::Dialect &dialect, const QString &department,
                                           const QString &column)
{
    if (department.isEmpty() || department == QStringLiteral("%"))
        return core::DataScopeCondition(column);
    return core::SqlCondition(dialect.likeTest(column), {db::LikePrefix(department)});
}

int CountExpiringStock(const db::Connection &connection, const core::SqlCondition &scope, int days)
{
    const db::Dialect &d = connection.dialect();
    const QString sql = QStringLiteral("select count(*) from KC_KCDTB K,BM_YP Y where K.YPBM=Y.BM and Y.YXQX>0 "
                                       "and K.KYSL>0")
                        + andScope(scope)
                        + QStringLiteral(" and %1 between 0 and ?").arg(d.dayDiff(d.today(), QStringLiteral("K.YXQZ")));
    // The scope's values go first because its text stands before the day limit in the statement.
    QVariantList params = scope.params;
    params << days;
    return int(db::convert::toInteger(connection.scalar(sql, params)));
}

int CountPartnerCertificates(const db::Connection &connection, const QDate &today, int days)
{
    // The column ranges differ by table, XQ0 to XQ10 and XQ0 to XQ9. The sum counts rows, so a
    // partner due in both tables adds two.
    return count(connection, QStringLiteral("GSP_FirstEnterprise"), certificateDue(certificateColumns(0, 10), today, days))
           + count(connection, QStringLiteral("GSP_Customer"), certificateDue(certificateColumns(0, 9), today, days));
}

int CountDepartmentCertificates(const db::Connection &connection, const QDate &today, int days)
{
    return count(connection, QStringLiteral("BM_BM"), certificateDue(certificateColumns(1, 3), today, days));
}

int CountBirthdays(const db::Connection &connection, const QDate &date)
{
    const core::SqlCondition test = core::MemberBirthdayTest(QStringLiteral("SR"), date);
    return int(db::convert::toInteger(
        connection.scalar(QStringLiteral("select count(*) from BM_WLDW where DWLX=3 and ") + test.sql, test.params)));
}

std::optional<UnpaidSales> FindUnpaidSales(db::Connection &connection, const core::SqlCondition &scope,
                                           const QDate &businessDate)
{
    const int year = businessDate.year();
    QString sql = QStringLiteral("select min(RQ),count(*),sum(WJS) from XSD_ZB where SH='T' and WJS>0") + andScope(scope);
    QVariantList params = scope.params;
    const QDate first(year, 1, 1);
    if (core::OpeningYearStart(connection, QStringLiteral("QCKCD_ZB"), year) == first) {
        // The exclusive end keeps slips with a time on 31 December: for a business date in 2024
        // the bounds are midnight of 2024-01-01 and of 2025-01-01.
        sql += QStringLiteral(" and RQ>=? and RQ<?");
        params << QDateTime(first, QTime(0, 0)) << QDateTime(first.addYears(1), QTime(0, 0));
    }
    std::optional<UnpaidSales> found;
    connection.read(sql, params, [&](QSqlQuery &q) {
        if (!q.next())
            return;
        // An aggregate without grouping returns a row even when no slip matches, with count 0 and
        // nulls, so the figures decide below whether anything was found.
        UnpaidSales u;
        u.oldest = db::convert::toDateTime(q.value(0)).date();
        u.count = int(db::convert::toInteger(q.value(1)));
        u.amount = db::convert::toFloat(q.value(2));
        if (u.count > 0 || u.amount > 0)
            found = u;
    });
    return found;
}

} // namespace lumora::members
