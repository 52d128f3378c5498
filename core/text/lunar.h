#pragma once

#include "core/session/sql_condition.h"

#include <QDate>
#include <QString>

#include <optional>

namespace lumora::core {

struct LunarDate {
    int year = 0;
    int month = 0;     // 1-12; a leap month carries the number of the month it follows
    int day = 0;
    bool leap = false;
};

// The lunar date of a solar date from 1900-01-31 (lunar 1900-01-01) to 2101-01-28 (lunar 2100-12-29);
// nothing outside.
std::optional<LunarDate> ToLunarDate(const QDate &date);

// "yyyymmdd" of the lunar date, without a leap marker, so the last four characters are the month and
// day a birthday is matched on; empty outside the table.
QString LunarDateText(const QDate &date);

// The test of a member's birthday column `column` on `date`: a "yyyy-mm-dd" birthday matches the
// solar month and day, an eight-digit one the lunar month and day; a date outside the lunar table
// tests the solar day alone. `column` is an identifier of the caller's.
SqlCondition MemberBirthdayTest(const QString &column, const QDate &date);

} // namespace lumora::core
