/*
 * Checks that an insurance step which may have moved money is not sent twice, whatever the front
 * end answers and whichever till asks. The cases work on the YB_JYJL rows through two connections,
 * main() and conn(), which stand for two tills. A scripted fake front end supplies answers,
 * refusals and hangs, and counts the calls that reach it. The cases go from the claim alone,
 * through a whole money step and an answer that comes late, to two tills on one step and the
 * renumbering of a document.
 */
#include "insurance/trade_journal.h"
#include "insurance/tests/insurance_fixture.h"

#include "platform/db/error.h"
#include "testing/core_fixture.h"


#include <stdexcept>

using namespace lumora;
using namespace lumora::insurance;
using namespace lumora::insurance::testing;

namespace {

// The charge step that most cases start from; the table-driven cases keep its kind, vendor and
// step and change only the number.
const TradeKey kCharge{QStringLiteral("XSD"), QStringLiteral("XS001"), QStringLiteral("中软"), QStringLiteral("YDSF")};

class TradeJournalTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        FakeFrontEnd::install();
    }
    void TearDown() override
    {
        // A call that still hangs is released before the base fixture goes down, because its late
        // answer is written through a bare connection pointer.
        ReleaseHanging(fake);
        CoreTest::TearDown();
    }

    // Reads the stored code itself. Going through FindTrade would hide an unknown code, which is
    // read back as open.
    QString state(const QString &id)
    {
        return main().scalar(QStringLiteral("select State from YB_JYJL where ID=?"), {id}).toString();
    }
    int rows() { return main().scalar(QStringLiteral("select count(*) from YB_JYJL")).toInt(); }

    FakeFrontEnd fake;
};

// Claims a step, lets something happen to its row, then claims it again from the other connection.
// An open or done row keeps its live key and turns the second claim away; a refused or undone row
// has given the key up.
TEST_P(TradeJournalTest, AStepIsClaimedByOneTillWhileItsRowIsLive)
{
    struct Case
    {
        const char *what;
        // What happens to the row between the two claims; next is the answer the second claim must
        // then get.
        std::function<void(db::Connection &, const QString &id)> then;
        Claim::Kind next;
    };
    const Case cases[] = {
        {"open: no answer yet", [](db::Connection &, const QString &) {}, Claim::Kind::Uncertain},
        {"done",
         [](db::Connection &c, const QString &id) {
             SettlementFigures f;
             f.TCZF = 60;
             f.GRZF = 30;
             RecordTrade(c, id, TradeAnswer::done(f, QStringLiteral("S1")));
         },
         Claim::Kind::Done},
        {"refused", [](db::Connection &c, const QString &id) { RecordTrade(c, id, TradeAnswer::refused(QStringLiteral("余额不足"))); },
         Claim::Kind::Claimed},
        {"undone",
         [](db::Connection &c, const QString &id) {
             // Goes through done first, so the case shows that undoing releases a key which a
             // finished trade was still holding.
             RecordTrade(c, id, TradeAnswer::done({}, QStringLiteral("S2")));
             MarkTradeUndone(c, id);
         },
         Claim::Kind::Claimed},
        {"unreadable answer", [](db::Connection &c, const QString &id) { RecordTrade(c, id, TradeAnswer::unreadable(QStringLiteral("TCZF=?"))); },
         Claim::Kind::Uncertain},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own number, XS1 to XS5, so a key that is still live from one case
        // cannot block the next.
        const TradeKey key{kCharge.kind, QStringLiteral("XS%1").arg(++n), kCharge.vendor, kCharge.step};
        const Claim mine = ClaimTrade(main(), key, QStringLiteral("request"));
        ASSERT_EQ(mine.kind, Claim::Kind::Claimed);
        c.then(main(), mine.trade.id);
        // The other till asks on its own connection.
        const Claim other = ClaimTrade(conn(), key, QStringLiteral("request"));
        EXPECT_EQ(other.kind, c.next);
        // Only a refused claim reports the existing row; a successful one has a new row with its
        // own id.
        if (c.next != Claim::Kind::Claimed)
            EXPECT_EQ(other.trade.id, mine.trade.id);
        // The second till gets the recorded figures along with the answer, so it can book them
        // without calling the centre.
        if (c.next == Claim::Kind::Done) {
            EXPECT_DOUBLE_EQ(other.trade.figures.TCZF, 60);
            EXPECT_DOUBLE_EQ(other.trade.figures.GRZF, 30);
            EXPECT_EQ(other.trade.serial, QStringLiteral("S1"));
        }
    }

    // The database itself holds one live row per step, whoever writes.
    EXPECT_THROW(conn().execute(QStringLiteral("insert into YB_JYJL (ID,DJLX,DJID,Step,State,LiveKey) values "
                                               "(?,?,?,?,?,?)"),
                                {QStringLiteral("X"), QStringLiteral("XSD"), QStringLiteral("XS1"),
                                 QStringLiteral("YDSF"), QStringLiteral("open"), QStringLiteral("XSD|XS1|YDSF")}),
                 db::DbError);

    // Never inside a document's transaction: it would roll back while the money moved.
    const int before = rows();
    {
        db::Transaction tx(main());
        // The check throws before any statement is sent, so the row count is unchanged once the
        // transaction has ended.
        EXPECT_THROW(ClaimTrade(main(), kCharge, {}), std::logic_error);
    }
    EXPECT_EQ(rows(), before);
}

