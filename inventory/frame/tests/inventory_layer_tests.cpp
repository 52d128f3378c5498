/*
 * Tests the layer below the windows: the spread of a quantity over batches, the reading of those
 * batches, and the posting and cancelling of the four document kinds. The spread is tested on rows
 * held in memory, without a database. The other tests save a document through the fixture, post
 * it, and compare the stock row and the stored state before and after. Refusals are checked
 * together with unchanged stock, since a failed posting must leave nothing behind, and the last
 * test does this with two connections at once.
 */
#include "inventory/frame/inventory_posting.h"
#include "inventory/frame/quantity_spread.h"
#include "inventory/frame/tests/inventory_fixture.h"
#include "testing/books.h"

#include <barrier>
#include <thread>

using namespace lumora;
using namespace lumora::inventory;
using namespace lumora::documents;
using lumora::inventory::testing::Line;
using lumora::inventory::testing::Stock;

namespace {

// Stock and available quantity are set equal, so nothing in these rows is reserved or lent.
BatchRow batchRow(const char *batch, double available, double cost, const QVariant &expires = QVariant())
{
    BatchRow r;
    r.batch = QLatin1String(batch);
    r.available = r.stock = available;
    r.cost = cost;
    r.expires = expires;
    return r;
}

// Holds what the table can state about a split: its quantity, batch and cost, and whether a stock
// row gave it.
struct Split
{
    double quantity;
    QString batch;
    double cost;
    bool fromStock;
};

TEST(QuantitySpread, ATypedQuantityTakesTheBatchesInTheirOrderAndPricesTheRestAtThePurchasePrice)
{
    // The costs 2.5 and 3 differ from the purchase price of 9 used with them, so each expected
    // cost points to one source.
    const QList<BatchRow> twoBatches{batchRow("A", 4, 2.5), batchRow("B", 8, 3)};
    // The cases differ in the line's own batch. For 5 units, B with 8 is enough and is taken
    // alone; A with 4 is not, so the walk starts at the first row and gives 4 and 1. Once the rows
    // run out, the rest costs 9, with or without a batch depending on negative stock.
    const struct
    {
        const char *name;
        QList<BatchRow> rows;
        SpreadRequest request;
        QList<Split> expected;
    } cases[] = {
        {"4 and 8 give 4 and 6", twoBatches, {.quantity = 10, .costMethod = "A", .purchasePrice = 9},
         {{4, "A", 2.5, true}, {6, "B", 3, true}}},
        {"the line's own batch alone when it has enough", twoBatches,
         {.quantity = 5, .costMethod = "A", .currentBatch = "B", .purchasePrice = 9}, {{5, "B", 3, true}}},
        {"the line's own batch short: all rows from the first", twoBatches,
         {.quantity = 5, .costMethod = "A", .currentBatch = "A", .purchasePrice = 9},
         {{4, "A", 2.5, true}, {1, "B", 3, true}}},
        {"beyond the stock: a line without batch at JJ", {batchRow("A", 4, 2.5)},
         {.quantity = 10, .costMethod = "A", .currentBatch = "A", .purchasePrice = 9},
         {{4, "A", 2.5, true}, {6, "", 9, false}}},
        {"negative stock allowed keeps the line's batch on the rest", {batchRow("A", 4, 2.5)},
         {.quantity = 10, .costMethod = "A", .currentBatch = "A", .purchasePrice = 9, .allowNegativeStock = true},
         {{4, "A", 2.5, true}, {6, "A", 9, false}}},
        {"a row without cost stays at 0", {batchRow("A", 4, 0)},
         {.quantity = 2, .costMethod = "A", .purchasePrice = 9, .allowNegativeStock = true}, {{2, "A", 0, true}}},
        {"decimals: 2.5 of 1.25 and 3", {batchRow("A", 1.25, 1), batchRow("B", 3, 1)},
         {.quantity = 2.5, .costMethod = "A", .purchasePrice = 1, .quantityDecimals = 2},
         {{1.25, "A", 1, true}, {1.25, "B", 1, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<LineSplit> got = SpreadQuantity(c.rows, c.request);
        // Fatal, so that the loop below does not index past the end of a shorter list.
        ASSERT_EQ(got.size(), c.expected.size());
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].quantity, c.expected[i].quantity) << i;
            EXPECT_EQ(got[i].batch, c.expected[i].batch) << i;
            EXPECT_DOUBLE_EQ(got[i].cost, c.expected[i].cost) << i;
            EXPECT_EQ(got[i].fromStock, c.expected[i].fromStock) << i;
        }
    }
    // Lines not managed by batch, and quantities of 0 or below, keep the line as it is.
    for (const SpreadRequest &kept : {SpreadRequest{.quantity = 10, .costMethod = "M"},
                                      SpreadRequest{.quantity = -2, .costMethod = "A"}}) {
        const QList<LineSplit> got = SpreadQuantity(twoBatches, kept);
        ASSERT_EQ(got.size(), 1);
        EXPECT_TRUE(got[0].keepsLine);
    }
}

class InventoryLayerTest : public inventory::testing::InventoryTest
{
};

// The rows are inserted out of order, so the order found must come from the query. The empty batch
// has the earliest expiry and would lead the list if available stock were not required.
TEST_P(InventoryLayerTest, TheWarehousesBatchesComeEarliestExpiryFirstExpiredAndStoppedIncludedNoExpiryLast)
{
    drug(QStringLiteral("P1"), QStringLiteral("A"));
    putStock(QStringLiteral("P1"), QStringLiteral("NONE"), 5, 5);
    putStock(QStringLiteral("P1"), QStringLiteral("LATE"), 5, 5, QDateTime(QDate(2027, 3, 1), QTime()));
    putStock(QStringLiteral("P1"), QStringLiteral("SOON"), 5, 5, QDateTime(QDate(2027, 1, 1), QTime()));
    putStock(QStringLiteral("P1"), QStringLiteral("GONE"), 5, 5, QDateTime(QDate(2026, 1, 1), QTime()));
    putStock(QStringLiteral("P1"), QStringLiteral("STOP"), 5, 5, QDateTime(QDate(2027, 2, 1), QTime()), 1);
    putStock(QStringLiteral("P1"), QStringLiteral("EMPTY"), 0, 0, QDateTime(QDate(2025, 1, 1), QTime()));
    // Written out in full because putStock() always uses warehouse 0101. This row must not appear,
    // though the drug and the department match.
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0102"}, {"CKMC", "二号库"}, {"YPBM", "P1"},
                                        {"SCPH", "ELSEWHERE"}, {"KCSL", 5}, {"KYSL", 5}, {"KCJE", 5}, {"CBJJ", 1},
                                        {"YDSL", 0}, {"JCSL", 0}, {"JRSL", 0}, {"ZT", 0}});
    QStringList order;
    for (const BatchRow &r : InventoryBatches(main(), QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("P1")))
        order << r.batch;
    // GONE has the earliest date and STOP has state 1, and both stay in the list.
    EXPECT_EQ(order, (QStringList{"GONE", "SOON", "STOP", "LATE", "NONE"}));
}

