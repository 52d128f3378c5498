/*
 * Drives the assembly form and the cost adjustment form as a user would: values typed into the
 * header and lines, a button's click handler called, an audit, its cancel. The results are read
 * back twice, from the form's own datasets SQL_ZB (header) and SQL_MX (lines) and from the stock
 * and document tables. Each fixture seeds drugs and stock in SetUp, so the expected amounts follow
 * from those seeds. A ScriptedResponder stands in for the user at message boxes and dialogs, and
 * an expectation is queued before the action that raises the box. The last test lays out both
 * documents with the shipped print templates.
 */
#include "inventory/assembly/assembly.h"
#include "inventory/assembly/assembly_form.h"
#include "inventory/assembly/cost_adjustment.h"
#include "inventory/commands.h"
#include "inventory/assembly/cost_adjustment_form.h"
#include "inventory/frame/tests/inventory_fixture.h"

#include "core/figures/numbering.h"
#include "core/forms/hotkeys.h"
#include "forms/documents/fields.h"
#include "platform/ui/data_grid.h"
#include "core/dm.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "testing/account_set.h"
#include "testing/responder.h"

#include <QDir>
#include <QFileInfo>

#include <QAction>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

using namespace lumora;
using namespace lumora::inventory;
using namespace lumora::documents;
using lumora::inventory::testing::Stock;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using lumora::ui::Answer;

namespace {

// Seeds one kit and the stock of its parts. Unit values follow from value over quantity: batch A1
// 8 / 4 = 2.00, batch A2 30 / 10 = 3.00, B 20 / 10 = 2.00. The amounts expected in the tests below
// rest on these three prices, so a changed seed changes them too.
class AssemblyFormTest : public inventory::testing::InventoryTest
{
protected:
    void SetUp() override
    {
        InventoryTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone; without this
        // check the seeding below would run on a fixture that was not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = QStringLiteral("01");
        // With the success prompt on, a successful save or audit would raise a message that the
        // tests do not script.
        core::Settings().ShowSuccessPrompt = false;
        forms::ModuleRegistry modules;
        RegisterInventory(modules);
        // Kit K (batch-managed, fee 1.50 a unit) of 2 × A and 1 × B; A in batches of 4 and 10 by
        // expiry, B in one batch.
        drug(QStringLiteral("K"), QStringLiteral("A"));
        // The fee a unit and the initials are set by a direct update after the drug row exists.
        // The first test finds the kit by typing these initials.
        main().execute(QStringLiteral("update BM_YP set FY=1.5,JP='ZZYP' where BM='K'"));
        drug(QStringLiteral("A"), QStringLiteral("A"), 3);
        drug(QStringLiteral("B"), QStringLiteral("M"), 2);
        insert(QStringLiteral("YP_ASS"), {{"YPBM", "K"}, {"ASS_YPBM", "A"}, {"YPMC", "药品A"}, {"ASS_NUM", 2}});
        insert(QStringLiteral("YP_ASS"), {{"YPBM", "K"}, {"ASS_YPBM", "B"}, {"YPMC", "药品B"}, {"ASS_NUM", 1}});
        // The expiry dates decide the order of use: A1 (2027) is emptied before A2 (2028) is
        // touched.
        putStock(QStringLiteral("A"), QStringLiteral("A1"), 4, 8, QDateTime(QDate(2027, 1, 1), QTime()));
        putStock(QStringLiteral("A"), QStringLiteral("A2"), 10, 30, QDateTime(QDate(2028, 1, 1), QTime()));
        putStock(QStringLiteral("B"), QStringLiteral(""), 10, 20);
    }

    // Drug, batch and quantity of every line, in order.
    static QStringList lines(db::Dataset &mx)
    {
        // Rows are addressed by a zero-based index through ValueAt, with no call that moves the
        // current line. A line without batch comes out with nothing after the slash, as in "B/:1".
        QStringList out;
        for (int row = 0; row < mx.RecordCount(); ++row)
            out << QStringLiteral("%1/%2:%3")
                       .arg(mx.ValueAt(row, mx.FieldByName(QStringLiteral("YPBM"))).toString(),
                            mx.ValueAt(row, mx.FieldByName(QStringLiteral("SCPH"))).toString(),
                            QString::number(mx.ValueAt(row, mx.FieldByName(QStringLiteral("SL"))).toDouble()));
        return out;
    }

