/*
 * Drives the receipt and acceptance windows of a stock transfer by calling their handlers
 * directly, and checks what they list, show and store. A test first saves and audits transfers
 * through the fixture, scripts the expected messages and dialogs in a ScriptedResponder, then
 * opens a window and runs its command. Results are read back from the database, often as a
 * three-letter flag string for audit, receipt and acceptance. Expectations are registered before
 * the handler that raises them, since messages and dialogs are answered inside that call.
 */
#include "inventory/transfer/tests/transfer_fixture.h"
#include "inventory/transfer/transfer_lists.h"

#include "core/lists/period_panel.h"
#include "purchasing/arrival/check_pictures.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace lumora;
using namespace lumora::documents;
using namespace lumora::inventory;
using lumora::inventory::testing::TransferLine;
using lumora::testing::ScriptedResponder;

namespace {

// Runs with the receipt step switched on, so an audit stops at TFF with the goods on their way and
// the two windows have something to confirm.
class TransferListsTest : public inventory::testing::TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        // A skip or fatal failure in the base returns only from the base's SetUp, so it has to be
        // asked for here.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().TransferNeedsReceipt = true;
    }

    // An audited transfer of the date, on its way.
    QString sent(const QDateTime &date = QDateTime(QDate(2026, 12, 21), QTime(18, 0)), int lines = 1)
    {
        QList<TransferLine> rows;
        for (int i = 0; i < lines; ++i) {
            TransferLine l;
            l.quantity = 2;
            rows << l;
        }
        const QString number = saveTransfer(rows, {{"RQ", date}});
        doc().open(number);
        const Outcome audited = doc().audit(PostingInput::fromSession());
        // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns a QString.
        EXPECT_TRUE(audited.done()) << audited.text.toStdString();
        return number;
    }

    using TransferTest::listed;
    // Walks the window's own dataset, so its current row moves; a closed dataset gives an empty
    // list. Without the using-declaration above, this overload would hide the fixture's
    // listed(connection, number).
    static QStringList listed(forms::ListWindow &w)
    {
        QStringList ids;
        db::Dataset &rows = w.Rows();
        if (!rows.Active())
            return ids;
        for (rows.First(); !rows.Eof(); rows.Next())
            ids << rows.FieldByName(QStringLiteral("ID")).AsString();
        return ids;
    }

    // sent() writes one line by default, so a query on DBD_MX by ID alone is unambiguous.
    QVariant stored(const QString &sql, const QString &number) { return main().scalar(sql, {number}); }
};

