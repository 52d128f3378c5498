/*
 * Runs the assembly and cost adjustment documents on a DocumentEngine directly, without a form.
 * The fixtures' helpers fill a header and build the lines from the seeded stock; the tests then
 * save, audit and cancel, and compare the stock rows with amounts worked out by hand. Stock has to
 * be seeded before a helper is called, because the lines are built inside it, and a document is
 * saved before it is posted. Changes made by SQL between these steps play the part of other users'
 * sales, deliveries and vouchers.
 */
#include "inventory/assembly/assembly.h"
#include "inventory/assembly/cost_adjustment.h"
#include "inventory/frame/tests/inventory_fixture.h"

#include "core/figures/numbering.h"
#include "forms/documents/fields.h"
#include "platform/db/dataset.h"
#include "testing/books.h"

using namespace lumora;
using namespace lumora::inventory;
using namespace lumora::documents;
using lumora::inventory::testing::Stock;

namespace {

// One expected or actual part line, reduced to what the spreading over batches decides.
struct PartLine
{
    QString drug;
    double quantity;
    // Empty for a drug kept without batches and for a quantity that no batch covers.
    QString batch;
    // The stock row's value over its quantity, or the drug's purchase price where no stock covers
    // the line.
    double price;
};

// Kits and parts are seeded by each test itself, so the same definition can be tried against
// different stock.
class AssemblyTest : public lumora::inventory::testing::InventoryTest
{
protected:
    // Kit K of 2 × A and 1 × B, and the part C not kept in stock when `withC`.
    void defineKit(bool withC = false)
    {
        drug(QStringLiteral("K"), QStringLiteral("A"));
        drug(QStringLiteral("A"), QStringLiteral("A"), 3);
        drug(QStringLiteral("B"), QStringLiteral("M"), 2);
        // B is defined before A, yet the tests expect A's lines first: the order of insertion does
        // not set the order of the lines.
        insert(QStringLiteral("YP_ASS"), {{"YPBM", "K"}, {"ASS_YPBM", "B"}, {"YPMC", "药品B"}, {"ASS_NUM", 1}});
        insert(QStringLiteral("YP_ASS"), {{"YPBM", "K"}, {"ASS_YPBM", "A"}, {"YPMC", "药品A"}, {"ASS_NUM", 2}});
        if (withC) {
            drug(QStringLiteral("C"), QStringLiteral("N"), 1);
            insert(QStringLiteral("YP_ASS"), {{"YPBM", "K"}, {"ASS_YPBM", "C"}, {"YPMC", "药品C"}, {"ASS_NUM", 1}});
        }
    }

    // A new assembly of `units` kits K in warehouse 0101, its lines built from the definition.
    DocumentEngine &assembly(double units, double feePerUnit = 0, QString *built = nullptr)
    {
        // The fixture owns the engine, so the returned reference stays valid after this call. Held
        // by pointer, the engines do not move when a later call adds another one.
        m_engines.push_back(std::make_unique<DocumentEngine>(InventoryKind(kAssemblyKind), main()));
        DocumentEngine &e = *m_engines.back();
        const QString number = core::NewDocumentNumber(e.kind().numberKind());
        e.open(number);
        e.create(number);
        const QVariantMap values{{"BMBM", "01"}, {"BMMC", "总部"}, {"CKBM", "0101"}, {"CKMC", "主仓库"},
                                 {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"YPBM", "K"}, {"YPMC", "药品K"},
                                 {"CB", "A"}, {"SCPH", "KIT1"}, {"YXQX", 0}, {"SL", units}, {"ASS_FY", feePerUnit}};
        // A QVariantMap iterates in the order of its keys, not as written above, so the result
        // must not depend on which column is set first.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            e.header().FieldByName(it.key()).SetValue(it.value());
        // Both calls come after the header is filled: the fee is units × fee a unit, 3 × 1.50 =
        // 4.50, and the lines need the kit, the warehouse and the units.
        ApplyAssemblyFee(e.header());
        const QString text = BuildAssemblyLines(e, QStringLiteral("01"));
        if (built)
            *built = text;
        return e;
    }