    // Opens a new assembly ready for its kit. Warehouse and handler go in first, because a kit
    // typed without a warehouse is refused, as the next test shows. The ASSERT leaves this helper
    // alone; the calling test would still go on.
    void begin(TFormKC_ZZD &form)
    {
        form.tbADDClick();
        ASSERT_TRUE(form.HeaderOpen());
        form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
        form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    }
};

// Follows one document from the typed kit through audit, refused cancel and cancel. The typed fee
// and the typed part amount are there to show which values survive a change of units and which
// amount finally reaches the stock.
TEST_P(AssemblyFormTest, TheKitBuildsItsPartLinesAndTheAuditAndCancelMoveTheStock)
{
    // Declared before the form and so destroyed after it: the responder is still there while the
    // form closes.
    ScriptedResponder responder;
    TFormKC_ZZD form;
    begin(form);
    // A new assembly waits for its kit: no empty line.
    EXPECT_TRUE(form.SQL_MX.IsEmpty());
    // The kit found by its initials; one kit unit to start with, a new batch of today.
    type(form.SQL_ZB, "YPBM", QStringLiteral("ZZYP"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "YPBM"), QStringLiteral("K"));
    // The batch was not typed: choosing the batch-managed kit fills in today's date, and the box
    // stays open for another one.
    EXPECT_EQ(FieldText(form.SQL_ZB, "SCPH"), core::CurrentDateYmd());
    EXPECT_FALSE(form.DBEdit_PH->isReadOnly());
    // One kit needs 2 of A, which the earlier batch A1 covers alone, and 1 of B.
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A/A1:2"), QStringLiteral("B/:1")}));
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "FY"), 1.5);

    // A typed fee is replaced once the units change; the parts follow the units.
    type(form.SQL_ZB, "FY", QStringLiteral("9"));
    // The typed fee 9, two of A at 2.00 and one of B at 2.00.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "JE"), 9 + 4 + 2);
    type(form.SQL_ZB, "SL", QStringLiteral("3"));
    // Three kits need 6 of A: the 4 of A1, then 2 from A2.
    EXPECT_EQ(lines(form.SQL_MX),
              (QStringList{QStringLiteral("A/A1:4"), QStringLiteral("A/A2:2"), QStringLiteral("B/:3")}));
    // 3 × 1.50; the 9 typed above is gone.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "FY"), 4.5);
    // Parts 8.00 + 6.00 + 6.00 = 20.00 and the fee: 24.50 for three units.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "JE"), 24.5);
    // 24.50 / 3 = 8.1667, rounded to two decimals. Multiplying back gives 24.51, so the amount
    // cannot be derived again from the price.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "DJ"), 8.17);

    // Typing 0 as a batch part's quantity keeps the old one; a typed amount reaches the kit.
    form.SQL_MX.First();
    type(form.SQL_MX, "SL", QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "SL"), 4);
    form.SQL_MX.Last();
    // The last line is B, 3 at 2.00. Its amount goes from 6.00 to 5.00 while the quantity stays.
    type(form.SQL_MX, "JE", QStringLiteral("5"));
    form.SQL_MX.Post();
    // 8.00 + 6.00 + 5.00 of parts and 4.50 of fee.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "JE"), 23.5);

    // The test has not saved the document; the audit takes it as it stands on the form, and the
    // number is read afterwards to look up the stored state.
    ASSERT_TRUE(form.AuditWorker(AuditDirection::Audit));
    const QString number = FieldText(form.SQL_ZB, "ID");
    EXPECT_EQ(storedState(kAssemblyKind, number), QStringLiteral("T"));
    const Stock kit = *stock(QStringLiteral("K"), core::CurrentDateYmd());
    EXPECT_DOUBLE_EQ(kit.kcsl, 3);
    // The kit enters stock at the header's amount, so the typed 5.00 is in it.
    EXPECT_DOUBLE_EQ(kit.kcje, 23.5);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kysl, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A2"))->kysl, 8);
    // 20.00 less the typed 5.00, not less 3 × 2.00: the stock loses what the line says, which
    // keeps the value taken from the parts equal to the value given to the kit.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"))->kcje, 15);
    // Audited: the kit's boxes and lines are locked, their hot keys do nothing.
    EXPECT_FALSE(form.HotKey(core::HotKey::FocusKitQuantity));
    EXPECT_FALSE(form.SQL_MX.Append());

    // A voucher number refuses the cancel, and nothing moves.
    main().execute(QStringLiteral("update ASS_ZB set PZH='记-1' where ID=?"), {number});
    // The update went past the form, so the document is opened again to bring the voucher number
    // into its header. The same holds after the number is cleared below.
    ASSERT_TRUE(form.OpenStored(number));
    responder.expectMessage(QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"), Answer::Ok);
    EXPECT_FALSE(form.AuditWorker(AuditDirection::Cancel));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("K"), core::CurrentDateYmd())->kcsl, 3);

    main().execute(QStringLiteral("update ASS_ZB set PZH='' where ID=?"), {number});
    ASSERT_TRUE(form.OpenStored(number));
    ASSERT_TRUE(form.AuditWorker(AuditDirection::Cancel));
    EXPECT_EQ(storedState(kAssemblyKind, number), QStringLiteral("F"));
    // The kit's row remains after the cancel, with quantity 0; the lookup still finds it.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("K"), core::CurrentDateYmd())->kcsl, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kysl, 4);
    // 15.00 plus the typed 5.00 that the audit took: the cancel returns the line's amount.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"))->kcje, 20);
    EXPECT_TRUE(form.HotKey(core::HotKey::FocusKitQuantity));
}

