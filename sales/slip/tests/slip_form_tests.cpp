/*
 * Drives the sales-slip form by calling its click handlers and typing into its datasets, then
 * compares three places: the form's datasets, the stored slip and the stock and customer balances.
 * Message boxes and dialogs are answered by a ScriptedResponder, whose expectations are queued
 * before the call that opens them. A form starts with tbADDClick; entering a drug then creates a
 * line of one piece, and later entries change that line. Much depends on the current row, because
 * field() and figure() read it and split() moves it. The tests run from customer and lines through
 * prices and payment to audit, strict flow and promotions.
 */
#include "sales/slip/slip_form.h"
#include "sales/slip/tests/slip_fixture.h"

#include "core/forms/hotkeys.h"
#include "core/lists/lookups.h"
#include "core/session/session.h"
#include "core/trade/member_notices.h"
#include "testing/document_fixture.h"
#include "platform/ui/data_grid.h"
#include "testing/fake_member_card.h"
#include "testing/responder.h"
#include "forms/documents/split_slip.h"

#include <QScopeGuard>
#include <QToolButton>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::sales;
using lumora::sales::testing::Stock;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// The form run through its handlers as the operator would, on the fixture's account set plus:
// Y2, a batch-managed drug (PFJ 4, LSJ 6) whose saleable batches are A (3, expires first) and
// B (10), with a reserved, a stopped and an expired batch that all expire before A; a bank
// method C1; customers C02 (its own department and salesman) and C03 (neither).
class SlipFormTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // The base SetUp may have returned early, and the inserts below need the tables and
        // connection it prepares.
        if (IsSkipped() || HasFatalFailure())
            return;
        core::Session().OperatorDept = QStringLiteral("01");
        // Settings are changed after the base SetUp, which loads them from the system and could
        // overwrite values set earlier.
        core::Settings().DefaultCustomer = QStringLiteral("C01");
        core::Settings().ShowSuccessPrompt = false;
        // With no tax, the expected totals below are plain quantity × price.
        core::Settings().DefaultTaxRate = 0;
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "二店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
        // Gives C01 a telephone to be found by and a term of 45, which differs from C02's 15, so a
        // term left over from the previous customer shows.
        main().execute(QStringLiteral("update BM_WLDW set DH=?,XYTS=45 where BM='C01'"), {QStringLiteral("0571-88886666")});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C02"}, {"MC", "康泰诊所"}, {"DWLX", 2}, {"SJ", "13912345678"},
                                           {"LLBM", "02"}, {"LLR", "E2"}, {"XYTS", 15}, {"QY_FLAG", "T"},
                                           {"YINSYE", 0}, {"YUSYE", 0}, {"YINFYE", 0}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C03"}, {"MC", "平安卫生室"}, {"DWLX", 2}, {"LLBM", ""},
                                           {"LLR", ""}, {"QY_FLAG", "T"}, {"YINSYE", 0}, {"YUSYE", 0}, {"YINFYE", 0}});
        method("C1", "银行卡", kDeposit);
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", "维生素C片"}, {"CB_FLAG", "A"}, {"YXQX", 730},
                                         {"JXQX", 0}, {"QY_FLAG", "T"}, {"JJ", 1}, {"PFJ", 4}, {"LSJ", 6},
                                         {"DZ_FLAG", "T"}, {"JF_FLAG", "T"}});
        // A and B together offer 13 saleable pieces, which is why the tests use 5 to span two
        // batches and 20 to run out of stock.
        batch("A", 3, QDate(2027, 3, 31));
        batch("B", 10, QDate(2027, 9, 30));
        batch("R", 5, QDate(2027, 1, 31), {{"YDSL", 2}});
        batch("S", 5, QDate(2027, 2, 28), {{"ZT", 1}});
        batch("E", 5, QDate(2026, 11, 30));
    }

    // Keys in extra replace the defaults, as YDSL does for the reserved batch. KCJE is worked out
    // from the quantity at a cost of 2 and does not follow a changed CBJJ.
    void batch(const char *code, double quantity, const QDate &expiry, const QVariantMap &extra = {},
               const char *drug = "Y2")
    {
        QVariantMap row{{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", drug}, {"SCPH", code},
                        {"YXQX", 730}, {"YXQZ", QDateTime(expiry, QTime(0, 0))}, {"KCSL", quantity},
                        {"KYSL", quantity}, {"YDSL", 0}, {"KCJE", quantity * 2}, {"CBJJ", 2}, {"ZT", 0}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("KC_KCDTB"), row);
    }

    // Reads the dataset's current row, so a test looking at a particular line has to move there
    // first.
    static QString field(const db::Dataset &ds, const char *name)
    {
        return ds.FieldByName(QLatin1String(name)).AsString();
    }

    static double figure(const db::Dataset &ds, const char *name) { return ds.FieldByName(QLatin1String(name)).AsFloat(); }

    // The lines as batch:XS/SL in grid order.
    static QStringList split(db::Dataset &lines)
    {
        QStringList out;
        // Record numbers start at 1. The loop leaves the last line current, and some tests type
        // straight into that line afterwards.
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            out << field(lines, "SCPH") + QLatin1Char(':') + QString::number(figure(lines, "XS")) + QLatin1Char('/')
                       + QString::number(figure(lines, "SL"));
        }
        return out;
    }

    // Reads the stored stock, whatever the form shows. An absent row gives zeros, so an expected 0
    // does not prove that the row is still there.
    Stock stockOf(const char *batch, const char *drug = "Y2")
    {
        QSqlQuery q = conn().query(QStringLiteral("select KCSL,KYSL,KCJE,YDSL from KC_KCDTB where BMBM='01' and "
                                                  "CKBM='0101' and YPBM=? and SCPH=?"),
                                   {QLatin1String(drug), QLatin1String(batch)});
        if (!q.next())
            return {};
        return Stock{q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble()};
    }

    // The saved header column, where field() gives the form's copy. It is empty when no such slip
    // is stored.
    QString stored(const QString &id, const char *column)
    {
        return text(QStringLiteral("select %1 from XSD_ZB where ID=?").arg(QLatin1String(column)), {id});
    }
};