// Sends each step twice. The second attempt may reach the front end only after a plain refusal or
// a timeout report; a recorded result is handed back, and an unreadable one blocks the step.
TEST_P(TradeJournalTest, EachAnswerOfTheFrontEndDecidesWhetherTheStepMaySendAgain)
{
    FrontEnd frontEnd(kLibraryKey, QStringLiteral("none"));
    struct Case
    {
        const char *mode;
        const char *answer;
        MoneyOutcome::Kind first;
        const char *message;
        const char *stored;
        MoneyOutcome::Kind retry; // the same step once more, answered "ok"
        // Two calls mean that the retry went out; one means that the journal stopped it.
        int calls;                // reaching the fake in all
    };
    const Case cases[] = {
        {"ok", "TCZF=60;GRZF=30;ZFZF=10;SN=S1", MoneyOutcome::Kind::Done, "", "done", MoneyOutcome::Kind::Again, 1},
        {"refuse", "个人账户余额不足", MoneyOutcome::Kind::Refused, "个人账户余额不足", "refused",
         MoneyOutcome::Kind::Done, 2},
        {"timeout", "中心无响应", MoneyOutcome::Kind::Refused, "医保前端超时：中心无响应", "refused",
         MoneyOutcome::Kind::Done, 2},
        // Called and answered, but the amount cannot be read: the centre may have charged.
        {"ok", "TCZF=六十;SN=S1", MoneyOutcome::Kind::NoAnswer, "医保接口无响应，交易结果不确定，请在[不确定交易处理]中处理！",
         "open", MoneyOutcome::Kind::Uncertain, 1},
        {"ok", "", MoneyOutcome::Kind::NoAnswer, "医保接口无响应，交易结果不确定，请在[不确定交易处理]中处理！", "open",
         MoneyOutcome::Kind::Uncertain, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.answer);
        // Clears the call count and any answer left unused. After the first case the "ok" for the
        // retry is still waiting and would otherwise be given to the next case.
        fake.reset();
        const TradeKey key{kCharge.kind, QStringLiteral("XS%1").arg(++n), kCharge.vendor, kCharge.step};
        fake.script(c.mode, QString::fromUtf8(c.answer));
        const MoneyOutcome first = FakeMoneyStep(frontEnd, main(), key, QStringLiteral("YDSF|张三"));
        EXPECT_EQ(first.kind, c.first);
        EXPECT_EQ(first.message, QString::fromUtf8(c.message));
        EXPECT_EQ(state(first.trade.id), QLatin1String(c.stored));

        // The amounts differ from those of the first answer: a TCZF of 60 on the retry can only
        // come from the journal, while 1 would mean a second charge.
        fake.script("ok", QStringLiteral("TCZF=1;GRZF=2;ZFZF=3;SN=S9"));
        const MoneyOutcome retry = FakeMoneyStep(frontEnd, main(), key, QStringLiteral("YDSF|张三"));
        EXPECT_EQ(retry.kind, c.retry);
        EXPECT_EQ(fake.calls(), c.calls);
        if (c.retry == MoneyOutcome::Kind::Again) {
            EXPECT_EQ(retry.trade.id, first.trade.id);
            EXPECT_DOUBLE_EQ(retry.trade.figures.TCZF, 60) << "the recorded result, not a new charge";
            EXPECT_EQ(retry.trade.serial, QStringLiteral("S1"));
        }
        if (c.retry == MoneyOutcome::Kind::Uncertain)
            EXPECT_EQ(retry.message, kUncertainTrade);
    }
    // XS1 was the first case; it ended as done, so its live key still leads to it. The request
    // must be stored just as it was passed in.
    EXPECT_EQ(FindTrade(main(), LiveTrade(main(), {kCharge.kind, QStringLiteral("XS1"), kCharge.vendor, kCharge.step})->id)
                  ->request,
              QStringLiteral("YDSF|张三"));
}