// Walks through the refusals of the kit box. After a failed search the field must be empty, while
// a kit without a definition is accepted and merely reported.
TEST_P(AssemblyFormTest, TheKitSearchAndDefinitionSayWhatIsMissing)
{
    ScriptedResponder responder;
    TFormKC_ZZD form;
    // No kit before the department and warehouse.
    form.tbADDClick();
    // A new document may already have taken the department's warehouse, so it is cleared here to
    // reach the refusal.
    form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).Clear();
    responder.expectMessage(QStringLiteral("请先填写[仓库]！"), Answer::Ok);
    type(form.SQL_ZB, "YPBM", QStringLiteral("K"));
    EXPECT_TRUE(FieldText(form.SQL_ZB, "YPBM").isEmpty());

    form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
    form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    responder.expectMessage(QStringLiteral("无符合条件的药品！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    type(form.SQL_ZB, "YPBM", QStringLiteral("nothing"));
    EXPECT_TRUE(FieldText(form.SQL_ZB, "YPBM").isEmpty());
    // Scanner runs on, longer than any code: nothing is found, rather than the driver refusing so
    // long a pattern.
    for (const QChar c : {QChar(u'6'), QChar(u'%'), QChar(u'药')}) {
        // Queued inside the loop, since each of the three searches raises its own message.
        responder.expectMessage(QStringLiteral("无符合条件的药品！"), Answer::Ok);
        type(form.SQL_ZB, "YPBM", QString(100000, c));
        EXPECT_TRUE(FieldText(form.SQL_ZB, "YPBM").isEmpty());
    }

    // A kit kept without batches and without a definition: no batch, no lines.
    drug(QStringLiteral("N"), QStringLiteral("M"));
    responder.expectMessage(QStringLiteral("该药品无组装信息！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    type(form.SQL_ZB, "YPBM", QStringLiteral("N"));
    // The message does not undo the choice: the kit's code stays in the header, with no lines
    // under it.
    EXPECT_EQ(FieldText(form.SQL_ZB, "YPBM"), QStringLiteral("N"));
    EXPECT_TRUE(FieldText(form.SQL_ZB, "SCPH").isEmpty());
    EXPECT_TRUE(form.DBEdit_PH->isReadOnly());
    EXPECT_TRUE(form.SQL_MX.IsEmpty());
    // Its batch box takes nothing typed, nor, without a shelf life, its expiry box.
    type(form.SQL_ZB, "SCPH", QStringLiteral("X1"));
    EXPECT_TRUE(FieldText(form.SQL_ZB, "SCPH").isEmpty());
    type(form.SQL_ZB, "YXQZ", QStringLiteral("2028-01-01"));
    EXPECT_TRUE(FieldText(form.SQL_ZB, "YXQZ").isEmpty());
    main().execute(QStringLiteral("update BM_YP set YXQX=365 where BM='N'"));
    responder.expectMessage(QStringLiteral("该药品无组装信息！"), Answer::Ok);
    // The kit is typed again after the update so that the header takes up the new shelf life. The
    // missing definition is reported a second time, hence the expectation queued before it.
    type(form.SQL_ZB, "YPBM", QStringLiteral("N"));
    type(form.SQL_ZB, "YXQZ", QStringLiteral("2028-01-01"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2028, 1, 1));
    responder.expectMessage(QStringLiteral("还没有填写组装药品明细呢！"), Answer::Ok);
    EXPECT_FALSE(form.Save(SaveMode::Button));

    // "定义[&C]" opens the kit's definition.
    QString defined;
    // The callback runs in place of the user and closes the dialog as rejected. The title is
    // assigned nowhere else, so a non-empty one afterwards proves that the dialog was opened.
    responder.expectDialog(QStringLiteral("TFormYPAssemble"), [&](QDialog &dialog) {
        defined = dialog.windowTitle();
        return int(QDialog::Rejected);
    });
    form.tbZZClick();
    EXPECT_FALSE(defined.isEmpty());
}

// A shortage does not stop the lines from being built; it appears as a line without batch. The
// audit then refuses that line, since A is batch-managed.
TEST_P(AssemblyFormTest, APartShortOfStockStopsTheAuditAndNothingMoves)
{
    ScriptedResponder responder;
    TFormKC_ZZD form;
    begin(form);
    type(form.SQL_ZB, "YPBM", QStringLiteral("K"));
    // Ten kits need 20 of A: 14 in stock, 6 on a line without batch at A's purchase price.
    type(form.SQL_ZB, "SL", QStringLiteral("10"));
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{QStringLiteral("A/A1:4"), QStringLiteral("A/A2:10"),
                                               QStringLiteral("A/:6"), QStringLiteral("B/:10")}));
    // SetRecNo counts from 1, so this is "A/:6". Its price is the 3 given to drug() in SetUp, not
    // the unit value of either batch.
    form.SQL_MX.SetRecNo(3);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_MX, "DJ"), 3);
    // Matched on the field's name alone, so the rest of the wording may change without breaking
    // the test.
    responder.expectMessage(QStringLiteral("生产批号"), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.AuditWorker(AuditDirection::Audit));
    EXPECT_FALSE(form.Audited());
    // The parts keep their quantities and the kit has no stock row at all, so the refusal comes
    // before any lasting change.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kysl, 4);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"))->kcsl, 10);
    EXPECT_FALSE(stock(QStringLiteral("K"), core::CurrentDateYmd()).has_value());
}

