#pragma once

#include "core/session/sql_condition.h"

#include <QDate>
#include <QString>

#include <optional>

namespace lumora::db {
class Connection;
class Dialect;
} // namespace lumora::db

// The counts of the reminders window, each one statement with every value bound. They only read.
namespace lumora::members {

// The rows of `department` and its sections on `column`, or with "%" (or empty) those of the
// operator's department scope.
core::SqlCondition ReminderDepartmentScope(const db::Dialect &dialect, const QString &department,
                                           const QString &column);

// Stock rows with an available quantity, of drugs with a shelf life, expiring from the server's
// today to `days` days on, both ends included.
int CountExpiringStock(const db::Connection &connection, const core::SqlCondition &scope, int days);

// Partner approvals (GSP_FirstEnterprise, GSP_Customer) and departments with a certificate
// dated from `today` (included) to `today` + `days` (excluded); "长期", "-" and empty never count.
int CountPartnerCertificates(const db::Connection &connection, const QDate &today, int days);
int CountDepartmentCertificates(const db::Connection &connection, const QDate &today, int days);

// Members, enabled or not, whose solar or lunar birthday falls on `date`.
int CountBirthdays(const db::Connection &connection, const QDate &date);

// Audited sales slips still unpaid: within the business date's year once an audited opening
// stock document is dated in it, otherwise of every year. Nothing when none is unpaid.
struct UnpaidSales
{
    QDate oldest;
    int count = 0;
    double amount = 0;
};
std::optional<UnpaidSales> FindUnpaidSales(db::Connection &connection, const core::SqlCondition &scope,
                                           const QDate &businessDate);

} // namespace lumora::members