    // Moves the engine's current line and leaves it on the last one; a test that goes on to edit a
    // line has to position itself again. Record numbers count from 1.
    QList<PartLine> partLines(DocumentEngine &e)
    {
        QList<PartLine> out;
        for (int row = 1; row <= e.lines().RecordCount(); ++row) {
            e.lines().SetRecNo(row);
            out.push_back({ColumnText(e.lines(), "YPBM"), ColumnNumber(e.lines(), "SL"), ColumnText(e.lines(), "SCPH"),
                           ColumnNumber(e.lines(), "DJ")});
        }
        return out;
    }
};

void expectLines(const QList<PartLine> &actual, const QList<PartLine> &expected)
{
    // Unequal sizes end the comparison here, before the loop could index past the end of the
    // shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        // Adds the row number to a failure, which would otherwise name just two values.
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].drug, expected[i].drug);
        EXPECT_DOUBLE_EQ(actual[i].quantity, expected[i].quantity);
        EXPECT_EQ(actual[i].batch, expected[i].batch);
        EXPECT_DOUBLE_EQ(actual[i].price, expected[i].price);
    }
}

// Builds the same kit against two batches, against one, and without a definition. No document is
// audited, so the stock changes between the steps only through the SQL here.
TEST_P(AssemblyTest, ThePartsAreSpreadOverTheirBatchesEarliestExpiryFirstAndTheRestAtThePurchasePrice)
{
    defineKit();
    // Unit values: A1 4 / 4 = 1.00, B 20 / 10 = 2.00, and A2 below 15 / 10 = 1.50. None of A's
    // batches equals its purchase price of 3, so the price on a line tells where it came from.
    putStock(QStringLiteral("A"), QStringLiteral("A1"), 4, 4, QDate(2027, 1, 1));
    putStock(QStringLiteral("B"), QStringLiteral(""), 10, 20);
    // Three kits need 6 of A: the earlier batch's 4, then 2 of the later one.
    putStock(QStringLiteral("A"), QStringLiteral("A2"), 10, 15, QDate(2028, 1, 1));
    expectLines(partLines(assembly(3)), {{"A", 4, "A1", 1}, {"A", 2, "A2", 1.5}, {"B", 3, "", 2}});

    // With only the first batch the shortfall goes on a line without batch at A's purchase price.
    main().execute(QStringLiteral("delete from KC_KCDTB where SCPH='A2'"));
    // Building lines takes nothing out of stock, so the second document finds all 4 of A1 again.
    // It needs 6, and the missing 2 are priced at 3.
    expectLines(partLines(assembly(3)), {{"A", 4, "A1", 1}, {"A", 2, "", 3}, {"B", 3, "", 2}});

    // A kit without a definition gets no lines.
    DocumentEngine &none = assembly(1);
    main().execute(QStringLiteral("delete from YP_ASS"));
    EXPECT_EQ(BuildAssemblyLines(none, QStringLiteral("01")), QStringLiteral("该药品无组装信息！"));
    EXPECT_TRUE(none.lines().IsEmpty());
}

