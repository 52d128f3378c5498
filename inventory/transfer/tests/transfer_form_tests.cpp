/*
 * Drives the transfer form the way a user does, by typing into line fields, pressing its buttons
 * and scanning into the barcode box, and then checks the lines it holds or the rows it stored.
 * Most of the expected lines rest on two batches of Y3, A with 4 pieces at 2 and B with 8 at 3,
 * over which quantities are spread with the earliest expiry first. A ScriptedResponder stands
 * ready in each test to answer messages and dialogs, and an answer has to be scripted before the
 * action that asks for it. Other tests cover the review window, the state label, supervision
 * codes, a user without the price right and the printed layout.
 */
#include "inventory/transfer/tests/transfer_fixture.h"
#include "inventory/transfer/transfer_form.h"

#include "forms/lists/settlement_history.h"
#include "platform/ini/ini_file.h"
#include "testing/responder.h"

#include <QDir>
#include <QFileInfo>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QComboBox>
#include <QDateEdit>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::documents;
using namespace lumora::inventory;
using lumora::inventory::testing::TransferLine;
using lumora::testing::ScriptedResponder;

namespace {

// Extends the base fixture's stock with Y3 and Y4. The base engine stays available beside the
// form, so a test can save a transfer through one and open it in the other.
class TransferFormTest : public inventory::testing::TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        // The early return in the base SetUp does not stop this one, so the check is repeated
        // before the inserts.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().ShowSuccessPrompt = false;
        // Y3 by expiry: batch A 4 available at 2.00, batch B 8 at 3.00; Y4 without stock.
        insert(QStringLiteral("BM_YP"), {{"BM", "Y3"}, {"MC", "布洛芬缓释胶囊"}, {"CB_FLAG", "A"}, {"YXQX", 730},
                                         {"JXQX", 0}, {"JG_FLAG", "F"}, {"QY_FLAG", "T"}, {"LSJ", 5}, {"JJ", 1.5},
                                         {"MJSL", 1}, {"JYFL", "化学药"}});
        // Y4 gets a drug row but no stock row, which is the case of a drug with nothing to send.
        insert(QStringLiteral("BM_YP"), {{"BM", "Y4"}, {"MC", "维生素C片"}, {"CB_FLAG", "A"}, {"YXQX", 730},
                                         {"JG_FLAG", "F"}, {"QY_FLAG", "T"}, {"LSJ", 2}, {"MJSL", 1}});
        putStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("Y3"), QStringLiteral("A"), 4, 8,
                 {{"YXQZ", QDateTime(QDate(2027, 6, 1), QTime())}});
        putStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("Y3"), QStringLiteral("B"), 8, 24,
                 {{"YXQZ", QDateTime(QDate(2028, 1, 1), QTime())}});
    }

    // A new transfer from 01/0101 to 02/0201 in the form.
    void begin(TFormKC_DBD &form)
    {
        // A failed ASSERT leaves only this helper, and the calling test runs on. The header must
        // be open before its fields are set.
        form.tbADDClick();
        ASSERT_TRUE(form.HeaderOpen());
        for (const auto &[column, value] : {std::pair{"DCBMBM", "01"}, {"DCCKBM", "0101"}, {"DRBMBM", "02"},
                                            {"DRCKBM", "0201"}, {"JBRBM", "0000"}})
            form.SQL_ZB.FieldByName(QLatin1String(column)).SetAsString(QLatin1String(value));
    }

    // Batch:quantity@cost/price of every line, in order.
    static QStringList lines(db::Dataset &mx)
    {
        QStringList out;
        for (int row = 1; row <= mx.RecordCount(); ++row) {
            mx.SetRecNo(row);
            out << QStringLiteral("%1:%2@%3/%4")
                       .arg(mx.FieldByName(QStringLiteral("SCPH")).AsString())
                       .arg(mx.FieldByName(QStringLiteral("SL")).AsFloat())
                       .arg(mx.FieldByName(QStringLiteral("CBJJ")).AsFloat())
                       .arg(mx.FieldByName(QStringLiteral("DJ")).AsFloat());
        }
        return out;
    }
};