// TEST_P bodies run only through an instantiation; a new suite in this file needs its own line
// like this one.
LUMORA_INSTANTIATE_ENGINES(AssemblyFormTest);

// Seeds two rows without quantity that still carry value, 3 and -2, and one ordinary row, R3 with
// 5 worth 10, which must stay out of the document. The opposite signs show that the total is a net
// sum.
class CostAdjustmentFormTest : public inventory::testing::InventoryTest
{
protected:
    void SetUp() override
    {
        InventoryTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().ShowSuccessPrompt = false;
        forms::ModuleRegistry modules;
        RegisterInventory(modules);
        for (const char *d : {"R1", "R2", "R3"})
            drug(QLatin1String(d));
        putStock(QStringLiteral("R1"), QStringLiteral("P"), 0, 3);
        putStock(QStringLiteral("R2"), QStringLiteral(""), 0, -2);
        putStock(QStringLiteral("R3"), QStringLiteral(""), 5, 10);
    }
};

// Nothing is typed here: the new document takes its warehouse and fills its own lines. The test
// then checks that the lines cannot be changed by hand and that they are generated anew only while
// the document is unaudited.
TEST_P(CostAdjustmentFormTest, TheWarehouseGeneratesReadOnlyLinesThatTheAuditClearsAndTheCancelRestores)
{
    ScriptedResponder responder;
    TFormKC_TZD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    // The department's only warehouse is taken, and its residuals with it.
    EXPECT_EQ(FieldText(form.SQL_ZB, "CKBM"), QStringLiteral("0101"));
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2);
    // 3 + (-2): negative residuals are listed and summed with their sign.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "ZJE"), 1);
    EXPECT_FALSE(FieldText(form.SQL_ZB, "ZY").isEmpty());
    for (int i = 0; i < form.DBGridEh1->columnCount(); ++i)
        EXPECT_TRUE(form.DBGridEh1->column(i).isReadOnly()) << form.DBGridEh1->column(i).fieldName().toStdString();

    // Neither the grid, the navigator nor hot key 801 adds or removes a line.
    EXPECT_FALSE(form.SQL_MX.Append());
    // The result of the hot key is not looked at; the unchanged line count below covers it
    // together with the direct call.
    form.HotKey(core::HotKey::DeleteLine);
    form.DeleteLine();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    // A tool bar shows or hides an added widget through its action, so the action's flag is read.
    // The button's own isVisible() is also false whenever its window is not shown and would prove
    // nothing.
    for (QToolButton *b : {form.btInsert, form.btDeleteLine})
        for (QAction *a : form.ToolBar2->actions())
            if (form.ToolBar2->widgetForAction(a) == b)
                EXPECT_FALSE(a->isVisible());

    ASSERT_TRUE(form.AuditWorker(AuditDirection::Audit));
    const QString number = FieldText(form.SQL_ZB, "ID");
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("R1"), QStringLiteral("P"))->kcje, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("R2"))->kcje, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("R3"))->kcje, 10);
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select ZJE from TZD_ZB where ID=?"), {number}).toDouble(), 1);
    // The audited document is not regenerated by choosing its warehouse again.
    form.DBLookupComboboxEh_CKKeyValueChanged();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);

    ASSERT_TRUE(form.AuditWorker(AuditDirection::Cancel));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("R1"), QStringLiteral("P"))->kcje, 3);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("R2"))->kcje, -2);
    EXPECT_EQ(storedState(kCostAdjustmentKind, number), QStringLiteral("F"));

    // A stored, unaudited document shows its stored lines; choosing the warehouse regenerates.
    putStock(QStringLiteral("R3"), QStringLiteral("Q"), 0, 7);
    ASSERT_TRUE(form.OpenStored(number));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    // The warehouse is the same as before; setting it is enough to generate the lines again, now 3
    // - 2 + 7 = 8 in total.
    form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 3);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "ZJE"), 8);
}

