/*
 * Drives the receiving note form through its own handlers and checks what reaches the form's
 * datasets, the tables, the stock and the supplier balance. A test usually builds the form,
 * presses New, types into SQL_ZB and SQL_MX, then saves or audits and reads the result back by
 * SQL. Message boxes are answered by a ScriptedResponder, so an expected message has to be queued
 * before the handler that raises it is called. Settings and session rights are global state: a
 * test that needs other values sets them before the step that depends on them.
 */
#include "purchasing/receiving/receiving_note.h"
#include "purchasing/receiving/tests/receiving_fixture.h"

#include "platform/report/layout.h"
#include "platform/ui/data_grid.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::documents;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// Adds default settings and two small readers to the shared receiving fixture. The tests are
// parameterized, so each body runs once for every engine the suite is instantiated with.
class ReceivingNoteFormTest : public purchasing::testing::ReceivingTest
{
protected:
    // The base set-up may skip or fail the test, and a return from it does not end this method by
    // itself. Checking both states keeps the settings from being touched when the base is not
    // ready.
    void SetUp() override
    {
        ReceivingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Settings().DefaultSupplier = QStringLiteral("G01");
        core::Settings().DefaultSettlement = QStringLiteral("1");
    }

    // Counts exact matches of the whole text. Expecting 1 therefore proves both that the entry was
    // written and that it was not written twice.
    int logged(const QString &content)
    {
        return count(QStringLiteral("select count(*) from GG_LOG where CONTENT=?"), {content});
    }

    // Reads a field as a number, so an amount can be compared without regard to how it is
    // formatted.
    static double value(const db::Dataset &ds, const char *field)
    {
        return ds.FieldByName(QLatin1String(field)).AsFloat();
    }
};