// Follows one line of Y3 through its changes: the drug picks batch A, a typed batch moves it to B,
// and a quantity beyond B's stock splits it. Choosing another price kind then changes the price
// after the slash and leaves the cost before it alone.
TEST_P(TransferFormTest, ATypedQuantitySpreadsOverTheSendingBatchesAndThePriceKindRepricesKeepingTheCost)
{
    ScriptedResponder responder;
    TFormKC_DBD form;
    begin(form);
    type(form.SQL_MX, "YPBM", QStringLiteral("Y3"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("A:1@2/2")}) << "the earliest batch, at cost";
    type(form.SQL_MX, "SCPH", QStringLiteral("B"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("B:1@3/3")});
    form.SQL_MX.First();
    type(form.SQL_MX, "SL", QStringLiteral("6"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("B:6@3/3")}) << "the line's batch has enough";
    form.SQL_MX.First();
    // B holds only 8, so the quantity no longer fits the line's own batch and is shared out from
    // the earliest expiry again: 4 from A, then 6 from B. Filling B first would have given B 8 and
    // A 2.
    type(form.SQL_MX, "SL", QStringLiteral("10"));
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A:4@2/2"), QStringLiteral("B:6@3/3")}));

    // Setting the text in code does not raise the combo box's activated signal, so the handler is
    // called by hand. The retail price of Y3 is 5, and it applies to both batches.
    form.DBComboBox_JG->setCurrentText(QStringLiteral("零售价"));
    form.DBComboBox_JGClick();
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A:4@2/5"), QStringLiteral("B:6@3/5")}));
    form.SQL_MX.Last();
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("JE")).AsFloat(), 30);

    // "+5" in the barcode box spreads as a typed quantity; a decimal is the current line's price.
    form.SQL_MX.First();
    // The 5 replaces the 4 on the current line: A gives its 4 and the missing 1 comes from B as a
    // new line. The B line of 6 further down is not merged with it, and 1 + 6 stays within B's 8.
    form.Edit_Codebar->setText(QStringLiteral("+5"));
    form.Edit_CodebarKeyPress();
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A:4@2/5"), QStringLiteral("B:1@3/5"),
                                               QStringLiteral("B:6@3/5")}));
    form.SQL_MX.First();
    // With a decimal point and no sign the text is taken as a price: the current line has 4
    // pieces, so its amount becomes 4 × 12.50 = 50. The other two lines keep their price of 5.
    form.Edit_Codebar->setText(QStringLiteral("12.50"));
    form.Edit_CodebarKeyPress();
    form.SQL_MX.First();
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("DJ")).AsFloat(), 12.5);
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("JE")).AsFloat(), 50);

    ASSERT_TRUE(form.Save(SaveMode::Silent));
    const QString number = form.SQL_ZB.FieldByName(QStringLiteral("ID")).AsString();
    EXPECT_EQ(main().scalar(QStringLiteral("select SYJG from DBD_ZB where ID=?"), {number}).toString(),
              QStringLiteral("零售价"));
    // Totals: 4 × 2 + 1 × 3 + 6 × 3 = 29 at cost against 50 + 5 + 30 at the price.
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select ZCB from DBD_ZB where ID=?"), {number}).toDouble(), 29);
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select ZJE from DBD_ZB where ID=?"), {number}).toDouble(), 85);
}

// With no batch to spread over, the typed 5 is neither refused nor cut down; it stays on a single
// line with an empty batch and with cost and price at 0.
TEST_P(TransferFormTest, WithoutStockTheLineKeepsItsQuantityWithoutBatch)
{
    ScriptedResponder responder;
    TFormKC_DBD form;
    begin(form);
    form.SQL_MX.Edit();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("Y4"));
    form.SQL_MX.FieldByName(QStringLiteral("CB")).SetAsString(QStringLiteral("A"));
    form.SQL_MX.Post();
    type(form.SQL_MX, "SL", QStringLiteral("5"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral(":5@0/0")});
}

