/*
 * Tests the split of whole drug units into loose ones below the document form: first the check
 * that completes and judges a definition, then the document engine against a database, and once
 * the definition dialog. The first two tests need no database; the SplitTest cases run through the
 * fixture, which stores a definition, builds a document from it and reads lines and stock back.
 * The order matters: drugs and their definition must exist before the lines are built, and stock
 * before an audit. Expected amounts are worked out by hand, so a change in rounding or in which
 * line takes the difference shows here.
 */
#include "inventory/split/split_definition.h"
#include "inventory/split/split_definition_form.h"
#include "inventory/split/split_document.h"
#include "inventory/frame/tests/inventory_fixture.h"

#include "core/figures/numbering.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "platform/db/dataset.h"

#include <QDateTime>
#include "testing/books.h"
#include "testing/responder.h"

using namespace lumora;
using namespace lumora::inventory;
using namespace lumora::documents;
using lumora::inventory::testing::Stock;

namespace {

// A percent of 0 stands for a share left empty, which CheckSplitDefinition fills in; a test that
// omits it relies on that filling.
SplitShare share(const char *drug, double quantity, double percent = 0)
{
    SplitShare s;
    s.looseDrug = QLatin1String(drug);
    s.quantity = quantity;
    s.share = percent;
    return s;
}

// An empty share gets 100 divided by the number of all rows, not of the empty ones, and an empty
// last row takes what is left. With 50, 0, 0 the second row gets 100 / 3 = 33.33 and the third 100
// - 83.33 = 16.67. Seven empty rows give six times 14.29 = 85.74 and leave 14.26. Typed shares are
// not adjusted, so 40 and 50 stay at 90 and are refused.
TEST(SplitDefinition, EmptySharesAreFilledAndTheTotalMustBeAHundred)
{
    const struct
    {
        const char *name;
        QList<double> shares;
        QList<double> saved; // empty: refused for the total
    } cases[] = {
        {"three empty", {0, 0, 0}, {33.33, 33.33, 33.34}},
        {"50 then two empty", {50, 0, 0}, {50, 33.33, 16.67}},
        {"100 then empty keeps 0", {100, 0}, {100, 0}},
        {"40 and 50", {40, 50}, {}},
        {"seven empty", {0, 0, 0, 0, 0, 0, 0}, {14.29, 14.29, 14.29, 14.29, 14.29, 14.29, 14.26}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<SplitShare> rows;
        // Each row gets its own code, S0, S1 and so on, and a quantity of 1, so that no other
        // refusal can come before the one for the total. The temporary byte array lives until the
        // end of the statement, long enough for share() to copy its text.
        for (int i = 0; i < c.shares.size(); ++i)
            rows << share(QByteArray("S" + QByteArray::number(i)).constData(), 1, c.shares[i]);
        // The check writes the filled shares into the rows it is given, which is why the loop
        // below reads them from `rows` and not from the result.
        const SplitCheck check = CheckSplitDefinition(QStringLiteral("W"), rows);
        if (c.saved.isEmpty()) {
            EXPECT_EQ(check.refusal, QStringLiteral("[分摊成本比例]的合计不等于100！"));
            continue;
        }
        EXPECT_TRUE(check.refusal.isEmpty()) << check.refusal.toStdString();
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_DOUBLE_EQ(rows[i].share, c.saved[i]) << i;
    }
    // No rows at all is accepted although the total is 0: this is how a definition is emptied, as
    // the storage test does by saving an empty list.
    QList<SplitShare> none;
    EXPECT_TRUE(CheckSplitDefinition(QStringLiteral("W"), none).refusal.isEmpty());
}

// The reported row counts from 0. Where a row lacks both drug and quantity the drug is named
// first, and for a repeated drug the later row is named: A, B, A gives row 2.
TEST(SplitDefinition, TheFirstIncompleteRepeatedOrSelfRowIsNamed)
{
    const struct
    {
        const char *name;
        QList<SplitShare> rows;
        QString refusal;
        int row;
    } cases[] = {
        {"no drug and no quantity", {share("A", 1), share("", 0)}, QStringLiteral("当前行的[药品编码]还没有填写呢！"), 1},
        {"no quantity", {share("A", 0)}, QStringLiteral("当前行的[数量]还没有填写呢！"), 0},
        {"a repeated loose drug", {share("A", 1), share("B", 1), share("A", 2)}, QStringLiteral("当前行的[药品编码]重复！"), 2},
        {"the whole drug itself", {share("A", 1), share("W", 1)}, QStringLiteral("拆零药品不能是被拆零药品本身！"), 1},
    };
    // Taken by copy because the check needs rows it can write to, and the table is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const SplitCheck check = CheckSplitDefinition(QStringLiteral("W"), c.rows);
        EXPECT_EQ(check.refusal, c.refusal);
        EXPECT_EQ(check.row, c.row);
    }
}

class SplitTest : public lumora::inventory::testing::InventoryTest
{
protected:
    void SetUp() override
    {
        InventoryTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // document() looks the split kind up and dereferences the result, so the kind has to be
        // registered before any test body runs.
        RegisterSplitKind();
    }

