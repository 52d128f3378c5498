/*
 * Plays a cashier at the counter sale window: a test builds the form, scans or types into it, and
 * then reads its boxes, the slip's datasets or the stored rows. Modal dialogs and messages are
 * answered by a ScriptedResponder, whose expectations have to be queued before the action that
 * raises them, because that action does not return until the dialog closes. Settings, ini values,
 * database rows and registered hooks are shared with the program, so they are put in place before
 * the form or action that reads them. A slip left with unsaved lines either has its changes
 * cancelled before closing or has the closing question answered.
 */
#include "forms/lists/drug_history.h"
#include "retail/counter/counter_form.h"
#include "retail/counter/counter_return_form.h"
#include "retail/counter/held_slip_list.h"
#include "retail/counter/tests/counter_form_fixture.h"

#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/figures/numeric.h"
#include "core/forms/hotkeys.h"
#include "core/lists/lookups.h"
#include "core/session/insurance.h"
#include "core/session/messages.h"
#include "forms/documents/split_slip.h"
#include "platform/ini/ini_file.h"

#include "core/session/session.h"
#include "sales/replenishment/replenishment_form.h"
#include "sales/slip/settlement_split.h"
#include "sales/slip/tests/slip_fixture.h"
#include "platform/ui/data_grid.h"
#include "platform/devices/device_file.h"
#include "testing/fake_serial_port.h"
#include "testing/fake_member_card.h"
#include "testing/grid_entry.h"
#include "testing/named_pipe.h"
#include "testing/responder.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