// A refused drug leaves the field empty instead of keeping the typed code. The missing department
// is checked first, then whether the drug's category, 化学药 for Y3, is named in the receiving
// department's JYFW.
TEST_P(TransferFormTest, DrugEntryNeedsBothDepartmentsAndTheReceivingScope)
{
    ScriptedResponder responder;
    TFormKC_DBD form;
    form.tbADDClick();
    form.SQL_ZB.FieldByName(QStringLiteral("DCBMBM")).SetAsString(QStringLiteral("01"));
    form.SQL_ZB.FieldByName(QStringLiteral("DCCKBM")).SetAsString(QStringLiteral("0101"));
    responder.expectMessage(QStringLiteral("请先填写[调入部门]！"), ui::Answer::Ok);
    type(form.SQL_MX, "YPBM", QStringLiteral("Y3"));
    EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty());

    main().execute(QStringLiteral("update BM_BM set JYFW=? where BM='02'"), {QStringLiteral("中成药,中药饮片")});
    form.SQL_ZB.FieldByName(QStringLiteral("DRBMBM")).SetAsString(QStringLiteral("02"));
    responder.expectMessage(QStringLiteral("该药品不属于调入部门的经营范围！"), ui::Answer::Ok);
    type(form.SQL_MX, "YPBM", QStringLiteral("Y3"));
    EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty());
    // A scope that names the drug's category, and an empty scope, take it.
    main().execute(QStringLiteral("update BM_BM set JYFW=? where BM='02'"), {QStringLiteral("中成药,化学药")});
    // The department is changed away and back, so the form sees 02 as a new choice after the
    // update and not as the value it already held.
    form.SQL_ZB.FieldByName(QStringLiteral("DRBMBM")).SetAsString(QStringLiteral("0101"));
    form.SQL_ZB.FieldByName(QStringLiteral("DRBMBM")).SetAsString(QStringLiteral("02"));
    type(form.SQL_MX, "YPBM", QStringLiteral("Y3"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("Y3"));
}

// Answering No must leave both the flags and the sending stock as they were, so that the same
// click can be repeated and answered Yes.
TEST_P(TransferFormTest, ANearExpiryAnsweredNoPostsNothingAndSaysNothingMore)
{
    TransferLine line;
    line.expiry = QDateTime(QDate(2027, 1, 10), QTime());
    const QString number = saveTransfer({line});
    ScriptedResponder responder;
    TFormKC_DBD form;
    form.Edit_ID->setText(number);
    form.Edit_IDExit();
    ASSERT_TRUE(form.HeaderOpen());
    responder.expectMessage(QStringLiteral("当前行的药品21天后即将过期！，您确信要调拨吗？"), ui::Answer::No);
    form.btOKClick();
    EXPECT_EQ(flags(number), QStringLiteral("FFF"));
    EXPECT_DOUBLE_EQ(sending().kcsl, 20);
    responder.expectMessage(QStringLiteral("当前行的药品21天后即将过期！，您确信要调拨吗？"), ui::Answer::Yes);
    form.btOKClick();
    // One click sets all three flags because the fixture turns TransferNeedsReceipt off; the
    // receiving side had no stock row before, so its 8 come from this transfer alone.
    EXPECT_EQ(flags(number), QStringLiteral("TTT"));
    EXPECT_DOUBLE_EQ(receiving().kcsl, 8);
}