// ---- the customer ------------------------------------------------------------------------------

TEST_P(SlipFormTest, WithoutADefaultCustomerTheSlipHasNoneAndTheSaveAsksForOne)
{
    // The base fixture has set C01, and the form takes the default when the new slip is made, so
    // clearing it here is early enough.
    core::Settings().DefaultCustomer.clear();
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_TRUE(field(form.SQL_ZB, "DWBM").isEmpty());
    // Nor a department, which the customer brings: no line can be entered yet.
    EXPECT_TRUE(field(form.SQL_ZB, "BMBM").isEmpty());
    // Queued before the entry, because the box opens inside type() and needs its answer ready.
    responder.expectMessage(QStringLiteral("请先填写[部门]！"), ui::Answer::Ok);
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    EXPECT_TRUE(field(form.SQL_MX, "YPBM").isEmpty());
    // Customer and department are both empty by now, and the save names the customer.
    responder.expectMessage(QStringLiteral("请先填写[客户]！"), ui::Answer::Ok);
    form.tbSaveClick();
    // The refused save must not leave even a header row behind.
    EXPECT_EQ(number(QStringLiteral("select count(*) from XSD_ZB")), 0);
}

TEST_P(SlipFormTest, AnUnknownDefaultCustomerTakesTheFirstWalkInCustomerMadeOnceWhenMissing)
{
    // No partner has this code, and the fixture's partners are of types 2 and 3, so at first there
    // is no walk-in customer of type 4 to fall back on.
    core::Settings().DefaultCustomer = QStringLiteral("NOPE");
    ScriptedResponder responder;
    // Each window its own new slip (a window's next new slip keeps the number not yet saved).
    const auto newSlipCustomer = [] {
        TFormXS_XSD form;
        form.tbADDClick();
        // An empty string stands for a header that did not open, so the comparison outside fails
        // visibly and nothing is read from a closed dataset.
        return form.HeaderOpen() ? field(form.SQL_ZB, "DWBM") + QLatin1Char(' ') + field(form.SQL_ZB, "DWMC") : QString();
    };
    // The first pass makes customer 40001; the second has to find that row again, which the count
    // of one confirms.
    for (int slip = 0; slip < 2; ++slip)
        EXPECT_EQ(newSlipCustomer(), QStringLiteral("40001 零散客户"));
    EXPECT_EQ(number(QStringLiteral("select count(*) from BM_WLDW where DWLX=4")), 1) << "made once";
    QSqlQuery q = conn().query(QStringLiteral("select MC,JP,LLBM,QY_FLAG from BM_WLDW where BM='40001'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("零散客户"));
    // JP holds the first letters of the name's pinyin.
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("LSKH"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("01"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("T"));

    // The first walk-in customer by code, whichever was made first.
    insert(QStringLiteral("BM_WLDW"), {{"BM", "39999"}, {"MC", "门诊散客"}, {"DWLX", 4}, {"LLBM", "01"}, {"QY_FLAG", "T"}});
    // 39999 was inserted after 40001 but sorts before it, so order by code can be told from order
    // of creation.
    EXPECT_EQ(newSlipCustomer(), QStringLiteral("39999 门诊散客"));
}

TEST_P(SlipFormTest, ATypedCustomerIsFoundByCodeTelephoneOrMobileAndBringsItsTerms)
{
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    ASSERT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("C01"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("SKQX")).AsInteger(), 45);
    // The cases run on one slip, going from C02 to C01, back to C02 and then to C03. Neighbours
    // differ in department or term, so a value that was not replaced is caught.
    const struct
    {
        const char *typed, *customer, *department, *salesman;
        int term;
    } cases[] = {
        {"13912345678", "C02", "02", "E2", 15}, // the mobile, whole
        {"8886", "C01", "01", "0000", 45},      // part of the telephone
        {"2345", "C02", "02", "E2", 15},        // part of the mobile
        {"C03", "C03", "01", "0000", 0},        // no department, no salesman: the operator's
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        type(form.SQL_ZB, "DWBM", QLatin1String(c.typed));
        EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QLatin1String(c.customer));
        EXPECT_EQ(field(form.SQL_ZB, "BMBM"), QLatin1String(c.department));
        EXPECT_EQ(field(form.SQL_ZB, "JBRBM"), QLatin1String(c.salesman));
        // C03's row has no XYTS; its term must drop to 0 and not stay at the 15 of the case
        // before.
        EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("SKQX")).AsInteger(), c.term);
    }
    EXPECT_EQ(field(form.SQL_ZB, "DWMC"), QStringLiteral("平安卫生室"));

    // C02 has its own department, salesman and term, so the failed search that follows has
    // something to clear.
    type(form.SQL_ZB, "DWBM", QStringLiteral("C02"));
    responder.expectMessage(QStringLiteral("无符合条件的客户！"), ui::Answer::Ok);
    type(form.SQL_ZB, "DWBM", QStringLiteral("77777"));
    EXPECT_TRUE(field(form.SQL_ZB, "DWBM").isEmpty());
    EXPECT_TRUE(field(form.SQL_ZB, "DWMC").isEmpty());
    // Department and salesman return to the operator's own when no customer is found; they are not
    // left blank like the customer's code and name.
    EXPECT_EQ(field(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
    EXPECT_EQ(field(form.SQL_ZB, "JBRBM"), QStringLiteral("0000"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("SKQX")).AsInteger(), 0);
}

// ---- lines ---------------------------------------------------------------------------------------

TEST_P(SlipFormTest, AQuantitySpreadsOverTheSaleableBatchesFirstExpiringFirst)
{
    // The same quantity can come through the line's cell or through the barcode box, and both must
    // lead to the same spread.
    enum class Entry { Typed, Barcode };
    const struct
    {
        Entry entry;
        int doses;
        const char *batch; // typed into the line before the quantity
        const char *quantity;
        // Expected lines in the form split() returns. What the saleable batches cannot cover stays
        // on a line without a batch: 20 becomes 3 from A, 10 from B and 7 with none.
        QStringList lines;
    } cases[] = {
        {Entry::Typed, 1, nullptr, "2", {QStringLiteral("A:2/2")}},
        {Entry::Typed, 1, nullptr, "5", {QStringLiteral("A:3/3"), QStringLiteral("B:2/2")}},
        {Entry::Typed, 1, nullptr, "20", {QStringLiteral("A:3/3"), QStringLiteral("B:10/10"), QStringLiteral(":7/7")}},
        {Entry::Barcode, 1, nullptr, "+4", {QStringLiteral("A:3/3"), QStringLiteral("B:1/1")}},
        // The line's own batch serves alone while it has enough; else the spread starts over.
        {Entry::Typed, 1, "B", "5", {QStringLiteral("B:5/5")}},
        {Entry::Typed, 1, "B", "12", {QStringLiteral("A:3/3"), QStringLiteral("B:9/9")}},
        // A prescription of two doses is not spread: SL is XS × doses on the one line.
        {Entry::Typed, 2, nullptr, "5", {QStringLiteral("A:5/10")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((QString::fromLatin1(c.batch ? c.batch : "") + QLatin1Char(' ') + QLatin1String(c.quantity)).toStdString());
        ScriptedResponder responder;
        // A new form for each case, and nothing is saved or audited, so the stock is the same at
        // the start of every case.
        TFormXS_XSD form;
        form.tbADDClick();
        ASSERT_TRUE(form.HeaderOpen());
        // The doses are set before the drug is entered, so the line's first total already includes
        // them.
        if (c.doses != 1)
            form.SQL_ZB.FieldByName(QStringLiteral("FS")).SetAsInteger(c.doses);
        type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
        EXPECT_EQ(field(form.SQL_MX, "SCPH"), QStringLiteral("A")) << "the reserved, stopped and expired batches are skipped";
        // The line starts at one piece for 6, which makes 12 when the slip has two doses.
        EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 6 * c.doses) << "the new line counts in the totals at once";
        if (c.batch)
            type(form.SQL_MX, "SCPH", QLatin1String(c.batch));
        if (c.entry == Entry::Typed) {
            type(form.SQL_MX, "XS", QLatin1String(c.quantity));
        } else {
            // The plus sign sets the line's quantity and does not add to it: the line already
            // holds 1, and "+4" ends at 4 in all, not 5.
            form.Edit_Codebar->setText(QLatin1String(c.quantity));
            form.Edit_CodebarKeyPress();
            EXPECT_TRUE(form.Edit_Codebar->text().isEmpty());
        }
        EXPECT_EQ(split(form.SQL_MX), c.lines);
        // Lines added by the spread have to carry the drug, warehouse and price of the line they
        // came from.
        for (int row = 1; row <= form.SQL_MX.RecordCount(); ++row) {
            form.SQL_MX.SetRecNo(row);
            EXPECT_EQ(field(form.SQL_MX, "YPBM"), QStringLiteral("Y2"));
            EXPECT_EQ(field(form.SQL_MX, "CKBM"), QStringLiteral("0101"));
            EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 6);
            // The amount follows SL, not XS: A:5/10 comes to 60.
            EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JE"), 6 * figure(form.SQL_MX, "SL"));
        }
        // Adds up the SL part behind the slash. In the case of 20 the line without a batch counts
        // too, giving a ZSL of 20 and a ZHJ of 120.
        double total = 0;
        for (const QString &line : c.lines)
            total += line.section(QLatin1Char('/'), 1).toDouble();
        EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZSL"), total);
        EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 6 * total);
    }
}

