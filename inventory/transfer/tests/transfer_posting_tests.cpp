/*
 * Checks how a stock transfer posts below the windows: the document engine's audit and cancel, and
 * the functions that confirm or cancel receipt and acceptance. Goods leave the sending stock at
 * the audit; they enter the receiving stock at once or only at the acceptance, depending on
 * core::Settings().TransferNeedsReceipt, which is set before the step it should affect. The tests
 * compare quantities and amounts, the flags of audit, receipt and acceptance, and the supervision
 * codes on the receiving side. Others cover refusals, rollback after a failed line, and several
 * connections working on one transfer.
 */
#include "inventory/transfer/tests/transfer_fixture.h"
#include "testing/books.h"

#include <barrier>
#include <thread>

using namespace lumora;
using namespace lumora::documents;
using namespace lumora::inventory;
using lumora::inventory::testing::TransferLine;

namespace {

// The helpers read the transfer anew before each step, so they act on its current flags. Tests
// about outdated copies call listed() themselves and hold on to the result.
class TransferPostingTest : public inventory::testing::TransferTest
{
protected:
    // What is sent, received and on its way of Y1/B1: a quantity is always in one place.
    double everywhere()
    {
        // Starts as 20 + 0 + 0. With the receipt step on, sending 8 gives 12 + 0 + 8 after the
        // audit and 12 + 8 + 0 after the acceptance.
        return sending().kcsl + receiving().kcsl
               + InTransitQuantity(main(), {QStringLiteral("02"), QStringLiteral("0201"), QStringLiteral("Y1"),
                                            QStringLiteral("B1")});
    }