// Taking the whole warehouse gives one line per stock row, each with its full quantity at cost.
// Copying takes the drug and quantity from the source and finds batches and costs in the sending
// stock, since the source line here has neither.
TEST_P(TransferFormTest, TheWholeWarehouseAndTheCopiesSpreadOverTheSendingStock)
{
    ScriptedResponder responder;
    TFormKC_DBD form;
    begin(form);
    form.btALLClick();
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("B1:20@5/5"), QStringLiteral("A:4@2/2"),
                                               QStringLiteral("B:8@3/3")}));

    // Another transfer's line of 10 over the stock quantities 4 and 8: 4 and 6.
    insert(QStringLiteral("DBD_MX"), {{"ID", "D-OLD"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y3"}, {"YPMC", "布洛芬缓释胶囊"},
                                      {"SL", 10}});
    // The first form's lines were not saved, so the stock is still 4 and 8 for the second form.
    TFormKC_DBD copy;
    begin(copy);
    copy.CopyTransferLines(QStringLiteral("DBD_MX"), QStringLiteral("D-OLD"));
    EXPECT_EQ(lines(copy.SQL_MX), (QStringList{QStringLiteral("A:4@2/2"), QStringLiteral("B:6@3/3")}));
}

// The copy is made against what is left after the first transfer was audited. Y3 was sent from
// batch B, but its 6 are spread afresh: 4 from A, which expires first, and the last 2 from B.
TEST_P(TransferFormTest, ATransferChosenInTheReferencePickerIsCopiedOverTheSendingStock)
{
    // Sent before: Y1 8 of B1 and Y3 6 of B, which leaves B 2 and A 4 to send.
    TransferLine y3;
    y3.drug = QStringLiteral("Y3");
    y3.batch = QStringLiteral("B");
    y3.quantity = 6;
    y3.cost = 3;
    const QString number = saveTransfer({TransferLine{}, y3});
    doc().open(number);
    // The audit is what takes the goods out of stock: Y1 goes from 20 to 12 and batch B of Y3 from
    // 8 to 2. Without it the picker would not offer this transfer.
    ASSERT_TRUE(doc().audit(PostingInput::fromSession()).done());
    const QString unaudited = saveTransfer({TransferLine{}});

    ScriptedResponder responder;
    TFormKC_DBD form;
    begin(form);
    responder.expectDialog(QStringLiteral("TFormCX_CKDJ"), [&](QDialog &d) {
        auto &picker = static_cast<forms::TFormCX_CKDJ &>(d);
        // The range has to take in 2026-12-21, the date saveTransfer puts on its headers;
        // otherwise the unaudited transfer would be missing for the wrong reason.
        picker.DateEdit1->setDate(QDate(2026, 12, 1));
        picker.DateEdit2->setDate(QDate(2026, 12, 31));
        picker.btSearchClick();
        EXPECT_FALSE(picker.Rows().Locate(QStringLiteral("ID"), {unaudited})) << "only audited transfers are offered";
        // Rejecting closes the dialog when the transfer is not listed, so the test goes on to fail
        // on the lines below. The cast makes both returns an int, as the lambda's deduced return
        // type requires.
        if (!picker.Rows().Locate(QStringLiteral("ID"), {number}))
            return int(QDialog::Rejected);
        picker.btOKClick();
        return picker.result();
    });
    QAction *copy = nullptr;
    // The menu entry is found by object name, which does not depend on its caption; the caption is
    // checked separately.
    for (QAction *action : form.PopupMenu1->actions())
        if (action->objectName() == QLatin1String("PopupMenu1_DBD"))
            copy = action;
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(), QStringLiteral("调拨单(&D)"));
    copy->trigger();
    // The price is the cost of 5, not the 7.5 the copied transfer was saved with.
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("B1:8@5/5"), QStringLiteral("A:4@2/2"),
                                               QStringLiteral("B:2@3/3")}));
}

