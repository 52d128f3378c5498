/*
 * Drives the counter return window the way a cashier would, against a real database on which the
 * fixture has sold three pieces, and checks what the boxes, the grid, the stored rows, the stock
 * and the printed receipt show afterwards. Dialogs and message boxes are answered by a
 * ScriptedResponder, so a test queues an answer before the click that raises the question. The two
 * fixture helpers queue the longer answers: one finds the sale in the history dialog, the other
 * fills in or cancels the refund. Settings, rights and table switches are set before the window is
 * built, because the checks often start straight after construction.
 */
#include "retail/counter/counter_return_form.h"

#include "core/dm.h"
#include "core/forms/hotkeys.h"
#include "core/lists/lookups.h"
#include "platform/ini/ini_file.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/lists/settlement_history.h"
#include "platform/text/gbk.h"
#include "purchasing/receiving/settlement_split.h"
#include "retail/counter/tests/receipt_support.h"
#include "sales/slip/tests/slip_fixture.h"
#include "platform/ui/data_grid.h"
#include "testing/fake_member_card.h"
#include "testing/grid_entry.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

namespace {

// Starts each test from one audited sale to C01 and a department that has a salesperson. The
// global settings are changed on the way, so they are saved first and put back at the end.
class CounterReturnFormTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // The base set-up may skip the test or fail it. A return here ends just this function, so
        // both states have to be asked for before the tables are touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The copy is taken before the assignments below, so that it holds the settings as the
        // base fixture left them.
        m_settings = core::Settings();
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().DefaultCustomer = QStringLiteral("C01");
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        // The administrator returns for the department's first salesperson.
        insert(QStringLiteral("BM_YG"), {{"BM", "0101"}, {"MC", "王营业"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        // With this switch at F a return may have lines entered by hand. The test that needs a
        // cited sale turns it to T itself.
        main().execute(QStringLiteral("update GG_XTBL set LIMIT_XSD='F'"));
        // Sold: 3 of batch P1 at 5; stock 10 → 7.
        m_sale = saveSlip({sales::testing::SlipLine{.quantity = 3, .price = 5}});
        // The sale has to be audited, not merely saved: the stock checks in the tests count from
        // the 7 pieces left after posting.
        ASSERT_TRUE(audit().done());
    }

    void TearDown() override
    {
        // In a skipped run m_settings was never filled, and writing it back would replace the real
        // settings with default ones.
        if (!IsSkipped())
            core::Settings() = m_settings;
        SlipTest::TearDown();
    }

    // Queues the answer to the sale history dialog, and so has to be called before tbCKClick opens
    // it. The date range is narrowed to the day of the sale, the search is run and the row is
    // located by ID. If the sale is not listed the dialog is rejected, and the caller then sees a
    // return without the cited line.
    void chooseSale(ScriptedResponder &responder)
    {
        // The date is read now and captured by value, because the lambda runs later, when the
        // window opens the dialog.
        const QDate sold = value(QStringLiteral("select RQ from XSD_ZB where ID=?"), {m_sale}).toDateTime().date();
        responder.expectDialog(QStringLiteral("TFormCX_CKDJ"), [this, sold](QDialog &d) {
            auto &picker = static_cast<forms::TFormCX_CKDJ &>(d);
            picker.DateEdit1->setDate(sold);
            picker.DateEdit2->setDate(sold);
            picker.btSearchClick();
            if (!picker.Rows().Locate(QStringLiteral("ID"), {m_sale}))
                return int(QDialog::Rejected);
            picker.btOKClick();
            return picker.result();
        });
    }

    // The refund dialog: `cash` on the cash row and OK, or cancelled when negative.
    static void refund(ScriptedResponder &responder, TFormXS_THD_POS &form, double cash)
    {
        // The lambda keeps a reference to the form, so the form has to be alive when the dialog
        // opens. `cash` is copied.
        responder.expectDialog(QStringLiteral("TFormAssignJE1"), [&form, cash](QDialog &d) {
            if (cash < 0)
                return int(QDialog::Rejected);
            // A cast to a reference throws std::bad_cast if the dialog is of another type, so a
            // wrong dialog cannot be filled in by mistake.
            auto &split = dynamic_cast<purchasing::TFormAssignJE1 &>(d);
            db::Dataset &rows = form.Return().engine().settlement();
            EXPECT_TRUE(rows.Locate(QStringLiteral("BM"), {QStringLiteral("C0")}));
            // SetText takes the amount as typed text, the way the grid cell would. The row is
            // posted before OK, so that the dialog adds up stored amounts and not a pending edit.
            rows.FieldByName(QStringLiteral("JSJE")).SetText(QString::number(cash));
            rows.Post();
            split.btOKClick();
            return d.result();
        });
    }

    // The number of the sale made in SetUp, which chooseSale looks up and the stored return is
    // compared with.
    QString m_sale;
    core::SettingsVars m_settings;
};

TEST_P(CounterReturnFormTest, ACitedSaleRefundedAndAuditedPutsTheGoodsBackPrintsAndStartsTheNextReturn)
{
    bool shipped = false;
    // The returned port is a file path here. What the window prints ends up in that file and is
    // read back at the end of the test.
    const QString port = retail::testing::ShipCounterReceipt(main(), &shipped, QStringLiteral("零售退货单"));
    ASSERT_TRUE(shipped);
    ScriptedResponder responder;
    TFormXS_THD_POS form;
    form.CheckBox_Print->setChecked(true);
    // Kept because the window moves to a new number after a successful audit. The stored rows have
    // to be looked up by this one.
    const QString number = form.Edit_ID->text();
    ASSERT_FALSE(number.isEmpty());
    // A new return shows the business date; stored, its own.
    EXPECT_EQ(form.Edit_RQ->text(), core::Session().CurrentRQ.toString(QStringLiteral("yyyy-MM-dd")));
    chooseSale(responder);
    form.tbCKClick();
    ASSERT_EQ(form.Return().lines().RecordCount(), 1);
    EXPECT_EQ(form.DBEdit_YJS->text(), QStringLiteral("15.00"));
    // "+n" in the barcode box stays within what was sold.
    form.Edit_Codebar->setText(QStringLiteral("+4"));
    responder.expectMessage(kReturnAboveSold, ui::Answer::Ok);
    form.Edit_CodebarKeyPress();
    form.Edit_Codebar->setText(QStringLiteral("+2"));
    form.Edit_CodebarKeyPress();
    EXPECT_EQ(form.DBEdit_YJS->text(), QStringLiteral("10.00"));

    // A cancelled refund leaves the return stored, unaudited, the stock untouched.
    refund(responder, form, -1);
    form.btOKClick();
    // An F and not an empty text shows that the row exists: OK stores the return first and asks
    // for the refund afterwards.
    EXPECT_EQ(text(QStringLiteral("select SH from XTD_ZB where ID=?"), {number}), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 7);
    EXPECT_EQ(form.Edit_ID->text(), number);
    // The stored value carries a time as well. Its first ten characters are the date in the form
    // the box shows.
    EXPECT_EQ(form.Edit_RQ->text(),
              text(QStringLiteral("select RQ from XTD_ZB where ID=?"), {number}).left(10));

    refund(responder, form, 10);
    // The messages are queued in the order the window raises them, first the audit, then the
    // print.
    responder.expectMessage(QStringLiteral("审核成功！"), ui::Answer::Ok);
    responder.expectMessage(QStringLiteral("打印完成！"), ui::Answer::Ok);
    form.btOKClick();
    EXPECT_EQ(text(QStringLiteral("select SH from XTD_ZB where ID=?"), {number}), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select ID_XSD from XTD_ZB where ID=?"), {number}), m_sale);
    // The local `number` hides the fixture's function of that name, hence `this->`.
    EXPECT_DOUBLE_EQ(this->number(QStringLiteral("select XJS from XTD_ZB where ID=?"), {number}), 10);
    // Two of the three pieces come back, so stock goes from 7 to 9.
    EXPECT_DOUBLE_EQ(stock().kcsl, 9);
    EXPECT_NE(form.Edit_ID->text(), number);
    // The next return waits on one empty line.
    ASSERT_EQ(form.Return().lines().RecordCount(), 1);
    EXPECT_TRUE(form.Return().lines().FieldByName(QStringLiteral("YPBM")).AsString().isEmpty());
    // The return's own receipt, its refund read from the return's rows.
    QFile printed(port);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    // The receipt is written in GBK, so the bytes have to be decoded before they can be compared
    // with Unicode text.
    const QString body = text::fromGbk(printed.readAll());
    for (const QString &expected : {QStringLiteral("退货小票"), QStringLiteral("单号:") + number,
                                    QStringLiteral("实退:") + QString(22, QLatin1Char(' ')) + QStringLiteral("10.00")})
        EXPECT_TRUE(body.contains(expected)) << expected.toStdString() << "\n" << body.toStdString();
}

// The adjustment typed lowers what is due. One that is no number, or that its column cannot hold,
// is refused naming the box and changes nothing; so is a quantity beyond its column, and the
// return stores what was taken.
TEST_P(CounterReturnFormTest, TheAdjustmentTypedLowersWhatIsDue)
{
    ScriptedResponder responder;
    TFormXS_THD_POS form;
    const QString number = form.Edit_ID->text();
    chooseSale(responder);
    form.tbCKClick();
    // The box has to be editable here, since setText would fill a read-only box as well and the
    // cases would then prove nothing about typing.
    ASSERT_FALSE(form.DBEdit_TJE->isReadOnly());
    const struct
    {
        // `due` is the amount shown after leaving the box, and a null `refusal` means that no
        // message may appear. The sale comes to 15.00, so 1.5 gives 13.50 and the refused entries
        // leave it there. The last case shows that an adjustment replaces the one before: 15 − 2 =
        // 13.00, not 13.50 − 2 = 11.50.
        const char *typed, *due, *refusal;
    } cases[] = {
        {"1.5", "13.50", nullptr},
        {"x", "13.50", "[调减]的值[x]不是合法的数字！"},
        {"99999999999999999999", "13.50", "[调减]的值[99999999999999999999]超出允许范围！"},
        {"-99999999999999999999", "13.50", "[调减]的值[-99999999999999999999]超出允许范围！"},
        {"nan", "13.50", "[调减]的值[nan]不是合法的数字！"},
        {"2", "13.00", nullptr},
    };
    for (const auto &c : cases) {
        if (c.refusal)
            responder.expectMessage(QString::fromUtf8(c.refusal), ui::Answer::Ok);
        form.DBEdit_TJE->setText(QLatin1String(c.typed));
        // setText does not move the focus, so the handler for leaving the box is called by hand.
        form.DBEdit_TJEExit();
        EXPECT_EQ(form.DBEdit_YJS->text(), QLatin1String(c.due)) << c.typed;
    }
    db::Field &quantity = form.Return().lines().FieldByName(QStringLiteral("XS"));
    responder.expectMessage(QStringLiteral("[数量]的值[-99999999999999999999]超出允许范围！"), ui::Answer::Ok);
    quantity.SetText(QStringLiteral("-99999999999999999999"));
    // The refused text leaves the cited quantity of 3 in the field, and the save below stores that
    // together with the last adjustment taken.
    EXPECT_DOUBLE_EQ(quantity.AsFloat(), 3);
    ASSERT_TRUE(form.Return().save(false).done());
    EXPECT_DOUBLE_EQ(this->number(QStringLiteral("select TJE from XTD_ZB where ID=?"), {number}), 2);
    EXPECT_DOUBLE_EQ(this->number(QStringLiteral("select XS from XTD_MX where ID=?"), {number}), 3);
}

// The customer typed prices the lines again and shows its balances; one not found is said.
TEST_P(CounterReturnFormTest, TheCustomerTypedPricesTheLinesAndShowsItsBalances)
{
    // The drug is made discountable and the member gets 90 percent. Both are needed for the price
    // to move from 6 to 6 × 0.90 = 5.40.
    main().execute(QStringLiteral("update BM_YP set DZ_FLAG='T' where BM='Y1'"));
    main().execute(QStringLiteral("update BM_WLDW set SYZK=90 where BM='M01'"));
    core::Settings().SalePriceTrack = QStringLiteral("YJ");
    ScriptedResponder responder;
    TFormXS_THD_POS form;
    form.Edit_Codebar->setText(QStringLiteral("Y1"));
    form.Edit_CodebarKeyPress();
    db::Dataset &l = form.Return().lines();
    ASSERT_EQ(l.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("DJ")).AsFloat(), 6);
    ASSERT_FALSE(form.DBEdit_DW->isReadOnly());
    // The code is typed, and after the exit handler the same box shows the customer's name.
    form.DBEdit_DW->setText(QStringLiteral("M01"));
    form.DBEdit_DWExit();
    EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("DJ")).AsFloat(), 5.4);
    EXPECT_EQ(form.DBEdit_DW->text(), QStringLiteral("张三"));
    EXPECT_EQ(form.Label_YUSYE->text(), QStringLiteral("预收：100.00"));
    EXPECT_TRUE(form.Label_YINSYE->text().isEmpty());