// One note goes through the whole cycle: new, save, audit, second save, cancel of the audit,
// delete. Each stage relies on the state left by the one before, so steps can't be reordered or
// removed on their own.
TEST_P(ReceivingNoteFormTest, TheFormTakesANoteFromNewToDeletedThroughItsHandlers)
{
    ScriptedResponder responder;
    auto form = std::make_unique<TFormCG_RKD>();
    // Building the form is enough to log the entry; nothing has been shown or clicked yet. The
    // matching exit entry is checked after close() at the end.
    EXPECT_EQ(logged(QStringLiteral("进入[采购入库单]")), 1);

    // New: the default supplier brings its department, the operator receives, 30 days to pay.
    form->tbADDClick();
    ASSERT_TRUE(form->HeaderOpen());
    // Keep a copy of the number: the delete empties Edit_ID, and the last queries still have to
    // look for this note.
    const QString id = form->Edit_ID->text();
    db::Dataset &zb = form->SQL_ZB;
    db::Dataset &mx = form->SQL_MX;
    EXPECT_EQ(zb.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("G01"));
    EXPECT_EQ(zb.FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(zb.FieldByName(QStringLiteral("JBRBM")).AsString(), QStringLiteral("0000"));
    EXPECT_EQ(zb.FieldByName(QStringLiteral("FKQX")).AsInteger(), 30);
    EXPECT_EQ(form->SQL_JS.RecordCount(), 1);
    // 20.00 is what the supplier is owed before this note. Later figures build on it: 70 after the
    // audit and 20 again after its cancel.
    EXPECT_EQ(form->Label_YINFYE->text(), QStringLiteral("应付余额：20.00"));

    // Lines: a typed code takes the drug's tracked price and the department's warehouse.
    type(mx, "YPBM", QStringLiteral("Y1"));
    EXPECT_EQ(mx.FieldByName(QStringLiteral("CKBM")).AsString(), QStringLiteral("0101"));
    EXPECT_DOUBLE_EQ(value(mx, "DJ"), 1);
    type(mx, "SL", QStringLiteral("100"));
    type(mx, "DJ", QStringLiteral("1.1"));
    // 100 × 1.1 = 110. The typed price replaces the tracked price of 1, and the header total
    // follows the line at once.
    EXPECT_DOUBLE_EQ(value(mx, "JE"), 110);
    EXPECT_DOUBLE_EQ(value(zb, "ZHJ"), 110);
    // A reduction of 10.00 with 50.00 paid now.
    type(zb, "TJE", QStringLiteral("10"));
    type(zb, "XJS", QStringLiteral("50"));
    // 110 less the reduction of 10 leaves 100 to settle. With 50 paid now, WJS is 100 - 50 = 50,
    // and the settlement row carries the 50 that was paid.
    EXPECT_DOUBLE_EQ(value(zb, "YJS"), 100);
    EXPECT_DOUBLE_EQ(value(zb, "WJS"), 50);
    EXPECT_DOUBLE_EQ(value(zb, "EJS"), 50);
    EXPECT_DOUBLE_EQ(value(form->SQL_JS, "JSJE"), 50);

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    // The counter row is keyed by operator, document kind and day. Its LSH must equal the last
    // four digits of the number the form gave out, so a number ending in 0001 goes with LSH 1.
    const QVariantList counter{QStringLiteral("0000"), kReceivingKind, core::CurrentDateYmd()};
    const QString counterSql = QStringLiteral("select LSH from GG_LSH where YGBM=? and DJLX=? and RQ=?");
    EXPECT_EQ(count(counterSql, counter), id.right(4).toInt());
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select WJS from RKD_ZB where ID=?"), {id}), 50);
    EXPECT_EQ(text(QStringLiteral("select PJLX from RKD_ZB where ID=?"), {id}), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select JSJE from RKD_JS where ID=?"), {id}), 50);
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_MX where ID=?"), {id}), 1);

    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
    form->btOKClick();
    EXPECT_TRUE(form->Audited());
    EXPECT_FALSE(form->btOK->isEnabled());
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 100);
    // The cost is the line's amount over its quantity, 110 / 100 = 1.1. The header's reduction of
    // 10 does not lower it; spread over the line it would have given 1.0.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->cbjj, 1.1);
    // Only the unpaid part is added to the balance: 20 + 50 = 70. The 50 paid with the note never
    // becomes a debt.
    EXPECT_DOUBLE_EQ(supplier(), 70);
    EXPECT_EQ(form->Label_YINFYE->text(), QStringLiteral("应付余额：70.00"));
    // The invoice number is still the operator's to fill in after the audit.
    EXPECT_TRUE(form->DBEdit_PJHM->isEnabled());
    // This edit is made on an audited note, and the next save must carry it to the table.
    type(zb, "PJHM", QStringLiteral("FP-0001"));
    // A second save of the note leaves the day's counter alone.
    conn().execute(QStringLiteral("update GG_LSH set LSH=0 where YGBM=? and DJLX=? and RQ=?"), counter);
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    EXPECT_EQ(text(QStringLiteral("select PJHM from RKD_ZB where ID=?"), {id}), QStringLiteral("FP-0001"));
    // The counter was set to 0 by hand just before the save. Any write by the save would show here
    // as another value, so 0 proves the counter was not touched.
    EXPECT_EQ(count(counterSql, counter), 0);

    responder.expectMessage(QStringLiteral("取消审核成功！"), ui::Answer::Ok);
    form->btNotOKClick();
    EXPECT_FALSE(form->Audited());
    // The cancel takes back exactly what the audit posted: 100 - 100 = 0 in stock and 70 - 50 = 20
    // owed.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y1"))->kcsl, 0);
    EXPECT_DOUBLE_EQ(supplier(), 20);

    // The delete asks first and reports afterwards, so two messages are queued in that order.
    // Without the Yes the note would stay.
    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok);
    form->tbDeleteClick();
    EXPECT_TRUE(form->Edit_ID->text().isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB where ID=?"), {id}), 0);

    form->close();
    EXPECT_EQ(logged(QStringLiteral("退出[采购入库单]")), 1);
}

// Refusals raised on audit and on its cancel. After each one the form, the header row and the
// stock are checked together, since a refusal must leave them agreeing with each other.
TEST_P(ReceivingNoteFormTest, TheFormsOwnRefusalsRunOnTheEnginesPath)
{
    ScriptedResponder responder;
    TFormCG_RKD form;
    form.tbADDClick();
    const QString id = form.Edit_ID->text();
    db::Dataset &mx = form.SQL_MX;
    // A batch of the batch-tracked Y2 that expired the day before the note.
    type(mx, "YPBM", QStringLiteral("Y2"));
    type(mx, "SCPH", QStringLiteral("B1"));
    type(mx, "YXQZ", QStringLiteral("2026-12-20"));
    type(mx, "SL", QStringLiteral("2"));
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    responder.expectMessage(QStringLiteral("当前行的药品已过期！！"), ui::Answer::Ok);
    form.btOKClick();
    EXPECT_FALSE(form.Audited());
    // The save before the audit went through, so the header row exists and still reads F. The
    // missing stock batch shows that nothing was posted ahead of the refusal.
    EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("F"));
    EXPECT_FALSE(stock(QStringLiteral("Y2"), QStringLiteral("B1")));

    // The same note is corrected and audited again without pressing Save in between, so a refused
    // audit must leave the lines open to editing.
    type(mx, "YXQZ", QStringLiteral("2027-12-20"));
    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y2"), QStringLiteral("B1"))->kcsl, 2);
    // The voucher viewer is not there yet, and says so.
    ASSERT_TRUE(form.btDYPZ->isEnabled());
    responder.expectMessage(core::UnavailableFeatureText(QStringLiteral("调阅凭证")), ui::Answer::Ok);
    form.btDYPZ->click();

    // A payment settled part of the note since: its cancel is refused and nothing moves.
    conn().execute(QStringLiteral("update RKD_ZB set EJS=80 where ID=?"), {id});
    // EJS was changed directly in the table, behind the form's back. The number in the box is the
    // same as before, so the tag is set by hand before the exit handler is called to have the note
    // read again.
    form.Edit_ID->setText(id);
    form.Edit_ID->setProperty("tag", 1);
    form.Edit_IDExit();
    responder.expectMessage(QStringLiteral("该单已有其它相关结算记录，不能取消审核！"), ui::Answer::Ok);
    form.btNotOKClick();
    EXPECT_TRUE(form.Audited());
    EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("T"));
    // The quantity is still 2: a refused cancel must not take the batch out of stock.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("Y2"), QStringLiteral("B1"))->kcsl, 2);
}