TEST_P(SlipFormTest, ATypedBatchIsTheLastPartOfAnAddressAndAStoppedOrExpiredOneIsRefused)
{
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    // Changed after the drug was entered, while the line still holds batch A at cost 2, so the 2.5
    // and the H-7 can only come from reading B's stock row when the batch is typed.
    main().execute(QStringLiteral("update KC_KCDTB set CBJJ=2.5,HWBH='H-7' where YPBM='Y2' and SCPH='B'"));
    // Just the text after the equals sign is taken as the batch code.
    type(form.SQL_MX, "SCPH", QStringLiteral("http://x/?a=B"));
    EXPECT_EQ(field(form.SQL_MX, "SCPH"), QStringLiteral("B"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2027, 9, 30));
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "CBJJ"), 2.5);
    EXPECT_EQ(field(form.SQL_MX, "HWBH"), QStringLiteral("H-7"));

    // S is stopped but not yet expired, and E is expired but not stopped, so each refusal has a
    // single cause.
    const struct
    {
        const char *batch, *refusal;
    } refused[] = {{"S", "该批次的药品已禁售！"}, {"http://x/?a=E", "该批次的药品已过期！"}};
    for (const auto &r : refused) {
        SCOPED_TRACE(r.batch);
        responder.expectMessage(QString::fromUtf8(r.refusal), ui::Answer::Ok);
        type(form.SQL_MX, "SCPH", QLatin1String(r.batch));
        EXPECT_EQ(field(form.SQL_MX, "SCPH"), QStringLiteral("B")) << "the line keeps its batch";
        // The cost is checked along with the code, since a refusal that came too late could leave
        // the refused batch's cost of 2 on the line.
        EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "CBJJ"), 2.5);
    }
}