namespace {

using lumora::retail::testing::CounterFormTest;

TEST_P(CounterFormTest, ScanSettleAndPostThenTheNextSlipStarts)
{
    // Made before the form and so destroyed after it, which keeps an answer ready for whatever the
    // form raises up to its end.
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    const QString first = form.Edit_ID->text();
    ASSERT_FALSE(first.isEmpty());
    scan(form, QStringLiteral("6900001"));
    // A plus sign with a figure sets the quantity of the line just scanned. It does not add to it:
    // 2 x 6 gives the 12.00 below, while adding 2 to the 1 already there would give 18.00.
    scan(form, QStringLiteral("+2"));
    EXPECT_EQ(form.DBEdit_ZHJ->text(), QStringLiteral("12.00"));
    // Queued before the key is sent. The answer writes 20 into the cash row C0 and clicks OK while
    // the settlement dialog is still running.
    responder.expectDialog(QStringLiteral("TFormAssignJE2"), payCash(form, 20));
    // 落单 by its shipped key, pressed where the cashier scans: the barcode box would take End
    // for itself unless the form previews it.
    form.activateWindow();
    form.Edit_Codebar->setFocus();
    QApplication::processEvents();
    // The key below is meant as one pressed in the barcode box, so the test stops here if that box
    // does not hold the focus.
    ASSERT_EQ(QApplication::focusWidget(), form.Edit_Codebar);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    // sendEvent returns only when the key has been handled, so the settlement, the posting and the
    // start of the next slip are done by the next line.
    QApplication::sendEvent(form.Edit_Codebar, &end);
    // SH is T on a posted slip and F on one merely held. It is looked up under the first number,
    // because the form has already moved on to another.
    EXPECT_EQ(stored(first, "SH"), QStringLiteral("T"));
    EXPECT_EQ(stored(first, "LX"), QStringLiteral("零售"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select KYSL from KC_KCDTB where YPBM='Y1' and SCPH='P1'")), 8);
    // These boxes keep the finished sale in view while the new slip is open: 12 due, 20 received,
    // 20 - 12 = 8 to give back.
    EXPECT_EQ(form.Edit_QDYS->text(), QStringLiteral("12.00"));
    EXPECT_EQ(form.Edit_QDSK->text(), QStringLiteral("20.00"));
    EXPECT_EQ(form.Edit_QDZL->text(), QStringLiteral("8.00"));
    EXPECT_NE(form.Edit_ID->text(), first) << "the next slip starts";
    EXPECT_TRUE(form.Slip().engine().isNew());
    // The new slip has no lines, so closing brings no question about unsaved data and none is
    // queued.
    form.reject();
}

// "拆零" opens the split slip a program registered; an audited split's loose drug goes onto the
// line that held the whole drug, with the split's batch.
TEST_P(CounterFormTest, TheSplitSlipsLooseDrugAndBatchGoOntoTheLine)
{
    // W is the whole box and Y1 the loose drug. The split answers with both codes and a batch, and
    // the line that held W must end up holding Y1.
    ScriptedResponder responder;
    insert(QStringLiteral("BM_YP"), {{"BM", "W"}, {"MC", "阿莫西林胶囊（整盒）"}, {"CB_FLAG", "A"}, {"YXQX", 730},
                                     {"JXQX", 90}, {"QY_FLAG", "T"}, {"JJ", 10}, {"LSJ", 60}});
    stockRow(QStringLiteral("W1"), 2, QDate(2027, 6, 30), QStringLiteral("W"));
    // A second batch of Y1 beside the fixture's P1. With one batch alone, the check on SCPH at the
    // end could not tell the split's choice from a default one.
    stockRow(QStringLiteral("P0"), 5, QDate(2027, 6, 30));
    {
        // Built while no dialog is registered, in a scope of its own so that it is gone before the
        // registered case starts with a fresh window.
        TFormXS_XSD_POS unavailable;
        EXPECT_FALSE(unavailable.tbCL->isEnabled()) << "no program registered the slip";
        // Cancelling the slip's changes first lets the window close without the question about
        // unsaved data, so the tests that do this queue no answer for it.
        unavailable.Slip().engine().cancelChanges();
        unavailable.reject();
    }
    QStringList asked;
    // Takes the place of the program's split slip: it notes the department and drug it was handed,
    // then reports W split into Y1 of batch P1.
    documents::SetSplitSlipDialog([&](QWidget *, const db::Dataset &header, const db::Dataset &line) {
        asked << header.FieldByName(QStringLiteral("BMBM")).AsString() + QLatin1Char('/')
                     + line.FieldByName(QStringLiteral("YPBM")).AsString();
        return documents::SplitSlipResult{QStringLiteral("W"), QStringLiteral("Y1"), QStringLiteral("P1")};
    });
    // The hook is global and refers to the local `asked`. The guard clears it on every way out,
    // including the early return of a failed ASSERT, and runs before `asked` is destroyed.
    auto unregister = qScopeGuard([] { documents::SetSplitSlipDialog({}); });
    TFormXS_XSD_POS form;
    EXPECT_TRUE(form.tbCL->isEnabled());
    form.show();
    // The whole drug has to be on the current line first, since the split slip is given that line
    // and its drug code.
    ASSERT_TRUE(form.Slip().enterLine(QStringLiteral("W"), EntryMode::Chosen));
    form.tbCLClick();
    EXPECT_EQ(asked, QStringList{QStringLiteral("01/W")});
    db::Dataset &lines = form.Slip().lines();
    // Still one line: the loose drug takes the place of the whole one and is not added below it.
    ASSERT_EQ(lines.RecordCount(), 1);
    EXPECT_EQ(lines.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("Y1"));
    EXPECT_EQ(lines.FieldByName(QStringLiteral("SCPH")).AsString(), QStringLiteral("P1")) << "not the earlier P0";
    form.Slip().engine().cancelChanges();
    form.reject();
}

// The ini value [XSD] ID_BHD carries the replenishment slip's number from one opening to the next.
// The test plants BH0001, sees it opened, starts another slip there and expects the ini to have
// moved on.
TEST_P(CounterFormTest, ReplenishmentOpensTheRememberedSlipModally)
{
    // The remembered number needs a stored header behind it, or there would be nothing to open.
    insert(QStringLiteral("BHD_ZB"), {{"ID", "BH0001"}, {"RQ", QDateTime(QDate(2026, 12, 20), QTime(0, 0))}, {"BMBM", "01"},
                                      {"JBRBM", "0101"}, {"ZDR", "管理员"}, {"SH", "F"}});
    // Written before the button is clicked, because that click is what looks up the number.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("XSD"), QStringLiteral("ID_BHD"), QStringLiteral("BH0001"));
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    QString shown;
    responder.expectDialog(QStringLiteral("TFormXS_BHD"), [&shown](QDialog &d) {
        // The replenishment form sits inside the dialog as a child, so it is searched for and the
        // dialog itself is not cast.
        auto *slip = d.findChild<sales::TFormXS_BHD *>();
        // An EXPECT, since this lambda returns a value and an ASSERT's bare return would not
        // compile in it. The test therefore goes on after a failure, and the pointer is checked
        // again before each use.
        EXPECT_TRUE(slip && slip->HeaderOpen());
        shown = slip ? slip->CurrentNumber() : QString();
        if (slip)
            slip->tbADDClick();
        return int(QDialog::Accepted);
    });
    form.tbBH->click();
    EXPECT_EQ(shown, QStringLiteral("BH0001"));
    // The number shown when it closed comes back next time.
    const QString now = core::FormDM->DefaultIni->ReadString(QStringLiteral("XSD"), QStringLiteral("ID_BHD"));
    // The slip added inside the dialog has its own number, so finding BH0001 still here would mean
    // the number was not saved again on closing.
    EXPECT_NE(now, QStringLiteral("BH0001"));
    EXPECT_FALSE(now.isEmpty());
    form.Slip().engine().cancelChanges();
    form.reject();
}

// The cashier clicks the quantity and types: the typed figure replaces the one there. (Small
// figures: the line holds what its one batch has.)
TEST_P(CounterFormTest, TypingIntoAQuantityEnteredWithTheMouseReplacesIt)
{
    // Goes through each way of entering the cell in kCellEntries and types a figure over the one
    // shown.
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.resize(1200, 600);
    form.show();
    scan(form, QStringLiteral("6900001"));
    ui::DataGrid &grid = *form.DBGridEh1;
    // Found by field name, so the test does not depend on where the column stands in the grid.
    const int xs = grid.columnByField(QStringLiteral("XS"))->index();
    db::Dataset &lines = form.Slip().lines();
    // The scanned line holds 1, so typing starts at 2 and goes up by one for each way of entering.
    // As the figure differs each time, one left from the round before cannot pass for the new one.
    int typed = 2;
    for (const lumora::testing::CellEntry entry : lumora::testing::kCellEntries) {
        SCOPED_TRACE(lumora::testing::cellEntryName(entry));
        lumora::testing::typeIntoCell(grid, 0, xs, entry, QString::number(typed));
        // Typing into the quantity must not start another line either.
        EXPECT_EQ(lines.RecordCount(), 1);
        // Reads row 0 directly, wherever the dataset's cursor has been left by the typing.
        EXPECT_DOUBLE_EQ(lines.ValueAt(0, lines.FieldByName(QStringLiteral("XS"))).toDouble(), typed);
        ++typed;
    }
    form.Slip().engine().cancelChanges();
    form.reject();
}

// The stock distribution key must open its dialog for the drug on the current line, here the one
// just scanned.
TEST_P(CounterFormTest, TheStockDistributionShowsTheCurrentLinesDrug)
{
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    scan(form, QStringLiteral("6900001"));
    QString shown;
    // The drug code is read inside the answer, while the dialog exists, and kept in `shown` for
    // the check after it has closed.
    responder.expectDialog(QStringLiteral("TFormKc006"), [&shown](QDialog &d) {
        shown = dynamic_cast<forms::TFormKc006 &>(d).DrugCode();
        d.reject();
        return d.result();
    });
    EXPECT_TRUE(form.RunHotKey(core::HotKey::StockDistribution));
    EXPECT_EQ(shown, QStringLiteral("Y1"));
    form.Slip().engine().cancelChanges();
    form.reject();
}

// F12 settles in one key: the dialog opens with the due amount already entered as cash, so OK
// alone completes the sale.
TEST_P(CounterFormTest, TheWholeAmountInCashOpensTheSettlementWithItReceived)
{
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    const QString number = form.Edit_ID->text();
    scan(form, QStringLiteral("6900001"));
    responder.expectDialog(QStringLiteral("TFormAssignJE2"), [](QDialog &d) {
        auto &split = dynamic_cast<sales::TFormAssignJE2 &>(d);
        // OK is clicked with no row touched. The 6 stored as SK below therefore comes from the key
        // and not from the test.
        split.btOKClick();
        return d.result();
    });
    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(&form, &f12);
    // No arrears question: the due amount was received, with nothing to give back.
    EXPECT_EQ(stored(number, "SH"), QStringLiteral("T"));
    // One Y1 at 6: 6 received against 6 due leaves 0 in WJS.
    EXPECT_DOUBLE_EQ(stored(number, "SK").toDouble(), 6);
    EXPECT_DOUBLE_EQ(stored(number, "YJS").toDouble(), 6);
    EXPECT_DOUBLE_EQ(stored(number, "WJS").toDouble(), 0);
    form.reject();
}

// F4's step gets the slip's insurance record and the posting stores what it put there.
TEST_P(CounterFormTest, AnInsuredPaymentsRecordIsStoredWithThePostedSlip)
{
    ScriptedResponder responder;
    // Runs inside the settlement dialog when its insurance button is clicked. The context hands
    // over the slip's header and its insurance dataset, which has to be open before a record can
    // be appended.
    core::RegisterPaymentStep(QStringLiteral("F4"), [](core::PaymentStepContext &c) {
        ASSERT_NE(c.insurance, nullptr);
        ASSERT_TRUE(c.insurance->Active());
        c.insurance->Append();
        c.insurance->FieldByName(QStringLiteral("DJLX")).SetText(QStringLiteral("XSD"));
        // The record carries the slip's own number. Together with DJLX it is the key by which the
        // stored row is found after posting.
        c.insurance->FieldByName(QStringLiteral("DJID")).SetText(c.header.FieldByName(QStringLiteral("ID")).AsString());
        c.insurance->FieldByName(QStringLiteral("TCZF")).SetText(QStringLiteral("4"));
        c.insurance->FieldByName(QStringLiteral("Status")).SetText(QStringLiteral("0"));
        c.insurance->Post();
    });
    // Registering an empty function takes the step away again, so later tests do not run this one.
    const auto restore = qScopeGuard([] { core::RegisterPaymentStep(QStringLiteral("F4"), {}); });
    TFormXS_XSD_POS form;
    form.show();
    const QString slip = form.Edit_ID->text();
    scan(form, QStringLiteral("6900001"));
    // Two steps in one dialog: the insurance button runs the step registered above, then the cash
    // answer is built and called at once on the same dialog to enter 6 and click OK.
    responder.expectDialog(QStringLiteral("TFormAssignJE2"), [&form](QDialog &d) {
        dynamic_cast<sales::TFormAssignJE2 &>(d).btYBClick();
        return payCash(form, 6)(d);
    });
    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(&form, &f12);
    // ASSERT, because the insurance row is of interest only once the slip has been posted.
    ASSERT_EQ(stored(slip, "SH"), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select TCZF from YB_JSXX where DJLX='XSD' and DJID=?"), {slip}), 4);
    form.reject();
}

// Two devices fail during one sale. The sale must be posted all the same, each failure is told
// once after it, and the cashier is not kept waiting for a full write timeout.
TEST_P(CounterFormTest, ADrawerAndDisplayThatDoNotAnswerSaySoOnceAfterThePostedSale)
{
    lumora::testing::NamedPipe drawer;
    ASSERT_TRUE(drawer.ok());
    // The ini entry named LPT1 leads the port to the pipe's path, so the drawer code goes to the
    // pipe and not to a real port.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("LPT1"), drawer.path());
    core::FormDM->DefaultIni->WriteBool(QStringLiteral("POS"), QStringLiteral("QX"), true);
    core::Settings().DrawerPort = QStringLiteral("LPT1");
    core::Settings().DrawerCode = QStringLiteral("04");
    lumora::testing::FakeSerialPorts display;
    // Makes the serial port double refuse what is written to it, which gives the display its
    // failure on COM2.
    display.log().refuseWrite = true;
    core::Settings().DisplayType = QStringLiteral("HK-VC110");
    core::Settings().DisplayPort = QStringLiteral("COM2");

    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    const QString number = form.Edit_ID->text();
    scan(form, QStringLiteral("6900001"));
    // The display is already set up when the drug is scanned, yet its failure has to wait until
    // the slip is posted.
    EXPECT_TRUE(responder.prompts().isEmpty()) << "nothing said while the sale is made";
    responder.expectDialog(QStringLiteral("TFormAssignJE2"), payCash(form, 10));
    // The answers are queued in the order they are met: settlement dialog, then the drawer, then
    // the display.
    responder.expectMessage(QStringLiteral("弹出钱箱失败！原因：LPT1端口没有响应！"), ui::Answer::Ok);
    responder.expectMessage(QStringLiteral("COM2端口(顾显)没有响应！"), ui::Answer::Ok);
    QElapsedTimer t;
    t.start();
    form.btLDClick();
    // The time covers the dialog, the posting and both failing devices together, and still has to
    // stay under the limit for a single device write.
    EXPECT_LT(t.elapsed(), devices::kDeviceWriteTimeoutMs);
    EXPECT_EQ(stored(number, "SH"), QStringLiteral("T"));
    EXPECT_NE(form.Edit_ID->text(), number) << "the next slip is started";

    // The next sale goes on without the display and says nothing of it again.
    scan(form, QStringLiteral("6900001"));
    // The three prompts are the settlement dialog and the two device messages. A fourth would mean
    // that the display had been reported again.
    EXPECT_EQ(responder.prompts().size(), 3);
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
    form.reject();
}

// A reduction, due, quantity, price or whole discount typed that is no number or that its column
// cannot hold is refused naming its box and leaves the slip as it was; the posted slip stores
// only what was taken.
TEST_P(CounterFormTest, FiguresBeyondTheirColumnsAreRefusedAndNoneIsStored)
{
    // One line of Y1 is put through a series of refused entries, each followed by the same check
    // that nothing moved. Then one good reduction is entered and the slip posted.
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    const QString slip = form.Edit_ID->text();
    scan(form, QStringLiteral("6900001"));
    db::Dataset &h = form.Slip().header();
    db::Dataset &l = form.Slip().lines();
    // The state after one scan: no reduction, 6 due, whole discount 100, quantity 1, price 6. The
    // boxes are checked too, because a refused figure must not stay on show; `typed` names the
    // entry in a failure.
    const auto unchanged = [&](const char *typed) {
        EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("TJE")).AsFloat(), 0) << typed;
        EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("YJS")).AsFloat(), 6) << typed;
        EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("ZDZK")).AsFloat(), 100) << typed;
        EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("XS")).AsFloat(), 1) << typed;
        EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("DJ")).AsFloat(), 6) << typed;
        EXPECT_EQ(form.DBEdit_TJE->text(), QStringLiteral("0.00")) << typed;
        EXPECT_EQ(form.DBEdit_YJS->text(), QStringLiteral("6.00")) << typed;
    };
    // Refusals come in two kinds: text not taken as a number (nan, inf, 1e308) and figures out of
    // range. Due and reduction are tied together by the line total, so the last row is refused
    // under the reduction's name: 6 - (-99999999999999) = 100000000000005.
    const struct
    {
        QLineEdit *box;
        const char *typed, *refusal;
    } boxes[] = {
        {form.DBEdit_TJE, "99999999999999999999", "[调减]的值[99999999999999999999]超出允许范围！"},
        {form.DBEdit_TJE, "-99999999999999999999", "[调减]的值[-99999999999999999999]超出允许范围！"},
        {form.DBEdit_TJE, "nan", "[调减]的值[nan]不是合法的数字！"},
        {form.DBEdit_TJE, "1e308", "[调减]的值[1e308]不是合法的数字！"},
        {form.DBEdit_YJS, "99999999999999999999", "[应收]的值[99999999999999999999]超出允许范围！"},
        {form.DBEdit_YJS, "inf", "[应收]的值[inf]不是合法的数字！"},
        // Within its own column, but the reduction it leaves is not.
        {form.DBEdit_YJS, "-99999999999999", "[调减]的值[100000000000005]超出允许范围！"},
    };
    for (const auto &c : boxes) {
        responder.expectMessage(QString::fromUtf8(c.refusal), ui::Answer::Ok);
        c.box->setText(QLatin1String(c.typed));
        // setText alone does not emit editingFinished, so it is raised by hand to make the form
        // take up the entry as it would when the cashier leaves the box.
        Q_EMIT c.box->editingFinished();
        unchanged(c.typed);
    }
    // Line figures are entered through the field's SetText, with no box involved. A price with too
    // many whole digits has a message of its own.
    const struct
    {
        const char *field, *typed, *refusal;
    } cells[] = {
        {"XS", "-99999999999999999999", "[数量]的值[-99999999999999999999]超出允许范围！"},
        {"XS", "1e20", "[数量]的值[1e20]不是合法的数字！"},
        {"DJ", "nan", "[单价]的值[nan]不是合法的数字！"},
        {"DJ", "99999999999999999999", "对于[单价]的值[99999999999999999999],其整数部分超出允许范围！"},
    };
    for (const auto &c : cells) {
        responder.expectMessage(QString::fromUtf8(c.refusal), ui::Answer::Ok);
        // The message comes up during SetText, so its answer is queued on the line before.
        l.FieldByName(QLatin1String(c.field)).SetText(QLatin1String(c.typed));
        unchanged(c.typed);
    }
    // The whole discount is asked for in an input dialog. Its text is set and Accepted returned,
    // and the refusal follows once the dialog has closed.
    responder.expectDialog(QStringLiteral("TFormInputQuery"), [](QDialog &d) {
        static_cast<core::TFormInputQuery &>(d).Edit()->setText(QStringLiteral("99999999999999999999"));
        return int(QDialog::Accepted);
    });
    responder.expectMessage(QStringLiteral("[整单折扣]的值[99999999999999999999]超出允许范围！"), ui::Answer::Ok);
    EXPECT_TRUE(form.RunHotKey(core::HotKey::WholeDiscount));
    unchanged("整单折扣");

    // What is taken still is, and is what the posted slip stores.
    form.DBEdit_TJE->setText(QStringLiteral("1"));
    Q_EMIT form.DBEdit_TJE->editingFinished();
    // 6 - 1 = 5: an accepted reduction lowers the amount due at once.
    EXPECT_EQ(form.DBEdit_YJS->text(), QStringLiteral("5.00"));
    responder.expectDialog(QStringLiteral("TFormAssignJE2"), [](QDialog &d) {
        // Opened by F12, the dialog already holds the 5 due as cash, so OK is enough.
        dynamic_cast<sales::TFormAssignJE2 &>(d).btOKClick();
        return d.result();
    });
    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(&form, &f12);
    EXPECT_EQ(stored(slip, "SH"), QStringLiteral("T"));
    // The stored slip holds the one accepted reduction, the due that follows from it and the
    // untouched discount; none of the refused figures got through.
    EXPECT_DOUBLE_EQ(stored(slip, "TJE").toDouble(), 1);
    EXPECT_DOUBLE_EQ(stored(slip, "YJS").toDouble(), 5);
    EXPECT_DOUBLE_EQ(stored(slip, "ZDZK").toDouble(), 100);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select XS from XSD_MX where ID=?"), {slip}), 1);
    form.reject();
}

