/*
 * Posts stock lines through StockPoster and reads the stored KC_KCDTB row back with a separate
 * query, so the tests see what the table holds and not just what the poster returns. The usual
 * path is line() to build a posting, audit() to post a list in one transaction and hand back the
 * refusal text, and stored() to fetch the figures. Steps inside a test build on the rows left by
 * earlier steps, so their order matters. The later tests cover rollback, the deferred warning
 * about an oversized average, and two threads posting to the same keys.
 */
#include "forms/documents/stock_posting.h"

#include "core/session/errors.h"
#include "testing/prompter.h"
#include "testing/rules_fixture.h"

#include <QSqlQuery>

#include <barrier>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace lumora;
using lumora::documents::StockDirection;
using lumora::documents::StockFigures;
using lumora::documents::StockKey;
using lumora::documents::StockPoster;
using lumora::documents::StockPosting;
using lumora::documents::StockRules;
using lumora::documents::kStoppedRowMessage;
using lumora::documents::ReservationMove;
using lumora::documents::StockLock;

namespace {

// Members stand in the order of the select list in stored(), which fills them by position.
struct Row
{
    double kcsl = 0, kysl = 0, kcje = 0, cbjj = 0;
};

class StockPostingTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base set-up may have skipped or failed the test without leaving this function, so
        // that has to be asked before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().PriceDecimals = 2;
        core::Settings().AllowNegativeStock = false;
    }

    // The batch is the one part of the key that varies, so in these tests a batch name alone
    // identifies a row.
    static StockKey key(const QString &batch) { return {QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("Y1"), batch}; }

    // The value is the amount of the whole line, not a unit price: quantity 10 with value 50 gives
    // an average of 5. The action text opens the refusal, which is why the messages expected for
    // Out lines begin with 取消审核.
    static StockPosting line(const QString &batch, StockDirection direction, double quantity, double value,
                             const QString &cb = QStringLiteral("M"))
    {
        StockPosting p;
        p.key = key(batch);
        p.warehouseName = QStringLiteral("主仓库");
        p.direction = direction;
        p.quantity = quantity;
        p.value = value;
        p.costMethod = cb;
        p.action = direction == StockDirection::In ? QStringLiteral("审核通过") : QStringLiteral("取消审核");
        return p;
    }

    // The stored figures of a key; nothing when it has no row.
    std::optional<Row> stored(const QString &batch)
    {
        QSqlQuery q = conn().query(QStringLiteral("select KCSL,KYSL,KCJE,CBJJ from KC_KCDTB "
                                                  "where BMBM=? and CKBM=? and YPBM=? and SCPH=?"),
                                   {QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("Y1"), batch});
        if (!q.next())
            return std::nullopt;
        return Row{q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble()};
    }

    int stockRows() { return conn().scalar(QStringLiteral("select count(*) from KC_KCDTB")).toInt(); }

    // Posts in a transaction of its own, as an audit does; the refusal's text, empty when posted.
    QString audit(const QList<StockPosting> &lines, StockRules rules)
    {
        // The poster outlives the transaction, so its warnings can still be read after the commit.
        StockPoster poster(main(), rules);
        try {
            // Declared inside the try block, so a refusal destroys the uncommitted transaction,
            // and with it the earlier lines, before the handler returns the text. Exceptions other
            // than BusinessError pass through to the test.
            db::Transaction tx(main());
            for (const StockPosting &p : lines)
                poster.post(p);
            tx.commit();
        } catch (const core::BusinessError &e) {
            return e.message();
        }
        // Reached just on success. A posting that is expected to warn therefore can't go through
        // this helper.
        EXPECT_TRUE(poster.warnings().isEmpty());
        return {};
    }
};

