/*
 * Checks how voucher numbers are formed, and how batches are issued, edited and deleted, straight
 * through the functions without a form. Each writing call returns a VoucherOutcome, and the tests
 * tell a refusal by a rule apart from a failure in the database, then count rows to see that
 * nothing was half written. The last tests race two connections against each other: two issues,
 * two slip postings, and a delete against a posting. Threads there write only to their own result,
 * which is read after they are joined.
 */
#include "members/vouchers/vouchers.h"

#include "sales/slip/tests/slip_fixture.h"
#include "testing/expected_table.h"

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <thread>
#include <vector>

namespace lumora::members {
namespace {

using sales::testing::SlipLine;
using sales::testing::SlipPayment;

QString u(const char *text) { return QString::fromUtf8(text); }

// The width comes from the last number, not from what was typed: 8 with a count of 5 ends at 12,
// so the first voucher is 08. Typed zeros count neither for the width nor against the limit, which
// is why eleven characters ending in 1 are accepted.
TEST(VoucherNumbers, PaddedToTheLastNumbersDigitsWithinTenCharacters)
{
    struct Case
    {
        const char *first;
        qint64 count;
        const char *from, *to, *last; // empty: refused
    };
    // The limit is tested from both sides: two numbers from 9999999998 end at 9999999999, still
    // ten digits, while two from 9999999999 would need eleven.
    const Case cases[] = {
        {"1", 100, "001", "100", "100"},
        {"8", 5, "08", "12", "12"},
        // Typed zeros beyond the last number's width go.
        {"0001", 100, "001", "100", "100"},
        {"00000000001", 3, "1", "3", "3"},
        {"12345678", 3, "12345678", "12345680", "12345680"},
        {"9999999998", 2, "9999999998", "9999999999", "9999999999"},
        {"9999999999", 2, "", "", ""},
        {"12a", 5, "", "", ""},
        {"-3", 5, "", "", ""},
        {"", 1, "", "", ""},
        {"5", 0, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " x " + std::to_string(c.count));
        const QStringList numbers = VoucherNumbers(QLatin1String(c.first), c.count);
        EXPECT_EQ(LastVoucherNumber(QLatin1String(c.first), c.count), QLatin1String(c.last));
        // An empty expected first number marks a refused case, where the list must be empty and
        // there are no ends to compare.
        if (*c.from == '\0') {
            EXPECT_TRUE(numbers.isEmpty());
            continue;
        }
        // Fatal on purpose, as first() and last() below must not be called on an empty list.
        ASSERT_EQ(numbers.size(), c.count);
        EXPECT_EQ(numbers.first(), QLatin1String(c.from));
        EXPECT_EQ(numbers.last(), QLatin1String(c.to));
    }
}

// A counter and wholesale sales set (sales/slip/tests/slip_fixture.h) to redeem vouchers on.
class VoucherTest : public sales::testing::SlipTest
{
protected:
    // Builds the values of a batch without writing anything, so a test can change fields or expect
    // a refusal before handing it on. The last number is left unset, because issuing works it out
    // from the first number and the count.
    static VoucherBatch batch(const char *ph, const char *first, qint64 count, double face = 10)
    {
        VoucherBatch b;
        b.ph = QLatin1String(ph);
        b.mc = u("满百送十");
        b.mz = face;
        b.sl = count;
        b.qh = QLatin1String(first);
        b.rq = QDate(2026, 12, 1);
        b.qq = QDate(2026, 12, 1);
        b.zq = QDate(2027, 1, 31);
        b.czy = u("管理员");
        return b;
    }

    void issue(const VoucherBatch &b)
    {
        const VoucherOutcome out = IssueVoucherBatch(main(), b);
        ASSERT_TRUE(out.done()) << out.text.toStdString();
    }

    int count(const QString &sql, const QVariantList &params = {}) { return value(sql, params).toInt(); }

    // A slip of three units paying 5 by the voucher.
    QString slipWithVoucher(const QString &voucher)
    {
        return saveSlip({SlipLine{}}, QStringLiteral("C01"), {{QStringLiteral("C4"), sales::kVoucher, 5, voucher}});
    }