// Makes the stock posting fail inside the audit and checks that the audit's other writes went back
// with it, while the note saved beforehand remains.
TEST_P(ReceivingNoteFormTest, AFailingPostingRollsTheFormsAuditBackWhole)
{
    ScriptedResponder responder;
    TFormCG_RKD form;
    form.tbADDClick();
    const QString id = form.Edit_ID->text();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y1"));
    type(form.SQL_MX, "SL", QStringLiteral("10"));
    type(form.SQL_ZB, "XJS", QStringLiteral("3"));
    // The refusal is planted after the note is filled in and before the audit, and it hits only
    // stock rows of Y1.
    refuseUpdates(QStringLiteral("KC_KCDTB"), QStringLiteral("YPBM"), QStringLiteral("Y1"));
    // Contains is used because only this phrase is fixed; the rest of the message is left open.
    responder.expectMessage(QStringLiteral("审核通过失败！"), ui::Answer::Ok, MatchMode::Contains);
    form.btOKClick();
    EXPECT_FALSE(form.Audited());
    EXPECT_TRUE(form.btOK->isEnabled());
    EXPECT_EQ(text(QStringLiteral("select SH from RKD_ZB where ID=?"), {id}), QStringLiteral("F"));
    EXPECT_EQ(text(QStringLiteral("select SHR from RKD_ZB where ID=?"), {id}), QString());
    EXPECT_FALSE(stock(QStringLiteral("Y1")));
    EXPECT_EQ(text(QStringLiteral("select GHSBM from BM_YP where BM='Y1'")), QStringLiteral("OLD"));
    // Had the posting held, the balance would be 27: 10 × 1 = 10 for the line, less 3 paid, leaves
    // 7 on top of 20. It must still be 20.
    EXPECT_DOUBLE_EQ(supplier(), 20);
    // The note itself was saved before the audit, and stays so.
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_MX where ID=?"), {id}), 1);
}

