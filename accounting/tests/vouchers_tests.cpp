/*
 * Tests drawing voucher numbers, storing and deleting vouchers, and judging their balance and
 * accounting period. The fixture builds vouchers in memory or plants raw JZPZ_ZB rows, and the
 * tests read the tables back with SQL to see what was really stored. Drawing a number and writing
 * a voucher both need an open transaction, and one that leaves its scope uncommitted has to leave
 * no rows. startSet changes the row that the closed-period check reads, so a test that needs a
 * stored voucher of an earlier month writes it before calling startSet.
 */
#include "accounting/vouchers.h"

#include "platform/db/connection.h"
#include "platform/db/transaction_required.h"
#include "testing/rules_fixture.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

namespace lumora::accounting {
namespace {

class VouchersTest : public coretest::CoreTest
{
protected:
    // QVariant turns a null into 0 here, so an expected 0 proves something only with a count(*)
    // query, which has a row even for an empty table.
    int count(const QString &sql, const QVariantList &params = {})
    {
        return main().scalar(sql, params).toInt();
    }

    // Plants a header directly, past the writer and its checks, so a test can choose ID and PZH
    // freely. An empty pzh is stored as NULL, which gives a header whose number shows in its ID
    // alone.
    void storeHeader(const QString &id, const QString &pzh = {}, const QDate &date = QDate(2026, 12, 21))
    {
        insert(QStringLiteral("JZPZ_ZB"), {{"ID", id}, {"RQ", date}, {"PZZ", "记帐"}, {"SH", "T"}, {"DJLX", "RKD"},
                                           {"PZH", pzh.isEmpty() ? QVariant() : QVariant(pzh)}});
    }

    // Draws n numbers in a transaction of its own and commits it. Nothing is stored under them, so
    // a second call gives the same numbers unless a header was planted in between.
    QStringList allocate(const QString &operatorCode, int n, const QDate &date = QDate(2026, 12, 21),
                         QChar digit = VoucherClass::Generated)
    {
        db::Transaction tx(main());
        const QStringList numbers = AllocateVoucherNumbers(main(), date, operatorCode, digit, n);
        tx.commit();
        return numbers;
    }

    // An empty optional is the side to be stored as NULL: line(1, 5, {}) is a debit of 5 without a
    // credit, which is not the same as a credit of 0.
    static VoucherLine line(int order, std::optional<double> debit, std::optional<double> credit)
    {
        VoucherLine l;
        l.order = order;
        l.summary = QStringLiteral("进货");
        l.level1 = QStringLiteral("1243");
        l.account = QStringLiteral("1243");
        l.accountName = QStringLiteral("库存商品");
        l.debit = debit;
        l.credit = credit;
        return l;
    }

    // The voucher number is set equal to the ID. A test that needs an ID with a suffix has to set
    // voucherNumber itself afterwards.
    static Voucher voucher(const QString &id, QList<VoucherLine> lines, const QDate &date = QDate(2026, 12, 21))
    {
        Voucher v;
        v.header.id = id;
        v.header.date = date;
        v.header.word = QStringLiteral("记帐");
        v.header.maker = v.header.auditor = QStringLiteral("管理员");
        v.header.audited = true;
        v.header.origin = QStringLiteral("RKD");
        v.header.originName = QStringLiteral("采购入库单");
        v.header.sourceNumber = QStringLiteral("RK001");
        v.header.voucherNumber = id;
        v.lines = std::move(lines);
        return v;
    }