// Follows the amounts on the header alone, without saving: the fee from the units, the parts from
// the lines, and the kit's price from both.
TEST_P(AssemblyTest, TheKitCostsItsPartsAndTheFeeAndAQuantityChangeReplacesATypedFee)
{
    defineKit();
    // 6 of A at 2.50 and 3 of B at 2.00, B's amount then typed as 5.00: the parts cost 20.00.
    putStock(QStringLiteral("A"), QStringLiteral("A1"), 20, 50);
    putStock(QStringLiteral("B"), QStringLiteral(""), 3, 6);
    DocumentEngine &e = assembly(3, 1.5);
    EXPECT_DOUBLE_EQ(ColumnNumber(e.header(), "FY"), 4.5);
    // The last line is B; its amount is overwritten while quantity and price stay, so the total
    // has to come from the amounts and not from quantity × price.
    e.lines().Last();
    e.lines().Edit();
    e.lines().FieldByName(QStringLiteral("JE")).SetValue(5);
    e.lines().Post();
    // 6 × 2.50 = 15.00 and the typed 5.00. The returned sum is the parts alone; the fee is added
    // in the header's amount.
    EXPECT_DOUBLE_EQ(ApplyAssemblyTotals(e), 20);
    EXPECT_DOUBLE_EQ(ColumnNumber(e.header(), "JE"), 24.5);
    // 24.50 / 3 = 8.1667, kept with two decimals.
    EXPECT_DOUBLE_EQ(ColumnNumber(e.header(), "DJ"), 8.17);

    e.header().FieldByName(QStringLiteral("FY")).SetValue(9);
    e.header().FieldByName(QStringLiteral("SL")).SetValue(2);
    // 2 × 1.50 = 3.00: the fee is worked out afresh from the units, whatever the column held
    // before.
    ApplyAssemblyFee(e.header());
    EXPECT_DOUBLE_EQ(ColumnNumber(e.header(), "FY"), 3);
}

// Includes the part C, which has a cost but no stock. The kit's value is therefore greater than
// what leaves the parts' rows, and the cancel has to undo both sides exactly.
TEST_P(AssemblyTest, TheAuditMakesTheKitFromItsPartsAndTheCancelPutsThemBack)
{
    defineKit(true);
    putStock(QStringLiteral("A"), QStringLiteral("A1"), 20, 50);
    putStock(QStringLiteral("B"), QStringLiteral(""), 3, 6);
    DocumentEngine &e = assembly(3, 1.5);
    ASSERT_TRUE(e.save(SaveMode::Button).done());
    // The number is counted under the assembly's own numbering kind.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LSH where DJLX='ZZD'")).toInt(), 1);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_LSH where DJLX='ASS'")).toInt(), 0);

    // Taken before the audit: the seeded stock has no documents behind it, and this baseline is
    // handed to the check below so that it judges what the audit has changed.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    const Outcome audit = e.post(AuditDirection::Audit, PostingInput::fromSession());
    ASSERT_TRUE(audit.done()) << audit.text.toStdString();
    const Stock kit = *stock(QStringLiteral("K"), QStringLiteral("KIT1"));
    EXPECT_DOUBLE_EQ(kit.kcsl, 3);
    EXPECT_DOUBLE_EQ(kit.kysl, 3);
    // 15.00 + 6.00 of parts in stock, 3.00 of C at its purchase price and 4.50 of fee.
    EXPECT_DOUBLE_EQ(kit.kcje, 28.5);
    // 28.50 / 3.
    EXPECT_DOUBLE_EQ(kit.cbjj, 9.5);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kcsl, 14);
    // 50.00 less 6 × 2.50.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kcje, 35);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"))->kysl, 0);
    // The part not kept in stock is consumed on paper only.
    EXPECT_FALSE(stock(QStringLiteral("C")).has_value());
    EXPECT_FALSE(stock(QStringLiteral("C"), QStringLiteral("")).has_value());
    EXPECT_EQ(storedState(kAssemblyKind, e.number()), QStringLiteral("T"));
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    // A voucher number blocks the cancel.
    main().execute(QStringLiteral("update ASS_ZB set PZH='记-1' where ID=?"), {e.number()});
    // The voucher number was written past the engine; opening the document again reads it into the
    // header before the cancel looks at it.
    e.open(e.number());
    EXPECT_EQ(e.cancel(PostingInput::fromSession()).text, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("K"), QStringLiteral("KIT1"))->kcsl, 3);

    main().execute(QStringLiteral("update ASS_ZB set PZH='' where ID=?"), {e.number()});
    e.open(e.number());
    ASSERT_TRUE(e.cancel(PostingInput::fromSession()).done());
    // The kit's row is kept after the cancel with quantity and value 0, which is why the lookup
    // still finds it.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("K"), QStringLiteral("KIT1"))->kcsl, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("K"), QStringLiteral("KIT1"))->kcje, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kcsl, 20);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kcje, 50);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"))->kcsl, 3);
    EXPECT_EQ(storedState(kAssemblyKind, e.number()), QStringLiteral("F"));
}