// Follows one call from the missing answer to the late one: the row stays open, other steps are
// turned away, and the late result is written to the same row.
TEST_P(TradeJournalTest, ANeverAnsweringFrontEndLeavesTheRowOpenUntilTheLateAnswerLandsOnIt)
{
    // The call limit is put in place before the front end is created and used.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("CallTimeout"), QStringLiteral("1"));
    FrontEnd frontEnd(kLibraryKey, QStringLiteral("none"));
    fake.script("hang", QStringLiteral("TCZF=60;GRZF=30;ZFZF=10;SN=LATE1"));
    const MoneyOutcome first = FakeMoneyStep(frontEnd, main(), kCharge, QStringLiteral("r"));
    EXPECT_EQ(first.kind, MoneyOutcome::Kind::NoAnswer);
    EXPECT_EQ(first.message, kNoAnswerUncertain);
    EXPECT_EQ(state(first.trade.id), QStringLiteral("open"));

    // While it is in flight nothing else goes out, nor is claimed.
    const int claimed = rows();
    // A different document has a free live key, so only the busy front end can turn this step
    // away. RunMoneyStep looks at that before it claims, hence the unchanged row count.
    const TradeKey other{kCharge.kind, QStringLiteral("XS002"), kCharge.vendor, kCharge.step};
    for (const TradeKey &key : {kCharge, other}) {
        const MoneyOutcome busy = FakeMoneyStep(frontEnd, main(), key, QStringLiteral("r"));
        EXPECT_EQ(busy.kind, MoneyOutcome::Kind::Busy);
        EXPECT_EQ(busy.message, QStringLiteral("医保接口正忙，请稍后再试！"));
    }
    EXPECT_EQ(rows(), claimed);
    EXPECT_EQ(fake.calls(), 1);

    // It lands while a document's transaction is open: it waits for the end, not to be rolled back.
    {
        // Ends without a commit, so an answer written inside it would be lost. The wait below lets
        // the call finish while the transaction is still open.
        db::Transaction tx(main());
        fake.release();
        ASSERT_TRUE(WaitFor([&] { return fake.hanging() == 0 && !frontEnd.busy(); }));
        main().execute(QStringLiteral("update YB_JSXX set Status='1' where DJID='none'"));
    }
    // recordLate tries again every 200 ms, so the row turns done only some time after the
    // transaction has closed.
    ASSERT_TRUE(WaitFor([&] { return state(first.trade.id) == QLatin1String("done"); }));
    const std::optional<Trade> landed = FindTrade(main(), first.trade.id);
    ASSERT_TRUE(landed);
    EXPECT_TRUE(landed->late);
    EXPECT_EQ(landed->serial, QStringLiteral("LATE1"));
    EXPECT_DOUBLE_EQ(landed->figures.GRZF, 30);

    // The charge the centre made is the step's result: a retry does not charge again.
    const MoneyOutcome retry = FakeMoneyStep(frontEnd, conn(), kCharge, QStringLiteral("r"));
    EXPECT_EQ(retry.kind, MoneyOutcome::Kind::Again);
    EXPECT_EQ(retry.trade.serial, QStringLiteral("LATE1"));
    EXPECT_EQ(fake.calls(), 1);
}

TEST_P(TradeJournalTest, TwoTillsSendingOneStepMakeOneCallAndARenumberCarriesTheRows)
{
    FrontEnd here(kLibraryKey, QStringLiteral("none"));
    FrontEnd there(kLibraryKey, QStringLiteral("none"));
    fake.script("ok", QStringLiteral("TCZF=5;GRZF=0;ZFZF=0;SN=S1"));
    // This answer should stay unused. If the second till did send its step, its serial would be S2
    // and the call count 2.
    fake.script("ok", QStringLiteral("TCZF=5;GRZF=0;ZFZF=0;SN=S2"));
    EXPECT_EQ(FakeMoneyStep(here, main(), kCharge, {}).kind, MoneyOutcome::Kind::Done);
    const MoneyOutcome second = FakeMoneyStep(there, conn(), kCharge, {});
    EXPECT_EQ(second.kind, MoneyOutcome::Kind::Again);
    EXPECT_EQ(second.trade.serial, QStringLiteral("S1"));
    EXPECT_EQ(fake.calls(), 1);

    // A refused row and the done one move; the step is then taken under the new number only.
    const TradeKey refund{kCharge.kind, kCharge.number, kCharge.vendor, QStringLiteral("YDSFCX")};
    // A refused row has no live key, so the renumbering has one row with a key and one without to
    // carry.
    RecordTrade(main(), ClaimTrade(main(), refund, {}).trade.id, TradeAnswer::refused(QStringLiteral("拒绝")));
    CarryTrades(main(), QStringLiteral("XSD"), kCharge.number, QStringLiteral("XS009"));
    const QList<Trade> moved = DocumentTrades(main(), QStringLiteral("XSD"), QStringLiteral("XS009"));
    ASSERT_EQ(moved.size(), 2);
    EXPECT_EQ(moved[0].key.step, QStringLiteral("YDSF")) << "in the order claimed";
    EXPECT_EQ(moved[1].key.step, QStringLiteral("YDSFCX"));
    EXPECT_TRUE(DocumentTrades(main(), QStringLiteral("XSD"), kCharge.number).isEmpty());
    // The done charge now blocks the step under XS009, while XS001 is free again because its key
    // moved away with the row.
    EXPECT_EQ(ClaimTrade(main(), {kCharge.kind, QStringLiteral("XS009"), kCharge.vendor, kCharge.step}, {}).kind,
              Claim::Kind::Done);
    EXPECT_EQ(ClaimTrade(main(), kCharge, {}).kind, Claim::Kind::Claimed);
}

LUMORA_INSTANTIATE_ENGINES(TradeJournalTest);

} // namespace
