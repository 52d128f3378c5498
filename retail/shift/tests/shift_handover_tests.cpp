/*
 * Tests the handover of a cashier's shift to the next cashier against a database. The usual path
 * inserts documents, takes a snapshot with OpenShiftHandover, passes it with a
 * HandoverConfirmation to ConfirmShiftHandover and then reads the tables back. Confirming stores a
 * header in JBD_ZB and a line per payment method in JBD_MX, writes the handover number into ID_JBD
 * of the summed documents and updates both cashiers' cash. The snapshot counts in whole cents
 * while the tables hold decimal amounts. Other tests cover the session switch to the incoming
 * cashier and the held slips kept apart by cashier code.
 */
#include "retail/counter/held_slips.h"
#include "retail/shift/shift_handover.h"
#include "retail/shift/tests/shift_fixture.h"

#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "platform/sys/secrets.h"
#include "sales/slip/tests/slip_fixture.h"

#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>

#include <barrier>
#include <thread>
#include <vector>

using namespace lumora;
using namespace lumora::retail;
using lumora::sales::testing::SlipLine;

namespace {

using lumora::retail::testing::Pay;
using lumora::retail::testing::ShiftTest;
// The suite needs a name of its own, because TEST_P and the engine instantiation at the end both
// refer to it. Set-up and helpers come from ShiftTest.
class ShiftHandoverTest : public ShiftTest
{
};

TEST_P(ShiftHandoverTest, AnAuditWritesTheAuditorsCodeAndTheShiftSumsIt)
{
    // The same admin session saves, audits and opens the shift, so the code 0000 written to SHRBM
    // must lead the sum to exactly this slip. The other sums start from rows made by document();
    // this one ties them to what a real audit writes.
    loginAsAdmin();
    const QString number = saveSlip({SlipLine{}});
    ASSERT_TRUE(audit().done());
    EXPECT_EQ(stored(QStringLiteral("select SHRBM from XSD_ZB where ID=?"), {number}).toString(), QStringLiteral("0000"));
    const ShiftHandover h = OpenShiftHandover(main());
    EXPECT_EQ(h.kinds[ShiftSales].ids, QStringList{number});
}

TEST_P(ShiftHandoverTest, SumsTheOperatorsShiftByCodeWithCashAndMethods)
{
    // The three amounts after the payments feed yjs, ejs and wjs. S1 and S2 together give 40.00 +
    // 20.00 = 60.00, 40.00 + 12.35 = 52.35 and 0 + 7.65 = 7.65, which the snapshot shows as 6000,
    // 5235 and 765 cents.
    document(ShiftSales, "S1", "0001", {{"C0", 0, 30.10}, {"C4", 3, 9.90}}, 40.00, 40.00, 0);
    document(ShiftSales, "S2", "0001", {{"C0", 0, 12.35}}, 20.00, 12.35, 7.65);
    // The same name with another code, a handed-over slip and an unaudited one stay out.
    document(ShiftSales, "S3", "0002", {{"C0", 0, 500}}, 500, 500);
    document(ShiftSales, "S4", "0001", {{"C0", 0, 70}}, 70, 70, 0, "T", "JB0001");
    document(ShiftSales, "S5", "0001", {{"C0", 0, 80}}, 80, 80, 0, "F");
    // A return paid back partly in cash, partly by voucher.
    document(ShiftReturns, "R1", "0001", {{"C0", 0, 5.05}, {"C4", 3, 2.00}}, 7.05, 7.05);
    document(ShiftRecharges, "C1", "0001", {{"C0", 0, 100}});

    const ShiftHandover h = OpenShiftHandover(main());
    EXPECT_EQ(h.kinds[ShiftSales].ids, (QStringList{"S1", "S2"}));
    EXPECT_EQ(h.kinds[ShiftSales].yjs, 6000);
    EXPECT_EQ(h.kinds[ShiftSales].ejs, 5235);
    EXPECT_EQ(h.kinds[ShiftSales].wjs, 765);
    // No argument above sets tje or zzk, so 100 and 50 rest on what document() fills in by itself
    // for the two slips. A change there has to be followed here.
    EXPECT_EQ(h.kinds[ShiftSales].tje, 100);
    EXPECT_EQ(h.kinds[ShiftSales].zzk, 50);
    // Payments of type 0 are the cash: 30.10 + 12.35 = 42.45. The 9.90 that S1 took by C4 has type
    // 3 and stays out.
    EXPECT_EQ(h.kinds[ShiftSales].cash, 4245);
    EXPECT_EQ(h.kinds[ShiftReturns].cash, 505);
    EXPECT_EQ(h.kinds[ShiftRecharges].cash, 10000);
    // Cash paid back on returns leaves the till, while sales and recharges bring it in: 42.45 -
    // 5.05 + 100.00 = 137.40.
    EXPECT_EQ(h.businessCash(), 4245 - 505 + 10000);
    ASSERT_EQ(h.methods.size(), 2);
    EXPECT_EQ(h.methods[0].bm, QStringLiteral("C0"));
    // A method's line runs across the document kinds: sales and recharges add to sk, returns to
    // tk. C0 therefore gets 42.45 + 100.00 in and 5.05 out, and C4 gets 9.90 in and 2.00 out.
    EXPECT_EQ(h.methods[0].sk, 4245 + 10000);
    EXPECT_EQ(h.methods[0].tk, 505);
    EXPECT_EQ(h.methods[1].sk, 990);
    EXPECT_EQ(h.methods[1].tk, 200);
    EXPECT_EQ(h.departmentName, QStringLiteral("总部"));

    // Confirmed: the stored header and lines say the same, and those documents are marked.
    HandoverConfirmation c = to("0003", "3333");
    // The confirmation is in cents too: 20.00 in the till at the start and 30.00 left for the next
    // cashier.
    c.initialCash = 2000;
    c.cashLeft = 3000;
    const HandoverOutcome out = ConfirmShiftHandover(main(), h, c);
    ASSERT_TRUE(out.done) << out.message.toStdString() << out.reason.toStdString();
    QSqlQuery z = conn().query(QStringLiteral("select SL1,SL2,SL3,XJ1,XJ2,XJ3,YYJE,CSJE,QXJE,BBYE,JBR,GBR,SH,SJ "
                                              "from JBD_ZB where ID=?"),
                               {h.number});
    ASSERT_TRUE(z.next());
    EXPECT_EQ(z.value(0).toInt(), 2);
    EXPECT_EQ(z.value(1).toInt(), 1);
    EXPECT_EQ(z.value(2).toInt(), 1);
    EXPECT_DOUBLE_EQ(z.value(3).toDouble(), 42.45);
    EXPECT_DOUBLE_EQ(z.value(4).toDouble(), 5.05);
    EXPECT_DOUBLE_EQ(z.value(5).toDouble(), 100);
    // YYJE is the business cash, 42.45 - 5.05 + 100.00 = 137.40. QXJE adds the initial cash in
    // CSJE, 137.40 + 20.00 = 157.40, and BBYE is the cash left, which is not subtracted from
    // either.
    EXPECT_DOUBLE_EQ(z.value(6).toDouble(), 137.40);
    EXPECT_DOUBLE_EQ(z.value(7).toDouble(), 20);
    EXPECT_DOUBLE_EQ(z.value(8).toDouble(), 157.40);
    EXPECT_DOUBLE_EQ(z.value(9).toDouble(), 30);
    EXPECT_EQ(z.value(10).toString(), QStringLiteral("王芳"));
    EXPECT_EQ(z.value(11).toString(), QStringLiteral("李强"));
    EXPECT_EQ(z.value(12).toString(), QStringLiteral("T"));
    EXPECT_TRUE(z.value(13).toDateTime().isValid());
    QSqlQuery mx = conn().query(QStringLiteral("select XH,BM,SK,TK,YE from JBD_MX where ID=? order by XH"), {h.number});
    ASSERT_TRUE(mx.next());
    EXPECT_EQ(mx.value(1).toString(), QStringLiteral("C0"));
    // YE is SK less TK: 142.45 - 5.05 = 137.40 for C0, and 9.90 - 2.00 = 7.90 for C4 on the second
    // line.
    EXPECT_DOUBLE_EQ(mx.value(4).toDouble(), 137.40);
    ASSERT_TRUE(mx.next());
    EXPECT_EQ(mx.value(0).toInt(), 2);
    EXPECT_DOUBLE_EQ(mx.value(4).toDouble(), 7.90);
    EXPECT_FALSE(mx.next());
    // The number has to reach all three document tables, as it is what keeps these documents out
    // of the next shift. S3 and S5 were not summed and must stay unmarked.
    for (const char *id : {"S1", "S2"})
        EXPECT_EQ(stored(QStringLiteral("select ID_JBD from XSD_ZB where ID=?"), {id}).toString(), h.number) << id;
    EXPECT_EQ(stored(QStringLiteral("select ID_JBD from XTD_ZB where ID='R1'")).toString(), h.number);
    EXPECT_EQ(stored(QStringLiteral("select ID_JBD from CZD_ZB where ID='C1'")).toString(), h.number);
    EXPECT_TRUE(stored(QStringLiteral("select ID_JBD from XSD_ZB where ID='S3'")).toString().isEmpty());
    EXPECT_TRUE(stored(QStringLiteral("select ID_JBD from XSD_ZB where ID='S5'")).toString().isEmpty());
    // The outgoing cashier ends with nothing. The 30 left in the till replaces the 150 that 0003
    // starts with; it is not added to it.
    EXPECT_DOUBLE_EQ(cashOf("0001"), 0);
    EXPECT_DOUBLE_EQ(cashOf("0003"), 30);

    // The next opening finds an empty shift.
    EXPECT_TRUE(OpenShiftHandover(main()).kinds[ShiftSales].ids.isEmpty());
}

TEST_P(ShiftHandoverTest, AnEmptyShiftKeepsTheIncomingCashWithoutCashLeftAndNumbersDiffer)
{
    // A stored initial cash other than 0 is taken as given: the snapshot shows it as 8000 cents
    // and does not let it be edited. Once the first handover has cleared it, the second opening
    // below allows editing again.
    main().execute(QStringLiteral("update BM_YG set CSJE=80 where BM='0001'"));
    const ShiftHandover first = OpenShiftHandover(main());
    EXPECT_FALSE(first.initialCashEditable());
    EXPECT_EQ(first.storedInitialCash, 8000);
    EXPECT_EQ(first.businessCash(), 0);
    EXPECT_TRUE(first.methods.isEmpty());
    // Taken before the first confirmation, so that the comparison at the end covers both openings
    // and the handover between them.
    const QVariant counterBefore = stored(QStringLiteral("select coalesce(sum(LSH),0) from GG_LSH"));
    HandoverConfirmation c = to("0003", "3333");
    c.initialCash = first.storedInitialCash;
    ASSERT_TRUE(ConfirmShiftHandover(main(), first, c).done);
    QSqlQuery z = conn().query(QStringLiteral("select SL1,XJ1,YYJE,CSJE,QXJE,BBYE from JBD_ZB where ID=?"), {first.number});
    ASSERT_TRUE(z.next());
    // Counts and sums of an empty shift are stored as null, not as 0. The initial cash is still
    // written, and QXJE equals it because no business cash is added: 80 + 0 = 80.
    EXPECT_TRUE(z.value(0).isNull());
    EXPECT_TRUE(z.value(1).isNull());
    EXPECT_TRUE(z.value(2).isNull());
    EXPECT_DOUBLE_EQ(z.value(3).toDouble(), 80);
    EXPECT_DOUBLE_EQ(z.value(4).toDouble(), 80);
    // With no cashLeft given, BBYE stays null and the incoming cashier keeps his 150, whereas the
    // outgoing cashier's cash is cleared all the same.
    EXPECT_TRUE(z.value(5).isNull());
    EXPECT_DOUBLE_EQ(cashOf("0001"), 0);
    EXPECT_DOUBLE_EQ(cashOf("0003"), 150);

    const ShiftHandover second = OpenShiftHandover(main());
    EXPECT_TRUE(second.initialCashEditable());
    EXPECT_NE(second.number, first.number);
    // Two numbers in a row share everything but their last four characters, which hold the serial
    // part. The sum over GG_LSH must not move, so handover numbers may not be drawn from that
    // counter table.
    EXPECT_EQ(second.number.left(second.number.size() - 4), first.number.left(first.number.size() - 4));
    EXPECT_EQ(stored(QStringLiteral("select coalesce(sum(LSH),0) from GG_LSH")), counterBefore);
}

TEST_P(ShiftHandoverTest, ANumberStoredMeanwhileByAnotherTillMovesTheHandoverToTheNextFreeOne)
{
    document(ShiftSales, "S1", "0001", {{"C0", 0, 10}}, 10, 10);
    const ShiftHandover h = OpenShiftHandover(main());
    const QVariant counterBefore = stored(QStringLiteral("select coalesce(sum(LSH),0) from GG_LSH"));
    // Plays the other till: its header takes the number that h already shows, after the opening
    // and before the confirmation.
    conn().execute(QStringLiteral("insert into JBD_ZB (ID,JBR,SH) values (?,?,?)"),
                   {h.number, QStringLiteral("王芳"), QStringLiteral("T")});

    const HandoverOutcome out = ConfirmShiftHandover(main(), h, to("0003", "3333"));
    ASSERT_TRUE(out.done) << out.reason.toStdString();
    // The expected number keeps the prefix and raises the last four digits by one, padded with
    // zeros, so an ending of 0001 becomes 0002.
    const QString next = h.number.left(h.number.size() - 4)
        + QStringLiteral("%1").arg(h.number.right(4).toInt() + 1, 4, 10, QLatin1Char('0'));
    // The outcome carries the number really used, which here differs from h.number. The header and
    // the marked slip must both follow it, or the slip would point at the other till's handover.
    EXPECT_EQ(out.number, next);
    EXPECT_EQ(stored(QStringLiteral("select GBR from JBD_ZB where ID=?"), {next}).toString(), QStringLiteral("李强"));
    EXPECT_EQ(stored(QStringLiteral("select ID_JBD from XSD_ZB where ID='S1'")).toString(), next);
    EXPECT_EQ(stored(QStringLiteral("select coalesce(sum(LSH),0) from GG_LSH")), counterBefore);
}

TEST_P(ShiftHandoverTest, HandoversOfOneCashierConfirmedAtOnceOnTillsOfTheirOwnAllLand)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers";
    // No password to check: the hashing would only slow the race down.
    main().execute(QStringLiteral("update BM_YG set MM=? where BM='0003'"), {QString::fromLatin1("")});
    const db::ConnectionParams params = accountSet().params();
    // No documents are inserted, so the threads compete for the handover number alone. Clearing
    // JBD_ZB lets the count at the end of each round equal the number of tills.
    for (const int tills : {2, 8}) {
        SCOPED_TRACE(tills);
        main().execute(QStringLiteral("delete from JBD_ZB"));
        // Opened on every till before any is confirmed: all show the same number.
        const ShiftHandover h = OpenShiftHandover(main());
        // Sized before the threads start, so each thread writes just its own element and needs no
        // lock. The results are read after the joins.
        std::vector<HandoverOutcome> outcomes(static_cast<std::size_t>(tills));
        std::barrier start(tills);
        std::vector<std::thread> threads;
        for (int n = 0; n < tills; ++n)
            threads.emplace_back([&, n] {
                // Each thread opens its own connection, since a Qt SQL connection may be used only
                // in the thread that created it. Opening comes before the barrier, so that
                // connection time does not spread out the confirmations. The barrier expects
                // exactly as many arrivals as there are threads.
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                start.arrive_and_wait();
                outcomes[std::size_t(n)] = ConfirmShiftHandover(*own, h, to("0003", ""));
            });
        for (std::thread &t : threads)
            t.join();
        QSet<QString> numbers;
        for (const HandoverOutcome &o : outcomes) {
            EXPECT_TRUE(o.done) << o.reason.toStdString();
            numbers.insert(o.number);
        }
        // The set drops duplicates, so its size matches the till count only if no two handovers
        // report the same number.
        EXPECT_EQ(numbers.size(), tills);
        EXPECT_EQ(stored(QStringLiteral("select count(*) from JBD_ZB")).toInt(), tills);
    }
}

