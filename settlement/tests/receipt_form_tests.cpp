/*
 * Drives the receipt and payment forms through their click and edit handlers, then checks both
 * what the form shows and what the database holds. Each test starts from open items whose totals
 * match the partner's balances, so an allocation can be followed from the grid into the header
 * totals, the stored document, the source items and the partner row. Approving saves the document
 * and moves open amounts and balances; cancelling the approval has to move them back by the same
 * figures. Messages and dialogs are scripted on a responder before the click that raises them. The
 * column and allocation helpers move the grid's current row, which later steps have to allow for.
 */
#include "settlement/receipt_form.h"
#include "settlement/settlement_posting.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include "core/dm.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "platform/ui/messages.h"
#include "testing/account_set.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

using namespace lumora;
using namespace lumora::settlement;
using documents::FieldNumber;
using documents::FieldText;
using lumora::testing::ScriptedResponder;

namespace {

// A customer C01 of department 01 with receivable and advance-paid items, and the supplier G01
// of the document fixture.
class ReceiptFormTest : public lumora::testing::DocumentTest
{
protected:
    // The balances agree with the items inserted below: YINSYE 110 is 60 + 50 open on X1 and X2,
    // YUFYE 30 is A1, and WLYE 140 is their sum. Change an item and the partner row has to change
    // with it, or the expected figures in the tests no longer add up.
    void SetUp() override
    {
        // The base set-up can skip or fail the test, and that returns only from the base method.
        // Without the check below, the inserts would run on a fixture that was not prepared.
        DocumentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterReceiptKinds();
        // Approvals and cancels in these tests script no success message. An explicit save still
        // shows its own, which is why the tests script one before tbSaveClick().
        core::Settings().ShowSuccessPrompt = false;
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C01"}, {"MC", "惠民药房"}, {"JP", "HMYF"}, {"DWLX", 2},
                                           {"LLBM", "01"}, {"QY_FLAG", "T"}, {"YINSYE", 110}, {"YINFYE", 0},
                                           {"YUSYE", 0}, {"YUFYE", 30}, {"WLYE", 140}});
        source("XSD", "X1", 1, 60);
        source("XSD", "X2", 2, 50);
        // An advance paid to the customer earlier: the receipt's group 2.
        source("FKD", "A1", 3, 30);
    }

    // Inserts an approved source document that is wholly open: nothing settled in EJS and the full
    // amount in WJS. The kind gives the table name, so "XSD" goes to XSD_ZB. The day orders items
    // within a kind.
    void source(const QString &kind, const QString &id, int day, double open, const char *partnerCode = "C01",
                const char *department = "01")
    {
        // Payments and receipts keep their total in ZJE, the other kinds in YJS. They also get BJ
        // = 'T', the mark an advance carries, as the advance payment test reads it back from
        // FKD_ZB.
        const bool byAmount = kind == QLatin1String("FKD") || kind == QLatin1String("SKD");
        QVariantMap row{{"ID", id},  {"RQ", QDateTime(QDate(2026, 11, day), QTime(0, 0))},
                        {"DWBM", QLatin1String(partnerCode)}, {"BMBM", QLatin1String(department)},
                        {"SH", "T"}, {"EJS", 0}, {"WJS", open}};
        row.insert(byAmount ? QStringLiteral("ZJE") : QStringLiteral("YJS"), open);
        if (byAmount)
            row.insert(QStringLiteral("BJ"), QStringLiteral("T"));
        insert(kind + QStringLiteral("_ZB"), row);
    }

    double number(const QString &sql, const QVariantList &params = {})
    {
        return db::convert::toFloat(main().scalar(sql, params));
    }
    double open(const char *table, const char *id)
    {
        // A table name cannot be a bound parameter, so it is built into the statement, while the
        // id is bound.
        return number(QStringLiteral("select WJS from %1 where ID=?").arg(QLatin1String(table)), {QLatin1String(id)});
    }
    double partner(const char *code, const char *column)
    {
        return number(QStringLiteral("select %1 from BM_WLDW where BM=?").arg(QLatin1String(column)),
                      {QLatin1String(code)});
    }
    int count(const QString &table, const QString &id)
    {
        return main().scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(table), {id}).toInt();
    }

    // Reads one field of every line, top to bottom. Record numbers start at 1, and the dataset is
    // left on its last line, so a caller that edits afterwards has to choose its row again.
    static QStringList column(db::Dataset &lines, const char *name)
    {
        QStringList out;
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            out << FieldText(lines, name);
        }
        return out;
    }
    // Types an allocation into the line with this record number, counted from 1, and posts it. The
    // line stays current, which the hot key step of the first test relies on.
    static void allocate(db::Dataset &lines, int row, const QString &amount)
    {
        lines.SetRecNo(row);
        type(lines, "XJS", amount);
        lines.Post();
    }

    // A new document of the partner typed into its code, with the cash method.
    static void start(TSettlingMoneyForm &form, const QString &partnerCode)
    {
        // The ASSERT below needs a function returning void, and when it fails it leaves only this
        // helper, not the calling test.
        form.tbADDClick();
        ASSERT_TRUE(form.HeaderOpen());
        // Typing the code is what fills the partner's name, department and balances and lists the
        // open items. Any box that affects the listing is therefore set before this call, or its
        // click handler is called afterwards.
        type(form.SQL_ZB, "DWBM", partnerCode);
        form.SQL_ZB.FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("1"));
    }
};