// "拆零[&C]" opens the split slip a program registered, for the slip's department and the current
// line's drug; an audited split's loose drug and batch go onto the line that held the whole drug,
// or onto a new line.
TEST_P(SlipFormTest, TheSplitSlipsLooseDrugAndBatchGoOntoTheLine)
{
    ScriptedResponder responder;
    insert(QStringLiteral("BM_YP"), {{"BM", "W"}, {"MC", "维生素C片（整盒）"}, {"CB_FLAG", "M"}, {"QY_FLAG", "T"},
                                     {"JJ", 10}, {"PFJ", 40}, {"LSJ", 60}});
    // Gives the whole drug a batch of its own to be sold from.
    batch("W1", 2, QDate(2027, 6, 30), {}, "W");
    {
        // This form is built before the dialog is registered and the one used below after it, so
        // the button is seen in both states.
        TFormXS_XSD unavailable;
        EXPECT_FALSE(unavailable.tbCL->isEnabled()) << "no program registered the slip";
    }
    QStringList asked;
    // Whole drug, loose drug and batch, in that order. The dialog captures this variable by
    // reference, so assigning to it later changes the next reply.
    documents::SplitSlipResult answer{QStringLiteral("W"), QStringLiteral("Y2"), QStringLiteral("B")};
    documents::SetSplitSlipDialog([&](QWidget *, const db::Dataset &header, const db::Dataset &line) {
        asked << field(header, "BMBM") + QLatin1Char('/') + field(line, "YPBM");
        return answer;
    });
    // The registered dialog refers to local variables of this test, so it must be removed on every
    // way out, a failed assertion included.
    auto unregister = qScopeGuard([] { documents::SetSplitSlipDialog({}); });
    TFormXS_XSD form;
    EXPECT_TRUE(form.tbCL->isEnabled());
    form.tbADDClick();
    type(form.SQL_MX, "YPBM", QStringLiteral("W"));
    form.tbCLClick();
    EXPECT_EQ(asked, QStringList{QStringLiteral("01/W")});
    ASSERT_EQ(form.SQL_MX.RecordCount(), 1) << "the line that held the whole drug";
    EXPECT_EQ(field(form.SQL_MX, "YPBM"), QStringLiteral("Y2"));
    EXPECT_EQ(field(form.SQL_MX, "SCPH"), QStringLiteral("B"));
    // The line is repriced with its new drug: Y2's retail price of 6 replaces W's 60.
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 6);

    // The current line holds another drug: a new line, whose first saleable batch (A) gives way
    // to the split's.
    form.tbCLClick();
    // The current line now holds Y2, while the reply still names W as the whole drug; that
    // mismatch is what leads to a new line.
    EXPECT_EQ(asked.last(), QStringLiteral("01/Y2"));
    EXPECT_EQ(split(form.SQL_MX), (QStringList{QStringLiteral("B:1/1"), QStringLiteral("B:1/1")}));

    // Nothing split: nothing changes.
    answer = {};
    // An empty result stands for a dialog closed without a split.
    form.tbCLClick();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
}

// ---- prices --------------------------------------------------------------------------------------

TEST_P(SlipFormTest, ARetailLineTakesTheRetailPriceAndTurningWholesaleRepricesIt)
{
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    EXPECT_EQ(field(form.SQL_ZB, "LX"), QStringLiteral("零售"));
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    // Two pieces fit into batch A, so there is one line and its figures can be checked directly.
    type(form.SQL_MX, "XS", QStringLiteral("2"));
    form.SQL_MX.First();
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 6);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 12);

    type(form.SQL_ZB, "LX", QStringLiteral("批发"));
    EXPECT_EQ(form.DBComboBox_LX->currentText(), QStringLiteral("批发"));
    // The price column follows the slip's type, and lines entered earlier are repriced as well: 2
    // × 4 gives 8.
    EXPECT_EQ(form.PriceColumn(), QStringLiteral("PFJ"));
    form.SQL_MX.First();
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 4);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JE"), 8);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "YJ"), 6) << "shown as a discount from the retail price";
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 8);
    // The amount due has to follow the repriced total, or the payment would still be asked at
    // retail.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "YJS"), 8);

    type(form.SQL_ZB, "LX", QStringLiteral("零售"));
    form.SQL_MX.First();
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 6);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 12);
}

// ---- payment -------------------------------------------------------------------------------------

TEST_P(SlipFormTest, CashReceivedGivesChangeAndOtherMethodsTakeNoMoreThanIsDue)
{
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    EXPECT_EQ(field(form.SQL_ZB, "JSFSBM"), QStringLiteral("C0"));
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    // Typing the price on a line of one piece makes the due exactly 95.5.
    type(form.SQL_MX, "DJ", QStringLiteral("95.5"));
    ASSERT_DOUBLE_EQ(figure(form.SQL_ZB, "YJS"), 95.5);

    type(form.SQL_ZB, "SK", QStringLiteral("100"));
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZL"), 4.5);
    // The settled figures count what was due and not what was handed over: 100 received against
    // 95.5 gives 4.5 change and settles 95.5.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "XJS"), 95.5);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "EJS"), 95.5);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "WJS"), 0);
    form.SQL_JS.First();
    EXPECT_EQ(field(form.SQL_JS, "BM"), QStringLiteral("C0"));
    EXPECT_DOUBLE_EQ(figure(form.SQL_JS, "JSJE"), 95.5);
    // The payment row keeps the amount received and the change beside the settled part, so the 100
    // is not lost.
    EXPECT_DOUBLE_EQ(figure(form.SQL_JS, "SK"), 100);
    EXPECT_DOUBLE_EQ(figure(form.SQL_JS, "ZL"), 4.5);

    // A bank card cannot take more than is due: choosing it cuts the amount received to the due.
    form.SQL_ZB.FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("C1"));
    // Choosing another method turns the payment row over to it; a second row would count the
    // payment twice.
    EXPECT_EQ(form.SQL_JS.RecordCount(), 1);
    form.SQL_JS.First();
    EXPECT_EQ(field(form.SQL_JS, "BM"), QStringLiteral("C1"));
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "SK"), 95.5);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZL"), 0);
    responder.expectMessage(QStringLiteral("使用当前结算方式时,[收款金额]不能大于[应收金额]！"), ui::Answer::Ok);
    type(form.SQL_ZB, "SK", QStringLiteral("100"));
    // The refused 100 leaves the earlier amount standing.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "SK"), 95.5);

    type(form.SQL_ZB, "SK", QStringLiteral("60"));
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "XJS"), 60);
    // A part payment is accepted from a bank card: 95.5 less 60 leaves 35.5 unsettled and gives no
    // change.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "WJS"), 35.5);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZL"), 0);
    form.SQL_JS.First();
    EXPECT_DOUBLE_EQ(figure(form.SQL_JS, "JSJE"), 60);

    // A new line moves the due: what was received starts again from nothing.
    form.SQL_MX.Append();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    // The 95.5 line and one more piece at 6. The earlier 60 no longer counts, so the whole 101.5
    // is unsettled.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "YJS"), 101.5);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "SK"), 0);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "WJS"), 101.5);
}