// A method only taken or only paid back: the side that is 0 is stored empty.
TEST_P(ShiftHandoverTest, AMethodsZeroSumsAreStoredEmpty)
{
    document(ShiftSales, "S1", "0001", {{"C0", 0, 30.10}}, 30.10, 30.10);
    document(ShiftReturns, "R1", "0001", {{"C4", 3, 2.00}}, 2.00, 2.00);
    const ShiftHandover h = OpenShiftHandover(main());
    ASSERT_TRUE(ConfirmShiftHandover(main(), h, to("0003", "3333")).done);
    // C0 occurs only on the sale and C4 only on the return, so each line has one empty side. The
    // balance is still worked out with the empty side as 0: 0 - 2.00 = -2.00 for C4.
    QSqlQuery mx = conn().query(QStringLiteral("select BM,SK,TK,YE from JBD_MX where ID=? order by XH"), {h.number});
    ASSERT_TRUE(mx.next());
    EXPECT_EQ(mx.value(0).toString(), QStringLiteral("C0"));
    EXPECT_DOUBLE_EQ(mx.value(1).toDouble(), 30.10);
    EXPECT_TRUE(mx.value(2).isNull());
    ASSERT_TRUE(mx.next());
    EXPECT_EQ(mx.value(0).toString(), QStringLiteral("C4"));
    EXPECT_TRUE(mx.value(1).isNull());
    EXPECT_DOUBLE_EQ(mx.value(2).toDouble(), 2.00);
    EXPECT_DOUBLE_EQ(mx.value(3).toDouble(), -2.00);
}

