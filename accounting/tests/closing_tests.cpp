/*
 * Tests the closing rules beneath the window, straight on the database. CloseMonth writes vouchers
 * that bring the income and expense accounts to zero against the profit account and moves the
 * period on; CancelLastClosing takes both back. Both are handed a PeriodRow read beforehand and
 * fail if the stored one has changed since. The close and cancel helpers read that row, call the
 * function and copy the new period into the settings. The later tests cover refusals, rollback
 * when a write fails, and two closings at once.
 */
#include "accounting/closing.h"

#include "accounting/vouchers.h"
#include "core/session/errors.h"
#include "platform/db/connection.h"
#include "testing/expected_table.h"
#include "testing/rules_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <barrier>
#include <thread>

namespace lumora::accounting {
namespace {

using lumora::testing::RowsMatch;

// Every closing line, the counter part of the number only.
const char *const kClosingRows =
    "select substr(Z.ID,11) as N,Z.RQ,Z.SSNY,Z.SH,Z.ZDR,Z.SHR,M.XH,M.ZY,M.KM1BM,M.KMBM,M.KMQC,M.JFJE,M.DFJE "
    "from JZPZ_ZB Z join JZPZ_MX M on M.ID=Z.ID where Z.DJLX='JZ' order by Z.ID,M.XH";

class ClosingTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // The account that takes the other side of each closing voucher; the expected rows below
        // show it as 3002.
        main().execute(QStringLiteral("update GG_KM set KMBM='3002' where KMMC=?"), {QString::fromUtf8(kProfitAccountName)});
        // A second income account beside the shipped chart's, and one not enabled.
        insert(QStringLiteral("BM_KM"), {{"ID", "5006"}, {"BM", "5006"}, {"MC", "其他业务收入"}, {"CC", 0},
                                         {"FX", "贷"}, {"LX", "营业收入"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_KM"), {{"ID", "5007"}, {"BM", "5007"}, {"MC", "停用收入"}, {"CC", 0},
                                         {"FX", "贷"}, {"LX", "营业收入"}, {"QY_FLAG", "F"}});
    }

    // Also marks the set as started, without which a closing is refused. The month is the current
    // one, the start month the first one kept in that year.
    void startAt(int year, int startMonth, int month)
    {
        main().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=?,QYYF=?,DQYF=?"), {year, startMonth, month});
    }

    // A voucher of amounts on (level 1, posting account, debit, credit).
    struct Amount
    {
        const char *level1, *account;
        double debit, credit;
    };
    // Lines are numbered from 1 in the order given. The caller has to keep debit and credit equal,
    // as nothing here checks it.
    void voucher(const QString &id, const QDate &date, const QList<Amount> &lines, bool audited = true,
                 const QString &origin = QStringLiteral("SG"))
    {
        // The 09:00 matters on a month's last day: a period that ended at midnight of the 31st
        // would lose such a voucher.
        insert(QStringLiteral("JZPZ_ZB"), {{"ID", id}, {"PZH", id}, {"RQ", QDateTime(date, QTime(9, 0))},
                                           {"PZZ", "记"}, {"SH", audited ? "T" : "F"}, {"DJLX", origin}});
        int xh = 0;
        // A zero amount is stored as null, so the unused side of a line is empty rather than 0.
        for (const Amount &a : lines)
            insert(QStringLiteral("JZPZ_MX"),
                   {{"ID", id}, {"XH", ++xh}, {"ZY", "手工"}, {"KM1BM", a.level1}, {"KMBM", a.account},
                    {"KMQC", QString::fromLatin1(a.account)},
                    {"JFJE", a.debit ? QVariant(a.debit) : QVariant()},
                    {"DFJE", a.credit ? QVariant(a.credit) : QVariant()}});
    }

    // The summary follows the current month in the table, so this has to be called before the
    // closing moves it. The operator code 0000 becomes part of the voucher numbers.
    ClosingInput input()
    {
        return {QStringLiteral("记"), DefaultClosingSummary(ReadPeriodRow(main()).month),
                QStringLiteral("0000"), QStringLiteral("管理员")};
    }

    // Returns an empty text on success and the message of a refusal otherwise. The settings are
    // updated only after CloseMonth has returned, so a refusal leaves them alone. Other
    // exceptions, such as database errors, are not caught and fail the test.
    QString close()
    {
        try {
            ApplyPeriodToSettings(CloseMonth(main(), ReadPeriodRow(main()), input()).period);
        } catch (const core::BusinessError &e) {
            return e.message();
        }
        return {};
    }

