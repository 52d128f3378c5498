/*
 * Drives the windows for loss, overage, goods-in and goods-out the way an operator does, then
 * checks the line grid, the header and the stock rows in the database. A test opens a document
 * with tbADDClick(), types into fields, and where it goes that far saves and audits with the two
 * buttons. Messages and dialogs are answered by a ScriptedResponder, so each answer has to be
 * queued before the step that raises it. The fixture provides three loss reasons and a drug A1
 * with two batches, on which many of the expected numbers rest.
 */
#include "inventory/frame/loan_forms.h"
#include "inventory/frame/loss_form.h"
#include "inventory/frame/overage_form.h"
#include "inventory/frame/tests/inventory_fixture.h"

#include "forms/documents/fields.h"
#include "core/pickers/choice_codes.h"
#include "core/pickers/choice_scph.h"
#include "core/forms/hotkeys.h"
#include "forms/documents/print_design.h"
#include "platform/report/report_template.h"
#include "testing/responder.h"

#include "core/dm.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "testing/account_set.h"

#include <QDir>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

using namespace lumora;
using namespace lumora::inventory;
using namespace lumora::documents;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// Adds to the inventory fixture what the windows need beyond the engine: an operator's department,
// the loss reasons and a drug kept by batch.
class InventoryFormTest : public inventory::testing::InventoryTest
{
protected:
    void SetUp() override
    {
        InventoryTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = QStringLiteral("01");
        // With the prompt off, the scripts below queue an answer for the save message but none for
        // a successful audit.
        core::Settings().ShowSuccessPrompt = false;
        for (const auto &[code, name, initials] : {std::tuple{"01", "过期", "GQ"}, std::tuple{"02", "霉变", "MB"},
                                                   std::tuple{"03", "破损", "PS"}})
            insert(QStringLiteral("BM_BSYY"), {{"BM", code}, {"MC", QString::fromUtf8(name)}, {"JP", initials},
                                               {"QY_FLAG", "T"}});
        // A1 by batch: A 4 units at 2.50 first to expire, B 8 at 3.00.
        drug(QStringLiteral("A1"), QStringLiteral("A"), 9);
        // B is inserted before A although it expires later, so a result that starts with A comes
        // from the expiry order and not from the order of insertion. The catalog price of 9
        // differs from both batch costs, which shows where a line's price came from.
        putStock(QStringLiteral("A1"), QStringLiteral("B"), 8, 24, QDateTime(QDate(2028, 1, 1), QTime()));
        putStock(QStringLiteral("A1"), QStringLiteral("A"), 4, 10, QDateTime(QDate(2027, 6, 1), QTime()));
    }

    // Batch, quantity and price of each line, in order.
    static QStringList lines(db::Dataset &mx)
    {
        // Walking the rows moves the dataset's cursor and leaves it on the last line. A test that
        // goes on with another line has to move there first.
        QStringList out;
        for (int row = 1; row <= mx.RecordCount(); ++row) {
            mx.SetRecNo(row);
            out << QStringLiteral("%1:%2@%3")
                       .arg(mx.FieldByName(QStringLiteral("SCPH")).AsString())
                       .arg(mx.FieldByName(QStringLiteral("SL")).AsFloat())
                       .arg(mx.FieldByName(QStringLiteral("DJ")).AsFloat());
        }
        return out;
    }
};

