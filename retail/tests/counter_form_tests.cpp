/*
 * Plays a cashier at the counter sales window: scanning, changing the quantity, settling, holding
 * a slip and taking it back. The tests work through the form's own fields, handlers and key
 * events, then read the stored slip and the stock from the database. Settlement and held slips
 * open modal dialogs, so their answers are queued in the responder first. The form moves to a new
 * slip once one is posted or held, which is why tests note the slip number beforehand.
 */
#include "retail/counter_form.h"
#include "retail/held_slip_list.h"

#include "core/dm.h"
#include "platform/ini/ini_file.h"

#include "core/session/session.h"
#include "sales/settlement_split.h"
#include "sales/tests/slip_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

namespace {

// Prepares session, settings and master data so that a counter form can start a slip and find the
// drug by barcode.
class CounterFormTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or fatal failure in the base SetUp returns here like a normal call, so going on
        // would use a database that may not be ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().DefaultCustomer = QStringLiteral("C01");
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        core::Settings().DefaultTaxRate = 0;
        core::Settings().SalePriceTrack.clear();
        core::Settings().DisplayType.clear();
        // Gives Y1 the barcode that the tests scan.
        main().execute(QStringLiteral("update BM_YP set TM='6900001',DZ_FLAG='T',JF_FLAG='T' where BM='Y1'"));
        // The administrator's slips take the department's first salesperson.
        insert(QStringLiteral("BM_YG"), {{"BM", "0101"}, {"MC", "周红"}, {"BMBM", "01"}, {"GW", "销售岗"}, {"QY_FLAG", "T"}});
        core::FormDM->DefaultIni->WriteBool(QStringLiteral("XSD_POS"), QStringLiteral("Sound"), false);
    }

    // Calls the handler directly, so no focus or key event is needed. Text such as "+2" goes the
    // same way and changes the quantity of the line just scanned.
    void scan(TFormXS_XSD_POS &form, const QString &text)
    {
        form.Edit_Codebar->setText(text);
        form.Edit_CodebarKeyPress();
    }

    QString stored(const QString &number, const char *column)
    {
        return text(QStringLiteral("select %1 from XSD_ZB where ID=?").arg(QLatin1String(column)), {number});
    }

    // The settlement dialog paid in cash with `cash`.
    static std::function<int(QDialog &)> payCash(TFormXS_XSD_POS &form, double cash)
    {
        // The form is captured by reference and must outlive the dialog. The payment is typed into
        // the settlement rows of the form's own slip, which the dialog settles.
        return [&form, cash](QDialog &d) {
            auto &split = dynamic_cast<sales::TFormAssignJE2 &>(d);
            db::Dataset &rows = form.Slip().engine().settlement();
            EXPECT_TRUE(rows.Locate(QStringLiteral("BM"), {QStringLiteral("C0")}));
            rows.FieldByName(QStringLiteral("SK")).SetText(QString::number(cash));
            // Posts only if the edit is still pending.
            if (rows.State() != db::DatasetState::Browse)
                rows.Post();
            // The handler sets the dialog's result, and passing it on lets the form see whether
            // settling succeeded.
            split.btOKClick();
            return d.result();
        };
    }
};