TEST_P(ShiftHandoverTest, OnlyTheSummedDocumentsAreMarkedAndOneTakenMeanwhileRefusesAll)
{
    document(ShiftSales, "S1", "0001", {{"C0", 0, 10}}, 10, 10);
    document(ShiftSales, "S2", "0001", {{"C0", 0, 20}}, 20, 20);
    const ShiftHandover h = OpenShiftHandover(main());
    // Audited after opening: stays for the next shift.
    document(ShiftSales, "S9", "0001", {{"C0", 0, 90}}, 90, 90);
    // S2 is now marked by someone else although h still lists it. Confirming must notice this and
    // name the slip in the reason.
    conn().execute(QStringLiteral("update XSD_ZB set ID_JBD='OTHER' where ID='S2'"));
    HandoverConfirmation c = to("0003", "3333");
    c.cashLeft = 500;
    const HandoverOutcome refused = ConfirmShiftHandover(main(), h, c);
    EXPECT_FALSE(refused.done);
    EXPECT_EQ(refused.message, QStringLiteral("交(接)班失败！"));
    EXPECT_TRUE(refused.reason.contains(QStringLiteral("S2")));
    // The refusal is all or nothing: S1, which was still free, stays unmarked, no header remains,
    // and the incoming cashier keeps 150 instead of the 5.00 in c.cashLeft.
    EXPECT_TRUE(stored(QStringLiteral("select ID_JBD from XSD_ZB where ID='S1'")).toString().isEmpty());
    EXPECT_EQ(stored(QStringLiteral("select count(*) from JBD_ZB")).toInt(), 0);
    EXPECT_DOUBLE_EQ(cashOf("0003"), 150);

    // With S2 free again, the same snapshot can be confirmed without reopening. It marks S1 and
    // S2, the ids it holds, and leaves S9 although that slip belongs to the same cashier.
    conn().execute(QStringLiteral("update XSD_ZB set ID_JBD=null where ID='S2'"));
    ASSERT_TRUE(ConfirmShiftHandover(main(), h, c).done);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from XSD_ZB where ID_JBD=?"), {h.number}).toInt(), 2);
    EXPECT_TRUE(stored(QStringLiteral("select ID_JBD from XSD_ZB where ID='S9'")).toString().isEmpty());
}