    // The transport is optional and is passed on as it is; a refusal comes back in the Outcome
    // instead of failing the test here.
    Outcome confirmReceipt(const QString &number, const std::optional<TransportEntry> &transport = std::nullopt)
    {
        auto l = listed(main(), number);
        return ConfirmTransferReceipt(main(), documents::PostingInput::fromSession(), *l.header, l.lines.get(), transport);
    }
    Outcome cancelReceipt(const QString &number)
    {
        auto l = listed(main(), number);
        return CancelTransferReceipt(main(), documents::PostingInput::fromSession(), *l.header, l.lines.get());
    }
    Outcome accept(const QString &number, const QString &location = {})
    {
        auto l = listed(main(), number);
        // Fills the inspection results into the open lines before they are posted; tests read them
        // back from DBD_MX afterwards.
        ApplyAcceptanceDefaults(*l.lines);
        if (!location.isEmpty()) {
            l.lines->Edit();
            l.lines->FieldByName(QStringLiteral("HWBM")).SetAsString(location);
            l.lines->Post();
        }
        return ConfirmTransferAcceptance(main(), documents::PostingInput::fromSession(), *l.header, l.lines.get());
    }
    Outcome cancelAcceptance(const QString &number)
    {
        auto l = listed(main(), number);
        return CancelTransferAcceptance(main(), documents::PostingInput::fromSession(), *l.header, l.lines.get());
    }
    // The engine's cancel on a fresh copy of the stored transfer.
    Outcome cancelAudit(const QString &number)
    {
        doc().open(number);
        return doc().cancel(PostingInput::fromSession());
    }
};

TEST_P(TransferPostingTest, WithoutReceiptTheAuditMovesBothSidesAndTheCancelTakesBothBack)
{
    // The receiving side has no stock of this batch yet, so the location of its new row comes from
    // this entry.
    insert(QStringLiteral("YP_HWBH"), {{"BMBM", "02"}, {"CKBM", "0201"}, {"YPBM", "Y1"}, {"HWBH", "A-01"}});
    const QString number = saveTransfer({TransferLine{}});
    // Gives the audit a code to carry over and the cancel one to take away again.
    addSendingCode(number, QStringLiteral("U1"), QStringLiteral("81000000000000000001"));
    // The default line moves 8 units: amount 60, cost 8 × 5 = 40, difference 60 − 40 = 20.
    EXPECT_DOUBLE_EQ(doc().header().FieldByName(QStringLiteral("ZJE")).AsFloat(), 60);
    EXPECT_DOUBLE_EQ(doc().header().FieldByName(QStringLiteral("ZCB")).AsFloat(), 40);
    EXPECT_DOUBLE_EQ(doc().header().FieldByName(QStringLiteral("ZCE")).AsFloat(), 20);

    doc().open(number);
    // What the books cannot explain before the audit. CheckBooks gets it as a baseline, so that
    // only new differences count.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    const Outcome audited = doc().audit(PostingInput::fromSession());
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();
    // The sending side gives up the goods at cost: 20 − 8 = 12 units and 100 − 40 = 60, still 5
    // each.
    const auto out = sending();
    EXPECT_DOUBLE_EQ(out.kcsl, 12);
    EXPECT_DOUBLE_EQ(out.kysl, 12);
    EXPECT_DOUBLE_EQ(out.kcje, 60);
    EXPECT_DOUBLE_EQ(out.cbjj, 5);
    // The average here is the transfer amount over the quantity, 60 / 8 = 7.5, not the sending
    // side's 5.
    const auto in = receiving();
    EXPECT_DOUBLE_EQ(in.kcsl, 8);
    EXPECT_DOUBLE_EQ(in.kcje, 60) << "the receiving side takes the goods at the transfer amount";
    EXPECT_DOUBLE_EQ(in.cbjj, 7.5);
    EXPECT_EQ(in.rkrq, QStringLiteral("2026-12-21 10:00:00"));
    EXPECT_EQ(in.dwbm, QStringLiteral("G01"));
    EXPECT_EQ(in.hwbh, QStringLiteral("A-01"));
    // Without the receipt step the audit sets all three flags at once.
    EXPECT_EQ(flags(number), QStringLiteral("TTT"));
    EXPECT_EQ(doc().header().FieldByName(QStringLiteral("YS")).AsString(), QStringLiteral("T")) << "the open copy follows";
    // JG_JGDTB holds two entries for the transfer, told apart by DJLX: DRD under the receiving 02,
    // and DCD. The audit has to mark both.
    QSqlQuery copy = main().query(QStringLiteral("select BMBM,ZT,SH,SJ from JG_JGDTB where DJLX='DRD' and DJID=?"), {number});
    ASSERT_TRUE(copy.next());
    EXPECT_EQ(copy.value(0).toString(), QStringLiteral("02"));
    EXPECT_EQ(copy.value(1).toInt(), 1);
    EXPECT_EQ(copy.value(2).toString(), QStringLiteral("T"));
    EXPECT_EQ(db::convert::toDateTime(copy.value(3)), QDateTime(QDate(2026, 12, 21), QTime(10, 30)));
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from JG_JGDTB where DJLX='DCD' and DJID=?"), {number}).toString(),
              QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(everywhere(), 20);
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    // Cancels the copy that was just audited without reopening it, which relies on its flags
    // having followed the stored ones.
    const Outcome cancelled = doc().cancel(PostingInput::fromSession());
    ASSERT_TRUE(cancelled.done()) << cancelled.text.toStdString();
    EXPECT_DOUBLE_EQ(sending().kcsl, 20);
    EXPECT_DOUBLE_EQ(sending().kcje, 100);
    EXPECT_DOUBLE_EQ(sending().cbjj, 5);
    EXPECT_DOUBLE_EQ(receiving().kcsl, 0);
    EXPECT_DOUBLE_EQ(receiving().kcje, 0);
    EXPECT_DOUBLE_EQ(receiving().cbjj, 7.5) << "the average stays once the row is empty";
    EXPECT_EQ(flags(number), QStringLiteral("FFF"));
    EXPECT_EQ(codes(kReceivingCodes, number), 0);
    // The entry itself stays and is only marked as not audited.
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from JG_JGDTB where DJLX='DCD' and DJID=?"), {number}).toString(),
              QStringLiteral("F"));
}

