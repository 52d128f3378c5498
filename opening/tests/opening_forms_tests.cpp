/*
 * Drives the opening stock form and the opening balances form as a user would: a number is typed,
 * line fields are filled, and the save, test and approve handlers are called directly. Message
 * boxes are answered by a scripted responder, so each expected message is queued before the call
 * that raises it. The results are read from the form's datasets and then from the database, which
 * shows that the handlers stored what the form displayed.
 */
#include "opening/account_balances.h"
#include "opening/account_balances_form.h"
#include "opening/opening_stock.h"
#include "opening/opening_stock_form.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace lumora;
using namespace lumora::opening;
using namespace lumora::documents;
using lumora::testing::ScriptedResponder;

namespace {

// Registers both forms and fixes the settings the checks depend on, so each test can build its
// form directly.
class OpeningFormsTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // The base SetUp may have skipped or failed; returning from it does not stop this
        // function.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterOpeningStockForm();
        RegisterOpeningAccountForm();
        // The tests wait for the success messages after saving and approving, so the prompt has to
        // be switched on.
        core::Settings().ShowSuccessPrompt = true;
        core::Settings().PriceDecimals = 2;
    }

    // Types a document number and leaves the box. The exit handler is called by hand because
    // setting the text from code moves no focus.
    template <class Form> static void openNumber(Form &form, const QString &number)
    {
        form.ComboBox1->setEditText(number);
        form.ComboBox1Exit();
    }
};

TEST_P(OpeningFormsTest, TheOpeningStockFormSavesAndApprovesATypedDocumentIntoStock)
{
    ensureDrug(QStringLiteral("D1"));
    // The price is set before the code is typed, since typing the code copies it into the line.
    main().execute(QStringLiteral("update BM_YP set JJ=1.5 where BM='D1'"));
    // Declared before the form and so destroyed after it, which keeps an answer available for as
    // long as the form exists.
    ScriptedResponder responder;
    TFormQC_KCD form;
    EXPECT_FALSE(form.HeaderOpen()) << "the form opens no document by itself";
    openNumber(form, QStringLiteral("QCK0001"));
    ASSERT_TRUE(form.HeaderOpen());
    form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    // Whether or not opening the number left a first line, there is a current line to type into
    // after this.
    if (form.SQL_MX.IsEmpty())
        form.SQL_MX.Append();
    type(form.SQL_MX, "YPBM", QStringLiteral("D1"));
    EXPECT_EQ(FieldText(form.SQL_MX, "YPMC"), QStringLiteral("药品D1"));
    // The drug's purchase price, and its amount for the one unit a new line starts with.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "DJ"), 1.5);
    // 1.5 times the starting quantity of 1.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "JE"), 1.5);
    // A batch is kept only on a batch-costed line.
    type(form.SQL_MX, "SCPH", QStringLiteral("B1"));
    // D1 has not been set to batch costing in this test, so the typed batch is emptied again.
    EXPECT_EQ(FieldText(form.SQL_MX, "SCPH"), QString());
    type(form.SQL_MX, "SL", QStringLiteral("5"));
    type(form.SQL_MX, "DJ", QStringLiteral("2"));
    // The amount follows both edits: 5 × 2 = 10, replacing the 1.5 from before.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "JE"), 10);
    // A warehouse already filled in is kept; the stock queries at the end look in 0101.
    if (FieldText(form.SQL_MX, "CKBM").isEmpty()) {
        type(form.SQL_MX, "CKBM", QStringLiteral("0101"));
    }
    // Posts the line being edited before the save reads the lines.
    form.SQL_MX.Post();

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select ZY from QCKCD_ZB where ID=?"), {QStringLiteral("QCK0001")}).toString(),
              QStringLiteral("期初库存[药品D1]"));
    EXPECT_GE(form.ComboBox1->findText(QStringLiteral("QCK0001")), 0) << "the saved number joins the list";

    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
    form.btOKClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from QCKCD_ZB where ID=?"), {QStringLiteral("QCK0001")}).toString(),
              QStringLiteral("T"));
    // The typed quantity of 5 and amount of 10 arrive in stock unchanged.
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select KCSL from KC_KCDTB where YPBM='D1' and CKBM='0101'")).toDouble(), 5);
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select KCJE from KC_KCDTB where YPBM='D1' and CKBM='0101'")).toDouble(), 10);
}