    // There is no where clause, so the whole of GG_XTBL is set. After startSet(2026, 12) the date
    // 2026-11-30 counts as closed and 2026-12-01 as open.
    void startSet(int year, int month)
    {
        main().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=?,DQYF=?"), {year, month});
    }
};

// A number is the date as yyMMdd, four characters of the operator code, the class digit and a
// counter of five digits: 261221, 0001, 9 and 00001 give 2612210001900001.
TEST_P(VouchersTest, NumbersContinueAfterTheLargestOfThePrefixAndSkipTakenIds)
{
    // Nothing of the prefix yet: 00001 on; the date, the operator part and the class digit make it.
    EXPECT_EQ(allocate(QStringLiteral("0001"), 2), (QStringList{"2612210001900001", "2612210001900002"}));
    // Another operator makes another prefix, and every prefix has a counter of its own, so this
    // one starts at 00001 too. The same holds below for another day and another class digit.
    EXPECT_EQ(allocate(QStringLiteral("0002"), 1), QStringList{"2612210002900001"});
    // Numbers are drawn, not stored: nothing of them stays after the commit.
    EXPECT_EQ(allocate(QStringLiteral("0001"), 1), QStringList{"2612210001900001"});
    EXPECT_EQ(allocate(QStringLiteral("0001"), 1, QDate(2026, 12, 22)), QStringList{"2612220001900001"});
    EXPECT_EQ(allocate(QStringLiteral("0001"), 1, QDate(2026, 12, 21), VoucherClass::Closing),
              QStringList{"2612210001800001"});
    // A long code gives its last four characters.
    EXPECT_EQ(VoucherNumberPrefix(QDate(2026, 12, 21), QStringLiteral("A12345"), VoucherClass::Wages),
              QStringLiteral("26122123453"));

    // Stored: the largest PZH is 00007, a hand voucher took 00008 as its ID, a pair took 00009.
    storeHeader(QStringLiteral("2612210001900007-1"), QStringLiteral("2612210001900007"));
    // Planted after 00007 but smaller, so the draw has to go by the largest number and not by the
    // latest row.
    storeHeader(QStringLiteral("2612210001900003"), QStringLiteral("2612210001900003"));
    storeHeader(QStringLiteral("2612210001900008"));
    // Only an ID with a suffix holds 00009, so comparing whole IDs would not find it taken.
    // Starting after 00007, the draw steps over 00008 and 00009 and gives 00010 and 00011.
    storeHeader(QStringLiteral("2612210001900009-2"));
    EXPECT_EQ(allocate(QStringLiteral("0001"), 2), (QStringList{"2612210001900010", "2612210001900011"}));
}

TEST_P(VouchersTest, NumbersOfARolledBackTransactionAreFreeAgainAndNoneAreDrawnOutsideOne)
{
    {
        // No commit follows. Leaving the block destroys tx and rolls the written voucher back,
        // after which 00001 is free again.
        db::Transaction tx(main());
        EXPECT_EQ(AllocateVoucherNumbers(main(), QDate(2026, 12, 21), QStringLiteral("0001"), VoucherClass::Generated, 1),
                  QStringList{"2612210001900001"});
        WriteVoucher(main(), voucher(QStringLiteral("2612210001900001"), {line(1, 5, {}), line(2, {}, 5)}));
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0);
    EXPECT_EQ(allocate(QStringLiteral("0001"), 1), QStringList{"2612210001900001"});
    // No transaction is open here. A drawn number is recorded nowhere until its voucher is stored,
    // so the draw and the write have to share one transaction.
    EXPECT_THROW(AllocateVoucherNumbers(main(), QDate(2026, 12, 21), QStringLiteral("0001"), VoucherClass::Generated, 1),
                 db::TransactionRequired);
    // A voucher without lines is balanced, so the missing transaction is the one thing left to
    // refuse it for.
    EXPECT_THROW(WriteVoucher(main(), voucher(QStringLiteral("X"), {})), db::TransactionRequired);
}

TEST_P(VouchersTest, ACounterThatIsNotANumberOrRunsOutIsRefused)
{
    // The prefix 26122100019 matches but the rest, 000x1, is not a number, so no next counter can
    // be worked out from it.
    storeHeader(QStringLiteral("A"), QStringLiteral("26122100019000x1"));
    EXPECT_THROW(allocate(QStringLiteral("0001"), 1), VoucherRefused);
    // The malformed row would make the following draws fail as well, so it has to go before the
    // upper limit is tested.
    main().execute(QStringLiteral("delete from JZPZ_ZB"));
    // The counter stands at 99998, which leaves 99999 as the last number of five digits.
    storeHeader(QStringLiteral("B"), QStringLiteral("2612210001999998"));
    EXPECT_EQ(allocate(QStringLiteral("0001"), 1), QStringList{"2612210001999999"});
    // The draw above stored nothing, so 99999 is still free. Two numbers would need 100000, and
    // the whole request is refused instead of being filled in part.
    EXPECT_THROW(allocate(QStringLiteral("0001"), 2), VoucherRefused);
}

TEST_P(VouchersTest, TheWriterStoresHeadersAndLinesAsGivenWithTheEmptySideNull)
{
    // 100.004 is rounded to 100.00 before the comparison, so the voucher balances, and the rounded
    // amount is what the read below expects.
    Voucher v = voucher(QStringLiteral("2612210001900001-1"), {line(1, 100.004, {}), line(2, {}, 100)});
    v.header.voucherNumber = QStringLiteral("2612210001900001");
    v.lines[1].partner = QStringLiteral("G01");
    v.lines[1].warehouse = QStringLiteral("0101");
    // A voucher without lines is valid: it stores its header and no rows in JZPZ_MX.
    Voucher empty = voucher(QStringLiteral("2612210001900002"), {});
    {
        db::Transaction tx(main());
        WriteVouchers(main(), {v, empty});
        tx.commit();
    }
    main().read(QStringLiteral("select RQ,PZZ,FJS,ZDR,SHR,SH,DJLX,DJMC,DJID,PZH from JZPZ_ZB where ID=?"), {v.header.id},
                [](QSqlQuery &q) {
                    ASSERT_TRUE(q.next());
                    EXPECT_EQ(db::convert::toDateTime(q.value(0)), QDateTime(QDate(2026, 12, 21), QTime(0, 0)));
                    const QStringList texts{q.value(1).toString(), q.value(3).toString(), q.value(4).toString(),
                                            q.value(5).toString(), q.value(6).toString(), q.value(7).toString(),
                                            q.value(8).toString(), q.value(9).toString()};
                    EXPECT_EQ(texts, (QStringList{"记帐", "管理员", "管理员", "T", "RKD", "采购入库单", "RK001",
                                                  "2612210001900001"}));
                    // The helper sets no attachment count, so this 1 is a default and not a value
                    // passed in.
                    EXPECT_EQ(q.value(2).toInt(), 1);
                });
    main().read(QStringLiteral("select XH,JFJE,DFJE,DWBM,CKBM,KM2BM from JZPZ_MX where ID=? order by XH"),
                {v.header.id}, [](QSqlQuery &q) {
                    ASSERT_TRUE(q.next());
                    EXPECT_EQ(q.value(0).toInt(), 1);
                    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 100);
                    EXPECT_TRUE(q.value(2).isNull());
                    EXPECT_TRUE(q.value(3).isNull());
                    EXPECT_TRUE(q.value(5).isNull());
                    ASSERT_TRUE(q.next());
                    EXPECT_TRUE(q.value(1).isNull());
                    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 100);
                    EXPECT_EQ(q.value(3).toString(), QStringLiteral("G01"));
                    EXPECT_EQ(q.value(4).toString(), QStringLiteral("0101"));
                    EXPECT_FALSE(q.next());
                });
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID=?"), {empty.header.id}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where ID=?"), {empty.header.id}), 1);
}