TEST_P(TransferPostingTest, WithReceiptTheGoodsTravelAuditReceiptAcceptanceAndBackInReverse)
{
    core::Settings().TransferNeedsReceipt = true;
    // An empty stock row that already has a location, to show that the acceptance does not replace
    // it.
    putStock(QStringLiteral("02"), QStringLiteral("0201"), QStringLiteral("Y1"), QStringLiteral("B1"), 0, 0,
             {{"HWBH", "R-9"}});
    const QString number = saveTransfer({TransferLine{}});
    addSendingCode(number, QStringLiteral("U1"), QStringLiteral("81000000000000000001"));
    doc().open(number);
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    // Only the sending side moves now. The 8 units count as in transit, which keeps everywhere()
    // at 20, and no code is copied yet.
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(sending().kcsl, 12);
    EXPECT_DOUBLE_EQ(receiving().kcsl, 0);
    EXPECT_EQ(flags(number), QStringLiteral("TFF"));
    EXPECT_DOUBLE_EQ(everywhere(), 20);
    EXPECT_EQ(codes(kReceivingCodes, number), 0);

    // The dialog's "取消(&C)" still confirms: no transport is handed over.
    const Outcome received = confirmReceipt(number);
    ASSERT_TRUE(received.done()) << received.text.toStdString();
    EXPECT_EQ(flags(number), QStringLiteral("TTF"));
    EXPECT_TRUE(main().scalar(QStringLiteral("select YSGJ from DBD_ZB where ID=?"), {number}).toString().isEmpty());
    EXPECT_EQ(main().scalar(QStringLiteral("select QRR from DBD_ZB where ID=?"), {number}).toString(), QStringLiteral("管理员"));
    EXPECT_DOUBLE_EQ(everywhere(), 20);
    // A received transfer cannot lose its audit while the setting is on; the refusal names the
    // step to take back first.
    EXPECT_EQ(cancelAudit(number).text, QStringLiteral("该单已确认收货，取消审核前，请先取消收货！"));

    const Outcome accepted = accept(number);
    ASSERT_TRUE(accepted.done()) << accepted.text.toStdString();
    EXPECT_EQ(flags(number), QStringLiteral("TTT"));
    const auto in = receiving();
    EXPECT_DOUBLE_EQ(in.kcsl, 8);
    EXPECT_DOUBLE_EQ(in.kcje, 60);
    EXPECT_EQ(in.hwbh, QStringLiteral("R-9")) << "a batch with a location keeps it";
    // Joins two of the defaults filled in by accept(), so one comparison covers both.
    EXPECT_EQ(main().scalar(QStringLiteral("select YSJL || CY_SMS from DBD_MX where ID=?"), {number}).toString(),
              QStringLiteral("合格有"));
    EXPECT_EQ(codes(kReceivingCodes, number), 1);
    EXPECT_DOUBLE_EQ(everywhere(), 20);
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    // Both earlier steps now name the acceptance, because it was the last one taken.
    EXPECT_EQ(cancelAudit(number).text, QStringLiteral("该单已确认验收，取消审核前，请先取消验收！"));
    EXPECT_EQ(cancelReceipt(number).text, QStringLiteral("该单已确认验收，取消收货前，请先取消验收！"));
    // From here everything is undone in reverse order: acceptance, receipt, audit. The codes leave
    // with the acceptance that brought them.
    ASSERT_TRUE(cancelAcceptance(number).done());
    EXPECT_DOUBLE_EQ(receiving().kcsl, 0);
    EXPECT_EQ(codes(kReceivingCodes, number), 0);
    EXPECT_DOUBLE_EQ(everywhere(), 20);
    ASSERT_TRUE(cancelReceipt(number).done());
    EXPECT_EQ(flags(number), QStringLiteral("TFF"));
    const Outcome cancelled = cancelAudit(number);
    ASSERT_TRUE(cancelled.done()) << cancelled.text.toStdString();
    EXPECT_EQ(flags(number), QStringLiteral("FFF"));
    EXPECT_DOUBLE_EQ(sending().kcsl, 20);
    EXPECT_DOUBLE_EQ(sending().kcje, 100);
    EXPECT_DOUBLE_EQ(receiving().kcje, 0);
}