// Makes one line fail after others have been posted, so the unchanged rows show that the whole
// posting is undone and not just its last step. The same document is then audited successfully and
// its cancel is refused in turn.
TEST_P(AssemblyTest, AFailingPostingLeavesEveryRowAndTheHeaderAsTheyWere)
{
    drug(QStringLiteral("K"), QStringLiteral("A"));
    drug(QStringLiteral("M1"), QStringLiteral("M"), 3);
    drug(QStringLiteral("M2"), QStringLiteral("M"), 2);
    insert(QStringLiteral("YP_ASS"), {{"YPBM", "K"}, {"ASS_YPBM", "M1"}, {"YPMC", "药品M1"}, {"ASS_NUM", 2}});
    insert(QStringLiteral("YP_ASS"), {{"YPBM", "K"}, {"ASS_YPBM", "M2"}, {"YPMC", "药品M2"}, {"ASS_NUM", 1}});
    // Three kits need 6 of M1 and X holds 4, so 2 go on a line without batch. That gives the three
    // lines expected below.
    putStock(QStringLiteral("M1"), QStringLiteral("X"), 4, 8);
    putStock(QStringLiteral("M2"), QStringLiteral(""), 10, 20);
    // Lines M1 4 of X, M1 2 without batch, M2 3.
    DocumentEngine &e = assembly(3);
    ASSERT_EQ(e.lines().RecordCount(), 3);
    ASSERT_TRUE(e.save(SaveMode::Button).done());
    // Batch X sold down to 1 meanwhile: the first line, posted last after the kit and the other
    // parts, is refused.
    putStock(QStringLiteral("M1"), QStringLiteral(""), 2, 6);
    // The available quantity drops to 1 while the stock quantity stays 4: the refusal goes by what
    // is available.
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=1 where YPBM='M1' and SCPH='X'"));
    EXPECT_EQ(e.post(AuditDirection::Audit, PostingInput::fromSession()).text, QStringLiteral("审核通过后，当前行药品的可用库存数量(1)将为负数！"));
    // The kit had no row before, so a row left here, even with quantity 0, would betray a posting
    // that was not fully undone.
    EXPECT_FALSE(stock(QStringLiteral("K"), QStringLiteral("KIT1")).has_value());
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("M1"))->kysl, 2);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("M1"), QStringLiteral("X"))->kysl, 1);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("M2"))->kcsl, 10);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("M2"))->kcje, 20);
    EXPECT_EQ(storedState(kAssemblyKind, e.number()), QStringLiteral("F"));

    // Kit units sold after the audit refuse its cancel with the kit's own words.
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=4 where YPBM='M1' and SCPH='X'"));
    const Outcome audit = e.post(AuditDirection::Audit, PostingInput::fromSession());
    ASSERT_TRUE(audit.done()) << audit.text.toStdString();
    // Leaves 1 of the 3 units made. The cancel would have to take out 3, more than the 1
    // available.
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=1,KYSL=1 where YPBM='K'"));
    EXPECT_EQ(e.cancel(PostingInput::fromSession()).text, QStringLiteral("取消审核后，组装药品的可用库存数量(1)将为负数！"));
    // Still 10 - 3: the refused cancel has given no part back.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("M2"))->kcsl, 7);
    EXPECT_EQ(storedState(kAssemblyKind, e.number()), QStringLiteral("T"));
}