    responder.expectMessage(QStringLiteral("无符合条件的客户！"), ui::Answer::Ok);
    form.DBEdit_DW->setText(QStringLiteral("NOBODY"));
    form.DBEdit_DWExit();
    // An unknown customer is not just reported. The previous one is cleared, its balance
    // disappears, and the line goes back from 5.4 to the undiscounted 6.
    EXPECT_TRUE(form.Return().header().FieldByName(QStringLiteral("DWBM")).AsString().isEmpty());
    EXPECT_TRUE(form.Label_YUSYE->text().isEmpty());
    EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("DJ")).AsFloat(), 6);
}

// Hot key 408: the card's member becomes the customer and the card is the one the audit checks;
// the next customer entry forgets it.
TEST_P(CounterReturnFormTest, TheMemberCardKeyGivesTheMemberWhoseCardTheAuditChecks)
{
    // The card exists but is marked as lost. Reading it at the till still works; the audit is what
    // refuses it.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K9"}, {"KHBM", "M01"}, {"STATE", "挂失"}});
    ScriptedResponder responder;
    TFormXS_THD_POS form;
    chooseSale(responder);
    form.tbCKClick();
    ASSERT_EQ(form.Return().lines().RecordCount(), 1);
    {
        // The fake card entry lasts for this block. The return has to keep the card number itself,
        // since the audit further down runs after the entry is gone.
        const lumora::testing::FakeMemberCardEntry entry(QStringLiteral("M01"), QStringLiteral("K9"));
        responder.expectDialog(QStringLiteral("TFormInputCard"), [](QDialog &) { return int(QDialog::Accepted); });
        EXPECT_TRUE(form.RunHotKey(core::HotKey::MemberCard));
    }
    EXPECT_EQ(form.Return().header().FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("M01"));
    EXPECT_EQ(form.DBEdit_DW->text(), QStringLiteral("张三"));
    EXPECT_EQ(form.Return().memberCard(), QStringLiteral("K9"));
    const QString number = form.Edit_ID->text();
    // The refund equals the amount shown as due, whatever the change of customer did to it, so the
    // lost card is what remains to stop the audit.
    refund(responder, form, form.DBEdit_YJS->text().toDouble());
    responder.expectMessage(QStringLiteral("该会员卡号已挂失！"), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    form.btOKClick();
    // The return was stored before the card was refused, so it is there with SH at F.
    EXPECT_EQ(text(QStringLiteral("select SH from XTD_ZB where ID=?"), {number}), QStringLiteral("F"));

    form.DBEdit_DW->setText(QStringLiteral("C01"));
    // A customer typed by code does not come from a card. Keeping the old number would make the
    // audit check a card that does not belong to the new customer.
    form.DBEdit_DWExit();
    EXPECT_TRUE(form.Return().memberCard().isEmpty());
}

// The key a user gives "录入会员卡号" in 热键 reaches the return as it reaches the sale.
TEST_P(CounterReturnFormTest, TheMemberCardKeyTheUserGivesReachesTheReturn)
{
    main().execute(QStringLiteral("update GG_KEY_HOT set CTRL='T',MOD_VALUE=2,KEY_VALUE=75,KEY_LIST='Ctrl+K' where XH=408"));
    ScriptedResponder responder;
    TFormXS_THD_POS form;
    form.show();
    form.activateWindow();
    // Focus is set in the barcode box, because the hot key has to get through a text box that
    // handles key presses of its own. Pending events are processed so that the activation has
    // happened before the focus is checked.
    form.Edit_Codebar->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), form.Edit_Codebar);
    const lumora::testing::FakeMemberCardEntry entry(QStringLiteral("M01"), QStringLiteral("K9"));
    responder.expectDialog(QStringLiteral("TFormInputCard"), [](QDialog &) { return int(QDialog::Accepted); });
    QKeyEvent ctrlK(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    // sendEvent delivers the event at once and does not take ownership, which is why the event can
    // live on the stack and the result can be read on the next line.
    QApplication::sendEvent(form.Edit_Codebar, &ctrlK);
    EXPECT_EQ(form.Return().header().FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("M01"));
    EXPECT_EQ(form.Return().memberCard(), QStringLiteral("K9"));
}