// Under the strict flow the ordinary form opens the transfer with its audit button disabled, and
// the window made by the registered review factory does the audit instead. The forms have to be
// registered before WindowKindOf can supply that factory.
TEST_P(TransferFormTest, TheReviewFormAuditsAndItsCentreFindsIt)
{
    RegisterTransferForms();
    ASSERT_TRUE(WindowKindOf(kTransferKind).review);
    core::Settings().StrictGspFlow = true;
    const QString number = saveTransfer({TransferLine{}});
    ScriptedResponder responder;
    {
        TFormKC_DBD form;
        form.Edit_ID->setText(number);
        form.Edit_IDExit();
        EXPECT_FALSE(form.btOK->isEnabled()) << "only the approval centre audits";
    }
    // With receipt required, auditing sets only SH; this is what makes the flags end as "TFF" here
    // and not "TTT".
    core::Settings().TransferNeedsReceipt = true;
    std::unique_ptr<TDocumentForm> review = WindowKindOf(kTransferKind).review(nullptr, number);
    EXPECT_EQ(review->windowTitle(), QStringLiteral("调拨单复核 ( 单号: ") + number + QStringLiteral(" )"));
    ASSERT_TRUE(review->Panel_FH && review->btAllPassed);
    EXPECT_EQ(review->btAllPassed->text(), QStringLiteral("全部合格(&H)"));
    QStringList captions;
    for (const QLabel *label : review->Panel_FH->findChildren<QLabel *>())
        captions << label->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("当前行药品复核情况："))) << captions.join(QLatin1Char(',')).toStdString();
    // The review window is the transfer form itself, opened for review, which is what makes this
    // cast valid.
    auto &transfer = static_cast<TFormKC_DBD &>(*review);
    // The review is never shown, so isVisible() would be false for every child. isVisibleTo asks
    // whether the label would appear if the window did.
    EXPECT_FALSE(transfer.lbMessage->isVisibleTo(review.get())) << "the state goes with the navigator";

    // The reviewer judges the line as sent: the check boxes take a choice, and nothing fills the
    // lines from the stock (the review saves what it holds when it closes).
    ASSERT_TRUE(review->DBComboBox_ZLZK->isEnabled());
    review->DBComboBox_ZLZK->setCurrentText(QStringLiteral("不合格"));
    // textActivated is raised by a user's choice and not by setCurrentText, so it is emitted by
    // hand to bring the value into the line.
    emit review->DBComboBox_ZLZK->textActivated(QStringLiteral("不合格"));
    EXPECT_EQ(review->SQL_MX.FieldByName(QStringLiteral("ZLZK")).AsString(), QStringLiteral("不合格"));
    EXPECT_FALSE(transfer.btALL->isVisibleTo(review.get()));
    // The handler is called even though its button is hidden: the count must stay at 1, where an
    // ordinary new transfer gets a line for each stock row.
    transfer.btALLClick();
    EXPECT_EQ(review->SQL_MX.RecordCount(), 1);
    review->btAllPassedClick();
    review->btOKClick();
    // Audited; receiving and acceptance are the receiving side's.
    EXPECT_EQ(flags(number), QStringLiteral("TFF"));
    // The stored lines are counted as well, as the review saves its own dataset and an extra line
    // would reach the table.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from DBD_MX where ID=?"), {number}).toInt(), 1);
    // These fixtures set TransferNeedsReceipt for each test but not StrictGspFlow, so the strict
    // flow is switched off here before other tests run.
    core::Settings().StrictGspFlow = false;
    core::Settings().TransferNeedsReceipt = false;
}

