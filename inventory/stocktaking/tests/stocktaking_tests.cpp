/*
 * Exercises the stocktaking rules on a DocumentEngine without a form: generating lines from the
 * book or from the count sheet, entering counts, saving, approving and cancelling. Tests seed
 * stock with batches(), open a document with count(), and usually follow one path, generate,
 * count, audit, then read the stock row back. Stock moved by sell() between these steps shows
 * which book quantity a line is compared with. The last tests add failure and concurrency: a
 * refused row update, two approvals of one document, and an approval racing a sale.
 */
#include "inventory/stocktaking/stocktaking.h"
#include "inventory/frame/tests/inventory_fixture.h"

#include "core/figures/numbering.h"
#include "forms/documents/fields.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "testing/books.h"

#include <barrier>
#include <thread>

using namespace lumora;
using namespace lumora::inventory;
using namespace lumora::documents;

namespace {

// Holds the helpers that act on department 01, warehouse 0101. The line functions work on the
// dataset's current record, so tests position it with goTo() or SetRecNo() before counting when
// there is more than one line.
class StocktakingTest : public lumora::inventory::testing::InventoryTest
{
protected:
    const CountPlace place{QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("CBJJ")};

    // A new count of department 01's warehouse 0101, not stored.
    DocumentEngine &count()
    {
        // The container owns the engines through pointers, so the returned reference stays valid
        // when later calls add more documents.
        m_engines.push_back(std::make_unique<DocumentEngine>(InventoryKind(kStocktakingKind), main()));
        DocumentEngine &e = *m_engines.back();
        const QString number = core::NewDocumentNumber(kStocktakingKind);
        e.open(number);
        e.create(number);
        const QVariantMap values{{"BMBM", "01"},    {"BMMC", "总部"},   {"CKBM", "0101"},
                                 {"CKMC", "主仓库"}, {"JBRBM", "0000"}, {"JBRMC", "管理员"}};
        // QVariantMap iterates in key order, so BMBM, CKBM and JBRBM are set before the matching
        // BMMC, CKMC and JBRMC.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            e.header().FieldByName(it.key()).SetValue(it.value());
        e.header().Post();
        return e;
    }

    // Batch-kept drug of category `lb` and one stock row per (batch, quantity, value), expiring
    // in that order.
    void batches(const QString &code, const QString &cb, const QList<std::tuple<QString, double, double>> &rows,
                 const QString &lb = QStringLiteral("01"))
    {
        drug(code, cb);
        main().execute(QStringLiteral("update BM_YP set LB=? where BM=?"), {lb, code});
        // Row n expires on the first of month n, so a drug can have at most 12 rows before the
        // date becomes invalid.
        int month = 1;
        for (const auto &[batch, quantity, value] : rows)
            putStock(code, batch, quantity, value, QDate(2027, month++, 1));
    }

    // A sale on another computer: `quantity` out of the row at its average cost, committed.
    void sell(db::Connection &connection, const QString &code, const QString &batch, double quantity)
    {
        db::Transaction tx(connection);
        StockPoster poster(connection);
        StockPosting p;
        p.key = {QStringLiteral("01"), QStringLiteral("0101"), code, batch};
        // A negative quantity is a receipt: -2 posts 2 units inwards, which lets one table of
        // cases cover both directions.
        p.direction = quantity >= 0 ? StockDirection::Out : StockDirection::In;
        p.quantity = std::abs(quantity);
        // The value moved is 1 a unit whatever the row costs: 1 sold from 10 worth 20 leaves 9
        // worth 19. The amounts asserted after a sale depend on this.
        p.value = std::abs(quantity);
        p.action = QStringLiteral("审核通过");
        poster.post(p);
        tx.commit();
    }