TEST_P(ShiftHandoverTest, TheIncomingCashierPasswordAndCounterRightAreCheckedBeforeAnything)
{
    document(ShiftSales, "S1", "0001", {{"C0", 0, 10}}, 10, 10);
    const ShiftHandover h = OpenShiftHandover(main());
    // 0005 has no password and no counter right; 0006 sells only in the back office; 0007 opens
    // the counter but may not post a sale.
    employee("0005", "赵敏", "zm", "", 0, "'QT_JB','QT_XSMX'");
    employee("0006", "孙丽", "sl", "6666", 0, "'FZ_XS'");
    employee("0007", "钱伟", "qw", "7777", 0, "'QT_XS'", "'XSD1','XSD2'");
    // Each row gives the incoming code, the password, the right the counter asks for and the exact
    // message. Rows meant to fail on the right carry the employee's own password, because a wrong
    // one would end in the password message first. The last row shows that 0003 passes for QT_XS
    // but not for FZ_XS.
    const struct
    {
        const char *code, *password, *right, *message;
    } cases[] = {{"", "", "QT_XS", "请先填写[接班人]！"},
                 {"0004", "", "QT_XS", "请先填写[接班人]！"}, // disabled
                 {"0001", "1111", "QT_XS", "请先填写[接班人]！"}, // the outgoing cashier
                 {"0003", "3334", "QT_XS", "[密码]错,请重新填写!"},
                 {"0003", "", "QT_XS", "[密码]错,请重新填写!"},
                 {"0005", "", "QT_XS", "接班人[赵敏]没有[前台销售]权，不能接班！"},
                 {"0006", "6666", "QT_XS", "接班人[孙丽]没有[前台销售]权，不能接班！"},
                 {"0007", "7777", "QT_XS", "接班人[钱伟]没有[前台销售]权，不能接班！"},
                 {"0003", "3333", "FZ_XS", "接班人[李强]没有[前台销售]权，不能接班！"}};
    // The disabled employee must exist before the loop, so that 0004 is refused for its QY_FLAG
    // and not as an unknown code.
    main().execute(QStringLiteral("insert into BM_YG (BM,ID,MC,QY_FLAG) values ('0004','0004','停用','F')"));
    for (const auto &k : cases) {
        HandoverConfirmation c = to(k.code, k.password);
        c.counterRight = QLatin1String(k.right);
        c.cashLeft = 50;
        const HandoverOutcome out = ConfirmShiftHandover(main(), h, c);
        EXPECT_FALSE(out.done);
        EXPECT_EQ(out.message, QString::fromUtf8(k.message)) << k.code << k.password << k.right;
    }
    // One snapshot serves all the refused attempts, so anything written by one of them would show
    // here: a header, a mark on S1, or cash changed to the 0.50 set as cashLeft.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from JBD_ZB")).toInt(), 0);
    EXPECT_TRUE(stored(QStringLiteral("select ID_JBD from XSD_ZB where ID='S1'")).toString().isEmpty());
    EXPECT_DOUBLE_EQ(cashOf("0005"), 0);
    EXPECT_DOUBLE_EQ(cashOf("0003"), 150);

    // The back office's cashier takes over with its own counter right.
    HandoverConfirmation backOffice = to("0006", "6666");
    backOffice.counterRight = QStringLiteral("FZ_XS");
    // An empty text means that the cashier is accepted. The check is called on its own here and
    // nothing is confirmed.
    EXPECT_TRUE(CheckIncomingCashier(main(), h, backOffice).isEmpty());
}