// Doses through the hot key: below 1 or not a number is 1; the quantity title follows.
TEST_P(CounterReturnFormTest, TheDosesHotKeyMultipliesEveryLine)
{
    ScriptedResponder responder;
    TFormXS_THD_POS form;
    form.Edit_Codebar->setText(QStringLiteral("Y1"));
    form.Edit_CodebarKeyPress();
    // Opens the doses dialog by hot key with `typed` in it. A refusal, if given, is queued after
    // the dialog because it appears once the dialog has been accepted.
    const auto doses = [&](const char *typed, const QString &refusal = {}) {
        responder.expectDialog(QStringLiteral("TFormInputQuery"), [typed](QDialog &d) {
            static_cast<core::TFormInputQuery &>(d).Edit()->setText(QLatin1String(typed));
            return int(QDialog::Accepted);
        });
        if (!refusal.isEmpty())
            responder.expectMessage(refusal, ui::Answer::Ok);
        EXPECT_TRUE(form.RunHotKey(core::HotKey::Doses));
    };
    doses("3");
    // SL is the quantity times the doses: 1 × 3 = 3, and at a price of 6 the total is 18.00.
    EXPECT_DOUBLE_EQ(form.Return().lines().FieldByName(QStringLiteral("SL")).AsFloat(), 3);
    EXPECT_EQ(form.DBEdit_ZHJ->text(), QStringLiteral("18.00"));
    EXPECT_EQ(form.DBGridEh1->columnByField(QStringLiteral("XS"))->title(), QStringLiteral("数量\r(3付)"));
    for (const char *typed : {"x", "0.5"}) {
        doses(typed);
        EXPECT_DOUBLE_EQ(form.Return().lines().FieldByName(QStringLiteral("SL")).AsFloat(), 1) << typed;
        EXPECT_EQ(form.DBGridEh1->columnByField(QStringLiteral("XS"))->title(), QStringLiteral("数量"));
    }
    // Doses no slip can count are refused, and the lines keep theirs.
    doses("12345678901", QStringLiteral("[付(副)数]的值[12345678901]超出允许范围！"));
    EXPECT_DOUBLE_EQ(form.Return().lines().FieldByName(QStringLiteral("SL")).AsFloat(), 1);
    // A key number that the window does not know is reported as not handled.
    EXPECT_FALSE(form.RunHotKey(999));
}