TEST_P(CounterFormTest, ScanSettleAndPostThenTheNextSlipStarts)
{
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    // Kept now, because after posting the field shows the number of the next slip.
    const QString first = form.Edit_ID->text();
    ASSERT_FALSE(first.isEmpty());
    scan(form, QStringLiteral("6900001"));
    scan(form, QStringLiteral("+2"));
    // Two pieces at 6.00.
    EXPECT_EQ(form.DBEdit_ZHJ->text(), QStringLiteral("12.00"));
    responder.expectDialog(QStringLiteral("TFormAssignJE2"), payCash(form, 20));
    // 落单 by its shipped key, pressed where the cashier scans: the barcode box would take End
    // for itself unless the form previews it.
    form.activateWindow();
    form.Edit_Codebar->setFocus();
    QApplication::processEvents();
    // Without focus in the box, sending End to it would not show that the form gets the key first.
    ASSERT_EQ(QApplication::focusWidget(), form.Edit_Codebar);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    // sendEvent returns after the key is handled, so settling, posting and the start of the next
    // slip are complete on the next line.
    QApplication::sendEvent(form.Edit_Codebar, &end);
    EXPECT_EQ(stored(first, "SH"), QStringLiteral("T"));
    EXPECT_EQ(stored(first, "LX"), QStringLiteral("零售"));
    // Two pieces left the stock of 10.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select KYSL from KC_KCDTB where YPBM='Y1' and SCPH='P1'")), 8);
    // These fields keep the figures of the slip just finished, 20.00 - 12.00 = 8.00 in change,
    // although the form is already on the next one.
    EXPECT_EQ(form.Edit_QDYS->text(), QStringLiteral("12.00"));
    EXPECT_EQ(form.Edit_QDSK->text(), QStringLiteral("20.00"));
    EXPECT_EQ(form.Edit_QDZL->text(), QStringLiteral("8.00"));
    EXPECT_NE(form.Edit_ID->text(), first) << "the next slip starts";
    EXPECT_TRUE(form.Slip().engine().isNew());
    form.reject();
}

TEST_P(CounterFormTest, TheWholeAmountInCashOpensTheSettlementWithItReceived)
{
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    const QString number = form.Edit_ID->text();
    scan(form, QStringLiteral("6900001"));
    // The dialog is confirmed without typing, so the received amount must already have been filled
    // in by the key.
    responder.expectDialog(QStringLiteral("TFormAssignJE2"), [](QDialog &d) {
        auto &split = dynamic_cast<sales::TFormAssignJE2 &>(d);
        split.btOKClick();
        return d.result();
    });
    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(&form, &f12);
    // No arrears question: the due amount was received, with nothing to give back.
    EXPECT_EQ(stored(number, "SH"), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(stored(number, "SK").toDouble(), 6);
    EXPECT_DOUBLE_EQ(stored(number, "YJS").toDouble(), 6);
    EXPECT_DOUBLE_EQ(stored(number, "WJS").toDouble(), 0);
    form.reject();
}

TEST_P(CounterFormTest, AHeldSlipIsStoredUnpostedAndTakenBack)
{
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    const QString held = form.Edit_ID->text();
    scan(form, QStringLiteral("6900001"));
    // Holding stores the slip with its line but unaudited, and the form goes on to a new number.
    form.btGDClick();
    EXPECT_EQ(stored(held, "SH"), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select count(*) from XSD_MX where ID=?"), {held}), 1);
    EXPECT_NE(form.Edit_ID->text(), held);

    responder.expectDialog(QStringLiteral("TFormXS_TD"), [&](QDialog &d) {
        auto &list = dynamic_cast<TFormXS_TD &>(d);
        // The choice acts on the current row, so the list is placed on the held slip first.
        EXPECT_TRUE(list.SQL_List.Locate(QStringLiteral("ID"), {held}));
        list.tbChoiceClick();
        return d.result();
    });
    form.btTDClick();
    EXPECT_EQ(form.Edit_ID->text(), held);
    // Taken back as the stored slip, so saving it again updates that record under its old number.
    EXPECT_FALSE(form.Slip().engine().isNew());
    EXPECT_EQ(form.DBEdit_ZHJ->text(), QStringLiteral("6.00"));

    // Settling cancelled: nothing posts.
    responder.expectDialog(QStringLiteral("TFormAssignJE2"), [](QDialog &) { return int(QDialog::Rejected); });
    form.btLDClick();
    EXPECT_EQ(stored(held, "SH"), QStringLiteral("F"));
    // Leaving with the settled amounts unsaved asks first; No stays.
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::No);
    form.reject();
    EXPECT_TRUE(form.isVisible());
    // Queued again because the earlier answer was used up by the first attempt to leave.
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
    form.reject();
    EXPECT_FALSE(form.isVisible());
}

LUMORA_INSTANTIATE_ENGINES(CounterFormTest);

} // namespace