// Follows a loss from the first keystroke to the audited stock. Typing 10 on the line of batch A
// takes its 4 at 2.50 and puts the other 6 on a new line of batch B at 3.00, so the amounts are 10
// and 18 and the header total is 28.
TEST_P(InventoryFormTest, ALossTakesTheEarliestBatchSpreadsATypedQuantityAndCarriesTheLastReason)
{
    ScriptedResponder responder;
    TFormKC_BSD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_EQ(FieldText(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "JBRBM"), QStringLiteral("0000"));
    EXPECT_EQ(form.HeaderWarehouse(), QStringLiteral("0101")) << "the department's only warehouse";
    EXPECT_EQ(FieldText(form.SQL_ZB, "CKMC"), QStringLiteral("主仓库"));

    type(form.SQL_MX, "YPBM", QStringLiteral("A1"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("A:1@2.5")});
    // Part of a name is enough: one reason contains this character, so it is taken without a
    // dialog.
    type(form.SQL_MX, "BSYY", QStringLiteral("霉"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("BSYY")).AsString(), QStringLiteral("霉变"));
    form.SQL_MX.First();
    type(form.SQL_MX, "SL", QStringLiteral("10"));
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A:4@2.5"), QStringLiteral("B:6@3")}));
    // The second line was made by the spread, not by the operator, and must carry the same reason
    // as the line it came from.
    form.SQL_MX.Last();
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("BSYY")).AsString(), QStringLiteral("霉变"));
    EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("JE")).AsFloat(), 18);
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZJE")).AsFloat(), 28);

    // Reasons: a code, a free text; a new line starts with the last one.
    type(form.SQL_MX, "BSYY", QStringLiteral("03"));
    // A code is replaced by the name of its reason.
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("BSYY")).AsString(), QStringLiteral("破损"));
    // Longer than any reason: no reason is found, rather than the driver refusing so long a
    // pattern, and the text stays a free one.
    for (const QChar c : {QChar(u'6'), QChar(u'%'), QChar(u'霉')}) {
        type(form.SQL_MX, "BSYY", QString(100000, c));
        EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("BSYY")).AsString(), QString(100000, c));
    }
    // A text that matches no reason is kept as typed, and it also becomes the reason that the next
    // new line starts with.
    type(form.SQL_MX, "BSYY", QStringLiteral("虫蛀"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("BSYY")).AsString(), QStringLiteral("虫蛀"));
    ASSERT_TRUE(form.SQL_MX.Append());
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("BSYY")).AsString(), QStringLiteral("虫蛀"));
    // The appended line has no drug; it is dropped here so that it does not take part in the save.
    form.SQL_MX.Cancel();

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    form.btOKClick();
    EXPECT_TRUE(form.Audited());
    // The audit takes all 4 of A, and 6 of the 8 in B. That leaves 2 in B, and their value is 24
    // less 18, which is 6.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A1"), QStringLiteral("A"))->kysl, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A1"), QStringLiteral("B"))->kysl, 2);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A1"), QStringLiteral("B"))->kcje, 6);
    // Both lines are of the same drug, and the stored summary names it once.
    EXPECT_EQ(main().scalar(QStringLiteral("select ZY from BSD_ZB where ID=?"), {form.Edit_ID->text()}).toString(),
              QStringLiteral("报损[药品A1]"));
}

// The initials PS belong to two reasons once the fourth is added, so the form cannot decide alone
// and opens the picker.
TEST_P(InventoryFormTest, AReasonThatFindsSeveralRowsOffersTheChoiceAndACancelKeepsTheReason)
{
    insert(QStringLiteral("BM_BSYY"), {{"BM", "04"}, {"MC", "破碎"}, {"JP", "PS"}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    TFormKC_BSD form;
    form.tbADDClick();
    type(form.SQL_MX, "YPBM", QStringLiteral("A1"));
    type(form.SQL_MX, "BSYY", QStringLiteral("过期"));
    // The dialog is matched by its object name, which is also what makes the cast in the handler
    // valid.
    responder.expectDialog(QStringLiteral("FormChoiceCode"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceCode &>(d);
        EXPECT_EQ(picker.List().RecordCount(), 2) << "filtered by the typed text";
        return int(QDialog::Rejected);
    });
    type(form.SQL_MX, "BSYY", QStringLiteral("PS"));
    // Rejecting the picker has to bring back the earlier reason, not leave the typed initials in
    // the field.
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("BSYY")).AsString(), QStringLiteral("过期"));
    responder.expectDialog(QStringLiteral("FormChoiceCode"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceCode &>(d);
        // The last row is the reason added by this test. A double click accepts the picker, and
        // the handler passes that result on.
        picker.List().Last();
        picker.GridDblClick();
        return d.result();
    });
    type(form.SQL_MX, "BSYY", QStringLiteral("PS"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("BSYY")).AsString(), QStringLiteral("破碎"));
}

// The same hot key is accepted by one kind and refused by another, and the return value of
// HotKey() tells which. Each form lives in its own block, so the first is gone before the second
// opens.
TEST_P(InventoryFormTest, HotKeysFollowTheKindTheBatchPickerOfTheLossAndTheBorrowingsDepartmentBox)
{
    ScriptedResponder responder;
    {
        TFormKC_BSD form;
        form.tbADDClick();
        type(form.SQL_MX, "YPBM", QStringLiteral("A1"));
        // The warehouse's batches of the drug, earliest expiry first; the second one is taken.
        responder.expectDialog(QStringLiteral("FormChoiceSCPH"), [](QDialog &d) {
            auto &picker = static_cast<core::TFormChoiceSCPH &>(d);
            EXPECT_EQ(picker.List().RecordCount(), 2);
            // The line starts on batch A, the first to expire. Taking the last row of the picker
            // shows that batch and price are replaced, by B and 3, while the quantity of 1 stays.
            picker.List().Last();
            picker.btOKClick();
            return d.result();
        });
        EXPECT_TRUE(form.HotKey(core::HotKey::PickBatch));
        EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("B:1@3")});
    }
    {
        TFormKC_ORD form;
        form.tbADDClick();
        EXPECT_FALSE(form.HotKey(core::HotKey::PickBatch)) << "goods-in has no batch picker";
        EXPECT_TRUE(form.HotKey(core::HotKey::FocusLoanDepartment));
    }
}