// Binary fractions make 0.1 + 0.2 differ from 0.3, whereas 10 + 20 cents equal 30 exactly.
// Rounding comes before adding, so two lines of 0.005 count as 0.02.
TEST_P(VouchersTest, BalanceIsJudgedInCentsAfterEachLineIsRounded)
{
    struct Case
    {
        // One pair per line, debit first and credit second.
        QList<std::pair<double, double>> amounts;
        bool balanced;
    };
    const Case cases[] = {
        {{{100.00, 0}, {0, 99.99}}, false},
        {{{0.1, 0}, {0.2, 0}, {0, 0.3}}, true},        // floating sums of two-decimal amounts
        {{{100.004, 0}, {0, 100}}, true},               // rounded per line
        {{{0.005, 0}, {0.005, 0}, {0, 0.02}}, true},    // 0.01 + 0.01
        {{{0.005, 0}, {0.005, 0}, {0, 0.01}}, false},   // never the unrounded 0.01
        {{{-50, 0}, {0, -50}}, true},
        {{}, true},
    };
    // The number of lines is printed with a failure to help find the case; several cases have the
    // same number, so it narrows the search without settling it.
    for (const Case &c : cases) {
        const QString refusal = VoucherBalanceRefusal(c.amounts);
        EXPECT_EQ(refusal, c.balanced ? QString() : QStringLiteral("借方和贷方金额合计不相等！")) << c.amounts.size();
    }
}