// The amount and the quantity are summed first and the average is taken from the sums: batch A
// holds 10 for 50, then 10 more for 70, so 120 / 20 = 6. Batch B gives 10 / 3, kept as 3.33 at two
// decimals. When stock falls to zero or below there is no new average and the old one stays: batch
// C goes from 2 to -3 pieces and from 4 to -6 in amount, still at 2.
TEST_P(StockPostingTest, MovingAverageRefusalAndReversalFollowThePostingRule)
{
    // One account set through a receipt, a second receipt, a sale and cancels, in this order.
    const struct Step
    {
        const char *what;
        const char *batch;
        StockDirection direction;
        double quantity, value;
        // Batch C meets the same Out line of 5 twice with 2 in stock: refused with false, posted
        // down to -3 with true. The refused attempt must leave the row as it was for the second to
        // start from 2.
        bool allowNegative;
        const char *refusal; // empty: posted
        std::optional<Row> after;
    } steps[] = {
        {"receipt into an empty key", "A", StockDirection::In, 10, 50, false, "", Row{10, 10, 50, 5}},
        {"second receipt averages", "A", StockDirection::In, 10, 70, false, "", Row{20, 20, 120, 6}},
        {"average rounds half away", "B", StockDirection::In, 3, 10, false, "", Row{3, 3, 10, 3.33}},
        {"cancel back to zero keeps the average", "B", StockDirection::Out, 3, 10, false, "", Row{0, 0, 0, 3.33}},
        {"receipt", "C", StockDirection::In, 5, 10, false, "", Row{5, 5, 10, 2}},
        {"sale of 3 at cost", "C", StockDirection::Out, 3, 6, false, "", Row{2, 2, 4, 2}},
        {"cancelling the sold receipt is refused", "C", StockDirection::Out, 5, 10, false,
         "取消审核后，当前行药品的可用库存数量(2)将为负数！", Row{2, 2, 4, 2}},
        {"allowed, it goes negative and keeps the average", "C", StockDirection::Out, 5, 10, true, "",
         Row{-3, -3, -6, 2}},
        {"taking from an empty key is refused and leaves no row", "D", StockDirection::Out, 1, 1, false,
         "取消审核后，当前行药品的可用库存数量(0)将为负数！", std::nullopt},
        {"fractional stock", "E", StockDirection::In, 2.5, 7.25, false, "", Row{2.5, 2.5, 7.25, 2.9}},
        {"refusal names the fraction", "E", StockDirection::Out, 3, 1, false,
         "取消审核后，当前行药品的可用库存数量(2.5)将为负数！", Row{2.5, 2.5, 7.25, 2.9}},
    };
    lumora::testing::ScriptedPrompter quiet; // the posting itself shows nothing
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // Each step gets a transaction and a poster of its own, so a step can rely on nothing but
        // the rows that earlier ones committed.
        const QString refusal =
            audit({line(QLatin1String(s.batch), s.direction, s.quantity, s.value)},
                  StockRules{.priceDecimals = 2, .allowNegativeStock = s.allowNegative});
        EXPECT_EQ(refusal, QString::fromUtf8(s.refusal));
        const std::optional<Row> row = stored(QLatin1String(s.batch));
        // A mismatch ends the whole test, because later steps on that batch would start from wrong
        // figures. For batch D both sides are empty, and the figures are skipped below.
        ASSERT_EQ(row.has_value(), s.after.has_value());
        if (!row)
            continue;
        EXPECT_DOUBLE_EQ(row->kcsl, s.after->kcsl);
        EXPECT_DOUBLE_EQ(row->kysl, s.after->kysl);
        EXPECT_DOUBLE_EQ(row->kcje, s.after->kcje);
        EXPECT_DOUBLE_EQ(row->cbjj, s.after->cbjj);
    }
    // Nothing was queued to be shown later either.
    EXPECT_EQ(core::DeferredMessageCount(), 0);
}