// The delete key: a drug's line needs POS_DeleteYP; a cashier without it keeps the line.
TEST_P(CounterReturnFormTest, TheDeleteKeyNeedsTheRightForADrugsLine)
{
    // The two passes differ in POS_DeleteYP alone, so the line count at the end depends on that
    // right. The window is built anew in each pass, after the rights are set.
    for (const bool allowed : {false, true}) {
        loginAs(QStringLiteral("0000"), QString(), QStringLiteral("管理员"), QStringLiteral("cashier"));
        core::Session().DocRights = core::JoinRightsKeys({QStringLiteral("XTD1"), QStringLiteral("XTD2")});
        QStringList rights{QStringLiteral("HY_SG")};
        if (allowed)
            rights << QStringLiteral("POS_DeleteYP");
        core::Session().OtherRights = core::JoinRightsKeys(rights);
        ScriptedResponder responder;
        TFormXS_THD_POS form;
        form.Edit_Codebar->setText(QStringLiteral("Y1"));
        form.Edit_CodebarKeyPress();
        ASSERT_EQ(form.Return().lines().RecordCount(), 1);
        // F8, the shipped key, pressed in the grid.
        form.show();
        form.activateWindow();
        form.DBGridEh1->setFocus();
        QApplication::processEvents();
        QKeyEvent f8(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
        QApplication::sendEvent(form.DBGridEh1, &f8);
        EXPECT_EQ(form.Return().lines().RecordCount(), allowed ? 0 : 1) << allowed;
        EXPECT_EQ(form.DBEdit_ZHJ->text(), allowed ? QStringLiteral("0.00") : QStringLiteral("6.00"));
        // Without SJTZ the prices stay and the last-price box is hidden.
        EXPECT_TRUE(form.DBGridEh1->columnByField(QStringLiteral("DJ"))->isReadOnly());
        EXPECT_TRUE(form.CheckBox_Price->isHidden());
    }
}

// Totals follow every edit of the lines, in the boxes and the footers: a quantity typed 0 into
// the grid leaves its line nothing to refund, and Delete in the grid removes the current line
// (Ctrl+Delete and Insert do nothing).
TEST_P(CounterReturnFormTest, TheTotalsFollowAZeroQuantityAndTheDeleteKey)
{
    ScriptedResponder responder;
    TFormXS_THD_POS form;
    form.resize(1400, 700);
    form.show();
    QApplication::setActiveWindow(&form);
    chooseSale(responder);
    form.tbCKClick();
    form.Edit_Codebar->setText(QStringLiteral("Y1"));
    form.Edit_CodebarKeyPress();
    db::Dataset &l = form.Return().lines();
    ASSERT_EQ(l.RecordCount(), 2);
    EXPECT_EQ(form.DBEdit_ZHJ->text(), QStringLiteral("21.00"));
    ui::DataGrid &grid = *form.DBGridEh1;
    // Reads a footer by field name and trims it, so that padding does not matter in the
    // comparisons.
    const auto footer = [&grid](const char *column) {
        return grid.footerText(grid.columnByField(QLatin1String(column))->index()).trimmed();
    };
    // The cited line has 3 pieces for 15.00 and the scanned one adds 1 piece for 6.00, which gives
    // 4.00 and 21.00.
    EXPECT_EQ(footer("XS"), QStringLiteral("4.00"));
    EXPECT_EQ(footer("HJ"), QStringLiteral("21.00"));

    // The cited line typed to 0 in the grid.
    lumora::testing::typeIntoCell(grid, 0, grid.columnByField(QStringLiteral("XS"))->index(),
                                  lumora::testing::CellEntry::Click, QStringLiteral("0"));
    // ValueAt counts rows from 0, whereas SetRecNo below counts from 1, so this is the cited line.
    EXPECT_DOUBLE_EQ(l.ValueAt(0, l.FieldByName(QStringLiteral("SL"))).toDouble(), 0);
    EXPECT_EQ(form.DBEdit_ZHJ->text(), QStringLiteral("6.00"));
    EXPECT_EQ(form.DBEdit_YJS->text(), QStringLiteral("6.00"));
    EXPECT_EQ(footer("XS"), QStringLiteral("1.00"));
    EXPECT_EQ(footer("JE"), QStringLiteral("6.00"));

    const auto press = [&grid](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        grid.setFocus();
        QApplication::processEvents();
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&grid, &event);
    };
    // Delete acts on the current line, so the scanned line is made current first. The cell typed
    // into before was on the cited one.
    l.SetRecNo(2);
    press(Qt::Key_Delete, Qt::ControlModifier);
    press(Qt::Key_Insert, Qt::NoModifier);
    EXPECT_EQ(l.RecordCount(), 2);
    press(Qt::Key_Delete, Qt::NoModifier);
    ASSERT_EQ(l.RecordCount(), 1);
    // XSSL is the quantity sold on the cited slip. A value of 3 identifies the remaining line as
    // the cited one, although its own quantity is now 0.
    EXPECT_EQ(l.FieldByName(QStringLiteral("XSSL")).AsFloat(), 3) << "the cited line stays";
    EXPECT_EQ(form.DBEdit_ZHJ->text(), QStringLiteral("0.00"));
    EXPECT_TRUE(footer("HJ").isEmpty());
    press(Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(l.RecordCount(), 0);
    // The return has no lines left, so closing asks nothing, and no answer is queued for it.
    form.reject();
}

// Esc on a return with lines not stored asks first; No keeps the window, Yes closes it.
TEST_P(CounterReturnFormTest, LeavingWithUnsavedLinesAsksFirst)
{
    ScriptedResponder responder;
    TFormXS_THD_POS form;
    form.Edit_Codebar->setText(QStringLiteral("Y1"));
    form.Edit_CodebarKeyPress();
    form.show();
    const QString question = QStringLiteral("数据还没有保存，您确信要退出吗？");
    responder.expectMessage(question, ui::Answer::No);
    form.reject();
    // After No the window has to be as it was, with its line still there.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Return().lines().RecordCount(), 1);
    form.CheckBox_Print->setChecked(true);
    form.DBComboBox_LX->setCurrentText(kWholesaleSaleType);
    responder.expectMessage(question, ui::Answer::Yes);
    form.reject();
    EXPECT_FALSE(form.isVisible());
    // The boxes are kept for the next time.
    ini::IniFile &ini = *core::FormDM->DefaultIni;
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("XTD_POS"), QStringLiteral("PrintDJ"), false));
    EXPECT_EQ(ini.ReadString(QStringLiteral("XTD_POS"), QStringLiteral("LX"), QString()), kWholesaleSaleType);
    // The ini object is shared through FormDM and outlives this window, so the two values are put
    // back by hand for whatever window reads them next.
    ini.WriteString(QStringLiteral("XTD_POS"), QStringLiteral("LX"), kRetailSaleType);
    ini.WriteBool(QStringLiteral("XTD_POS"), QStringLiteral("PrintDJ"), false);
    // Two attempts to leave were made, but a single log row is expected: the one answered with No
    // must not be recorded as an exit.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select count(*) from GG_LOG where CONTENT=?"), {QStringLiteral("退出[前台退货]")}),
                     1);
}