// Shift+Tab presses delivered in the application while the scope lives.
struct BackTabs : QObject
{
    int count = 0;
    // A filter on the application object sees events before the widget they are meant for, so the
    // test need not know which editor has the focus.
    BackTabs() { qApp->installEventFilter(this); }
    ~BackTabs() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Qt can report Shift+Tab as Key_Backtab or as Key_Tab with the Shift modifier. Both
            // forms are accepted.
            if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)))
                ++count;
        }
        // Returning false lets the key travel on. Returning true would swallow it, and the cursor
        // would never move back.
        return false;
    }
};

// Covers the two ways a drug gets onto a line, the code cell and the scan box. A refusal in either
// must not leave a half-made line behind.
TEST_P(ReceivingNoteFormTest, ARefusedDrugSendsTheCursorBackAndAFailedScanAddsNoLine)
{
    // A drug whose approval document ran out.
    insert(QStringLiteral("BM_YP"), {{"BM", "Y9"}, {"TM", "6909"}, {"MC", "过期批文药"}, {"CB_FLAG", "M"},
                                     {"QY_FLAG", "T"}, {"PWXQ", "2026-01-01"}});
    const QString refusal = QStringLiteral("该药品批准文件的效期已过！");
    ScriptedResponder responder;
    TFormCG_RKD form;
    form.show();
    // focusWidget() stays null until the window is active, hence the show, the activation and the
    // processed events before the check below.
    QApplication::setActiveWindow(&form);
    form.tbADDClick();
    form.DBGridEh1->setFocus();
    QApplication::processEvents();
    // Without keyboard focus the presses counted below can't be relied on, so the test is skipped
    // rather than failed.
    if (!QApplication::focusWidget())
        GTEST_SKIP() << "the platform gives no keyboard focus";
    db::Dataset &mx = form.SQL_MX;

    // Typed into the code cell: refused, the line keeps no drug and the cursor goes back.
    {
        BackTabs keys;
        responder.expectMessage(refusal, ui::Answer::Ok);
        type(mx, "YPBM", QStringLiteral("Y9"));
        // Key events may be posted instead of sent. Running the event loop delivers them before
        // the counter is read.
        QApplication::processEvents();
        EXPECT_TRUE(mx.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty());
        // At least one, not exactly one: an unhandled press is offered to parent widgets too and
        // may pass the filter more than once.
        EXPECT_GE(keys.count, 1);
    }

    // With a drug on the line, a scan that finds nothing, or finds a refused drug, adds no line.
    type(mx, "YPBM", QStringLiteral("Y1"));
    ASSERT_EQ(mx.RecordCount(), 1);
    responder.expectMessage(QStringLiteral("无符合条件的药品,您打算现在添加吗?"), ui::Answer::No);
    form.Edit_Codebar->setText(QStringLiteral("NOSUCHDRUG"));
    form.Edit_CodebarKeyPress();
    EXPECT_EQ(mx.RecordCount(), 1);
    responder.expectMessage(refusal, ui::Answer::Ok);
    form.Edit_Codebar->setText(QStringLiteral("6909"));
    form.Edit_CodebarKeyPress();
    EXPECT_EQ(mx.RecordCount(), 1);
    // The count alone would miss a scan that overwrote the current line, so the drug on it is
    // checked as well.
    EXPECT_EQ(mx.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("Y1"));
    // A drug found gets its own line.
    form.Edit_Codebar->setText(QStringLiteral("Y3"));
    form.Edit_CodebarKeyPress();
    EXPECT_EQ(mx.RecordCount(), 2);
    EXPECT_EQ(mx.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("Y3"));
}