TEST_P(StockPostingTest, LinesNotKeptInStockAndRepeatedKeys)
{
    StockPoster poster(main());
    {
        db::Transaction tx(main());
        // Cost method N, in either case, makes post() return false and write nothing. The Out line
        // isn't refused although the key is empty, so the stock check doesn't apply to such lines.
        EXPECT_FALSE(poster.post(line(QStringLiteral("A"), StockDirection::In, 10, 50, QStringLiteral("N"))));
        EXPECT_FALSE(poster.post(line(QStringLiteral("A"), StockDirection::Out, 10, 50, QStringLiteral("n"))));
        tx.commit();
    }
    EXPECT_EQ(stockRows(), 0);

    // Two lines of one document with the same key post twice to one row.
    StockFigures first, second;
    {
        db::Transaction tx(main());
        // The second post must see the row that the first one wrote in the still open transaction;
        // otherwise it would try to create the key again.
        ASSERT_TRUE(poster.post(line(QStringLiteral("A"), StockDirection::In, 4, 10), &first));
        ASSERT_TRUE(poster.post(line(QStringLiteral("A"), StockDirection::In, 6, 20), &second));
        tx.commit();
    }
    EXPECT_TRUE(first.created);
    EXPECT_FALSE(second.created);
    EXPECT_DOUBLE_EQ(second.kcsl, 10);
    // (10 + 20) / (4 + 6) = 3.
    EXPECT_DOUBLE_EQ(second.cbjj, 3);
    EXPECT_EQ(stockRows(), 1);
    ASSERT_TRUE(stored(QStringLiteral("A")));
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("A"))->kcje, 30);

    // Rows written by others may hold nulls; they count as 0. Reserved stock is not available.
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "Y1"}, {"SCPH", "R"},
                                        {"KCSL", 5}, {"YDSL", 5}, {"KYSL", 0}});
    // The check goes by KYSL and not by KCSL: 5 pieces are there, but with 0 available even 1 is
    // refused.
    EXPECT_EQ(audit({line(QStringLiteral("R"), StockDirection::Out, 1, 0)}, StockRules{}),
              QStringLiteral("取消审核后，当前行药品的可用库存数量(0)将为负数！"));
    {
        db::Transaction tx(main());
        ASSERT_TRUE(poster.post(line(QStringLiteral("R"), StockDirection::In, 5, 10)));
        tx.commit();
    }
    // The receipt adds 5 to both quantities, so KYSL is 5 and KCSL 10. The null KCJE counts as 0,
    // and the average is 10 / 10 = 1, taken over KCSL; over KYSL it would be 2.
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("R"))->kysl, 5);
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("R"))->cbjj, 1);
}

TEST_P(StockPostingTest, OnlyASaleRefusesAStoppedRowAndReservationsMoveExistingRowsOnly)
{
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "Y1"}, {"SCPH", "S"},
                                        {"KCSL", 5}, {"KYSL", 5}, {"KCJE", 10}, {"CBJJ", 2}, {"ZT", 1}});
    StockPosting sale = line(QStringLiteral("S"), StockDirection::Out, 1, 2);
    // Refusing a stopped row is asked for by the posting itself. The receipt further down leaves
    // the flag unset and goes through on the same row.
    sale.refuseStopped = true;
    EXPECT_EQ(audit({sale}, StockRules{}), kStoppedRowMessage);
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("S"))->kcsl, 5);
    // A receipt or a cancel of a stopped batch posts; a sale is refused on a row lock() took too.
    EXPECT_TRUE(audit({line(QStringLiteral("S"), StockDirection::In, 1, 2)}, StockRules{}).isEmpty());
    {
        StockPoster poster(main(), StockRules{});
        db::Transaction tx(main());
        // Locking reads the row ahead of the posting, so this covers the path where post() meets a
        // row it already holds. The transaction is left uncommitted.
        poster.lock({StockLock{key(QStringLiteral("S")), QStringLiteral("主仓库")}});
        EXPECT_THROW(poster.post(sale), core::BusinessError);
    }
    // The 5 inserted plus the receipt of 1; neither attempt at a sale took anything off.
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("S"))->kcsl, 6);

    // An order's reservation row: released (available back, or 0 once the reservation is spent)
    // and restored; a key without a row is left without one.
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", ""}, {"YPBM", "Y1"}, {"SCPH", "XDD1"},
                                        {"KCSL", 0}, {"KYSL", 0}, {"YDSL", 4}, {"KCJE", 0}, {"CBJJ", 0}});
    const StockKey reserved{QStringLiteral("01"), QString::fromLatin1(""), QStringLiteral("Y1"), QStringLiteral("XDD1")};
    // Gives KYSL/YDSL as one text, or an empty string when the row is missing.
    auto reservation = [&] {
        QSqlQuery q = conn().query(QStringLiteral("select KYSL,YDSL from KC_KCDTB where SCPH='XDD1'"));
        return q.next() ? QString::number(q.value(0).toDouble()) + QLatin1Char('/') + QString::number(q.value(1).toDouble())
                        : QString();
    };
    StockPoster poster(main(), StockRules{});
    // The row starts at 0/4. Releasing 3 gives 3/1. Releasing 3 again takes YDSL to 1 - 3 = -2,
    // and since that is below zero KYSL becomes 0 instead of 6. Restoring 3 then simply reverses
    // the signs: 0 - 3 = -3 and -2 + 3 = 1.
    const struct
    {
        double quantity;
        ReservationMove move;
        const char *after; // KYSL/YDSL
    } moves[] = {
        {3, ReservationMove::Release, "3/1"},
        {3, ReservationMove::Release, "0/-2"},
        {3, ReservationMove::Restore, "-3/1"},
    };
    auto move = [&](const StockKey &key, double quantity, ReservationMove how) {
        db::Transaction tx(main());
        const bool moved = poster.postReservation(key, quantity, how);
        tx.commit();
        return moved;
    };
    for (const auto &m : moves) {
        EXPECT_TRUE(move(reserved, m.quantity, m.move));
        EXPECT_EQ(reservation(), QLatin1String(m.after)) << m.quantity;
    }
    // Compared with a count taken just before, as the table already holds rows from the steps
    // above.
    const int rows = stockRows();
    EXPECT_FALSE(move({QStringLiteral("01"), QString::fromLatin1(""), QStringLiteral("Y1"), QStringLiteral("XDD2")}, 1,
                      ReservationMove::Release));
    EXPECT_EQ(stockRows(), rows);
}