    // `book` is a QVariant so that it can be null, for a drug that had no stock when its count was
    // recorded. `nb` serves as both XH and NB and so has to differ between rows of one sheet.
    void sheetRow(const QString &code, const QString &cb, double counted, const QVariant &book, int nb)
    {
        insert(QStringLiteral("PDD_FB"), {{"CKBM", "0101"}, {"XH", nb}, {"NB", nb}, {"YPBM", code},
                                          {"YPMC", QStringLiteral("药品") + code}, {"CB", cb}, {"SPSL", counted},
                                          {"ZMSL", book}, {"HWBH", "S-" + code}});
    }

    // The line of the drug and batch made current.
    void goTo(DocumentEngine &e, const QString &code, const QString &batch = QString::fromLatin1(""))
    {
        // Locate() makes the line current, and EnterCount() and the field writes that follow act
        // on that line. A failed assertion leaves only this helper, not the test.
        ASSERT_TRUE(e.lines().Locate(QStringLiteral("YPBM;SCPH"), {code, batch})) << code.toStdString();
    }

    // Reads one field of all lines in order. It leaves the last line current, so a caller that
    // goes on to edit has to position the dataset again.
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

// A (two batches, 10 in all) and B (5) have stock, C stands at 0 and D at -2. Categories and
// locations are spread so that each filter, alone or combined, picks a different set.
TEST_P(StocktakingTest, BookStockGivesOneUnselectedLinePerRowNarrowedByCategoryLocationAndNegativeStock)
{
    batches(QStringLiteral("A"), QStringLiteral("A"), {{"A1", 4, 8}, {"A2", 6, 18}}, QStringLiteral("01"));
    batches(QStringLiteral("B"), QStringLiteral("M"), {{"", 5, 10}}, QStringLiteral("0102"));
    batches(QStringLiteral("C"), QStringLiteral("N"), {{"", 0, 0}}, QStringLiteral("02"));
    batches(QStringLiteral("D"), QStringLiteral("M"), {{"", -2, 0}}, QStringLiteral("02"));
    main().execute(QStringLiteral("update KC_KCDTB set HWBH='X-1' where YPBM in ('A','C')"));
    main().execute(QStringLiteral("update KC_KCDTB set HWBH='Y-1' where YPBM='D'"));
    const struct
    {
        const char *name;
        BookStockFilter filter;
        // Expected drug codes in line order; the length is also the line count the generator must
        // return. A appears twice because it has two batches.
        QStringList drugs;
    } cases[] = {
        {"everything in stock", {}, {"A", "A", "B"}},
        {"a category and its sub-categories", {QStringLiteral("01"), {}, false}, {"A", "A", "B"}},
        {"a sub-category alone", {QStringLiteral("0102"), {}, false}, {"B"}},
        {"a location prefix", {QStringLiteral("%"), QStringLiteral("X"), false}, {"A", "A"}},
        {"with rows at 0 and below", {QStringLiteral("%"), {}, true}, {"A", "A", "B", "C", "D"}},
        {"negative rows of a location", {QStringLiteral("02"), QStringLiteral("Y-"), true}, {"D"}},
        // Longer than any location: no row, rather than a pattern the driver refuses.
        {"a location run on", {QStringLiteral("%"), QString(100000, u'X'), true}, {}},
        {"a location of wildcards run on", {QStringLiteral("%"), QString(100000, u'%'), true}, {}},
        {"a Chinese location run on", {QStringLiteral("%"), QString(100000, u'架'), true}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so lines of an earlier filter cannot be mistaken for this
        // one's.
        DocumentEngine &e = count();
        EXPECT_EQ(GenerateFromBookStock(e, place, c.filter), c.drugs.size());
        QStringList drugs;
        for (int row = 1; row <= e.lines().RecordCount(); ++row) {
            e.lines().SetRecNo(row);
            drugs << FieldText(e.lines(), "YPBM");
            EXPECT_EQ(FieldText(e.lines(), "FLAG"), QStringLiteral("F"));
            // The count is preset to the book, so an untouched line has no difference.
            EXPECT_DOUBLE_EQ(FieldNumber(e.lines(), "SPSL"), FieldNumber(e.lines(), "ZMSL"));
        }
        EXPECT_EQ(drugs, c.drugs);
    }
    // The batches in expiry order, priced at their cost; a row without location takes the drug's.
    DocumentEngine &e = count();
    GenerateFromBookStock(e, place, {});
    EXPECT_EQ(column(e, "ZMSL"), (QList<double>{4, 6, 5}));
    // Price is value over quantity for each row: 8 / 4 = 2, 18 / 6 = 3 and 10 / 5 = 2.
    EXPECT_EQ(column(e, "DJ"), (QList<double>{2, 3, 2}));
    EXPECT_EQ(column(e, "KCJE"), (QList<double>{8, 18, 10}));
    e.lines().SetRecNo(3);
    EXPECT_EQ(FieldText(e.lines(), "HWBH"), QStringLiteral("H-B"));
    // The lines have quantities but none is selected, so the totals stay 0.
    EXPECT_DOUBLE_EQ(SumSelectedCounts(e.lines()).quantity, 0);
}

// What sells or arrives between the line's making and its count is neither lost nor doubled:
// the count is compared with the book when it is entered.
TEST_P(StocktakingTest, MovementsBetweenGenerationAndCountEndAtTheTrueStockVerifyOnAndOff)
{
    const struct
    {
        const char *name;
        double movedBeforeCount; // sold (+) or received (−)
        double counted;
        bool verify;
    } cases[] = {
        {"a sale, verify on", 2, 8, true},
        {"a sale, verify off", 2, 8, false},
        {"a receipt, verify on", -2, 12, true},
        {"a receipt, verify off", -2, 12, false},
        {"a shortage found after a sale", 2, 5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share drug A, so the rows left by the previous one are removed before the
        // stock is seeded again at 10.
        main().execute(QStringLiteral("delete from KC_KCDTB"));
        batches(QStringLiteral("A"), QStringLiteral("A"), {{"A1", 10, 20}});
        DocumentEngine &e = count();
        PostingInput input = PostingInput::fromSession();
        input.part<StocktakingPostingInput>().verify = c.verify;
        ASSERT_EQ(GenerateFromBookStock(e, place, {}), 1);
        // Saved before the movement, so the stored line carries the old book of 10 and only the
        // count entered later can bring in the new one.
        ASSERT_TRUE(e.save(SaveMode::Button).done());
        sell(conn(), QStringLiteral("A"), QStringLiteral("A1"), c.movedBeforeCount);
        goTo(e, QStringLiteral("A"), QStringLiteral("A1"));
        EnterCount(e, place, c.counted);
        // 10 - 2 = 8 after the sale, and 10 - (-2) = 12 after the receipt. EnterCount() reads the
        // row again instead of using the line's generated figure.
        EXPECT_DOUBLE_EQ(FieldNumber(e.lines(), "ZMSL"), 10 - c.movedBeforeCount);
        EXPECT_EQ(FieldText(e.lines(), "FLAG"), QStringLiteral("T"));
        const Outcome o = e.audit(input);
        ASSERT_TRUE(o.done()) << o.text.toStdString();
        // The shortage case shows the sum: 5 counted at a book of 8 is -3, and 8 - 3 leaves the 5
        // on the shelf. The available quantity must follow the stock quantity.
        EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kcsl, c.counted);
        EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kysl, c.counted);
    }
}

// 8 counted at a book of 10 fixes the difference at -2; the sale then takes the book to 9. Verify
// decides whether that mismatch stops the approval or the -2 is applied to the 9.
TEST_P(StocktakingTest, ASaleAfterTheCountIsRefusedWithVerifyOnAndKeptWithItOff)
{
    batches(QStringLiteral("A"), QStringLiteral("A"), {{"A1", 10, 20}});
    DocumentEngine &e = count();
    GenerateFromBookStock(e, place, {});
    EnterCount(e, place, 8);
    ASSERT_TRUE(e.save(SaveMode::Button).done());
    sell(conn(), QStringLiteral("A"), QStringLiteral("A1"), 1);

    EXPECT_EQ(e.audit(PostingInput::fromSession()).text, BookChangedMessage(9));
    EXPECT_EQ(BookChangedMessage(9),
              QStringLiteral("当前行药品的[帐面数量]发生变化，其值(即当前库存数量)为9。\r\r建议在该盘点单中取消选择该药品或重新生成盘点单。"));
    // A refused approval must leave both the stock and the document's unapproved state as they
    // were.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kcsl, 9);
    EXPECT_EQ(storedState(kStocktakingKind, e.number()), QStringLiteral("F"));

    PostingInput unverified = PostingInput::fromSession();
    unverified.part<StocktakingPostingInput>().verify = false;
    ASSERT_TRUE(e.audit(unverified).done());
    // The difference (−2) is added to the row as it is: the sale after the count stays.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kcsl, 7);
    // The sale took 1 off the value of 20, and the shortage takes 2 units at the line's price of
    // 2: 19 - 4 = 15. Cancelling gives those 4 back, so the value returns to 19, not 20.
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kcje, 15);
    ASSERT_TRUE(e.cancel(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kcsl, 9);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"), QStringLiteral("A1"))->kcje, 19);
}

// The sheet has one count per drug while the stock may have several rows, so the count must be
// split. Batch-kept drugs fill from the last expiring batch back and the first takes what is left,
// short or over: 25 over books of 10 and 10 gives 15 and 10. For a moving average the first row
// takes the whole count and the others go to 0.
TEST_P(StocktakingTest, TheSheetGivesLinesOnlyForDrugsThatDiffer)
{
    const struct
    {
        const char *name;
        QString cb;
        QList<double> batchBooks; // empty: no stock
        double counted;
        QVariant sheetBook;       // the book when the count was recorded
        double soldSince;
        // Expected per line, in row order. In the last case 3 sold since turn the count of 12 into
        // 9: the second batch takes its book of 7, the first gets 2 and shows 2 - 10 = -8.
        QList<double> countedLines, differences;
    } cases[] = {
        {"batch-kept, short", "A", {10, 10}, 5, 20, 0, {0, 5}, {-10, -5}},
        {"batch-kept, over", "A", {10, 10}, 25, 20, 0, {10, 15}, {0, 5}},
        {"moving average", "M", {4, 6}, 7, 10, 0, {7, 0}, {3, -6}},
        {"not costed", "N", {4, 6}, 7, 10, 0, {4, 6}, {0, 0}},
        {"no stock at all", "M", {}, 6, QVariant(), 0, {6}, {6}},
        {"a sale since the count", "A", {10, 10}, 12, 20, 3, {2, 7}, {-8, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        main().execute(QStringLiteral("delete from KC_KCDTB"));
        main().execute(QStringLiteral("delete from PDD_FB"));
        QList<std::tuple<QString, double, double>> rows;
        // Each row is worth twice its quantity. Batch-kept drugs get batches B1, B2 and the others
        // M1, M2; the totals below rebuild the same names.
        for (int i = 0; i < c.batchBooks.size(); ++i)
            rows.append({c.cb == QLatin1String("A") ? QStringLiteral("B%1").arg(i + 1) : QStringLiteral("M%1").arg(i + 1),
                         c.batchBooks[i], c.batchBooks[i] * 2});
        batches(QStringLiteral("X") + c.cb, c.cb, rows);
        // Sold from B2 only, so the case relies on a batch-kept drug with at least two rows.
        if (c.soldSince != 0)
            sell(main(), QStringLiteral("X") + c.cb, QStringLiteral("B2"), c.soldSince);
        sheetRow(QStringLiteral("X") + c.cb, c.cb, c.counted, c.sheetBook, 1);
        DocumentEngine &e = count();
        // True for the uncosted drug as well: its lines are made because 7 differs from 10, though
        // each one carries its book and a difference of 0.
        EXPECT_TRUE(GenerateFromCountSheet(e, place));
        EXPECT_EQ(column(e, "SPSL"), c.countedLines);
        EXPECT_EQ(column(e, "SL"), c.differences);
        for (int row = 1; row <= e.lines().RecordCount(); ++row) {
            e.lines().SetRecNo(row);
            EXPECT_EQ(FieldText(e.lines(), "FLAG"), QStringLiteral("T"));
        }
        ASSERT_TRUE(e.audit(PostingInput::fromSession()).done());
        double total = 0;
        // Added over all the rows, since the split may move quantity between them while only the
        // drug's total was counted.
        for (int i = 0; i < c.batchBooks.size(); ++i)
            total += stock(QStringLiteral("X") + c.cb, QStringLiteral("%1%2").arg(c.cb == QLatin1String("A") ? "B" : "M").arg(i + 1))->kcsl;
        if (c.batchBooks.isEmpty())
            total = stock(QStringLiteral("X") + c.cb)->kcsl;
        // The stock ends at the count less what was sold since it was made.
        EXPECT_DOUBLE_EQ(total, c.cb == QLatin1String("N") ? 10 : c.counted - c.soldSince);
    }

    // Counted 8 at a book of 8, then 2 sold: the shelf moved with the book, nothing differs.
    main().execute(QStringLiteral("delete from KC_KCDTB"));
    main().execute(QStringLiteral("delete from PDD_FB"));
    batches(QStringLiteral("Y"), QStringLiteral("A"), {{"Y1", 8, 8}});
    sheetRow(QStringLiteral("Y"), QStringLiteral("A"), 8, 8, 1);
    sell(main(), QStringLiteral("Y"), QStringLiteral("Y1"), 2);
    DocumentEngine &e = count();
    EXPECT_FALSE(GenerateFromCountSheet(e, place));
    EXPECT_TRUE(e.lines().IsEmpty());
}

// Follows one document through selection, repricing, zeroing and both kinds of save, so each block
// depends on the lines left by the one before.
TEST_P(StocktakingTest, SelectionTotalsAndTheSilentSaveKeepOnlySelectedLines)
{
    batches(QStringLiteral("A"), QStringLiteral("A"), {{"A1", 4, 8}, {"A2", 6, 18}});
    batches(QStringLiteral("B"), QStringLiteral("M"), {{"", 5, 10}});
    DocumentEngine &e = count();
    GenerateFromBookStock(e, place, {});
    // Nothing typed: approval finds no selected line.
    EXPECT_EQ(e.audit(PostingInput::fromSession()).text, kNoCountedLines);
    // The approval attempt trimmed the unselected lines, which was all of them, so they are
    // generated again.
    GenerateFromBookStock(e, place, {});
    goTo(e, QStringLiteral("A"), QStringLiteral("A2"));
    EnterCount(e, place, 5);
    EXPECT_DOUBLE_EQ(FieldNumber(e.lines(), "SL"), -1);
    // 5 counted against A2's book of 6 at 18 / 6 = 3 a unit: -1 and -3.
    EXPECT_DOUBLE_EQ(FieldNumber(e.lines(), "JE"), -3);
    e.lines().FieldByName(QStringLiteral("DJ")).SetValue(2.5);
    // Writing DJ does not bring the amount along in this sequence; this call recomputes it, -1 x
    // 2.5 = -2.5.
    CountPriceChanged(e);
    EXPECT_DOUBLE_EQ(FieldNumber(e.lines(), "JE"), -2.5);
    EXPECT_DOUBLE_EQ(SumSelectedCounts(e.lines()).amount, -2.5);
    SelectAllCounts(e, false);
    EXPECT_DOUBLE_EQ(SumSelectedCounts(e.lines()).quantity, 0);
    SelectAllCounts(e, true);
    // The other two lines count what the book says, so selecting them adds nothing to A2's -1.
    EXPECT_DOUBLE_EQ(SumSelectedCounts(e.lines()).quantity, -1);

    ZeroAllCounts(e, place);
    EXPECT_EQ(column(e, "SL"), (QList<double>{-4, -6, -5}));
    // A2 contributes its full book value of 18 and not 6 x 2.5 = 15: zeroing takes the line afresh
    // from the stock row, and the typed price is gone.
    EXPECT_DOUBLE_EQ(SumSelectedCounts(e.lines()).amount, -8 - 18 - 10);
    // The button's save keeps every line and writes the totals of the selected ones.
    goTo(e, QStringLiteral("B"));
    e.lines().FieldByName(QStringLiteral("FLAG")).SetValue(QStringLiteral("F"));
    e.lines().Post();
    ASSERT_TRUE(e.save(SaveMode::Button).done());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from PDD_MX where ID=?"), {e.number()}).toInt(), 3);
    // With B unselected the header gets only A's two lines, -4 - 6 = -10 and -8 - 18 = -26,
    // although all three lines are stored.
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select ZSL from PDD_ZB where ID=?"), {e.number()}).toDouble(), -10);
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select ZJE from PDD_ZB where ID=?"), {e.number()}).toDouble(), -26);
    // The silent one drops the unselected line; a batch-kept line needs its batch.
    goTo(e, QStringLiteral("A"), QStringLiteral("A1"));
    e.lines().FieldByName(QStringLiteral("SCPH")).SetValue(QString::fromLatin1(""));
    e.lines().Post();
    EXPECT_EQ(e.save(SaveMode::Silent).text, QStringLiteral("当前行的[生产批号]还没有填写呢！"));
    // B's line was already dropped when the missing batch stopped the save, so a refused silent
    // save can still have changed the lines in memory.
    EXPECT_EQ(e.lines().RecordCount(), 2);
    // Removes the line the message complained about, leaving A2 as the only one to store.
    e.lines().Delete();
    ASSERT_TRUE(e.save(SaveMode::Silent).done());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from PDD_MX where ID=?"), {e.number()}).toInt(), 1);
    EXPECT_EQ(main().scalar(QStringLiteral("select ZT from PDD_ZB where ID=?"), {e.number()}).toString(), QString());
}

// 保存 keeps a count as it stands; only the saves before printing, export and approval trim it.
TEST_P(StocktakingTest, APlainSaveKeepsDrugLessAndUnselectedLinesAndACountWithoutLines)
{
    batches(QStringLiteral("A"), QStringLiteral("A"), {{"A1", 4, 8}, {"A2", 6, 18}});
    DocumentEngine &e = count();
    const QString number = e.number();
    // Counts the rows in the database, not the engine's lines, so it shows what a save really
    // wrote.
    const auto stored = [&] {
        return main().scalar(QStringLiteral("select count(*) from PDD_MX where ID=?"), {number}).toInt();
    };
    const Outcome empty = e.save(SaveMode::Button);
    ASSERT_TRUE(empty.done()) << empty.text.toStdString();
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from PDD_ZB where ID=?"), {number}).toInt(), 1);
    EXPECT_EQ(stored(), 0);

    GenerateFromBookStock(e, place, {});
    e.lines().Append();
    // The number given here need not last: after the save the lines read back as 1, 2 and 3.
    e.numberNewLine(100);
    e.lines().Post();
    ASSERT_TRUE(e.save(SaveMode::Button).done());
    EXPECT_EQ(stored(), 3) << "two unselected lines and one without a drug";
    // A second engine loads the document from the tables, so the lines checked are the stored ones
    // and not those still in memory.
    DocumentEngine again(InventoryKind(kStocktakingKind), main());
    ASSERT_TRUE(again.open(number));
    EXPECT_EQ(column(again, "NB"), (QList<double>{1, 2, 3}));
    again.lines().Last();
    EXPECT_TRUE(FieldText(again.lines(), "YPBM").isEmpty());

    // The silent save drops all three and, left without a line, stores nothing.
    EXPECT_EQ(again.save(SaveMode::Silent).text, kNoCountedLines);
    // The trimming happened in memory only; the refused save leaves the three stored lines alone.
    EXPECT_EQ(stored(), 3);
}

// An overage of 2 on 3 worth 6 is posted at the line's price of 2, giving 5 worth 10. The same
// approved document is then put into three states in turn, and in each one the cancel must be
// refused.
TEST_P(StocktakingTest, ApprovalPostsEveryCostMethodCopiesDatesAndLocationAndTheCancelRefusals)
{
    batches(QStringLiteral("N"), QStringLiteral("N"), {{"", 3, 6}});
    DocumentEngine &e = count();
    GenerateFromBookStock(e, place, {});
    EnterCount(e, place, 5);
    // Edited on the line only; approval has to carry the location over to the stock row.
    e.lines().FieldByName(QStringLiteral("HWBH")).SetValue(QStringLiteral("Z-9"));
    // Taken before the approval and handed to CheckBooks() afterwards, so that stock seeded
    // without a document is not held against the approval.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    const Outcome o = e.audit(PostingInput::fromSession());
    ASSERT_TRUE(o.done()) << o.text.toStdString();
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("N"))->kcsl, 5);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("N"))->kcje, 10);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("N"))->cbjj, 2);
    EXPECT_EQ(main().scalar(QStringLiteral("select HWBH from KC_KCDTB where YPBM='N'")).toString(), QStringLiteral("Z-9"));
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    main().execute(QStringLiteral("update PDD_ZB set ZT='1' where ID=?"), {e.number()});
    // The state was changed by SQL behind the engine, so the document is opened again to load it.
    // The same applies after the two updates below.
    e.open(e.number());
    EXPECT_EQ(e.cancel(PostingInput::fromSession()).text, kCountInProgress);
    main().execute(QStringLiteral("update PDD_ZB set ZT=null,PZH='PZ1' where ID=?"), {e.number()});
    e.open(e.number());
    EXPECT_EQ(e.cancel(PostingInput::fromSession()).text, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("N"))->kcsl, 5);

    // An overage sold after the approval: its cancel would leave the row negative.
    main().execute(QStringLiteral("update PDD_ZB set PZH=null where ID=?"), {e.number()});
    e.open(e.number());
    sell(conn(), QStringLiteral("N"), QString::fromLatin1(""), 4);
    // 5 - 4 sold leaves 1, and the cancel would take the overage of 2 back out, ending at -1. The
    // message names the 1 that is there.
    EXPECT_EQ(e.cancel(PostingInput::fromSession()).text, QStringLiteral("取消审核后，当前行药品的可用库存数量(1)将为负数！"));
    EXPECT_EQ(storedState(kStocktakingKind, e.number()), QStringLiteral("T"));
}