TEST_P(ShiftHandoverTest, TheSwitchMakesTheIncomingCashierTheOperatorAndLogsUnderEach)
{
    // Gives 0003 known rights to look for in the session. The switch must load them from BM_YG, as
    // the call itself passes only the code, the password and the counter name.
    main().execute(QStringLiteral("update BM_YG set QX_CD=?,QX_DJ=?,QX_BM=?,QX_QT=? where BM='0003'"),
                   {QStringLiteral("'QT_JB'"), QStringLiteral("XSD"), QStringLiteral("01"), QStringLiteral("SEE_CB")});
    SwitchToIncomingCashier(main(), QStringLiteral("0003"), QStringLiteral("3333"), QStringLiteral("前台"));
    const core::SessionVars &s = core::Session();
    EXPECT_EQ(s.OperatorCode, QStringLiteral("0003"));
    EXPECT_EQ(s.OperatorName, QStringLiteral("李强"));
    EXPECT_EQ(s.LoginName, QStringLiteral("lq"));
    EXPECT_EQ(s.LoginPassword, QStringLiteral("3333"));
    EXPECT_EQ(s.MenuRights, QStringLiteral("'QT_JB'"));
    EXPECT_EQ(s.OtherRights, QStringLiteral("SEE_CB"));
    // The expected value is worked out after the switch, so it follows the new session's rights. A
    // setting left over from the outgoing cashier would show up when the two differ in SEE_CB.
    EXPECT_EQ(core::Settings().CostHidden, core::CheckSpecialRight(nullptr, QStringLiteral("SEE_CB")));
    QSqlQuery log = conn().query(QStringLiteral("select BM,CONTENT from GG_LOG order by SJ,ID"));
    QStringList seen;
    while (log.next())
        seen << log.value(0).toString() + QLatin1Char(':') + log.value(1).toString();
    // Leaving must be logged under the old code and entering under the new one, so the order of
    // logging and switching matters. The check looks for both entries, not for their sequence.
    EXPECT_TRUE(seen.contains(QStringLiteral("0001:退出[前台]-交班"))) << seen.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("0003:进入[前台]-接班"))) << seen.join(QLatin1Char('|')).toStdString();
}

