/*
 * Drives TFormKC_PDD through its click handlers, hot key and dataset fields, and compares what it
 * shows with what ends up in the stock rows. The fixture seeds two drugs; the tests start a
 * document with begin() and then let the form generate, count, save, approve or print its lines.
 * Messages and dialogs are answered by a ScriptedResponder, so an expectation has to be registered
 * before the call that raises it. sell() moves stock outside the form between those steps, which
 * makes the book figures held by the lines go stale.
 */
#include "inventory/stocktaking/stocktaking_form.h"
#include "inventory/frame/tests/inventory_fixture.h"

#include "core/dm.h"
#include "core/forms/hotkeys.h"
#include "forms/documents/fields.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "platform/ui/data_grid.h"
#include "testing/account_set.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QToolButton>

using namespace lumora;
using namespace lumora::documents;
using namespace lumora::inventory;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// Drug A has one batch, A1, of 10 worth 20, so 2 a unit; drug B has 5 worth 15 in a row without a
// batch. The figures expected below follow from this seed, so changing it means recomputing them.
class StocktakingFormTest : public lumora::inventory::testing::InventoryTest
{
protected:
    void SetUp() override
    {
        InventoryTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // tested here before the tables are touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().ShowSuccessPrompt = false;
        drug(QStringLiteral("A"), QStringLiteral("A"));
        drug(QStringLiteral("B"), QStringLiteral("M"));
        putStock(QStringLiteral("A"), QStringLiteral("A1"), 10, 20, QDate(2027, 1, 1));
        putStock(QStringLiteral("B"), QString::fromLatin1(""), 5, 15);
        main().execute(QStringLiteral("update KC_KCDTB set HWBH='X-1'"));
    }

    // A failed ASSERT returns from this helper alone; the calling test still runs on with a
    // half-filled header.
    void begin(TFormKC_PDD &form)
    {
        form.tbADDClick();
        ASSERT_TRUE(form.HeaderOpen());
        for (const auto &[column, value] : {std::pair{"BMBM", "01"}, {"CKBM", "0101"}, {"JBRBM", "0000"}})
            form.SQL_ZB.FieldByName(QLatin1String(column)).SetAsString(QLatin1String(value));
    }

    // Takes stock out in a transaction of its own, bypassing the form, so lines already generated
    // keep the old book quantity.
    void sell(const QString &code, const QString &batch, double quantity)
    {
        db::Transaction tx(conn());
        StockPoster poster(conn());
        StockPosting p;
        p.key = {QStringLiteral("01"), QStringLiteral("0101"), code, batch};
        p.direction = StockDirection::Out;
        p.quantity = quantity;
        // Valued at 2 a unit, the cost of A1 (20 / 10): selling 2 leaves 8 worth 16, and the unit
        // cost is unchanged.
        p.value = quantity * 2;
        p.action = QStringLiteral("审核通过");
        poster.post(p);
        tx.commit();
    }

    static void leave(QLineEdit *edit, const QString &text)
    {
        edit->setText(text);
        // setText() clears the modified flag, so it is set again to make the text look typed by a
        // user.
        edit->setModified(true);
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(edit, &out);
    }
};