// Lines only from a cited sale: drug, batch and price columns read-only without their buttons,
// the barcode box adds nothing, the citation does.
TEST_P(CounterReturnFormTest, WithLinesOnlyFromASaleTheDrugAndPriceColumnsAreLocked)
{
    // The switch has to be set before the window is built, since the column checks follow directly
    // after construction.
    main().execute(QStringLiteral("update GG_XTBL set LIMIT_XSD='T'"));
    ScriptedResponder responder;
    TFormXS_THD_POS form;
    for (const char *f : {"YPBM", "SCPH", "YXQZ", "DJ", "ZK", "JE"})
        EXPECT_TRUE(form.DBGridEh1->columnByField(QLatin1String(f))->isReadOnly()) << f;
    EXPECT_FALSE(form.DBGridEh1->columnByField(QStringLiteral("YPBM"))->alwaysShowEditButton());
    // The quantity stays open, because a cashier may take back fewer pieces than the slip lists.
    EXPECT_FALSE(form.DBGridEh1->columnByField(QStringLiteral("XS"))->isReadOnly());
    form.Edit_Codebar->setText(QStringLiteral("Y1"));
    form.Edit_CodebarKeyPress();
    EXPECT_EQ(form.Return().lines().RecordCount(), 0);
    chooseSale(responder);
    form.tbCKClick();
    EXPECT_EQ(form.Return().lines().RecordCount(), 1);
}

} // namespace

// TEST_P only describes the tests. Without this instantiation none of the ones above would run.
LUMORA_INSTANTIATE_ENGINES(CounterReturnFormTest);