// Follows a slip through being held, taken back, a settlement that is cancelled, and closing with
// unsaved amounts.
TEST_P(CounterFormTest, AHeldSlipIsStoredUnpostedAndTakenBack)
{
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    // Kept before holding, because the form shows another number as soon as the slip is put aside.
    const QString held = form.Edit_ID->text();
    scan(form, QStringLiteral("6900001"));
    form.btGDClick();
    EXPECT_EQ(stored(held, "SH"), QStringLiteral("F"));
    // The line is stored along with the header, so the slip can be taken back whole.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select count(*) from XSD_MX where ID=?"), {held}), 1);
    EXPECT_NE(form.Edit_ID->text(), held);

    responder.expectDialog(QStringLiteral("TFormXS_TD"), [&](QDialog &d) {
        auto &list = dynamic_cast<TFormXS_TD &>(d);
        // The choice takes the list's current row, so the held slip has to be located first.
        EXPECT_TRUE(list.SQL_List.Locate(QStringLiteral("ID"), {held}));
        list.tbChoiceClick();
        return d.result();
    });
    form.btTDClick();
    EXPECT_EQ(form.Edit_ID->text(), held);
    // Not new: the window is working on the stored slip itself, under its old number, and not on a
    // copy of it.
    EXPECT_FALSE(form.Slip().engine().isNew());
    EXPECT_EQ(form.DBEdit_ZHJ->text(), QStringLiteral("6.00"));

    // Settling cancelled: nothing posts.
    responder.expectDialog(QStringLiteral("TFormAssignJE2"), [](QDialog &) { return int(QDialog::Rejected); });
    form.btLDClick();
    // Cancelling the dialog leaves the stored slip unposted, although the slip in the window now
    // counts as changed, which is why the questions below appear.
    EXPECT_EQ(stored(held, "SH"), QStringLiteral("F"));
    // Leaving with the settled amounts unsaved asks first; No stays.
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::No);
    form.reject();
    EXPECT_TRUE(form.isVisible());
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
    form.reject();
    EXPECT_FALSE(form.isVisible());
}

