/*
 * Drives the settlement dialog TFormAssignJE2 over datasets it shares with the test: the slip
 * header, the settlement rows and the list of methods. Opening the dialog fills the rows, typed
 * text goes through the row fields, and the dialog carries the result into the header figures,
 * which the tests read back. Passing a voucher settings row puts the dialog in counter mode, while
 * a null pointer gives the back-office behaviour. Message boxes are scripted with a
 * ScriptedResponder before the action that raises them. A separate table checks
 * WorkOutVoucherOffer without a dialog.
 */
#include "sales/slip/settlement_split.h"
#include "sales/slip/tests/slip_fixture.h"

#include "core/session/insurance.h"
#include "testing/responder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

using namespace lumora;
using namespace lumora::sales;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// A new slip of 100.00 due with no settlement rows, and every kind of method.
class SettlementSplitTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be asked for here before the fixture's data is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        method("C1", "银行存款", kDeposit);
        method("C3", "医保卡", kInsuranceCard);
        method("C5", "支付宝", kAlipay);
        method("C6", "微信", kWeChatPay);
        method("C8", "积分兑现", kPointsToCash);
        method("C9", "多帐户", kMultiAccount);
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        // At 100 points to the yuan, the 1000 points used in the points test are worth 10.00.
        core::Settings().PointsPerYuan = 100;
        // The query runs when the dataset is opened, so the methods above must be in the table
        // first.
        openMethods();
        const QString number = core::NewDocumentNumber(kSalesSlipKind);
        slip().open(number);
        slip().create(number);
        // The header starts on the multi-account method so that the back-office test can see it
        // survive a confirmed split, and the counter test can see it replaced.
        header().FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("C9"));
        setDue(100);
        settings.AddField(QStringLiteral("DJQ_QY"), db::FieldType::String, 1);
        settings.AddField(QStringLiteral("DJQ_BH"), db::FieldType::String, 1);
        settings.CreateDataSet();
        settings.Append();
        // Vouchers start switched off. A test that needs them changes this row before it opens a
        // dialog in counter mode.
        settings.FieldByName(QStringLiteral("DJQ_QY")).SetAsString(QStringLiteral("F"));
        settings.Post();
    }

    void TearDown() override
    {
        // The dataset works on the connection from main(), so it is closed before the base fixture
        // is taken down.
        methods.Close();
        SlipTest::TearDown();
    }

    // Closes and runs the query again, so a test that deletes from BM_JSFS must call this before
    // it opens another dialog. The sort by code fixes the order in which the dialog numbers its
    // rows.
    void openMethods()
    {
        methods.Close();
        methods.SetConnection(&main());
        methods.SetSQL(QStringLiteral("select * from BM_JSFS where QY_FLAG=? order by BM"));
        methods.SetParams({QStringLiteral("T")});
        methods.Open();
    }

    // Writes the same sum as due and as still unsettled, the state of a slip on which nothing has
    // been paid. ZJE is left alone, so the tests on voucher offers fill it themselves.
    void setDue(double due)
    {
        header().FieldByName(QStringLiteral("YJS")).SetAsFloat(due);
        header().FieldByName(QStringLiteral("WJS")).SetAsFloat(due);
        header().Post();
    }

    // The settings pointer alone decides the mode: the fixture's row for the counter, null for the
    // back office. The dialog works on the fixture's datasets directly, so a second dialog finds
    // whatever rows the first one left.
    std::unique_ptr<TFormAssignJE2> open(bool counter = false)
    {
        auto dialog = std::make_unique<TFormAssignJE2>(nullptr, header(), lines(), settlement(), nullptr, methods,
                                                       counter ? &settings : nullptr,
                                                       [this](int kind, double amount) {
                                                           // Each call is logged as kind and amount, for
                                                           // example "3:90", so a test can compare the last one
                                                           // as text.
                                                           displayed << QStringLiteral("%1:%2").arg(kind).arg(amount);
                                                       });
        return dialog;
    }

    // Types an amount, or text for another column, into the row of one method and leaves that row
    // current. Several checks rely on this and read a further field straight afterwards without
    // locating the row again.
    void type(const char *method, const QString &amount, const char *column = "SK")
    {
        // A failed assertion here leaves the helper but not the calling test, so the method code
        // is printed to show which call went wrong.
        ASSERT_TRUE(settlement().Locate(QStringLiteral("BM"), {QLatin1String(method)})) << method;
        // SetText takes the path of typed text, with the field's OnSetText handler, which is where
        // the dialog can refuse input. Assigning a number directly would not exercise those
        // checks.
        settlement().FieldByName(QLatin1String(column)).SetText(amount);
        // Posting is skipped when the dataset is still browsing, as there is then no edit to
        // store.
        if (settlement().State() != db::DatasetState::Browse)
            settlement().Post();
    }

    // Returns -1 for a method without a row, so a missing row can't pass for an amount of 0. It
    // also moves the current row to that method.
    double rowValue(const char *method, const char *column)
    {
        if (!settlement().Locate(QStringLiteral("BM"), {QLatin1String(method)}))
            return -1;
        return settlement().FieldByName(QLatin1String(column)).AsFloat();
    }

    QString head(const char *column) { return header().FieldByName(QLatin1String(column)).AsString(); }
    double figure(const char *column) { return header().FieldByName(QLatin1String(column)).AsFloat(); }

    // Gives each row as number, method and amount, such as "2:C1:60". Record numbers start at 1,
    // and the walk leaves the last row current, so a test that needs another row must go there
    // itself.
    QStringList rows()
    {
        QStringList out;
        for (int row = 1; row <= settlement().RecordCount(); ++row) {
            settlement().SetRecNo(row);
            out << QStringLiteral("%1:%2:%3")
                       .arg(settlement().FieldByName(QStringLiteral("XH")).AsInteger())
                       .arg(settlement().FieldByName(QStringLiteral("BM")).AsString())
                       .arg(settlement().FieldByName(QStringLiteral("SK")).AsFloat());
        }
        return out;
    }

    static void press(QWidget &widget, int key)
    {
        // sendEvent delivers the key before it returns and needs neither focus nor a running event
        // loop, so the effect can be checked on the next line.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }

    // Dialogs refer to both datasets, so they are kept in the fixture, which outlives the dialogs
    // made in a test body.
    db::Dataset methods;
    db::Dataset settings;
    QStringList displayed;
};