TEST_P(VouchersTest, AnUnbalancedOrClosedPeriodVoucherIsRefusedBeforeAnythingIsWritten)
{
    // The good voucher stands before the bad one in the list, so a count of 0 shows that the
    // refusal of V2 keeps V1 out as well.
    const Voucher good = voucher(QStringLiteral("V1"), {line(1, 10, {}), line(2, {}, 10)});
    const Voucher bad = voucher(QStringLiteral("V2"), {line(1, 100, {}), line(2, {}, 99.99)});
    try {
        db::Transaction tx(main());
        WriteVouchers(main(), {good, bad});
        tx.commit();
        FAIL() << "an unbalanced voucher was written";
    } catch (const VoucherRefused &e) {
        EXPECT_EQ(e.message(), QStringLiteral("凭证[V2]借方和贷方金额合计不相等！"));
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0);

    startSet(2026, 12);
    EXPECT_EQ(ClosedPeriodRefusal(main(), QDate(2026, 12, 1)), QString());
    EXPECT_EQ(ClosedPeriodRefusal(main(), QDate(2027, 1, 3)), QString());
    EXPECT_EQ(ClosedPeriodRefusal(main(), QDate(2026, 11, 30)),
              QStringLiteral("凭证日期[2026-11-30]所在会计期间已结账，不能修改！"));
    try {
        db::Transaction tx(main());
        // V3 has no lines and therefore balances, which leaves its date as the reason for the
        // refusal.
        WriteVouchers(main(), {good, voucher(QStringLiteral("V3"), {}, QDate(2026, 11, 30))});
        FAIL() << "a voucher of a closed month was written";
    } catch (const VoucherRefused &e) {
        EXPECT_EQ(e.message(), QStringLiteral("凭证日期[2026-11-30]所在会计期间已结账，不能修改！"));
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0);

    // The stored row counts, not the copy the login read.
    core::Settings().AccountSetEnabled = false;
    EXPECT_FALSE(ClosedPeriodRefusal(main(), QDate(2026, 11, 30)).isEmpty());
    const AccountingPeriod period = ReadAccountingPeriod(main());
    EXPECT_EQ(period.lastDay(), QDate(2026, 12, 31));
    EXPECT_EQ(PeriodMessage(period, QStringLiteral("编制日期")),
              QStringLiteral("当前会计期间是2026年12月。\n\n[编制日期]应该介于2026-12-01至2026-12-31之间。"));
}

TEST_P(VouchersTest, TheStoredTotalsAreCheckedAgainAfterTheWrite)
{
    // A line the database stores other than it was sent (a trigger standing for any fault between
    // the memory check and the rows) is caught by the aggregate and the transaction goes back.
    if (engine() == db::Engine::SQLite) {
        // SQLite cannot assign to NEW in a trigger, so the stored row is updated after the insert.
        // The credit becomes 11 against a debit of 10.
        main().execute(QStringLiteral("create trigger skew after insert on JZPZ_MX when NEW.XH=2 begin "
                                      "update JZPZ_MX set DFJE=DFJE+1 where ID=NEW.ID and XH=2; end"));
    } else {
        // In PostgreSQL a trigger that runs before the insert may change new itself, and it must
        // return new for the row to be stored.
        main().execute(QStringLiteral("create function skew() returns trigger language plpgsql as $$ begin "
                                      "if new.XH = 2 then new.DFJE := new.DFJE + 1; end if; return new; end $$"));
        main().execute(QStringLiteral("create trigger skew before insert on JZPZ_MX for each row execute function skew()"));
    }
    try {
        db::Transaction tx(main());
        WriteVoucher(main(), voucher(QStringLiteral("V1"), {line(1, 10, {}), line(2, {}, 10)}));
        tx.commit();
        FAIL() << "a voucher stored unbalanced was kept";
    } catch (const VoucherRefused &e) {
        EXPECT_EQ(e.message(), QStringLiteral("凭证[V1]借方和贷方金额合计不相等！"));
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX")), 0);
}

TEST_P(VouchersTest, DeletingTakesTheVouchersAndTheirLinesOutsideAClosedPeriodOnly)
{
    {
        db::Transaction tx(main());
        // Both are written before startSet, because V1 is dated 2026-11-30 and would be refused
        // once December is the current period.
        WriteVouchers(main(), {voucher(QStringLiteral("V1"), {line(1, 10, {}), line(2, {}, 10)}, QDate(2026, 11, 30)),
                               voucher(QStringLiteral("V2"), {line(1, 10, {}), line(2, {}, 10)})});
        tx.commit();
    }
    startSet(2026, 12);
    // V1 lies in the closed month and makes the whole call fail. V2 must survive it, since the
    // next block deletes V2 alone.
    EXPECT_THROW(
        {
            db::Transaction tx(main());
            DeleteVouchers(main(), {QStringLiteral("V1"), QStringLiteral("V2")});
        },
        VoucherRefused);
    {
        db::Transaction tx(main());
        DeleteVouchers(main(), {QStringLiteral("V2")});
        tx.commit();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID='V2'")), 0);
    // V1 keeps both of its lines, so the deletion was limited to the voucher named.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID='V1'")), 2);
}

// A TEST_P body runs only for the parameters that an instantiation supplies, so the tests above
// depend on this line.
LUMORA_INSTANTIATE_ENGINES(VouchersTest);

} // namespace
} // namespace lumora::accounting