    // Creates the whole drug and its loose drugs, then stores the definition. A failed assertion
    // leaves this helper but not the calling test.
    void define(const QString &whole, const QList<SplitShare> &rows)
    {
        drug(whole);
        for (const SplitShare &r : rows)
            drug(r.looseDrug);
        // The check runs on a copy, and that copy is saved, so empty shares reach the table with
        // their filled values.
        QList<SplitShare> checked = rows;
        ASSERT_TRUE(CheckSplitDefinition(whole, checked).refusal.isEmpty());
        SaveSplitDefinition(main(), whole, checked);
    }

    // A new split document of the whole drug's batch in department 01, warehouse 0101, its lines
    // built for `quantity` units at `price`.
    DocumentEngine &document(const QString &whole, const QString &batch, double quantity, double price,
                             const QString &cb = QStringLiteral("M"))
    {
        // The engine is held by pointer in the fixture, so the returned reference stays valible
        // when a test asks for further documents and the list grows.
        m_engines.push_back(std::make_unique<DocumentEngine>(*FindDocumentKind(kSplitKind), main()));
        DocumentEngine &e = *m_engines.back();
        const QString number = core::NewDocumentNumber(kSplitKind);
        e.open(number);
        e.create(number);
        // The header is filled field by field, as no form is there to look up the drug or work out
        // the amount. The map is walked in key order, not in the order written here, so no value
        // may depend on another being set first.
        const QVariantMap values{{"BMBM", "01"},   {"BMMC", "总部"},  {"CKBM", "0101"},    {"CKMC", "主仓库"},
                                 {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"YPBM", whole}, {"YPMC", "整药" + whole},
                                 {"CB", cb},         {"SCPH", batch},   {"SL", quantity}, {"DJ", price},
                                 {"JE", core::roundHalfAway(quantity * price, 2)}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            e.header().FieldByName(it.key()).SetValue(it.value());
        e.header().Post();
        // The lines come from the stored definition and the header's values. A drug without a
        // definition gets none, which the save test uses for its first case.
        BuildSplitLines(e);
        return e;
    }

    // Rows count from 1, and the last one is left current. A test that then edits a line must move
    // to it first.
    static QList<double> column(DocumentEngine &e, const char *name)
    {
        QList<double> values;
        for (int row = 1; row <= e.lines().RecordCount(); ++row) {
            e.lines().SetRecNo(row);
            values << FieldNumber(e.lines(), name);
        }
        return values;
    }
};

// Saved as C, A, B and loaded as A, B, C: the order of entry is not kept. B was left empty, but C
// and A already make 60 + 40 = 100, so it is stored with a share of 0.
TEST_P(SplitTest, TheDefinitionIsStoredInOneOrderAndReplacedWhole)
{
    define(QStringLiteral("W"), {share("C", 2, 60), share("A", 1, 40), share("B", 3)});
    QList<SplitShare> rows = LoadSplitDefinition(main(), QStringLiteral("W"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].looseDrug, QStringLiteral("A"));
    EXPECT_EQ(rows[2].looseDrug, QStringLiteral("C"));
    EXPECT_DOUBLE_EQ(rows[1].quantity, 3);
    // The last row found the total at 100 already.
    EXPECT_DOUBLE_EQ(rows[1].share, 0);
    EXPECT_DOUBLE_EQ(rows[2].share, 60);
    SaveSplitDefinition(main(), QStringLiteral("W"), {});
    EXPECT_TRUE(LoadSplitDefinition(main(), QStringLiteral("W")).isEmpty());
}

// For W3 each share of 10.00 rounds to 3.33, together 9.99, and the first line takes the missing
// 0.01 as 3.34. For W2, 3.33 and 6.67 already make 10.00 and nothing is moved.
TEST_P(SplitTest, TheLinesCarryTheSharesAndTheFirstTakesTheRoundingDifference)
{
    define(QStringLiteral("W2"), {share("A", 1, 33.33), share("B", 1, 66.67)});
    define(QStringLiteral("W3"), {share("C", 1, 33.33), share("D", 2, 33.33), share("E", 1, 33.34)});
    EXPECT_EQ(column(document(QStringLiteral("W2"), {}, 1, 10), "JE"), (QList<double>{3.33, 6.67}));
    DocumentEngine &three = document(QStringLiteral("W3"), {}, 1, 10);
    EXPECT_EQ(column(three, "JE"), (QList<double>{3.34, 3.33, 3.33}));
    EXPECT_EQ(column(three, "SL"), (QList<double>{1, 2, 1}));
    // The prices do not follow the correction: the first line keeps 3.33 although its amount is
    // 3.34. The second has two units, so its price is half its amount, rounded to 1.67.
    EXPECT_EQ(column(three, "DJ"), (QList<double>{3.33, 1.67, 3.33}));

    // Quantity 1 → 3: every line × 3, the amounts from 30.00.
    three.header().FieldByName(QStringLiteral("SL")).SetAsFloat(3);
    // The header's amount is worked out again as 3 × 10 = 30. The shares then give 9.999, 9.999
    // and 10.002, each rounded to 10.00, so this time no difference is left over.
    RecalculateSplitLines(three);
    EXPECT_DOUBLE_EQ(FieldNumber(three.header(), "JE"), 30);
    EXPECT_EQ(column(three, "SL"), (QList<double>{3, 6, 3}));
    EXPECT_EQ(column(three, "JE"), (QList<double>{10, 10, 10}));

    // Another batch keeps the 3 whole units.
    three.header().FieldByName(QStringLiteral("SCPH")).SetAsString(QStringLiteral("P2"));
    three.header().FieldByName(QStringLiteral("DJ")).SetAsFloat(5);
    three.header().FieldByName(QStringLiteral("JE")).SetAsFloat(15);
    // A rebuild takes the price and amount the caller has put in the header, here 5 and 15, and
    // multiplies the definition's quantities by the header's 3.
    BuildSplitLines(three);
    EXPECT_EQ(column(three, "SL"), (QList<double>{3, 6, 3}));
    EXPECT_EQ(column(three, "JE"), (QList<double>{5, 5, 5}));
    three.lines().SetRecNo(2);
    EXPECT_EQ(FieldText(three.lines(), "SCPH"), QStringLiteral("P2"));

    // A typed line amount returns to what keeps the sum; a typed price moves its amount, the same.
    three.lines().SetRecNo(3);
    three.lines().FieldByName(QStringLiteral("JE")).SetAsFloat(7);
    BalanceSplitLines(three);
    EXPECT_EQ(column(three, "JE"), (QList<double>{5, 5, 5}));
    three.lines().SetRecNo(2);
    three.lines().FieldByName(QStringLiteral("DJ")).SetAsFloat(1);
    // The new price first makes the line's amount 6 × 1 = 6, then the sum of 16 against 15 takes 1
    // off the same line.
    SplitLinePriceChanged(three);
    EXPECT_EQ(column(three, "JE"), (QList<double>{5, 5, 5}));
}

// An empty batch is refused for CB "A" alone; the third case has CB "M" and the same empty batch,
// and gets as far as the quantity.
TEST_P(SplitTest, TheSaveNamesWhatIsMissing)
{
    define(QStringLiteral("W"), {share("A", 1, 100)});
    drug(QStringLiteral("X"));
    const struct
    {
        const char *name;
        QString drug, batch, cb;
        double quantity;
        QString refusal;
    } cases[] = {
        {"no definition", "X", "", "M", 1, QStringLiteral("还没有填写拆零药品明细呢！")},
        {"a batch-kept drug without batch", "W", "", "A", 1, QStringLiteral("还没有填写[生产批号]呢！")},
        {"no quantity", "W", "", "M", 0, QStringLiteral("[拆零数量]不正确！")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentEngine &e = document(c.drug, c.batch, c.quantity, 10, c.cb);
        const Outcome o = e.save(SaveMode::Button);
        EXPECT_EQ(o.text, c.refusal);
    }
}

// One unit of five leaves W with 4 and 40.00, and its 10.00 is divided into 3.33 and 6.67. A's
// cost price is 3.33 / 2 = 1.665, rounded to 1.67. The loose stock keeps the whole drug's batch
// number.
TEST_P(SplitTest, TheAuditMovesTheCostOverAndTheCancelPutsItBack)
{
    define(QStringLiteral("W"), {share("A", 2, 33.33), share("B", 5, 66.67)});
    putStock(QStringLiteral("W"), QStringLiteral("P1"), 5, 50);
    DocumentEngine &e = document(QStringLiteral("W"), QStringLiteral("P1"), 1, 10);
    ASSERT_TRUE(e.save(SaveMode::Button).done());
    // Taken after the stock is seeded and before the audit, so that CheckBooks can set the seeded
    // rows apart from what the audit itself posts.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    const Outcome audited = e.audit(PostingInput::fromSession());
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();
    EXPECT_EQ(storedState(kSplitKind, e.number()), QStringLiteral("T"));
    const Stock whole = *stock(QStringLiteral("W"), QStringLiteral("P1"));
    EXPECT_DOUBLE_EQ(whole.kysl, 4);
    EXPECT_DOUBLE_EQ(whole.kcje, 40);
    const Stock a = *stock(QStringLiteral("A"), QStringLiteral("P1"));
    EXPECT_DOUBLE_EQ(a.kcsl, 2);
    EXPECT_DOUBLE_EQ(a.kcje, 3.33);
    EXPECT_DOUBLE_EQ(a.cbjj, 1.67);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"), QStringLiteral("P1"))->kcje, 6.67);
    EXPECT_EQ(main().scalar(QStringLiteral("select HWBH from KC_KCDTB where YPBM='B'")).toString(), QStringLiteral("H-B"));
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    // The cancel returns the full 50.00 to W. The loose rows are still there afterwards, with
    // nothing in them.
    const Outcome cancelled = e.cancel(PostingInput::fromSession());
    ASSERT_TRUE(cancelled.done()) << cancelled.text.toStdString();
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("W"), QStringLiteral("P1"))->kcje, 50);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("P1"))->kysl, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"), QStringLiteral("P1"))->kcje, 0);
}