TEST_P(OpeningFormsTest, TheOpeningBalancesFormRollsUpRefusesParentsAndAsksBeforeAnUnbalancedApproval)
{
    main().execute(QStringLiteral("delete from BM_KM"));
    // Columns are id, code, name, parent id, level and side. 1001 is the one account with a
    // sub-account, so it is the parent line that refuses typing.
    const std::tuple<const char *, const char *, const char *, const char *, int, const char *> accounts[] = {
        {"1", "1", "<<资产类>>", "*", 0, "借"}, {"1001", "1001", "现金", "1", 0, "借"},
        {"1001,01", "100101", "人民币", "1001", 1, "借"}, {"1003", "1003", "应收账款", "1", 0, "借"},
        {"3", "3", "<<权益类>>", "*", 0, "贷"}, {"3001", "3001", "实收资本", "3", 0, "贷"},
    };
    for (const auto &[id, code, name, parent, level, side] : accounts)
        insert(QStringLiteral("BM_KM"), {{"ID", QLatin1String(id)}, {"BM", QLatin1String(code)},
                                         {"MC", QString::fromUtf8(name)}, {"FL", QLatin1String(parent)},
                                         {"CC", level}, {"FX", QString::fromUtf8(side)}, {"QY_FLAG", "T"},
                                         {"FZ_DW", "F"}, {"FZ_BM", "F"}});
    ScriptedResponder responder;
    TFormQC_KMD form;
    // The tool bar, not the button, decides what a shown form displays.
    form.show();
    const auto extractionShown = [&form] {
        // Pending events are handled first so that the tool bar's layout has settled. isVisible is
        // also false while the form itself is hidden, which is why the form is shown above.
        QCoreApplication::processEvents();
        return form.btGetData->isVisible();
    };
    EXPECT_FALSE(form.HeaderOpen()) << "no stored document to open";
    EXPECT_FALSE(extractionShown());
    openNumber(form, QStringLiteral("QCM0001"));
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_EQ(form.SQL_MX.RecordCount(), 6);

    // 1001 takes its amount from 1001,01. The typed 5 is refused with a message and the field
    // stays null, not 0.
    responder.expectMessage(kParentAccountRefusal, ui::Answer::Ok);
    ASSERT_TRUE(form.SQL_MX.Locate(QStringLiteral("KMID"), {QStringLiteral("1001")}));
    type(form.SQL_MX, "NC_JF", QStringLiteral("5"));
    EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("NC_JF")).IsNull());

    ASSERT_TRUE(form.SQL_MX.Locate(QStringLiteral("KMID"), {QStringLiteral("1001,01")}));
    type(form.SQL_MX, "NC_JF", QStringLiteral("100"));
    EXPECT_DOUBLE_EQ(form.SQL_MX.Lookup(QStringLiteral("KMID"), {QStringLiteral("1")}, QStringLiteral("YE_JF")).toDouble(), 100);
    EXPECT_FALSE(extractionShown()) << "no extraction for a cash line";
    // A line deleted by hand takes its amounts out of its parents first.
    form.SQL_MX.Delete();
    EXPECT_FALSE(form.SQL_MX.Locate(QStringLiteral("KMID"), {QStringLiteral("1001,01")}));
    EXPECT_TRUE(form.SQL_MX.Lookup(QStringLiteral("KMID"), {QStringLiteral("1")}, QStringLiteral("YE_JF")).isNull());
    // The tree brings it back.
    QTreeWidgetItem *assetClass = form.tv_km->topLevelItem(0)->child(0);
    // The levels are clicked from the top down, each before its child is fetched, because a click
    // unfolds the node's accounts.
    form.tv_kmClick(assetClass);
    QTreeWidgetItem *cash = assetClass->child(0);
    form.tv_kmClick(cash);
    ASSERT_EQ(FieldText(form.SQL_MX, "KMID"), QStringLiteral("1001"));
    // child(0) of a node without children is null, so the count is asserted before the next click.
    ASSERT_EQ(cash->childCount(), 1);
    form.tv_kmClick(cash->child(0));
    ASSERT_EQ(FieldText(form.SQL_MX, "KMID"), QStringLiteral("1001,01"));
    EXPECT_EQ(FieldText(form.SQL_MX, "KMMC"), QStringLiteral("    人民币"));
    EXPECT_EQ(form.SQL_MX.Lookup(QStringLiteral("KMID"), {QStringLiteral("1001")}, QStringLiteral("KMBM")).toString(),
              QStringLiteral("1001"));
    type(form.SQL_MX, "NC_JF", QStringLiteral("100"));
    EXPECT_DOUBLE_EQ(form.SQL_MX.Lookup(QStringLiteral("KMID"), {QStringLiteral("1")}, QStringLiteral("YE_JF")).toDouble(), 100);

    // The extraction button follows the line's plain name.
    ASSERT_TRUE(form.SQL_MX.Locate(QStringLiteral("KMID"), {QStringLiteral("1003")}));
    // 1003 has an extraction and cash has none; moving the cursor is enough to show the button.
    EXPECT_TRUE(extractionShown());
    EXPECT_EQ(form.btGetData->text(), QStringLiteral("从[期初往来余额单]中提取期初[应收账款]"));

    // Cash has 100 on the debit side and nothing stands against it, so the difference shown is
    // 100.00.
    responder.expectMessage(kUnbalancedMessage, ui::Answer::Ok);
    form.ButtonTestClick();
    EXPECT_EQ(form.Edit_CE->text(), QStringLiteral("100.00"));

    // Unbalanced: the approval asks first, and No leaves the document as it was.
    responder.expectMessage(kUnbalancedApprovalQuestion, ui::Answer::No);
    form.btOKClick();
    EXPECT_FALSE(form.Audited());
    // With the answer No the document is not even saved: no header row exists.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCKMD_ZB")).toInt(), 0);

    ASSERT_TRUE(form.SQL_MX.Locate(QStringLiteral("KMID"), {QStringLiteral("3001")}));
    // 100 in equity now matches the 100 in assets, so the next approval comes without the
    // question.
    type(form.SQL_MX, "NC_DF", QStringLiteral("100"));
    responder.expectMessage(kBalancedMessage, ui::Answer::Ok);
    form.ButtonTestClick();
    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
    form.btOKClick();
    // The document was not saved by hand before; the approval stored it and marked it approved.
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from QCKMD_ZB where ID=?"), {QStringLiteral("QCM0001")}).toString(),
              QStringLiteral("T"));
    // The class line's rolled-up balance is stored too, not merely displayed.
    EXPECT_DOUBLE_EQ(
        main().scalar(QStringLiteral("select YE_DF from QCKMD_MX where ID=? and KMID='3'"), {QStringLiteral("QCM0001")}).toDouble(),
        100);

    // A node of the tree unfolds its accounts; a line the document lacks is taken from the chart.
    main().execute(QStringLiteral("update QCKMD_ZB set SH='F'"));
    openNumber(form, QStringLiteral("QCM0002"));
    ASSERT_TRUE(form.HeaderOpen());
    ASSERT_TRUE(form.SQL_MX.Locate(QStringLiteral("KMID"), {QStringLiteral("1003")}));
    form.SQL_MX.Delete();
    // The tree item was fetched while the first document was open, so this click relies on the
    // tree keeping its items when another number is opened.
    form.tv_kmClick(assetClass->child(1));
    EXPECT_EQ(FieldText(form.SQL_MX, "KMID"), QStringLiteral("1003"));
    // The deleted line is back exactly once: 6 - 1 + 1 = 6.
    EXPECT_EQ(form.SQL_MX.RecordCount(), 6);
}

// Without this instantiation the TEST_P bodies above would not run.
LUMORA_INSTANTIATE_ENGINES(OpeningFormsTest);

} // namespace