// The key counts as handled in both cases, whether a lock is registered or not.
TEST_P(CounterFormTest, TheLockKeyRunsTheProgramsLockOrSaysItIsUnavailable)
{
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    // Starts from no hook at all, so the first press has to bring the message about the
    // unavailable feature.
    core::SetScreenLockHook({});
    responder.expectMessage(core::UnavailableFeatureText(QStringLiteral("屏幕锁定")), ui::Answer::Ok);
    EXPECT_TRUE(form.RunHotKey(core::HotKey::LockScreen));
    QWidget *locked = nullptr;
    // The hook is given the window it is to lock. It keeps a reference to the local `locked`, so
    // it is cleared again before that variable goes.
    core::SetScreenLockHook([&locked](QWidget *owner) { locked = owner; });
    EXPECT_TRUE(form.RunHotKey(core::HotKey::LockScreen));
    core::SetScreenLockHook({});
    EXPECT_EQ(locked, &form);
    form.reject();
}

// The title, its font and colour and the message come from the one row of GG_XTBL, so a new form
// is built for each set of values.
TEST_P(CounterFormTest, TheTitlePanelReadsTheSettingsRowAndAnErrorEmptiesIt)
{
    ScriptedResponder responder;
    core::Settings().CompanyName = QStringLiteral("康宁药房");
    // Empty words fall back on the company name. An empty font, a size of 0 or an invalid colour
    // means that the case does not check that property. The colour is given by name or as a number
    // with blue in the high byte: 16711680 = 255 x 65536, full blue with no green or red.
    const struct
    {
        const char *words, *font, *colour;
        int size;
        QString title;
        QColor expected;
    } cases[] = {
        {"", "", "", 0, QStringLiteral(" - 康宁药房"), QColor()},
        {"欢迎光临", "Sans", "clRed", 18, QStringLiteral(" - 欢迎光临"), QColor(Qt::red)},
        {"满百减十", "", "16711680", 0, QStringLiteral(" - 满百减十"), QColor(Qt::blue)}, // BGR
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        // Done before the form is made, as the checks read its title straight after construction.
        main().execute(QStringLiteral("update GG_XTBL set Adv_Word=?,Adv_FontName=?,Adv_FontColor=?,Adv_FontSize=?,MSG=?"),
                       {QString::fromUtf8(c.words), QString::fromUtf8(c.font), QString::fromUtf8(c.colour),
                        c.size, QStringLiteral("今日特价")});
        TFormXS_XSD_POS form;
        EXPECT_EQ(form.Label_Title->text(), c.title);
        EXPECT_EQ(form.Memo_MSG->toPlainText(), QStringLiteral("今日特价"));
        if (c.size > 0) {
            EXPECT_EQ(form.Label_Title->font().pointSize(), c.size);
        }
        if (*c.font) {
            EXPECT_EQ(form.Label_Title->font().family(), QString::fromUtf8(c.font));
        }
        if (c.expected.isValid()) {
            EXPECT_EQ(form.Label_Title->palette().color(QPalette::WindowText), c.expected);
        }
    }
    // The settings row unreadable: no title.
    main().execute(QStringLiteral("alter table GG_XTBL rename to GG_XTBL_GONE"));
    {
        // The table has been renamed away, so reading it fails. The window must still open, with
        // an empty title and without even the company name.
        TFormXS_XSD_POS form;
        EXPECT_TRUE(form.Label_Title->text().isEmpty());
        form.reject();
    }
    // Puts the table back for whatever uses the database next. The check before it is an EXPECT,
    // so a failure there does not skip this line.
    main().execute(QStringLiteral("alter table GG_XTBL_GONE rename to GG_XTBL"));
}