// A figure typed into the slip that is no number, or that its column cannot hold, is refused
// naming it and leaves the slip as it was, and the save stores only what was taken. A whole
// discount or doses beyond any column no longer price the lines at nothing.
TEST_P(SlipFormTest, FiguresBeyondTheirColumnsAreRefusedAndNoneIsStored)
{
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    type(form.SQL_MX, "XS", QStringLiteral("2"));
    // Two pieces at 6, so 12.
    const double due = figure(form.SQL_ZB, "YJS");
    ASSERT_GT(due, 0);
    // Run after every refusal. It covers the quantities, the due, the reduction and the whole
    // discount, so a refused figure that still got into a calculation is noticed.
    const auto unchanged = [&](const char *typed) {
        form.SQL_MX.First();
        EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "XS"), 2) << typed;
        EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "SL"), 2) << typed;
        EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "YJS"), due) << typed;
        EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "TJE"), 0) << typed;
        // 100 means no discount, which is where a new slip starts.
        EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZDZK"), 100) << typed;
    };
    // The refusals quote the typed text and are of two kinds: too many whole digits, and not a
    // number. 1e308 falls under the second, although a general parser of doubles would accept it.
    const struct
    {
        db::Dataset *rows;
        const char *field, *typed, *refusal;
    } typedFigures[] = {
        {&form.SQL_MX, "XS", "-99999999999999999999", "对于[数量]的值[-99999999999999999999],其整数部分超出允许范围！"},
        {&form.SQL_MX, "XS", "nan", "[数量]的值[nan]不是合法的数字！"},
        {&form.SQL_ZB, "TJE", "99999999999999999999", "对于[调减]的值[99999999999999999999],其整数部分超出允许范围！"},
        {&form.SQL_ZB, "TJE", "1e308", "[调减]的值[1e308]不是合法的数字！"},
        {&form.SQL_ZB, "SK", "inf", "[收款]的值[inf]不是合法的数字！"},
    };
    for (const auto &c : typedFigures) {
        responder.expectMessage(QString::fromUtf8(c.refusal), ui::Answer::Ok);
        type(*c.rows, c.field, QLatin1String(c.typed));
        unchanged(c.typed);
    }
    const auto prompt = [&](int command, const char *typed, const char *refusal) {
        // The handler runs later, inside HotKey, so it takes the text by value. Its cast relies on
        // the class name given here, which must stay that of the dialog being cast to.
        responder.expectDialog(QStringLiteral("TFormInputQuery"), [typed](QDialog &d) {
            static_cast<core::TFormInputQuery &>(d).Edit()->setText(QLatin1String(typed));
            return int(QDialog::Accepted);
        });
        responder.expectMessage(QString::fromUtf8(refusal), ui::Answer::Ok);
        // The key counts as handled even when the figure entered is refused.
        EXPECT_TRUE(form.HotKey(command));
        unchanged(typed);
    };
    prompt(core::HotKey::WholeDiscount, "99999999999999999999", "[整单折扣]的值[99999999999999999999]超出允许范围！");
    prompt(core::HotKey::WholeDiscount, "-10", "[整单折扣]不能为负数！");
    // This number of doses does not fit a 32-bit integer, so it has to be refused before it is
    // converted to one.
    prompt(core::HotKey::Doses, "12345678901", "[付(副)数]的值[12345678901]超出允许范围！");

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    const QString id = form.Edit_ID->text();
    // Read from the tables and not from the form, to show that what reached the database is the
    // accepted state: due 12, discount 100, one dose, two pieces.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select YJS from XSD_ZB where ID=?"), {id}), due);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZDZK from XSD_ZB where ID=?"), {id}), 100);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select FS from XSD_ZB where ID=?"), {id}), 1);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select sum(XS) from XSD_MX where ID=?"), {id}), 2);
}

// ---- save, audit, cancel -------------------------------------------------------------------------

