/*
 * Tests the way from a caller's text to an open document: choosing the key, checking the menu
 * right, and showing, auditing or cancelling in the form. The receiving note stands for the kinds
 * whose single window is reused, and the replenishment slip for those shown in a modal dialog.
 * Documents are made by the administrator, and a clerk whose rights sit in an employee row then
 * tries to open them. Messages are scripted before the call that raises them.
 */
#include "admin/opener.h"

#include "core/forms/form_commands.h"
#include "purchasing/receiving/receiving_note.h"
#include "purchasing/receiving/tests/receiving_fixture.h"
#include "sales/kinds.h"
#include "sales/replenishment/replenishment_form.h"

#include <QDialog>
#include <QLineEdit>

using namespace lumora;
using namespace lumora::admin;
using lumora::testing::ScriptedResponder;

namespace {

// The refusal names the key's caption in the brackets, so the receiving note's text serves
// whichever of its names the caller used.
const QString kRefusal = QStringLiteral("对不起，您没有[采购入库单]操作权限！\n\n请在[系统维护->权限设置->菜单]中设置！");

class OpenerTest : public purchasing::testing::ReceivingTest
{
protected:
    void SetUp() override
    {
        // The base setup may skip the test or fail, and then there is no database to insert the
        // clerk into. The clerk starts with an empty QX_CD, so without an update he holds no menu
        // right.
        ReceivingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        sales::RegisterSalesKinds();
        insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"BMBM", "01"}, {"QY_FLAG", "T"}, {"QX_CD", ""}});
    }

    void TearDown() override
    {
        // The receiving form outlives the call that opened it and would be reused by the next
        // test, so it goes before the base fixture is torn down. Deleting a null pointer does
        // nothing when no form was opened.
        delete core::FormInstance<purchasing::TFormCG_RKD>().data();
        ReceivingTest::TearDown();
    }

    // Sets the document rights in the session only. The menu rights stay in the clerk's BM_YG row,
    // where a test changes them with an update.
    void asClerk(const QString &docRights)
    {
        loginAs(QStringLiteral("0001"), QString(), QStringLiteral("李四"), QStringLiteral("lisi"));
        core::Session().DocRights = docRights;
        // The documents here were made by the administrator.
        core::Session().OtherRights = QStringLiteral("'SEE_ALL_DJ'");
    }

    // The one receiving form now open, or null; the tests use the null to show that nothing was
    // opened.
    purchasing::TFormCG_RKD *openNote() const { return core::FormInstance<purchasing::TFormCG_RKD>().data(); }
};

TEST(OpenerKeys, TheFirstKeyHoldingTheTextChoosesTheKind)
{
    // The number of keys and the two ends are fixed here because the order decides the choice; a
    // key put in at the wrong place could take texts from those after it.
    ASSERT_EQ(OpenerKeys().size(), 33);
    EXPECT_EQ(OpenerKeys().first().kind, QStringLiteral("QCKCD"));
    EXPECT_EQ(OpenerKeys().last().caption, QStringLiteral("登记记账凭证"));
    const struct
    {
        const char *text;
        const char *kind; // empty: no key holds it
    } cases[] = {
        {"RKD", "RKD"},        {"RKD_ZB", "RKD"},   {"采购入库单", "RKD"},     {"RKD_ZB,采购入库单", "RKD"},
        {"DRD", "DBD"},        {"DCD", "DBD"},      {"库存调整单", "TZD"},     {"记账凭证", "JZPZ"},
        {"XDD_ZB", "XDD"},     {"BHD", "BHD"},      {"调拨单(调出)", ""},      {"", ""},
        // Tried in order: the opening stock's key is the first holding "D_ZB".
        {"D_ZB", "QCKCD"},
    };
    for (const auto &c : cases) {
        // A text is found when the key holds it whole as one piece. RKD_ZB,采购入库单 passes for that
        // reason, while 调拨单(调出) finds nothing although 调拨单 is a caption.
        const OpenerKey *key = FindOpenerKey(QString::fromUtf8(c.text));
        EXPECT_EQ(key ? key->kind : QString(), QString::fromUtf8(c.kind)) << c.text;
    }
}

TEST_P(OpenerTest, AKindNotYetRegisteredSaysSoAndATextInNoKeyDoesNothing)
{
    ScriptedResponder responder;
    // The transfer's form is not registered: "DRD" chooses it and gets the notice, before any right.
    asClerk(QString());
    responder.expectMessage(QStringLiteral("[调拨单]功能尚未提供，请等待后续版本。"), ui::Answer::Ok);
    OpenDocumentForm(nullptr, QStringLiteral("DRD"), QStringLiteral("DB0001"));
    OpenDocumentForm(nullptr, QStringLiteral("调拨单(调出)"), QStringLiteral("DB0001"));
    // The third call has a good kind but no number. Together with the text above that no key
    // holds, it leaves one prompt in all, the notice from DRD.
    OpenDocumentForm(nullptr, QStringLiteral("RKD"), QString());
    EXPECT_EQ(responder.prompts().size(), 1);
    EXPECT_EQ(openNote(), nullptr);
}