// Each case starts from a complete assembly and empties one entry, so the refusal can be traced to
// that entry. The last one has a full header but no lines.
TEST_P(AssemblyTest, TheHeaderChecksNameWhatIsMissing)
{
    defineKit();
    putStock(QStringLiteral("A"), QStringLiteral("A1"), 20, 20);
    putStock(QStringLiteral("B"), QStringLiteral(""), 20, 20);
    const struct
    {
        const char *column;
        QVariant value;
        QString refusal;
    } cases[] = {
        {"JBRBM", QString(), QStringLiteral("请先填写[组装人]！")},
        {"YPBM", QString(), QStringLiteral("请先填写[组装药品]！")},
        {"SCPH", QString(), QStringLiteral("还没有填写[生产批号]呢！")},
        {"SL", 0, QStringLiteral("[组装数量]不正确！")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        DocumentEngine &e = assembly(1);
        // Building the lines may leave the header in browse state, where a value cannot be set; a
        // header already being edited is left as it is.
        if (e.header().State() == db::DatasetState::Browse)
            e.header().Edit();
        e.header().FieldByName(QLatin1String(c.column)).SetValue(c.value);
        // Handler and kit are stored as code and name. Both are emptied, so the case stands for a
        // box left blank and not for a code missing beside its name.
        if (QLatin1String(c.column) == QLatin1String("JBRBM"))
            e.header().FieldByName(QStringLiteral("JBRMC")).SetValue(QString());
        if (QLatin1String(c.column) == QLatin1String("YPBM"))
            e.header().FieldByName(QStringLiteral("YPMC")).SetValue(QString());
        EXPECT_EQ(e.save(SaveMode::Button).text, c.refusal);
    }
    DocumentEngine &empty = assembly(1);
    // Deleting shortens the dataset, so the loop asks whether lines remain and does not count
    // rows.
    while (!empty.lines().IsEmpty())
        empty.lines().Delete();
    EXPECT_EQ(empty.save(SaveMode::Button).text, QStringLiteral("还没有填写组装药品明细呢！"));
}

LUMORA_INSTANTIATE_ENGINES(AssemblyTest);

// The counterpart for cost adjustments: the lines come from the stock rows themselves, so a test
// describes its case through putStock alone.
class CostAdjustmentTest : public lumora::inventory::testing::InventoryTest
{
protected:
    // Returns a new, unsaved adjustment for warehouse 0101. The lines are generated last, when the
    // header already names the warehouse, and they reflect the stock at this moment; rows changed
    // later are not picked up.
    DocumentEngine &adjustment()
    {
        m_engines.push_back(std::make_unique<DocumentEngine>(InventoryKind(kCostAdjustmentKind), main()));
        DocumentEngine &e = *m_engines.back();
        const QString number = core::NewDocumentNumber(e.kind().numberKind());
        e.open(number);
        e.create(number);
        const QVariantMap values{{"BMBM", "01"}, {"BMMC", "总部"}, {"CKBM", "0101"}, {"CKMC", "主仓库"},
                                 {"JBRBM", "0000"}, {"JBRMC", "管理员"}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            e.header().FieldByName(it.key()).SetValue(it.value());
        GenerateCostAdjustmentLines(e, QStringLiteral("01"));
        return e;
    }
};

// Seeds the four combinations that matter: no quantity with positive value, no quantity with
// negative value, quantity with value, and neither. The first two alone become lines.
TEST_P(CostAdjustmentTest, ResidualValuesOnEmptyRowsAreClearedAndTheCancelPutsThemBack)
{
    for (const char *d : {"R1", "R2", "R3", "R4"})
        drug(QLatin1String(d));
    putStock(QStringLiteral("R1"), QStringLiteral("P"), 0, 3);
    putStock(QStringLiteral("R2"), QStringLiteral(""), 0, -2);
    // Neither a row with stock nor an empty row without value is listed.
    putStock(QStringLiteral("R3"), QStringLiteral(""), 5, 10);
    putStock(QStringLiteral("R4"), QStringLiteral(""), 0, 0);
    // With no quantity the average cost cannot be derived from the value, so it is set by hand to
    // a figure that differs from the other amounts and can be recognised after the cancel.
    main().execute(QStringLiteral("update KC_KCDTB set CBJJ=1.5 where YPBM='R1'"));
    DocumentEngine &e = adjustment();
    ASSERT_EQ(e.lines().RecordCount(), 2);
    e.lines().First();
    EXPECT_EQ(ColumnText(e.lines(), "YPBM"), QStringLiteral("R1"));
    EXPECT_DOUBLE_EQ(ColumnNumber(e.lines(), "JE"), 3);
    // 3 + (-2) = 1; the total is net, so it may be small or even 0 while the lines are not.
    EXPECT_DOUBLE_EQ(ColumnNumber(e.header(), "ZJE"), 1);
    ASSERT_TRUE(e.save(SaveMode::Button).done());
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select ZJE from TZD_ZB where ID=?"), {e.number()}).toDouble(), 1);

    const Outcome audit = e.post(AuditDirection::Audit, PostingInput::fromSession());
    ASSERT_TRUE(audit.done()) << audit.text.toStdString();
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("R1"), QStringLiteral("P"))->kcje, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("R2"))->kcje, 0);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("R3"))->kcje, 10);
    ASSERT_TRUE(e.cancel(PostingInput::fromSession()).done());
    const Stock r1 = *stock(QStringLiteral("R1"), QStringLiteral("P"));
    EXPECT_DOUBLE_EQ(r1.kcje, 3);
    EXPECT_DOUBLE_EQ(r1.kcsl, 0);
    // Without quantity the average cost stays.
    EXPECT_DOUBLE_EQ(r1.cbjj, 1.5);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("R2"))->kcje, -2);
}