    // Makes the database itself reject one kind of write to a table, so that a failure arises in
    // the middle of an operation. SQLite can raise the error within the trigger body; PostgreSQL
    // needs a trigger function, which must exist before the trigger that calls it. The table and
    // event names become part of the trigger's name.
    static void refuseWrites(db::Connection &c, const char *table, const char *when)
    {
        const QString t = QLatin1String(table), w = QLatin1String(when);
        if (c.engine() == db::Engine::SQLite) {
            c.execute(QStringLiteral("create trigger refuse_%1_%2 before %2 on %1 begin select raise(abort, 'write refused'); end")
                          .arg(t, w));
        } else {
            c.execute(QStringLiteral("create function refuse_%1_%2() returns trigger language plpgsql as $$ "
                                     "begin raise exception 'write refused'; end $$")
                          .arg(t, w));
            c.execute(QStringLiteral("create trigger refuse_%1_%2 before %2 on %1 for each row execute function refuse_%1_%2()")
                          .arg(t, w));
        }
    }
};

// The header keeps the first number as typed, 0001, while the vouchers take the width of the last
// one, 100, and so run from 001 to 100.
TEST_P(VoucherTest, ABatchIsIssuedWithItsVouchersUnused)
{
    VoucherBatch b = batch("B01", "0001", 100);
    b.bz = u("元旦");
    issue(b);
    EXPECT_TRUE(lumora::testing::RowsMatch(conn(), QStringLiteral("select PH,MC,RQ,SL,MZ,QH,ZH,QQ,ZQ,CZY,BZ from DJQ_ZB"), {},
                                           u("PH  | MC       | RQ         | SL  | MZ | QH   | ZH  | QQ         | ZQ         | CZY    | BZ\n"
                                             "B01 | 满百送十 | 2026-12-01 | 100 | 10 | 0001 | 100 | 2026-12-01 | 2027-01-31 | 管理员 | 元旦")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX where PH='B01' and ZT=0 and ID is null")), 100);
    EXPECT_EQ(text(QStringLiteral("select min(HM) from DJQ_MX")), QStringLiteral("001"));
    EXPECT_EQ(text(QStringLiteral("select max(HM) from DJQ_MX")), QStringLiteral("100"));
}

// Whatever refuses a batch, nothing of it is written.
TEST_P(VoucherTest, RefusedBatchesWriteNothing)
{
    issue(batch("A", "1", 100));
    // Another shape of number is another voucher: 045 of A is not 45.
    issue(batch("A2", "45", 5));
    struct Case
    {
        VoucherBatch batch;
        QString refusal;
    };
    // Two clashes show that the lowest number held already is the one named. Ten from 095 end at
    // 104 and first meet 095 of A; three from 48 give 48 to 50, and 48 belongs to A2, which holds
    // 45 to 49. The last case has 21 characters, one over the limit for a batch number.
    const Case cases[] = {
        {batch("", "201", 5), u("请先填写[批号]！")},
        {batch("  ", "201", 5), u("请先填写[批号]！")},
        {batch("A", "201", 5), kVoucherBatchUsedText},
        {batch("B", "095", 10), VoucherNumberIssuedText(QStringLiteral("095"), QStringLiteral("A"))},
        {batch("B", "48", 3), VoucherNumberIssuedText(QStringLiteral("48"), QStringLiteral("A2"))},
        {batch("B", "2x1", 5), kVoucherNumberNotDigits},
        {batch("B", "9999999999", 2), kVoucherNumberTooLong},
        {batch("B", "201", 0), u("[发行数量]不能为零！")},
        {batch("B12345678901234567890", "201", 5), u("[批号]不能超过20个字符！")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal.toStdString());
        const VoucherOutcome out = IssueVoucherBatch(main(), c.batch);
        EXPECT_EQ(out.status, VoucherOutcome::Status::Refused);
        EXPECT_EQ(out.text, c.refusal);
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_ZB")), 2);
    // Still the 100 vouchers of A and the 5 of A2.
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX")), 105);
    // Past the other shapes in the key's range, a batch beside them is issued.
    issue(batch("B", "101", 10));
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX where PH='B'")), 10);
}

// The trigger stops the header alone; the vouchers would be accepted. They must not stay behind
// without their batch, and the database's own text has to reach the caller as the reason.
TEST_P(VoucherTest, AFailedHeaderTakesTheBatchsVouchersBack)
{
    refuseWrites(main(), "DJQ_ZB", "insert");
    const VoucherOutcome out = IssueVoucherBatch(main(), batch("B01", "1", 1200));
    EXPECT_EQ(out.status, VoucherOutcome::Status::Failed);
    EXPECT_TRUE(out.text.contains(QStringLiteral("write refused"))) << out.text.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_ZB")), 0);
}

TEST_P(VoucherTest, EditingKeepsTheCountTheNumbersAndTheVouchers)
{
    issue(batch("B01", "1", 10));
    main().execute(QStringLiteral("update DJQ_MX set ZT=1,ID='XSD1' where HM='03'"));
    // Another first number, count and face value are passed in. The face value is taken over, but
    // the count and both numbers must stay as issued, since the vouchers already exist under them.
    VoucherBatch b = batch("B01", "500", 99, 20);
    b.mc = u("改名");
    b.zq = QDate(2027, 6, 30);
    b.bz = u("延期");
    ASSERT_TRUE(UpdateVoucherBatch(main(), b).done());
    EXPECT_TRUE(lumora::testing::RowsMatch(conn(), QStringLiteral("select MC,SL,MZ,QH,ZH,ZQ,BZ from DJQ_ZB"), {},
                                           u("MC   | SL | MZ | QH | ZH | ZQ         | BZ\n"
                                             "改名 | 10 | 20 | 1  | 10 | 2027-06-30 | 延期")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX where PH='B01'")), 10);
    // An edit must not disturb a redeemed voucher: 03 keeps its mark and the slip it was used on.
    EXPECT_EQ(text(QStringLiteral("select ID from DJQ_MX where HM='03' and ZT=1")), QStringLiteral("XSD1"));

    // Updating a batch that does not exist is reported as a failure instead of passing as done
    // with no row changed.
    const VoucherOutcome gone = UpdateVoucherBatch(main(), batch("NONE", "1", 1));
    EXPECT_EQ(gone.status, VoucherOutcome::Status::Failed);
}

TEST_P(VoucherTest, ABatchGoesWholeOnlyWhileNoneOfItsVouchersWasRedeemed)
{
    issue(batch("B01", "1", 10));
    issue(batch("B02", "11", 5));
    // Five vouchers from 11 run to 15, so 12 belongs to B02 and B01 stays unused.
    main().execute(QStringLiteral("update DJQ_MX set ZT=1,ID='XSD1' where HM='12'"));
    EXPECT_EQ(UsedVoucherCount(main(), QStringLiteral("B02")), 1);

    const VoucherOutcome refused = DeleteVoucherBatch(main(), QStringLiteral("B02"));
    EXPECT_EQ(refused.status, VoucherOutcome::Status::Refused);
    EXPECT_EQ(refused.text, kVoucherBatchRedeemed);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX where PH='B02'")), 5);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_ZB where PH='B02'")), 1);

    EXPECT_TRUE(DeleteVoucherBatch(main(), QStringLiteral("B01")).done());
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX where PH='B01'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_ZB")), 1);

    // A header that cannot go keeps its vouchers too.
    main().execute(QStringLiteral("update DJQ_MX set ZT=0,ID=null"));
    refuseWrites(main(), "DJQ_ZB", "delete");
    EXPECT_EQ(DeleteVoucherBatch(main(), QStringLiteral("B02")).status, VoucherOutcome::Status::Failed);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX where PH='B02'")), 5);
}

// Two offices issue overlapping batches at the same moment: the key keeps the numbers unique and
// the one too late is told which batch holds them.
TEST_P(VoucherTest, OverlappingBatchesIssuedTogetherOneIsRefusedByName)
{
    // A runs from 0001 to 1000 and B from 0500 to 1499. Both have four digits, so 0500 to 1000 are
    // the same vouchers in both, and 0500 is the lowest clash whichever batch comes first.
    const VoucherBatch batches[] = {batch("A", "1", 1000), batch("B", "500", 1000)};
    std::vector<VoucherOutcome> outcomes(2);
    std::barrier start(2);
    const db::ConnectionParams params = accountSet().params();
    std::vector<std::thread> offices;
    for (int n = 0; n < 2; ++n)
        offices.emplace_back([&, n] {
            // Each office has a connection of its own and opens it before the barrier, so the time
            // taken to connect does not separate the two issues.
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            start.arrive_and_wait();
            outcomes[n] = IssueVoucherBatch(*own, batches[n]);
        });
    for (std::thread &t : offices)
        t.join();
    // If neither succeeded this picks the second, and the assertion that follows fails with its
    // text.
    const int winner = outcomes[0].done() ? 0 : 1;
    ASSERT_TRUE(outcomes[winner].done()) << outcomes[winner].text.toStdString();
    EXPECT_EQ(outcomes[1 - winner].status, VoucherOutcome::Status::Refused);
    EXPECT_EQ(outcomes[1 - winner].text, VoucherNumberIssuedText(QStringLiteral("0500"), batches[winner].ph));
    // One whole batch and nothing of the other: any row of the loser would push the count past
    // 1000.
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX")), 1000);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_ZB")), 1);
}

// Two tills post slips naming one voucher at the same moment.
TEST_P(VoucherTest, TwoTillsPostingOneVoucherOneMarksItTheOtherWritesNothing)
{
    issue(batch("B01", "1", 10));
    // Both slips are saved with voucher 03 beforehand, so the clash can come up only when they are
    // posted.
    const QStringList slips{slipWithVoucher(QStringLiteral("03")), slipWithVoucher(QStringLiteral("03"))};
    std::vector<documents::Outcome> outcomes(2);
    std::barrier start(2);
    const db::ConnectionParams params = accountSet().params();
    std::vector<std::thread> tills;
    for (int n = 0; n < 2; ++n)
        tills.emplace_back([&, n] {
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            documents::DocumentEngine slip(*documents::FindDocumentKind(sales::kSalesSlipKind), *own);
            // Both slips are loaded before either may post, so neither till starts out from the
            // other's finished posting.
            slip.open(slips[n]);
            start.arrive_and_wait();
            outcomes[n] = slip.post(documents::AuditDirection::Audit, documents::PostingInput::fromSession());
        });
    for (std::thread &t : tills)
        t.join();
    const int winner = outcomes[0].done() ? 0 : 1;
    ASSERT_TRUE(outcomes[winner].done()) << outcomes[winner].text.toStdString();
    EXPECT_FALSE(outcomes[1 - winner].done());
    EXPECT_EQ(outcomes[1 - winner].text, u("代金券编号(03)已使用！"));
    // The voucher must name the slip that was posted, not the one refused.
    EXPECT_EQ(text(QStringLiteral("select ID from DJQ_MX where HM='03' and ZT=1")), slips[winner]);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX where ZT=1")), 1);
    // The refused slip moved no stock and stays unaudited.
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {slips[1 - winner]}), QStringLiteral("F"));
    // Only the winner's three units have left the stock; a second posting would have brought it
    // down to 4.
    EXPECT_DOUBLE_EQ(stock().kcsl, 7);
}

