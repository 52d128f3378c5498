/*
 * Races the approval of a payment against the cancel of the receiving note it settles and checks
 * that exactly one of them lands. A round saves and audits a note, stores a payment on it through
 * the document engine, then runs the two actions on threads with their own connections. In two
 * rounds a transaction on the main connection holds the note's row until both threads are seen
 * waiting, which fixes the winner; in the last a barrier lets them go together. Threads are joined
 * before anything is asserted.
 */
#include "purchasing/receiving/tests/receiving_fixture.h"
#include "settlement/open_items.h"
#include "settlement/receipt_form.h"
#include "settlement/settlement_posting.h"

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace lumora;
using namespace lumora::settlement;
using lumora::documents::AuditDirection;
using lumora::documents::Outcome;
using lumora::purchasing::testing::LineRow;
using lumora::purchasing::testing::StockRow;
using lumora::documents::PostingInput;

namespace {

// A payment to supplier G01 and the cancel of the receiving note it settles, each on its own
// connection, at the same moment.
class ReceivingRaceTest : public purchasing::testing::ReceivingTest
{
protected:
    void SetUp() override
    {
        ReceivingTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be looked at here before engine() is asked.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (engine() != db::Engine::PostgreSQL)
            GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    }

    // A saved payment of `amount` on the supplier's only open item.
    void savedPayment(const QString &number, double amount)
    {
        // Saved on the document engine, as the payment's window saves it.
        RegisterReceiptKinds();
        documents::DocumentEngine payment(*documents::FindDocumentKind(QStringLiteral("FKD")), main(),
                                          std::make_unique<SettlingHooks>(SettlingKind::Payment, true));
        payment.open(number);
        payment.create(number);
        db::Dataset &header = payment.header();
        db::Dataset &lines = payment.lines();
        const QVariantMap values{{"ID", number},   {"RQ", day(22)}, {"DWBM", "G01"},    {"BMBM", "01"},
                                 {"ZDR", "管理员"}, {"SH", "F"},     {"BJ", "F"},       {"JBRBM", "0001"},
                                 {"JSFSBM", "01"}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            header.FieldByName(it.key()).SetValue(it.value());
        header.Post();
        OpenItemQuery q;
        q.kind = SettlingKind::Payment;
        q.number = number;
        q.partner = QStringLiteral("G01");
        q.department = QStringLiteral("01");
        q.windowStart = OpenItemWindowStart(main(), day(22).date());
        BuildOpenItems(main(), q, lines);
        // ASSERT returns from this helper, not from the test, which is why the caller looks at
        // HasFatalFailure() afterwards. One item is expected in later rounds too: the earlier
        // notes are either settled to WJS 0 or no longer audited.
        ASSERT_EQ(lines.RecordCount(), 1);
        lines.First();
        lines.Edit();
        lines.FieldByName(QStringLiteral("XJS")).SetAsFloat(amount);
        lines.Post();
        WriteGroupTotals(SettlingKind::Payment, header, lines, true);
        const Outcome saved = payment.save(documents::SaveMode::BeforeAudit);
        ASSERT_TRUE(saved.done()) << saved.text.toStdString();
    }

    // Sessions of this database waiting for a row lock.
    int waitingForLocks()
    {
        return count(QStringLiteral("select count(*) from pg_stat_activity where datname=current_database() "
                                    "and wait_event_type='Lock'"));
    }
    bool waitUntilWaiting(int sessions)
    {
        // Gives up after 2000 polls of 5 ms, about ten seconds plus the queries, and returns false
        // instead of hanging, so the caller still reaches its commit and its joins.
        for (int i = 0; i < 2000; ++i) {
            if (waitingForLocks() >= sessions)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// Each round a fresh note of 100 is audited through the engine and paid 100. The first two rounds
// queue both actions behind a lock on the note held by a third connection, so both have passed
// their checks before either may write and the winner is the one queued first; the third round
// lets them run freely.
TEST_P(ReceivingRaceTest, APaymentAgainstTheCancelOfItsReceivingNoteNeverBothLand)
{
    enum class Start { PaymentFirst, CancelFirst, Together };
    const QString paymentRefused = QStringLiteral("单据[%1]已不存在或已取消审核，请刷新后重新分配！");
    int round = 0;
    for (Start start : {Start::PaymentFirst, Start::CancelFirst, Start::Together}) {
        SCOPED_TRACE(++round);
        const QString note = saveNewNote({LineRow{QStringLiteral("Y1"), 50, 2}});
        ASSERT_TRUE(auditNote());
        ASSERT_EQ(number(QStringLiteral("select WJS from RKD_ZB where ID=?"), {note}), 100);
        // Read anew each round, after the audit. Earlier rounds leave different stock behind: a
        // note that was paid keeps its 50 units, a cancelled one gives them back. The note itself
        // is 50 x 2 = 100.
        const double payable = supplier();
        const double units = stock(QStringLiteral("Y1")).value_or(StockRow{}).kcsl;
        const QString payment = QStringLiteral("FK%1").arg(round);
        savedPayment(payment, 100);
        if (HasFatalFailure())
            return;

        const db::ConnectionParams params = accountSet().params();
        RegisterReceiptKinds();
        documents::PostingInput input;
        input.operatorName = QStringLiteral("管理员");
        // Each outcome is written by one thread and read after the joins, so neither needs a lock.
        Outcome paid, cancelled;
        // Used by the Together round alone. In a queued round the second thread starts after the
        // first is seen at the row lock, so a first thread held at the barrier would run that wait
        // into its timeout.
        std::barrier together(2);
        std::function<void()> pay = [&] {
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            if (start == Start::Together)
                together.arrive_and_wait();
            paid = PostSettlingDocument(*own, SettlingKind::Payment, payment, AuditDirection::Audit, input);
        };
        std::function<void()> cancel = [&] {
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            documents::DocumentEngine engine(purchasing::PurchasingKind(purchasing::kReceivingKind), *own);
            // Opened before the payment lands: the check before the transaction sees the note unsettled.
            engine.open(note);
            if (start == Start::Together)
                together.arrive_and_wait();
            cancelled = engine.cancel(PostingInput::fromSession());
        };
        std::vector<std::thread> offices;
        bool queued = true;
        if (start == Start::Together) {
            offices.emplace_back(pay);
            offices.emplace_back(cancel);
        } else {
            // The lock taken by "for update" lasts until gate.commit(). The second thread is
            // started once the first is seen waiting, and that order decides who gets the row
            // first.
            db::Transaction gate(main());
            main().scalar(QStringLiteral("select ID from RKD_ZB where ID=? for update"), {note});
            offices.emplace_back(start == Start::PaymentFirst ? pay : cancel);
            queued = waitUntilWaiting(1);
            offices.emplace_back(start == Start::PaymentFirst ? cancel : pay);
            // The wait stands on the left of && so that it runs even when the first one timed out;
            // otherwise the gate could open before the second action has queued.
            queued = waitUntilWaiting(2) && queued;
            gate.commit();
        }
        // Join before any ASSERT: a fatal assertion returns from the test, and destroying a
        // std::thread that is still joinable ends the program. That is why the result of the waits
        // is kept in `queued` and asserted afterwards.
        for (std::thread &t : offices)
            t.join();
        ASSERT_TRUE(queued) << "both actions wait behind the gate";

        // Fails when both landed as well as when both were refused.
        ASSERT_NE(paid.done(), cancelled.done()) << paid.text.toStdString() << " / " << cancelled.text.toStdString();
        if (start != Start::Together) {
            EXPECT_EQ(paid.done(), start == Start::PaymentFirst);
        }
        // Either way the payable loses the note's 100: settled by the payment or taken back.
        EXPECT_DOUBLE_EQ(supplier(), payable - 100);
        if (paid.done()) {
            EXPECT_EQ(cancelled.text, kOtherSettlementsMessage);
            EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {note}), QStringLiteral("T"));
            EXPECT_DOUBLE_EQ(number(QStringLiteral("select EJS from RKD_ZB where ID=?"), {note}), 100);
            EXPECT_DOUBLE_EQ(number(QStringLiteral("select WJS from RKD_ZB where ID=?"), {note}), 0);
            EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1")).value_or(StockRow{}).kcsl, units);
            EXPECT_EQ(text(QStringLiteral("select SH from FKD_ZB where ID=?"), {payment}), QStringLiteral("T"));
        } else {
            // The cancel won: the payment finds the note no longer audited and names it in its
            // message, the note is fully open again (EJS 0, WJS 100), its 50 units have left the
            // stock and the payment stays unapproved.
            EXPECT_EQ(paid.text, paymentRefused.arg(note));
            EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {note}), QStringLiteral("F"));
            EXPECT_DOUBLE_EQ(number(QStringLiteral("select EJS from RKD_ZB where ID=?"), {note}), 0);
            EXPECT_DOUBLE_EQ(number(QStringLiteral("select WJS from RKD_ZB where ID=?"), {note}), 100);
            EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1")).value_or(StockRow{}).kcsl, units - 50);
            EXPECT_EQ(text(QStringLiteral("select SH from FKD_ZB where ID=?"), {payment}), QStringLiteral("F"));
        }
    }
}

LUMORA_INSTANTIATE_ENGINES(ReceivingRaceTest);

} // namespace