// The row is empty when the lines are generated and filled when they are audited. The audit must
// take off the saved difference and not set the value to 0, which would lose the goods that have
// arrived.
TEST_P(CostAdjustmentTest, StockArrivingBeforeTheApprovalKeepsItsValueAndAverage)
{
    drug(QStringLiteral("S1"));
    putStock(QStringLiteral("S1"), QStringLiteral(""), 0, 3);
    DocumentEngine &e = adjustment();
    ASSERT_TRUE(e.save(SaveMode::Button).done());
    // 10 @ 5.00 arrive on the listed row; the approval still takes the generated 3.00 off, and
    // moves no quantity.
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=10,KYSL=10,KCJE=53 where YPBM='S1'"));
    ASSERT_TRUE(e.post(AuditDirection::Audit, PostingInput::fromSession()).done());
    const Stock s = *stock(QStringLiteral("S1"));
    EXPECT_DOUBLE_EQ(s.kcje, 50);
    // 53.00 - 3.00 = 50.00 over 10: the average is worked out again once the row has a quantity,
    // unlike the empty row in the test above.
    EXPECT_DOUBLE_EQ(s.cbjj, 5);
    EXPECT_DOUBLE_EQ(s.kcsl, 10);
    EXPECT_DOUBLE_EQ(s.kysl, 10);
}

// A row with quantity is no residual, so nothing is generated. The refusal comes on saving, not on
// creating the document, and no header row may be left in the table.
TEST_P(CostAdjustmentTest, AWarehouseWithoutResidualsGivesADocumentThatCannotBeSaved)
{
    drug(QStringLiteral("E1"));
    putStock(QStringLiteral("E1"), QStringLiteral(""), 2, 4);
    DocumentEngine &e = adjustment();
    EXPECT_TRUE(e.lines().IsEmpty());
    EXPECT_EQ(e.save(SaveMode::Button).text, QStringLiteral("还没有填药品明细呢！"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from TZD_ZB")).toInt(), 0);
}

LUMORA_INSTANTIATE_ENGINES(CostAdjustmentTest);

} // namespace