TEST_P(SplitTest, MoreThanIsAvailableOrACancelAfterLooseUnitsWereSoldChangesNothing)
{
    define(QStringLiteral("W"), {share("A", 2, 50), share("B", 1, 50)});
    putStock(QStringLiteral("W"), QStringLiteral("P1"), 2, 20);
    // Three units are asked of a batch of two. The document is not saved first: the audit stores
    // it, and the refusal leaves it stored as not audited.
    DocumentEngine &tooMany = document(QStringLiteral("W"), QStringLiteral("P1"), 3, 10);
    const Outcome refused = tooMany.audit(PostingInput::fromSession());
    EXPECT_EQ(refused.status, Outcome::Status::Failed);
    EXPECT_TRUE(refused.text.contains(QStringLiteral("审核通过后，拆零药品的可用库存数量(2)将为负数！"))) << refused.text.toStdString();
    EXPECT_EQ(storedState(kSplitKind, tooMany.number()), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("W"), QStringLiteral("P1"))->kysl, 2);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from KC_KCDTB where YPBM in ('A','B') and KCSL<>0")).toInt(), 0);

    // Two whole units give 4 of A and 2 of B; 3 of A sold, so the cancel (A is posted last) fails
    // after W and B were already moved back inside its transaction.
    DocumentEngine &e = document(QStringLiteral("W"), QStringLiteral("P1"), 2, 10);
    ASSERT_TRUE(e.audit(PostingInput::fromSession()).done());
    // Stands in for the sale. A received half of 20.00 for 4 units, 2.50 each, so the one unit
    // left is worth 2.50. The cancel needs all 4 back.
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=1, KYSL=1, KCJE=2.5 where YPBM='A'"));
    const Outcome cancel = e.cancel(PostingInput::fromSession());
    EXPECT_EQ(cancel.status, Outcome::Status::Failed);
    EXPECT_TRUE(cancel.text.contains(QStringLiteral("取消审核后，当前行药品的可用库存数量(1)将为负数！"))) << cancel.text.toStdString();
    EXPECT_EQ(storedState(kSplitKind, e.number()), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("W"), QStringLiteral("P1"))->kysl, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"), QStringLiteral("P1"))->kysl, 2);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("P1"))->kysl, 1);
}