TEST_P(CostAdjustmentFormTest, AnEmptyWarehouseCannotBeSavedAndANewDocumentKeepsTheShownDate)
{
    ScriptedResponder responder;
    // Removes both residuals. R3 has a quantity and keeps its value, so the warehouse still holds
    // stock but nothing to adjust.
    main().execute(QStringLiteral("update KC_KCDTB set KCJE=0 where KCSL=0"));
    TFormKC_TZD form;
    form.tbADDClick();
    EXPECT_TRUE(form.SQL_MX.IsEmpty());
    responder.expectMessage(QStringLiteral("还没有填药品明细呢！"), Answer::Ok);
    EXPECT_FALSE(form.Save(SaveMode::Button));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from TZD_ZB")).toInt(), 0);

    // A stored document of another day viewed, then a new one: it keeps that day.
    // The unsaved number is drawn again: choosing the warehouse once more brings the new residual.
    main().execute(QStringLiteral("update KC_KCDTB set KCJE=4 where YPBM='R1'"));
    form.tbADDClick();
    form.DBLookupComboboxEh_CKKeyValueChanged();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 1);
    const QDate day(2026, 3, 14);
    form.DateTimePicker_RQ->setDate(day);
    ASSERT_TRUE(form.Save(SaveMode::Silent));
    const QString stored = FieldText(form.SQL_ZB, "ID");
    form.tbADDClick();
    ASSERT_TRUE(form.OpenStored(stored));
    form.tbADDClick();
    EXPECT_EQ(form.DateTimePicker_RQ->date(), day);
    // The residual of R1 was saved in a document but not audited away, so this new document has a
    // line as well and can be saved.
    ASSERT_TRUE(form.Save(SaveMode::Silent));
    // Compared by date alone; a time of day stored with it plays no part.
    EXPECT_EQ(main()
                  .scalar(QStringLiteral("select RQ from TZD_ZB where ID=?"), {FieldText(form.SQL_ZB, "ID")})
                  .toDateTime()
                  .date(),
              day);
}