TEST_P(SettlementSplitTest, OpeningOffersEveryMethodButTheMultiAccountOneAndCashTakesTheChange)
{
    auto dialog = open();
    // C9 is enabled in the table but gets no row. XH counts the rows and does not follow the code:
    // C8 is number 8 because there is no C7 and the count starts with C0.
    EXPECT_EQ(rows(), (QStringList{"1:C0:0", "2:C1:0", "3:C2:0", "4:C3:0", "5:C4:0", "6:C5:0", "7:C6:0", "8:C8:0"}));
    settlement().Locate(QStringLiteral("BM"), {QStringLiteral("C1")});
    EXPECT_EQ(settlement().FieldByName(QStringLiteral("LX")).AsInteger(), kDeposit);
    EXPECT_EQ(settlement().FieldByName(QStringLiteral("KMBM")).AsString(), QStringLiteral("1001"));
    EXPECT_FALSE(settlement().Append()) << "the rows are the dialog's while it is open";
    EXPECT_FALSE(settlement().Delete());

    struct Case
    {
        double cash, bank;
        double sk, zl, xjs, wjs, cashChange, cashSettled;
    };
    // With 100 due, cash 50 and bank 60 make 110 received. The surplus of 10 is change and comes
    // off the cash row, which settles 40. Cash 30 and bank 60 make 90, so there is no change and
    // 10 stays unsettled.
    const Case cases[] = {
        {150, 0, 150, 50, 100, 0, 50, 100},
        {50, 60, 110, 10, 100, 0, 10, 40},
        {30, 60, 90, 0, 90, 10, 0, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("cash %1 bank %2").arg(c.cash).arg(c.bank).toStdString());
        // The cases run in one dialog, so both amounts are typed again each time and the previous
        // case's figures can't linger. In the first case the bank row gets a typed 0.
        type("C1", QString::number(c.bank));
        type("C0", QString::number(c.cash));
        EXPECT_DOUBLE_EQ(figure("SK"), c.sk);
        EXPECT_DOUBLE_EQ(figure("ZL"), c.zl);
        EXPECT_DOUBLE_EQ(figure("XJS"), c.xjs);
        EXPECT_DOUBLE_EQ(figure("EJS"), c.xjs);
        EXPECT_DOUBLE_EQ(figure("WJS"), c.wjs);
        EXPECT_DOUBLE_EQ(rowValue("C0", "ZL"), c.cashChange);
        EXPECT_DOUBLE_EQ(rowValue("C0", "JSJE"), c.cashSettled);
    }
    EXPECT_EQ(dialog->Label_WJS->text().trimmed(), QStringLiteral("10.00"));
    // The last case received 30 + 60, and the display callback got that total.
    EXPECT_EQ(displayed.last(), QStringLiteral("3:90"));

    // The unpaid part stays owed; only the rows with an amount stay, renumbered.
    dialog->btOKClick();
    EXPECT_TRUE(dialog->Confirmed());
    EXPECT_EQ(rows(), (QStringList{"1:C0:30", "2:C1:60"}));
    EXPECT_FALSE(documents::SettlementRowsLocked(settlement()));
    EXPECT_EQ(head("JSFSBM"), QStringLiteral("C9")) << "the back office keeps its multi-account method";
}