TEST_P(SplitTest, TheDialogFillsTheSharesAndRefusesAWrongTotal)
{
    drug(QStringLiteral("W"));
    drug(QStringLiteral("LA01"));
    drug(QStringLiteral("LB01"));
    TFormYPSplit dialog(nullptr, QStringLiteral("W"));
    EXPECT_TRUE(dialog.windowTitle().startsWith(QStringLiteral("药品拆零定义 － 品名：药品W 单位：")));
    db::Dataset &rows = dialog.Rows();
    lumora::testing::ScriptedResponder responder;
    for (const char *code : {"LA01", "LB01"}) {
        ASSERT_TRUE(rows.Append());
        // SetText goes through the field's text handler, which looks the code up and fills the
        // drug's name.
        rows.FieldByName(QStringLiteral("SPLIT_YPBM")).SetText(QLatin1String(code));
        EXPECT_EQ(FieldText(rows, "YPMC"), QStringLiteral("药品") + QLatin1String(code));
    }
    rows.FieldByName(QStringLiteral("CBBL")).SetAsFloat(50);
    rows.First();
    // LB01 has 50 and LA01 now 40, so the total is 90. Neither is empty, so nothing can be filled,
    // and the refusal must leave the table without rows.
    rows.FieldByName(QStringLiteral("CBBL")).SetAsFloat(40);
    responder.expectMessage(QStringLiteral("[分摊成本比例]的合计不等于100！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    EXPECT_FALSE(dialog.tbSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from YP_SPLIT")).toInt(), 0);

    rows.First();
    // Setting both shares back to 0 makes them empty again, and the save fills them as 50 and 50.
    rows.FieldByName(QStringLiteral("CBBL")).SetAsFloat(0);
    rows.Last();
    rows.FieldByName(QStringLiteral("CBBL")).SetAsFloat(0);
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    ASSERT_TRUE(dialog.tbSaveClick());
    const QList<SplitShare> stored = LoadSplitDefinition(main(), QStringLiteral("W"));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_DOUBLE_EQ(stored[0].share, 50);
    EXPECT_DOUBLE_EQ(stored[1].share, 50);
    // No quantity was entered in this test, so the 1 is what a new row starts with.
    EXPECT_DOUBLE_EQ(stored[1].quantity, 1);
}

