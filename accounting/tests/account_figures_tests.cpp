/*
 * Checks the account figures and the ledger reads against one set of sample books, on each engine
 * the suite is instantiated for. SetUp builds the sample once the base fixture is up. The figure
 * tests read rows through read(), and shown() turns them into text that is compared whole, so a
 * wrong sum shows up next to its neighbours. The ledger test reads the same vouchers by day and by
 * line, so its results have to agree with the figure rows. A change to the sample data therefore
 * moves expected values in several tests at once.
 */
#include "accounting/account_figures.h"

#include "accounting/tests/figures_fixture.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace lumora::accounting {
namespace {

class AccountFiguresTest : public reporttest::FiguresFixture
{
protected:
    void SetUp() override
    {
        FiguresFixture::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // asked for here; otherwise buildSample would run on a fixture that never came up.
        if (IsSkipped() || HasFatalFailure())
            return;
        buildSample();
    }

    // code: opening D/C, prior D/C, before D/C, range D/C, year D/C | balances at the range's start and end
    static QStringList shown(const QList<AccountFigures> &rows)
    {
        QStringList out;
        auto n = [](double v) { return QString::number(v, 'f', 2); };
        // The first arg call fills %1 to %10 in a single pass, and the second fills the lowest
        // markers still left, %11 to %13. Moving a value from one call to the other shifts every
        // figure after it.
        for (const AccountFigures &f : rows)
            out << QStringLiteral("%1: %2/%3 %4/%5 %6/%7 %8/%9 %10/%11 | %12 %13")
                       .arg(f.code, n(f.openingDebit), n(f.openingCredit), n(f.priorDebit), n(f.priorCredit),
                            n(f.beforeDebit), n(f.beforeCredit), n(f.debit), n(f.credit), n(f.yearDebit))
                       .arg(n(f.yearCredit), n(f.rangeOpeningBalance()), n(f.closingBalance()));
        return out;
    }