// Follows one receipt through its whole life. 60 + 40 is allocated, 90 is received and 10 reduced;
// the approval settles the full 100, the cancel gives it back, and the delete removes the rows of
// all three tables.
TEST_P(ReceiptFormTest, AReceiptIsListedAllocatedSavedApprovedAndCancelled)
{
    ScriptedResponder responder;
    TFormJS_SKD form;
    start(form, QStringLiteral("C01"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "DWMC"), QStringLiteral("惠民药房"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "BMBM"), QStringLiteral("01")) << "the partner's liaison department";
    EXPECT_EQ(form.Edit_YINSYE->text(), QStringLiteral("110.00"));
    EXPECT_EQ(form.Edit_YUFYE->text(), QStringLiteral("30.00"));
    EXPECT_TRUE(form.Edit_YUSYE->text().isEmpty()) << "a zero balance stays empty";
    EXPECT_EQ(column(form.SQL_MX, "DJID"), (QStringList{"X1", "X2", "A1"}));
    EXPECT_EQ(column(form.SQL_MX, "XH"), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(column(form.SQL_MX, "XJS"), (QStringList{"", "", ""}));

    // 100 received goes over the items in order; the advance keeps no allocation.
    type(form.SQL_ZB, "ZJE", QStringLiteral("100"));
    // The typed 100 is used up from the top: X1 takes its 60, X2 takes the remaining 40 of its 50,
    // and nothing is left for A1.
    form.tbAutoClick();
    EXPECT_EQ(column(form.SQL_MX, "XJS"), (QStringList{"60", "40", ""}));
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "ZJE"), 100);
    EXPECT_EQ(form.Label_Total->text(), QStringLiteral("100.00"));
    // With the right to reduce, 90 received leaves 10 as the reduction.
    ASSERT_TRUE(form.MayReduce());
    type(form.SQL_ZB, "ZJE", QStringLiteral("90"));
    // The reduction is the allocated total less the amount received: 100 - 90 = 10. The
    // allocations themselves stay as they are.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "TJE"), 10);

    // The answer is scripted before the click because the message is raised and answered inside
    // it.
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    const QString id = FieldText(form.SQL_ZB, "ID");
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZJE from SKD_ZB where ID=?"), {id}), 90);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select TJE from SKD_ZB where ID=?"), {id}), 10);
    // YSE holds what is settled on receivables, that is received plus reduced, 90 + 10. SKD_JS,
    // checked below, holds only the 90 received.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select YSE from SKD_ZB where ID=?"), {id}), 100);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select YFE from SKD_ZB where ID=?"), {id}), 0);
    EXPECT_EQ(count(QStringLiteral("SKD_MX"), id), 3) << "a plain save keeps the unallocated line";
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select JSJE from SKD_JS where ID=?"), {id}), 90);
    EXPECT_EQ(main().scalar(QStringLiteral("select ZY from SKD_ZB where ID=?"), {id}).toString(),
              QStringLiteral("收款[收款：惠民药房]"));
    EXPECT_EQ(open("XSD_ZB", "X1"), 60) << "a save settles nothing";

    // Loaded again, the stored amount received and reduction stay as saved.
    form.Edit_ID->setText(id);
    // The change handler drops the document shown and the exit handler loads the one typed, so
    // both are called, in this order.
    form.Edit_IDChange();
    form.Edit_IDExit();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "ZJE"), 90);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "TJE"), 10);
    EXPECT_EQ(column(form.SQL_MX, "XJS"), (QStringList{"60", "40", ""}));
    EXPECT_EQ(form.Label_Total->text(), QStringLiteral("100.00"));
    // Loading must not recompute the header from the lines. A recalculation that wrote to a field
    // would show up here as a pending change.
    EXPECT_FALSE(form.Engine().hasPendingChanges()) << "loading changes nothing";

    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    EXPECT_EQ(count(QStringLiteral("SKD_MX"), id), 2) << "the approval's save drops the unallocated line";
    EXPECT_DOUBLE_EQ(open("XSD_ZB", "X1"), 0);
    // X2 had 50 open and 40 allocated, so 10 stays open and EJS becomes 40.
    EXPECT_DOUBLE_EQ(open("XSD_ZB", "X2"), 10);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select EJS from XSD_ZB where ID='X2'")), 40);
    EXPECT_DOUBLE_EQ(open("FKD_ZB", "A1"), 30);
    // The balance falls by the whole allocation, reduction included: 110 - 100 = 10, not 110 - 90.
    // WLYE drops by the same 100, from 140 to 40.
    EXPECT_DOUBLE_EQ(partner("C01", "YINSYE"), 10);
    EXPECT_DOUBLE_EQ(partner("C01", "YUFYE"), 30);
    EXPECT_DOUBLE_EQ(partner("C01", "WLYE"), 40);
    EXPECT_EQ(form.Edit_YINSYE->text(), QStringLiteral("10.00")) << "the balances shown follow";
    EXPECT_FALSE(form.btOK->isEnabled());
    EXPECT_TRUE(form.btNotOK->isEnabled());
    EXPECT_FALSE(form.DBEdit_ZJE->isEnabled());
    form.btJSLCClick(); // a receipt that is no advance has no settlement history: nothing opens

    form.btNotOKClick();
    ASSERT_FALSE(form.Audited());
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from SKD_ZB where ID=?"), {id}).toString(), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(open("XSD_ZB", "X1"), 60);
    EXPECT_DOUBLE_EQ(open("XSD_ZB", "X2"), 50);
    EXPECT_DOUBLE_EQ(partner("C01", "YINSYE"), 110);
    EXPECT_DOUBLE_EQ(partner("C01", "WLYE"), 140);
    // The grid lists the partner's items again; the stored lines wait for the next save.
    EXPECT_EQ(column(form.SQL_MX, "DJID"), (QStringList{"X1", "X2", "A1"}));
    // The relisted items come without amounts, since the cancel does not carry the former
    // allocations into the new listing.
    EXPECT_EQ(column(form.SQL_MX, "XJS"), (QStringList{"", "", ""}));
    EXPECT_EQ(count(QStringLiteral("SKD_MX"), id), 2);

    // Dropping a line by hand changes the allocation and its totals.
    allocate(form.SQL_MX, 3, QStringLiteral("30"));
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "YFE"), 30) << "the advance paid is the receipt's group 2";
    ASSERT_TRUE(form.HotKey(801));
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "YFE"), 0);

    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok);
    form.tbDeleteClick();
    for (const char *table : {"SKD_ZB", "SKD_MX", "SKD_JS"})
        EXPECT_EQ(count(QLatin1String(table), id), 0) << table;
    // The cancel already returned the 60, so deleting the document must not add it to the item a
    // second time.
    EXPECT_DOUBLE_EQ(open("XSD_ZB", "X1"), 60);
}