TEST_P(SlipFormTest, SaveAuditAndCancelMoveTheStockAndTheReceivable)
{
    // Both rounds do the same work. The prompts add messages to answer, and the posting must not
    // depend on them.
    for (const bool prompt : {false, true}) {
        SCOPED_TRACE(prompt ? "success prompts on" : "success prompts off");
        // Puts quantities and value back so that both rounds start from the same stock, with the
        // value at a cost of 2 a piece.
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=? where YPBM='Y2' and SCPH='A'"), {3, 3, 6});
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=? where YPBM='Y2' and SCPH='B'"), {10, 10, 20});
        core::Settings().ShowSuccessPrompt = prompt;
        // Taken as a baseline so that each round measures its own change and not an absolute
        // balance.
        const double receivable = partnerFigure("C01", "YINSYE");
        ScriptedResponder responder;
        TFormXS_XSD form;
        form.tbADDClick();
        type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
        type(form.SQL_MX, "XS", QStringLiteral("5"));
        type(form.SQL_ZB, "SK", QStringLiteral("10"));
        // Five pieces at 6 are 30, and 10 is received.
        ASSERT_DOUBLE_EQ(figure(form.SQL_ZB, "WJS"), 20);
        form.SQL_MX.First();
        EXPECT_EQ(field(form.SQL_MX, "FHJL"), QStringLiteral("合格")) << "outside the strict flow a line starts passed";

        // The save says so whatever the success prompts are set to.
        responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
        form.tbSaveClick();
        const QString id = form.Edit_ID->text();
        ASSERT_EQ(stored(id, "SH"), QStringLiteral("F"));
        EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZHJ from XSD_ZB where ID=?"), {id}), 30);
        // The five pieces were spread as 3 from A and 2 from B, and both lines are stored.
        EXPECT_DOUBLE_EQ(number(QStringLiteral("select count(*) from XSD_MX where ID=?"), {id}), 2);
        EXPECT_DOUBLE_EQ(number(QStringLiteral("select JSJE from XSD_JS where ID=? and XH=1"), {id}), 10);
        EXPECT_EQ(stockOf("A").kcsl, 3) << "the save moves no stock";
        EXPECT_TRUE(form.btOK->isEnabled());

        if (prompt)
            responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
        form.btOKClick();
        EXPECT_EQ(stored(id, "SH"), QStringLiteral("T"));
        // The audit takes each line from its own batch: A goes from 3 to 0 and B from 10 to 8,
        // with B's value falling from 20 to 16.
        EXPECT_EQ(stockOf("A").kcsl, 0);
        EXPECT_EQ(stockOf("A").kysl, 0);
        EXPECT_EQ(stockOf("B").kcsl, 8);
        EXPECT_EQ(stockOf("B").kysl, 8);
        EXPECT_DOUBLE_EQ(stockOf("B").kcje, 16);
        // Just the unpaid 20 becomes a receivable; the 10 received does not.
        EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINSYE"), receivable + 20);
        EXPECT_TRUE(form.Audited());
        // The two buttons exclude each other: an audited slip can be cancelled but not audited
        // again.
        EXPECT_FALSE(form.btOK->isEnabled());
        EXPECT_TRUE(form.btNotOK->isEnabled());

        if (prompt)
            responder.expectMessage(QStringLiteral("取消审核成功！"), ui::Answer::Ok);
        form.btNotOKClick();
        // The cancel has to undo everything the audit posted, the stock of both batches and the
        // receivable, while the slip itself stays stored.
        EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
        EXPECT_EQ(stockOf("A").kcsl, 3);
        EXPECT_EQ(stockOf("B").kcsl, 10);
        EXPECT_EQ(stockOf("B").kysl, 10);
        EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINSYE"), receivable);
    }
}

// Hot key 408: the card's member becomes the customer and the card is the one the audit checks;
// a customer entered afterwards forgets it.
TEST_P(SlipFormTest, TheMemberCardKeyGivesTheMemberWhoseCardTheAuditChecks)
{
    // The card belongs to M01 and runs until 2030, so being reported lost is the one thing the
    // audit can object to.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K9"}, {"KHBM", "M01"}, {"STATE", "挂失"},
                                       {"YXQZ", QDateTime(QDate(2030, 1, 1), QTime(0, 0))}});
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    type(form.SQL_MX, "XS", QStringLiteral("1"));
    {
        // The fake entry supplies member and card while it exists, so the dialog only needs to be
        // accepted; the block ends it right after the key.
        const lumora::testing::FakeMemberCardEntry entry(QStringLiteral("M01"), QStringLiteral("K9"));
        responder.expectDialog(QStringLiteral("TFormInputCard"), [](QDialog &) { return int(QDialog::Accepted); });
        EXPECT_TRUE(form.HotKey(core::HotKey::MemberCard));
    }
    EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("M01"));
    EXPECT_TRUE(form.MemberCustomer());
    EXPECT_EQ(form.MemberCard(), QStringLiteral("K9"));
    // A lost card is taken at entry and refused at the audit.
    responder.expectMessage(QStringLiteral("该会员卡号已挂失！"), ui::Answer::Ok);
    form.btOKClick();
    EXPECT_FALSE(form.Audited());

    // Entering the same member by hand is enough to drop the card, though the customer does not
    // change.
    form.SQL_ZBDWBMSetText(QStringLiteral("M01"));
    EXPECT_TRUE(form.MemberCard().isEmpty());
    QList<core::MemberNotice> notices;
    // Set after the refused audit, so the notice counted below belongs to the audit that succeeds.
    // The sender writes to a local list and is therefore unset by the guard.
    core::SetMemberNoticeSender([&](const core::MemberNotice &n) { notices << n; });
    const auto unset = qScopeGuard([] { core::SetMemberNoticeSender(nullptr); });
    form.btOKClick();
    EXPECT_TRUE(form.Audited()) << "without a card entered and nothing paid from one, no card is checked";
    // The member hears of the audited slip, once it has committed.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].event, core::MemberNotice::Event::Sale);
    EXPECT_EQ(notices[0].memberCode, QStringLiteral("M01"));
    EXPECT_EQ(notices[0].documentId, field(form.SQL_ZB, "ID"));
}

TEST_P(SlipFormTest, AnAuditFailingHalfWayLeavesTheStockAndTheFormAsTheyWere)
{
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    type(form.SQL_MX, "XS", QStringLiteral("5"));
    // The customer's row is written after the stock rows: its refusal must undo them.
    lumora::testing::RefuseUpdates(main(), QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("C01"));
    // Contains lets the rest of the message vary; it need only hold this phrase.
    responder.expectMessage(QStringLiteral("审核通过失败！"), ui::Answer::Ok, MatchMode::Contains);
    form.btOKClick();
    const QString id = form.Edit_ID->text();
    // The audit button saves an unsaved slip first. That save stands on its own, so the slip is
    // stored while the failed audit is undone.
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
    EXPECT_EQ(stockOf("A").kcsl, 3);
    EXPECT_EQ(stockOf("B").kcsl, 10);
    EXPECT_FALSE(form.Audited());
    // The form must stay ready for a second try, which follows once the trigger is gone.
    EXPECT_TRUE(form.btOK->isEnabled());

    // SQLite drops a trigger by its name alone, while the other form has to name the table too.
    main().execute(engine() == db::Engine::SQLite ? QStringLiteral("drop trigger refuse_BM_WLDW")
                                                  : QStringLiteral("drop trigger refuse_BM_WLDW on BM_WLDW"));
    form.btOKClick();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("T"));
    EXPECT_EQ(stockOf("A").kcsl, 0);
    // Had the first try left its stock change behind, B would be at 6 by now.
    EXPECT_EQ(stockOf("B").kcsl, 8) << "posted once";
    // Nothing was received on this slip, so the whole 30 is owed.
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINSYE"), 30);
}