// Runs each kind through an audit and a cancel and compares all six figures of the stock row after
// each step. A cancel has to reverse the signs of the audit, not restore a saved copy, which is
// why the average cost can differ from the start.
TEST_P(InventoryLayerTest, EachKindPostsItsSignsAndTheCancelPutsEverythingBack)
{
    // Loss: 10 out of 20 worth 40.00.
    putStock(QStringLiteral("L1"), QStringLiteral(""), 20, 40);
    // Overage: two lines on one new batch, 10 @ 2.00 and 5 @ 3.00; cancelled from the last line,
    // 5 @ 3.00 leaves 10 worth 20.00 (2.00), and at 0 that average stays.
    // Goods-in and goods-out: the loan columns with the available quantity only.
    putStock(QStringLiteral("B1"), QStringLiteral(""), 0, 0);
    // Taken after the rows above were put in by hand. They have no document to explain them, so
    // this state is handed to CheckBooks() as the starting point.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    const struct
    {
        const char *name;
        QString kind;
        QVariantMap header;
        QList<Line> lines;
        QString drug;
        // The loss takes 10 of 20 worth 40 and leaves 20 at an average of 2. The overage brings 20
        // and 15, together 35 for 15 units, or 2.33 each. Borrowing raises only the available and
        // the borrowed quantity, and the return lowers the lent quantity to -5.
        Stock audited, cancelled;
    } cases[] = {
        {"loss", kLossKind, {}, {{"L1", 10, 2}}, "L1", {10, 10, 20, 2, 0, 0}, {20, 20, 40, 2, 0, 0}},
        {"overage of two lines on one batch", kOverageKind, {}, {{"O1", 10, 2}, {"O1", 5, 3}}, "O1",
         {15, 15, 35, 2.33, 0, 0}, {0, 0, 0, 2, 0, 0}},
        {"borrowing 10", kGoodsInKind, {{"LX", "0"}}, {{"B1", 10, 1}}, "B1", {0, 10, 0, 0, 10, 0}, {0, 0, 0, 0, 0, 0}},
        {"a return of what was never lent", kGoodsInKind, {{"LX", "1"}}, {{"R1", 5, 1}}, "R1", {0, 5, 0, 0, 0, -5},
         {0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentEngine &doc = saved(c.kind, c.lines, c.header);
        const Outcome audit = doc.post(AuditDirection::Audit, PostingInput::fromSession());
        ASSERT_TRUE(audit.done()) << audit.text.toStdString();
        // A missing row becomes -1 in each field. That matches no expected figure, so the test
        // reports a difference instead of reading an empty optional.
        const Stock after = stock(c.drug).value_or(Stock{-1, -1, -1, -1, -1, -1});
        EXPECT_DOUBLE_EQ(after.kcsl, c.audited.kcsl);
        EXPECT_DOUBLE_EQ(after.kysl, c.audited.kysl);
        EXPECT_DOUBLE_EQ(after.kcje, c.audited.kcje);
        EXPECT_DOUBLE_EQ(after.cbjj, c.audited.cbjj);
        EXPECT_DOUBLE_EQ(after.jrsl, c.audited.jrsl);
        EXPECT_DOUBLE_EQ(after.jcsl, c.audited.jcsl);
        EXPECT_EQ(storedState(c.kind, doc.number()), QStringLiteral("T"));
        // Checked while the document is still posted, when the books must already agree with the
        // stock.
        EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));
        const Outcome cancel = doc.cancel(PostingInput::fromSession());
        ASSERT_TRUE(cancel.done()) << cancel.text.toStdString();
        const Stock back = stock(c.drug).value_or(Stock{-1, -1, -1, -1, -1, -1});
        EXPECT_DOUBLE_EQ(back.kcsl, c.cancelled.kcsl);
        EXPECT_DOUBLE_EQ(back.kysl, c.cancelled.kysl);
        EXPECT_DOUBLE_EQ(back.kcje, c.cancelled.kcje);
        // At 0 the last average cost stays.
        EXPECT_DOUBLE_EQ(back.cbjj, c.cancelled.cbjj);
        EXPECT_DOUBLE_EQ(back.jrsl, c.cancelled.jrsl);
        EXPECT_DOUBLE_EQ(back.jcsl, c.cancelled.jcsl);
        // The stored state goes back to F, so the database shows the document as not audited.
        EXPECT_EQ(storedState(c.kind, doc.number()), QStringLiteral("F"));
    }
}