// The road follows what the transfer went through, whatever the setting says by the time it is
// taken back.
TEST_P(TransferPostingTest, TheSettingSwitchedBetweenAuditAndCancelReversesOnlyWhatWasPosted)
{
    // One way of switching the setting midway. cancelledWithReceipt takes effect only after the
    // audit and, where the case has one, the receipt.
    struct Case
    {
        const char *name;
        bool auditedWithReceipt;
        bool received;
        bool cancelledWithReceipt;
    };
    const Case cases[] = {
        {"audited on, cancelled off", true, false, false},
        {"audited on, received, cancelled off", true, true, false},
        {"audited off, cancelled on", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core::Settings().TransferNeedsReceipt = c.auditedWithReceipt;
        const QString number = saveTransfer({TransferLine{}});
        addSendingCode(number, QStringLiteral("U1"), QStringLiteral("81000000000000000001"));
        doc().open(number);
        ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
        EXPECT_DOUBLE_EQ(everywhere(), 20);
        if (c.received)
            ASSERT_TRUE(confirmReceipt(number).done());
        core::Settings().TransferNeedsReceipt = c.cancelledWithReceipt;
        Outcome cancelled = cancelAudit(number);
        // With the setting off, even the received transfer of the second case is cancelled
        // directly. Only the third case is refused at first: its audit set all three flags, and
        // the setting is on by now.
        if (!c.auditedWithReceipt && c.cancelledWithReceipt) {
            // The receiving side went in at the audit: its windows take it out first.
            EXPECT_EQ(cancelled.text, QStringLiteral("该单已确认验收，取消审核前，请先取消验收！"));
            ASSERT_TRUE(cancelAcceptance(number).done());
            EXPECT_DOUBLE_EQ(everywhere(), 20);
            ASSERT_TRUE(cancelReceipt(number).done());
            cancelled = cancelAudit(number);
        }
        ASSERT_TRUE(cancelled.done()) << cancelled.text.toStdString();
        EXPECT_EQ(flags(number), QStringLiteral("FFF"));
        // Nothing may be reversed twice or left out. The stock is back at 20 units for 100, which
        // is also what the next case starts from.
        EXPECT_DOUBLE_EQ(sending().kcsl, 20);
        EXPECT_DOUBLE_EQ(sending().kcje, 100);
        EXPECT_DOUBLE_EQ(receiving().kcsl, 0);
        EXPECT_DOUBLE_EQ(receiving().kcje, 0);
        EXPECT_DOUBLE_EQ(everywhere(), 20);
        EXPECT_EQ(codes(kReceivingCodes, number), 0);
    }
}

TEST_P(TransferPostingTest, RefusalsNameWhatStopsTheAction)
{
    // Three months after 10 January is 10 April: goods expiring that day still pass, those
    // expiring on 9 April are refused.
    core::Settings().TransferExpiryMonths = 3;
    const QDateTime date(QDate(2024, 1, 10), QTime(9, 0));
    struct Case
    {
        const char *name;
        QVariant expiry;
        const char *refusal; // empty: the audit goes through
    };
    const Case cases[] = {
        {"three months less a day", QDateTime(QDate(2024, 4, 9), QTime()), "当前行的药品3月后即将过期！！"},
        {"three months", QDateTime(QDate(2024, 4, 10), QTime()), ""},
        {"expired", QDateTime(QDate(2024, 1, 9), QTime()), "当前行的药品已过期！！"},
        {"no expiry", QVariant(), "当前行的[有效期至]还没有填写呢！"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TransferLine line;
        line.expiry = c.expiry;
        line.quantity = 1;
        const QString number = saveTransfer({line}, {{"RQ", date}});
        doc().open(number);
        const Outcome audited = doc().audit(PostingInput::fromSession());
        // Looks at the first character, which is the terminator when no refusal is expected.
        if (*c.refusal) {
            EXPECT_EQ(audited.text, QString::fromUtf8(c.refusal));
            EXPECT_EQ(flags(number), QStringLiteral("FFF"));
        } else {
            EXPECT_TRUE(audited.done()) << audited.text.toStdString();
            // Puts the one unit back, so that the next case finds the same stock.
            ASSERT_TRUE(doc().cancel(PostingInput::fromSession()).done());
        }
    }
    core::Settings().TransferExpiryMonths = 0;
}

TEST_P(TransferPostingTest, TheReviewFormAloneAuditsUnderStrictFlowOrScanCheckAndChecksTheReview)
{
    TransferLine line;
    line.quantity = 10;
    line.expiry = QDateTime(QDate(2028, 1, 1), QTime());
    const QString number = saveTransfer({line});
    // Exactly one of the two switches is on in each pass, so each is shown to refuse by itself.
    // The second pass leaves the scan check on for the rest of the test.
    for (bool strict : {true, false}) {
        core::Settings().StrictGspFlow = strict;
        core::Settings().TransferNeedsScanCheck = !strict;
        doc().open(number);
        EXPECT_EQ(doc().audit(PostingInput::fromSession()).text, QStringLiteral("调拨单须经[调拨出库复核]审核！"));
    }
    // The review form: the scanned count must match, and every review result is filled.
    doc().setReviewMode(true);
    doc().open(number);
    doc().lines().Edit();
    doc().lines().FieldByName(QStringLiteral("FHSL")).SetAsFloat(9);
    doc().lines().Post();
    EXPECT_EQ(doc().audit(PostingInput::fromSession()).text, QStringLiteral("当前行的药品调拨数量与复核数量不同，请校正！！"));
    doc().lines().Edit();
    // The count agrees now, so the audit gets as far as the conclusion, which is cleared to be the
    // next thing refused.
    doc().lines().FieldByName(QStringLiteral("FHSL")).SetAsFloat(10);
    doc().lines().FieldByName(QStringLiteral("FHJL")).Clear();
    doc().lines().Post();
    EXPECT_EQ(doc().audit(PostingInput::fromSession()).text, QStringLiteral("当前行的[复核结论]还没有填写呢！"));
    doc().lines().Edit();
    doc().lines().FieldByName(QStringLiteral("FHJL")).SetAsString(QStringLiteral("合格"));
    doc().lines().Post();
    const Outcome audited = doc().audit(PostingInput::fromSession());
    EXPECT_TRUE(audited.done()) << audited.text.toStdString();
    core::Settings().TransferNeedsScanCheck = false;
}

TEST_P(TransferPostingTest, CancelAndDeleteRefusals)
{
    const QString number = saveTransfer({TransferLine{}});
    doc().open(number);
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    EXPECT_EQ(doc().checkDelete().text, QStringLiteral("该单已审核通过，不能删除！"));
    // A filled PZH counts as entered in the accounts. With it set, the cancels of audit and
    // acceptance both refuse, each in its own wording.
    main().execute(QStringLiteral("update DBD_ZB set PZH='J1' where ID=?"), {number});
    EXPECT_EQ(cancelAudit(number).text, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
    EXPECT_EQ(cancelAcceptance(number).text, QStringLiteral("该单已记帐，取消验收前，请先反记帐(编制)！"));
    // Leaves the transfer at TTF, where the receipt is already confirmed and a second one finds
    // the wrong state.
    main().execute(QStringLiteral("update DBD_ZB set PZH=null,YS='F' where ID=?"), {number});
    EXPECT_EQ(confirmReceipt(number).status, Outcome::Status::StateChanged) << "received already";

    // One stock row on both sides.
    const QString same = saveTransfer({});
    // Sets the receiving side to 01/0101, where the goods come from, so they would leave and enter
    // the same stock row. The save already refuses this, before any audit.
    doc().header().Edit();
    doc().header().FieldByName(QStringLiteral("DRBMBM")).SetAsString(QStringLiteral("01"));
    doc().header().FieldByName(QStringLiteral("DRCKBM")).SetAsString(QStringLiteral("0101"));
    doc().header().Post();
    doc().lines().Append();
    doc().numberNewLine(100);
    doc().lines().FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("Y1"));
    doc().lines().FieldByName(QStringLiteral("SL")).SetAsFloat(1);
    doc().lines().Post();
    EXPECT_EQ(doc().save(SaveMode::Button).text, kSameStockRow);
    (void)same;
}

TEST_P(TransferPostingTest, ANegativeFirstLineLeavesEverythingAsItWasAndTheSaveStays)
{
    // 5 units for the first line, which asks for the default 8. The second line's 4 are covered by
    // the 20 of Y1/B1.
    putStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("Y2"), QStringLiteral("C1"), 5, 15);
    TransferLine first;
    first.drug = QStringLiteral("Y2");
    first.batch = QStringLiteral("C1");
    first.cost = 3;
    TransferLine second;
    second.quantity = 4;
    const QString number = saveTransfer({first, second});
    addSendingCode(number, QStringLiteral("U1"), QStringLiteral("81000000000000000001"));
    doc().open(number);
    const Outcome audited = doc().audit(PostingInput::fromSession());
    // Lines are posted last to first, so 4 units have already gone when the first line fails at 5
    // − 8. The rollback has to bring that stock from 16 back to 20.
    EXPECT_EQ(audited.status, Outcome::Status::Failed);
    EXPECT_EQ(audited.text, QStringLiteral("审核通过后，调出仓库当前行药品的可用库存数量(5)将为负数！"));
    EXPECT_DOUBLE_EQ(sending().kcsl, 20) << "the second line, posted first, is rolled back";
    EXPECT_FALSE(receiving().exists);
    EXPECT_DOUBLE_EQ(sending(QStringLiteral("Y2"), QStringLiteral("C1")).kcsl, 5);
    EXPECT_EQ(flags(number), QStringLiteral("FFF"));
    EXPECT_EQ(codes(kReceivingCodes, number), 0);
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from JG_JGDTB where DJLX='DCD' and DJID=?"), {number}).toString(),
              QStringLiteral("F"));
    // Only the audit is rolled back; the two lines saved before it remain.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from DBD_MX where ID=?"), {number}).toInt(), 2);

    // The acceptance's cancel after part of the goods was sold.
    core::Settings().TransferNeedsReceipt = true;
    const QString later = saveTransfer({TransferLine{}});
    doc().open(later);
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    ASSERT_TRUE(confirmReceipt(later).done());
    ASSERT_TRUE(accept(later).done());
    // Lowers only the available quantity; KCSL stays at 8. The cancel would have to take 8 out, so
    // it is refused on the available 3 and the acceptance stands.
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=3 where BMBM='02' and CKBM='0201'"));
    const Outcome taken = cancelAcceptance(later);
    EXPECT_EQ(taken.text, QStringLiteral("取消验收后，调入仓库当前行药品的可用库存数量(3)将为负数！"));
    EXPECT_EQ(flags(later), QStringLiteral("TTT"));
    EXPECT_EQ(codes(kReceivingCodes, later), 0) << "no codes were copied: the transfer had none";
    EXPECT_DOUBLE_EQ(receiving().kcsl, 8);
}