// The note's maker differs from the operator logged in. Document rights are granted first, so what
// is refused is only the viewing of another operator's note.
TEST_P(ReceivingNoteFormTest, AnotherMakersNoteStaysClosedWithoutTheRight)
{
    insert(QStringLiteral("RKD_ZB"), {{"ID", "RKD-OTHER"}, {"ZDR", "张三"}, {"SH", "F"}, {"DWBM", "G01"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'RKD1','RKD2'");
    ScriptedResponder responder;
    TFormCG_RKD form;
    responder.expectMessage(QStringLiteral("查看其他操作员单据权"), ui::Answer::Ok, MatchMode::Contains);
    form.Edit_ID->setText(QStringLiteral("RKD-OTHER"));
    form.Edit_IDExit();
    // A refused note must leave no header open and no number in the box, or the form would look as
    // if it held the note.
    EXPECT_FALSE(form.HeaderOpen());
    EXPECT_TRUE(form.Edit_ID->text().isEmpty());

    // With the right the note opens.
    core::Session().OtherRights = QStringLiteral("'SEE_ALL_DJ'");
    form.Edit_ID->setText(QStringLiteral("RKD-OTHER"));
    form.Edit_IDExit();
    EXPECT_TRUE(form.HeaderOpen());
}

TEST_P(ReceivingNoteFormTest, StrictGspOperationRefusesLinesTypedWithoutAnAcceptance)
{
    // Set before the form opens the new note, so the default supplier is checked under the strict
    // rule too.
    core::Settings().StrictGspFlow = true;
    ScriptedResponder responder;
    TFormCG_RKD form;
    // Without a first-business record the default supplier is refused too.
    responder.expectMessage(QStringLiteral("该单位还没有进行首营企业审批！"), ui::Answer::Ok);
    form.tbADDClick();
    const QString refusal =
        QStringLiteral("根据GSP要求，必须先验收才能入库！\r正确的操作方法是：点击[参考]，选择相应的[采购验收单]。");
    responder.expectMessage(refusal, ui::Answer::Ok);
    type(form.SQL_MX, "YPBM", QStringLiteral("Y1"));
    EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty());
    responder.expectMessage(refusal, ui::Answer::Ok);
    form.Edit_Codebar->setText(QStringLiteral("Y1"));
    form.Edit_CodebarKeyPress();
    // Whether the refused scan leaves an empty line is not fixed here; what matters is that no
    // line holds a drug. Record numbers start at 1.
    for (int row = 1; row <= form.SQL_MX.RecordCount(); ++row) {
        form.SQL_MX.SetRecNo(row);
        EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty());
    }
}

TEST_P(ReceivingNoteFormTest, TheSettlementMethodDecidesTheRowsAndTheSupplierCanBeTyped)
{
    ScriptedResponder responder;
    TFormCG_RKD form;
    form.tbADDClick();
    type(form.SQL_ZB, "XJS", QStringLiteral("30"));
    // Method 3 stands for several accounts, so one settlement row becomes two. The 30 already
    // entered goes to the first row, and the second stays null rather than 0.
    form.SQL_ZB.FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("3"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("JSFSMC")).AsString(), QStringLiteral("多帐户"));
    ASSERT_EQ(form.SQL_JS.RecordCount(), 2);
    form.SQL_JS.First();
    EXPECT_EQ(form.SQL_JS.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(value(form.SQL_JS, "JSJE"), 30);
    form.SQL_JS.Last();
    EXPECT_EQ(form.SQL_JS.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("2"));
    EXPECT_TRUE(form.SQL_JS.FieldByName(QStringLiteral("JSJE")).IsNull());
    // Going back to a single method leaves one row again, with the full 30 on it.
    form.SQL_ZB.FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("2"));
    ASSERT_EQ(form.SQL_JS.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(value(form.SQL_JS, "JSJE"), 30);

    // The pinyin initials find the supplier; nothing found empties it.
    insert(QStringLiteral("BM_WLDW"), {{"BM", "G02"}, {"MC", "华北制药"}, {"JP", "HBZY"}, {"DWLX", 1},
                                       {"LLBM", "01"}, {"LLR", "0009"}, {"QY_FLAG", "T"}});
    // BZ sits in the middle of HBZY, so the search matches inside the initials and not only at
    // their start. The supplier found also brings its own person, 0009, into JBRBM.
    type(form.SQL_ZB, "DWBM", QStringLiteral("BZ"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("G02"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).AsString(), QStringLiteral("0009"));
    responder.expectMessage(QStringLiteral("无符合条件的供货商！"), ui::Answer::Ok);
    type(form.SQL_ZB, "DWBM", QStringLiteral("没有这家"));
    EXPECT_TRUE(form.SQL_ZB.FieldByName(QStringLiteral("DWBM")).AsString().isEmpty());
}

// Four outcomes of choosing a supplier: an empty setting gives none, an unknown code gives the
// first supplier (F09 rather than G01), a known code gives itself, and an empty supplier table
// gets a new record 10001. That last case deletes the suppliers, so it has to stay at the end of
// the table.
TEST_P(ReceivingNoteFormTest, ANewNoteTakesTheDefaultSupplierOrTheFirstOrAMadeOne)
{
    insert(QStringLiteral("BM_WLDW"), {{"BM", "F09"}, {"MC", "第一供货商"}, {"DWLX", 1}, {"QY_FLAG", "T"}});
    const struct
    {
        const char *setting;
        bool noSuppliers;
        const char *supplier;
    } cases[] = {{"", false, ""}, {"NOPE", false, "F09"}, {"G01", false, "G01"}, {"NOPE", true, "10001"}};
    for (const auto &c : cases) {
        // Names the setting in a failure message. NOPE occurs twice, so the supplier in the
        // message tells those two cases apart.
        SCOPED_TRACE(c.setting);
        if (c.noSuppliers)
            main().execute(QStringLiteral("delete from BM_WLDW"));
        core::Settings().DefaultSupplier = QString::fromLatin1(c.setting);
        ScriptedResponder responder;
        TFormCG_RKD form;
        form.tbADDClick();
        EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("DWBM")).AsString(), QString::fromLatin1(c.supplier));
    }
    EXPECT_EQ(text(QStringLiteral("select MC from BM_WLDW where BM='10001' and DWLX=1 and JP='WDGHS'")),
              QStringLiteral("我的供货商"));
}

