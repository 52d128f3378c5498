/*
 * Checks accounting periods in two parts: the month arithmetic and the validation of a typed
 * start, which need no database, then moves of the stored row in GG_XTBL. A move takes a snapshot
 * with ReadPeriodRow, gets its target from NextPeriod, PreviousPeriod or a literal, and hands both
 * to MovePeriod inside a transaction. The write lands while the stored row still agrees with the
 * snapshot under the given PeriodCondition. main() plays the user under test, and conn() makes the
 * other user's change between the read and the write.
 */
#include "accounting/period.h"

#include "core/session/errors.h"
#include "platform/db/connection.h"
#include "platform/db/transaction_required.h"
#include "testing/rules_fixture.h"

#include <gtest/gtest.h>

namespace lumora::accounting {
namespace {

class PeriodTest : public coretest::CoreTest
{
protected:
    void store(const QString &flag, int year, int startMonth, int month)
    {
        // The update has no where clause and inserts nothing, so the table must already hold its
        // row. The flag is passed as the stored text, 'T' or 'F', not as the bool of PeriodRow.
        main().execute(QStringLiteral("update GG_XTBL set QYBJ=?,QYND=?,QYYF=?,DQYF=?"), {flag, year, startMonth, month});
    }

    // The move's refusal, empty when it landed; the transaction commits only then.
    QString move(const PeriodRow &read, const PeriodRow &to, PeriodCondition on)
    {
        try {
            db::Transaction tx(main());
            MovePeriod(main(), read, to, on);
            tx.commit();
        } catch (const core::BusinessError &e) {
            // Leaving the block by an exception skips commit(). An exception that is not a
            // BusinessError passes through and fails the test instead of looking like a refusal.
            return e.message();
        }
        return {};
    }
};

TEST(PeriodSteps, ClosingAndCancelWalkTheMonthsAcrossTheYearEnd)
{
    struct Case
    {
        PeriodRow from, next, previous;
    } cases[] = {
        {{true, 2024, 1, 5}, {true, 2024, 1, 6}, {true, 2024, 1, 4}},
        // December closes into January with the year's first month 1; a cancel keeps it.
        {{true, 2024, 7, 12}, {true, 2025, 1, 1}, {true, 2024, 7, 11}},
        {{true, 2025, 1, 1}, {true, 2025, 1, 2}, {true, 2024, 1, 12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.month);
        EXPECT_EQ(NextPeriod(c.from), c.next);
        // The two steps are not inverses over a year end: {2024, 7, 12} closes into {2025, 1, 1},
        // and cancelling that gives {2024, 1, 12}, with start month 1 instead of 7.
        EXPECT_EQ(PreviousPeriod(c.from), c.previous);
    }
    // The month is not padded, so codes differ in length and do not sort as text: "202412" comes
    // before "20245".
    EXPECT_EQ(PeriodCode(2024, 5), QStringLiteral("20245"));
    EXPECT_EQ(PeriodCode(2024, 12), QStringLiteral("202412"));
}

TEST(PeriodSteps, TheStartTakesAFourDigitYearAndAMonthOfTheYear)
{
    struct Case
    {
        const char *year, *month;
        bool ok;
    } cases[] = {
        {"2024", "7", true}, {"2024", "07", true}, {" 2024", "12 ", true}, {"2024", "1", true},
        {"24", "7", false},  {"20245", "7", false}, {"0999", "7", false}, {"2024", "0", false},
        {"2024", "13", false}, {"2024", "-1", false}, {"+024", "7", false}, {"2024", "", false},
        {"", "7", false},    {"２０２４", "7", false}, {"2024", "007", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(QString::fromUtf8(c.year), QString::fromUtf8(c.month)).toStdString());
        int year = 0, month = 0;
        // Year and month come back through the last two arguments, so they are checked below only
        // for accepted input. Blanks around the text are dropped first, and "07" counts as 7 while
        // "007" is refused.
        const QString refusal = StartPeriodRefusal(QString::fromUtf8(c.year), QString::fromUtf8(c.month), year, month);
        EXPECT_EQ(refusal, c.ok ? QString() : QStringLiteral("启用年度或启用月份不正确！"));
        if (c.ok) {
            EXPECT_EQ(year, QString::fromUtf8(c.year).trimmed().toInt());
            EXPECT_EQ(month, QString::fromUtf8(c.month).trimmed().toInt());
        }
    }
}

TEST_P(PeriodTest, AMoveLandsOnTheRowItRead)
{
    store(QStringLiteral("T"), 2024, 1, 5);
    const PeriodRow read = ReadPeriodRow(main());
    EXPECT_EQ(read, (PeriodRow{true, 2024, 1, 5}));
    EXPECT_EQ(move(read, NextPeriod(read), PeriodCondition::YearMonth), QString());
    EXPECT_EQ(ReadPeriodRow(main()), (PeriodRow{true, 2024, 1, 6}));

    // Un-start and start again on the flag, whatever the month.
    EXPECT_EQ(move(ReadPeriodRow(main()), {false, 2024, 1, 1}, PeriodCondition::Flag), QString());
    EXPECT_EQ(main().scalar(QStringLiteral("select QYBJ from GG_XTBL")).toString(), QStringLiteral("F"));
    EXPECT_EQ(move(ReadPeriodRow(main()), {true, 2025, 7, 7}, PeriodCondition::Flag), QString());
    EXPECT_EQ(ReadPeriodRow(main()), (PeriodRow{true, 2025, 7, 7}));
}

TEST_P(PeriodTest, AMoveOverARowAnotherUserChangedWritesNothing)
{
    const QString changed = QStringLiteral("会计期间已被其他用户改变，请重新打开本窗口！");
    store(QStringLiteral("T"), 2024, 1, 5);
    const PeriodRow read = ReadPeriodRow(main());
    // Another computer closed May meanwhile: this closing of May and a cancel from it are refused.
    conn().execute(QStringLiteral("update GG_XTBL set DQYF=6"));
    EXPECT_EQ(move(read, NextPeriod(read), PeriodCondition::YearMonth), changed);
    EXPECT_EQ(move(read, PreviousPeriod(read), PeriodCondition::YearMonth), changed);
    EXPECT_EQ(ReadPeriodRow(main()), (PeriodRow{true, 2024, 1, 6}));

    // Same month, other year.
    conn().execute(QStringLiteral("update GG_XTBL set QYND=2025,DQYF=5"));
    // The flag and the month 5 equal the snapshot here, so the year alone has to cause the
    // refusal.
    EXPECT_EQ(move(read, NextPeriod(read), PeriodCondition::YearMonth), changed);

    // Un-started meanwhile: neither a closing nor a second un-start lands.
    conn().execute(QStringLiteral("update GG_XTBL set QYBJ='F',QYND=2024,DQYF=5"));
    // Year and month match the snapshot again and only the flag differs, so YearMonth must compare
    // the flag as well.
    EXPECT_EQ(move(read, NextPeriod(read), PeriodCondition::YearMonth), changed);
    EXPECT_EQ(move(read, {false, 2024, 1, 1}, PeriodCondition::Flag), changed);
    EXPECT_EQ(ReadPeriodRow(main()), (PeriodRow{false, 2024, 1, 5}));

    // A start read on a row another user started meanwhile; an empty flag reads as not started.
    conn().execute(QStringLiteral("update GG_XTBL set QYBJ=null"));
    const PeriodRow unstarted = ReadPeriodRow(main());
    EXPECT_FALSE(unstarted.started);
    conn().execute(QStringLiteral("update GG_XTBL set QYBJ='T'"));
    // The snapshot says not started and the row now says 'T', so a start under Flag must not
    // overwrite the other user's period.
    EXPECT_EQ(move(unstarted, {true, 2024, 3, 3}, PeriodCondition::Flag), changed);
    EXPECT_EQ(ReadPeriodRow(main()), (PeriodRow{true, 2024, 1, 5}));
}

TEST_P(PeriodTest, AStartIntoABadPeriodAndAMoveOutsideATransactionAreRefused)
{
    store(QStringLiteral("F"), 2024, 1, 1);
    const PeriodRow read = ReadPeriodRow(main());
    // MovePeriod checks the target itself, with the same text as StartPeriodRefusal: year 24,
    // month 13 and month 0 are each refused although the snapshot is current.
    for (const PeriodRow &to : {PeriodRow{true, 24, 7, 7}, PeriodRow{true, 2024, 13, 13}, PeriodRow{true, 2024, 0, 0}})
        EXPECT_EQ(move(read, to, PeriodCondition::Flag), QStringLiteral("启用年度或启用月份不正确！"));
    EXPECT_EQ(ReadPeriodRow(main()), read);
    // Called directly because move() would open the transaction whose absence is being tested.
    EXPECT_THROW(MovePeriod(main(), read, {true, 2024, 7, 7}, PeriodCondition::Flag), db::TransactionRequired);
    EXPECT_EQ(ReadPeriodRow(main()), read);
}

LUMORA_INSTANTIATE_ENGINES(PeriodTest);

} // namespace
} // namespace lumora::accounting
