/*
 * Checks the stock card, a running ledger of what came in and went out for one drug, against rows
 * the tests write themselves. The fixture's document() stores documents, post() changes the stock
 * table through StockPoster, and card() runs the report over what is stored. The first two work
 * apart: writing a document moves no stock, and posting writes no document, so a test that
 * compares card and stock must keep both in step. Most figures are checked as small tables through
 * LinesMatch or RowsMatch, and the last two tests drive the window instead of calling RunStockCard
 * directly. The whole suite is repeated for the engines it is instantiated with.
 */
#include "stockreports/movements.h"
#include "stockreports/stock_card.h"

#include "core/forms/form_commands.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

namespace lumora::stockreports {
namespace {

using namespace lumora::core;
using documents::StockDirection;
using documents::StockPoster;
using documents::StockPosting;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// Decodes literals as UTF-8, which the Chinese texts need; QLatin1String would turn each byte of
// such a character into a character of its own.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Holds the seeded drugs and the helpers that build documents, post stock and run the card, so
// that a test states little more than its figures.
class StockCardTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only ends that function, so it has to be
        // tested here before the login and the inserts use the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Matches the 2 that card() passes to RunStockCard; the window test expects the same
        // two-decimal prices, such as 6.08.
        Settings().PriceDecimals = 2;
        // Only the first entry spells out std::tuple: the list's element type is deduced from it
        // and the other braces convert to it, so whichever entry stands first must keep the type
        // name. The M and A flags matter to the batch list, which is expected to be empty for an M
        // drug.
        for (const auto &[bm, mc, cb] : {std::tuple{"Y1", "感冒灵", "M"}, {"Y2", "阿莫西林", "A"}, {"Y3", "阿莫西林(散)", "M"},
                                         {"Y4", "组合装", "A"}, {"Y5", "配件", "M"}})
            insert(QStringLiteral("BM_YP"), {{"BM", bm}, {"MC", u(mc)}, {"CB_FLAG", cb}, {"LB", "01"}, {"QY_FLAG", "T"}});
    }

