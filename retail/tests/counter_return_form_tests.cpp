/*
 * Takes goods back at the counter return window: a stored sale is cited, the quantity or
 * adjustment changed, the refund settled and the return audited. SetUp sells three pieces, so
 * every test starts from an audited sale and a reduced stock. The helpers queue answers for the
 * sale picker and the refund dialog and must run before the handler that opens them. The outcome
 * is read from the form, the database and the printed receipt.
 */
#include "retail/counter_return_form.h"

#include "core/session/session.h"
#include "forms/lists/settlement_history.h"
#include "platform/text/gbk.h"
#include "purchasing/settlement_split.h"
#include "retail/tests/receipt_support.h"
#include "sales/tests/slip_fixture.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

namespace {

// Holds the sale that the returns cite, and a copy of the settings it changes.
class CounterReturnFormTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Copied before the changes below, because the settings are shared by the whole process
        // and TearDown writes this copy back.
        m_settings = core::Settings();
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().DefaultCustomer = QStringLiteral("C01");
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        main().execute(QStringLiteral("update GG_XTBL set LIMIT_XSD='F'"));
        // Sold: 3 of batch P1 at 5; stock 10 → 7.
        m_sale = saveSlip({sales::testing::SlipLine{.quantity = 3, .price = 5}});
        // The sale has to be audited for the stock to stand at 7, the figure the tests count from.
        ASSERT_TRUE(audit().done());
    }

    void TearDown() override
    {
        if (!IsSkipped())
            core::Settings() = m_settings;
        SlipTest::TearDown();
    }

    void chooseSale(ScriptedResponder &responder)
    {
        // The search dates are taken from the stored sale, so the picker finds it whatever day the
        // test runs.
        const QDate sold = value(QStringLiteral("select RQ from XSD_ZB where ID=?"), {m_sale}).toDateTime().date();
        responder.expectDialog(QStringLiteral("TFormCX_CKDJ"), [this, sold](QDialog &d) {
            auto &picker = static_cast<forms::TFormCX_CKDJ &>(d);
            picker.DateEdit1->setDate(sold);
            picker.DateEdit2->setDate(sold);
            picker.btSearchClick();
            // If the sale is not listed the picker is cancelled, and the test fails on its missing
            // line instead of citing another sale.
            if (!picker.Rows().Locate(QStringLiteral("ID"), {m_sale}))
                return int(QDialog::Rejected);
            picker.btOKClick();
            return picker.result();
        });
    }

    // The refund dialog: `cash` on the cash row and OK, or cancelled when negative.
    static void refund(ScriptedResponder &responder, TFormXS_THD_POS &form, double cash)
    {
        // The form is captured by reference, so it must still exist when the dialog opens; the
        // amount is copied.
        responder.expectDialog(QStringLiteral("TFormAssignJE1"), [&form, cash](QDialog &d) {
            if (cash < 0)
                return int(QDialog::Rejected);
            auto &split = dynamic_cast<purchasing::TFormAssignJE1 &>(d);
            // The refund is entered in the settlement rows of the form's own return, and OK in the
            // dialog then settles them.
            db::Dataset &rows = form.Return().engine().settlement();
            EXPECT_TRUE(rows.Locate(QStringLiteral("BM"), {QStringLiteral("C0")}));
            rows.FieldByName(QStringLiteral("JSJE")).SetText(QString::number(cash));
            rows.Post();
            split.btOKClick();
            return d.result();
        });
    }

    // Number of the audited sale; the return must store it as its source.
    QString m_sale;
    core::SettingsVars m_settings;
};