TEST_P(ShiftHandoverTest, DeletingHeldSlipsLeavesNoOrphanRowsAndKeepsOthers)
{
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("王芳"), QStringLiteral("wf1"));
    const QVariantMap counter{{"QT_FLAG", "T"}};
    const QString mine = saveSlip({SlipLine{}}, QStringLiteral("C01"), {}, counter);
    const QString posted = saveSlip({SlipLine{}}, QStringLiteral("C01"), {}, counter);
    // The audit applies to the slip saved last, so posted is audited while mine stays held.
    ASSERT_TRUE(audit().done());
    loginAs(QStringLiteral("0003"), QStringLiteral("3"), QStringLiteral("李强"), QStringLiteral("lq"));
    const QString theirs = saveSlip({SlipLine{}}, QStringLiteral("C01"), {}, counter);
    // YB_JSXX refers to a slip by DJLX and DJID rather than by ID, which is why it gets its own
    // check below, outside the loop over the three slip tables.
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", mine}});

    EXPECT_EQ(DeleteOperatorHeldSlips(main(), QStringLiteral("0001")), 1);
    for (const char *table : {"XSD_ZB", "XSD_MX", "XSD_JS"})
        EXPECT_EQ(stored(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)), {mine}).toInt(), 0)
            << table;
    EXPECT_EQ(stored(QStringLiteral("select count(*) from YB_JSXX where DJID=?"), {mine}).toInt(), 0);
    // Both survivors are slips a looser delete would catch: one by the same cashier but already
    // audited, the other still held but made by 0003.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from XSD_ZB where ID in (?,?)"), {posted, theirs}).toInt(), 2);
}