// The six foot buttons stand in two rows of three that share the width to the right of the first
// button, with gaps of 8 and a least width of 75.
TEST_P(CounterFormTest, TheButtonsShareTheFootAndNarrowScreensLoseTheMessage)
{
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    for (const int width : {1400, 500}) {
        SCOPED_TRACE(width);
        form.resize(width, 700);
        // Lets the resize reach the layout before positions are read.
        QApplication::processEvents();
        const int left = form.btLD->x();
        // With a foot 1000 wide and the first button at 100: (1000 - 100 - 36) / 3 = 288. The
        // buttons then start at 100, 396 and 692, and the last ends at 980, 20 short of the edge.
        const int expected = std::max(75, (form.Panel_Foot->width() - left - 36) / 3);
        EXPECT_EQ(form.btLD->width(), expected);
        const QPushButton *rows[2][3] = {{form.btLD, form.btGD, form.btTD}, {form.btDY, form.btJS, form.btTC}};
        for (const auto &row : rows)
            for (int at = 0; at < 3; ++at) {
                EXPECT_EQ(row[at]->x(), left + at * (expected + 8));
                EXPECT_EQ(row[at]->width(), expected);
            }
        // The second row starts one gap of 8 below the first.
        EXPECT_EQ(form.btDY->y(), form.btLD->y() + form.btLD->height() + 8);
        EXPECT_LE(form.btTC->geometry().right(), form.Panel_Foot->width()) << "the last button shows whole";
        // Checked for the wide size alone; at 500 there is little room for the caption to take.
        if (width > 1000) {
            EXPECT_GT(form.stYPMC->width(), 200) << "the drug caption stretches";
        }
    }
    // The screen width is passed in, so both kinds of screen can be tried whatever the real one
    // is. At 800 the message and its caption are hidden, at 1280 they come back.
    form.ApplyScreenWidth(800);
    EXPECT_FALSE(form.Memo_MSG->isVisibleTo(&form));
    EXPECT_FALSE(form.Label_Info->isVisibleTo(&form));
    // Taken while the form has its designed size, as the base for the growth checked below.
    const int designed = form.width();
    form.ApplyScreenWidth(1280);
    EXPECT_TRUE(form.Memo_MSG->isVisibleTo(&form));
    EXPECT_TRUE(form.Label_Info->isVisibleTo(&form));
    // A till's wide screen gets a form grown by its width / 1024, from the designed size each time.
    EXPECT_NEAR(form.width(), designed * 1280 / 1024, 2);
    // The second call must give the same width. Growing from the current size would multiply by
    // 1.25 again and reach about 1.56 times the design.
    form.ApplyScreenWidth(1280);
    EXPECT_NEAR(form.width(), designed * 1280 / 1024, 2);
    form.reject();
}

// Sale and return in one frame on a wide till: the title panel above, the foot's buttons whole.
TEST_P(CounterFormTest, BothCounterWindowsShowTheFrameOnAWideScreen)
{
    ScriptedResponder responder;
    core::Settings().CompanyName = QStringLiteral("康宁药房");
    // With no advertising words, both windows have to fall back on the company name, so one
    // expected title serves for the two.
    main().execute(QStringLiteral("update GG_XTBL set Adv_Word=?"), {QString()});
    TFormXS_XSD_POS sale;
    TFormXS_THD_POS counterReturn;
    // Both windows are handled through their common frame. Only the buttons differ, so each row
    // lists its own.
    const struct
    {
        CounterFrame *form;
        QList<QPushButton *> buttons;
    } windows[] = {{&sale, {sale.btLD, sale.btGD, sale.btTD, sale.btDY, sale.btJS, sale.btTC}},
                   {&counterReturn,
                    {counterReturn.btAssignJE, counterReturn.btOK, counterReturn.btPrint, counterReturn.btExit}}};
    for (const auto &w : windows) {
        SCOPED_TRACE(w.form->objectName().toStdString());
        // Sized before it is shown, then events are processed so that the geometry read below is
        // the laid-out one.
        w.form->ApplyScreenWidth(1600);
        w.form->show();
        QApplication::processEvents();
        EXPECT_TRUE(w.form->Panel_Title->isVisible());
        EXPECT_TRUE(w.form->Memo_MSG->isVisible());
        EXPECT_EQ(w.form->Label_Title->text(), QStringLiteral(" - 康宁药房"));
        EXPECT_LT(w.form->Panel_Title->geometry().bottom(), w.form->Panel_Foot->geometry().top());
        for (const QPushButton *b : w.buttons) {
            EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
            EXPECT_GE(b->width(), 75) << b->objectName().toStdString();
            EXPECT_LE(b->geometry().right(), w.form->Panel_Foot->width()) << b->objectName().toStdString();
        }
    }
    // The return window also carries the company name at the end of its caption.
    EXPECT_TRUE(counterReturn.windowTitle().endsWith(QStringLiteral("康宁药房专用")));
    sale.reject();
    counterReturn.reject();
}

// Two things about the grid: a line whose drug has YXFL 'H' is written in red, and the two keys
// that could insert or delete a row change nothing.
TEST_P(CounterFormTest, TheGridPaintsClassHRedAndSwallowsInsertAndCtrlDelete)
{
    ScriptedResponder responder;
    // Set before the scan, so the line is made from a drug already in class H.
    main().execute(QStringLiteral("update BM_YP set YXFL='H' where BM='Y1'"));
    TFormXS_XSD_POS form;
    form.show();
    scan(form, QStringLiteral("6900001"));
    // An empty second line gives the red one something to be compared with.
    form.Slip().appendLine();
    const int rows = form.Slip().lines().RecordCount();
    ASSERT_EQ(rows, 2);
    EXPECT_EQ(form.DBGridEh1->rowTextColor(0), QColor(Qt::red));
    // An invalid colour means that the row has none of its own and keeps the grid's usual text
    // colour.
    EXPECT_FALSE(form.DBGridEh1->rowTextColor(1).isValid());
    form.DBGridEh1->setFocus();
    // The count is compared after both keys. Two rows are enough to show a deletion or an
    // insertion if either key got through.
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_Insert, Qt::NoModifier}, std::pair{Qt::Key_Delete, Qt::ControlModifier}}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(form.DBGridEh1, &press);
    }
    EXPECT_EQ(form.Slip().lines().RecordCount(), rows);
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
    form.reject();
}