// Two windows on two connections, each holding the transfer as it was listed.
TEST_P(TransferPostingTest, AFlagChangedSinceTheListWasReadRefusesWithItsOwnText)
{
    core::Settings().TransferNeedsReceipt = true;
    const QString number = saveTransfer({TransferLine{}});
    doc().open(number);
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    ASSERT_TRUE(confirmReceipt(number).done());

    // Both copies are read at TTF before either side acts. Reading the second one later would show
    // it the acceptance and miss the point of the test.
    auto here = listed(main(), number);
    auto there = listed(conn(), number);
    ASSERT_TRUE(ConfirmTransferAcceptance(main(), documents::PostingInput::fromSession(), *here.header, here.lines.get()).done());
    // This copy still says not accepted, but the stored flag has moved on. Posting it again would
    // make the stock 16 instead of 8.
    const Outcome second = ConfirmTransferAcceptance(conn(), documents::PostingInput::fromSession(), *there.header, there.lines.get());
    EXPECT_EQ(second.status, Outcome::Status::StateChanged);
    EXPECT_EQ(second.text, kAcceptanceStateChanged);
    // The same old copy meets the same change, so cancelling the receipt is answered with the
    // acceptance's text.
    const Outcome cancelRace = CancelTransferReceipt(conn(), documents::PostingInput::fromSession(), *there.header, there.lines.get());
    EXPECT_EQ(cancelRace.text, kAcceptanceStateChanged);
    EXPECT_DOUBLE_EQ(receiving().kcsl, 8) << "one acceptance landed";

    // The document window opened before the receipt was cancelled elsewhere.
    ASSERT_TRUE(cancelAcceptance(number).done());
    // A separate engine on the other connection, which goes on holding the transfer at TTF while
    // the receipt is cancelled through main().
    documents::DocumentEngine window(TransferKind(), conn());
    window.open(number);
    ASSERT_TRUE(cancelReceipt(number).done());
    // With the setting on, the window's copy would be refused simply for being received. Switched
    // off, the cancel gets past that and reaches the comparison with the stored flags.
    core::Settings().TransferNeedsReceipt = false;
    const Outcome cancelled = window.cancel(PostingInput::fromSession());
    EXPECT_EQ(cancelled.text, kReceiptStateChanged);
    EXPECT_EQ(flags(number), QStringLiteral("TFF"));
}