// Two cashiers of one name: each slip carries its maker's code, and 删除挂单 and the list of
// one's own held slips go by it; a recalled slip becomes the recalling cashier's.
TEST_P(ShiftHandoverTest, TwoCashiersOfOneNameKeepTheirHeldSlipsApart)
{
    const QVariantMap counter{{"QT_FLAG", "T"}};
    const QString first = saveSlip({SlipLine{}}, QStringLiteral("C01"), {}, counter);
    loginAs(QStringLiteral("0002"), QStringLiteral("2"), QStringLiteral("王芳"), QStringLiteral("wf2"));
    const QString second = saveSlip({SlipLine{}}, QStringLiteral("C01"), {}, counter);
    EXPECT_EQ(stored(QStringLiteral("select ZDRBM from XSD_ZB where ID=?"), {first}).toString(), QStringLiteral("0001"));
    EXPECT_EQ(stored(QStringLiteral("select ZDRBM from XSD_ZB where ID=?"), {second}).toString(), QStringLiteral("0002"));

    EXPECT_EQ(HeldSlipsMadeBy(main(), QStringLiteral("0002")), QStringList{second});
    db::Dataset mine(&main());
    // The day comes from the slip itself, so the date range fits it whatever day the test runs.
    const QDate day = stored(QStringLiteral("select RQ from XSD_ZB where ID=?"), {second}).toDateTime().date();
    OpenHeldSlips(mine, {day, day, QStringLiteral("0002"), QString()});
    ASSERT_EQ(mine.RecordCount(), 1);
    EXPECT_EQ(mine.FieldByName(QStringLiteral("ID")).AsString(), second);

    EXPECT_EQ(DeleteOperatorHeldSlips(main(), QStringLiteral("0002")), 1);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from XSD_ZB where ID=?"), {first}).toInt(), 1);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from XSD_ZB where ID=?"), {second}).toInt(), 0);

    slip().open(first);
    // The takeover works on the header of the open slip, so the slip has to be opened before it
    // and saved after it. As both cashiers are called 王芳, ZDR looks the same either way and ZDRBM
    // alone shows the change from 0001 to 0002.
    TakeOverHeldSlip(header());
    ASSERT_TRUE(slip().save(documents::SaveMode::Silent).done());
    EXPECT_EQ(stored(QStringLiteral("select ZDR from XSD_ZB where ID=?"), {first}).toString(), QStringLiteral("王芳"));
    EXPECT_EQ(stored(QStringLiteral("select ZDRBM from XSD_ZB where ID=?"), {first}).toString(), QStringLiteral("0002"));
    EXPECT_EQ(HeldSlipsMadeBy(main(), QStringLiteral("0002")), QStringList{first});
}