// The first half closes a loan: 10 borrowed and 10 given back leave the available and the borrowed
// quantity at 0. The second half lends 5 where 3 are available.
TEST_P(InventoryLayerTest, BorrowedDrugsGivenBackAndLendingBeyondTheAvailableQuantity)
{
    putStock(QStringLiteral("B2"), QStringLiteral(""), 0, 0);
    ASSERT_TRUE(saved(kGoodsInKind, {{"B2", 10, 1}}, {{"LX", "0"}}).post(AuditDirection::Audit, PostingInput::fromSession()).done());
    // With LX 1 goods-out gives borrowed goods back, so it lowers the borrowed quantity. With LX
    // 0, further down, it lends.
    ASSERT_TRUE(saved(kGoodsOutKind, {{"B2", 10, 1}}, {{"LX", "1"}}).post(AuditDirection::Audit, PostingInput::fromSession()).done());
    Stock s = *stock(QStringLiteral("B2"));
    EXPECT_DOUBLE_EQ(s.kysl, 0);
    EXPECT_DOUBLE_EQ(s.jrsl, 0);
    EXPECT_DOUBLE_EQ(s.kcsl, 0);

    putStock(QStringLiteral("B3"), QStringLiteral(""), 3, 6);
    DocumentEngine &lend = saved(kGoodsOutKind, {{"B3", 5, 2}}, {{"LX", "0"}});
    const Outcome refused = lend.post(AuditDirection::Audit, PostingInput::fromSession());
    EXPECT_EQ(refused.status, Outcome::Status::Failed);
    // The message names the quantity available before the posting, 3, and not the -2 it would lead
    // to.
    EXPECT_EQ(refused.text, QStringLiteral("审核通过后，当前行药品的可用库存数量(3)将为负数！"));
    s = *stock(QStringLiteral("B3"));
    EXPECT_DOUBLE_EQ(s.kysl, 3);
    EXPECT_DOUBLE_EQ(s.jcsl, 0);
    // The document stays saved but not audited.
    EXPECT_EQ(storedState(kGoodsOutKind, lend.number()), QStringLiteral("F"));
}