// The receiving side confirms in its own windows: the label shows the stored state whenever the
// window comes forward, and no state at all once another number is being typed.
TEST_P(TransferFormTest, TheStateLabelFollowsTheStoredTransferAndLeavesWithItsNumber)
{
    // The fixture switches receipt off; the waiting state expected below belongs to a transfer
    // that still has to be received.
    core::Settings().TransferNeedsReceipt = true;
    const QString number = saveTransfer({TransferLine{}});
    ScriptedResponder responder;
    TFormKC_DBD form;
    // Laid out, as the label sits in the navigator's tool bar.
    form.resize(1200, 700);
    form.show();
    form.Edit_ID->setText(number);
    form.Edit_IDExit();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_TRUE(form.lbMessage->isVisibleTo(&form));
    EXPECT_EQ(form.lbMessage->text(), QStringLiteral("【待收货】"));

    // The flag is written straight to the table, as another window would do it, so the form hears
    // nothing of it until the activation event makes it read the state again.
    main().execute(QStringLiteral("update DBD_ZB set QR='T' where ID=?"), {number});
    // sendEvent delivers at once and does not take ownership, so one event on the stack can be
    // sent several times.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&form, &activate);
    EXPECT_EQ(form.lbMessage->text(), QStringLiteral("【已收货】"));
    main().execute(QStringLiteral("update DBD_ZB set YS='T' where ID=?"), {number});
    QCoreApplication::sendEvent(&form, &activate);
    EXPECT_EQ(form.lbMessage->text(), QStringLiteral("【已验收】"));

    // The added digit makes a number that is not stored. The label has to go while it is being
    // typed, since the state shown belongs to the earlier transfer.
    form.Edit_ID->setText(number + QLatin1Char('9'));
    form.Edit_IDChange();
    EXPECT_FALSE(form.lbMessage->isVisibleTo(&form));
    // A transfer begun under that number has nothing received yet, stored or not.
    form.Edit_IDExit();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_FALSE(form.lbMessage->isVisibleTo(&form));
    // Coming forward reads the state again, and with no stored row for this number the label must
    // stay hidden.
    QCoreApplication::sendEvent(&form, &activate);
    EXPECT_FALSE(form.lbMessage->isVisibleTo(&form));
    core::Settings().TransferNeedsReceipt = false;
}

// A full code of 20 characters typed as a drug leads to the exact batch it was received under,
// here B, although A expires earlier. It also adds a row of the sending kind to the form's code
// dataset.
TEST_P(TransferFormTest, ACodeOfTheStockFindsItsBatchOnceAndNineteenCharactersAreADrugCode)
{
    const QString code = QStringLiteral("81234567890123456789");
    insert(QStringLiteral("JG_JGDTB"), {{"DJLX", "RKD"}, {"DJID", "R-1"}, {"BMBM", "01"}, {"YPBM", "Y3"}, {"SCPH", "B"},
                                        {"UID", "U1"}, {"CODE", code}, {"ZT", 1}, {"SH", "T"}});
    ScriptedResponder responder;
    TFormKC_DBD form;
    begin(form);
    type(form.SQL_MX, "YPBM", code);
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("B:1@3/3")});
    ASSERT_EQ(form.SQL_JG_JGDTB.RecordCount(), 1);
    EXPECT_EQ(form.SQL_JG_JGDTB.FieldByName(QStringLiteral("DJLX")).AsString(), kSendingCodes);
    EXPECT_EQ(form.SQL_JG_JGDTB.FieldByName(QStringLiteral("ZT")).AsInteger(), 2);
    EXPECT_EQ(form.SQL_JG_JGDTB.FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("01")) << "the sending side";
    // The second scan goes into a fresh line, so it is the code already held by the form that
    // causes the refusal; the code dataset must stay at one row.
    form.SQL_MX.Append();
    responder.expectMessage(QStringLiteral("该电子监管码重复(已扫过)！"), ui::Answer::Ok);
    type(form.SQL_MX, "YPBM", code);
    EXPECT_EQ(form.SQL_JG_JGDTB.RecordCount(), 1);
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    // One character short, the text is looked up as a drug code and finds nothing. The message is
    // matched by part of its text.
    type(form.SQL_MX, "YPBM", code.left(19));
}