TEST_P(TransferPostingTest, TwoAcceptancesAndAReceiptCancelRacingAnAcceptanceNeverBothLand)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers";
    core::Settings().TransferNeedsReceipt = true;
    const QString number = saveTransfer({TransferLine{}});
    doc().open(number);
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    // Each thread opens a connection of its own from these parameters, so the two compete as
    // separate database sessions.
    const db::ConnectionParams params = accountSet().params();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Even rounds race two acceptances, odd rounds an acceptance against a receipt cancel.
        const bool racingCancel = round % 2 == 1;
        ASSERT_TRUE(confirmReceipt(number).done());
        // Both threads list the transfer and then wait for each other, so each holds TTF before
        // either posts. Otherwise one could finish before the other has read.
        std::barrier<> start(2);
        Outcome outcomes[2];
        // Each thread writes only its own element of outcomes, and the array is read after both
        // joins, so it needs no lock.
        auto office = [&](int n) {
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            auto l = listed(*own, number);
            start.arrive_and_wait();
            outcomes[n] = n == 1 && racingCancel ? CancelTransferReceipt(*own, documents::PostingInput::fromSession(), *l.header, l.lines.get())
                                                 : ConfirmTransferAcceptance(*own, documents::PostingInput::fromSession(), *l.header, l.lines.get());
        };
        std::thread a(office, 0), b(office, 1);
        a.join();
        b.join();
        // Two unequal booleans: exactly one of the actions went through.
        EXPECT_NE(outcomes[0].done(), outcomes[1].done()) << outcomes[0].text.toStdString() << " / "
                                                          << outcomes[1].text.toStdString();
        // Either side may win, but the stock has to agree with the flags: TTT with 8 received, or
        // TFF with 0 received and 8 still on their way.
        const bool accepted = flags(number) == QLatin1String("TTT");
        EXPECT_DOUBLE_EQ(receiving().kcsl, accepted ? 8 : 0);
        EXPECT_DOUBLE_EQ(everywhere(), 20);
        // Brings the transfer back to TFF for the next round's receipt. An undone acceptance
        // leaves TTF, so the receipt's cancel follows; if the cancel won the race, neither is
        // needed.
        if (accepted)
            ASSERT_TRUE(cancelAcceptance(number).done());
        if (flags(number) == QLatin1String("TTF"))
            ASSERT_TRUE(cancelReceipt(number).done());
    }
}

