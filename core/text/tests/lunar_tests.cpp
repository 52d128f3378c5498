#include "core/text/lunar.h"

#include <gtest/gtest.h>

using namespace lumora::core;

namespace {

TEST(Lunar, KnownDates)
{
    const struct { const char *solar; const char *lunar; } cases[] = {
        // The ends of the table, and the days just outside it.
        {"1900-01-31", "19000101"}, {"1900-01-30", ""},
        {"2101-01-28", "21001229"}, {"2101-01-29", ""},
        {"1900-09-24", "19000801"},  // after the leap eighth month of 1900
        {"1901-01-01", "19001111"}, {"1901-01-19", "19001129"}, {"1901-01-20", "19001201"},
        {"1901-02-19", "19010101"},
        {"1984-11-23", "19841001"},  // the leap tenth month of 1984
        // 2020: the fourth month, its leap month (same number), then the fifth.
        {"2020-05-22", "20200430"}, {"2020-05-23", "20200401"}, {"2020-06-21", "20200501"},
        {"2023-02-20", "20230201"}, {"2023-03-22", "20230201"},  // regular and leap second month
        {"2024-02-10", "20240101"}, {"2024-05-13", "20240406"},
        {"2033-12-22", "20331101"},  // the leap eleventh month of 2033
        {"2051-02-10", "20501229"},
        {"2099-03-22", "20990201"},
    };
    for (const auto &c : cases) {
        const QDate date = QDate::fromString(QString::fromLatin1(c.solar), Qt::ISODate);
        ASSERT_TRUE(date.isValid()) << c.solar;
        EXPECT_EQ(LunarDateText(date), QString::fromLatin1(c.lunar)) << c.solar;
    }
    EXPECT_EQ(LunarDateText(QDate()), QString());
}

TEST(Lunar, LeapMonthIsMarkedOnlyInTheDate)
{
    const auto regular = ToLunarDate(QDate(2023, 2, 20));
    const auto leap = ToLunarDate(QDate(2023, 3, 22));
    ASSERT_TRUE(regular && leap);
    EXPECT_FALSE(regular->leap);
    EXPECT_TRUE(leap->leap);
    EXPECT_EQ(leap->month, 2);
    // 2033's eleventh month, its leap month, then the twelfth.
    EXPECT_EQ(LunarDateText(QDate(2033, 11, 22)), QStringLiteral("20331101"));
    EXPECT_FALSE(ToLunarDate(QDate(2033, 11, 22))->leap);
    EXPECT_TRUE(ToLunarDate(QDate(2033, 12, 22))->leap);
    EXPECT_EQ(LunarDateText(QDate(2034, 1, 20)), QStringLiteral("20331201"));
    EXPECT_FALSE(ToLunarDate(QDate(2034, 1, 20))->leap);
}

// New year's days the tables must land on, spread over the whole range.
TEST(Lunar, NewYearsDays)
{
    const QDate days[] = {
        {1950, 2, 17}, {1960, 1, 28}, {1970, 2, 6}, {1980, 2, 16}, {1990, 1, 27}, {2000, 2, 5},
        {2010, 2, 14}, {2020, 1, 25}, {2021, 2, 12}, {2022, 2, 1}, {2023, 1, 22}, {2025, 1, 29},
        {2026, 2, 17}, {2030, 2, 3}, {2050, 1, 23}, {2100, 2, 9},
    };
    for (const QDate &d : days) {
        EXPECT_EQ(LunarDateText(d).mid(4), QStringLiteral("0101")) << d.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(LunarDateText(d).left(4).toInt(), d.year());
        EXPECT_EQ(LunarDateText(d.addDays(-1)).left(4).toInt(), d.year() - 1);
    }
}

// Every day of the range follows the one before: the next day of the month, or day 1 after a month
// of 29 or 30 days; month 1 only after month 12; a leap month only once, right after its month.
TEST(Lunar, EveryDayFollowsTheOneBefore)
{
    std::optional<LunarDate> prior = ToLunarDate(QDate(1900, 1, 31));
    ASSERT_TRUE(prior);
    int monthLength = 1;
    int leapMonths = 0;
    for (QDate d(1900, 2, 1); d <= QDate(2101, 1, 28); d = d.addDays(1)) {
        const std::optional<LunarDate> cur = ToLunarDate(d);
        ASSERT_TRUE(cur) << d.toString(Qt::ISODate).toStdString();
        if (cur->day == prior->day + 1) {
            ASSERT_EQ(cur->year, prior->year);
            ASSERT_EQ(cur->month, prior->month);
            ASSERT_EQ(cur->leap, prior->leap);
            ++monthLength;
            prior = cur;
            continue;
        }
        ASSERT_EQ(cur->day, 1) << d.toString(Qt::ISODate).toStdString();
        ASSERT_TRUE(monthLength == 29 || monthLength == 30) << d.toString(Qt::ISODate).toStdString();
        if (cur->leap) {
            ASSERT_EQ(cur->month, prior->month);
            ASSERT_FALSE(prior->leap);
            ++leapMonths;
        } else if (prior->month == 12) {
            ASSERT_EQ(cur->month, 1);
            ASSERT_EQ(cur->year, prior->year + 1);
        } else {
            ASSERT_EQ(cur->month, prior->month + 1);
            ASSERT_EQ(cur->year, prior->year);
        }
        monthLength = 1;
        prior = cur;
    }
    EXPECT_EQ(prior->year, 2100);
    EXPECT_EQ(prior->month, 12);
    // Seven leap months in every nineteen years, give or take one at the ends.
    EXPECT_NEAR(leapMonths, 201 * 7 / 19, 1);
}

} // namespace

namespace {

// A date past the table adds no lunar pattern: a bare "%" would match every member.
TEST(Lunar, BirthdayTestOutsideTheTableIsSolarOnly)
{
    const SqlCondition inside = MemberBirthdayTest(QStringLiteral("SR"), QDate(2024, 5, 13));
    EXPECT_EQ(inside.sql, QStringLiteral("(SR like ? or SR like ?)"));
    EXPECT_EQ(inside.params, (QVariantList{QStringLiteral("%05-13"), QStringLiteral("%0406")}));
    const SqlCondition outside = MemberBirthdayTest(QStringLiteral("SR"), QDate(2101, 2, 1));
    EXPECT_EQ(outside.sql, QStringLiteral("SR like ?"));
    EXPECT_EQ(outside.params, (QVariantList{QStringLiteral("%02-01")}));
}

} // namespace