// The same "12.50" that sets a price for a user with the right is a barcode here. The rights and
// the department are set after the login and before the form is built, so the form starts out with
// them.
TEST_P(TransferFormTest, WithoutTheTransferPriceRightItGoesAtCostAndATypedPriceIsScannedAsABarcode)
{
    insert(QStringLiteral("YP_YPDM"), {{"YPTM", "12.50"}, {"YPBM", "Y3"}});
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'DBD1','DBD2','DBD5'");
    core::Session().OperatorDept = QStringLiteral("01");
    // The stored default asks for the retail price; the missing right outweighs it, and
    // PriceColumn stays on the cost.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("DBD"), QStringLiteral("SYJG"), QStringLiteral("零售价"));
    ScriptedResponder responder;
    TFormKC_DBD form;
    EXPECT_FALSE(form.DBComboBox_JG->isEnabled());
    EXPECT_EQ(form.PriceColumn(), QStringLiteral("CBJJ"));
    begin(form);
    type(form.SQL_MX, "YPBM", QStringLiteral("Y3"));
    // Not a price here: the drug of that barcode comes as a line of its own, at cost.
    form.Edit_Codebar->setText(QStringLiteral("12.50"));
    form.Edit_CodebarKeyPress();
    // The scanned drug is not added to the quantity of the line already there, though batch A has
    // enough for both.
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A:1@2/2"), QStringLiteral("A:1@2/2")}));
    EXPECT_TRUE(form.Edit_Codebar->text().isEmpty());
    // A decimal that is no barcode either finds no drug, and says so.
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    form.Edit_Codebar->setText(QStringLiteral("7.25"));
    form.Edit_CodebarKeyPress();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
}

// Nine lines with amounts 1 to 9 make two pages: the first holds 1 to 7, which add up to 28, and
// the second 8 and 9, which add up to 17.
TEST_P(TransferFormTest, TheShippedTemplatePrintsPagesOfSevenLinesWithTheirAmountSubtotal)
{
    const QString templateFile = QFileInfo(lumora::testing::shareDataFolder())
                                     .dir()
                                     .filePath(QStringLiteral("PrintFormatDJ/调拨单/调拨单.frf"));
    ASSERT_TRUE(QFileInfo::exists(templateFile)) << templateFile.toStdString();
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'DBD1','DBD2','DBD5'");
    core::Session().OperatorDept = QStringLiteral("01");
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("DBD"), QStringLiteral("FileName"), templateFile);

    ScriptedResponder responder;
    TFormKC_DBD form;
    form.tbADDClick();
    // Line events are off while the lines are filled, so the amounts stay as written and are not
    // worked out again from quantity and price. They are switched on again afterwards, and the
    // totals are then calculated in one go.
    form.SetLineEvents(false);
    for (int i = 1; i <= 9; ++i) {
        // A new transfer already starts with a line to fill, so appending begins with the second;
        // otherwise an empty line would be left at the top.
        if (i > 1)
            form.SQL_MX.Append();
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("Y1"));
        form.SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(1);
        form.SQL_MX.FieldByName(QStringLiteral("JE")).SetAsFloat(i);
        form.SQL_MX.Post();
    }
    form.SetLineEvents(true);
    form.RecalcTotals();
    const report::LaidOutReport laidOut = form.LayOutPrint();
    // The page count is asserted because the checks below index both pages, and a shorter report
    // would be read past its end.
    ASSERT_EQ(laidOut.pages.size(), 2u);
    EXPECT_EQ(laidOut.pages[0].dataRows, 7);
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("XJ"))->text, QStringLiteral("本页小计：28.00"));
    EXPECT_EQ(laidOut.pages[1].find(QStringLiteral("XJ"))->text, QStringLiteral("本页小计：17.00"));
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("Title"))->text, QStringLiteral("调拨单"));
}

// TEST_P bodies run only through an instantiation; without this line none of the tests above would
// be executed.
LUMORA_INSTANTIATE_ENGINES(TransferFormTest);

} // namespace