    // The counterpart of close, with the same return values; CancelLastClosing hands back the
    // period itself, not a result that contains it.
    QString cancel()
    {
        try {
            ApplyPeriodToSettings(CancelLastClosing(main(), ReadPeriodRow(main())));
        } catch (const core::BusinessError &e) {
            return e.message();
        }
        return {};
    }

    int count(const QString &sql, const QVariantList &params = {}) { return main().scalar(sql, params).toInt(); }
};

TEST_P(ClosingTest, MayClosesIncomeAndExpenseIntoTwoVouchersAndMovesToJune)
{
    // On 500101 only the 700 of H1 may be closed. Taking in U1 would give 799, A1 711 and J1 713,
    // while the older closing Z1 would lower it to 683, so each wrong inclusion shows as its own
    // amount.
    startAt(2024, 1, 5);
    // Sales of 1000 on two posting accounts of one income account, a cost of 600; the same again
    // unaudited, in April, in June and on an older closing (no SSNY) are not closed.
    voucher(QStringLiteral("H1"), QDate(2024, 5, 1), {{"1001", "1001", 1000, 0}, {"5001", "500101", 0, 700},
                                                      {"5001", "500102", 0, 300}});
    voucher(QStringLiteral("H2"), QDate(2024, 5, 31), {{"5002", "5002", 600, 0}, {"1005", "1005", 0, 600}});
    voucher(QStringLiteral("U1"), QDate(2024, 5, 20), {{"1001", "1001", 99, 0}, {"5001", "500101", 0, 99}}, false);
    voucher(QStringLiteral("A1"), QDate(2024, 4, 30), {{"1001", "1001", 11, 0}, {"5001", "500101", 0, 11}});
    voucher(QStringLiteral("J1"), QDate(2024, 6, 1), {{"1001", "1001", 13, 0}, {"5001", "500101", 0, 13}});
    voucher(QStringLiteral("Z1"), QDate(2024, 5, 31), {{"5001", "500101", 17, 0}, {"3002", "3002", 0, 17}}, true,
            QStringLiteral("JZ"));
    // Amounts on an account not enabled stay.
    voucher(QStringLiteral("D1"), QDate(2024, 5, 2), {{"1001", "1001", 5, 0}, {"5007", "5007", 0, 5}});

    // Z1 is a closing voucher dated in May but has no SSNY, and so does not make May count as
    // closed.
    EXPECT_EQ(ClosingRefusal(main(), ReadPeriodRow(main())), QString());
    EXPECT_EQ(UnauditedVoucherNote(main(), ReadPeriodRow(main())), QStringLiteral("本期还有[1]张凭证未审核，"));
    ASSERT_EQ(close(), QString());
    // Income is debited per posting account, 700 and 300, against a credit of 1000 on 3002; the
    // cost goes the other way in a voucher of its own. The last two rows are Z1, unchanged: its ID
    // is too short for substr from 11, which leaves N blank.
    EXPECT_TRUE(RowsMatch(main(), QString::fromLatin1(kClosingRows), {}, QStringLiteral(R"(
        N      | RQ         | SSNY  | SH | ZDR    | SHR    | XH | ZY                        | KM1BM | KMBM   | KMQC     | JFJE | DFJE
        800001 | 2024-05-31 | 20245 | T  | 管理员 | 管理员 | 1  | 结转5月份损益-营业收入         | 5001  | 500101 | 500101   | 700  |
        800001 | 2024-05-31 | 20245 | T  | 管理员 | 管理员 | 2  | 结转5月份损益-营业收入         | 5001  | 500102 | 500102   | 300  |
        800001 | 2024-05-31 | 20245 | T  | 管理员 | 管理员 | 3  | 结转5月份损益-营业收入         | 3002  | 3002   | 本年利润 |      | 1000
        800002 | 2024-05-31 | 20245 | T  | 管理员 | 管理员 | 1  | 结转5月份损益-营业成本及税金   | 5002  | 5002   | 5002     |      | 600
        800002 | 2024-05-31 | 20245 | T  | 管理员 | 管理员 | 2  | 结转5月份损益-营业成本及税金   | 3002  | 3002   | 本年利润 | 600  |
               | 2024-05-31 09:00:00 |       | T  |        |        | 1  | 手工                      | 5001  | 500101 | 500101   | 17   |
               | 2024-05-31 09:00:00 |       | T  |        |        | 2  | 手工                      | 3002  | 3002   | 3002     |      | 17
    )")));
    // The numbers: the month's last day, the operator, class 8, consecutive counters.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where ID in ('2405310000800001','2405310000800002') "
                                   "and PZH=ID and PZZ='记' and FJS=1")),
              2);
    // The fields are started, year, start month and current month; only the last has changed.
    EXPECT_EQ(ReadPeriodRow(main()), (PeriodRow{true, 2024, 1, 6}));
    EXPECT_EQ(core::Settings().CurrentPeriod, 6);
    EXPECT_EQ(core::Settings().StartYear, 2024);
    // June is the current period: May takes no voucher any more.
    EXPECT_FALSE(ClosedPeriodRefusal(main(), QDate(2024, 5, 31)).isEmpty());
}

