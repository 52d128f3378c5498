/*
 * Converts solar dates to the Chinese lunar calendar by counting days from one fixed start through
 * a table of packed year words, and builds the SQL test that finds members by birthday.
 * ToLunarDate does the conversion, LunarDateText prints its result as eight digits, and
 * MemberBirthdayTest uses the last four of them beside the solar month and day. A date outside the
 * table travels along this path as nullopt, then as empty text, then as a solar test alone. The
 * only shared state is constant.
 */
#include "core/text/lunar.h"

#include <array>
#include <cstdint>

namespace lumora::core {

namespace {

constexpr int kFirstYear = 1900;

// One word per lunar year from 1900: bit 0x8000 >> (m - 1) set when month m has 30 days, the low
// four bits the month followed by a leap month (0 for none), bit 0x10000 set when that leap month
// has 30 days.
constexpr std::array<std::uint32_t, 201> kYears = {
    0x04bd8, 0x04ae0, 0x0a570, 0x054d5, 0x0d260, 0x0d950, 0x16554, 0x056a0, 0x09ad0, 0x055d2,  // 1900-1909
    0x04ae0, 0x0a5b6, 0x0a4d0, 0x0d250, 0x1d255, 0x0b540, 0x0d6a0, 0x0ada2, 0x095b0, 0x14977,  // 1910-1919
    0x04970, 0x0a4b0, 0x0b4b5, 0x06a50, 0x06d40, 0x1ab54, 0x02b60, 0x09570, 0x052f2, 0x04970,  // 1920-1929
    0x06566, 0x0d4a0, 0x0ea50, 0x16a95, 0x05ad0, 0x02b60, 0x186e3, 0x092e0, 0x1c8d7, 0x0c950,  // 1930-1939
    0x0d4a0, 0x1d8a6, 0x0b550, 0x056a0, 0x1a5b4, 0x025d0, 0x092d0, 0x0d2b2, 0x0a950, 0x0b557,  // 1940-1949
    0x06ca0, 0x0b550, 0x15355, 0x04da0, 0x0a5b0, 0x14573, 0x052b0, 0x0a9a8, 0x0e950, 0x06aa0,  // 1950-1959
    0x0aea6, 0x0ab50, 0x04b60, 0x0aae4, 0x0a570, 0x05260, 0x0f263, 0x0d950, 0x05b57, 0x056a0,  // 1960-1969
    0x096d0, 0x04dd5, 0x04ad0, 0x0a4d0, 0x0d4d4, 0x0d250, 0x0d558, 0x0b540, 0x0b6a0, 0x195a6,  // 1970-1979
    0x095b0, 0x049b0, 0x0a974, 0x0a4b0, 0x0b27a, 0x06a50, 0x06d40, 0x0af46, 0x0ab60, 0x09570,  // 1980-1989
    0x04af5, 0x04970, 0x064b0, 0x074a3, 0x0ea50, 0x06b58, 0x05ac0, 0x0ab60, 0x096d5, 0x092e0,  // 1990-1999
    0x0c960, 0x0d954, 0x0d4a0, 0x0da50, 0x07552, 0x056a0, 0x0abb7, 0x025d0, 0x092d0, 0x0cab5,  // 2000-2009
    0x0a950, 0x0b4a0, 0x0baa4, 0x0ad50, 0x055d9, 0x04ba0, 0x0a5b0, 0x15176, 0x052b0, 0x0a930,  // 2010-2019
    0x07954, 0x06aa0, 0x0ad50, 0x05b52, 0x04b60, 0x0a6e6, 0x0a4e0, 0x0d260, 0x0ea65, 0x0d530,  // 2020-2029
    0x05aa0, 0x076a3, 0x096d0, 0x04afb, 0x04ad0, 0x0a4d0, 0x1d0b6, 0x0d250, 0x0d520, 0x0dd45,  // 2030-2039
    0x0b5a0, 0x056d0, 0x055b2, 0x049b0, 0x0a577, 0x0a4b0, 0x0aa50, 0x1b255, 0x06d20, 0x0ada0,  // 2040-2049
    0x14b63, 0x09370, 0x049f8, 0x04970, 0x064b0, 0x168a6, 0x0ea50, 0x06b20, 0x1a6c4, 0x0aae0,  // 2050-2059
    0x092e0, 0x0d2e3, 0x0c960, 0x0d557, 0x0d4a0, 0x0da50, 0x05d55, 0x056a0, 0x0a6d0, 0x055d4,  // 2060-2069
    0x052d0, 0x0a9b8, 0x0a950, 0x0b4a0, 0x0b6a6, 0x0ad50, 0x055a0, 0x0aba4, 0x0a5b0, 0x052b0,  // 2070-2079
    0x0b273, 0x06930, 0x07337, 0x06aa0, 0x0ad50, 0x14b55, 0x04b60, 0x0a570, 0x054e4, 0x0d160,  // 2080-2089
    0x0e968, 0x0d520, 0x0daa0, 0x16aa6, 0x056d0, 0x04ae0, 0x0a9d4, 0x0a2d0, 0x0d150, 0x0f252,  // 2090-2099
    0x0d520,  // 2100
};

int leapMonth(std::uint32_t word) { return int(word & 0xf); }
// Month 1 tests 0x8000 and month 12 tests 0x10, so the low four bits are never read as a month
// length.
int monthDays(std::uint32_t word, int month) { return (word & (0x10000u >> month)) ? 30 : 29; }
int leapDays(std::uint32_t word) { return leapMonth(word) ? ((word & 0x10000u) ? 30 : 29) : 0; }

// For 1900 the word 0x04bd8 has seven long months and a short leap month after month 8: 12 * 29 +
// 7 + 29 = 384 days.
int yearDays(std::uint32_t word)
{
    int days = leapDays(word);
    for (int m = 1; m <= 12; ++m)
        days += monthDays(word, m);
    return days;
}

const qint64 kFirstDay = QDate(1900, 1, 31).toJulianDay();

} // namespace

std::optional<LunarDate> ToLunarDate(const QDate &date)
{
    if (!date.isValid())
        return std::nullopt;
    qint64 n = date.toJulianDay() - kFirstDay;
    // Without this test a negative count would pass the first month comparison and yield a day of
    // zero or less.
    if (n < 0)
        return std::nullopt;
    for (std::size_t y = 0; y < kYears.size(); ++y) {
        const std::uint32_t word = kYears[y];
        const int days = yearDays(word);
        // n is the number of days left from the start of year y. 1901-02-19 begins with 384, which
        // uses up 1900 and leaves 0, so it becomes lunar 1901-01-01.
        if (n >= days) {
            n -= days;
            continue;
        }
        for (int m = 1; m <= 12; ++m) {
            const int inMonth = monthDays(word, m);
            if (n < inMonth)
                return LunarDate{kFirstYear + int(y), m, int(n) + 1, false};
            n -= inMonth;
            // The leap month comes right after the month whose number it shares, so its days are
            // taken off before m moves on.
            if (leapMonth(word) == m) {
                const int inLeap = leapDays(word);
                if (n < inLeap)
                    return LunarDate{kFirstYear + int(y), m, int(n) + 1, true};
                n -= inLeap;
            }
        }
    }
    return std::nullopt;
}

QString LunarDateText(const QDate &date)
{
    const std::optional<LunarDate> lunar = ToLunarDate(date);
    if (!lunar)
        return {};
    return QStringLiteral("%1%2%3")
        .arg(lunar->year, 4, 10, QLatin1Char('0'))
        .arg(lunar->month, 2, 10, QLatin1Char('0'))
        .arg(lunar->day, 2, 10, QLatin1Char('0'));
}

SqlCondition MemberBirthdayTest(const QString &column, const QDate &date)
{
    const QString solar = QStringLiteral("%") + date.toString(QStringLiteral("MM-dd"));
    const QString lunar = LunarDateText(date);
    if (lunar.isEmpty())
        return SqlCondition(column + QStringLiteral(" like ?"), {solar});
    // Both patterns start with % to match any year: 2000-02-05 gives %02-05 and %0101. The
    // parentheses keep the or together when the condition is joined to others with and.
    return SqlCondition(QStringLiteral("(%1 like ? or %1 like ?)").arg(column),
                        {solar, QStringLiteral("%") + lunar.right(4)});
}

} // namespace lumora::core