    // One audited document with one line per entry; the header and the lines take the common
    // columns, `header` and each line's own on top.
    void document(const QString &table, const QString &id, const QString &rq, QVariantMap header,
                  const QList<QVariantMap> &lines = {})
    {
        // insert replaces an existing key, so the id, date and summary set here win over the same
        // keys in the caller's header. The map is a copy, which lets a test reuse one header for
        // many documents.
        header.insert(QStringLiteral("ID"), id);
        // Stored as the documents store their dates.
        const QString stamp = rq.size() == 10 ? rq + QStringLiteral(" 00:00:00") : rq;
        // The format requires a time, so a bare date was padded first: "2026-03-04" becomes
        // "2026-03-04 00:00:00". Without that fromString would return an invalid QDateTime.
        header.insert(QStringLiteral("RQ"), QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // Audited unless the caller says otherwise; tests pass SH "F" to show that the card leaves
        // a document out.
        if (!header.contains(QStringLiteral("SH")))
            header.insert(QStringLiteral("SH"), QStringLiteral("T"));
        header.insert(QStringLiteral("ZY"), u("摘要"));
        if (table != QLatin1String("QCKCD"))
            header.insert(QStringLiteral("JBRMC"), u("张三"));
        insert(table + QStringLiteral("_ZB"), columnsOf(table + QStringLiteral("_ZB"), header));
        // Lines are numbered from 1 in the order of the list, afresh for each document.
        int xh = 0;
        for (QVariantMap line : lines) {
            line.insert(QStringLiteral("ID"), id);
            line.insert(QStringLiteral("XH"), ++xh);
            insert(table + QStringLiteral("_MX"), columnsOf(table + QStringLiteral("_MX"), line));
        }
    }

    // The values of the columns the table has: the helpers give every kind the same set.
    QVariantMap columnsOf(const QString &table, const QVariantMap &values)
    {
        // The condition is false for every row, so nothing is fetched, yet the query's record
        // still carries the table's column names.
        QSqlQuery q = main().query(QStringLiteral("select * from ") + table + QStringLiteral(" where 1=0"));
        const QSqlRecord record = q.record();
        QVariantMap kept;
        // A key without a matching column is dropped without an error. A mistyped column name in a
        // test therefore shows up as an unset column in the card, not as a failed insert.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (record.indexOf(it.key()) >= 0 || record.indexOf(it.key().toLower()) >= 0)
                kept.insert(it.key(), it.value());
        return kept;
    }

    // Header columns for a department and warehouse. Both names are there because the card's
    // summary ends in one or the other: the opening and stocktaking lines show 门店01, the purchase
    // and sale lines 甲医药.
    static QVariantMap at(const char *department, const char *warehouse)
    {
        return {{"BMBM", department}, {"BMMC", u("门店") + QLatin1String(department)}, {"CKBM", warehouse},
                {"DWMC", u("甲医药")}};
    }

    // The price follows from the amount: 50 for 250 gives 5. A quantity of zero, as value
    // adjustments have, gets price 0 instead of a division by zero. For sales and transfers the
    // amount is not the cost; tests add the cost columns through with().
    static QVariantMap line(const char *drug, const char *batch, double sl, double je, const char *warehouse = "0101")
    {
        return {{"YPBM", drug}, {"SCPH", batch}, {"SL", sl}, {"DJ", sl != 0 ? je / sl : 0.0}, {"JE", je},
                {"CKBM", warehouse}};
    }

    // Entries in the second map replace those of the first, so a test can override a default as
    // well as add a column. The first map is taken by value and the caller's stays as it was.
    static QVariantMap with(QVariantMap map, const QVariantMap &more)
    {
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }

    // A document line's stock movement as its audit posts it.
    void post(const char *department, const char *warehouse, const char *drug, const char *batch, StockDirection direction,
              double quantity, double value, bool valueOnly = false)
    {
        documents::StockRules rules;
        rules.allowNegativeStock = true;
        StockPoster poster(main(), rules);
        StockPosting p;
        // Department, warehouse, drug, batch: the same four values that identify a stock row when
        // the closing test reads the table back.
        p.key = {QLatin1String(department), QLatin1String(warehouse), QLatin1String(drug), QLatin1String(batch)};
        p.warehouseName = u("仓库");
        p.direction = direction;
        // Quantity and value are passed as positive figures and the direction carries the sign, so
        // a shortage of 1 worth 10 is posted as Out, 1, 10.
        p.quantity = quantity;
        p.value = value;
        p.costMethod = QStringLiteral("M");
        p.valueOnly = valueOnly;
        p.action = u("审核通过");
        // Each post is committed on its own, so the next one builds on the stored balance and the
        // card's queries see it.
        db::Transaction tx(main());
        poster.post(p);
        tx.commit();
    }

    // "%" for department or warehouse means no restriction to one of them, and an empty batch
    // takes in all batches of the drug. The final 2 is the number of price decimals.
    StockCard card(const QString &department, const QString &warehouse, const QString &drug, const QString &batch,
                   QDate from, QDate to)
    {
        StockCardConditions c;
        c.department = department;
        c.warehouse = warehouse;
        c.drug = drug;
        c.batch = batch;
        c.from = from;
        c.to = to;
        return RunStockCard(main(), c, 2);
    }

    // Shorthand for one drug over all departments, warehouses and batches. The default period
    // stays inside 2026, so documents need dates between its two days to appear, and the rule
    // against crossing a year does not come into play.
    StockCard card(const QString &drug, QDate from = QDate(2026, 1, 1), QDate to = QDate(2026, 12, 21))
    {
        return card(QStringLiteral("%"), QStringLiteral("%"), drug, {}, from, to);
    }

    // The card's lines as a dataset, for RowsMatch.
    static ::testing::AssertionResult LinesMatch(const QList<StockCardLine> &lines, const QString &expected)
    {
        db::Dataset rows;
        // The length of the name picks the type: the two-letter columns are text and the
        // four-letter ones numbers. A new column that breaks this pattern needs its type set
        // another way.
        for (const char *f : {"LX", "ID", "ZY", "RKSL", "RKJE", "CKSL", "CKJE", "JCSL", "CBJJ", "JCJE"})
            rows.AddField(QLatin1String(f), qstrlen(f) == 2 ? db::FieldType::String : db::FieldType::Float, 100);
        rows.CreateDataSet();
        for (const StockCardLine &l : lines) {
            rows.Append();
            rows.FieldByName(QStringLiteral("LX")).SetValue(l.kind);
            rows.FieldByName(QStringLiteral("ID")).SetValue(l.number);
            rows.FieldByName(QStringLiteral("ZY")).SetValue(l.summary);
            // The values go in as the card holds them, nulls included. The side a line does not
            // use thus stays blank in the comparison instead of turning into 0.
            const std::pair<const char *, QVariant> values[] = {{"RKSL", l.rksl}, {"RKJE", l.rkje}, {"CKSL", l.cksl},
                                                                {"CKJE", l.ckje}, {"JCSL", l.jcsl}, {"CBJJ", l.cbjj},
                                                                {"JCJE", l.jcje}};
            for (const auto &[f, v] : values)
                rows.FieldByName(QLatin1String(f)).SetValue(v);
            rows.Post();
        }
        return RowsMatch(rows, expected);
    }

    // The worked example: 50 at 250.00 in, 30 at 240.00 in, 20 sold at cost 125.00, 2 short
    // by 12.50, 10 sent at cost 63.75.
    void workedExample()
    {
        document("QCKCD", "Q1", "2026-01-01", at("01", "0101"), {line("Y1", "B1", 50, 250)});
        document("RKD", "R1", "2026-03-02 09:00:00", at("01", "0101"), {line("Y1", "B1", 30, 240)});
        // The sale amount 300 and the cost 125 differ on purpose: the card must take 20 out at
        // 125, so a mix-up of the two would shift every later balance.
        document("XSD", "S1", "2026-03-03 15:30:00", at("01", "0101"),
                 {with(line("Y1", "B1", 20, 300), {{"CBJJ", 6.25}, {"XSCB", 125}})});
        // A shortage is stored with negative quantity and amount; the card is expected to show it
        // as 2 and 12.5 on the outgoing side.
        document("PDD", "P1", "2026-03-04", at("01", "0101"), {line("Y1", "B1", -2, -12.5)});
        // Here too the transfer amount 70 differs from the cost 63.75. YS is "F", and the card
        // over all departments is expected to show the outgoing side alone.
        document("DBD", "D1", "2026-03-05",
                 {{"DCBMBM", "01"}, {"DCBMMC", u("一店")}, {"DCCKBM", "0101"}, {"DRBMBM", "02"}, {"DRBMMC", u("二店")},
                  {"DRCKBM", "0201"}, {"YS", "F"}},
                 {with(line("Y1", "B1", 10, 70), {{"CBJJ", 6.375}, {"DBCB", 63.75}})});
    }
};

// Every kind's statement reads its tables on each engine, with every test of the scope on.
TEST_P(StockCardTest, EveryKindsStatementRunsWithEveryTest)
{
    MovementScope scope;
    scope.department = QStringLiteral("01");
    scope.warehouse = QStringLiteral("K1");
    scope.drug = QStringLiteral("Y1");
    scope.batch = QStringLiteral("B1");
    scope.begin = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
    scope.end = QDateTime(QDate(2026, 12, 21), QTime(23, 59, 59));
    const QList<MovementStatement> statements = CardStatements(main().dialect(), scope);
    // One statement for each kind; the closing test looks for the same fifteen as sort numbers 1
    // to 15. A fatal check, since the loop means little if the list is wrong.
    ASSERT_EQ(statements.size(), 15);
    for (const MovementStatement &st : statements) {
        // Puts the SQL into any failure message, as the statements share the same checks and would
        // otherwise be indistinguishable.
        SCOPED_TRACE(st.sql.toStdString());
        QSqlQuery q = main().query(st.sql, st.params);
        // No document has been written, so no row may come back. The point is that the engine
        // accepts the SQL with its bound values and that each kind yields the same nine columns.
        EXPECT_FALSE(q.next());
        EXPECT_EQ(q.record().count(), 9);
    }
}

// Every movement kind, each line posted as its audit posts it: the card of every stock key closes
// on the row's quantity and value.
TEST_P(StockCardTest, EveryStockKeyClosesOnItsRow)
{
    using D = StockDirection;
    const QVariantMap one = at("01", "0101");
    // From here on each document is followed by the posts that match it. When changing a figure,
    // change both, or the card and the stock row will no longer agree.
    document("QCKCD", "Q1", "2026-01-01", one,
             {line("Y1", "B1", 100, 1000), line("Y2", "B2", 50, 500), line("Y5", "B5", 10, 150)});
    post("01", "0101", "Y1", "B1", D::In, 100, 1000);
    post("01", "0101", "Y2", "B2", D::In, 50, 500);
    post("01", "0101", "Y5", "B5", D::In, 10, 150);
    document("RKD", "R1", "2026-02-01", one, {line("Y1", "B1", 20, 220)});
    post("01", "0101", "Y1", "B1", D::In, 20, 220);
    document("THD", "T1", "2026-02-02", one, {line("Y1", "B1", 5, 55)});
    post("01", "0101", "Y1", "B1", D::Out, 5, 55);
    document("XSD", "S1", "2026-02-03 10:00:00", one, {with(line("Y1", "B1", 10, 150), {{"CBJJ", 10.3}, {"XSCB", 103}})});
    // Stock falls by the cost 103, not by the sale amount 150; the return below likewise brings
    // back 20.6 and not 30.
    post("01", "0101", "Y1", "B1", D::Out, 10, 103);
    document("XTD", "X1", "2026-02-04 11:00:00", one, {with(line("Y1", "B1", 2, 30), {{"CBJJ", 10.3}, {"XSCB", 20.6}})});
    post("01", "0101", "Y1", "B1", D::In, 2, 20.6);
    const auto transfer = [](const char *toDept, const char *toWarehouse, const char *ys) {
        return QVariantMap{{"DCBMBM", "01"}, {"DCBMMC", u("一店")}, {"DCCKBM", "0101"}, {"DRBMBM", toDept},
                           {"DRBMMC", u("收货店")}, {"DRCKBM", toWarehouse}, {"YS", ys}};
    };
    // Within the department, accepted, at a transfer difference; to another store not yet
    // accepted; to another store accepted.
    document("DBD", "D1", "2026-02-05", transfer("01", "0102", "T"),
             {with(line("Y1", "B1", 8, 85), {{"CBJJ", 10.25}, {"DBCB", 82}})});
    // The source gives up the cost 82 while the target takes in the transfer amount 85, so the two
    // sides of one line carry different values.
    post("01", "0101", "Y1", "B1", D::Out, 8, 82);
    post("01", "0102", "Y1", "B1", D::In, 8, 85);
    document("DBD", "D2", "2026-02-06", transfer("02", "0201", "F"),
             {with(line("Y1", "B1", 3, 31), {{"CBJJ", 10.25}, {"DBCB", 31}})});
    // Only the outgoing side is posted, because the receiving store has not accepted yet. If the
    // card counted the receipt, it would show stock that the table does not have.
    post("01", "0101", "Y1", "B1", D::Out, 3, 31);
    document("DBD", "D3", "2026-02-07", transfer("02", "0201", "T"),
             {with(line("Y2", "B2", 5, 50), {{"CBJJ", 10}, {"DBCB", 50}})});
    post("01", "0101", "Y2", "B2", D::Out, 5, 50);
    post("02", "0201", "Y2", "B2", D::In, 5, 50);
    document("BYD", "O1", "2026-02-08", one, {line("Y2", "B2", 1, 10)});
    post("01", "0101", "Y2", "B2", D::In, 1, 10);
    document("BSD", "L1", "2026-02-09", one, {line("Y2", "B2", 2, 20)});
    post("01", "0101", "Y2", "B2", D::Out, 2, 20);
    document("PDD", "P1", "2026-02-10", one, {line("Y1", "B1", 1, 10), line("Y2", "B2", -1, -10)});
    // The signed stocktaking lines split by sign: the surplus of Y1 goes in, the shortage of Y2
    // goes out.
    post("01", "0101", "Y1", "B1", D::In, 1, 10);
    post("01", "0101", "Y2", "B2", D::Out, 1, 10);
    // A split: one pack of Y2 into ten loose Y3; an assembly: two Y5 into one Y4.
    document("CLD", "C1", "2026-02-11", with(one, {{"YPBM", "Y2"}, {"SCPH", "B2"}, {"SL", 1}, {"DJ", 10}, {"JE", 10}}),
             {line("Y3", "B3", 10, 10)});
    // In a split the header's drug is used up and the lines are produced. The assembly below runs
    // the other way: the header's Y4 comes in and the line's Y5 goes out.
    post("01", "0101", "Y2", "B2", D::Out, 1, 10);
    post("01", "0101", "Y3", "B3", D::In, 10, 10);
    document("ASS", "A1", "2026-02-12", with(one, {{"YPBM", "Y4"}, {"SCPH", "B4"}, {"SL", 1}, {"DJ", 30}, {"JE", 30}}),
             {line("Y5", "B5", 2, 30)});
    post("01", "0101", "Y4", "B4", D::In, 1, 30);
    post("01", "0101", "Y5", "B5", D::Out, 2, 30);
    document("TZD", "Z1", "2026-02-13", one, {line("Y1", "B1", 0, 5)});
    // A positive adjustment amount lowers the value: 5 goes out with no quantity, hence the
    // value-only flag.
    post("01", "0101", "Y1", "B1", D::Out, 0, 5, true);
    // Borrowed in and lent out move the available quantity only.
    {
        StockPoster poster(main());
        db::Transaction tx(main());
        documents::AvailablePosting borrowed;
        borrowed.key = {QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("Y1"), QStringLiteral("B1")};
        borrowed.available = 4;
        borrowed.loanColumn = QStringLiteral("JRSL");
        borrowed.loan = 4;
        borrowed.costMethod = QStringLiteral("M");
        borrowed.action = u("审核通过");
        // No document is written for either loan. Should postAvailable change the quantity or
        // value compared below, the card would no longer close on those rows.
        poster.postAvailable(borrowed);
        documents::AvailablePosting lent = borrowed;
        lent.key.drug = QStringLiteral("Y2");
        lent.key.batch = QStringLiteral("B2");
        lent.available = -3;
        lent.loanColumn = QStringLiteral("JCSL");
        lent.loan = 3;
        poster.postAvailable(lent);
        tx.commit();
    }
    // A clinic's receipt and sale.
    insert(QStringLiteral("BM_BM"), {{"BM", "88"}, {"MC", u("诊所")}, {"LX", u("科室")}});
    // line() defaults to warehouse 0101, so the clinic's lines name 8801 themselves to agree with
    // their header.
    document("RKD", "R2", "2026-03-01", at("88", "8801"), {line("Y1", "B1", 6, 66, "8801")});
    post("88", "8801", "Y1", "B1", D::In, 6, 66);
    document("XSD", "S2", "2026-03-02", at("88", "8801"),
             {with(line("Y1", "B1", 2, 30, "8801"), {{"CBJJ", 11}, {"XSCB", 22}})});
    post("88", "8801", "Y1", "B1", D::Out, 2, 22);

    // Collects the sort numbers seen over all cards. The total line's 99 lands here as well and
    // does no harm, as only 1 to 15 are looked up.
    QSet<int> kinds;
    int keys = 0;
    main().read(QStringLiteral("select K.BMBM,K.CKBM,K.YPBM,K.SCPH,K.KCSL,K.KCJE from KC_KCDTB K,BM_YP Y "
                               "where K.YPBM=Y.BM and Y.CB_FLAG<>'N' order by 1,2,3,4"),
                QVariantList{}, [&](QSqlQuery &q) {
                    while (q.next()) {
                        ++keys;
                        const StockCard c = card(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                 q.value(3).toString(), QDate(2026, 1, 1), QDate(2026, 12, 21));
                        SCOPED_TRACE(q.value(0).toString().toStdString() + "/" + q.value(1).toString().toStdString()
                                     + "/" + q.value(2).toString().toStdString());
                        // For Y1, B1 in 0101 the quantity runs 100, 120, 115, 105, 107, 99, 96, 97
                        // and the value ends at 974.6. The tolerance absorbs the rounding of sums
                        // with parts such as 20.6.
                        EXPECT_NEAR(c.closingQuantity, q.value(4).toDouble(), 1e-6);
                        EXPECT_NEAR(c.closingValue, q.value(5).toDouble(), 1e-6);
                        for (const StockCardLine &l : c.lines)
                            kinds.insert(l.sort);
                    }
                });
    // Guards against a loop that checks too few rows. The eight are the five drugs in 0101, Y1 in
    // 0102, Y2 in 0201 and Y1 in 8801; the unaccepted transfer of Y1 to 0201 adds none.
    EXPECT_EQ(keys, 8);
    // Without this a kind missing from both sides of the comparison would go unnoticed.
    for (int sort = 1; sort <= 15; ++sort)
        EXPECT_TRUE(kinds.contains(sort)) << "kind " << sort;
}

TEST_P(StockCardTest, WorkedExampleClosesAt48And28875)
{
    workedExample();
    // Each balance price is value over quantity, rounded for display: 490 / 80 = 6.125 shows as
    // 6.13. The running value does not come from the rounded price, as 48 times 6.02 would be
    // 288.96 and not 288.75.
    EXPECT_TRUE(LinesMatch(card(QStringLiteral("Y1")).lines, u(R"(
        LX         | ID | ZY                | RKSL | RKJE | CKSL | CKJE  | JCSL | CBJJ | JCJE
        期初库存单 | Q1 | 摘要-门店01       | 50   | 250  |      |       | 50   | 5    | 250
        采购入库单 | R1 | 摘要-甲医药       | 30   | 240  |      |       | 80   | 6.13 | 490
        销售出库单 | S1 | 摘要-甲医药       |      |      | 20   | 125   | 60   | 6.08 | 365
        盘点单     | P1 | 摘要-门店01       |      |      | 2    | 12.5  | 58   | 6.08 | 352.5
        调拨单     | D1 | 摘要-调出至[二店] |      |      | 10   | 63.75 | 48   | 6.02 | 288.75
        合  计     |    |                   | 80   | 490  | 32   | 201.25| 48   | 6.02 | 288.75
    )")));
    const StockCard c = card(QStringLiteral("Y1"));
    EXPECT_DOUBLE_EQ(c.closingQuantity, 48);
    EXPECT_DOUBLE_EQ(c.closingValue, 288.75);
    // The total's prices are the sums' averages.
    EXPECT_DOUBLE_EQ(c.lines.last().rkdj.toDouble(), 6.13);
    // 490 / 80 = 6.125 and 201.25 / 32 = 6.2890625, each rounded to two decimals.
    EXPECT_DOUBLE_EQ(c.lines.last().ckdj.toDouble(), 6.29);
}

// With an opening document in the year the card starts on 1 January and refuses a period
// across the new year; without one it starts from the first movement and accepts it.
TEST_P(StockCardTest, OpeningDocumentSetsTheYearRule)
{
    document("QCKCD", "Q1", "2024-01-01", at("01", "0101"), {line("Y1", "B1", 10, 100)});
    document("RKD", "R0", "2023-12-22", at("01", "0101"), {line("Y1", "B1", 1, 10)});
    document("RKD", "R1", "2024-01-15", at("01", "0101"), {line("Y1", "B1", 5, 50)});
    document("RKD", "R2", "2024-02-15", at("01", "0101"), {line("Y1", "B1", 5, 50)});
    document("RKD", "R3", "2024-03-15", at("01", "0101"), {line("Y1", "B1", 5, 50)});

    // R0 lies before the opening document's year and must not count: 10 + 5 + 5 + 5 makes 25, with
    // R0 it would be 26.
    const StockCard march = card(QStringLiteral("Y1"), QDate(2024, 3, 1), QDate(2024, 3, 31));
    ASSERT_FALSE(march.refused);
    EXPECT_EQ(march.begin, QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    // visibleLines hides what comes before 1 March but keeps its effect. R3 shows a balance of 25,
    // and the total still sums the whole card from 1 January, opening included.
    EXPECT_TRUE(LinesMatch(march.visibleLines(QDate(2024, 3, 1)), u(R"(
        LX         | ID | ZY          | RKSL | RKJE | CKSL | CKJE | JCSL | CBJJ | JCJE
        采购入库单 | R3 | 摘要-甲医药 | 5    | 50   |      |      | 25   | 10   | 250
        合  计     |    |             | 25   | 250  |      |      | 25   | 10   | 250
    )")));

    EXPECT_TRUE(card(QStringLiteral("Y1"), QDate(2023, 12, 20), QDate(2024, 1, 10)).refused);
    // An opening document that is not audited does not count as one, which switches the same
    // period from refused to accepted.
    main().execute(QStringLiteral("update QCKCD_ZB set SH='F'"));
    const StockCard across = card(QStringLiteral("Y1"), QDate(2023, 12, 20), QDate(2024, 1, 10));
    ASSERT_FALSE(across.refused);
    // Without an opening document the card starts at this fixed early date. R0 is then the only
    // movement, since R1 of 15 January falls after the period's end.
    EXPECT_EQ(across.begin, QDateTime(QDate(1899, 1, 1), QTime(0, 0)));
    EXPECT_TRUE(LinesMatch(across.visibleLines(QDate(2023, 12, 20)), u(R"(
        LX         | ID | ZY          | RKSL | RKJE | CKSL | CKJE | JCSL | CBJJ | JCJE
        采购入库单 | R0 | 摘要-甲医药 | 1    | 10   |      |      | 1    | 10   | 10
        合  计     |    |             | 1    | 10   |      |      | 1    | 10   | 10
    )")));
}

TEST_P(StockCardTest, TransfersCountOnTheSidesTheScopeCovers)
{
    // Both warehouses belong to department 01, so only a scope that names a warehouse can separate
    // the two sides.
    const auto transfer = [](const char *ys) {
        return QVariantMap{{"DCBMBM", "01"}, {"DCBMMC", u("一店")}, {"DCCKBM", "0101"}, {"DRBMBM", "01"},
                           {"DRBMMC", u("一店")}, {"DRCKBM", "0102"}, {"YS", ys}};
    };
    document("DBD", "D1", "2026-03-01", transfer("T"), {with(line("Y1", "B1", 4, 40), {{"CBJJ", 10}, {"DBCB", 40}})});
    const struct
    {
        const char *department, *warehouse;
        QStringList lines;
    } cases[] = {
        {"%", "%", {u("调拨单D1+"), u("调拨单D1-")}},
        {"01", "%", {u("调拨单D1+"), u("调拨单D1-")}},
        {"01", "0101", {u("调拨单D1-")}},
        {"01", "0102", {u("调拨单D1+")}},
        {"02", "%", {}},
    };
    // Turns each line into a short text: kind, number, then "+" if the incoming quantity is filled
    // and "-" if it is null. The total line, sort 99, is left out. The lists are compared in
    // order, so the receipt has to come before the issue.
    const auto shown = [&](const char *department, const char *warehouse) {
        QStringList got;
        for (const StockCardLine &l : card(QLatin1String(department), QLatin1String(warehouse), QStringLiteral("Y1"), {},
                                           QDate(2026, 1, 1), QDate(2026, 12, 21))
                                          .lines)
            if (l.sort != 99)
                got << l.kind + l.number + (l.rksl.isNull() ? QStringLiteral("-") : QStringLiteral("+"));
        return got;
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown(c.department, c.warehouse), c.lines) << c.department << "/" << c.warehouse;

    // Once the transfer is no longer accepted its receipt disappears, while the issue stays
    // because the goods have left.
    main().execute(QStringLiteral("update DBD_ZB set YS='F'"));
    EXPECT_EQ(shown("%", "%"), QStringList{u("调拨单D1-")});

    // "%" for an operator is his department scope, on the side each kind counts for.
    document("DBD", "D2", "2026-03-02",
             with(transfer("T"), {{"DRBMBM", "02"}, {"DRBMMC", u("二店")}, {"DRCKBM", "0201"}}),
             {with(line("Y1", "B1", 1, 10), {{"CBJJ", 10}, {"DBCB", 10}})});
    loginAs(QStringLiteral("0001"), QStringLiteral("02"), u("李四"), QStringLiteral("lisi"));
    // The department list is stored with its quotes. With only 02 in it, D1 drops out altogether
    // and D2 counts just for its receipt, since its issue belongs to 01.
    Session().DeptRights = QStringLiteral("'02'");
    EXPECT_EQ(shown("%", "%"), QStringList{u("调拨单D2+")});
}

TEST_P(StockCardTest, ZeroBalanceIsEmptyAndANegativeOneHasNoCost)
{
    document("RKD", "R1", "2026-03-01", at("01", "0101"), {line("Y1", "B1", 5, 50)});
    document("XSD", "S1", "2026-03-02", at("01", "0101"), {with(line("Y1", "B1", 5, 75), {{"CBJJ", 10}, {"XSCB", 50}})});
    document("XSD", "S2", "2026-03-03", at("01", "0101"), {with(line("Y1", "B1", 2, 30), {{"CBJJ", 10}, {"XSCB", 20}})});
    // Not audited: never read.
    document("XSD", "S3", "2026-03-04", with(at("01", "0101"), {{"SH", "F"}}),
             {with(line("Y1", "B1", 9, 90), {{"CBJJ", 10}, {"XSCB", 90}})});
    // After S1 the balance is exactly zero and all three balance cells are blank. S2 then takes it
    // to -2 and -20, shown without a price. Had S3 been read, the quantity would end at -11.
    EXPECT_TRUE(LinesMatch(card(QStringLiteral("Y1")).lines, u(R"(
        LX         | ID | ZY          | RKSL | RKJE | CKSL | CKJE | JCSL | CBJJ | JCJE
        采购入库单 | R1 | 摘要-甲医药 | 5    | 50   |      |      | 5    | 10   | 50
        销售出库单 | S1 | 摘要-甲医药 |      |      | 5    | 50   |      |      |
        销售出库单 | S2 | 摘要-甲医药 |      |      | 2    | 20   | -2   |      | -20
        合  计     |    |             | 5    | 50   | 7    | 70   | -2   |      | -20
    )")));
}

// Sales are cut to their date, so on one day they come before documents with a time; the kind
// order decides among dates without one.
TEST_P(StockCardTest, LinesAreInDateThenKindOrder)
{
    // By stored time R1 at 08:00 would precede S1 at 17:00. Cut to its date, S1 ties with O1 at
    // midnight, and the kind order puts O1 first.
    document("RKD", "R1", "2026-03-01 08:00:00", at("01", "0101"), {line("Y1", "B1", 5, 50)});
    document("XSD", "S1", "2026-03-01 17:00:00", at("01", "0101"), {with(line("Y1", "B1", 1, 15), {{"CBJJ", 10}, {"XSCB", 10}})});
    document("BYD", "O1", "2026-03-01", at("01", "0101"), {line("Y1", "B1", 1, 10)});
    QStringList order;
    for (const StockCardLine &l : card(QStringLiteral("Y1")).lines)
        order << l.number;
    // The empty last entry is the total line, which has no document number.
    EXPECT_EQ(order, (QStringList{QStringLiteral("O1"), QStringLiteral("S1"), QStringLiteral("R1"), QString()}));
}

// The batch list takes its batches from every kind's rows, splits, assemblies, losses and
// value adjustments included; a drug costed by moving average has none.
TEST_P(StockCardTest, BatchListCoversEveryKind)
{
    // Y2 stands in the header here and in a line of the assembly below, so H1 and H2 are found
    // only if both places are searched.
    document("CLD", "C1", "2026-02-11", with(at("01", "0101"), {{"YPBM", "Y2"}, {"SCPH", "H1"}, {"SL", 1}, {"JE", 10}}),
             {line("Y3", "B3", 10, 10)});
    document("ASS", "A1", "2026-02-12", with(at("01", "0101"), {{"YPBM", "Y4"}, {"SCPH", "B4"}, {"SL", 1}, {"JE", 30}}),
             {line("Y2", "H2", 2, 30)});
    document("BSD", "L1", "2026-02-09", at("01", "0101"), {line("Y2", "H3", 2, 20)});
    // Not audited, yet H4 is expected in the list: unlike the card, the batch list does not ask
    // for the audit.
    document("TZD", "Z1", "2026-02-13", with(at("01", "0101"), {{"SH", "F"}}), {line("Y2", "H4", 0, 5)});
    document("RKD", "R1", "2026-02-13", at("01", "0101"), {line("Y2", "H3", 1, 5), line("Y1", "B1", 1, 5)});
    // H3 occurs in a loss and in a purchase but is listed once, and the batches of the other drugs
    // stay out.
    EXPECT_EQ(StockCardBatches(main(), QStringLiteral("Y2"), QStringLiteral("A")),
              (QStringList{QStringLiteral("H1"), QStringLiteral("H2"), QStringLiteral("H3"), QStringLiteral("H4")}));
    // Y1 does have a line with batch B1, so the empty result comes from the cost flag and not from
    // a lack of rows.
    EXPECT_TRUE(StockCardBatches(main(), QStringLiteral("Y1"), QStringLiteral("M")).isEmpty());
}

// The window through its handlers: the drug found by code, the card shown from the period's
// first day, a refused period, a line's document opened by the kind name the card shows.
TEST_P(StockCardTest, WindowRunsTheCardOfTheDrugFound)
{
    workedExample();
    document("TZD", "Z1", "2026-12-01", at("01", "0101"), {line("Y1", "B1", 0, 8.75)});
    ScriptedResponder responder;
    TFormCX_TZ form;
    // Only the first day is set. The expected rows rely on the window's own last day lying in
    // December 2026, on or after the 1st, so that Z1 is included and the period stays within one
    // year.
    form.DateFrom()->setDate(QDate(2026, 3, 3));
    form.SetDepartment(QStringLiteral("01"));
    form.SetWarehouse(QStringLiteral("0101"));
    form.FindDrug(QStringLiteral("Y1"));
    EXPECT_EQ(form.Edit_FilterContent->text(), QStringLiteral("Y1"));
    EXPECT_EQ(form.SQL_BM_YP.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("Y1"));
    // "M" drug: only "全部".
    EXPECT_EQ(form.SQL_SCPH.RecordCount(), 1);
    form.tbHZClick();
    // Q1 and R1 are hidden but still count, so the first line shown already stands at 60. The
    // adjustment takes off value alone: 288.75 - 8.75 = 280, and 280 / 48 gives 5.83.
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        SORT | LX         | ID | SCPH | CKSL | CKJE  | JCSL | CBJJ | JCJE
        8    | 销售出库单 | S1 | B1   | 20   | 125   | 60   | 6.08 | 365
        10   | 盘点单     | P1 | B1   | 2    | 12.5  | 58   | 6.08 | 352.5
        14   | 调拨单     | D1 | B1   | 10   | 63.75 | 48   | 6.02 | 288.75
        15   | 库存调整单 | Z1 | B1   |      | 8.75  | 48   | 5.83 | 280
        99   | 合  计     |    |      | 32   | 210   | 48   | 5.83 | 280
    )")));
    EXPECT_DOUBLE_EQ(form.LastCard().closingValue, 280);
    EXPECT_EQ(form.LastConditions().warehouse, QStringLiteral("0101"));

    // The kind's document: this test set registers no document forms, so the opener names it.
    form.Rows().Locate(QStringLiteral("ID"), {QStringLiteral("Z1")});
    // The answer has to be scripted before the double click that raises the message.
    responder.expectMessage(UnavailableFeatureText(u("库存调整单")), ui::Answer::Ok);
    form.DBGridEh2DblClick();
    // The last row is the total, which belongs to no document; a double click there must raise no
    // further prompt, so the count stays at 1.
    form.Rows().Last();
    form.DBGridEh2DblClick();
    EXPECT_EQ(responder.prompts().size(), 1);

    form.DateFrom()->setDate(QDate(2025, 12, 1));
    responder.expectMessage(u("日期范围不能跨年度！"), ui::Answer::Ok).withCaption(u("提示："));
    form.tbHZClick();
    // A refused period must also clear the earlier result, or old rows would stand under the new
    // dates.
    EXPECT_TRUE(form.Rows().IsEmpty());
    EXPECT_EQ(responder.prompts().size(), 2);
}

// From another window: the open card is reused with its period, the drug and batch replaced.
TEST_P(StockCardTest, OpenStockCardSetsTheDrugAndRuns)
{
    // The period is left to the window, so this date must not lie after its default last day.
    document("RKD", "R1", "2026-12-01", at("01", "0101"), {line("Y2", "H1", 3, 30), line("Y2", "H2", 2, 30)});
    OpenStockCard(nullptr, QStringLiteral("%"), QStringLiteral("%"), QStringLiteral("Y2"), u("阿莫西林"),
                  QStringLiteral("H2"));
    // A reference to the shared pointer, so it tells which window the later calls are using.
    QPointer<TFormCX_TZ> &form = FormInstance<TFormCX_TZ>();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->LastConditions().drug, QStringLiteral("Y2"));
    EXPECT_EQ(form->LastConditions().batch, QStringLiteral("H2"));
    EXPECT_DOUBLE_EQ(form->LastCard().closingQuantity, 2);
    // "%" as batch reaches the conditions as an empty string, meaning all batches: 3 + 2 = 5.
    OpenStockCard(nullptr, QStringLiteral("%"), QStringLiteral("%"), QStringLiteral("Y2"), u("阿莫西林"), QStringLiteral("%"));
    EXPECT_EQ(form->LastConditions().batch, QString());
    EXPECT_DOUBLE_EQ(form->LastCard().closingQuantity, 5);
    // The window was opened without a parent, so the test deletes it. That also clears the
    // QPointer, and a later test does not find this window still open.
    delete form.data();
}

// Tests written with TEST_P run only through an instantiation; this supplies the engines as their
// parameter.
LUMORA_INSTANTIATE_ENGINES(StockCardTest);

} // namespace
} // namespace lumora::stockreports