// Random cent amounts over many documents: what is stored equals the sums of the stored rows.
TEST_P(ShiftHandoverTest, TotalsEqualTheStoredRowsToTheCent)
{
    // The fixed seed gives the same amounts on each run, so a failure can be repeated. bounded()
    // excludes its upper limit, so amounts run from 0.01 to 999.99.
    QRandomGenerator random(26);
    auto amount = [&random] { return static_cast<double>(random.bounded(1, 100000)) / 100.0; };
    {
        // One transaction around the 1130 documents spares a commit for each of them. It is
        // committed before the shift is opened.
        db::Transaction tx(main());
        const int counts[3] = {1000, 100, 30};
        // The kind is also the index into counts, so the three kinds must keep the values 0 to 2
        // in this order.
        for (int kind = ShiftSales; kind <= ShiftRecharges; ++kind)
            for (int i = 0; i < counts[kind]; ++i) {
                // About half of the documents get a voucher beside the cash. This keeps the cash
                // sums different from the totals, so mixing them up would be noticed.
                const double cash = amount(), voucher = random.bounded(2) ? amount() : 0;
                QList<Pay> pays{{"C0", 0, cash}};
                if (voucher > 0)
                    pays.append({"C4", 3, voucher});
                document(kind, QStringLiteral("D%1_%2").arg(kind).arg(i, 4, 10, QLatin1Char('0')), "0001", pays,
                         cash + voucher, cash + voucher);
            }
        tx.commit();
    }
    const ShiftHandover h = OpenShiftHandover(main());
    ASSERT_TRUE(ConfirmShiftHandover(main(), h, to("0003", "3333")).done);

    // The test's own sums, in cents, over the rows now marked with the number.
    auto centsOf = [this](const QString &sql, const QVariantList &params) {
        QSqlQuery q = conn().query(sql, params);
        qint64 total = 0;
        while (q.next())
            total += std::llround(q.value(0).toDouble() * 100);
        return total;
    };
    const QString number = h.number;
    // The payment tables are joined to their headers by ID, because the handover number is stored
    // on the header alone. LX=0 picks the cash.
    const qint64 xj1 = centsOf(QStringLiteral("select J.JSJE from XSD_JS J,XSD_ZB Z where Z.ID=J.ID and J.LX=0 and Z.ID_JBD=?"), {number});
    const qint64 xj2 = centsOf(QStringLiteral("select J.JSJE from XTD_JS J,XTD_ZB Z where Z.ID=J.ID and J.LX=0 and Z.ID_JBD=?"), {number});
    const qint64 xj3 = centsOf(QStringLiteral("select J.JSJE from CZD_JS J,CZD_ZB Z where Z.ID=J.ID and J.LX=0 and Z.ID_JBD=?"), {number});
    const qint64 yjs1 = centsOf(QStringLiteral("select YJS from XSD_ZB where ID_JBD=?"), {number});
    QSqlQuery z = conn().query(QStringLiteral("select XJ1,XJ2,XJ3,YYJE,YJS1,SL1,SL2,SL3 from JBD_ZB where ID=?"), {number});
    ASSERT_TRUE(z.next());
    EXPECT_EQ(std::llround(z.value(0).toDouble() * 100), xj1);
    EXPECT_EQ(std::llround(z.value(1).toDouble() * 100), xj2);
    EXPECT_EQ(std::llround(z.value(2).toDouble() * 100), xj3);
    EXPECT_EQ(std::llround(z.value(3).toDouble() * 100), xj1 - xj2 + xj3);
    EXPECT_EQ(std::llround(z.value(4).toDouble() * 100), yjs1);
    EXPECT_EQ(z.value(5).toInt(), 1000);
    EXPECT_EQ(z.value(6).toInt(), 100);
    EXPECT_EQ(z.value(7).toInt(), 30);
    for (const char *bm : {"C0", "C4"}) {
        const QVariantList p{QLatin1String(bm), number};
        // Money taken by a method comes from sales and recharges together, money paid back from
        // returns, the same split the handover lines use.
        const qint64 sk = centsOf(QStringLiteral("select J.JSJE from XSD_JS J,XSD_ZB Z where Z.ID=J.ID and J.BM=? and Z.ID_JBD=?"), p)
            + centsOf(QStringLiteral("select J.JSJE from CZD_JS J,CZD_ZB Z where Z.ID=J.ID and J.BM=? and Z.ID_JBD=?"), p);
        const qint64 tk = centsOf(QStringLiteral("select J.JSJE from XTD_JS J,XTD_ZB Z where Z.ID=J.ID and J.BM=? and Z.ID_JBD=?"), p);
        QSqlQuery mx = conn().query(QStringLiteral("select SK,TK,YE from JBD_MX where BM=? and ID=?"), p);
        ASSERT_TRUE(mx.next()) << bm;
        EXPECT_EQ(std::llround(mx.value(0).toDouble() * 100), sk) << bm;
        EXPECT_EQ(std::llround(mx.value(1).toDouble() * 100), tk) << bm;
        EXPECT_EQ(std::llround(mx.value(2).toDouble() * 100), sk - tk) << bm;
    }
}

} // namespace

// Runs the suite's TEST_P cases once for each engine the macro supplies. Without an instantiation
// under this suite name GoogleTest would have no parameters to run them with.
LUMORA_INSTANTIATE_ENGINES(ShiftHandoverTest);