// A's book goes 10, then 8 after the first sale, where 7 is counted (difference -1), then 7 after
// the second sale. Approval adds the difference to the row as it stands: 7 - 1 = 6.
TEST_P(StocktakingFormTest, ACountMadeFromBookStockIsEnteredThroughTheSearchAndApprovedAgainstTheBookThen)
{
    ScriptedResponder responder;
    TFormKC_PDD form;
    begin(form);
    EXPECT_TRUE(form.CheckBox_Veryfy->isChecked());
    EXPECT_TRUE(form.SQL_MX.IsEmpty()) << "a new count starts without a line";

    // The list of missed drugs needs a stored count; on an unsaved one the button only asks for a
    // save.
    responder.expectMessage(QStringLiteral("该先保存盘点单！"), ui::Answer::Ok);
    form.sbLPYPClick();
    form.btGenerate2Click();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2);

    // Two sold between the generation and the count; the count through hot key 409 compares
    // with the book as it is when entered.
    sell(QStringLiteral("A"), QStringLiteral("A1"), 2);
    // The count is entered as the two edits lose focus, drug first and quantity second, so it
    // stands although the dialog closes as rejected.
    responder.expectDialog(QStringLiteral("FormSearchYP"), [](QDialog &d) {
        leave(d.findChild<QLineEdit *>(QStringLiteral("Edit_YP")), QStringLiteral("A"));
        leave(d.findChild<QLineEdit *>(QStringLiteral("Edit_SL")), QStringLiteral("7"));
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(form.HotKey(core::HotKey::FindDrug));
    ASSERT_TRUE(form.SQL_MX.Locate(QStringLiteral("YPBM"), {QStringLiteral("A")}));
    // 10 - 2 sold = 8 on the book; 7 counted gives -1, and at 2 a unit -2.00 in the footer. B's
    // line is still unselected.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "ZMSL"), 8);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "SL"), -1);
    EXPECT_EQ(FieldText(form.SQL_MX, "FLAG"), QStringLiteral("T"));
    EXPECT_EQ(form.DBGridEh1->columnByField(QStringLiteral("SL"))->footerText().trimmed(), QStringLiteral("-1.00"));
    EXPECT_EQ(form.DBGridEh1->columnByField(QStringLiteral("JE"))->footerText().trimmed(), QStringLiteral("-2.00"));

    // 全撤 drops it from the totals, 全选 takes every line; the zeroing asked first.
    form.Choice(false);
    // With no line selected the footer is blank, not 0.00.
    EXPECT_TRUE(form.DBGridEh1->columnByField(QStringLiteral("SL"))->footerText().trimmed().isEmpty());
    form.Choice(true);
    responder.expectMessage(QStringLiteral("您确信要将实盘数量全部置为零吗?"), ui::Answer::No);
    form.BitBtn3Click();
    // The answer was No, so the counts stay. B is selected now too, but its count equals its book
    // and adds 0 to the total.
    EXPECT_EQ(form.DBGridEh1->columnByField(QStringLiteral("SL"))->footerText().trimmed(), QStringLiteral("-1.00"));
    form.SQL_MX.Locate(QStringLiteral("YPBM"), {QStringLiteral("B")});
    form.SQL_MX.FieldByName(QStringLiteral("FLAG")).SetAsString(QStringLiteral("F"));
    form.SQL_MX.Post();

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    ASSERT_FALSE(form.IsNewDocument());
    // A stored count lists what it missed.
    responder.expectDialog(QStringLiteral("TFormKC_LPMX2"), [](QDialog &) { return int(QDialog::Rejected); });
    // The same button as at the start of the test, which opens the list now that the document is
    // stored.
    form.sbLPYPClick();
    // The save button stores B's unselected line as well; it goes only at approval.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from PDD_MX where ID=?"), {form.Engine().number()}).toInt(), 2);

    // One more sold after the count: with the check the approval names the book now.
    sell(QStringLiteral("A"), QStringLiteral("A1"), 1);
    // The message must contain the text for 7, the 8 on the book at the count less the 1 sold
    // since.
    responder.expectMessage(BookChangedMessage(7), ui::Answer::Ok, MatchMode::Contains);
    form.btOKClick();
    EXPECT_FALSE(form.Audited());
    form.CheckBox_Veryfy->setChecked(false);
    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    // 8 − 1 counted short, less the later sale; the unselected line was dropped before posting.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kcsl, 6);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"))->kcsl, 5);
    EXPECT_EQ(form.SQL_MX.RecordCount(), 1);
}

TEST_P(StocktakingFormTest, TheSheetThatAgreesIsCongratulatedAndAnotherWarehouseEmptiesTheLines)
{
    insert(QStringLiteral("BM_BM"), {{"BM", "0101"}, {"MC", "内科"}, {"FL", "*"}, {"LX", "科室"}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    // The sheet has 5 counted against a book of 5, which matches B's seeded stock, so the first
    // generation finds no difference.
    insert(QStringLiteral("PDD_FB"), {{"CKBM", "0101"}, {"XH", 1}, {"NB", 1}, {"YPBM", "B"}, {"YPMC", "药品B"},
                                      {"CB", "M"}, {"SPSL", 5}, {"ZMSL", 5}});
    {
        // The form lives in an inner block so that it is closed and destroyed before the ini
        // setting is read.
        TFormKC_PDD form;
        EXPECT_FALSE(form.CheckBox_FKC->isChecked());
        EXPECT_FALSE(form.SQL_BM_BM.Locate(QStringLiteral("BM"), {QStringLiteral("0101")})) << "no clinic is offered";
        EXPECT_TRUE(form.SQL_BM_BM.Locate(QStringLiteral("BM"), {QStringLiteral("01")}));
        begin(form);
        responder.expectDialog(QStringLiteral("FormKC_Pdzbb"), [](QDialog &d) {
            EXPECT_TRUE(d.windowTitle().contains(QStringLiteral("盘点准备表"))) << d.windowTitle().toStdString();
            return int(QDialog::Rejected);
        });
        form.btPdzbbClick();
        responder.expectMessage(kCountComplete, ui::Answer::Ok);
        form.btGenerate1Click();
        EXPECT_TRUE(form.SQL_MX.IsEmpty());
        // Now 3 counted against a book of 5, so the same button yields one line with -2.
        main().execute(QStringLiteral("update PDD_FB set SPSL=3"));
        form.btGenerate1Click();
        ASSERT_EQ(form.SQL_MX.RecordCount(), 1);
        EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "SL"), -2);
        // Two more sold: the zeroing counts against the book as it is now.
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=3,KYSL=3 where YPBM='B'"));
        responder.expectMessage(QStringLiteral("您确信要将实盘数量全部置为零吗?"), ui::Answer::Yes);
        form.BitBtn3Click();
        EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "ZMSL"), 3);
        EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "SL"), -3);
        EXPECT_EQ(form.DBGridEh1->columnByField(QStringLiteral("SL"))->footerText().trimmed(), QStringLiteral("-3.00"));
        form.CheckBox_FKC->setChecked(true);
        // Clearing the warehouse removes the lines, since their book quantities belong to the
        // warehouse they were made from.
        form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QString());
        EXPECT_TRUE(form.SQL_MX.IsEmpty());
        // The form asks nothing on close: the closing of a changed document is the frame's.
        form.Engine().cancelChanges();
        form.close();
    }
    // The fallback is false, so a setting that was never written fails here too.
    EXPECT_TRUE(core::FormDM->DefaultIni->ReadBool(QStringLiteral("PDD"), QStringLiteral("Show_FKC"), false));
}

