#pragma once

#include <QString>

namespace lumora::db {
class Connection;
}

// The accounting period of the set (GG_XTBL's QYBJ, QYND, QYYF, DQYF) and the one way it moves:
// the month-end closing and its cancel, the account-set start and the year-end carry. Nothing
// here shows a window.
namespace lumora::accounting {

// "会计期间已被其他用户改变，请重新打开本窗口！"
QString PeriodChangedMessage();
// "启用年度或启用月份不正确！"
QString BadStartPeriodMessage();

struct PeriodRow
{
    bool started = false; // QYBJ
    int year = 0;         // QYND
    int startMonth = 0;   // QYYF
    int month = 0;        // DQYF

    bool operator==(const PeriodRow &) const = default;
};

// What the move's update requires of the stored row besides nothing having changed it: the
// closing and its cancel hold the year and month they read (and the started flag); the start
// and un-start hold the flag they read.
enum class PeriodCondition { YearMonth, Flag };

// The row as stored now, not the copy loaded at login.
PeriodRow ReadPeriodRow(db::Connection &connection);
// The same inside the caller's transaction, the row locked to the commit (on PostgreSQL; SQLite's
// writer lock holds it already), so that every mover takes it first and in one order, before the
// voucher numbers and the documents.
PeriodRow LockPeriodRow(db::Connection &connection);

// The period after a closing of `from`: the next month, from December to January of the next year
// with the year's first month 1.
PeriodRow NextPeriod(const PeriodRow &from);
// The period after the cancel of the last closing: the month before, from January to December of
// the year before; the year's first month stays.
PeriodRow PreviousPeriod(const PeriodRow &from);
// SSNY of a closing: the year's digits and the month's without a leading zero (20245, 202412).
QString PeriodCode(int year, int month);

// Empty when the year is of four digits and the month 1-12, else BadStartPeriodMessage().
QString StartPeriodRefusal(int year, int month);
// The same over the start window's typed texts; sets year and month when they pass.
QString StartPeriodRefusal(const QString &yearText, const QString &monthText, int &year, int &month);

// Writes `to` over the stored row inside the caller's transaction, by one update conditional on
// `read` as `on` says. A row another user moved meanwhile is left alone and core::BusinessError
// with PeriodChangedMessage() is thrown; a start (`to` started, `on` Flag) into a bad year or month
// throws BadStartPeriodMessage() before writing.
void MovePeriod(db::Connection &connection, const PeriodRow &read, const PeriodRow &to, PeriodCondition on);

// Makes the loaded settings (AccountSetEnabled, StartYear, StartMonth, CurrentPeriod) follow a
// committed move.
void ApplyPeriodToSettings(const PeriodRow &row);

} // namespace lumora::accounting