// Collected for another department: the box of the approval, not the box of the cancel, tells which
// opening line goes back.
TEST_P(ReceiptFormTest, ACollectedForOthersReceiptIsCancelledAsItWasApproved)
{
    // An opening balance keeps its open amounts per line in QCWLD_MX, not in the header. H1
    // belongs to department 02 while the customer's own is 01, so it is listed only when other
    // departments are included.
    insert(QStringLiteral("QCWLD_ZB"), {{"ID", "QC1"}, {"RQ", QDateTime(QDate(2020, 1, 1), QTime(0, 0))}, {"SH", "T"}});
    insert(QStringLiteral("QCWLD_MX"), {{"ID", "QC1"}, {"XH", 1}, {"DJID", "H1"}, {"DJRQ", QDateTime(QDate(2020, 1, 1), QTime(0, 0))},
                                        {"KXLX", "应收账款"}, {"DWBM", "C01"}, {"BMBM", "02"}, {"YJS", 40}, {"EJS", 0},
                                        {"WJS", 40}});
    ScriptedResponder responder;
    TFormJS_SKD form;
    // Set before the partner is typed, so that the listing already covers the other departments.
    form.CheckBox2->setChecked(true);
    start(form, QStringLiteral("C01"));
    const QStringList listed = column(form.SQL_MX, "DJID");
    ASSERT_TRUE(listed.contains(QStringLiteral("H1"))) << "the other department's opening line";
    // The position in the list counts from 0 and record numbers from 1, hence the + 1.
    allocate(form.SQL_MX, int(listed.indexOf(QStringLiteral("H1"))) + 1, QStringLiteral("25"));
    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    const QString id = FieldText(form.SQL_ZB, "ID");
    // 40 - 25 leaves 15 open on the line. The partner goes from 110 to 85; the fixture's 110 never
    // included H1's 40, so only the difference matters here.
    EXPECT_DOUBLE_EQ(open("QCWLD_MX", "QC1"), 15);
    EXPECT_DOUBLE_EQ(partner("C01", "YINSYE"), 85);

    // Another day the box stands cleared; the cancel still finds the line the approval settled.
    form.CheckBox2->setChecked(false);
    form.btNotOKClick();
    ASSERT_FALSE(form.Audited());
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from SKD_ZB where ID=?"), {id}).toString(), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(open("QCWLD_MX", "QC1"), 40);
    EXPECT_DOUBLE_EQ(partner("C01", "YINSYE"), 110);
}