TEST_P(StockPostingTest, AFailedPostingRollsBackTheWholeDocument)
{
    ASSERT_EQ(audit({line(QStringLiteral("A"), StockDirection::In, 10, 50)}, StockRules{}), QString());
    // Can be dereferenced because the ASSERT above ends the test when the first receipt wasn't
    // posted.
    const Row before = *stored(QStringLiteral("A"));

    // A new row and a change are posted before a later line of the same audit is refused.
    EXPECT_EQ(audit({line(QStringLiteral("NEW"), StockDirection::In, 1, 1),
                     line(QStringLiteral("A"), StockDirection::In, 5, 5),
                     line(QStringLiteral("A"), StockDirection::Out, 100, 5)},
                    StockRules{}),
              QStringLiteral("取消审核后，当前行药品的可用库存数量(15)将为负数！"));
    // The refusal named 15, that is 10 + 5 from the line before it, so the lines did take effect
    // inside the transaction. After the rollback NEW is gone and A is back at its earlier figures.
    EXPECT_FALSE(stored(QStringLiteral("NEW")));
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("A"))->kcsl, before.kcsl);
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("A"))->kcje, before.kcje);

    // A database failure after a posting dooms the caller's transaction just the same.
    StockPoster poster(main());
    // The failing insert throws before commit() is reached, and leaving the block destroys the
    // open transaction together with the posting made in it.
    EXPECT_THROW(
        {
            db::Transaction tx(main());
            poster.post(line(QStringLiteral("A"), StockDirection::In, 5, 5));
            main().execute(QStringLiteral("insert into NO_SUCH_TABLE values (1)"));
            tx.commit();
        },
        db::DbError);
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("A"))->kcsl, before.kcsl);

    // Only the descriptive columns can be named.
    StockPosting bad = line(QStringLiteral("A"), StockDirection::In, 1, 1);
    // KCSL is one of the figures the posting works out itself. Letting a caller supply it would
    // bypass the arithmetic, so the name is rejected with invalid_argument, which is not a
    // BusinessError and so would not come back from audit() as a refusal.
    bad.copied.insert(QStringLiteral("KCSL"), 99);
    EXPECT_THROW(
        {
            db::Transaction tx(main());
            poster.post(bad);
        },
        std::invalid_argument);
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("A"))->kcsl, before.kcsl);
}

