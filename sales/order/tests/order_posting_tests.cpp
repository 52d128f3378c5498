/*
 * Drives sales orders through save, audit and cancel and checks the resulting database rows. An
 * audit is expected to write a reservation and book any advance on the customer, and a cancel to
 * take both back. Tests save through the fixture, post through order() or slip(), then read
 * headers, reservations and partner figures back with SQL. Since order() keeps the order it last
 * loaded, a test that changes rows by another route calls open() again before posting. The
 * concurrency suite repeats the postings from threads with their own connections, where the
 * outcome depends on row locks.
 */
#include "sales/order/tests/order_fixture.h"

#include "testing/books.h"
#include "testing/document_fixture.h"

#include <barrier>
#include <chrono>
#include <optional>
#include <functional>
#include <thread>
#include <vector>

using namespace lumora;
using namespace lumora::sales;
using namespace lumora::documents;
using lumora::sales::testing::OrderLine;
using lumora::sales::testing::Reservation;
using lumora::sales::testing::SlipLine;

namespace {

class OrderPostingTest : public sales::testing::OrderTest
{
protected:
    // The column name is spliced into the SQL because a placeholder can bind only a value; callers
    // pass literals. The order number is bound.
    QString orderHeader(const QString &number, const char *column)
    {
        return text(QStringLiteral("select %1 from XDD_ZB where ID=?").arg(QLatin1String(column)), {number});
    }
};

// All cases share one database, so each sets the batch first and ends with a cancel that returns
// what it reserved. The expected availability is stock minus reservation: lines of 3 and 4 give 10
// - 7 = 3, and 10 ordered from a stock of 4 gives -6, which the audit must accept.
TEST_P(OrderPostingTest, TheAuditReservesPerDrugOnTheStockDepartmentAndTheCancelGivesItBack)
{
    const struct
    {
        const char *name;
        double stock; // of batch P1
        QList<OrderLine> lines;
        QString department;
        double reservedY1;
        double availableY1; // after the audit
    } cases[] = {
        {"two lines of one drug, one row", 10, {OrderLine{.quantity = 3}, OrderLine{.quantity = 4}}, "01", 7, 3},
        {"a drug not kept in stock reserves nothing", 10, {OrderLine{.quantity = 1}, OrderLine{.drug = "Y3", .costMethod = "N"}},
         "01", 1, 9},
        {"a clinic reserves on its parent", 10, {OrderLine{.quantity = 2}}, "0102", 2, 8},
        {"no availability check", 4, {OrderLine{.quantity = 10}}, "01", 10, -6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both quantities start equal, so a later gap between available() and the batch's own
        // figures can come only from reservations.
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=? where SCPH='P1'"), {c.stock, c.stock});
        const QString number = saveOrder(c.lines, {{"BMBM", c.department}});
        const Outcome audited = order().audit(PostingInput::fromSession());
        ASSERT_TRUE(audited.done()) << audited.text.toStdString();
        EXPECT_EQ(orderHeader(number, "SH"), QStringLiteral("T"));
        const Reservation r = reservation(number);
        EXPECT_TRUE(r.exists);
        // The reservation row carries the quantity twice, as ydsl and negated in kysl, so summing
        // kysl over batch and reservation rows gives what is left: 10 + (-7) = 3.
        EXPECT_DOUBLE_EQ(r.ydsl, c.reservedY1);
        EXPECT_DOUBLE_EQ(r.kysl, -c.reservedY1);
        EXPECT_EQ(r.warehouseName, kReservationWarehouseName);
        EXPECT_DOUBLE_EQ(available(), c.availableY1);
        // The batch itself is not touched: the order moves no stock.
        EXPECT_DOUBLE_EQ(stock().kcsl, c.stock);
        EXPECT_DOUBLE_EQ(stock().kysl, c.stock);
        EXPECT_FALSE(reservation(number, QStringLiteral("Y3")).exists);
        // In the clinic case the order is on 0102, yet its row must be under 01; this fails if the
        // audit reserves on the ordering department.
        EXPECT_FALSE(reservation(number, QStringLiteral("Y1"), QStringLiteral("0102")).exists);

        const Outcome cancelled = order().cancel(PostingInput::fromSession());
        ASSERT_TRUE(cancelled.done()) << cancelled.text.toStdString();
        EXPECT_EQ(orderHeader(number, "SH"), QStringLiteral("F"));
        const Reservation back = reservation(number);
        EXPECT_TRUE(back.exists) << "a released row stays";
        EXPECT_DOUBLE_EQ(back.ydsl, 0);
        EXPECT_DOUBLE_EQ(back.kysl, 0);
        EXPECT_DOUBLE_EQ(available(), c.stock);
        // A second audit finds the row and reserves again.
        ASSERT_TRUE(order().audit(PostingInput::fromSession()).done());
        EXPECT_DOUBLE_EQ(reservation(number).ydsl, c.reservedY1);
        // Gives the second reservation back, otherwise the next case would start with less
        // available than its stock.
        ASSERT_TRUE(order().cancel(PostingInput::fromSession()).done());
    }
}

TEST_P(OrderPostingTest, TheAdvanceIsBookedOnTheCustomerWithItsSettlementRow)
{
    // Captured before either order is posted and handed to CheckBooks after the second audit, so
    // that differences already in the seeded data can be told from those the posting makes.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    const QString without = saveOrder({OrderLine{}});
    ASSERT_TRUE(order().audit(PostingInput::fromSession()).done());
    // Without an advance WJS stays NULL after the audit; a written 0 would fail here.
    EXPECT_TRUE(value(QStringLiteral("select WJS from XDD_ZB where ID=?"), {without}).isNull());
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YUSYE"), 0);

    const QString with = saveOrder({OrderLine{}}, {{"YJS", 10}});
    // The settlement row is there as soon as the order is saved; the customer's figures are
    // checked only after the audit.
    EXPECT_EQ(text(QStringLiteral("select BM from XDD_JS where ID=? and XH=1"), {with}), QStringLiteral("C0"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select JSJE from XDD_JS where ID=?"), {with}), 10);
    ASSERT_TRUE(order().audit(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select WJS from XDD_ZB where ID=?"), {with}), 10);
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YUSYE"), 10);
    // The advance moves the two partner figures in opposite directions: 10 received gives YUSYE 10
    // and WLYE -10, and the cancel must bring both to 0.
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "WLYE"), -10);
    EXPECT_EQ(orderHeader(with, "SHR"), QStringLiteral("管理员"));
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));
    ASSERT_TRUE(order().cancel(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YUSYE"), 0);
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "WLYE"), 0);
}

// Each case breaks one rule and names the exact refusal and the field it points at, which is empty
// when the fault lies in the lines. The default line totals 15, so an advance of 15.01 is refused
// while the closing save with exactly 15 must pass.
TEST_P(OrderPostingTest, TheSaveChecksTheHeaderTheAdvanceAndTheLines)
{
    const struct
    {
        QList<OrderLine> lines;
        QVariantMap header;
        QString refusal;
        QString field;
    } cases[] = {
        {{OrderLine{}}, {{"DWBM", QVariant()}}, "请先填写[客户]！", "DWBM"},
        {{OrderLine{}}, {{"JBRBM", QVariant()}}, "请先填写[业务员]！", "JBRBM"},
        {{OrderLine{}}, {{"JSFSBM", QVariant()}}, "请先填写[结算方式]！", "JSFSBM"},
        {{OrderLine{}}, {{"YJS", 15.01}}, "[预收]不能大于[总合计]！", "YJS"},
        {{OrderLine{}, OrderLine{.drug = "Y3", .quantity = 0, .costMethod = "N"}}, {},
         "当前行的[数量(必须大于零)]还没有填写呢！", {}},
        {{}, {}, "还没有填写药品明细呢！", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusal.toStdString());
        // Called id because number() is needed below, and a local of that name would hide it.
        const QString id = fillOrder(c.lines, c.header);
        const Outcome saved = order().save(SaveMode::Button);
        EXPECT_EQ(saved.status, Outcome::Status::Refused);
        EXPECT_EQ(saved.text, c.refusal);
        EXPECT_EQ(saved.field, c.field);
        // A refused save must leave no header row behind, not even a partial one.
        EXPECT_EQ(number(QStringLiteral("select count(*) from XDD_ZB where ID=?"), {id}), 0);
    }
    // The advance may equal the total.
    saveOrder({OrderLine{}}, {{"YJS", 15}});
}

// Each case alters an audited order directly in the database to imitate later work on it. The
// figures stay consistent with the order: 4 + 6 is the advance of 10, and 1 + 2 is the default
// line of 3.
TEST_P(OrderPostingTest, TheCancelIsRefusedOncePostedSettledOrDelivered)
{
    const struct
    {
        const char *name;
        QString change; // on the audited order
        QString refusal;
    } cases[] = {
        {"posted", "update XDD_ZB set PZH='记-1' where ID=?", "该单已记帐，取消审核前，请先反记帐(编制)！"},
        {"settled", "update XDD_ZB set EJS=4,WJS=6 where ID=?", "该单已有其它相关结算记录，不能取消审核！"},
        {"delivered", "update XDD_MX set YFSL=1,WFSL=2 where ID=?", kOrderDeliveredMessage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString number = saveOrder({OrderLine{}}, {{"YJS", 10}});
        ASSERT_TRUE(order().audit(PostingInput::fromSession()).done());
        main().execute(c.change, {number});
        // The update went past the engine, so the order is loaded again before the cancel is
        // tried.
        order().open(number);
        EXPECT_EQ(order().cancel(PostingInput::fromSession()).text, c.refusal);
        EXPECT_EQ(orderHeader(number, "SH"), QStringLiteral("T"));
        EXPECT_DOUBLE_EQ(reservation(number).ydsl, 3);
    }
    // Three refused cancels leave three advances of 10 on the customer.
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YUSYE"), 30);
}

TEST_P(OrderPostingTest, AFailedAuditLeavesNoReservationAndNoAdvance)
{
    const QString number = saveOrder({OrderLine{}, OrderLine{.drug = "Y3", .costMethod = "N"}}, {{"YJS", 5}});
    // The audit has to update the customer's row to book the advance, so blocking updates of C01
    // makes it break off after the order itself has passed its checks.
    lumora::testing::RefuseUpdates(main(), QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("C01"));
    const Outcome audited = order().audit(PostingInput::fromSession());
    // Failed is the status for a database error; a broken business rule gives Refused, as in the
    // save checks.
    EXPECT_EQ(audited.status, Outcome::Status::Failed);
    EXPECT_EQ(orderHeader(number, "SH"), QStringLiteral("F"));
    EXPECT_FALSE(reservation(number).exists) << "the row made for the order went with the rollback";
    EXPECT_TRUE(value(QStringLiteral("select WJS from XDD_ZB where ID=?"), {number}).isNull());
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YUSYE"), 0);
    // The engine's own state must follow the rollback too, not just the rows.
    EXPECT_FALSE(order().audited());
}

// Follows one order of 5 through a delivery of 3: the reservation falls to 2, returns to 5 when
// the slip is cancelled, and reaches 0 only with the order's own cancel.
TEST_P(OrderPostingTest, ADeliveryReleasesItsShareAndTheCancelWaitsForTheSlipsCancel)
{
    const QString id = saveOrder({OrderLine{.quantity = 5}});
    ASSERT_TRUE(order().audit(PostingInput::fromSession()).done());
    saveSlip({SlipLine{}}, QStringLiteral("C01"), {}, {{"ID_DHD", id}});
    ASSERT_TRUE(audit().done());
    EXPECT_DOUBLE_EQ(reservation(id).ydsl, 2);
    EXPECT_DOUBLE_EQ(reservation(id).kysl, -2);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select YFSL from XDD_MX where ID=?"), {id}), 3);

    // The slip's audit changed the order's lines after order() had loaded them, hence the reload
    // here and again after the slip's cancel.
    order().open(id);
    EXPECT_EQ(order().cancel(PostingInput::fromSession()).text, kOrderDeliveredMessage);
    ASSERT_TRUE(slip().cancel(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(reservation(id).ydsl, 5);
    order().open(id);
    ASSERT_TRUE(order().cancel(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(reservation(id).ydsl, 0);
    EXPECT_DOUBLE_EQ(reservation(id).kysl, 0);
    EXPECT_DOUBLE_EQ(available(), 10);
}

// Two offices, each on its own connection, at the same moment.
class OrderConcurrencyTest : public OrderPostingTest
{
protected:
    void SetUp() override
    {
        OrderPostingTest::SetUp();
        // A skip or fatal failure in the base SetUp leaves only that function, so it has to be
        // tested here before engine() is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (engine() != db::Engine::PostgreSQL)
            GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    }

    // Each action on its own connection, all released together; "done" or the outcome's text.
    QStringList race(const std::vector<std::function<Outcome(db::Connection &)>> &actions)
    {
        // Sized before the threads start: each one writes only its own element, so no lock is
        // needed and nothing reallocates.
        std::vector<Outcome> outcomes(actions.size());
        // Counts one arrival per action. Connections are opened before the wait, so connecting
        // time does not spread out the starts.
        std::barrier start(std::ptrdiff_t(actions.size()));
        const db::ConnectionParams params = accountSet().params();
        std::vector<std::thread> offices;
        // n is captured by value because the loop moves on while the threads run; the rest is
        // captured by reference and outlives them through the joins below.
        for (size_t n = 0; n < actions.size(); ++n)
            offices.emplace_back([&, n] {
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                start.arrive_and_wait();
                outcomes[n] = actions[n](*own);
            });
        for (std::thread &t : offices)
            t.join();
        QStringList out;
        for (const Outcome &o : outcomes)
            out << (o.done() ? QStringLiteral("done") : o.text);
        return out;
    }

    // Number and direction are copied into the closure, which runs on another thread. The engine
    // is built there on that thread's connection, so racing actions share no engine state.
    static std::function<Outcome(db::Connection &)> orderAction(const QString &number, AuditDirection direction)
    {
        return [number, direction](db::Connection &c) {
            auto engine = makeEngine(c);
            engine->open(number);
            const PostingInput input = PostingInput::fromSession();
            return direction == AuditDirection::Audit ? engine->post(direction, input) : engine->cancel(input);
        };
    }
};

TEST_P(OrderConcurrencyTest, OneOrderAuditedTwiceReservesOnce)
{
    const QString number = saveOrder({OrderLine{.quantity = 4}}, {{"YJS", 10}});
    QStringList outcomes = race({orderAction(number, AuditDirection::Audit), orderAction(number, AuditDirection::Audit)});
    // Either thread may win; sorting makes the comparison independent of which one did.
    outcomes.sort();
    EXPECT_EQ(outcomes, (QStringList{QStringLiteral("done"), kStateChangedMessage}));
    EXPECT_DOUBLE_EQ(reservation(number).ydsl, 4);
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YUSYE"), 10);
}

// Orders do not check availability, so neither may be turned away: 5 - 5 - 5 leaves -5, and each
// order keeps its own reservation of 5.
TEST_P(OrderConcurrencyTest, TwoOrdersForTheLastFiveUnitsBothReserve)
{
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=5,KYSL=5 where SCPH='P1'"));
    const QString a = saveOrder({OrderLine{.quantity = 5}});
    const QString b = saveOrder({OrderLine{.quantity = 5}});
    EXPECT_EQ(race({orderAction(a, AuditDirection::Audit), orderAction(b, AuditDirection::Audit)}),
              (QStringList{QStringLiteral("done"), QStringLiteral("done")}));
    EXPECT_DOUBLE_EQ(available(), -5);
    EXPECT_DOUBLE_EQ(reservation(a).ydsl, 5);
    EXPECT_DOUBLE_EQ(reservation(b).ydsl, 5);
}

// Both arrive while a third office holds the order's header; the one that queued first gets it
// first, so each round decides the order of arrival.
TEST_P(OrderConcurrencyTest, AnOrdersCancelAndADeliveryAgainstItOneWins)
{
    for (const bool cancelFirst : {true, false}) {
        SCOPED_TRACE(cancelFirst ? "cancel first" : "delivery first");
        // Fixes the batch for each round, so the stock checked below is 10 without the delivery
        // and 10 - 3 = 7 with it.
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=10,KYSL=10,KCJE=20 where SCPH='P1'"));
        const QString id = saveOrder({OrderLine{.quantity = 5}});
        ASSERT_TRUE(order().audit(PostingInput::fromSession()).done());
        const QString slipNumber = saveSlip({SlipLine{}}, QStringLiteral("C01"), {}, {{"ID_DHD", id}});

        const db::ConnectionParams params = accountSet().params();
        std::unique_ptr<db::Connection> holder = db::Connection::open(params);
        // Keeps the row lock taken by the next statement until the commit. Being declared after
        // its connection, it is also destroyed before it.
        std::optional<db::Transaction> held(std::in_place, *holder);
        holder->query(QStringLiteral("select ID from XDD_ZB where ID=? for update"), {id});
        // Each thread writes one of these, and they are read only after both joins.
        Outcome cancel, delivery;
        auto runCancel = [&] {
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            cancel = orderAction(id, AuditDirection::Cancel)(*own);
        };
        auto runDelivery = [&] {
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            DocumentEngine s(*FindDocumentKind(kSalesSlipKind), *own);
            s.open(slipNumber);
            delivery = s.post(AuditDirection::Audit, PostingInput::fromSession());
        };
        // The two lambdas have different types, so both are wrapped in std::function to give the
        // conditional one common type.
        std::thread first(cancelFirst ? std::function<void()>(runCancel) : std::function<void()>(runDelivery));
        // This pause lets the first thread reach the lock before the second starts; the next one
        // lets the second queue behind it.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::thread second(cancelFirst ? std::function<void()>(runDelivery) : std::function<void()>(runCancel));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // Must come before the joins: both threads wait for this lock and would never finish
        // otherwise.
        held->commit();
        first.join();
        second.join();

        const Reservation r = reservation(id);
        const double delivered = number(QStringLiteral("select YFSL from XDD_MX where ID=?"), {id});
        const double open = number(QStringLiteral("select WFSL from XDD_MX where ID=?"), {id});
        // With the cancel first, the delivery finds an unaudited order and is refused, so all 5
        // units stay open and the stock stays at 10.
        if (cancelFirst) {
            EXPECT_TRUE(cancel.done()) << cancel.text.toStdString();
            EXPECT_EQ(delivery.text, QStringLiteral("销售订货单[") + id + QStringLiteral("]未审核，不能出库！"));
            EXPECT_DOUBLE_EQ(r.ydsl, 0);
            EXPECT_DOUBLE_EQ(r.kysl, 0);
            EXPECT_DOUBLE_EQ(delivered, 0);
            EXPECT_DOUBLE_EQ(open, 5);
            EXPECT_EQ(orderHeader(id, "SH"), QStringLiteral("F"));
            EXPECT_DOUBLE_EQ(stock().kcsl, 10);
        } else {
            // With the delivery first, 3 of 5 units are out, 2 stay reserved, and the cancel is
            // refused with the order still audited.
            EXPECT_TRUE(delivery.done()) << delivery.text.toStdString();
            EXPECT_EQ(cancel.text, kOrderDeliveredMessage);
            EXPECT_DOUBLE_EQ(r.ydsl, 2);
            EXPECT_DOUBLE_EQ(r.kysl, -2);
            EXPECT_DOUBLE_EQ(delivered, 3);
            EXPECT_DOUBLE_EQ(open, 2);
            EXPECT_EQ(orderHeader(id, "SH"), QStringLiteral("T"));
            EXPECT_DOUBLE_EQ(stock().kcsl, 7);
        }
    }
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(OrderPostingTest);
// A derived fixture is a suite of its own: it needs its own instantiation and does not rerun the
// base suite's tests.
LUMORA_INSTANTIATE_ENGINES(OrderConcurrencyTest);