// The grid and its footer are checked apart from each other, because a footer total can outlive
// the lines it was summed from.
TEST_P(ReceiptFormTest, APartnerNobodyHasOrAnotherNumberLeavesNothingOfTheFormerItems)
{
    ScriptedResponder responder;
    TFormJS_SKD form;
    start(form, QStringLiteral("C01"));
    ASSERT_EQ(form.SQL_MX.RecordCount(), 3);
    // X2 has only 50 open. The grid accepts 60 all the same, as an allocation is checked against
    // the open amount when the document is saved or approved, and nothing is saved here.
    allocate(form.SQL_MX, 2, QStringLiteral("60"));
    const auto xjsFooter = [&] {
        for (int c = 0; c < form.DBGridEh1->columnCount(); ++c)
            if (form.DBGridEh1->column(c).fieldName() == QLatin1String("XJS"))
                return form.DBGridEh1->footerText(c);
        // A text no footer shows: if the column were missing, an empty string would satisfy the
        // last check of this test for the wrong reason.
        return QStringLiteral("<no column>");
    };
    EXPECT_EQ(xjsFooter(), QStringLiteral("60.00"));

    responder.expectMessage(QStringLiteral("无符合条件的往来单位！"), ui::Answer::Ok);
    type(form.SQL_ZB, "DWBM", QStringLiteral("NOBODY"));
    // The unknown code is cleared from the header as well, so the document is not left pointing at
    // a partner that does not exist.
    EXPECT_EQ(FieldText(form.SQL_ZB, "DWBM"), QString());
    EXPECT_EQ(form.SQL_MX.RecordCount(), 0) << "the former partner's items are gone";

    start(form, QStringLiteral("C01"));
    allocate(form.SQL_MX, 2, QStringLiteral("60"));
    form.Edit_ID->setText(QStringLiteral("SK-OTHER"));
    // Only the change handler runs, not the exit handler that loads a document. The former footer
    // has to go as soon as the number is edited.
    form.Edit_IDChange();
    EXPECT_EQ(xjsFooter(), QString());
}