// The slip's posting, holding its voucher marked until it commits, while the batch is deleted.
class DeleteWhilePosting : public sales::SlipHooks
{
public:
    // Keeps references to the test's own variables, which must outlive the hook. The test, not
    // this class, joins the thread.
    DeleteWhilePosting(db::ConnectionParams params, VoucherOutcome &deleted, std::thread &deleter)
        : m_params(std::move(params)), m_deleted(deleted), m_deleter(deleter)
    {
    }

    void postDocument(documents::PostingContext &context) override
    {
        // The standard posting goes first, so the voucher is already marked when the delete
        // starts, but not yet committed. The delete needs its own connection, since this one is in
        // the middle of the posting.
        SlipHooks::postDocument(context);
        m_deleter = std::thread([this] {
            std::unique_ptr<db::Connection> own = db::Connection::open(m_params);
            m_deleted = DeleteVoucherBatch(*own, QStringLiteral("B01"));
        });
        // Long enough for the delete to reach the rows the posting holds.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }

private:
    db::ConnectionParams m_params;
    VoucherOutcome &m_deleted;
    std::thread &m_deleter;
};

TEST_P(VoucherTest, ADeleteRacingARedemptionNeverDeletesTheUsedVoucher)
{
    issue(batch("B01", "1", 3));
    VoucherOutcome deleted;
    std::thread deleter;
    useHooks(std::make_unique<DeleteWhilePosting>(accountSet().params(), deleted, deleter));
    const QString slip = slipWithVoucher(QStringLiteral("2"));
    const documents::Outcome posted = audit();
    // The thread exists only if the posting got as far as the hook, and joining one never started
    // would throw. It is joined before the assertion because destroying a running std::thread ends
    // the program.
    if (deleter.joinable())
        deleter.join();
    ASSERT_TRUE(posted.done()) << posted.text.toStdString();
    // Whatever the delete saw at first, it must end up respecting the redeemed voucher: all three
    // vouchers and the header stay, with 2 marked by the slip.
    EXPECT_EQ(deleted.status, VoucherOutcome::Status::Refused);
    EXPECT_EQ(deleted.text, kVoucherBatchRedeemed);
    EXPECT_TRUE(lumora::testing::RowsMatch(conn(), QStringLiteral("select HM,ZT,ID from DJQ_MX order by HM"), {},
                                           QStringLiteral("HM | ZT | ID\n"
                                                          "1  | 0  |\n"
                                                          "2  | 1  | ") + slip + QStringLiteral("\n"
                                                          "3  | 0  |")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_ZB where PH='B01'")), 1);
}

LUMORA_INSTANTIATE_ENGINES(VoucherTest);

} // namespace
} // namespace lumora::members