// With this setting the drug alone does not settle the batch: typing A1 opens the picker, where
// the other tests get batch A without a question.
TEST_P(InventoryFormTest, WithTheBatchPickerSetADrugOfSeveralBatchesLetsTheOperatorChoose)
{
    core::Settings().AutoBatchPicker = true;
    ScriptedResponder responder;
    TFormKC_OCD form;
    form.tbADDClick();
    type(form.SQL_ZB, "DWBM", QStringLiteral("G01"));
    // Typed after the partner, so that the warehouse is certain to be 0101 when the batches are
    // looked up.
    form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
    responder.expectDialog(QStringLiteral("FormChoiceSCPH"), [](QDialog &d) {
        auto &picker = static_cast<core::TFormChoiceSCPH &>(d);
        picker.List().Last();
        picker.btOKClick();
        return d.result();
    });
    type(form.SQL_MX, "YPBM", QStringLiteral("A1"));
    // The operator's choice wins over the earliest expiry, which would have given A at 2.50.
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("B:1@3")});
}

// Only batch A with 4 units is left. Of the 10 typed, 6 find no stock and go onto a line with no
// batch, at the catalog price of 9 set up by the fixture.
TEST_P(InventoryFormTest, BeyondTheStockTheRestHasNoBatchAndTheCatalogPriceAndTheSaveAsksForTheBatch)
{
    main().execute(QStringLiteral("delete from KC_KCDTB where SCPH='B'"));
    ScriptedResponder responder;
    TFormKC_BSD form;
    form.tbADDClick();
    form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
    type(form.SQL_MX, "YPBM", QStringLiteral("A1"));
    type(form.SQL_MX, "SL", QStringLiteral("10"));
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A:4@2.5"), QStringLiteral(":6@9")}));
    // A drug managed by batch cannot be saved without one, so the save stops at the line that the
    // spread created.
    responder.expectMessage(QStringLiteral("当前行的[生产批号]还没有填写呢！"), ui::Answer::Ok);
    form.tbSaveClick();
    // The refusal comes before anything is written: not even the header is stored.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BSD_ZB")).toInt(), 0);
}

// Three batches test the limit: one expired yesterday, one expires today and one expired 30 days
// ago. The first and the last are extracted; a batch is still good on the day of its expiry.
TEST_P(InventoryFormTest, TheExtractionTakesEveryBatchExpiredBeforeTheServersDayWithItsWholeAvailableQuantity)
{
    // The dates are built from the server's day, the one the extraction compares with, so the
    // result does not depend on the clock of the machine running the test.
    const QDate today = ServerDate(main());
    drug(QStringLiteral("E1"), QStringLiteral("A"), 7, 365);
    drug(QStringLiteral("E2"), QStringLiteral("A"), 7, 365);
    drug(QStringLiteral("E3"), QStringLiteral("A"), 7, 365);
    putStock(QStringLiteral("E1"), QStringLiteral("X1"), 3, 6, QDateTime(today.addDays(-1), QTime()));
    putStock(QStringLiteral("E2"), QStringLiteral("X2"), 3, 6, QDateTime(today, QTime()));
    // This batch has a value of 0 and so a cost of 0. Its line therefore gets the catalog price of
    // 7, while X1, 3 units worth 6, keeps its own cost of 2.
    putStock(QStringLiteral("E3"), QStringLiteral("X3"), 2, 0, QDateTime(today.addDays(-30), QTime()));
    ScriptedResponder responder;
    TFormKC_BSD form;
    form.tbADDClick();
    form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
    form.BitBtn1Click();
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("X1:3@2"), QStringLiteral("X3:2@7")}));
    form.SQL_MX.First();
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("BSYY")).AsString(), QStringLiteral("过期"));
    // The extraction also sets the last reason, so a line added by hand afterwards would start
    // with it.
    EXPECT_EQ(form.LastReason(), QStringLiteral("过期"));
    // The header total counts the whole available quantity of both lines, 3 and 2.
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZSL")).AsFloat(), 5);

    // Without a warehouse nothing is read.
    form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QString());
    responder.expectMessage(QStringLiteral("请先填写[仓库]！"), ui::Answer::Ok);
    form.BitBtn1Click();
    // The refused extraction leaves the two lines from before in place.
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
}