// An advance settles no items; it becomes an open item itself, with its whole amount in WJS. Once
// another document has settled part of it, cancelling would take back money already used, so the
// cancel is refused.
TEST_P(ReceiptFormTest, AnAdvancePaymentIsPostedAndItsCancelRefusedOncePartlySettled)
{
    ScriptedResponder responder;
    TFormJS_FKD form;
    start(form, QStringLiteral("G01"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "DWMC"), QStringLiteral("康宁医药"));
    form.CheckBox1->setChecked(true);
    // Setting the box and running its click handler are separate steps here; the handler empties
    // the list and writes the advance's summary.
    form.CheckBox1Click();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 0) << "an advance lists nothing";
    EXPECT_EQ(FieldText(form.SQL_ZB, "ZY"), QStringLiteral("预付货款"));
    EXPECT_TRUE(form.DBEdit_TJE->isReadOnly());
    type(form.SQL_ZB, "ZJE", QStringLiteral("500"));
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "WJS"), 500) << "the whole advance is open";

    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    const QString id = FieldText(form.SQL_ZB, "ID");
    EXPECT_EQ(main().scalar(QStringLiteral("select BJ from FKD_ZB where ID=?"), {id}).toString(), QStringLiteral("T"));
    EXPECT_EQ(main().scalar(QStringLiteral("select ZY from FKD_ZB where ID=?"), {id}).toString(),
              QStringLiteral("付款[预付：康宁医药]"));
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid throughout the call.
    EXPECT_DOUBLE_EQ(open("FKD_ZB", id.toUtf8().constData()), 500);
    EXPECT_DOUBLE_EQ(partner("G01", "YUFYE"), 500);
    // An advance paid counts towards WLYE like a receivable, so it rises by 500 together with
    // YUFYE.
    EXPECT_DOUBLE_EQ(partner("G01", "WLYE"), 500);
    EXPECT_FALSE(form.CheckBox2->isVisibleTo(&form))
        << "the payment hides its box for other departments once audited";
    // An approved advance has a settlement history to open, unlike the plain receipt of the first
    // test, where the same button opens nothing.
    responder.expectDialog(QStringLiteral("TFormCX_JSLC"), [](QDialog &) { return 0; });
    form.btJSLCClick();

    // A receipt elsewhere took part of the advance back: printing or exporting stores nothing over
    // it, and the cancel is refused, nothing moves.
    main().execute(QStringLiteral("update FKD_ZB set EJS=200,WJS=300 where ID=?"), {id});
    form.Edit_ID->setText(id);
    form.Edit_IDChange();
    form.Edit_IDExit();
    ASSERT_TRUE(form.Audited());
    // A silent save of an approved document reports success without writing. Had it stored the
    // header again with WJS equal to ZJE, the 300 open would have gone back to 500.
    ASSERT_TRUE(form.Save(documents::SaveMode::Silent));
    EXPECT_DOUBLE_EQ(open("FKD_ZB", id.toUtf8().constData()), 300);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select EJS from FKD_ZB where ID=?"), {id}), 200);
    responder.expectMessage(kOtherSettlementsMessage, ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    form.btNotOKClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from FKD_ZB where ID=?"), {id}).toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(partner("G01", "YUFYE"), 500);

    // EJS is set to null rather than 0 on purpose: an empty settled amount has to count as nothing
    // settled, so the cancel goes through. The document is then loaded again to pick up the row
    // changed behind the form.
    main().execute(QStringLiteral("update FKD_ZB set EJS=null,WJS=500 where ID=?"), {id});
    form.Edit_ID->setText(id);
    form.Edit_IDChange();
    form.Edit_IDExit();
    form.btNotOKClick();
    EXPECT_FALSE(form.Audited());
    EXPECT_DOUBLE_EQ(partner("G01", "YUFYE"), 0);
    EXPECT_DOUBLE_EQ(partner("G01", "WLYE"), 0);
}