// Both kinds bring 5 units in. After 2 have gone, a cancel would have to take back 5 of the
// remaining 3, so it is refused.
TEST_P(InventoryLayerTest, ACancelAfterTheStockWasIssuedIsRefusedAndChangesNothing)
{
    const struct
    {
        const char *name;
        QString kind;
        QVariantMap header;
        const char *drug;
    } cases[] = {
        {"overage", kOverageKind, {}, "S1"},
        {"borrowing", kGoodsInKind, {{"LX", "0"}}, "S2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentEngine &doc = saved(c.kind, {{QLatin1String(c.drug), 5, 3}}, c.header);
        ASSERT_TRUE(doc.post(AuditDirection::Audit, PostingInput::fromSession()).done());
        // Two of the five were sold meanwhile.
        main().execute(QStringLiteral("update KC_KCDTB set KYSL=KYSL-2,KCSL=KCSL-2 where YPBM=?"), {QLatin1String(c.drug)});
        // Read after the simulated sale, because the refused cancel is compared with this state
        // and not with the one right after the audit.
        const Stock before = *stock(QLatin1String(c.drug));
        const Outcome refused = doc.cancel(PostingInput::fromSession());
        EXPECT_EQ(refused.text, QStringLiteral("取消审核后，当前行药品的可用库存数量(3)将为负数！"));
        const Stock after = *stock(QLatin1String(c.drug));
        EXPECT_DOUBLE_EQ(after.kysl, before.kysl);
        EXPECT_DOUBLE_EQ(after.kcje, before.kcje);
        EXPECT_DOUBLE_EQ(after.jrsl, before.jrsl);
        // The document also keeps its audited state, in step with the stock it still accounts for.
        EXPECT_EQ(storedState(c.kind, doc.number()), QStringLiteral("T"));
    }
}

// The drug has no stock row. With the setting on, the posting creates one at -4 available and 4
// lent, where the refusal tests would stop.
TEST_P(InventoryLayerTest, WithNegativeStockAllowedALendingCreatesItsRowBelowZero)
{
    core::Settings().AllowNegativeStock = true;
    ASSERT_TRUE(saved(kGoodsOutKind, {{"W1", 4, 1, "X"}}, {{"LX", "0"}}).post(AuditDirection::Audit, PostingInput::fromSession()).done());
    QSqlQuery q = main().query(QStringLiteral("select KYSL,JCSL,KCSL,CKMC from KC_KCDTB where YPBM='W1' and SCPH='X'"
                                              " and BMBM='01' and CKBM='0101'"));
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(db::convert::toFloat(q.value(0)), -4);
    EXPECT_DOUBLE_EQ(db::convert::toFloat(q.value(1)), 4);
    EXPECT_DOUBLE_EQ(db::convert::toFloat(q.value(2)), 0);
    // The name of the warehouse reaches the new row as well, the same name the document header
    // carries.
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("主仓库"));
}