// Nine lines at seven a page must give two pages, each with a subtotal of its own lines only.
TEST_P(ReceivingNoteFormTest, PrintingSevenLinesAPageWithTheirSubtotal)
{
    // An operator with a local print format: the shipped template of the receiving note.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                .dir()
                                .filePath(QStringLiteral("PrintFormatDJ/采购入库单/采购入库单.frf"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'RKD1','RKD2'");
    core::FormDM->PrintFormatIni =
        std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    // The form takes its template from this entry, so it has to be written before the form is laid
    // out.
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("RKD"), QStringLiteral("FileName"), shipped);

    ScriptedResponder responder;
    TFormCG_RKD form;
    EXPECT_EQ(form.PrintRows(), 7);
    form.tbADDClick();
    // With the line handlers off, HJ keeps the plain number written below instead of being worked
    // out from quantity and price.
    form.SetLineEvents(false);
    for (int i = 1; i <= 9; ++i) {
        // A new note already has one empty line. Appending on the first pass as well would leave
        // it blank and make ten lines.
        if (i > 1)
            form.SQL_MX.Append();
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("Y1"));
        form.SQL_MX.FieldByName(QStringLiteral("HJ")).SetAsFloat(i);
        form.SQL_MX.Post();
    }
    const report::LaidOutReport laidOut = form.LayOutPrint();
    ASSERT_EQ(laidOut.pages.size(), 2u);
    EXPECT_EQ(laidOut.pages[0].dataRows, 7);
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("XJ"))->text, QStringLiteral("本页小计：28.00"));
    EXPECT_EQ(laidOut.pages[1].find(QStringLiteral("XJ"))->text, QStringLiteral("本页小计：17.00"));
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("Title"))->text, QStringLiteral("采购入库单"));
}

// TEST_P only defines test patterns; without an instantiation none of the tests above would run.
LUMORA_INSTANTIATE_ENGINES(ReceivingNoteFormTest);

} // namespace