// A typed code fills the rest of the line from A's single stock row: batch A1, book 10, the count
// preset to the same 10, price 20 / 10 = 2 and the location X-1 set in SetUp.
TEST_P(StocktakingFormTest, ATypedDrugTakesItsOnlyBatchAtItsBookAndAnUncostedDrugIsNotOffered)
{
    drug(QStringLiteral("N"), QStringLiteral("N"));
    ScriptedResponder responder;
    TFormKC_PDD form;
    begin(form);
    form.SQL_MX.Append();
    type(form.SQL_MX, "YPBM", QStringLiteral("A"));
    EXPECT_EQ(FieldText(form.SQL_MX, "SCPH"), QStringLiteral("A1"));
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "ZMSL"), 10);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "SPSL"), 10);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "DJ"), 2);
    EXPECT_EQ(FieldText(form.SQL_MX, "FLAG"), QStringLiteral("T"));
    EXPECT_EQ(FieldText(form.SQL_MX, "HWBH"), QStringLiteral("X-1"));
    // A batch of no row counts what was typed as the difference.
    type(form.SQL_MX, "SPSL", QStringLiteral("4"));
    type(form.SQL_MX, "SCPH", QStringLiteral("ZZ"));
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "ZMSL"), 0);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "SL"), 4);
    form.SQL_MX.Post();

    form.SQL_MX.Append();
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), ui::Answer::Ok);
    type(form.SQL_MX, "YPBM", QStringLiteral("N"));
    // The refused code is cleared from the field, but the appended line stays in edit until
    // Cancel() discards it.
    EXPECT_TRUE(FieldText(form.SQL_MX, "YPBM").isEmpty());
    form.SQL_MX.Cancel();
}

TEST_P(StocktakingFormTest, TheShippedTemplatePrintsTheSelectedLinesWithTheirDifferences)
{
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"BMBM", "01"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'PDD1','PDD2'");
    // The test gets its own format file in the program folder, where the stocktaking entry is
    // pointed at the shipped template.
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/盘点单/盘点单.frf"));
    // Stops with the path if the template is absent, before a layout is attempted from it.
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    core::FormDM->PrintFormatIni->WriteString(kStocktakingKind, QStringLiteral("FileName"), shipped);
    ScriptedResponder responder;
    TFormKC_PDD form;
    begin(form);
    form.btGenerate2Click();
    ASSERT_TRUE(form.SQL_MX.Locate(QStringLiteral("YPBM"), {QStringLiteral("A")}));
    // 9 against a book of 10 gives the -1 expected in print. Reports show it without the decimals
    // of the grid footer.
    type(form.SQL_MX, "SPSL", QStringLiteral("9"));
    form.SQL_MX.Post();
    const report::LaidOutReport laidOut = form.LayOutPrint();
    ASSERT_EQ(laidOut.pages.size(), 1u);
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("Title"))->text, QStringLiteral("盘点单"));
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("SL"))->text, QStringLiteral("-1"));
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("ZMSL"))->text, QStringLiteral("10"));
}

// TEST_P bodies run only through an instantiation, so the suite needs this line to be executed at
// all.
LUMORA_INSTANTIATE_ENGINES(StocktakingFormTest);

} // namespace
