/*
 * Checks that cancelling the receipt of a stock transfer and generating its voucher cannot both
 * succeed. The fixture prepares transfers that are audited and received, generate() posts them
 * through whatever connection it is given, and cancelReceipt() works on the main connection. One
 * test runs the steps in a fixed order to pin each refusal. The other lets two threads collide and
 * accepts either winner, as long as the stored transfer and the voucher agree.
 */
#include "accounting/generation.h"
#include "accounting/tests/generation_fixture.h"
#include "inventory/transfer/tests/transfer_fixture.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

namespace lumora::accounting {
namespace {

const QString kReceiptRefusal = QStringLiteral("该单已记帐，取消收货前，请先反记帐(编制)！");

// A transfer audited and received, posted by generation on another connection while its
// receipt is cancelled.
class TransferRaceTest : public inventory::testing::TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The mapping has to be stored before generate() runs, because that reads the business
        // accounts from the database on each call.
        testing::MapBusinessAccounts(main());
        // With this setting a transfer is posted after its receipt and not after its audit alone,
        // which is the rule both tests rest on.
        core::Settings().TransferNeedsReceipt = true;
        // Enough at the same cost for every round's transfer.
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=KCSL+1000,KYSL=KYSL+1000,KCJE=KCJE+5000 "
                                      "where BMBM=? and YPBM=?"),
                       {QStringLiteral("01"), QStringLiteral("Y1")});
    }

    QString receivedTransfer()
    {
        const QString number = saveTransfer({inventory::testing::TransferLine{}});
        doc().open(number);
        // EXPECT is used here because ASSERT returns without a value and does not compile in a
        // function that returns a QString.
        EXPECT_TRUE(doc().audit(documents::PostingInput::fromSession()).done());
        // Listed after the audit, so that the confirmation works on the audited state.
        Listed l = listed(main(), number);
        EXPECT_TRUE(inventory::ConfirmTransferReceipt(main(), documents::PostingInput::fromSession(), *l.header,
                                                      l.lines.get(), std::nullopt)
                        .done());
        return number;
    }

    documents::Outcome cancelReceipt(const QString &number)
    {
        // The row is read right before the cancel, so a voucher that is already committed is
        // visible in it. One committed between this read and the cancel has to be caught against
        // the stored row.
        Listed l = listed(main(), number);
        return inventory::CancelTransferReceipt(main(), documents::PostingInput::fromSession(), *l.header,
                                                l.lines.get());
    }

    // Takes the connection as a parameter and touches no fixture state, so a second thread can
    // call it on a connection of its own.
    static KindOutcome generate(db::Connection &connection)
    {
        return GenerateKind(connection,
                            {QDate(2026, 12, 21), QStringLiteral("0000"), QStringLiteral("管理员"),
                             BusinessAccounts::read(connection)},
                            QStringLiteral("DBD"), QStringLiteral("调拨单"));
    }

    QString stored(const char *column, const QString &number)
    {
        // A placeholder cannot stand for a column name, so the name is put into the text while the
        // number stays bound.
        return main()
            .scalar(QStringLiteral("select %1 from DBD_ZB where ID=?").arg(QLatin1String(column)), {number})
            .toString();
    }
};

TEST_P(TransferRaceTest, AReceiptIsPostedOnceConfirmedAndThenKeepsItsReceipt)
{
    const QString number = saveTransfer({inventory::testing::TransferLine{}});
    doc().open(number);
    ASSERT_TRUE(doc().audit(documents::PostingInput::fromSession()).done());
    // Audited but not received: not posted.
    EXPECT_EQ(generate(conn()).documents, 0);
    Listed l = listed(main(), number);
    ASSERT_TRUE(inventory::ConfirmTransferReceipt(main(), documents::PostingInput::fromSession(), *l.header,
                                                  l.lines.get(), std::nullopt)
                    .done());
    // A list read before the voucher: the stored number stops its cancel.
    Listed before = listed(main(), number);
    ASSERT_EQ(generate(conn()).documents, 1);
    // The old list row still shows no voucher, so the refusal must come from comparing it with the
    // stored row. The fresh row read by cancelReceipt() already knows of the voucher and gets the
    // more exact message.
    const documents::Outcome stale = inventory::CancelTransferReceipt(
        main(), documents::PostingInput::fromSession(), *before.header, before.lines.get());
    EXPECT_FALSE(stale.done());
    EXPECT_EQ(stale.text.toStdString(), documents::kStateChangedMessage.toStdString());
    const documents::Outcome fresh = cancelReceipt(number);
    EXPECT_EQ(fresh.text.toStdString(), kReceiptRefusal.toStdString());
    EXPECT_EQ(stored("QR", number), QStringLiteral("T"));
}

TEST_P(TransferRaceTest, AReceiptCancelRacingGenerationEitherCancelsOrIsRefused)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers";
    // Copied before the thread starts, so the thread does not have to reach into the fixture.
    const db::ConnectionParams params = accountSet().params();
    // The winner depends on timing, so several rounds run, each on a new transfer. One whose
    // receipt was cancelled is no longer received and is not picked up by later rounds.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const QString number = receivedTransfer();
        std::barrier start(2);
        KindOutcome generated;
        std::thread run([&] {
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            // The connection is opened before the barrier, so the time it takes does not give the
            // cancel a head start.
            start.arrive_and_wait();
            generated = generate(*own);
        });
        start.arrive_and_wait();
        const documents::Outcome cancelled = cancelReceipt(number);
        // The join comes before generated is read, since the other thread writes it.
        run.join();
        // Losing the race is not an error for the generation: it must report no failure whichever
        // side wins.
        EXPECT_EQ(generated.failure, QString());
        const int vouchers = main().scalar(QStringLiteral("select count(*) from JZPZ_ZB where DJID=?"), {number}).toInt();
        if (cancelled.done()) {
            EXPECT_EQ(stored("QR", number), QStringLiteral("F"));
            EXPECT_EQ(stored("PZH", number), QString());
            EXPECT_EQ(vouchers, 0);
        } else {
            // Both messages are right. Which one appears depends on whether the voucher was
            // committed before or after cancelReceipt() read its row.
            EXPECT_TRUE(cancelled.text == kReceiptRefusal || cancelled.text == documents::kStateChangedMessage)
                << cancelled.text.toStdString();
            EXPECT_EQ(stored("QR", number), QStringLiteral("T"));
            EXPECT_FALSE(stored("PZH", number).isEmpty());
            EXPECT_EQ(vouchers, 1);
        }
    }
}

// Runs both tests on each engine; the race then skips itself everywhere but on PostgreSQL.
LUMORA_INSTANTIATE_ENGINES(TransferRaceTest);

} // namespace
} // namespace lumora::accounting