TEST_P(SplitTest, TheDrugTakesItsEarliestBatchAndTheSlipHandsBackOnlyAnAuditedSplit)
{
    define(QStringLiteral("W"), {share("A", 2, 100)});
    // The batch expiring later is stored first, and P0 is given no expiry date. P1 being chosen
    // shows that neither the order of storing nor a missing date puts a batch in front.
    putStock(QStringLiteral("W"), QStringLiteral("P2"), 5, 60, QDateTime(QDate(2029, 1, 1), QTime()));
    putStock(QStringLiteral("W"), QStringLiteral("P1"), 5, 50, QDateTime(QDate(2028, 1, 1), QTime()));
    putStock(QStringLiteral("W"), QStringLiteral("P0"), 5, 40);
    drug(QStringLiteral("X"));
    putStock(QStringLiteral("X"), QStringLiteral("Q1"), 1, 1);
    drug(QStringLiteral("Y"));

    DocumentEngine &e = document(QStringLiteral("Y"), {}, 1, 0);
    EXPECT_EQ(EnterSplitDrug(e, QStringLiteral("01"), QStringLiteral("Y")), kNoAvailableStock);
    EXPECT_TRUE(e.lines().IsEmpty());
    // Stock without a definition still puts the drug and its batch into the header; the returned
    // text tells the caller that there are no lines.
    EXPECT_EQ(EnterSplitDrug(e, QStringLiteral("01"), QStringLiteral("X")), kNoSplitDefinition);
    EXPECT_EQ(FieldText(e.header(), "SCPH"), QStringLiteral("Q1"));
    EXPECT_TRUE(e.lines().IsEmpty());

    ASSERT_EQ(EnterSplitDrug(e, QStringLiteral("01"), QStringLiteral("W")), QString());
    EXPECT_EQ(FieldText(e.header(), "SCPH"), QStringLiteral("P1"));
    // The price is the batch's cost per unit, 50 / 5 = 10, for the one unit the document was made
    // with. P2 below gives 60 / 5 = 12 in the same way.
    EXPECT_DOUBLE_EQ(FieldNumber(e.header(), "JE"), 10);
    EXPECT_EQ(column(e, "SL"), (QList<double>{2}));
    // A typed batch without a row takes the purchase price.
    ASSERT_EQ(EnterSplitBatch(e, QStringLiteral("01"), QStringLiteral("NEW")), QString());
    EXPECT_DOUBLE_EQ(FieldNumber(e.header(), "DJ"), 1);
    ASSERT_EQ(EnterSplitBatch(e, QStringLiteral("01"), QStringLiteral("P2")), QString());
    EXPECT_DOUBLE_EQ(FieldNumber(e.header(), "JE"), 12);
    e.lines().First();
    EXPECT_EQ(FieldText(e.lines(), "SCPH"), QStringLiteral("P2"));

    ASSERT_TRUE(e.save(SaveMode::Button).done());
    // A saved document hands nothing back yet; the results are filled once it is audited.
    EXPECT_EQ(SplitResults(e).splitDrug, QString());
    ASSERT_TRUE(e.audit(PostingInput::fromSession()).done());
    const SplitSlipResults r = SplitResults(e);
    EXPECT_EQ(r.splitDrug, QStringLiteral("W"));
    EXPECT_EQ(r.looseDrug, QStringLiteral("A"));
    EXPECT_EQ(r.looseBatch, QStringLiteral("P2"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("P2"))->kcje, 12);
}

TEST_P(SplitTest, TwoWindowsOnOneDocumentPostItOnce)
{
    define(QStringLiteral("W"), {share("A", 2, 100)});
    putStock(QStringLiteral("W"), QStringLiteral("P1"), 5, 50);
    DocumentEngine &first = document(QStringLiteral("W"), QStringLiteral("P1"), 1, 10);
    ASSERT_TRUE(first.save(SaveMode::Button).done());
    // Opened before the first engine audits, so this one still holds the document as not audited.
    // Its audit has to go by the stored state; posting twice would leave W at 3 and A at 4.
    DocumentEngine second(*FindDocumentKind(kSplitKind), main());
    ASSERT_TRUE(second.open(first.number()));
    ASSERT_TRUE(first.audit(PostingInput::fromSession()).done());
    EXPECT_EQ(second.audit(PostingInput::fromSession()).status, Outcome::Status::StateChanged);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("W"), QStringLiteral("P1"))->kysl, 4);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("P1"))->kysl, 2);
}

// The TEST_P cases run only through this instantiation, once for each engine it supplies; the two
// plain TEST cases do not depend on it.
LUMORA_INSTANTIATE_ENGINES(SplitTest);

} // namespace