// The drug has no stock row at all. The line starts with quantity 1, no batch and the catalog
// price of 4, and the audit has to create the row.
TEST_P(InventoryFormTest, AnOverageTakesTheCatalogPriceAndANewBatchCreatesItsRowWithDateAndLocation)
{
    drug(QStringLiteral("O2"), QStringLiteral("A"), 4);
    ScriptedResponder responder;
    TFormKC_BYD form;
    form.tbADDClick();
    form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
    type(form.SQL_MX, "YPBM", QStringLiteral("O2"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral(":1@4")});
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("HWBH")).AsString(), QStringLiteral("H-O2"));
    // A scanned code can carry the batch inside a longer text; the line must end up with NEW1 and
    // not with the whole text.
    type(form.SQL_MX, "SCPH", QStringLiteral("http://code.example/q?batch=NEW1"));
    type(form.SQL_MX, "SL", QStringLiteral("5"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("NEW1:5@4")});
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    QSqlQuery q = main().query(QStringLiteral("select KCSL,KCJE,HWBH,RKRQ from KC_KCDTB where YPBM='O2' and SCPH='NEW1'"));
    ASSERT_TRUE(q.next());
    // Quantity and value come from the line: 5 at 4 gives 20. The location comes from the drug's
    // catalog row through the line, and the new row also gets a date of entry.
    EXPECT_DOUBLE_EQ(db::convert::toFloat(q.value(0)), 5);
    EXPECT_DOUBLE_EQ(db::convert::toFloat(q.value(1)), 20);
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("H-O2"));
    EXPECT_FALSE(q.value(3).isNull());
}

// Unlike the loss, this kind starts without a department. The test goes through a partner that
// does not exist, one that does, and the audit of a return.
TEST_P(InventoryFormTest, GoodsInTakesDepartmentAndHandlerFromThePartnerAndStoresItsEntry)
{
    drug(QStringLiteral("G2"));
    ScriptedResponder responder;
    TFormKC_ORD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_TRUE(FieldText(form.SQL_ZB, "BMBM").isEmpty()) << "they come with the partner";
    responder.expectMessage(QStringLiteral("无符合条件的往来单位！"), ui::Answer::Ok);
    type(form.SQL_ZB, "DWBM", QStringLiteral("NOBODY"));
    // The unknown code does not stay in the field, yet the department is filled after this
    // attempt.
    EXPECT_TRUE(FieldText(form.SQL_ZB, "DWBM").isEmpty());
    EXPECT_EQ(FieldText(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
    type(form.SQL_ZB, "DWBM", QStringLiteral("G01"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "DWMC"), QStringLiteral("康宁医药"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "JBRBM"), QStringLiteral("0000"));
    form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
    type(form.SQL_MX, "YPBM", QStringLiteral("G2"));
    type(form.SQL_MX, "SL", QStringLiteral("5"));
    // The radio button decides the entry type. It shows up as LX 1 in the header and as the word
    // before the drug in the summary, both checked after the save.
    form.RadioButton_1->setChecked(true);
    EXPECT_EQ(form.EntryText(), QStringLiteral("还回"));
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    EXPECT_EQ(FieldText(form.SQL_ZB, "LX"), QStringLiteral("1"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "ZY"), QStringLiteral("其它入库[还回：药品G2]"));
    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    EXPECT_FALSE(form.RadioButton_0->isEnabled()) << "locked with the header";
    // A return adds 5 to the available quantity and takes 5 from the lent quantity. The book
    // quantity stays 0, because the goods were owned all along or never were.
    const inventory::testing::Stock s = *stock(QStringLiteral("G2"));
    EXPECT_DOUBLE_EQ(s.kysl, 5);
    EXPECT_DOUBLE_EQ(s.jcsl, -5);
    EXPECT_DOUBLE_EQ(s.kcsl, 0);
}

// Two ways of entering a quantity differ here. A typed 0 on a batch line is dropped and the old 1
// stays, while a plus and a number in the barcode box set the quantity without spreading it.
TEST_P(InventoryFormTest, GoodsOutDropsANonPositiveBatchQuantityAndStoresPlusNUnchanged)
{
    ScriptedResponder responder;
    TFormKC_OCD form;
    form.tbADDClick();
    type(form.SQL_ZB, "DWBM", QStringLiteral("G01"));
    form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
    type(form.SQL_MX, "YPBM", QStringLiteral("A1"));
    type(form.SQL_MX, "SL", QStringLiteral("0"));
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("A:1@2.5")});
    // Batch A holds only 4, so a spread would have given 4 and 2. The line keeps 6 on the one
    // batch.
    form.Edit_Codebar->setText(QStringLiteral("+6"));
    form.Edit_CodebarKeyPress();
    EXPECT_EQ(lines(form.SQL_MX), QStringList{QStringLiteral("A:6@2.5")}) << "no spread";
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    // Saving does not test the stock, but the audit does, and 4 less 6 would be negative. The
    // message is matched in part because more text follows the fixed beginning.
    responder.expectMessage(QStringLiteral("审核通过失败！"), ui::Answer::Ok, MatchMode::Contains);
    form.btOKClick();
    EXPECT_FALSE(form.Audited());
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A1"), QStringLiteral("A"))->kysl, 4);
}