// Each case breaks one rule on an otherwise acceptable receipt and goes straight to the approval,
// whose save does the checking. The header, line and settlement tables must stay without the
// document, and the item and the partner must keep their amounts.
TEST_P(ReceiptFormTest, RefusedSavesAndApprovalsStoreNothing)
{
    const struct
    {
        const char *what;
        std::function<void(TSettlingMoneyForm &)> edit;
        const char *message;
    } cases[] = {
        {"an allocation above the open amount",
         [](TSettlingMoneyForm &f) { allocate(f.SQL_MX, 1, QStringLiteral("70")); },
         "当前行的[本次收款]大于[未结算金额]！"},
        {"a negative allocation on an open item", [](TSettlingMoneyForm &f) { allocate(f.SQL_MX, 1, QStringLiteral("-5")); },
         "当前行的[本次收款]大于[未结算金额]！"},
        {"more received than allocated",
         [](TSettlingMoneyForm &f) {
             allocate(f.SQL_MX, 1, QStringLiteral("60"));
             f.SQL_ZB.FieldByName(QStringLiteral("ZJE")).SetAsFloat(60.02);
         },
         "[实收金额]不能大于[收款合计]！"},
        {"nothing received or reduced", [](TSettlingMoneyForm &) {}, "还没有填写[实收金额]或[调减]呢！"},
        {"no settlement method",
         [](TSettlingMoneyForm &f) {
             // The allocation gives the receipt an amount, so the missing method is the only thing
             // left to refuse.
             allocate(f.SQL_MX, 1, QStringLiteral("60"));
             f.SQL_ZB.FieldByName(QStringLiteral("JSFSBM")).Clear();
         },
         "请先填写[结算方式]！"},
    };
    for (const auto &c : cases) {
        // A responder and a form of their own keep a message or an edit of one case from reaching
        // the next.
        ScriptedResponder responder;
        TFormJS_SKD form;
        start(form, QStringLiteral("C01"));
        c.edit(form);
        responder.expectMessage(QString::fromUtf8(c.message), ui::Answer::Ok);
        form.btOKClick();
        EXPECT_FALSE(form.Audited()) << c.what;
        const QString id = FieldText(form.SQL_ZB, "ID");
        EXPECT_EQ(count(QStringLiteral("SKD_ZB"), id), 0) << c.what;
        EXPECT_EQ(count(QStringLiteral("SKD_MX"), id), 0) << c.what;
        EXPECT_EQ(count(QStringLiteral("SKD_JS"), id), 0) << c.what;
        EXPECT_DOUBLE_EQ(open("XSD_ZB", "X1"), 60) << c.what;
        EXPECT_DOUBLE_EQ(partner("C01", "YINSYE"), 110) << c.what;
        // The refused document is still held as unsaved edits; they are dropped before the form
        // goes out of scope.
        form.Engine().cancelChanges();
    }
}