    QList<AccountFigures> read(const QDate &from, const QDate &to, const AccountFigureOptions &options = {})
    {
        return ReadAccountFigures(main(), from, to, options);
    }
};

// The year's figures are the sum of prior, before and range: 2121 has a debit of 10 + 0 + 500 =
// 510 and a credit of 40 + 0 + 100 = 140. Its balance is counted on the credit side, so it starts
// the range at 500 - 10 + 40 = 530 and ends at 530 - 500 + 100 = 130, while 1001 counts on the
// debit side: 1000 + 200 - 500 = 700.
TEST_P(AccountFiguresTest, SplitsTheYearAtTheRangeAndRollsVouchersUpTheChart)
{
    // 15-20 March: the opening row of 1002 holds 1 January to 14 March; 1001 is the ledger's
    // 1000 / 200 / 500 (-300, 700); unaudited and last year's vouchers never count, the closing
    // voucher does; a parent sums its sub-accounts and its items.
    EXPECT_EQ(shown(read(QDate(2026, 3, 15), QDate(2026, 3, 20))),
              (QStringList{
                  "1001: 1000.00/0.00 0.00/0.00 0.00/0.00 200.00/500.00 200.00/500.00 | 1000.00 700.00",
                  "1002: 0.00/0.00 0.00/0.00 30.00/0.00 0.00/0.00 30.00/0.00 | 30.00 30.00",
                  "1009: 0.00/0.00 0.00/0.00 0.00/0.00 0.00/0.00 0.00/0.00 | 0.00 0.00",
                  "1131: 80.00/0.00 0.00/0.00 0.00/0.00 75.00/0.00 75.00/0.00 | 80.00 155.00",
                  "1243: 300.00/0.00 0.00/0.00 0.00/0.00 100.00/0.00 100.00/0.00 | 300.00 400.00",
                  "124301: 300.00/0.00 0.00/0.00 0.00/0.00 70.00/0.00 70.00/0.00 | 300.00 370.00",
                  "12430101: 0.00/0.00 0.00/0.00 0.00/0.00 70.00/0.00 70.00/0.00 | 0.00 70.00",
                  "124302: 0.00/0.00 0.00/0.00 0.00/0.00 30.00/0.00 30.00/0.00 | 0.00 30.00",
                  "2121: 0.00/500.00 10.00/40.00 0.00/0.00 500.00/100.00 510.00/140.00 | 530.00 130.00",
                  "3131: 0.00/0.00 0.00/0.00 0.00/0.00 0.00/30.00 0.00/30.00 | 0.00 30.00",
                  "5101: 0.00/0.00 0.00/0.00 0.00/30.00 30.00/275.00 30.00/305.00 | 30.00 275.00",
              }));

    // From 1 January nothing lies before the range.
    const QList<AccountFigures> year = read(QDate(2026, 1, 1), QDate(2026, 3, 20));
    // The size is asserted fatally because at(1) below needs the row to exist. With the range
    // starting on 1 January, the 30.00 of 1002 moves from the before column to the range column,
    // and the closing balance stays at 30.00.
    ASSERT_EQ(year.size(), 11);
    EXPECT_EQ(shown({year.at(1)}),
              QStringList{"1002: 0.00/0.00 0.00/0.00 0.00/0.00 30.00/0.00 30.00/0.00 | 0.00 30.00"});
}

TEST_P(AccountFiguresTest, OptionsNarrowTheRowsAndTheLines)
{
    const QDate from(2026, 3, 15), to(2026, 3, 20);
    auto codes = [](const QList<AccountFigures> &rows) {
        QStringList out;
        for (const AccountFigures &f : rows)
            out << f.code;
        return out;
    };

    AccountFigureOptions level1;
    level1.maxLevel = 0;
    level1.enabledOnly = true;
    // Only the list gets shorter, not the sums: 1243 keeps the 100.00 of its sub-accounts although
    // none of them is listed. 1009 is the one four-digit code of the full list that drops out.
    const QList<AccountFigures> top = read(from, to, level1);
    EXPECT_EQ(codes(top), (QStringList{"1001", "1002", "1131", "1243", "2121", "3131", "5101"}));
    EXPECT_EQ(shown({top.at(3)}),
              QStringList{"1243: 300.00/0.00 0.00/0.00 0.00/0.00 100.00/0.00 100.00/0.00 | 300.00 400.00"});

    AccountFigureOptions stock;
    stock.account = QStringLiteral("124301");
    // Choosing an account brings its whole subtree, here 124301 and 12430101, but not its sibling
    // 124302. An unknown code gives an empty list rather than an error.
    EXPECT_EQ(codes(read(from, to, stock)), (QStringList{"124301", "12430101"}));
    stock.account = QStringLiteral("9999");
    EXPECT_TRUE(read(from, to, stock).isEmpty());

    // An item narrows both the opening and the vouchers to its sub-lines.
    AccountFigureOptions item;
    item.account = QStringLiteral("1131");
    item.itemKind = AuxiliaryKind::Partner;
    item.item = QStringLiteral("DW01");
    // The two items together make up the account's full row: openings 80 + 0 = 80 and range debits
    // 50 + 25 = 75.
    EXPECT_EQ(shown(read(from, to, item)),
              QStringList{"1131: 80.00/0.00 0.00/0.00 0.00/0.00 50.00/0.00 50.00/0.00 | 80.00 130.00"});
    item.item = QStringLiteral("DW02");
    EXPECT_EQ(shown(read(from, to, item)),
              QStringList{"1131: 0.00/0.00 0.00/0.00 0.00/0.00 25.00/0.00 25.00/0.00 | 0.00 25.00"});

    // The income statement leaves the closing vouchers out.
    AccountFigureOptions income;
    income.account = QStringLiteral("5101");
    income.includeClosing = false;
    // The closing voucher debits 5101 by 30.00. Without it the range holds only the credit of
    // 275.00, so the balance ends at 30 + 275 = 305.00 instead of 275.00.
    EXPECT_EQ(shown(read(from, to, income)),
              QStringList{"5101: 0.00/0.00 0.00/0.00 0.00/30.00 0.00/275.00 0.00/305.00 | 30.00 305.00"});
}

TEST_P(AccountFiguresTest, AYearWithoutAnApprovedOpeningDocumentCountsEveryEarlierVoucher)
{
    // With the 2026 document unapproved its opening of 1000 no longer counts, and the year's start
    // falls back to 1899. The 4000 from December 2025 then lands in the before column, giving 4000
    // + 200 - 500 = 3700.
    main().execute(QStringLiteral("update QCKMD_ZB set SH='F' where ID='QC1'"));
    EXPECT_EQ(AccountYearStart(main(), 2026), QDate(1899, 1, 1));
    AccountFigureOptions cash;
    cash.account = QStringLiteral("1001");
    EXPECT_EQ(shown(read(QDate(2026, 3, 15), QDate(2026, 3, 20), cash)),
              QStringList{"1001: 0.00/0.00 0.00/0.00 4000.00/0.00 200.00/500.00 4200.00/500.00 | 4000.00 3700.00"});
    // 2025 has its approved document: last year's books start on 1 January 2025.
    EXPECT_EQ(AccountYearStart(main(), 2025), QDate(2025, 1, 1));
    EXPECT_EQ(shown(read(QDate(2025, 12, 1), QDate(2025, 12, 31), cash)),
              QStringList{"1001: 7000.00/0.00 0.00/0.00 0.00/0.00 4000.00/0.00 4000.00/0.00 | 7000.00 11000.00"});
}

TEST_P(AccountFiguresTest, LedgerMovementsPerDayAndPerLine)
{
    auto shownMoves = [](const QList<LedgerMovement> &rows) {
        QStringList out;
        for (const LedgerMovement &m : rows)
            out << QStringLiteral("%1 %2 %3/%4")
                       .arg(m.date.toString(Qt::ISODate), m.voucher, QString::number(m.debit), QString::number(m.credit));
        return out;
    };
    LedgerQuery q{.account = QStringLiteral("5101"), .from = QDate(2026, 1, 1), .to = QDate(2026, 3, 31)};
    // Day rows carry no voucher number, hence the two spaces in the expected text. The credits of
    // 14 March and earlier add up to 30 and those of 15 to 20 March to 275, the same split as in
    // the figure row of 5101.
    EXPECT_EQ(shownMoves(ReadLedgerDays(main(), q)),
              (QStringList{"2026-01-01  0/10", "2026-03-14  0/20", "2026-03-15  0/200", "2026-03-17  30/0",
                           "2026-03-19  0/75", "2026-03-21  0/1"}));
    q = LedgerQuery{.account = QStringLiteral("1243"), .from = QDate(2026, 3, 1), .to = QDate(2026, 3, 31)};
    // A parent's day gathers its sub-accounts: 70 from 12430101 and 30 from 124302 make 100.
    EXPECT_EQ(shownMoves(ReadLedgerDays(main(), q)), QStringList{"2026-03-18  100/0"});
    q.account = QStringLiteral("124302");
    EXPECT_EQ(shownMoves(ReadLedgerLines(main(), q)), QStringList{"2026-03-18 V09 30/0"});
    q = LedgerQuery{.account = QStringLiteral("1131"), .itemKind = AuxiliaryKind::Partner,
                    .item = QStringLiteral("DW02"), .from = QDate(2026, 3, 1), .to = QDate(2026, 3, 31)};
    EXPECT_EQ(shownMoves(ReadLedgerLines(main(), q)), QStringList{"2026-03-19 V10 25/0"});
    q = LedgerQuery{.account = QStringLiteral("1001"), .from = QDate(2026, 3, 15), .to = QDate(2026, 3, 20)};
    EXPECT_EQ(shownMoves(ReadLedgerLines(main(), q)), (QStringList{"2026-03-15 V03 200/0", "2026-03-20 V04 0/500"}));
    // The opening row: the year's opening and the vouchers before the range, an item's alone.
    const std::pair<double, double> cashOpening{1000, 0}, bankOpening{30, 0}, itemOpening{80, 0};
    // The pair is debit, then credit. The opening stops before the first day of the range, so the
    // vouchers of 15 March itself are not in the 1000.
    EXPECT_EQ(LedgerOpening(main(), q), cashOpening);
    q.account = QStringLiteral("1002");
    EXPECT_EQ(LedgerOpening(main(), q), bankOpening);
    q.from = QDate(2026, 1, 1);
    EXPECT_EQ(LedgerOpening(main(), q), std::make_pair(0.0, 0.0));
    q = LedgerQuery{.account = QStringLiteral("1131"), .itemKind = AuxiliaryKind::Partner,
                    .item = QStringLiteral("DW01"), .from = QDate(2026, 3, 19), .to = QDate(2026, 3, 31)};
    EXPECT_EQ(LedgerOpening(main(), q), itemOpening);
    q.from = QDate(2026, 3, 20);
    // The 50 of DW01 is dated 19 March. It is left out when the range starts on that day and
    // counted when it starts on the 20th: 80 + 50 = 130.
    EXPECT_EQ(LedgerOpening(main(), q), std::make_pair(130.0, 0.0));
    EXPECT_EQ(AccountAuxiliaryKind(main(), QStringLiteral("1131")), AuxiliaryKind::Partner);
    EXPECT_EQ(AccountAuxiliaryKind(main(), QStringLiteral("1001")), AuxiliaryKind::None);
}

// TEST_P only describes tests; without an instantiation none of the bodies above would run.
LUMORA_INSTANTIATE_ENGINES(AccountFiguresTest);

} // namespace
} // namespace lumora::accounting