// Approval must be all or nothing: B's row is written before A's fails, and its 10 worth 20 must
// be back afterwards.
TEST_P(StocktakingTest, AFailingLastPostedLineLeavesEveryRowAndTheHeader)
{
    batches(QStringLiteral("A"), QStringLiteral("M"), {{"", 10, 20}});
    batches(QStringLiteral("B"), QStringLiteral("M"), {{"", 10, 20}});
    DocumentEngine &e = count();
    GenerateFromBookStock(e, place, {});
    ZeroAllCounts(e, place);
    ASSERT_TRUE(e.save(SaveMode::Button).done());
    // Lines post from the last to the first: A's row is written last and refuses.
    lumora::testing::RefuseUpdates(main(), QStringLiteral("KC_KCDTB"), QStringLiteral("YPBM"), QStringLiteral("A"));
    EXPECT_EQ(e.audit(PostingInput::fromSession()).status, Outcome::Status::Failed);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"))->kcsl, 10);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"))->kcsl, 10);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("B"))->kcje, 20);
    EXPECT_EQ(storedState(kStocktakingKind, e.number()), QStringLiteral("F"));
}

// Both connections load the document while it is unapproved, so neither can rely on the state it
// has read. The count of 7 against 10 posts -3; posted twice it would leave 4.
TEST_P(StocktakingTest, TwoConnectionsApprovingOneCountPostItOnce)
{
    batches(QStringLiteral("A"), QStringLiteral("M"), {{"", 10, 20}});
    DocumentEngine &e = count();
    GenerateFromBookStock(e, place, {});
    EnterCount(e, place, 7);
    ASSERT_TRUE(e.save(SaveMode::Button).done());
    const QString number = e.number();
    const db::ConnectionParams params = accountSet().params();
    Outcome outcomes[2];
    // Releases both threads only once each has opened the document; otherwise the slower one might
    // load it already approved and the race would not take place.
    std::barrier start(2);
    auto office = [&](int n) {
        // Each thread opens its own connection and writes its own element of `outcomes`, so they
        // share no object they modify apart from the barrier.
        std::unique_ptr<db::Connection> own = db::Connection::open(params);
        DocumentEngine approval(InventoryKind(kStocktakingKind), *own);
        approval.open(number);
        start.arrive_and_wait();
        outcomes[n] = approval.post(AuditDirection::Audit, PostingInput::fromSession());
    };
    std::thread a(office, 0), b(office, 1);
    a.join();
    b.join();
    // The results are read after both joins. Which thread wins is left open; exactly one must.
    EXPECT_EQ(int(outcomes[0].done()) + int(outcomes[1].done()), 1);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"))->kcsl, 7);
}