// With amounts shown without decimals a typed amount may have twelve digits, more than the
// receipt's numeric(12,2) columns hold: it is refused naming its box and none of it is stored.
TEST_P(ReceiptFormTest, AnAmountBeyondItsColumnIsRefusedAndNotStored)
{
    main().execute(QStringLiteral("delete from GG_TB_XS"));
    // This is the only row left in the table, so the three amount fields are shown and typed
    // without decimals.
    insert(QStringLiteral("GG_TB_XS"), {{"XM", QStringLiteral("金额")}, {"XSW", 0}, {"FW", ",ZJE,TJE,XJS,"}});
    ScriptedResponder responder;
    TFormJS_SKD form;
    start(form, QStringLiteral("C01"));
    const struct
    {
        db::Dataset *rows;
        // numeric(12,2) leaves ten digits before the point. 9999999999 therefore fits, while
        // 10000000000 is the first whole amount that does not, and a negative amount is bounded in
        // the same way.
        const char *field, *typed, *refusal;
    } cases[] = {
        {&form.SQL_ZB, "ZJE", "999999999999", "[实收金额]的值[999999999999]超出允许范围！"},
        {&form.SQL_ZB, "ZJE", "nan", "[实收金额]的值[nan]不是合法的数字！"},
        {&form.SQL_ZB, "TJE", "-99999999999", "[调减]的值[-99999999999]超出允许范围！"},
        {&form.SQL_MX, "XJS", "10000000000", "[本次收款]的值[10000000000]超出允许范围！"},
    };
    form.SQL_MX.First();
    for (const auto &c : cases) {
        responder.expectMessage(QString::fromUtf8(c.refusal), ui::Answer::Ok);
        // After the first pass the column check below has moved the lines to their last record, so
        // the XJS case types into A1's line. The header cases do not depend on the current line.
        type(*c.rows, c.field, QLatin1String(c.typed));
        EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "ZJE"), 0) << c.typed;
        EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "TJE"), 0) << c.typed;
        EXPECT_EQ(column(form.SQL_MX, "XJS"), (QStringList{"", "", ""})) << c.typed;
    }
    // The largest amount the column holds is taken.
    type(form.SQL_ZB, "ZJE", QStringLiteral("9999999999"));
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "ZJE"), 9999999999.0);
    type(form.SQL_ZB, "ZJE", QStringLiteral("100"));
    form.tbAutoClick();
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    const QString id = FieldText(form.SQL_ZB, "ID");
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZJE from SKD_ZB where ID=?"), {id}), 100);
    // 100 received against 60 + 40 allocated leaves no reduction. The large amount typed before
    // has left no trace in the stored figures.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select TJE from SKD_ZB where ID=?"), {id}), 0);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select sum(XJS) from SKD_MX where ID=?"), {id}), 100);
}

// The payment mirrors the receipt: payables are its main group, totalled in YFE, and advances
// received its second group, in YSE. Approving has to bring each of the two partner balances down
// by its own group.
TEST_P(ReceiptFormTest, APaymentForOtherDepartmentsSettlesASalesOrderAdvanceOnItsAdvanceSide)
{
    // What is owed to the partner counts negative in WLYE: -(80 + 20) = -100.
    main().execute(QStringLiteral("update BM_WLDW set YINFYE=80,YUSYE=20,WLYE=-100 where BM='G01'"));
    source("RKD", "R1", 4, 80, "G01", "01");
    // The supplier's advance on a sales order, taken by the other department.
    source("XDD", "O1", 5, 20, "G01", "02");

    ScriptedResponder responder;
    TFormJS_FKD form;
    form.CheckBox2->setChecked(false);
    start(form, QStringLiteral("G01"));
    EXPECT_EQ(column(form.SQL_MX, "DJID"), QStringList{"R1"}) << "the header's department only";
    form.CheckBox2->setChecked(true);
    // The handler lists the items again for the changed box. O1 is dated a day after R1 and still
    // comes first, so the kind outranks the date.
    form.CheckBox2Click();
    EXPECT_EQ(column(form.SQL_MX, "DJID"), (QStringList{"O1", "R1"})) << "every department, orders first";
    EXPECT_EQ(column(form.SQL_MX, "DJLX"), (QStringList{"XDD", "RKD"}));

    form.tbAutoClick(); // nothing typed: every item in full
    EXPECT_EQ(column(form.SQL_MX, "XJS"), (QStringList{"20", "80"}));
    // With no amount typed, the header takes the sum of the allocations, 20 + 80.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "ZJE"), 100);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "YSE"), 20) << "the advance received is the payment's group 2";
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "YFE"), 80);

    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    EXPECT_DOUBLE_EQ(open("RKD_ZB", "R1"), 0);
    EXPECT_DOUBLE_EQ(open("XDD_ZB", "O1"), 0);
    EXPECT_DOUBLE_EQ(partner("G01", "YINFYE"), 0);
    EXPECT_DOUBLE_EQ(partner("G01", "YUSYE"), 0);
    // Both groups move WLYE upwards, by 80 and by 20, from -100 to 0.
    EXPECT_DOUBLE_EQ(partner("G01", "WLYE"), 0);
}