TEST_P(SlipFormTest, ANearExpiryBatchAsksAndNoLeavesTheStockAsItWas)
{
    // Y1 warns 90 days before expiry; N expires 30 days after the slip's date.
    batch("N", 4, QDate(2027, 1, 20), {}, "Y1");
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y1"));
    // N expires before P1, so it is the batch offered first. The test means nothing with another
    // batch, hence the assertion.
    ASSERT_EQ(field(form.SQL_MX, "SCPH"), QStringLiteral("N"));
    type(form.SQL_MX, "XS", QStringLiteral("2"));
    const QString question = QStringLiteral("当前行的药品31天后即将过期！，您确信要销售吗？");
    // Answering no stops the audit before any posting, and both the stock and the customer's
    // balance must show that.
    responder.expectMessage(question, ui::Answer::No);
    form.btOKClick();
    const QString id = form.Edit_ID->text();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F")) << "stored by the audit's save, not audited";
    EXPECT_EQ(stockOf("N", "Y1").kcsl, 4);
    EXPECT_EQ(stockOf("N", "Y1").kysl, 4);
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINSYE"), 0);

    // The earlier answer is not remembered; a second audit asks again.
    responder.expectMessage(question, ui::Answer::Yes);
    form.btOKClick();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("T"));
    EXPECT_EQ(stockOf("N", "Y1").kcsl, 2);
}

// ---- strict GSP ----------------------------------------------------------------------------------

TEST_P(SlipFormTest, UnderStrictGspOnlyTheReviewFormAuditsAndItNeedsTheReviewFields)
{
    // Set before any form is built, so both the entry form and the review form start under the
    // strict flow.
    core::Settings().StrictGspFlow = true;
    insert(QStringLiteral("GSP_Customer"), {{"DWBM", "C01"}, {"SHR", "管理员"}});
    insert(QStringLiteral("GSP_FirstMedicine"), {{"YPBM", "Y2"}, {"SHR", "管理员"}});
    ScriptedResponder responder;
    QString id;
    {
        // The entry form is closed before the review form opens the same slip.
        TFormXS_XSD form;
        form.tbADDClick();
        ASSERT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("C01"));
        type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
        // Stops here if the strict flow turned the drug away, since the button and review checks
        // need a line.
        ASSERT_EQ(field(form.SQL_MX, "YPBM"), QStringLiteral("Y2"));
        EXPECT_TRUE(field(form.SQL_MX, "FHJL").isEmpty()) << "left to the reviewer";
        EXPECT_FALSE(form.btOK->isEnabled());
        EXPECT_FALSE(form.btNotOK->isEnabled());
        responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
        form.tbSaveClick();
        id = form.Edit_ID->text();
        // Saving does not release the audit button either, unlike in the normal flow.
        EXPECT_FALSE(form.btOK->isEnabled());
    }
    ASSERT_EQ(stored(id, "SH"), QStringLiteral("F"));

    // Opens the stored slip by its number; with no parent given, the pointer is the form's one
    // owner.
    std::unique_ptr<TFormXS_XSD> review = TFormXS_XSD::CreateForReview(nullptr, id);
    ASSERT_TRUE(review->HeaderOpen());
    EXPECT_TRUE(review->windowTitle().endsWith(QStringLiteral("复核 ( 单号: ") + id + QStringLiteral(" )")))
        << review->windowTitle().toStdString();
    ASSERT_TRUE(review->btOK->isEnabled());
    // The last item missing is told; filling them one by one moves the refusal forward.
    const struct
    {
        // Null on the first pass, which tries the audit with none of the three columns filled.
        // Each later pass fills one more and expects the next refusal.
        const char *fill;
        const char *refusal;
    } steps[] = {{nullptr, "当前行的[包装情况]还没有填写呢！"},
                 {"BZQK", "当前行的[质量状况]还没有填写呢！"},
                 {"ZLZK", "当前行的[复核结论]还没有填写呢！"}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.refusal);
        if (s.fill) {
            review->SQL_MX.First();
            review->SQL_MX.FieldByName(QLatin1String(s.fill)).SetAsString(QStringLiteral("合格"));
            review->SQL_MX.Post();
        }
        responder.expectMessage(QString::fromUtf8(s.refusal), ui::Answer::Ok);
        review->btOKClick();
        EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
        // A refused review must not have moved any stock.
        EXPECT_EQ(stockOf("A").kcsl, 3);
    }
    // Two of the columns are filled by now, so the conclusion FHJL is what this still has to
    // supply.
    review->btAllPassedClick();
    review->btOKClick();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("T"));
    // The line kept its starting quantity of one, so A goes from 3 to 2.
    EXPECT_EQ(stockOf("A").kcsl, 2);
    EXPECT_EQ(text(QStringLiteral("select FHJL from XSD_MX where ID=?"), {id}), QStringLiteral("合格"));
}

TEST_P(SlipFormTest, DrugsOfTheMarketingClassHAreDrawnInRed)
{
    // Marked before the drug is entered, so the line is made from a drug already in the class.
    main().execute(QStringLiteral("update BM_YP set YXFL='H' where BM='Y2'"));
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y1"));
    // Starts a second line; without it, the entry below would replace Y1 on the current one.
    form.SQL_MX.Append();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    form.SQL_MX.Post();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2);
    // Grid rows count from 0 while record numbers count from 1. An invalid colour means the row
    // has none of its own.
    EXPECT_FALSE(form.DBGridEh1->rowTextColor(0).isValid());
    EXPECT_EQ(form.DBGridEh1->rowTextColor(1), QColor(Qt::red));
}

// ---- promotions ------------------------------------------------------------------------------