TEST_P(TransferListsTest, TheReceiptListsTheMonthsTransfersOnTheirWayAndConfirmsEvenWhenTheDialogIsCancelled)
{
    // Three transfers, one of them expected: sent at 18:00 on 21 December, sent on 30 November
    // before the period starts, and saved but not audited.
    const QString late = sent();
    const QString lastMonth = sent(QDateTime(QDate(2026, 11, 30), QTime(9, 0)));
    const QString unaudited = saveTransfer({TransferLine{}});
    ScriptedResponder responder;
    TFormKC_DRSH w;
    EXPECT_EQ(w.Period()->from(), QDate(2026, 12, 1));
    EXPECT_EQ(listed(w), QStringList{late}) << "the whole last day counts";
    EXPECT_EQ(w.sbCmd->text(), QStringLiteral("确认收货[Q]"));
    ASSERT_TRUE(w.Lines().Active());
    EXPECT_EQ(w.Lines().RecordCount(), 1);

    // A temperature that is not a number changes nothing.
    w.Edit_WD2->setText(QStringLiteral("abc"));
    responder.expectMessage(QStringLiteral("[到货温度]不是合法的小数！"), ui::Answer::Ok);
    w.Edit_WD2Exit();
    EXPECT_TRUE(w.Lines().FieldByName(QStringLiteral("DHWD")).IsNull());
    w.Edit_WD1->setText(QStringLiteral("5.5"));
    w.Edit_WD1Exit();
    // The button takes the location registered for the drug in the receiving warehouse: the row
    // for Y1 in 02/0201 gives A-02.
    insert(QStringLiteral("YP_HWBH"), {{"BMBM", "02"}, {"CKBM", "0201"}, {"YPBM", "Y1"}, {"HWBH", "A-02"}});
    w.tbGetHWBHClick();

    // Rejecting the dialog does not stop the receipt. It only leaves out the transport, so YSGJ
    // stays empty while the flags go from TFF to TTF.
    responder.expectDialog(QStringLiteral("TFormKC_DRSH_QR"), [](QDialog &) { return int(QDialog::Rejected); });
    responder.expectMessage(QStringLiteral("确认收货成功！"), ui::Answer::Ok);
    w.sbCmdClick();
    EXPECT_EQ(flags(late), QStringLiteral("TTF"));
    EXPECT_TRUE(stored(QStringLiteral("select YSGJ from DBD_ZB where ID=?"), late).toString().isEmpty());
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("select QYWD from DBD_MX where ID=?"), late).toDouble(), 5.5);
    EXPECT_EQ(stored(QStringLiteral("select HWBM from DBD_MX where ID=?"), late).toString(), QStringLiteral("A-02"));
    EXPECT_TRUE(listed(w).isEmpty()) << "a received transfer leaves the pending view";

    // rb2 switches to the transfers already received, where the same button cancels instead of
    // confirming.
    w.rb2Click();
    EXPECT_EQ(w.sbCmd->text(), QStringLiteral("取消收货[Q]"));
    // isVisibleTo asks whether the box would show if the window did; isVisible would be false in
    // any case, because the test never shows the window.
    EXPECT_FALSE(w.Edit_WD1->isVisibleTo(&w));
    EXPECT_EQ(listed(w), QStringList{late});
    responder.expectMessage(QStringLiteral("您确信要执行[取消收货]吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("取消收货成功！"), ui::Answer::Ok);
    w.sbCmdClick();
    EXPECT_EQ(flags(late), QStringLiteral("TFF"));
    (void)lastMonth;
    (void)unaudited;
}

TEST_P(TransferListsTest, TheReceiptDialogRefusesATimeThatIsNoDateAndHandsBackTheTransport)
{
    const QString number = sent();
    ScriptedResponder responder;
    TFormKC_DRSH w;
    // The callback plays the user inside the dialog. 30 February does not exist, so the first save
    // is refused and the result stays 0; the second save goes through.
    responder.expectDialog(QStringLiteral("TFormKC_DRSH_QR"), [](QDialog &d) {
        auto &dialog = static_cast<TFormKC_DRSH_QR &>(d);
        dialog.ComboBox_YSGJ->setCurrentText(QStringLiteral("冷藏车"));
        dialog.Edit_QYSJ->setText(QStringLiteral("2026-02-30"));
        dialog.btSaveClick();
        EXPECT_EQ(dialog.result(), 0) << "the dialog stays open";
        dialog.Edit_QYSJ->setText(QStringLiteral("2026-12-20 08:30"));
        // A date with slashes and no time is accepted too and is stored as midnight.
        dialog.Edit_DHSJ->setText(QStringLiteral("2026/12/21"));
        dialog.btSaveClick();
        return dialog.result();
    });
    // Appears while the dialog callback is still running, at its first save; the success message
    // follows once the dialog is done.
    responder.expectMessage(QStringLiteral("[起运时间]不是合法的日期！"), ui::Answer::Ok);
    responder.expectMessage(QStringLiteral("确认收货成功！"), ui::Answer::Ok);
    w.sbCmdClick();
    EXPECT_EQ(stored(QStringLiteral("select YSGJ from DBD_ZB where ID=?"), number).toString(), QStringLiteral("冷藏车"));
    EXPECT_EQ(db::convert::toDateTime(stored(QStringLiteral("select QYSJ from DBD_ZB where ID=?"), number)),
              QDateTime(QDate(2026, 12, 20), QTime(8, 30)));
    EXPECT_EQ(db::convert::toDateTime(stored(QStringLiteral("select DHSJ from DBD_ZB where ID=?"), number)),
              QDateTime(QDate(2026, 12, 21), QTime(0, 0)));
}

TEST_P(TransferListsTest, TheAcceptanceDefaultsItsResultsPostsTheLinesAndRefusesTheReceiptsCancelAfterwards)
{
    const QString number = sent();
    {
        // The receipt is confirmed by the posting function itself, so the transfer stands at TTF
        // when the acceptance window opens. nullopt hands over no transport.
        auto l = listed(main(), number);
        ASSERT_TRUE(ConfirmTransferReceipt(main(), documents::PostingInput::fromSession(), *l.header, l.lines.get(), std::nullopt).done());
    }
    ScriptedResponder responder;
    TFormKC_DRYS w;
    EXPECT_EQ(listed(w), QStringList{number});
    EXPECT_EQ(w.sbCmd->text(), QStringLiteral("确认验收[Q]"));
    EXPECT_EQ(w.Lines().FieldByName(QStringLiteral("CY_WG")).AsString(), QStringLiteral("合格"));
    // A widget of another type would make the cast give a null pointer, which the ASSERT stops
    // before it is used.
    auto *conclusion = qobject_cast<QComboBox *>(w.Editor(QStringLiteral("YSJL")));
    ASSERT_TRUE(conclusion);
    EXPECT_EQ(conclusion->currentText(), QStringLiteral("合格"));
    conclusion->setCurrentText(QStringLiteral("不合格"));
    auto *sampled = qobject_cast<QLineEdit *>(w.Editor(QStringLiteral("CY_SL")));
    // Letters are refused by the box's caption, and the line keeps nothing of them.
    responder.expectMessage(QStringLiteral("[抽样数量]不是合法的小数！"), ui::Answer::Ok);
    sampled->setText(QStringLiteral("abc"));
    // setText does not emit editingFinished, so the test emits it to run the check that leaving
    // the box would run.
    emit sampled->editingFinished();
    EXPECT_TRUE(w.Lines().FieldByName(QStringLiteral("CY_SL")).IsNull());
    sampled->setText(QStringLiteral("1"));
    emit sampled->editingFinished();

    responder.expectMessage(QStringLiteral("您确信要执行[确认验收]吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("确认验收成功！"), ui::Answer::Ok);
    w.sbCmdClick();
    EXPECT_EQ(flags(number), QStringLiteral("TTT"));
    // The acceptance is what puts the goods into the receiving stock: the 2 units of sent().
    EXPECT_DOUBLE_EQ(receiving().kcsl, 2);
    EXPECT_EQ(stored(QStringLiteral("select YSJL from DBD_MX where ID=?"), number).toString(), QStringLiteral("不合格"));
    // Not touched in the window, so this value can only come from the defaults.
    EXPECT_EQ(stored(QStringLiteral("select JYBGS from DBD_MX where ID=?"), number).toString(), QStringLiteral("有"));
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("select CY_SL from DBD_MX where ID=?"), number).toDouble(), 1);
    EXPECT_EQ(stored(QStringLiteral("select YSR from DBD_ZB where ID=?"), number).toString(), QStringLiteral("管理员"));

    {
        // The receipt window still lists the transfer as received, but its cancel is refused until
        // the acceptance is taken back. Only that refusal is scripted, with no question before it.
        TFormKC_DRSH receipt;
        receipt.rb2Click();
        ASSERT_EQ(listed(receipt), QStringList{number});
        responder.expectMessage(QStringLiteral("该单已确认验收，取消收货前，请先取消验收！"), ui::Answer::Ok);
        receipt.sbCmdClick();
    }

    w.rb2Click();
    EXPECT_FALSE(w.btSign->isEnabled()) << "an accepted transfer keeps its signatures";
    // No to the question: nothing happens.
    responder.expectMessage(QStringLiteral("您确信要执行[取消验收]吗?"), ui::Answer::No);
    w.sbCmdClick();
    EXPECT_EQ(flags(number), QStringLiteral("TTT"));
    responder.expectMessage(QStringLiteral("您确信要执行[取消验收]吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("取消验收成功！"), ui::Answer::Ok);
    w.sbCmdClick();
    // Only the last flag falls back: the receipt stands, while the 2 units leave the receiving
    // stock.
    EXPECT_EQ(flags(number), QStringLiteral("TTF"));
    EXPECT_DOUBLE_EQ(receiving().kcsl, 0);
}

TEST_P(TransferListsTest, AnotherWindowsAcceptanceMeanwhileIsReportedAndChangesNothing)
{
    const QString number = sent();
    {
        auto l = listed(main(), number);
        ASSERT_TRUE(ConfirmTransferReceipt(main(), documents::PostingInput::fromSession(), *l.header, l.lines.get(), std::nullopt).done());
    }
    ScriptedResponder responder;
    // The window reads the transfer at TTF. The second connection then accepts it, so what the
    // window holds is out of date.
    TFormKC_DRYS w;
    ASSERT_EQ(listed(w), QStringList{number});
    {
        auto l = listed(conn(), number);
        ASSERT_TRUE(ConfirmTransferAcceptance(conn(), documents::PostingInput::fromSession(), *l.header, l.lines.get()).done());
    }
    // Only the refusal is scripted, without the usual question. A second posting would have made
    // the stock 4.
    responder.expectMessage(kAcceptanceStateChanged, ui::Answer::Ok);
    w.sbCmdClick();
    EXPECT_DOUBLE_EQ(receiving().kcsl, 2) << "accepted once";
}

TEST_P(TransferListsTest, PicturesComeFromTheBatchsLatestPurchaseAcceptance)
{
    const QString number = sent();
    {
        auto l = listed(main(), number);
        ASSERT_TRUE(ConfirmTransferReceipt(main(), documents::PostingInput::fromSession(), *l.header, l.lines.get(), std::nullopt).done());
    }
    ScriptedResponder responder;
    TFormKC_DRYS w;
    responder.expectMessage(QStringLiteral("未找到该药品的验收记录！"), ui::Answer::Ok);
    w.btPictureClick();
    // Matches the transfer line by drug Y1 and batch B1. SH 'T' marks the record as audited, and
    // the picture dialog then opens read-only.
    insert(QStringLiteral("YSD_ZB"), {{"ID", "Y-1"}, {"RQ", QDateTime(QDate(2026, 12, 1), QTime(9, 0))}, {"SH", "T"}});
    insert(QStringLiteral("YSD_MX"), {{"ID", "Y-1"}, {"XH", 3}, {"YPBM", "Y1"}, {"SCPH", "B1"}, {"SL", 20}});
    responder.expectDialog(QStringLiteral("TFormGSP_CheckPic"), [](QDialog &d) {
        EXPECT_TRUE(static_cast<lumora::purchasing::TFormGSP_CheckPic &>(d).ReadOnly()) << "the acceptance is audited";
        return int(QDialog::Rejected);
    });
    w.btPictureClick();
}

TEST_P(TransferListsTest, BothListsShowTheQuantityInTransitOfTheTransfersTheyList)
{
    TransferLine three;
    three.quantity = 3;
    TransferLine two;
    two.quantity = 2;
    // CB 'N' keeps this line out of the quantity in transit, so the total is 3 + 3 + 2 = 8 and not
    // 13.
    TransferLine notInStock;
    notInStock.drug = QStringLiteral("Y2");
    notInStock.batch = QStringLiteral("X");
    notInStock.cb = QStringLiteral("N");
    notInStock.quantity = 5;
    QStringList numbers;
    for (const QList<TransferLine> &rows : {QList<TransferLine>{three, three}, QList<TransferLine>{two, notInStock}}) {
        numbers << saveTransfer(rows, {{"RQ", QDateTime(QDate(2026, 12, 21), QTime(9, 0))}});
        doc().open(numbers.last());
        ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    }
    // Adds up what is on its way in the whole database, as a measure for the windows' labels,
    // which cover only the transfers they list.
    const auto everything = [this] {
        double sum = 0;
        for (const InTransit &t : TransfersInTransit(main()))
            sum += t.quantity;
        return sum;
    };
    const auto shown = [](TransferSideWindow &w) { return w.Label_ZT->text(); };
    ScriptedResponder responder;
    ASSERT_DOUBLE_EQ(everything(), 8) << "the line not kept in stock is not on its way";
    {
        TFormKC_DRSH receipt;
        EXPECT_EQ(listed(receipt), numbers);
        EXPECT_EQ(shown(receipt), QStringLiteral("在途数量：8"));
        receipt.rb2Click();
        EXPECT_EQ(shown(receipt), QStringLiteral("在途数量：0"));
    }

    // Received, the second is on its way still, now in the acceptance list.
    {
        auto l = listed(main(), numbers.last());
        ASSERT_TRUE(ConfirmTransferReceipt(main(), documents::PostingInput::fromSession(), *l.header, l.lines.get(), std::nullopt).done());
    }
    {
        // The 8 units split by stage: 6 of the first transfer await receipt, 2 of the second await
        // acceptance.
        TFormKC_DRSH receipt;
        TFormKC_DRYS acceptance;
        EXPECT_EQ(shown(receipt), QStringLiteral("在途数量：6"));
        EXPECT_EQ(listed(acceptance), QStringList{numbers.last()});
        EXPECT_EQ(shown(acceptance), QStringLiteral("在途数量：2"));
        receipt.rb2Click();
        EXPECT_EQ(shown(receipt), QStringLiteral("在途数量：2")) << "received, not yet in stock";
        EXPECT_DOUBLE_EQ(everything(), 8);

        auto l = listed(main(), numbers.last());
        ASSERT_TRUE(ConfirmTransferAcceptance(main(), documents::PostingInput::fromSession(), *l.header, l.lines.get()).done());
        // The acceptance went past the window, so rb1 is clicked to read the pending list again.
        acceptance.rb1Click();
        EXPECT_TRUE(listed(acceptance).isEmpty());
        EXPECT_EQ(shown(acceptance), QStringLiteral("在途数量：0"));
        acceptance.rb2Click();
        EXPECT_EQ(shown(acceptance), QStringLiteral("在途数量：0")) << "accepted goods are in stock";
        EXPECT_DOUBLE_EQ(everything(), 6);
    }
}

// TEST_P bodies run only for the parameters a suite is instantiated with, here the database
// engines.
LUMORA_INSTANTIATE_ENGINES(TransferListsTest);

} // namespace