// Codes belong to a batch, so without one the key sends the cashier to the batch column; with one,
// the codes dialog opens.
TEST_P(CounterFormTest, TheCodesKeyAsksForTheBatchFirstThenOpensTheCodes)
{
    ScriptedResponder responder;
    // Marks the drug before the scan as one that has supervision codes.
    main().execute(QStringLiteral("update BM_YP set JG_FLAG='T' where BM='Y1'"));
    TFormXS_XSD_POS form;
    form.show();
    scan(form, QStringLiteral("6900001"));
    db::Dataset &l = form.Slip().lines();
    // The scan has filled in a batch, so it is emptied here to reach the refusal.
    l.Edit();
    l.FieldByName(QStringLiteral("SCPH")).SetAsString(QString());
    l.Post();
    responder.expectMessage(QStringLiteral("请先输入[生产批号]！"), ui::Answer::Ok);
    EXPECT_TRUE(form.RunHotKey(core::HotKey::SupervisionCode));
    // After the message the grid stands on the batch column, ready for the missing value.
    EXPECT_EQ(form.DBGridEh1->column(form.DBGridEh1->currentIndex().column()).fieldName(), QStringLiteral("SCPH"));
    l.Edit();
    l.FieldByName(QStringLiteral("SCPH")).SetAsString(QStringLiteral("P1"));
    l.Post();
    bool opened = false;
    responder.expectDialog(QStringLiteral("TFormInputJGBM2"), [&opened](QDialog &) {
        opened = true;
        return int(QDialog::Rejected);
    });
    // The second attempt goes through the edit button of the quantity cell, which leads to the
    // same dialog as the key.
    form.GridEditButtonClicked(QStringLiteral("XS"));
    EXPECT_TRUE(opened);
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
    form.reject();
}

// Only the blue columns take what the cashier types: drug, batch, quantity, prices, discount,
// amounts and gift, and the batch's dates and warehouse only while stock may go negative.
// Typed into any other column, a figure changes nothing.
TEST_P(CounterFormTest, OnlyTheBlueColumnsTakeWhatIsTyped)
{
    // Runs once for each stock setting, with a new form each time, and compares the grid's blue
    // titles with what the cells really accept.
    for (const bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "negative stock allowed" : "no negative stock");
        // Set before the form is made, so that the window is built under the setting being tried.
        core::Settings().AllowNegativeStock = negative;
        ScriptedResponder responder;
        TFormXS_XSD_POS form;
        // Wide enough to bring the columns into view, since the cells below are entered by a
        // click.
        form.resize(1800, 700);
        form.show();
        scan(form, QStringLiteral("6900001"));
        ui::DataGrid &grid = *form.DBGridEh1;
        db::Dataset &l = form.Slip().lines();
        QStringList blue;
        for (int c = 0; c < grid.columnCount(); ++c) {
            const ui::DataGridColumn &column = grid.column(c);
            // A hidden column cannot be clicked, so it is left out of the comparison.
            if (!column.isShown())
                continue;
            const QString name = column.fieldName();
            if (column.titleColor() == QColor(Qt::blue)) {
                blue << name;
                EXPECT_TRUE(grid.isCellEditable(0, c)) << name.toStdString();
                continue;
            }
            EXPECT_FALSE(grid.isCellEditable(0, c)) << name.toStdString();
            // The value before typing is kept, because a column may already hold something; the
            // test is that it stays as it was, not that it is empty.
            const QVariant before = l.ValueAt(0, *column.field());
            lumora::testing::typeIntoCell(grid, 0, c, lumora::testing::CellEntry::Click, QStringLiteral("7"));
            EXPECT_EQ(l.RecordCount(), 1) << name.toStdString();
            EXPECT_EQ(l.ValueAt(0, *column.field()), before) << name.toStdString();
        }
        // In grid order, as `blue` is gathered from left to right.
        QStringList expected{QStringLiteral("YPBM"), QStringLiteral("SCPH"), QStringLiteral("XS"), QStringLiteral("DJ"),
                             QStringLiteral("DJ_HS"), QStringLiteral("ZK"), QStringLiteral("JE"), QStringLiteral("HJ"),
                             QStringLiteral("ZP")};
        if (negative)
            expected << QStringLiteral("SCRQ") << QStringLiteral("CKBM");
        if (negative)
            expected.insert(2, QStringLiteral("YXQZ"));
        // With negative stock allowed the order is YPBM, SCPH, YXQZ, XS and so on to ZP, then SCRQ
        // and CKBM: the expiry date stands between batch and quantity, the other two at the end.
        EXPECT_EQ(blue, expected);
        form.Slip().engine().cancelChanges();
        form.reject();
    }
}