TEST_P(SlipFormTest, AQuantityEditAddsAndRemovesTheGiftLineAndDeletingTheLineTakesItAlong)
{
    // Sets one free piece for ten sold, in all departments, over a period wide enough that the day
    // of the test run does not matter.
    insert(QStringLiteral("BM_ZPCX"), {{"BM", "S1"}, {"MC", "买十送一"}, {"LX", "0"}, {"BMBM", "ALL"}, {"QY_FLAG", "T"},
                                       {"PTKH", "1"}, {"HYKH", "1"}, {"MZSL", 10}, {"ZSSL", 1},
                                       {"QSSJ", QDateTime(QDate(2020, 1, 1), QTime(0, 0))},
                                       {"JZSJ", QDateTime(QDate(2099, 12, 31), QTime(0, 0))}});
    // The scheme reaches a drug through this table, so without the row Y2 would have no gift.
    insert(QStringLiteral("YP_ZPCX"), {{"BMBM", "ALL"}, {"YPBM", "Y2"}, {"ZPCX", "S1"}});
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    // The line carries the scheme as soon as the drug is entered, well before the quantity earns
    // anything.
    EXPECT_EQ(field(form.SQL_MX, "ZPCX"), QStringLiteral("S1"));
    // 12 over the batches A and B: one gift for the drug's 12, free.
    type(form.SQL_MX, "XS", QStringLiteral("12"));
    // Neither line reaches ten alone, so the scheme has to count the drug's total. B has 10
    // pieces, of which 9 are sold, and the gift takes the last one.
    EXPECT_EQ(split(form.SQL_MX), (QStringList{QStringLiteral("A:3/3"), QStringLiteral("B:9/9"), QStringLiteral("B:1/1")}));
    form.SQL_MX.SetRecNo(3);
    EXPECT_EQ(field(form.SQL_MX, "ZP"), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JE"), 0);
    // Twelve paid pieces at 6; the gift takes stock but adds nothing to the total.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 72);
    // Back to 8 in all: the gift goes.
    form.SQL_MX.SetRecNo(2);
    // The second line goes down to 5, and with A's 3 the total of 8 is below the ten required.
    type(form.SQL_MX, "XS", QStringLiteral("5"));
    EXPECT_EQ(split(form.SQL_MX), (QStringList{QStringLiteral("A:3/3"), QStringLiteral("B:5/5")}));
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 48);
    // 10 again, then the selling line deleted: its gift with it.
    type(form.SQL_MX, "XS", QStringLiteral("7"));
    ASSERT_EQ(form.SQL_MX.RecordCount(), 3);
    form.SQL_MX.SetRecNo(2);
    // Removes the 7 of B together with the gift, leaving A's three pieces for 18.
    form.DeleteLine();
    EXPECT_EQ(split(form.SQL_MX), QStringList{QStringLiteral("A:3/3")});
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 18);
}

TEST_P(SlipFormTest, RepricingReevaluatesTheGiftsAndTheReductionReachesTheAmountDue)
{
    // The columns that both schemes share; each copy then adds its own code, kind and amounts.
    const QVariantMap period{{"BMBM", "ALL"}, {"QY_FLAG", "T"}, {"PTKH", "1"}, {"HYKH", "1"},
                             {"QSSJ", QDateTime(QDate(2020, 1, 1), QTime(0, 0))},
                             {"JZSJ", QDateTime(QDate(2099, 12, 31), QTime(0, 0))}};
    QVariantMap amountOff = period, tiers = period;
    amountOff.insert({{"BM", "S2"}, {"LX", "0"}, {"MZJE", 50}, {"ZSJE", 5}});
    // A scheme of the other kind: from an amount of 10 it takes 2 off the slip as a whole and adds
    // no line.
    tiers.insert({{"BM", "C1"}, {"LX", "1"}, {"JE1", 10}, {"ZS1", 2}});
    insert(QStringLiteral("BM_ZPCX"), amountOff);
    insert(QStringLiteral("BM_ZPCX"), tiers);
    insert(QStringLiteral("YP_ZPCX"), {{"BMBM", "ALL"}, {"YPBM", "Y2"}, {"ZPCX", "S2"}});
    insert(QStringLiteral("YP_ZPCX"), {{"BMBM", "01"}, {"YPBM", "Y1"}, {"ZPCX", "C1"}});
    ScriptedResponder responder;
    TFormXS_XSD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    type(form.SQL_MX, "YPBM", QStringLiteral("Y2"));
    type(form.SQL_MX, "XS", QStringLiteral("10"));
    // Finds the gift line and gives its amount as text, so that "none" cannot be confused with an
    // amount of 0. It moves the current row, which is why the test goes to the last line before
    // adding another.
    auto gift = [&form]() -> QString {
        for (int row = 1; row <= form.SQL_MX.RecordCount(); ++row) {
            form.SQL_MX.SetRecNo(row);
            if (field(form.SQL_MX, "ZP") == QLatin1String("T"))
                return QString::number(figure(form.SQL_MX, "JE"));
        }
        return QStringLiteral("none");
    };
    EXPECT_EQ(gift().toStdString(), "-5"); // 60 at retail
    // Ten pieces make 60, which passes the threshold of 50, and the gift line takes 5 off.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 55);

    // A line of the combination scheme: its reduction is in the amount due at once.
    form.SQL_MX.Last();
    form.SQL_MX.Append();
    type(form.SQL_MX, "YPBM", QStringLiteral("Y1"));
    type(form.SQL_MX, "XS", QStringLiteral("2"));
    // Two of Y1 at 6 add 12 to the 55. The reduction of 2 goes into TJE and not into a line, so
    // the total stays 67 and the due is 65.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 67);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "TJE"), 2);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "YJS"), 65);

    // Wholesale: Y2 comes to 40, under the threshold, and its gift goes.
    type(form.SQL_ZB, "LX", QStringLiteral("批发"));
    EXPECT_EQ(gift().toStdString(), "none");
    type(form.SQL_ZB, "LX", QStringLiteral("零售"));
    // Back at retail Y2 comes to 60 again, so the gift has to be added anew and not merely kept.
    EXPECT_EQ(gift().toStdString(), "-5");
}

// Runs the tests above once for each database engine; engine() tells a test which one it is on.
LUMORA_INSTANTIATE_ENGINES(SlipFormTest);

} // namespace