// Uses the template files shipped with the program, so it also fails when a file is missing or
// lacks one of the fields looked up below.
TEST_P(CostAdjustmentFormTest, TheShippedTemplatesPrintBothDocuments)
{
    // An operator with templates of his own.
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"BMBM", "01"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'ASS1','ASS2','TZD1','TZD2'");
    // Replaces the session-wide print settings by a file in the test's program folder, which then
    // receives the two template paths written below.
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    for (const auto &[kind, caption] : {std::pair{kAssemblyKind, "组装单"}, {kCostAdjustmentKind, "库存差额调整单"}}) {
        // The templates lie in a sibling of the share data folder: dir() gives the folder that
        // contains it. The one argument fills both places of %1, folder and file name.
        const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                    .dir()
                                    .filePath(QStringLiteral("PrintFormatDJ/%1/%1.frf").arg(QString::fromUtf8(caption)));
        ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
        core::FormDM->PrintFormatIni->WriteString(kind, QStringLiteral("FileName"), shipped);
    }
    ScriptedResponder responder;
    {
        TFormKC_TZD form;
        form.tbADDClick();
        const report::LaidOutReport laidOut = form.LayOutPrint();
        ASSERT_EQ(laidOut.pages.size(), 1u);
        // The printed title is the form's PrintTitle(), which differs from the name of the
        // template's folder.
        EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("Title"))->text, QStringLiteral("库存成本差异调整单"));
        EXPECT_TRUE(laidOut.pages[0].find(QStringLiteral("DXJE"))->text.contains(QStringLiteral("1.00")))
            << laidOut.pages[0].find(QStringLiteral("DXJE"))->text.toStdString();
    }
    {
        // This fixture has no kit, so one is defined here from R3, which has 5 in stock worth 10,
        // or 2.00 each.
        drug(QStringLiteral("K"), QStringLiteral("M"));
        insert(QStringLiteral("YP_ASS"), {{"YPBM", "K"}, {"ASS_YPBM", "R3"}, {"YPMC", "药品R3"}, {"ASS_NUM", 2}});
        TFormKC_ZZD form;
        form.tbADDClick();
        form.SQL_ZB.FieldByName(QStringLiteral("CKBM")).SetAsString(QStringLiteral("0101"));
        form.SQL_ZB.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("K"));
        const report::LaidOutReport laidOut = form.LayOutPrint();
        ASSERT_EQ(laidOut.pages.size(), 1u);
        EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("Title"))->text, QStringLiteral("组装单"));
        EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("L_YPBM"))->text, QStringLiteral("R3"));
        // One kit takes 2 of R3 at 2.00.
        EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("JE_SUM"))->text, QStringLiteral("组件合计：4.00"));
    }
}

LUMORA_INSTANTIATE_ENGINES(CostAdjustmentFormTest);

} // namespace