// Uses the report templates delivered with the program, so a renamed field in one of them makes
// this test fail.
TEST_P(InventoryFormTest, TheShippedTemplatesPrintTheTitleTheTotalInWordsAndTheEntry)
{
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"BMBM", "01"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    // Printing is tried as an ordinary employee with print rights of their own, not as the
    // administrator of the other tests.
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'BSD1','BSD2','OCD1','OCD2'");
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    for (const char *caption : {"报损单", "其它出库单"}) {
        const QString name = QString::fromUtf8(caption);
        const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                    .dir()
                                    .filePath(QStringLiteral("PrintFormatDJ/%1/%1.frf").arg(name));
        ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
        // The section is the document kind and the entry is the path of its template. Both forms
        // are laid out from the files named here.
        core::FormDM->PrintFormatIni->WriteString(name == QStringLiteral("报损单") ? kLossKind : kGoodsOutKind,
                                                  QStringLiteral("FileName"), shipped);
    }
    ScriptedResponder responder;
    {
        TFormKC_BSD form;
        form.tbADDClick();
        form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
        type(form.SQL_MX, "YPBM", QStringLiteral("A1"));
        type(form.SQL_MX, "SL", QStringLiteral("2"));
        const report::LaidOutReport laidOut = form.LayOutPrint();
        ASSERT_EQ(laidOut.pages.size(), 1u);
        EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("Title"))->text, QStringLiteral("报损单"));
        // Two units at 2.50 make 5.00, which must appear next to the amount in words.
        EXPECT_TRUE(laidOut.pages[0].find(QStringLiteral("DXJE"))->text.contains(QStringLiteral("5.00")))
            << laidOut.pages[0].find(QStringLiteral("DXJE"))->text.toStdString();
    }
    {
        TFormKC_OCD form;
        form.tbADDClick();
        type(form.SQL_ZB, "DWBM", QStringLiteral("G01"));
        form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
        type(form.SQL_MX, "YPBM", QStringLiteral("A1"));
        // The same button means another word in each kind: entry 1 prints here as goods given back
        // by the warehouse's side, where goods-in has its own word.
        form.RadioButton_1->setChecked(true);
        const report::LaidOutReport laidOut = form.LayOutPrint();
        ASSERT_EQ(laidOut.pages.size(), 1u);
        EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("Title"))->text, QStringLiteral("其它出库单"));
        EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("LX"))->text, QStringLiteral("类型：归还"));
    }
}

// The preview gets only a kind, a template and a document number. The test opens no window itself,
// so the printed values must come from the stored document.
TEST_P(InventoryFormTest, TheDesignersPreviewPrintsAStoredBorrowingThroughItsOwnForm)
{
    drug(QStringLiteral("G3"));
    // Only the number is kept; the engine that saved the document stays in the fixture.
    const QString number = saved(kGoodsInKind, {{"G3", 2, 1.5}}, {{"LX", "1"}}).number();
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                .dir()
                                .filePath(QStringLiteral("PrintFormatDJ/其它入库单/其它入库单.frf"));
    ScriptedResponder responder;
    const std::optional<report::LaidOutReport> laidOut = PreviewDocumentTemplate(
        InventoryKind(kGoodsInKind), report::ReportTemplate::fromFile(shipped), nullptr, number);
    // Fatal, because the lines below read the value and would be undefined on an empty result.
    ASSERT_TRUE(laidOut.has_value());
    ASSERT_EQ(laidOut->pages.size(), 1u);
    EXPECT_EQ(laidOut->pages[0].find(QStringLiteral("LX"))->text, QStringLiteral("类型：还回"));
    EXPECT_EQ(laidOut->pages[0].find(QStringLiteral("DWMC"))->text, QStringLiteral("往来单位：康宁医药"));
}

// Parameterized tests do not run until their suite is instantiated, so this line is what makes the
// cases above run.
LUMORA_INSTANTIATE_ENGINES(InventoryFormTest);

} // namespace