// Prints through the template file itself, not a test layout, so renaming one of the objects
// looked up below in the template fails here.
TEST_P(ReceiptFormTest, TheShippedTemplatePrintsTheSettledLinesAndTheAmountReceived)
{
    // dir() gives the folder that contains the share data folder, so PrintFormatDJ is looked for
    // beside it.
    const QString templateFile = QFileInfo(lumora::testing::shareDataFolder())
                                     .dir()
                                     .filePath(QStringLiteral("PrintFormatDJ/收款单/收款单.frf"));
    ASSERT_TRUE(QFileInfo::exists(templateFile)) << templateFile.toStdString();
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    // With this list of rights MayReduce() is false, whereas the first test runs with it true.
    // That changes how an amount below the allocations is treated.
    core::Session().DocRights = QStringLiteral("'SKD1','SKD2','SKD5'");
    core::Session().OperatorDept = QStringLiteral("01");
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("SKD"), QStringLiteral("FileName"), templateFile);

    ScriptedResponder responder;
    TFormJS_SKD form;
    start(form, QStringLiteral("C01"));
    allocate(form.SQL_MX, 1, QStringLiteral("60"));
    allocate(form.SQL_MX, 2, QStringLiteral("25"));
    // Without the right to reduce, less received than allocated is refused.
    ASSERT_FALSE(form.MayReduce());
    type(form.SQL_ZB, "ZJE", QStringLiteral("80"));
    EXPECT_TRUE(FieldText(form.SQL_ZB, "TJE").isEmpty()) << "no reduction follows the amount";
    // 80 received against 60 + 25 = 85 allocated would leave 5 uncovered. Since no reduction may
    // absorb it, the save is refused and returns false.
    responder.expectMessage(QStringLiteral("[实收金额]不能小于[收款合计]！"), ui::Answer::Ok);
    EXPECT_FALSE(form.Save(documents::SaveMode::Silent));
    EXPECT_EQ(count(QStringLiteral("SKD_ZB"), FieldText(form.SQL_ZB, "ID")), 0);
    type(form.SQL_ZB, "ZJE", QStringLiteral("85"));

    // Printing saves first and drops the unallocated line.
    ASSERT_TRUE(form.Save(documents::SaveMode::Silent));
    EXPECT_EQ(count(QStringLiteral("SKD_MX"), FieldText(form.SQL_ZB, "ID")), 2);
    const report::LaidOutReport laidOut = form.LayOutPrint();
    ASSERT_EQ(laidOut.pages.size(), 1u);
    EXPECT_EQ(laidOut.pages[0].dataRows, 2);
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("Title"))->text, QStringLiteral("收款单"));
    // The printed sum is that of the two allocations, 60 + 25.
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("XJS_SUM"))->text, QStringLiteral("收款合计：85.00"));
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("DWMC"))->text, QStringLiteral("客户：惠民药房"));
}

// Parameterised tests run only for the parameters an instantiation supplies, so without this line
// none of the tests above would be executed.
LUMORA_INSTANTIATE_ENGINES(ReceiptFormTest);

} // namespace