TEST_P(SettlementSplitTest, NonCashAmountsAboveTheAmountDueAreRefused)
{
    auto dialog = open();
    {
        ScriptedResponder responder;
        // The bank row is refused at once because 120 alone exceeds the 100 due. The second text
        // fails earlier, as it is no number, and only part of that message is compared.
        responder.expectMessage(QStringLiteral("当前结算方式的[收款]不能大于[应收金额]！"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        type("C1", QStringLiteral("120"));
        responder.expectMessage(QStringLiteral("不是合法的数字"), ui::Answer::Ok, MatchMode::Contains);
        type("C1", QStringLiteral("1x"));
    }
    EXPECT_DOUBLE_EQ(rowValue("C1", "SK"), 0);
    // Cash may exceed the amount due: 500 against 100 is accepted and 400 becomes change.
    type("C0", QStringLiteral("500"));
    EXPECT_DOUBLE_EQ(figure("ZL"), 400);

    type("C0", QString());
    type("C1", QStringLiteral("50"));
    // Neither 50 nor 50.01 is over the limit by itself, so both are accepted while typing. Their
    // sum, 100.01, is caught when the split is confirmed.
    type("C2", QStringLiteral("50.01"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("所有非现金的[结算方式]，其[实收]合计不能大于[应收金额]！"),
                                ui::Answer::Ok);
        dialog->btOKClick();
    }
    EXPECT_FALSE(dialog->Confirmed());
    EXPECT_EQ(settlement().RecordCount(), 8) << "stays open with its rows";
    // A non-cash sum of exactly 100 is still allowed. The emptied cash row then drops out, so C1
    // becomes number 1.
    type("C2", QStringLiteral("50"));
    dialog->btOKClick();
    EXPECT_TRUE(dialog->Confirmed());
    EXPECT_EQ(rows(), (QStringList{"1:C1:50", "2:C2:50"}));
}

TEST_P(SettlementSplitTest, CounterModeGivesTheHeaderTheMethodOfWhatWasPaid)
{
    struct Case
    {
        QStringList paid; // method codes paid 10 each
        const char *method, *name;
    };
    // One method paid gives the header that method, two give the multi-account method, and none
    // gives the default C0 although no row remains.
    const Case cases[] = {
        {{"C1"}, "C1", "银行存款"},
        {{"C0", "C2"}, "C9", "多帐户"},
        {{}, "C0", "现金"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        auto dialog = open(true);
        // The temporary byte array lives until the call has ended, so the pointer handed to type()
        // stays valid for its whole run.
        for (const QString &code : c.paid)
            type(code.toLatin1().constData(), QStringLiteral("10"));
        dialog->btOKClick();
        EXPECT_TRUE(dialog->Confirmed());
        EXPECT_EQ(head("JSFSBM"), QLatin1String(c.method));
        EXPECT_EQ(head("JSFSMC"), QString::fromUtf8(c.name));
        EXPECT_EQ(settlement().RecordCount(), c.paid.size());
        // An open dialog refuses Delete on the rows, so it is destroyed before they are cleared
        // for the next case.
        dialog.reset();
        // The loop below ends only if Delete succeeds, so the row lock is lifted first.
        documents::SetSettlementRowsLocked(settlement(), false);
        while (!settlement().IsEmpty())
            settlement().Delete();
    }

    // Only the multi-account method: no rows at all, and the default method is not listed either.
    main().execute(QStringLiteral("delete from BM_JSFS where LX<>9"));
    openMethods();
    auto dialog = open(true);
    EXPECT_EQ(settlement().RecordCount(), 0);
    dialog->btOKClick();
    EXPECT_TRUE(dialog->Confirmed());
    // The last case left C0 in the header, so an empty code here means the old method was cleared
    // and not merely left untouched.
    EXPECT_EQ(head("JSFSBM"), QString());
}

TEST_P(SettlementSplitTest, CounterModePaymentStepsWaitAndOnlineRowsAreNotTyped)
{
    auto dialog = open(true);
    // The dialog is not really shown, so FormShow is called by hand. isVisibleTo then tells
    // whether a control would appear along with its dialog, where isVisible would be false for
    // them all.
    dialog->FormShow();
    EXPECT_TRUE(dialog->Panel_Big->isVisibleTo(dialog.get()));
    EXPECT_FALSE(dialog->Label_WJS->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->Label_Msg->text(), QStringLiteral("无提示信息"));
    EXPECT_FALSE(dialog->btDJQ->isEnabled()) << "vouchers are off";
    {
        // No step registered for a key: its notice; the disabled voucher button says nothing.
        ScriptedResponder responder;
        for (const char *caption : {"医保支付(F4)", "微信支付(F5)", "支付宝支付(F6)"})
            responder.expectMessage(core::UnavailableFeatureText(QString::fromUtf8(caption)), ui::Answer::Ok);
        // The keys go out in the order of the scripted notices: F4, F5, F6. F7 comes last and has
        // no notice to match.
        for (int key : {Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7})
            press(*dialog, key);
        responder.expectMessage(QStringLiteral("当前结算方式不能直接输入[收款]！"), ui::Answer::Ok);
        responder.expectMessage(QStringLiteral("当前结算方式不能直接输入[收款]！"), ui::Answer::Ok);
        type("C5", QStringLiteral("10"));
        type("C6", QStringLiteral("10"));
    }
    EXPECT_DOUBLE_EQ(figure("SK"), 0);
    // The first dialog object lives until the end of the test, so it is closed here before a
    // second one takes over the same rows.
    dialog->reject();

    // Outside counter mode the steps are not offered and online rows are typed.
    auto office = open();
    office->FormShow();
    EXPECT_FALSE(office->btYB->isVisibleTo(office.get()));
    {
        ScriptedResponder responder; // a hidden step says nothing
        press(*office, Qt::Key_F4);
        press(*office, Qt::Key_F7);
    }
    type("C5", QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(figure("SK"), 10);
}

TEST_P(SettlementSplitTest, VoucherRowRefusesTypingWhileVouchersCountNumbers)
{
    // Vouchers are on and DJQ_BH is off, the combination in which the voucher row accepts neither
    // a typed amount nor a typed number.
    settings.FieldByName(QStringLiteral("DJQ_QY")).SetAsString(QStringLiteral("T"));
    settings.FieldByName(QStringLiteral("DJQ_BH")).SetAsString(QStringLiteral("F"));
    settings.Post();
    {
        auto dialog = open(true);
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("当前结算方式不能直接输入[收款]！"), ui::Answer::Ok);
        responder.expectMessage(QStringLiteral("不能在[票据号码]中直接填写代金券的号码！"), ui::Answer::Ok);
        type("C4", QStringLiteral("10"));
        type("C4", QStringLiteral("A001"), "PH");
        // rowValue leaves the voucher row current, so the next check reads that row's PH.
        EXPECT_DOUBLE_EQ(rowValue("C4", "SK"), 0);
        EXPECT_EQ(settlement().FieldByName(QStringLiteral("PH")).AsString(), QString());
        // The check on numbers looks at the row's method: the same column accepts text on a bank
        // row.
        type("C1", QStringLiteral("B7"), "PH");
        EXPECT_EQ(settlement().FieldByName(QStringLiteral("PH")).AsString(), QStringLiteral("B7"));
        dialog->reject();
    }
    // The back office types vouchers like any non-cash method.
    auto office = open();
    // The settings still have vouchers switched on, but this dialog was not given them, so both
    // texts are accepted.
    type("C4", QStringLiteral("10"));
    type("C4", QStringLiteral("A001"), "PH");
    EXPECT_DOUBLE_EQ(rowValue("C4", "SK"), 10);
    EXPECT_EQ(settlement().FieldByName(QStringLiteral("PH")).AsString(), QStringLiteral("A001"));
}

TEST_P(SettlementSplitTest, PointsPayAsFarAsTheyGo)
{
    struct Case
    {
        double due, sk, spent;
        const char *notice;
    };
    // At 100 points to the yuan, 1000 points cover 10 of the 25 due and are used up. Against 8
    // due, 800 points are enough and 200 remain.
    const Case cases[] = {
        {25, 10, 1000, "本次共消耗1000点积分，剩余0点积分。"},
        {8, 8, 800, "本次共消耗800点积分，剩余200点积分。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.due);
        setDue(c.due);
        auto dialog = open();
        // The balance must be set before FormShow, which puts it into the message label.
        dialog->RemainingPoints = 1000;
        dialog->FormShow();
        EXPECT_EQ(dialog->Label_Msg->text(), QStringLiteral("剩余积分：1000"));
        EXPECT_TRUE(dialog->btPoints->isEnabled());
        {
            ScriptedResponder responder;
            responder.expectMessage(QString::fromUtf8(c.notice), ui::Answer::Ok);
            press(*dialog, Qt::Key_F3);
        }
        EXPECT_DOUBLE_EQ(rowValue("C8", "SK"), c.sk);
        EXPECT_DOUBLE_EQ(rowValue("C8", "DXJF"), c.spent);
        EXPECT_DOUBLE_EQ(figure("XJS"), c.sk);
        // A typed amount carries no points count.
        type("C8", QStringLiteral("5"));
        // Typing over the amount drops the points count, since 5 typed by hand no longer stands
        // for the points spent by F3. The 5 fits under both sums due, so it isn't refused.
        EXPECT_TRUE(settlement().FieldByName(QStringLiteral("DXJF")).IsNull());
        dialog->reject();
    }

    // The dialog below again has 1000 points to spend, so the missing method is what stops the
    // payment.
    main().execute(QStringLiteral("delete from BM_JSFS where LX=8"));
    openMethods();
    auto dialog = open();
    dialog->RemainingPoints = 1000;
    dialog->FormShow();
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("没有找到与[积分兑现金]相对应的结算方式！"), ui::Answer::Ok);
    dialog->btPointsClick();
}

TEST_P(SettlementSplitTest, EscapeThrowsTheSplitAwayResetStartsOverAnAuditedSlipIsOnlyShown)
{
    {
        auto dialog = open();
        dialog->FormShow();
        type("C0", QStringLiteral("40"));
        // Reset keeps the dialog open: the typed 40 is gone, but the eight rows are offered again.
        dialog->btResetClick();
        EXPECT_EQ(settlement().RecordCount(), 8);
        EXPECT_DOUBLE_EQ(figure("SK"), 0);
        type("C1", QStringLiteral("60"));
        dialog->reject();
        EXPECT_FALSE(dialog->Confirmed());
    }
    // There were no rows before the dialog opened, so none may remain, and the header returns to
    // 100 unsettled.
    EXPECT_EQ(settlement().RecordCount(), 0);
    EXPECT_DOUBLE_EQ(figure("SK"), 0);
    EXPECT_DOUBLE_EQ(figure("XJS"), 0);
    EXPECT_DOUBLE_EQ(figure("WJS"), 100);
    EXPECT_EQ(displayed.last(), QStringLiteral("3:0"));
    EXPECT_TRUE(settlement().Append()) << "the guards went with the dialog";
    // Drops the trial row, which would otherwise be there when the next dialog opens.
    settlement().Cancel();

    // Reopening keeps what was split.
    {
        auto dialog = open();
        type("C2", QStringLiteral("30"));
        dialog->btOKClick();
    }
    {
        auto dialog = open();
        // With a row already present the dialog shows just that one instead of offering the eight
        // methods, and works out 100 - 30 = 70 as unsettled.
        EXPECT_EQ(rows(), QStringList{"1:C2:30"});
        EXPECT_DOUBLE_EQ(figure("WJS"), 70);
        dialog->btOKClick();
    }

    // The audit flag goes into the header before the viewer is built. Confirming the viewer still
    // succeeds and leaves the stored row as it was.
    header().FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("T"));
    header().Post();
    auto viewer = open(true);
    viewer->FormShow();
    EXPECT_FALSE(viewer->btReset->isVisibleTo(viewer.get()));
    EXPECT_TRUE(viewer->DBGridEh1->isReadOnly());
    {
        ScriptedResponder responder; // F2 to F7 do nothing
        for (int key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7})
            press(*viewer, key);
    }
    viewer->btOKClick();
    EXPECT_TRUE(viewer->Confirmed());
    EXPECT_EQ(rows(), QStringList{"1:C2:30"});
}

TEST_P(SettlementSplitTest, TheInsuranceAmountGoesOntoTheInsuranceCardRow)
{
    db::Dataset insurance;
    insurance.AddField(QStringLiteral("TCZF"), db::FieldType::Float);
    insurance.AddField(QStringLiteral("GRZF"), db::FieldType::Float);
    insurance.CreateDataSet();
    insurance.Append();
    insurance.FieldByName(QStringLiteral("TCZF")).SetAsFloat(30);
    insurance.FieldByName(QStringLiteral("GRZF")).SetAsFloat(12.5);
    insurance.Post();
    // Built directly because the helper passes no insurance data. The two parts add up to 30 +
    // 12.5 = 42.5 on the card row, leaving 57.5 of the 100.
    TFormAssignJE2 dialog(nullptr, header(), lines(), settlement(), &insurance, methods, nullptr);
    dialog.FormShow();
    EXPECT_DOUBLE_EQ(rowValue("C3", "SK"), 42.5);
    EXPECT_DOUBLE_EQ(figure("WJS"), 57.5);
    type("C3", QString());
    // Reset applies the insurance amount afresh, so the row emptied just before holds 42.5 again.
    dialog.btResetClick();
    EXPECT_DOUBLE_EQ(rowValue("C3", "SK"), 42.5);
    dialog.reject();
}

TEST_P(SettlementSplitTest, EnterWalksTheRowsAndTheCallersHandlersComeBackOnClosing)
{
    int callerInserts = 0;
    QStringList callerTexts;
    int callerChanges = 0;
    settlement().BeforeInsert = [&](db::Dataset &) { ++callerInserts; };
    for (const char *column : {"SK", "PH"}) {
        // The column is captured by value because the handler runs long after this turn of the
        // loop has ended.
        settlement().FieldByName(QLatin1String(column)).OnSetText = [&, column](db::Field &field, const QString &text) {
            callerTexts << QLatin1String(column) + text;
            field.SetAsString(text);
        };
    }
    settlement().FieldByName(QStringLiteral("SK")).OnChange = [&](db::Field &) { ++callerChanges; };
    {
        auto dialog = open();
        dialog->FormShow();
        EXPECT_EQ(callerInserts, 8) << "the dialog's own rows pass the caller's check";
        EXPECT_FALSE(settlement().Append());
        QWidget &grid = *dialog->DBGridEh1;
        EXPECT_EQ(settlement().RecNo(), 1);
        // Seven presses lead from row 1 to row 8. The eighth stays there, and the ninth, sent as
        // the keypad key, wraps round to row 1.
        for (int i = 0; i < 7; ++i)
            press(grid, Qt::Key_Return);
        EXPECT_EQ(settlement().RecNo(), 8);
        press(grid, Qt::Key_Return);
        EXPECT_EQ(settlement().RecNo(), 8) << "the last row holds one Enter";
        press(grid, Qt::Key_Enter);
        EXPECT_EQ(settlement().RecNo(), 1);

        // Paid in full, Enter in the amount column leaves the rows for the confirm button.
        type("C1", QStringLiteral("100"));
        // Typing left the bank row current, so the walk is put back on row 1 before the key is
        // pressed.
        settlement().First();
        // Grid column 2 holds the amounts. Enter stays on the row there once the slip is fully
        // paid, whereas from column 5 it goes on to row 2.
        dialog->DBGridEh1->setCurrentIndex(dialog->DBGridEh1->model()->index(0, 2));
        press(grid, Qt::Key_Return);
        EXPECT_EQ(settlement().RecNo(), 1);
        dialog->DBGridEh1->setCurrentIndex(dialog->DBGridEh1->model()->index(0, 5));
        press(grid, Qt::Key_Return);
        EXPECT_EQ(settlement().RecNo(), 2) << "outside the amount column Enter still moves down";
        // The dialog puts its own text and change handling on the fields while it is open, so the
        // typed 100 must not reach the caller's handlers.
        EXPECT_TRUE(callerTexts.isEmpty());
        EXPECT_EQ(callerChanges, 0);
        dialog->reject();
    }
    // Cleared so that the count covers just the Append below and not the eight rows the dialog
    // inserted.
    callerInserts = 0;
    ASSERT_TRUE(settlement().Append());
    EXPECT_EQ(callerInserts, 1);
    settlement().FieldByName(QStringLiteral("SK")).SetText(QStringLiteral("5"));
    settlement().FieldByName(QStringLiteral("PH")).SetText(QStringLiteral("A1"));
    // Both texts reach the caller again, while OnChange counts once because it was set on SK
    // alone.
    EXPECT_EQ(callerTexts, (QStringList{"SK5", "PHA1"}));
    EXPECT_EQ(callerChanges, 1);
    settlement().Cancel();
}

// The voucher settings row of GG_XTBL, thresholds and deductions by tier.
db::Dataset &voucherSettings(db::Dataset &row, QList<QPair<double, double>> tiers, const QStringList &flags = {})
{
    // The row must be a fresh dataset, as the fields are added here. Flags not asked for, and
    // tiers beyond the given list, stay null, so the cases also cover how unset values are read.
    for (const char *flag : {"DJQ_QY", "DJQ_DZ", "DJQ_HY", "DJQ_BH"})
        row.AddField(QLatin1String(flag), db::FieldType::String, 1);
    for (int n = 1; n <= 5; ++n) {
        row.AddField(QStringLiteral("DJQ_MZJE%1").arg(n), db::FieldType::Float);
        row.AddField(QStringLiteral("DJQ_DKJE%1").arg(n), db::FieldType::Float);
    }
    row.CreateDataSet();
    row.Append();
    row.FieldByName(QStringLiteral("DJQ_QY")).SetAsString(QStringLiteral("T"));
    for (const QString &flag : flags)
        row.FieldByName(flag).SetAsString(QStringLiteral("T"));
    for (int n = 1; n <= tiers.size(); ++n) {
        row.FieldByName(QStringLiteral("DJQ_MZJE%1").arg(n)).SetAsFloat(tiers[n - 1].first);
        row.FieldByName(QStringLiteral("DJQ_DKJE%1").arg(n)).SetAsFloat(tiers[n - 1].second);
    }
    row.Post();
    return row;
}

TEST(VoucherOfferTest, TiersTimesAndHints)
{
    // An amount of 150 reaches the first tier and earns 10, and 50 more would reach 200 and earn
    // 25. At 250 the second tier counts once, and 150 more would make 400, twice 200, for 50.
    const QList<QPair<double, double>> twoTiers{{100, 10}, {200, 25}};
    const struct
    {
        const char *name;
        QList<QPair<double, double>> tiers;
        QStringList flags;
        // Special-price goods are taken off first when DJQ_DZ is on: 250 - 120 = 130 earns 10 and
        // is 70 short of the 200 tier.
        double amount, nonDiscount;
        bool member;
        // A tier counts as often as it fits, so 250 against 100 for 10 gives 20. The quotient 30.9
        // / 10.3 can fall just under 3 in floating point and must still count as 3. Without tiers
        // the whole amount is allowed.
        double allowance;
        bool button;
        // The hint begins with a space because it is appended to the points text in the label. The
        // advice to spend more is dropped when the extra sum equals a full threshold, as at 200
        // with a tier of 100.
        const char *hint;
    } cases[] = {
        {"tier 1, the next tier within reach", twoTiers, {}, 150, 0, false, 10, true,
         " 消费已满150元，可抵扣代金券10元。若再消费50元，即可抵扣代金券25元。"},
        {"tier 2, no tier above", twoTiers, {}, 250, 0, false, 25, true,
         " 消费已满250元，可抵扣代金券25元。若再消费150元，即可抵扣代金券50元。"},
        {"one tier twice over", {{100, 10}}, {}, 250, 0, false, 20, true,
         " 消费已满250元，可抵扣代金券20元。若再消费50元，即可抵扣代金券30元。"},
        {"the extra spending equals the threshold", {{100, 10}}, {}, 200, 0, false, 20, true,
         " 消费已满200元，可抵扣代金券20元。"},
        {"a quotient a hair below 3", {{10.3, 1}}, {}, 30.9, 0, false, 3, true, " 消费已满30.9元，可抵扣代金券3元。"},
        {"no threshold at all", {}, {}, 80, 0, false, 80, true, " 消费已满80元，可抵扣代金券80元。"},
        {"below the lowest threshold", twoTiers, {}, 60, 0, false, 0, true, ""},
        {"members only, no card", twoTiers, {"DJQ_HY"}, 150, 0, false, 0, false, ""},
        {"members only, a card", twoTiers, {"DJQ_HY"}, 150, 0, true, 10, true,
         " 消费已满150元，可抵扣代金券10元。若再消费50元，即可抵扣代金券25元。"},
        {"numbers ignored: typed, no button", twoTiers, {"DJQ_BH"}, 150, 0, false, 10, false,
         " 消费已满150元，可抵扣代金券10元。若再消费50元，即可抵扣代金券25元。"},
        {"special prices left out", twoTiers, {"DJQ_DZ"}, 250, 120, false, 10, true,
         " 消费已满130元，可抵扣代金券10元。若再消费70元，即可抵扣代金券25元。"},
    };
    for (const auto &c : cases) {
        db::Dataset row;
        const VoucherOffer offer =
            WorkOutVoucherOffer(voucherSettings(row, c.tiers, c.flags), c.amount, c.nonDiscount, c.member);
        EXPECT_DOUBLE_EQ(offer.allowance, c.allowance) << c.name;
        EXPECT_EQ(offer.buttonOn, c.button) << c.name;
        EXPECT_EQ(offer.hint, QString::fromUtf8(c.hint)) << c.name;
    }
}

TEST_P(SettlementSplitTest, VouchersOnOfferTheirHintAndTypedAmountsStayWithinTheAllowance)
{
    // The offer here needs ZJE, which setDue does not fill.
    header().FieldByName(QStringLiteral("ZJE")).SetAsFloat(100);
    header().Post();
    db::Dataset row;
    voucherSettings(row, {{100, 10}}, {QStringLiteral("DJQ_BH")});
    auto dialog = std::make_unique<TFormAssignJE2>(nullptr, header(), lines(), settlement(), nullptr, methods, &row);
    dialog->RemainingPoints = 50;
    dialog->FormShow();
    EXPECT_EQ(dialog->Label_Msg->text(), QStringLiteral("剩余积分：50 消费已满100元，可抵扣代金券10元。"));
    EXPECT_DOUBLE_EQ(dialog->VoucherAllowance(), 10);
    EXPECT_FALSE(dialog->btDJQ->isEnabled());
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("当前结算方式的[收款]不能大于可抵扣代金券金额(10)！"), ui::Answer::Ok);
        // 10.01 is far below the 100 due, so it is the voucher allowance that refuses it. Exactly
        // 10 passes below.
        type("C4", QStringLiteral("10.01"));
    }
    EXPECT_DOUBLE_EQ(rowValue("C4", "SK"), 0);
    type("C4", QStringLiteral("10"));
    type("C4", QStringLiteral("A1,A2"), "PH");
    EXPECT_DOUBLE_EQ(rowValue("C4", "SK"), 10);
    EXPECT_EQ(settlement().FieldByName(QStringLiteral("PH")).AsString(), QStringLiteral("A1,A2"));
    dialog->reject();
}