// A sale on another computer while the count is approved (verify off): whichever comes first, the
// row ends at the count less the sale.
TEST_P(StocktakingTest, AnApprovalRacingASaleEndsAtTheCountPlusTheLaterMovement)
{
    batches(QStringLiteral("A"), QStringLiteral("M"), {{"", 10, 20}});
    const db::ConnectionParams params = accountSet().params();
    // The order of the two is not controlled, so several rounds give both orders a chance to
    // occur.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // Puts the row back to 10 worth 20, since the previous round left it at 6.
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=10,KYSL=10,KCJE=20,CBJJ=2 where YPBM='A'"));
        DocumentEngine &e = count();
        PostingInput unverified = PostingInput::fromSession();
        // With verify on, a sale that came first would make the approval refuse, and the test
        // could not expect it to succeed in each round.
        unverified.part<StocktakingPostingInput>().verify = false;
        GenerateFromBookStock(e, place, {});
        EnterCount(e, place, 7);
        ASSERT_TRUE(e.save(SaveMode::Silent).done());
        std::barrier start(2);
        Outcome approved;
        std::thread seller([&] {
            // Connecting comes before the barrier, so the time it takes does not delay the sale
            // behind the approval.
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            start.arrive_and_wait();
            sell(*own, QStringLiteral("A"), QString::fromLatin1(""), 1);
        });
        start.arrive_and_wait();
        approved = e.post(AuditDirection::Audit, unverified);
        // Joined before the assertion: a fatal failure returns from the test, and destroying a
        // thread that is still joinable ends the process.
        seller.join();
        ASSERT_TRUE(approved.done()) << approved.text.toStdString();
        // The difference is 7 - 10 = -3 and the sale takes 1, so 10 - 3 - 1 = 6 in either order.
        // An approval that wrote the counted 7 outright, or a lost update, would give another
        // figure.
        EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"))->kcsl, 6);
        EXPECT_DOUBLE_EQ(stock(QStringLiteral("A"))->kysl, 6);
    }
}

LUMORA_INSTANTIATE_ENGINES(StocktakingTest);

} // namespace