TEST_P(OpenerTest, TheMenuRightIsReadFreshAndRefusalOpensNothing)
{
    const QString id = saveNewNote({{QStringLiteral("Y1"), 10, 2}});
    // The clerk may see receiving notes as documents, yet the menu right is a separate list and
    // his is empty, so the form must not open.
    asClerk(QStringLiteral("'RKD1'"));
    ScriptedResponder responder;
    responder.expectMessage(kRefusal, ui::Answer::Ok).withCaption(QStringLiteral("提示：")).withIcon(ui::Icon::Warning);
    OpenDocumentForm(nullptr, QStringLiteral("采购入库单"), id);
    EXPECT_EQ(openNote(), nullptr);

    // Granted on another computer meanwhile: it applies at once.
    conn().execute(QStringLiteral("update BM_YG set QX_CD=? where BM=?"), {QStringLiteral("'CG_SHD','CG_RKD'"), QStringLiteral("0001")});
    EXPECT_TRUE(CheckMenuRight(nullptr, QStringLiteral("CG_RKD"), QStringLiteral("采购入库单")));
    OpenDocumentForm(nullptr, QStringLiteral("RKD_ZB"), id);
    ASSERT_NE(openNote(), nullptr);
    EXPECT_EQ(openNote()->Edit_ID->text(), id);
    EXPECT_TRUE(openNote()->HeaderOpen());

    // A right's name must match whole, quotes included.
    conn().execute(QStringLiteral("update BM_YG set QX_CD=? where BM=?"), {QStringLiteral("'CG_RKDX'"), QStringLiteral("0001")});
    responder.expectMessage(kRefusal, ui::Answer::Ok);
    EXPECT_FALSE(CheckMenuRight(nullptr, QStringLiteral("CG_RKD"), QStringLiteral("采购入库单")));
}

TEST_P(OpenerTest, AuditAndCancelPressTheFormsButtonsOnTheNumberGiven)
{
    // The note brings in 10 of Y1. Auditing must therefore raise the stock to 10, and cancelling
    // must take it back to 0.
    const QString id = saveNewNote({{QStringLiteral("Y1"), 10, 2}});
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
    OpenDocumentForm(nullptr, QStringLiteral("RKD"), id, OpenMode::Audit);
    EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 10);

    responder.expectMessage(QStringLiteral("取消审核成功！"), ui::Answer::Ok);
    // Kept to show that the cancel works in the form the audit left open and does not make a
    // second one.
    purchasing::TFormCG_RKD *first = openNote();
    OpenDocumentForm(nullptr, QStringLiteral("RKD"), id, OpenMode::Cancel);
    EXPECT_EQ(openNote(), first);
    EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 0);
}

TEST_P(OpenerTest, TheOpenFormIsReusedAndItsUnsavedChangesAskFirst)
{
    const QString a = saveNewNote({{QStringLiteral("Y1"), 10, 2}});
    const QString b = saveNewNote({{QStringLiteral("Y3"), 5, 1}});
    ScriptedResponder responder;
    OpenDocumentForm(nullptr, QStringLiteral("RKD"), a);
    purchasing::TFormCG_RKD *form = openNote();
    ASSERT_NE(form, nullptr);
    // An unsaved change in the header makes the form ask before it leaves document a.
    form->SQL_ZB.FieldByName(QStringLiteral("BZ")).SetText(QStringLiteral("改过"));

    // Cancel (No) keeps the edits and opens nothing.
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::No);
    OpenDocumentForm(nullptr, QStringLiteral("RKD"), b);
    EXPECT_EQ(openNote(), form);
    EXPECT_EQ(form->Edit_ID->text(), a);
    EXPECT_EQ(form->SQL_ZB.FieldByName(QStringLiteral("BZ")).AsString(), QStringLiteral("改过"));

    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
    OpenDocumentForm(nullptr, QStringLiteral("RKD"), b);
    EXPECT_EQ(openNote(), form);
    EXPECT_EQ(form->Edit_ID->text(), b);
    EXPECT_EQ(form->SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("Y3"));
    // Answering Yes dropped the edit: the remark never reached the table.
    EXPECT_TRUE(text(QStringLiteral("select BZ from RKD_ZB where ID=?"), {a}).isEmpty());
}

TEST_P(OpenerTest, AModalKindNeedsNoMenuRightAndOnlyShowsTheDocument)
{
    // An unaudited slip, opened below in Audit mode; SH must still be F at the end because a modal
    // kind is only shown.
    insert(QStringLiteral("BHD_ZB"), {{"ID", "BH0001"}, {"RQ", day(21)}, {"BMBM", "01"}, {"BMMC", "总部"}, {"SH", "F"}});
    asClerk(QStringLiteral("'BHD1'"));
    ScriptedResponder responder;
    // The checks inside the dialog's script run only if the dialog appears, so this flag proves
    // that it did.
    bool shown = false;
    responder.expectDialog(QStringLiteral("TFormXS_BHD"), [&](QDialog &d) {
        auto *form = d.findChild<sales::TFormXS_BHD *>();
        EXPECT_NE(form, nullptr);
        if (form)
            EXPECT_EQ(form->CurrentNumber(), QStringLiteral("BH0001"));
        shown = true;
        return int(QDialog::Rejected);
    });
    OpenDocumentForm(nullptr, QStringLiteral("销售补货单"), QStringLiteral("BH0001"), OpenMode::Audit);
    EXPECT_TRUE(shown);
    EXPECT_EQ(text(QStringLiteral("select SH from BHD_ZB where ID=?"), {QStringLiteral("BH0001")}), QStringLiteral("F"));
}

LUMORA_INSTANTIATE_ENGINES(OpenerTest);

} // namespace