// A loss that already has a voucher number cannot be cancelled until the voucher is undone.
TEST_P(InventoryLayerTest, AVoucherNumberRefusesTheCancelOfALoss)
{
    putStock(QStringLiteral("V1"), QStringLiteral(""), 5, 10);
    DocumentEngine &doc = saved(kLossKind, {{"V1", 1, 2}});
    ASSERT_TRUE(doc.post(AuditDirection::Audit, PostingInput::fromSession()).done());
    main().execute(QStringLiteral("update BSD_ZB set PZH='记-1' where ID=?"), {doc.number()});
    // The number was written past the engine, so the document is opened again to load it before
    // the cancel.
    doc.open(doc.number());
    EXPECT_EQ(doc.cancel(PostingInput::fromSession()).text, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
    // The loss of 1 still stands: 5 less 1.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("V1"))->kysl, 4);
}

// The N as cost method marks the line as not kept in stock. The audit succeeds and the document is
// posted without a stock row being made.
TEST_P(InventoryLayerTest, ALineNotKeptInStockTouchesNoStockRow)
{
    DocumentEngine &doc = saved(kLossKind, {{"N1", 3, 1, "", "N"}});
    ASSERT_TRUE(doc.post(AuditDirection::Audit, PostingInput::fromSession()).done());
    EXPECT_FALSE(stock(QStringLiteral("N1")).has_value());
    // stock() looks only at one warehouse and an empty batch; this count covers the others.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from KC_KCDTB where YPBM='N1'")).toInt(), 0);
}

// Shows that the posting is one unit: the line of F2 fits and is taken first, but the refusal of
// F1, 6 against 5, has to undo it.
TEST_P(InventoryLayerTest, TheFirstLineRefusedForNegativeStockLeavesEveryOtherRowAndTheHeaderUnchanged)
{
    putStock(QStringLiteral("F1"), QStringLiteral(""), 5, 10);
    putStock(QStringLiteral("F2"), QStringLiteral(""), 5, 10);
    // Posted from the last line: F2 goes first, then F1 is refused.
    DocumentEngine &doc = saved(kLossKind, {{"F1", 6, 2}, {"F2", 1, 2}});
    const Outcome refused = doc.post(AuditDirection::Audit, PostingInput::fromSession());
    EXPECT_EQ(refused.text, QStringLiteral("审核通过后，当前行药品的可用库存数量(5)将为负数！"));
    for (const char *d : {"F1", "F2"}) {
        // F2 is the telling one here: without the undo it would hold 4 units worth 8.
        const Stock s = *stock(QLatin1String(d));
        EXPECT_DOUBLE_EQ(s.kcsl, 5) << d;
        EXPECT_DOUBLE_EQ(s.kcje, 10) << d;
    }
    EXPECT_EQ(storedState(kLossKind, doc.number()), QStringLiteral("F"));
    // The save before the audit stays.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BSD_MX where ID=?"), {doc.number()}).toInt(), 2);
}

// Builds the document by hand, because saved() fills the header and expects success. One field is
// added at a time, so each save meets the next check: partner, handler, then lines.
TEST_P(InventoryLayerTest, TheChecksOfHeaderAndLinesNameWhatIsMissing)
{
    drug(QStringLiteral("C1"), QStringLiteral("A"));
    DocumentEngine e(InventoryKind(kGoodsInKind), main());
    e.open(QStringLiteral("X1"));
    e.create(QStringLiteral("X1"));
    e.header().FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    e.header().Post();
    Outcome o = e.save(SaveMode::Button);
    EXPECT_EQ(o.text, QStringLiteral("请先填写[往来单位]！"));
    // The outcome also names the column at fault, next to the text for the operator.
    EXPECT_EQ(o.field, QStringLiteral("DWBM"));
    for (const auto &[column, value] : {std::pair{"DWBM", "G01"}, std::pair{"CKBM", "0101"}})
        e.header().FieldByName(QLatin1String(column)).SetAsString(QLatin1String(value));
    e.header().Post();
    o = e.save(SaveMode::Button);
    EXPECT_EQ(o.text, QStringLiteral("请先填写[经办人]！"));
    e.header().FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    e.header().Post();
    o = e.save(SaveMode::Button);
    EXPECT_EQ(o.text, QStringLiteral("还没有填写药品明细呢！"));

    // The rows also fix the order of the checks. A batch line with neither batch nor quantity is
    // refused for the batch, and one with a shelf life but no dates is refused for the expiry date
    // before the batch. A negative quantity is accepted.
    const struct
    {
        const char *cb;
        double quantity;
        const char *batch;
        int shelfLife;
        const char *refusal;
    } lines[] = {
        {"M", 0, "", 0, "当前行的[数量]还没有填写呢！"},
        {"A", 0, "", 0, "当前行的[生产批号]还没有填写呢！"},
        {"A", 2, "", 30, "当前行的[有效期至]还没有填写呢！"},
        {"A", 2, "P", 0, ""},
        {"M", -2, "", 0, ""},
    };
    e.lines().Append();
    e.numberNewLine(100);
    for (const auto &l : lines) {
        SCOPED_TRACE(l.refusal);
        // One line is edited again and again, so each case sets all the fields the check reads and
        // nothing is left from the case before.
        e.lines().Edit();
        e.lines().FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("C1"));
        e.lines().FieldByName(QStringLiteral("YPMC")).SetAsString(QStringLiteral("药品C1"));
        e.lines().FieldByName(QStringLiteral("CB")).SetAsString(QLatin1String(l.cb));
        e.lines().FieldByName(QStringLiteral("SL")).SetAsFloat(l.quantity);
        e.lines().FieldByName(QStringLiteral("SCPH")).SetAsString(QLatin1String(l.batch));
        e.lines().FieldByName(QStringLiteral("YXQX")).SetAsInteger(l.shelfLife);
        e.lines().Post();
        // An empty text means that the line is accepted.
        EXPECT_EQ(InventoryLineRefusal(e.lines()), QString::fromUtf8(l.refusal));
    }
    // Saves the line as the last case left it, with quantity -2.
    o = e.save(SaveMode::Button);
    ASSERT_TRUE(o.done()) << o.text.toStdString();
    // The summary names the entry before the drug.
    EXPECT_EQ(main().scalar(QStringLiteral("select LX from ORD_ZB where ID=?"), {e.number()}).toString(), "0");
    EXPECT_EQ(main().scalar(QStringLiteral("select ZY from ORD_ZB where ID=?"), {e.number()}).toString(),
              QStringLiteral("其它入库[借入：药品C1]"));
}