TEST_P(CounterReturnFormTest, ACitedSaleRefundedAndAuditedPutsTheGoodsBackPrintsAndStartsTheNextReturn)
{
    bool shipped = false;
    // Must come before the form prints. The returned port is a file path, so the receipt can be
    // read back at the end.
    const QString port = retail::testing::ShipCounterReceipt(main(), &shipped, QStringLiteral("零售退货单"));
    ASSERT_TRUE(shipped);
    ScriptedResponder responder;
    TFormXS_THD_POS form;
    form.CheckBox_Print->setChecked(true);
    const QString number = form.Edit_ID->text();
    ASSERT_FALSE(number.isEmpty());
    chooseSale(responder);
    form.tbCKClick();
    ASSERT_EQ(form.Return().lines().RecordCount(), 1);
    // All three pieces sold, at 5.00 each, are proposed for return.
    EXPECT_EQ(form.DBEdit_YJS->text(), QStringLiteral("15.00"));
    // "+n" in the barcode box stays within what was sold.
    form.Edit_Codebar->setText(QStringLiteral("+4"));
    // Four is more than the three sold, so the entry is refused with this message.
    responder.expectMessage(kReturnAboveSold, ui::Answer::Ok);
    form.Edit_CodebarKeyPress();
    // "+n" sets the quantity and does not add to it: two pieces at 5.00 make 10.00.
    form.Edit_Codebar->setText(QStringLiteral("+2"));
    form.Edit_CodebarKeyPress();
    EXPECT_EQ(form.DBEdit_YJS->text(), QStringLiteral("10.00"));

    // A cancelled refund leaves the return stored, unaudited, the stock untouched.
    refund(responder, form, -1);
    form.btOKClick();
    EXPECT_EQ(text(QStringLiteral("select SH from XTD_ZB where ID=?"), {number}), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 7);
    // The form stays on the same return, so the next OK settles this one and not a new one.
    EXPECT_EQ(form.Edit_ID->text(), number);

    refund(responder, form, 10);
    // The audit message comes first and the print message second; printing follows only because
    // the box was checked above.
    responder.expectMessage(QStringLiteral("审核成功！"), ui::Answer::Ok);
    responder.expectMessage(QStringLiteral("打印完成！"), ui::Answer::Ok);
    form.btOKClick();
    EXPECT_EQ(text(QStringLiteral("select SH from XTD_ZB where ID=?"), {number}), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select ID_XSD from XTD_ZB where ID=?"), {number}), m_sale);
    // this-> is needed because the local string named number hides the fixture's query method.
    EXPECT_DOUBLE_EQ(this->number(QStringLiteral("select XJS from XTD_ZB where ID=?"), {number}), 10);
    // 7 left after the sale plus the 2 taken back.
    EXPECT_DOUBLE_EQ(stock().kcsl, 9);
    EXPECT_NE(form.Edit_ID->text(), number);
    EXPECT_EQ(form.Return().lines().RecordCount(), 0);
    // The return's own receipt, its refund read from the return's rows.
    QFile printed(port);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    // The receipt is written in GBK and has to be decoded before comparing with Unicode text.
    const QString body = text::fromGbk(printed.readAll());
    for (const QString &expected : {QStringLiteral("退货小票"), QStringLiteral("单号:") + number,
                                    QStringLiteral("实退:") + QString(22, QLatin1Char(' ')) + QStringLiteral("10.00")})
        EXPECT_TRUE(body.contains(expected)) << expected.toStdString() << "\n" << body.toStdString();
}

TEST_P(CounterReturnFormTest, TheAdjustmentTypedLowersWhatIsDue)
{
    ScriptedResponder responder;
    TFormXS_THD_POS form;
    chooseSale(responder);
    form.tbCKClick();
    // The field must accept typing, since setText() below would work on a read-only one too.
    ASSERT_FALSE(form.DBEdit_TJE->isReadOnly());
    // The order matters. 15.00 - 1.5 gives 13.50; "x" is no number, so the earlier adjustment
    // stands; 0 brings back the full 15.00.
    for (const auto &[typed, due] : {std::pair{"1.5", "13.50"}, std::pair{"x", "13.50"}, std::pair{"0", "15.00"}}) {
        form.DBEdit_TJE->setText(QLatin1String(typed));
        // setText() does not leave the field, so the exit handler that applies the value is called
        // by hand.
        form.DBEdit_TJEExit();
        EXPECT_EQ(form.DBEdit_YJS->text(), QLatin1String(due)) << typed;
    }
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(CounterReturnFormTest);