// A member's balances and points show in their boxes, only those not zero, and the footers
// under the lines give the slip's totals.
TEST_P(CounterFormTest, AMembersFiguresAndTheLineTotalsShow)
{
    // Four figures are set and YINFYE is left at 0, to show that a zero balance keeps its box
    // hidden.
    main().execute(QStringLiteral("update BM_WLDW set YUSYE=100,YINSYE=20.5,YINFYE=0,LJJF=300,SYJF=120 where BM='M01'"));
    // A unit cost of 2 makes the cost footer for two sold 2 x 2 = 4.00.
    main().execute(QStringLiteral("update KC_KCDTB set CBJJ=2 where YPBM='Y1'"));
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    const QLabel *figures[] = {form.Label_YUSYE, form.Label_YINSYE, form.Label_YINFYE, form.Label_LJJF, form.Label_SYJF};
    for (const QLabel *l : figures)
        EXPECT_FALSE(l->isVisibleTo(&form)) << "the walk-in customer has none";
    form.DBEdit_DW->setText(QStringLiteral("M01"));
    // Return is what makes the form look up the customer, and setText does not raise it.
    Q_EMIT form.DBEdit_DW->returnPressed();
    EXPECT_EQ(form.Label_YUSYE->text(), QStringLiteral("预收：100.00"));
    EXPECT_EQ(form.Label_YINSYE->text(), QStringLiteral("应收：20.50"));
    EXPECT_FALSE(form.Label_YINFYE->isVisibleTo(&form));
    EXPECT_EQ(form.Label_LJJF->text(), QStringLiteral("累计积分：300.00"));
    EXPECT_EQ(form.Label_SYJF->text(), QStringLiteral("剩余积分：120.00"));
    EXPECT_TRUE(form.Label_SYJF->isVisibleTo(&form));

    scan(form, QStringLiteral("6900001"));
    scan(form, QStringLiteral("+2"));
    ui::DataGrid &grid = *form.DBGridEh1;
    db::Dataset &h = form.Slip().header();
    // Finds a column's footer by field name and trims it, so padding does not count in the
    // comparisons.
    const auto footer = [&grid](const char *column) {
        return grid.footerText(grid.columnByField(QLatin1String(column))->index()).trimmed();
    };
    EXPECT_TRUE(grid.footerVisible());
    EXPECT_EQ(footer("XS"), QStringLiteral("2.00"));
    EXPECT_EQ(footer("XSCB"), QStringLiteral("4.00"));
    // Each line column is paired with the header field that holds its total, so footer and header
    // have to agree.
    const struct
    {
        const char *column, *total;
    } totals[] = {{"JE", "ZJE"}, {"HJ", "ZHJ"}, {"XSML", "ZML"}, {"SS", "ZSS"}};
    for (const auto &t : totals) {
        // Checked first, so that an empty footer cannot pass by matching an empty total.
        EXPECT_FALSE(footer(t.column).isEmpty()) << t.column;
        EXPECT_EQ(footer(t.column), core::FormatNumber(12, 2, false, h.FieldByName(QLatin1String(t.total)).AsFloat()).trimmed())
            << t.column;
    }
    EXPECT_EQ(footer("HJ"), form.DBEdit_ZHJ->text());

    // The insurance card read: its holder's personal account, until the next slip.
    class CardReader : public core::InsuranceModule
    {
    public:
        using InsuranceModule::InsuranceModule;
        // Reads no device: it puts 12.50 into the shared insured person's record and returns
        // member M01 with card YB001, then reports success.
        bool ReadCard(QWidget *, QString &partnerCode, QString &cardNo, int) override
        {
            core::InsuredPerson().YbBalance = 12.5;
            partnerCode = QStringLiteral("M01");
            cardNo = QStringLiteral("YB001");
            return true;
        }
    };
    // Takes a vendor name the program already knows, as the module is registered and chosen by
    // that name.
    const QString vendor = core::InsuranceVendors().first();
    core::RegisterInsuranceVendor(vendor, [](QObject *owner) { return new CardReader(owner); });
    // The factory is removed first and the module it made dropped after it, so no object of this
    // local class is left for later tests.
    const auto unregister = qScopeGuard([vendor] {
        core::RegisterInsuranceVendor(vendor, {});
        core::ClearInsuranceModule(vendor);
    });
    core::Settings().YbInterfaceType = vendor;
    // The vendor type and the factory both have to be in place before this call, which makes the
    // module from them.
    core::CreateInsuranceModule();
    EXPECT_FALSE(form.stGRZHYE->isVisibleTo(&form));
    EXPECT_TRUE(form.RunHotKey(core::HotKey::InsuranceCard));
    EXPECT_EQ(form.stGRZHYE->text(), QStringLiteral("个人账户余额：12.50"));
    EXPECT_EQ(form.Slip().memberCard(), QStringLiteral("YB001"));
    // The account shown belongs to the card's holder, so a new slip must not carry it over to the
    // next customer.
    form.NewSlip();
    EXPECT_FALSE(form.stGRZHYE->isVisibleTo(&form));
    // The slip started just above is empty, so closing asks nothing.
    form.reject();
}

// Hot key 408: the card's member becomes the customer and the card the slip's member card; a
// cancelled card entry changes nothing, the next customer entry forgets it.
TEST_P(CounterFormTest, TheMemberCardKeyGivesTheMemberAndItsCard)
{
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    scan(form, QStringLiteral("6900001"));
    // Supplies the member and card that the entry would have read. That is why the dialogs below
    // are merely accepted or rejected, with nothing typed.
    const lumora::testing::FakeMemberCardEntry entry(QStringLiteral("M01"), QStringLiteral("K9"));
    responder.expectDialog(QStringLiteral("TFormInputCard"), [](QDialog &) { return int(QDialog::Rejected); });
    EXPECT_TRUE(form.RunHotKey(core::HotKey::MemberCard));
    // The walk-in customer stays, even though the entry had a member ready to give.
    EXPECT_EQ(form.Slip().header().FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("C01"));
    responder.expectDialog(QStringLiteral("TFormInputCard"), [](QDialog &) { return int(QDialog::Accepted); });
    EXPECT_TRUE(form.RunHotKey(core::HotKey::MemberCard));
    EXPECT_EQ(form.Slip().header().FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("M01"));
    EXPECT_TRUE(form.Slip().member());
    EXPECT_EQ(form.Slip().memberCard(), QStringLiteral("K9"));
    // Entering a customer by code drops the card, so the next sale is not credited to a card that
    // was not shown for it.
    form.Slip().enterCustomer(QStringLiteral("C01"), true);
    EXPECT_TRUE(form.Slip().memberCard().isEmpty());
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
    form.reject();
}

// The header's boxes: the date, the remark (its key 352) and the reduction's key 311; the
// salespeople of the department's sales post; with [POS] BX, leaving the salesperson goes to
// 落单. A new slip takes the default settlement method, so a held slip keeps one.
TEST_P(CounterFormTest, TheHeaderBoxesTheirKeysAndTheSalespeople)
{
    // Set before the form, which fills its list of salespeople from it. The employee added next is
    // of the same department but of another post, so only the post can keep 0103 out.
    core::Settings().LimitEmployeesByPost = true;
    insert(QStringLiteral("BM_YG"), {{"BM", "0103"}, {"MC", "钱采购"}, {"BMBM", "01"}, {"GW", "采购岗"}, {"QY_FLAG", "T"}});
    core::FormDM->DefaultIni->WriteBool(QStringLiteral("POS"), QStringLiteral("BX"), true);
    // The ini outlasts the test, so BX is switched off again on every way out.
    const auto unset = qScopeGuard([] { core::FormDM->DefaultIni->WriteBool(QStringLiteral("POS"), QStringLiteral("BX"), false); });
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    const QString number = form.Edit_ID->text();
    EXPECT_EQ(form.Edit_RQ->text(), core::Session().CurrentRQ.toString(QStringLiteral("yyyy-MM-dd")));
    QStringList people;
    // The item data holds the employee's code, while the text shown may be a name.
    for (int i = 0; i < form.DBLookupComboboxEh_JBR->count(); ++i)
        people << form.DBLookupComboboxEh_JBR->itemData(i).toString();
    EXPECT_TRUE(people.contains(QStringLiteral("0101")));
    EXPECT_FALSE(people.contains(QStringLiteral("0103"))) << "not of the sales post";

    EXPECT_TRUE(form.RunHotKey(core::HotKey::FocusRemark));
    // The form's own focusWidget is asked, which knows its focus child even when the window is not
    // the active one.
    EXPECT_EQ(form.focusWidget(), form.DBEdit_BZ);
    EXPECT_TRUE(form.RunHotKey(core::HotKey::FocusReduction));
    EXPECT_EQ(form.focusWidget(), form.DBEdit_TJE);
    EXPECT_TRUE(form.RunHotKey(core::HotKey::FocusSalesperson));
    // Leaving by Tab is imitated with a focus event, which the box handles as if the cashier had
    // moved on.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(form.DBLookupComboboxEh_JBR, &leave);
    EXPECT_EQ(form.focusWidget(), form.btLD);

    // The salesperson chosen, as [POS] BX asks.
    EXPECT_TRUE(form.Slip().header().FieldByName(QStringLiteral("JBRBM")).AsString().isEmpty());
    const int chosen = form.DBLookupComboboxEh_JBR->findData(QStringLiteral("0101"));
    form.DBLookupComboboxEh_JBR->setCurrentIndex(chosen);
    // Setting the index from code does not emit activated, so the choice is announced by hand for
    // the header to take it.
    Q_EMIT form.DBLookupComboboxEh_JBR->activated(chosen);
    scan(form, QStringLiteral("6900001"));
    // A box entered by its key is entered as by Tab: what is typed replaces the figure shown.
    ASSERT_EQ(form.DBEdit_TJE->text(), QStringLiteral("0.00"));
    form.activateWindow();
    // keyClicks goes to the box as real typing would, so the window has to be active before the
    // key gives the box its focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_TRUE(form.RunHotKey(core::HotKey::FocusReduction));
    // The 0.00 shown has to be selected on entry: typing 0 then leaves just 0, where an unselected
    // box would keep the old digits as well.
    QTest::keyClicks(form.DBEdit_TJE, QStringLiteral("0"));
    EXPECT_EQ(form.DBEdit_TJE->text(), QStringLiteral("0"));
    form.DBEdit_BZ->setText(QStringLiteral("代客购买"));
    Q_EMIT form.DBEdit_BZ->editingFinished();
    form.btGDClick();
    EXPECT_EQ(stored(number, "BZ"), QStringLiteral("代客购买"));
    // No settlement dialog has been opened for this slip, so the method and its name come from the
    // default set when the slip was started.
    EXPECT_EQ(stored(number, "JSFSBM"), QStringLiteral("C0"));
    EXPECT_EQ(stored(number, "JSFSMC"), QStringLiteral("现金"));
    form.reject();
}

