/*
 * Runs two counter sales in a row with the same paper voucher, to check that the first uses it up
 * and the second is refused it. Goods are scanned, the settlement dialog opens, and payWithVoucher
 * drives it from inside: F7, the voucher number, then cash for the rest. The outcome is read back
 * from the database, from the slip, its settlement rows and the voucher record.
 */
#include "members/payments/payment_steps.h"

#include "core/lists/lookups.h"
#include "retail/counter/tests/counter_form_fixture.h"
#include "testing/responder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

using namespace lumora;
using namespace lumora::retail;
using lumora::retail::testing::CounterFormTest;
using lumora::testing::ScriptedResponder;

namespace {

// The counter with vouchers on and no threshold (vouchers may pay the whole sale), and one paper
// voucher Q001 of 5.00.
class CounterVoucherTest : public CounterFormTest
{
protected:
    void SetUp() override
    {
        CounterFormTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it is
        // asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        members::RegisterPaymentSteps();
        main().execute(QStringLiteral("update GG_XTBL set DJQ_QY='T',DJQ_BH='F',DJQ_HY='F',DJQ_DZ='F'"));
        // Batch B1 has the face value 5. Q001 starts with ZT 0; the sale that takes it sets ZT to
        // 1 and enters its own ID.
        insert(QStringLiteral("DJQ_ZB"), {{"PH", "B1"}, {"MZ", 5}});
        insert(QStringLiteral("DJQ_MX"), {{"PH", "B1"}, {"HM", "Q001"}, {"ZT", 0}});
    }

    // The settlement: F7 with Q001 and `refusal` (empty: taken), then the rest in cash.
    std::function<int(QDialog &)> payWithVoucher(TFormXS_XSD_POS &form, ScriptedResponder &responder,
                                                 const QString &refusal = {})
    {
        // Holds form and responder by reference, so both must outlive the settlement dialog;
        // refusal is copied.
        return [&form, &responder, refusal](QDialog &d) {
            auto &split = dynamic_cast<sales::TFormAssignJE2 &>(d);
            responder.expectDialog(QStringLiteral("TFormInputQuery"), [](QDialog &input) {
                static_cast<core::TFormInputQuery &>(input).Edit()->setText(QStringLiteral("Q001"));
                return int(QDialog::Accepted);
            });
            // Queued before F7 is sent, because sendEvent returns only when the key has been
            // handled, input dialog and message included.
            if (!refusal.isEmpty())
                responder.expectMessage(refusal, ui::Answer::Ok);
            QKeyEvent f7(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
            QApplication::sendEvent(&split, &f7);
            db::Dataset &rows = form.Slip().engine().settlement();
            EXPECT_TRUE(rows.Locate(QStringLiteral("BM"), {QStringLiteral("C0")}));
            // The sale comes to 12: with the voucher's 5 taken in, cash pays 7; after a refusal it
            // pays the full 12.
            rows.FieldByName(QStringLiteral("SK")).SetText(
                QString::number(12 - form.Slip().header().FieldByName(QStringLiteral("SK")).AsFloat()));
            if (rows.State() != db::DatasetState::Browse)
                rows.Post();
            split.btOKClick();
            return d.result();
        };
    }
};

TEST_P(CounterVoucherTest, AVoucherTakenAtF7IsMarkedUsedByTheSaleAndRefusedAtTheNext)
{
    ScriptedResponder responder;
    TFormXS_XSD_POS form;
    form.show();
    const QString first = form.Edit_ID->text();
    scan(form, QStringLiteral("6900001"));
    scan(form, QStringLiteral("+2"));
    responder.expectDialog(QStringLiteral("TFormAssignJE2"), payWithVoucher(form, responder));
    form.btLDClick();
    EXPECT_EQ(stored(first, "SH"), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select PH from XSD_JS where ID=? and LX=4"), {first}), QStringLiteral("Q001"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select JSJE from XSD_JS where ID=? and LX=4"), {first}), 5);
    EXPECT_EQ(text(QStringLiteral("select ID from DJQ_MX where HM='Q001' and ZT=1")), first);

    const QString second = form.Edit_ID->text();
    ASSERT_NE(second, first);
    scan(form, QStringLiteral("6900001"));
    scan(form, QStringLiteral("+2"));
    responder.expectDialog(QStringLiteral("TFormAssignJE2"),
                           payWithVoucher(form, responder, QStringLiteral("代金券编号(Q001)已使用！")));
    form.btLDClick();
    EXPECT_EQ(stored(second, "SH"), QStringLiteral("T"));
    // The refused voucher leaves no row of kind 4, and below Q001 still carries the first sale's
    // ID.
    EXPECT_EQ(number(QStringLiteral("select count(*) from XSD_JS where ID=? and LX=4"), {second}), 0);
    EXPECT_EQ(text(QStringLiteral("select ID from DJQ_MX where HM='Q001'")), first);
}

LUMORA_INSTANTIATE_ENGINES(CounterVoucherTest);

} // namespace