TEST_P(StockPostingTest, AnAverageTooLargeIsStoredAsZeroAndReportedAfterwards)
{
    StockPoster poster(main());
    lumora::testing::ScriptedPrompter responder;
    {
        db::Transaction tx(main());
        // 100000000 / 0.0001 = 1000000000000, the number in the warning. The line is still posted:
        // the average alone falls back to 0, and the amount is stored in full.
        ASSERT_TRUE(poster.post(line(QStringLiteral("A"), StockDirection::In, 0.0001, 100000000)));
        tx.commit();
    }
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("A"))->cbjj, 0);
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("A"))->kcje, 100000000);
    ASSERT_EQ(poster.warnings(), QStringList{QStringLiteral("[成本均价]的值[1000000000000]超出允许范围！")});

    responder.expectMessage(QStringLiteral("[成本均价]的值[1000000000000]超出允许范围！"), ui::Answer::Ok)
        .withCaption(QStringLiteral("提示："))
        .withIcon(ui::Icon::Warning);
    // Called after the commit, so no transaction is open while the user reads the message. Showing
    // the warnings also empties the list.
    poster.showWarnings(nullptr);
    EXPECT_TRUE(poster.warnings().isEmpty());
}

// Two offices audit documents of one stock row at the same moment, each on its own connection.
TEST_P(StockPostingTest, ConcurrentPostingsToOneRowAllLand)
{
    // OLD exists beforehand, so both threads update it, while the NEW rows don't exist yet and
    // both threads may try to create them.
    ASSERT_EQ(audit({line(QStringLiteral("OLD"), StockDirection::In, 100, 100)}, StockRules{}), QString());
    constexpr int kRounds = 12;
    const db::ConnectionParams params = accountSet().params();
    std::barrier start(2);
    std::mutex failureLock;
    QStringList failures;

    auto office = [&](int which) {
        try {
            // Opened inside the thread because a Qt SQL connection may be used just by the thread
            // that created it.
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            StockPoster poster(*own, StockRules{});
            for (int round = 0; round < kRounds; ++round) {
                // Both offices wait here before opening their transactions, so the two collide
                // anew in every round. Both then post OLD first and the NEW row second; opposite
                // orders could deadlock.
                start.arrive_and_wait();
                db::Transaction tx(*own);
                poster.post(line(QStringLiteral("OLD"), StockDirection::In, 1, 2));
                poster.post(line(QStringLiteral("NEW%1").arg(round), StockDirection::In, 1, 3 + which));
                // Holding the locks a while gives the other office every chance to read stale rows.
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                tx.commit();
            }
        } catch (const std::exception &e) {
            const std::lock_guard<std::mutex> guard(failureLock);
            failures << QString::fromUtf8(e.what());
            // Leaves the barrier for good, or the other office would wait forever for a partner
            // that has stopped. The exception is caught and kept as text because one that escapes
            // a thread ends the process.
            start.arrive_and_drop();
        }
    };
    std::thread first(office, 0), second(office, 1);
    first.join();
    second.join();
    // Both threads are joined by now, so the list can be read without the mutex.
    ASSERT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();

    const std::optional<Row> old = stored(QStringLiteral("OLD"));
    ASSERT_TRUE(old);
    // Two offices add 1 piece for 2 in each of 12 rounds: 100 + 24 = 124 pieces and 100 + 48 = 148
    // in amount. A lost update would leave less.
    EXPECT_DOUBLE_EQ(old->kcsl, 100 + 2 * kRounds);
    EXPECT_DOUBLE_EQ(old->kysl, 100 + 2 * kRounds);
    EXPECT_DOUBLE_EQ(old->kcje, 100 + 4 * kRounds);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::optional<Row> fresh = stored(QStringLiteral("NEW%1").arg(round));
        ASSERT_TRUE(fresh);
        // One piece at 3 and one at 4 make 2 pieces for 7, average 3.5, whichever office came
        // first.
        EXPECT_DOUBLE_EQ(fresh->kcsl, 2);
        EXPECT_DOUBLE_EQ(fresh->kcje, 7);
        EXPECT_DOUBLE_EQ(fresh->cbjj, 3.5);
    }
    // OLD and 12 NEW rows, 13 in total; a key inserted by both offices would show here as an extra
    // row.
    EXPECT_EQ(stockRows(), 1 + kRounds);
}

LUMORA_INSTANTIATE_ENGINES(StockPostingTest);

} // namespace