// A drug code typed into the grid that finds nothing is said, and the focus steps back to the
// code cell with Shift+Tab.
TEST_P(CounterFormTest, ATypedDrugCodeNotFoundStepsBack)
{
    // Counts Shift+Tab presses anywhere in the program. The key may arrive as Backtab or as Tab
    // with Shift, so both forms are counted.
    struct BackTabs : QObject
    {
        int count = 0;
        // Installed on the application and removed again in the destructor, so it is in force
        // exactly as long as the object lives.
        BackTabs() { qApp->installEventFilter(this); }
        ~BackTabs() override { qApp->removeEventFilter(this); }
        // Returns false for each event, so the keys are counted but still reach their target.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress) {
                const auto *key = static_cast<QKeyEvent *>(event);
                if (key->key() == Qt::Key_Backtab
                    || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)))
                    ++count;
            }
            return false;
        }
    };
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    QApplication::setActiveWindow(&form);
    form.DBGridEh1->setFocus();
    QApplication::processEvents();
    // Stepping back needs a focused widget to step from; on a platform without focus the count
    // below would say nothing.
    if (!QApplication::focusWidget())
        GTEST_SKIP() << "the platform gives no keyboard focus";
    // Made after the focus is settled, so keys sent while setting up are not counted.
    BackTabs keys;
    responder.expectMessage(QStringLiteral("无符合条件的药品(NOSUCH)！"), ui::Answer::Ok);
    form.Slip().lines().FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("NOSUCH"));
    // Lets events still waiting be delivered, the step back among them, before the presses are
    // counted.
    QApplication::processEvents();
    EXPECT_EQ(keys.count, 1);
    // The code not found is cleared from the line and does not stay there as if it were a drug.
    EXPECT_TRUE(form.Slip().lines().FieldByName(QStringLiteral("YPBM")).AsString().isEmpty());
    // Found, nothing steps back.
    form.Slip().lines().FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    QApplication::processEvents();
    // Still the one press from the failed entry, so a code that is found leaves the focus alone.
    EXPECT_EQ(keys.count, 1);
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
    form.reject();
}

// The operator's stored layout of "XSD_POS" is applied when the window opens; 表栏 edits it; a
// double click on a line shows its drug's picture.
TEST_P(CounterFormTest, TheLayoutIsAppliedAndADoubleClickShowsTheDrugsPicture)
{
    ScriptedResponder responder;
    int packing = -1, name = -1;
    {
        // A window with no stored layout is asked where the two columns stand, because the layout
        // rows below give both a column's position and its field.
        TFormXS_XSD_POS plain;
        packing = plain.DBGridEh1->columnByField(QStringLiteral("YPGG"))->index();
        name = plain.DBGridEh1->columnByField(QStringLiteral("YPMC"))->index();
        plain.reject();
    }
    // Two layout rows for the operator: the first hides YPGG, the second retitles YPMC and makes
    // it 200 wide. They have to be stored before the window opens.
    insert(QStringLiteral("GG_TB_GS"), {{"CZYBM", "0000"}, {"BBName", "XSD_POS"}, {"XH", packing},
                                        {"DisplayName_Old", "YPGG"}, {"DisplayWidth", 80}, {"AllowDisplay", "F"}});
    insert(QStringLiteral("GG_TB_GS"), {{"CZYBM", "0000"}, {"BBName", "XSD_POS"}, {"XH", name},
                                        {"DisplayName_Old", "YPMC"}, {"DisplayName_New", "品名"},
                                        {"DisplayWidth", 200}, {"AllowDisplay", "T"}});
    QStringList pictures;
    // Notes the drug and department asked for, and returns a plain dialog whose object name is
    // what the responder's expectation goes by.
    core::SetDrugPictureWindowFactory([&pictures](const QString &drug, const QString &department) {
        pictures << drug + QLatin1Char('/') + department;
        auto *d = new QDialog;
        d->setObjectName(QStringLiteral("TFormShowPicture"));
        return d;
    });
    // The factory refers to the local `pictures`, so it is taken away before that list is
    // destroyed.
    const auto unregister = qScopeGuard([] { core::SetDrugPictureWindowFactory({}); });
    TFormXS_XSD_POS form;
    form.show();
    ui::DataGrid &grid = *form.DBGridEh1;
    EXPECT_FALSE(grid.column(packing).isShown());
    EXPECT_EQ(grid.column(name).title(), QStringLiteral("品名"));
    EXPECT_EQ(grid.column(name).width(), 200);

    scan(form, QStringLiteral("6900001"));
    responder.expectDialog(QStringLiteral("TFormShowPicture"), [](QDialog &) { return int(QDialog::Rejected); });
    // The grid's signal is emitted directly for row 0, which avoids depending on where the cell is
    // drawn.
    Q_EMIT grid.doubleClicked(grid.model()->index(0, name));
    EXPECT_EQ(pictures, QStringList{QStringLiteral("Y1/01")});

    bool edited = false;
    responder.expectDialog(QStringLiteral("TFormSetDisplayStyle"), [&edited](QDialog &) {
        edited = true;
        return int(QDialog::Rejected);
    });
    // The layout button opens the editor, which is cancelled here; the test asks only that it was
    // reached.
    form.tbSZBL->click();
    EXPECT_TRUE(edited);
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
    form.reject();
}

// The tests above are parameterised and run only through this instantiation, once for each
// parameter it supplies.
LUMORA_INSTANTIATE_ENGINES(CounterFormTest);

} // namespace