// Two storekeepers, each on a connection of their own, write off 3 of a batch of 5 at the same
// moment: exactly one loss lands, every round.
TEST_P(InventoryLayerTest, TwoLossesOfOneBatchOnTwoConnectionsNeverBothLand)
{
    // Five units allow one loss of 3 but not two: the first leaves 2, and the second would need
    // one more.
    putStock(QStringLiteral("K1"), QStringLiteral(""), 5, 10);
    // Both documents are saved beforehand, so the threads compete in the audit alone.
    const QString first = saved(kLossKind, {{"K1", 3, 2}}).number();
    const QString second = saved(kLossKind, {{"K1", 3, 2}}).number();
    const db::ConnectionParams params = accountSet().params();
    constexpr int kRounds = 20;
    // Three parties meet at each barrier: the two workers and the main thread. Each makes the same
    // three stops per round, start, done and start again, and a missing one would leave the others
    // waiting forever.
    std::barrier start(3), done(3);
    // Each worker writes its own slot, and the main thread reads both only after the done barrier,
    // so no lock is needed.
    Outcome outcomes[2];
    std::vector<std::thread> offices;
    for (int n = 0; n < 2; ++n)
        offices.emplace_back([&, n] {
            // Opened inside the thread, because a Qt database connection may be used only by the
            // thread that created it.
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            DocumentEngine loss(InventoryKind(kLossKind), *own);
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();
                // Opened in each round, since the main thread resets the stored state directly and
                // the engine would otherwise keep the one from the last round.
                loss.open(n == 0 ? first : second);
                outcomes[n] = loss.post(AuditDirection::Audit, PostingInput::fromSession());
                done.arrive_and_wait();
                // The main thread puts the round back before the next one.
                start.arrive_and_wait();
            }
        });
    for (int round = 0; round < kRounds; ++round) {
        start.arrive_and_wait();
        done.arrive_and_wait();
        const int landed = int(outcomes[0].done()) + int(outcomes[1].done());
        // Not a fatal check: leaving the function here would destroy threads that are still
        // running, which ends the program.
        EXPECT_EQ(landed, 1) << "round " << round;
        EXPECT_DOUBLE_EQ(stock(QStringLiteral("K1"))->kysl, 2) << "round " << round;
        // Puts back both documents and the stock row while the workers wait at the barrier, so no
        // posting can run in between.
        main().execute(QStringLiteral("update BSD_ZB set SH='F'"));
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=5,KYSL=5,KCJE=10 where YPBM='K1'"));
        start.arrive_and_wait();
    }
    // The workers use the barriers and the outcomes by reference, so they must end before these go
    // out of scope.
    for (std::thread &t : offices)
        t.join();
}

// Runs the parameterized suite; the spread test above is a plain one and does not depend on it.
LUMORA_INSTANTIATE_ENGINES(InventoryLayerTest);

} // namespace