TEST_P(SettlementSplitTest, ARegisteredStepWorksOnTheDialogsDatasets)
{
    header().FieldByName(QStringLiteral("ZJE")).SetAsFloat(100);
    header().Post();
    db::Dataset row;
    // The 100 spent contains the threshold of 50 twice, so the allowance is 2 x 5 = 10.
    voucherSettings(row, {{50, 5}});
    QStringList seen;
    // The step is registered outside the dialog and its function refers to locals of this test, so
    // it has to be removed before they go out of scope.
    core::RegisterPaymentStep(QStringLiteral("F7"), [&](core::PaymentStepContext &c) {
        seen << QStringLiteral("%1/%2/%3").arg(c.header.FieldByName(QStringLiteral("YJS")).AsFloat())
                    .arg(c.voucherAllowance)
                    .arg(c.settings == &row);
        ASSERT_TRUE(c.rows.Locate(QStringLiteral("LX"), {int(kVoucher)}));
        c.rows.Edit();
        // The amount is assigned as a number and not as typed text, so it does not take the
        // OnSetText path that guards manual input.
        c.rows.FieldByName(QStringLiteral("SK")).SetAsFloat(c.voucherAllowance);
        c.rows.Post();
    });
    auto dialog = std::make_unique<TFormAssignJE2>(nullptr, header(), lines(), settlement(), nullptr, methods, &row);
    dialog->FormShow();
    ASSERT_TRUE(dialog->btDJQ->isEnabled());
    press(*dialog, Qt::Key_F7);
    core::RegisterPaymentStep(QStringLiteral("F7"), {});
    // The parts are the sum due, the allowance and 1 for true, meaning the step received the very
    // settings row given to the dialog.
    EXPECT_EQ(seen, QStringList{QStringLiteral("100/10/1")});
    EXPECT_DOUBLE_EQ(figure("SK"), 10) << "the step's amount recalculates the dialog";
    EXPECT_DOUBLE_EQ(figure("WJS"), 90);
    dialog->reject();
}

// TEST_P bodies run only for an instantiated suite. VoucherOfferTest is a plain TEST and needs no
// engine.
LUMORA_INSTANTIATE_ENGINES(SettlementSplitTest);

} // namespace