TEST_P(TransferPostingTest, NearExpiryQuestionsComeLastLineFirstBeforeAnythingIsPosted)
{
    const QDate date(2026, 12, 21);
    TransferLine soon, later, unwatched;
    soon.expiry = QDateTime(QDate(2027, 1, 10), QTime());     // 20 days, warned 90 days ahead
    later.expiry = QDateTime(QDate(2027, 6, 1), QTime());
    // With 11 days left this is the nearest expiry of the four, but CB 'N' keeps the line out of
    // the questions.
    unwatched.expiry = QDateTime(QDate(2027, 1, 1), QTime());
    unwatched.cb = QStringLiteral("N");
    TransferLine nearer = soon;
    nearer.expiry = QDateTime(QDate(2027, 1, 5), QTime());
    saveTransfer({soon, later, unwatched, nearer});
    // The texts count both end days: 5 January is 15 days away and reads 16, 10 January is 20 and
    // reads 21. The fourth line is asked about before the first; 1 June lies beyond the 90 days.
    EXPECT_EQ(TransferNearExpiryQuestions(doc().lines(), date),
              (QStringList{QStringLiteral("当前行的药品16天后即将过期！，您确信要调拨吗？"),
                           QStringLiteral("当前行的药品21天后即将过期！，您确信要调拨吗？")}));
}