TEST_P(ClosingTest, DecemberClosesIntoJanuaryAndTheCancelComesBack)
{
    // Starts in July, so that the start month can be seen to change when the year turns.
    startAt(2024, 7, 12);
    // An income account ending with a debit balance of 50 closes as −50 on the debit side.
    voucher(QStringLiteral("H1"), QDate(2024, 12, 3), {{"5006", "5006", 50, 0}, {"1001", "1001", 0, 50}});
    // Both accounts belong to the same group of expenses, so they share one voucher with a single
    // profit line of 80 + 20 = 100.
    voucher(QStringLiteral("H2"), QDate(2024, 12, 4), {{"5004", "5004", 80, 0}, {"5005", "5005", 20, 0},
                                                       {"1001", "1001", 0, 100}});
    ASSERT_EQ(close(), QString());
    // The minus sign keeps the sides as usual: 5006 is still debited and 3002 still credited, each
    // with -50, instead of 50 on the opposite sides.
    EXPECT_TRUE(RowsMatch(main(), QString::fromLatin1(kClosingRows), {}, QStringLiteral(R"(
        N      | RQ         | SSNY   | SH | ZDR    | SHR    | XH | ZY                     | KM1BM | KMBM | KMQC     | JFJE | DFJE
        800001 | 2024-12-31 | 202412 | T  | 管理员 | 管理员 | 1  | 结转12月份损益-营业收入  | 5006  | 5006 | 5006     | -50  |
        800001 | 2024-12-31 | 202412 | T  | 管理员 | 管理员 | 2  | 结转12月份损益-营业收入  | 3002  | 3002 | 本年利润 |      | -50
        800002 | 2024-12-31 | 202412 | T  | 管理员 | 管理员 | 1  | 结转12月份损益-期间费用  | 5004  | 5004 | 5004     |      | 80
        800002 | 2024-12-31 | 202412 | T  | 管理员 | 管理员 | 2  | 结转12月份损益-期间费用  | 5005  | 5005 | 5005     |      | 20
        800002 | 2024-12-31 | 202412 | T  | 管理员 | 管理员 | 3  | 结转12月份损益-期间费用  | 3002  | 3002 | 本年利润 | 100  |
    )")));
    // Closing December makes it 2025 with both the current and the start month at 1.
    EXPECT_EQ(ReadPeriodRow(main()), (PeriodRow{true, 2025, 1, 1}));
    EXPECT_EQ(core::Settings().StartMonth, 1);

    ASSERT_EQ(cancel(), QString());
    // Year and month come back, but the start month stays 1; the 7 set at the beginning is not
    // restored.
    EXPECT_EQ(ReadPeriodRow(main()), (PeriodRow{true, 2024, 1, 12}));
    EXPECT_EQ(core::Settings().StartYear, 2024);
    EXPECT_EQ(core::Settings().CurrentPeriod, 12);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where DJLX='JZ'")), 0);
    // The lines must go with their vouchers. They are searched by the date at the front of the
    // number, since a join would miss lines left without a header.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID like '241231%'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 2);
}

TEST_P(ClosingTest, AnEmptyMonthMovesOnAndACancelWithoutVouchersMovesBack)
{
    startAt(2024, 1, 3);
    // Only balance-sheet amounts and a profit-and-loss account that nets to zero.
    voucher(QStringLiteral("H1"), QDate(2024, 3, 3), {{"1001", "1001", 10, 0}, {"5001", "5001", 0, 10}});
    // Takes back the 10 credited on 5001 by H1, which leaves that account nothing to close.
    voucher(QStringLiteral("H2"), QDate(2024, 3, 4), {{"5001", "5001", 10, 0}, {"1001", "1001", 0, 10}});
    EXPECT_EQ(UnauditedVoucherNote(main(), ReadPeriodRow(main())), QString());
    ASSERT_EQ(close(), QString());
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where DJLX='JZ'")), 0);
    EXPECT_EQ(ReadPeriodRow(main()).month, 4);
    // April has no vouchers at all and closes just the same.
    ASSERT_EQ(close(), QString());
    EXPECT_EQ(ReadPeriodRow(main()).month, 5);
    ASSERT_EQ(cancel(), QString());
    // Each cancel goes back one month, from May to April to March, though neither closing left a
    // voucher to delete.
    ASSERT_EQ(cancel(), QString());
    EXPECT_EQ(ReadPeriodRow(main()), (PeriodRow{true, 2024, 1, 3}));
}

TEST_P(ClosingTest, AClosedMonthIsClosedOnceAndAgainOnlyAfterItsCancel)
{
    startAt(2024, 1, 5);
    voucher(QStringLiteral("H1"), QDate(2024, 5, 1), {{"1001", "1001", 1000, 0}, {"5001", "5001", 0, 1000}});
    ASSERT_EQ(close(), QString());
    ASSERT_EQ(cancel(), QString());
    ASSERT_EQ(close(), QString());
    // One set, numbered as the first was.
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select ID,SSNY from JZPZ_ZB where DJLX='JZ'"), {}, QStringLiteral(R"(
        ID               | SSNY
        2405310000800001 | 20245
    )")));
    // One line for 5001 and one for 3002; a higher count would mean that lines of the cancelled
    // closing had stayed.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX M join JZPZ_ZB Z on Z.ID=M.ID where Z.DJLX='JZ'")), 2);

    // Back in May by another way than the cancel (the row set by hand): the closing refuses, and
    // nothing changes.
    main().execute(QStringLiteral("update GG_XTBL set DQYF=5"));
    const QString closed = QStringLiteral("[2024]年[5]月的损益已经结转，不能重复结转！");
    // The check made beforehand and the closing itself must give the same text, since close does
    // not call the check separately.
    EXPECT_EQ(ClosingRefusal(main(), ReadPeriodRow(main())), closed);
    EXPECT_EQ(close(), closed);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where DJLX='JZ'")), 1);
    EXPECT_EQ(ReadPeriodRow(main()).month, 5);
}

TEST_P(ClosingTest, RefusalsComeBeforeAnythingIsWritten)
{
    startAt(2024, 1, 5);
    voucher(QStringLiteral("H1"), QDate(2024, 5, 1), {{"1001", "1001", 1000, 0}, {"5001", "5001", 0, 1000}});
    struct Case
    {
        const char *setUp;
        const char *refusal;
    } cases[] = {
        {"update GG_KM set KMBM=null where KMMC='本年利润'", "[本年利润]没有对照会计科目，不能结转损益！"},
        {"delete from GG_KM where KMMC='本年利润'", "[本年利润]没有对照会计科目，不能结转损益！"},
        {"update GG_XTBL set QYBJ='F'", "账套还没有启用，不能结转损益！"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setUp);
        // Never committed, so leaving the loop body undoes the set-up and the next case starts
        // from the intact data.
        db::Transaction tx(main());
        main().execute(QString::fromUtf8(c.setUp));
        EXPECT_EQ(ClosingRefusal(main(), ReadPeriodRow(main())), QString::fromUtf8(c.refusal));
        // The row is read again after the set-up, so in the last case CloseMonth is handed a set
        // that is not started, not an outdated row.
        EXPECT_THROW(CloseMonth(main(), ReadPeriodRow(main()), input()), core::BusinessError);
        EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where DJLX='JZ'")), 0);
        // The set-up is rolled back with the case.
    }
    // The last case switched the set off; finding it started again shows that the rollback worked.
    EXPECT_EQ(ReadPeriodRow(main()), (PeriodRow{true, 2024, 1, 5}));
}

TEST_P(ClosingTest, AClosingOverAPeriodMovedMeanwhileOrFailingAtTheMoveWritesNothing)
{
    startAt(2024, 1, 5);
    voucher(QStringLiteral("H1"), QDate(2024, 5, 1), {{"1001", "1001", 1000, 0}, {"5001", "5001", 0, 1000}});
    // Read while the month is May and passed in after the table has moved to June, as happens when
    // somebody else closes in between.
    const PeriodRow read = ReadPeriodRow(main());
    conn().execute(QStringLiteral("update GG_XTBL set DQYF=6"));
    try {
        CloseMonth(main(), read, input());
        ADD_FAILURE() << "closed over a moved period";
    } catch (const core::BusinessError &e) {
        EXPECT_EQ(e.message(), PeriodChangedMessage());
    }
    // Puts May back, so that the next part fails at the trigger and not on a changed period.
    conn().execute(QStringLiteral("update GG_XTBL set DQYF=5"));

    // The vouchers are written, then the settings row refuses its update: all of it rolls back.
    if (engine() == db::Engine::SQLite) {
        main().execute(QStringLiteral("create trigger XTBL_REFUSED before update on GG_XTBL "
                                      "begin select raise(abort, 'refused'); end"));
    } else {
        main().execute(QStringLiteral("create function xtbl_refused() returns trigger language plpgsql as "
                                      "$$ begin raise exception 'refused'; end $$"));
        main().execute(QStringLiteral("create trigger XTBL_REFUSED before update on GG_XTBL "
                                      "for each row execute function xtbl_refused()"));
    }
    // The error comes from the database and is no BusinessError, so the close helper would not
    // catch it; here only the failure and the rollback count.
    EXPECT_ANY_THROW(CloseMonth(main(), ReadPeriodRow(main()), input()));
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where DJLX='JZ'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID like '240531%'")), 0);
    EXPECT_EQ(ReadPeriodRow(main()), read);
    // PostgreSQL wants the table named when a trigger is dropped. The function xtbl_refused stays,
    // because the second trigger below uses it again.
    main().execute(QStringLiteral("drop trigger XTBL_REFUSED") +
                   (engine() == db::Engine::SQLite ? QString() : QStringLiteral(" on GG_XTBL")));

    // The cancel alike: the period moves back, then a voucher line refuses its delete.
    ASSERT_EQ(close(), QString());
    const PeriodRow june = ReadPeriodRow(main());
    if (engine() == db::Engine::SQLite) {
        main().execute(QStringLiteral("create trigger MX_REFUSED before delete on JZPZ_MX "
                                      "begin select raise(abort, 'refused'); end"));
    } else {
        main().execute(QStringLiteral("create trigger MX_REFUSED before delete on JZPZ_MX "
                                      "for each row execute function xtbl_refused()"));
    }
    EXPECT_ANY_THROW(CancelLastClosing(main(), june));
    // The period had already been moved back when the delete failed, so finding June here shows
    // that this update was undone too.
    EXPECT_EQ(ReadPeriodRow(main()), june);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where DJLX='JZ'")), 1);
}

TEST_P(ClosingTest, TwoClosingsOfOneMonthAtOnceLandOnce)
{
    startAt(2024, 1, 5);
    voucher(QStringLiteral("H1"), QDate(2024, 5, 1), {{"1001", "1001", 1000, 0}, {"5001", "5001", 0, 1000}});
    voucher(QStringLiteral("H2"), QDate(2024, 5, 2), {{"5004", "5004", 300, 0}, {"1001", "1001", 0, 300}});
    const db::ConnectionParams params = accountSet().params();
    // Both threads get this same row. Once one closing has landed it no longer fits the table, and
    // that is what must stop the other.
    const PeriodRow read = ReadPeriodRow(main());
    // The threads may meet at a different point each time, so the race is run three times.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QString failures[2];
        int landed = 0;
        // Holds both threads until each has opened its connection, so that the time taken to
        // connect does not put them one after the other.
        std::barrier start(2);
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                // Each thread works on a connection of its own, as two programs would; main() is
                // used again only after the threads have been joined.
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                // Two operators: numbers of their own prefixes, so only the period row holds them apart.
                const ClosingInput in{QStringLiteral("记"), DefaultClosingSummary(5),
                                      i == 0 ? QStringLiteral("0000") : QStringLiteral("0001"), QStringLiteral("会计")};
                start.arrive_and_wait();
                try {
                    CloseMonth(*own, read, in);
                    ++landed;
                } catch (const std::exception &e) {
                    // An exception leaving a thread would end the process. Keeping the text also
                    // lets the check below tell the expected refusal from a lock or key error.
                    failures[i] = QString::fromUtf8(e.what());
                }
            });
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(landed, 1);
        // The one that landed left its text empty, so the two joined must be exactly one period
        // message.
        EXPECT_EQ(failures[0] + failures[1], PeriodChangedMessage());
        // The income on 5001 and the expense on 5004 make two vouchers; four would mean that both
        // closings had written.
        EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where DJLX='JZ'")), 2);
        // Characters 7 to 10 of the number are the operator's code. A single value shows that both
        // vouchers come from the same closing, not one from each.
        EXPECT_EQ(count(QStringLiteral("select count(distinct substr(ID,7,4)) from JZPZ_ZB where DJLX='JZ'")), 1);
        EXPECT_EQ(ReadPeriodRow(main()), (PeriodRow{true, 2024, 1, 6}));
        // Brings May back and deletes the vouchers, so that the row read before the loop is valid
        // again for the next round.
        ASSERT_EQ(cancel(), QString());
    }
}

LUMORA_INSTANTIATE_ENGINES(ClosingTest);

} // namespace
} // namespace lumora::accounting
