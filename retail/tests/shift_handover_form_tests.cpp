/*
 * Takes the shift handover window through its steps against stored sales and returns. On opening,
 * the window sums the cashier's documents and adds the initial cash; a confirmed handover writes a
 * slip to JBD_ZB, marks the documents with its number and sets the cash of the next cashier. The
 * operator of the session changes later, when the window is closed. The other tests cover a close
 * without a handover and the deletion of held slips.
 */
#include "retail/shift_handover_form.h"
#include "retail/tests/shift_fixture.h"

#include "core/session/session.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::ScriptedResponder;

namespace {

using lumora::retail::testing::ShiftTest;
class ShiftHandoverFormTest : public ShiftTest
{
protected:
    std::unique_ptr<TFormXS_JBD> open() { return std::unique_ptr<TFormXS_JBD>(TFormXS_JBD::CreateForProgram(nullptr, QStringLiteral("前台"))); }

    static void choose(TFormXS_JBD &form, const char *code)
    {
        // The box holds employee codes as data; a code that is not offered gives -1 and leaves
        // nothing chosen.
        form.DBLookupComboboxEh_GBR->setCurrentIndex(form.DBLookupComboboxEh_GBR->findData(QLatin1String(code)));
    }

    // The count of stored handovers tells whether a click went through or was refused.
    int handovers() { return stored(QStringLiteral("select count(*) from JBD_ZB")).toInt(); }
};

// The summary and the cash on opening; the refusals change nothing; a confirmed handover stores
// the slip, and closing makes the incoming cashier the operator with Accepted.
TEST_P(ShiftHandoverFormTest, RefusalsThenAConfirmedHandoverSwitchesTheOperatorOnClose)
{
    // A sale of 30.10 and a return of 5.00 on the same method leave 25.10, the figure expected in
    // both the method row and the label below.
    document(ShiftSales, "S1", "0001", {{"C0", 0, 30.10}}, 30.10, 30.10, 0);
    document(ShiftReturns, "R1", "0001", {{"C0", 0, 5.00}}, 5.00, 5.00, 0);
    ScriptedResponder responder;
    auto form = open();
    form->show();
    // The outgoing cashier is not offered as the incoming one.
    EXPECT_EQ(form->DBLookupComboboxEh_GBR->findData(QStringLiteral("0001")), -1);
    EXPECT_NE(form->DBLookupComboboxEh_GBR->findData(QStringLiteral("0003")), -1);
    // The sale comes first and the return second. Each row fills its own columns, so the sale
    // amount in the return's row is null and not zero.
    form->SQL_Summary.First();
    EXPECT_EQ(form->SQL_Summary.FieldByName(QStringLiteral("SL")).AsInteger(), 1);
    EXPECT_DOUBLE_EQ(form->SQL_Summary.FieldByName(QStringLiteral("SXJ")).AsFloat(), 30.10);
    form->SQL_Summary.Next();
    EXPECT_DOUBLE_EQ(form->SQL_Summary.FieldByName(QStringLiteral("TXJ")).AsFloat(), 5.00);
    EXPECT_TRUE(form->SQL_Summary.FieldByName(QStringLiteral("SXJ")).IsNull());
    EXPECT_DOUBLE_EQ(form->SQL_Methods.FieldByName(QStringLiteral("YE")).AsFloat(), 25.10);
    EXPECT_EQ(form->Label_YYJE->text(), QStringLiteral("25.10"));
    // No initial cash is stored, so it can be typed and the total follows at once.
    ASSERT_TRUE(form->DBEdit_CSJE->isEnabled());
    // 100 typed plus 25.10 taken makes 125.10. Setting the text is enough, with no need to finish
    // the edit.
    form->DBEdit_CSJE->setText(QStringLiteral("100"));
    EXPECT_EQ(form->Label_QXJE->text(), QStringLiteral("125.10"));

    // The refusals come in the order of the checks: no incoming cashier, then a wrong password,
    // then No to the question. Each click gets one step further than the one before.
    responder.expectMessage(QStringLiteral("请先填写[接班人]！"), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
    form->btJBClick();
    choose(*form, "0003");
    form->Edit_MM->setText(QStringLiteral("1111"));
    responder.expectMessage(QStringLiteral("[密码]错,请重新填写!"), ui::Answer::Ok);
    form->btJBClick();
    form->Edit_MM->setText(QStringLiteral("3333"));
    responder.expectMessage(QStringLiteral("您确信要交班吗？"), ui::Answer::No);
    form->btJBClick();
    EXPECT_EQ(handovers(), 0);
    // After a No the button stays usable, so the same window can try again.
    EXPECT_TRUE(form->btJB->isEnabled());

    // The 80 left behind becomes the cash of the incoming cashier, while the stored total stays at
    // 125.10.
    form->DBEdit_BBYE->setText(QStringLiteral("80"));
    responder.expectMessage(QStringLiteral("您确信要交班吗？"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("交(接)班成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    form->btJBClick();
    EXPECT_EQ(handovers(), 1);
    const QString number = form->Handover().number;
    EXPECT_DOUBLE_EQ(stored(QStringLiteral("select QXJE from JBD_ZB where ID=?"), {number}).toDouble(), 125.10);
    EXPECT_EQ(stored(QStringLiteral("select GBR from JBD_ZB where ID=?"), {number}).toString(), QStringLiteral("李强"));
    // The return carries the number of the handover, which ties it to the shift just closed.
    EXPECT_EQ(stored(QStringLiteral("select ID_JBD from XTD_ZB where ID='R1'")).toString(), number);
    EXPECT_DOUBLE_EQ(cashOf("0003"), 80);
    // The inputs are locked after success so that the same shift is not handed over twice;
    // printing becomes possible.
    EXPECT_FALSE(form->btJB->isEnabled());
    EXPECT_FALSE(form->DBLookupComboboxEh_GBR->isEnabled());
    EXPECT_TRUE(form->btPrint->isEnabled());
    EXPECT_EQ(core::Session().OperatorCode, QStringLiteral("0001")) << "the switch waits for the close";

    // Closing goes through reject(), yet the result is Accepted because a handover was stored.
    // That tells the caller that the operator has changed.
    form->reject();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(core::Session().OperatorCode, QStringLiteral("0003"));
    EXPECT_EQ(core::Session().OperatorName, QStringLiteral("李强"));
}

// A stored initial cash is fixed; closing without a confirmation stores and switches nothing.
TEST_P(ShiftHandoverFormTest, AStoredInitialCashIsFixedAndAnUnconfirmedCloseChangesNothing)
{
    // 0003 already has 150 stored as initial cash and no documents, so the total is 150 + 0.
    loginAs(QStringLiteral("0003"), QStringLiteral("0003"), QStringLiteral("李强"), QStringLiteral("lq"));
    ScriptedResponder responder;
    auto form = open();
    EXPECT_FALSE(form->DBEdit_CSJE->isEnabled());
    EXPECT_EQ(form->DBEdit_CSJE->text(), QStringLiteral("150.00"));
    EXPECT_EQ(form->Label_YYJE->text(), QStringLiteral("0.00"));
    EXPECT_EQ(form->Label_QXJE->text(), QStringLiteral("150.00"));
    // Without documents the count is null, not 0.
    EXPECT_TRUE(form->SQL_Summary.FieldByName(QStringLiteral("SL")).IsNull());
    // The same call as after a handover gives Rejected here, as nothing was confirmed.
    form->reject();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(handovers(), 0);
    EXPECT_EQ(core::Session().OperatorCode, QStringLiteral("0003"));
    EXPECT_DOUBLE_EQ(cashOf("0003"), 150);
}

// 删除挂单 needs the sales slip's delete right and a Yes; then every counter slip the operator holds goes.
TEST_P(ShiftHandoverFormTest, DeletingHeldSlipsNeedsTheRightAndAYes)
{
    // The held slip carries the operator's name in ZDR and has one line, so the test can also see
    // whether the lines go with the header.
    insert(QStringLiteral("XSD_ZB"), {{"ID", "H1"}, {"SH", "F"}, {"QT_FLAG", "T"}, {"ZDR", QStringLiteral("王芳")}});
    insert(QStringLiteral("XSD_MX"), {{"ID", "H1"}, {"XH", 1}, {"YPBM", "Y1"}});
    auto held = [this] { return stored(QStringLiteral("select count(*) from XSD_ZB where ID='H1'")).toInt(); };
    ScriptedResponder responder;
    auto form = open();
    // Without any right the refusal comes in place of the question, so no Yes or No is scripted
    // for this click.
    core::Session().DocRights.clear();
    responder.expectMessage(QStringLiteral("删除权"), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    form->btSCGDClick();
    // The rights are a text of quoted codes, and the quotes are part of each code.
    core::Session().DocRights = QStringLiteral("'XSD3'");
    responder.expectMessage(QStringLiteral("您确信要删除所有被挂起的单据？"), ui::Answer::No);
    form->btSCGDClick();
    // A No after the right is granted still keeps the slip.
    EXPECT_EQ(held(), 1);
    responder.expectMessage(QStringLiteral("您确信要删除所有被挂起的单据？"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    form->btSCGDClick();
    EXPECT_EQ(held(), 0);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from XSD_MX where ID='H1'")).toInt(), 0);
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(ShiftHandoverFormTest);