TEST_P(TransferPostingTest, LineChecksOfTheSave)
{
    // A case names only the fields that differ from an otherwise valid line.
    struct Case
    {
        const char *name;
        QVariantMap line;
        const char *refusal;
    };
    // Has to be on for the case with JG 'T', whose line is refused for having no codes.
    core::Settings().SupervisionCodeRequired = true;
    const Case cases[] = {
        {"no quantity", {{"SL", 0}}, "当前行的[数量]还没有填写呢！"},
        {"batch-managed without a batch", {{"SCPH", ""}}, "当前行的[生产批号]还没有填写呢！"},
        {"no batch, not kept in stock", {{"SCPH", ""}, {"CB", "N"}}, ""},
        {"supervised without codes", {{"JG", "T"}}, "当前行的[电子监管码]还没有填写呢！"},
        {"negative quantity", {{"SL", -2}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so that a refused line is not carried into the next one.
        saveTransfer({});
        doc().lines().Append();
        doc().numberNewLine(100);
        QVariantMap values{{"YPBM", "Y1"}, {"SCPH", "B1"}, {"CB", "A"}, {"SL", 1}, {"JG", "F"}};
        // insert replaces a value already stored under the key, so the case's fields win over the
        // defaults.
        for (auto it = c.line.cbegin(); it != c.line.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            doc().lines().FieldByName(it.key()).SetValue(it.value());
        doc().lines().Post();
        // Zero counts as a missing quantity while −2 passes, and a missing batch is refused only
        // for the line that is kept in stock.
        EXPECT_EQ(doc().save(SaveMode::Button).text, QString::fromUtf8(c.refusal));
    }
    core::Settings().SupervisionCodeRequired = false;
}

// Without this the tests above would not run; the race test then skips itself on engines other
// than PostgreSQL.
LUMORA_INSTANTIATE_ENGINES(TransferPostingTest);

} // namespace
