/*
 * Exercises two corrections against a real database, rewriting a stock row from its stock card and
 * re-pricing the cost on a document, and then the window whose buttons lead to both. The fixture
 * books stock in two separate halves: document() writes audited headers and lines, which the card
 * is run from, while post() moves the rows of KC_KCDTB. A test may supply one half alone or let
 * the two disagree, and much of what is checked depends on that gap. Refusals are checked by their
 * message and by the stored figures staying as they were.
 */
#include "stockreports/stock_corrections.h"

#include "core/forms/form_commands.h"
#include "core/lists/lookups.h"
#include "core/session/errors.h"
#include "core/session/texts.h"
#include "forms/documents/locks.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>

#include <barrier>
#include <chrono>
#include <thread>

namespace lumora::stockreports {
namespace {

using namespace lumora::core;
using documents::StockDirection;
using documents::StockKey;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// Chinese text has to come through here because the literals are UTF-8; QLatin1String would turn
// each byte into a character of its own, so it is kept for plain codes and SQL.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The order covers the whole stock key because stockRows() compares results as text, and an engine
// may otherwise return unchanged rows in another order. YDSL, JCSL and JRSL are not read, so a
// change in them would go unnoticed here.
const char *const kRows = "select BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,KYSL,KCJE,CBJJ from KC_KCDTB order by BMBM,CKBM,YPBM,SCPH";

// The suite is parameterised and engine() tells which database a run uses. The helpers therefore
// keep to SQL that SQLite and PostgreSQL both accept, and a test that needs a dialect branches by
// itself.
class StockCorrectionsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A return inside the base SetUp ends only that function, so a skip or a fatal failure
        // there must be tested for before the login and the inserts go on to use the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Goes with the 2 that the tests pass for the decimals of the card and the update;
        // expected averages such as 6.08 and 10.67 are written to this precision.
        Settings().PriceDecimals = 2;
        // The differing CB_FLAG matters to the refusals: Y2 ("A") needs a batch to be named, while
        // Y1 ("M") can be updated without one as long as it has a single batch row.
        for (const auto &[bm, cb] : {std::pair{"Y1", "M"}, {"Y2", "A"}})
            insert(QStringLiteral("BM_YP"), {{"BM", bm}, {"MC", u("药品") + QLatin1String(bm)}, {"CB_FLAG", cb},
                                             {"LB", "01"}, {"QY_FLAG", "T"}});
    }

    // An audited document; header and lines keep only the columns their tables have.
    void document(const QString &table, const QString &id, const QString &rq, QVariantMap header,
                  const QList<QVariantMap> &lines)
    {
        // The map is a by-value copy, so the caller's stays as it was. ID, RQ and SH replace
        // anything the caller put under those keys; a test that needs an unaudited document has to
        // change SH afterwards.
        header.insert(QStringLiteral("ID"), id);
        header.insert(QStringLiteral("RQ"), QDateTime(QDate::fromString(rq, Qt::ISODate), QTime(0, 0)));
        header.insert(QStringLiteral("SH"), QStringLiteral("T"));
        insert(table + QStringLiteral("_ZB"), columnsOf(table + QStringLiteral("_ZB"), header));
        // Lines are numbered from 1 in the order of the list, so sorting by XH gives them back as
        // the test wrote them.
        int xh = 0;
        for (QVariantMap line : lines) {
            line.insert(QStringLiteral("ID"), id);
            line.insert(QStringLiteral("XH"), ++xh);
            insert(table + QStringLiteral("_MX"), columnsOf(table + QStringLiteral("_MX"), line));
        }
    }

    QVariantMap columnsOf(const QString &table, const QVariantMap &values)
    {
        // The impossible condition returns no rows but still describes the columns, which is all
        // that is wanted here.
        const QSqlRecord record = main().query(QStringLiteral("select * from ") + table + QStringLiteral(" where 1=0")).record();
        QVariantMap kept;
        // PostgreSQL folds unquoted names to lower case, hence the second spelling. A key that
        // matches no column is dropped silently, so a mistyped column shows up only as a figure
        // missing from the table.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (record.indexOf(it.key()) >= 0 || record.indexOf(it.key().toLower()) >= 0)
                kept.insert(it.key(), it.value());
        return kept;
    }

    static QVariantMap at(const char *department, const char *warehouse)
    {
        return {{"BMBM", department}, {"BMMC", u("门店")}, {"CKBM", warehouse}, {"CKMC", u("仓库") + QLatin1String(warehouse)}};
    }

    static QVariantMap line(const char *drug, const char *batch, double sl, double je, const char *warehouse = "0101")
    {
        // The price is derived from the amount, so sl must not be 0. Signs cancel for a shortage:
        // -2 at -12.50 gives a DJ of 6.25.
        return {{"YPBM", drug}, {"SCPH", batch}, {"SL", sl}, {"DJ", je / sl}, {"JE", je}, {"CKBM", warehouse},
                {"CKMC", u("仓库") + QLatin1String(warehouse)}};
    }

    static QVariantMap with(QVariantMap map, const QVariantMap &more)
    {
        // Inserting under an existing key replaces its value, so on a clash the entries of `more`
        // win.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }

    // A line's stock movement as its audit posts it.
    static void post(db::Connection &c, const StockKey &key, StockDirection direction, double quantity, double value)
    {
        documents::StockRules rules;
        // Keeps the quantity on hand from deciding whether a set-up posting goes through.
        rules.allowNegativeStock = true;
        documents::StockPoster poster(c, rules);
        documents::StockPosting p;
        p.key = key;
        p.warehouseName = u("仓库") + key.warehouse;
        p.direction = direction;
        p.quantity = quantity;
        p.value = value;
        p.costMethod = QStringLiteral("M");
        p.action = u("审核通过");
        // Each posting commits by itself, so connections opened later can see the rows; the
        // threads of the race test depend on that.
        db::Transaction tx(c);
        poster.post(p);
        tx.commit();
    }
    void post(const char *department, const char *warehouse, const char *drug, const char *batch,
              StockDirection direction, double quantity, double value)
    {
        post(main(), {QLatin1String(department), QLatin1String(warehouse), QLatin1String(drug), QLatin1String(batch)},
             direction, quantity, value);
    }

    // The default end date is the same 21 December 2026 that the tests pass as today. Moving one
    // without the other would turn the updates meant to succeed into refusals for not running up
    // to today.
    static StockCardConditions conditions(const char *department, const char *warehouse, const char *drug,
                                          const char *batch = "", QDate to = QDate(2026, 12, 21))
    {
        StockCardConditions c;
        c.department = QLatin1String(department);
        c.warehouse = QLatin1String(warehouse);
        c.drug = QLatin1String(drug);
        c.batch = QLatin1String(batch);
        c.from = QDate(2026, 1, 1);
        c.to = to;
        return c;
    }

    // The update of what the card shows now.
    StockRowUpdate seen(const StockCardConditions &c)
    {
        // The closing figures are frozen at this moment. Calling it directly in the update's
        // argument list gives a current card, and keeping the result while something else is
        // posted gives an outdated one.
        const StockCard card = RunStockCard(main(), c, 2);
        return StockRowUpdate{c, u("仓库") + c.warehouse, card.closingQuantity, card.closingValue};
    }

    QString stockRows() { return tableText(QLatin1String(kRows)); }

    QString tableText(const QString &sql)
    {
        // Cells are joined by bars and rows by line breaks, without a header, so an empty table
        // gives an empty string. NULL and empty text look the same in the result.
        QStringList out;
        main().read(sql, QVariantList{}, [&](QSqlQuery &q) {
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << q.value(i).toString();
                out << cells.join(QLatin1Char('|'));
            }
        });
        return out.join(QLatin1Char('\n'));
    }

    // 50 at 250.00 in, 30 at 240.00 in, 20 sold at cost 125.00, 2 short at 12.50: 58 at 352.50,
    // each posted; the row is then spoilt, as a lost posting leaves it.
    void bookedDrug()
    {
        const QVariantMap one = at("01", "0101");
        document("QCKCD", "Q1", "2026-01-01", one, {line("Y1", "B1", 50, 250)});
        post("01", "0101", "Y1", "B1", StockDirection::In, 50, 250);
        document("RKD", "R1", "2026-03-02", one, {line("Y1", "B1", 30, 240)});
        post("01", "0101", "Y1", "B1", StockDirection::In, 30, 240);
        document("XSD", "S1", "2026-03-03", one, {with(line("Y1", "B1", 20, 300), {{"CBJJ", 6.25}, {"XSCB", 125}})});
        post("01", "0101", "Y1", "B1", StockDirection::Out, 20, 125);
        document("PDD", "P1", "2026-03-04", one, {line("Y1", "B1", -2, -12.5)});
        post("01", "0101", "Y1", "B1", StockDirection::Out, 2, 12.5);
        // There is no where clause, so every stock row present is overwritten. Call this helper
        // before posting other rows, or they are spoilt as well. The three reserved quantities are
        // set so that KYSL must differ from KCSL once the row is corrected.
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=40,KYSL=40,KCJE=100,CBJJ=2.5,YDSL=2,JCSL=3,JRSL=1"));
    }

    double figure(const QString &sql, const QVariantList &params = {})
    {
        // A NULL converts to 0 here, so an expected 0 would not tell the two apart. The query
        // should also pick out a single value.
        return main().scalar(sql, params).toDouble();
    }
};

// ---- "更新库存" ---------------------------------------------------------------------------------

TEST_P(StockCorrectionsTest, UpdateRewritesTheRowFromTheCard)
{
    bookedDrug();
    // No batch is given, which is accepted because Y1 has only the B1 row. The card reads the
    // documents and not the spoilt 40 at 100.00, so it closes at 58 and 352.50, and the average is
    // 352.5 / 58 = 6.078, stored as 6.08.
    UpdateStockRowFromCard(main(), seen(conditions("01", "0101", "Y1")), QDate(2026, 12, 21), 2);
    // KYSL = 58 − YDSL 2 − JCSL 3 + JRSL 1.
    EXPECT_TRUE(RowsMatch(main(), QLatin1String(kRows), {}, u(R"(
        BMBM | CKBM | CKMC     | YPBM | SCPH | KCSL | KYSL | KCJE  | CBJJ
        01   | 0101 | 仓库0101 | Y1   | B1   | 58   | 54   | 352.5 | 6.08
    )")));

    // A batch drug's row gone since: created with the warehouse shown.
    document("RKD", "R2", "2026-12-01", at("01", "0101"), {line("Y2", "H1", 4, 30)});
    // R2 was written without a posting, so no Y2 row exists and the update has to insert one.
    // Nothing is reserved on a new row, so KYSL equals KCSL at 4, and the average is 30 / 4 = 7.5.
    UpdateStockRowFromCard(main(), seen(conditions("01", "0101", "Y2", "H1")), QDate(2026, 12, 21), 2);
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select CKMC,SCPH,KCSL,KYSL,KCJE,CBJJ from KC_KCDTB where YPBM='Y2'"), {},
                          u("CKMC | SCPH | KCSL | KYSL | KCJE | CBJJ\n仓库0101 | H1 | 4 | 4 | 30 | 7.5")));
}

// Each refusal before the question, and again inside the update: nothing written.
TEST_P(StockCorrectionsTest, UpdateRefusesCardsThatAreNotOneRowsBalance)
{
    bookedDrug();
    document("RKD", "R2", "2026-03-05", at("01", "0101"), {line("Y2", "H1", 4, 30), line("Y2", "H2", 1, 8)});
    post("01", "0101", "Y2", "H1", StockDirection::In, 4, 30);
    post("01", "0101", "Y2", "H2", StockDirection::In, 1, 8);
    // A second batch of Y1 makes the batchless conditions ambiguous, although the same conditions
    // are accepted in the test above, where B1 stands alone.
    document("RKD", "R3", "2026-03-06", at("01", "0101"), {line("Y1", "B2", 1, 5)});
    post("01", "0101", "Y1", "B2", StockDirection::In, 1, 5);
    // This stock belongs to department 0201. Asking for 02 with the same warehouse therefore names
    // a department that does not itself hold the row, and that is the fifth case below.
    document("RKD", "R4", "2026-03-07", at("0201", "020101"), {line("Y1", "B1", 1, 5, "020101")});
    post("0201", "020101", "Y1", "B1", StockDirection::In, 1, 5);
    const QString before = stockRows();
    // Each case breaks one condition for a card to stand for exactly one row as of today. The last
    // one ends on 20 December, a single day before the date passed as today.
    const struct
    {
        const char *what;
        StockCardConditions conditions;
        QString message;
    } cases[] = {
        {"every department", conditions("%", "%", "Y1", "B1"), kChooseDepartmentMessage},
        {"every warehouse", conditions("01", "%", "Y1", "B1"), kChooseWarehouseMessage},
        {"batch drug without batch", conditions("01", "0101", "Y2"), kChooseBatchMessage},
        {"two batch rows", conditions("01", "0101", "Y1"), kChooseBatchMessage},
        {"sub-department keeps stock", conditions("02", "020101", "Y1", "B1"), kChooseDepartmentMessage},
        {"past end date", conditions("01", "0101", "Y1", "B1", QDate(2026, 12, 20)), kRunToTodayMessage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StockRowUpdateRefusal(main(), c.conditions, QDate(2026, 12, 21)), c.message);
        try {
            // The balance is taken afresh for each case, so the figures are current and the
            // refusal has to come from the conditions themselves.
            UpdateStockRowFromCard(main(), seen(c.conditions), QDate(2026, 12, 21), 2);
            ADD_FAILURE() << "not refused";
        } catch (const BusinessError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(stockRows(), before);
    }
    // With its batch the batch drug is fine.
    EXPECT_EQ(StockRowUpdateRefusal(main(), conditions("01", "0101", "Y2", "H2"), QDate(2026, 12, 21)), QString());
}

// A sale posted between the run and the update would be erased by the card's older balance.
TEST_P(StockCorrectionsTest, UpdateRefusesWhenTheRowMovedSinceTheRun)
{
    bookedDrug();
    // Holds 58 at 352.50. The sale below takes the documents to 57 at 346.50, so writing the held
    // figures would put the sold unit back into stock.
    const StockRowUpdate update = seen(conditions("01", "0101", "Y1", "B1"));
    document("XSD", "S2", "2026-12-21", at("01", "0101"), {with(line("Y1", "B1", 1, 15), {{"CBJJ", 6}, {"XSCB", 6}})});
    post("01", "0101", "Y1", "B1", StockDirection::Out, 1, 6);
    const QString before = stockRows();
    try {
        UpdateStockRowFromCard(main(), update, QDate(2026, 12, 21), 2);
        ADD_FAILURE() << "not refused";
    } catch (const BusinessError &e) {
        // The spoilt row already disagreed with the card before the sale, and the first test shows
        // that such a row may be updated. A mere difference between row and card must therefore
        // not be what raises this message.
        EXPECT_EQ(e.message(), kCardOutdatedMessage);
    }
    EXPECT_EQ(stockRows(), before);
}

// ---- "重摊成本" ---------------------------------------------------------------------------------

// A sale of 10 at cost 60.00 re-priced at 5: the 10.00 goes into the margin and back into stock.
TEST_P(StockCorrectionsTest, RepricingASaleMovesTheDifferenceIntoMarginAndStock)
{
    document("RKD", "R1", "2026-03-01", at("01", "0101"), {line("Y1", "B1", 20, 120)});
    post("01", "0101", "Y1", "B1", StockDirection::In, 20, 120);
    document("XSD", "S1", "2026-03-02", with(at("01", "0101"), {{"ZCB", 80}, {"ZML", 70}}),
             {with(line("Y1", "B1", 10, 100), {{"CBJJ", 6}, {"XSCB", 60}, {"XSML", 40}}),
              with(line("Y2", "H1", 2, 50), {{"CBJJ", 10}, {"XSCB", 20}, {"XSML", 30}})});
    post("01", "0101", "Y1", "B1", StockDirection::Out, 10, 60);

    // The batch is left empty although the line carries B1; Y1 occurs on one line only. The cost
    // goes from 10 × 6 = 60 to 10 × 5 = 50, and the difference is old minus new, so a lower cost
    // gives a positive 10.
    const Repricing done = RepriceDocument(main(), {u("销售出库单"), QStringLiteral("S1"), QStringLiteral("Y1"), {}}, 5);
    EXPECT_DOUBLE_EQ(done.difference, 10);
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select YPBM,CBJJ,XSCB,XSML from XSD_MX order by XH"), {}, u(R"(
        YPBM | CBJJ | XSCB | XSML
        Y1   | 5    | 50   | 50
        Y2   | 10   | 20   | 30
    )")));
    // The totals move by the difference and are not set to the line's figures: 80 - 10 = 70 and 70
    // + 10 = 80, with the share of the Y2 line still inside them.
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select ZCB,ZML from XSD_ZB"), {}, u("ZCB | ZML\n70 | 80")));
    // The receipt and the sale left 10 at 60.00. Adding the 10.00 back gives 70.00 and an average
    // of 7, while the quantities stay put.
    EXPECT_TRUE(RowsMatch(main(), QLatin1String(kRows), {}, u(R"(
        BMBM | CKBM | CKMC     | YPBM | SCPH | KCSL | KYSL | KCJE | CBJJ
        01   | 0101 | 仓库0101 | Y1   | B1   | 10   | 10   | 70   | 7
    )")));
}

// A transfer re-priced: the sending row gets S back, the receiving row gives it up; what was
// received (DJ, JE) stays.
TEST_P(StockCorrectionsTest, RepricingATransferMovesBothRows)
{
    // From 02 to 01, so that the sending row comes after the receiving one in key order.
    document("DBD", "D1", "2026-03-01",
             {{"DCBMBM", "02"}, {"DCCKBM", "0201"}, {"DCCKMC", u("二库")}, {"DRBMBM", "01"}, {"DRCKBM", "0101"},
              {"DRCKMC", u("一库")}, {"YS", "T"}, {"ZCB", 40}, {"ZCE", 4}},
             {with(line("Y1", "B1", 4, 44), {{"CBJJ", 10}, {"DBCB", 40}, {"DBCE", 4}})});
    // The sending row is left with 6 at 60.00 and the receiving row with 4 at 44.00, its value
    // being the transfer price and not the cost.
    post("02", "0201", "Y1", "B1", StockDirection::In, 10, 100);
    post("02", "0201", "Y1", "B1", StockDirection::Out, 4, 40);
    post("01", "0101", "Y1", "B1", StockDirection::In, 4, 44);

    const Repricing done = RepriceDocument(main(), {u("调拨单"), QStringLiteral("D1"), QStringLiteral("Y1"), u("B1")}, 9);
    EXPECT_DOUBLE_EQ(done.difference, 4);
    // At 9 the cost is 4 × 9 = 36, and the margin is what remains of the unchanged transfer
    // amount: 44 - 36 = 8.
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select CBJJ,DBCB,DBCE,DJ,JE from DBD_MX"), {},
                          u("CBJJ | DBCB | DBCE | DJ | JE\n9 | 36 | 8 | 11 | 44")));
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select ZCB,ZCE from DBD_ZB"), {}, u("ZCB | ZCE\n36 | 8")));
    // With a difference of 4 the sender goes from 60 to 64, averaging 64 / 6 = 10.67, and the
    // receiver from 44 to 40, averaging 10. The warehouse names are still those from post(), not
    // the ones on the transfer's header.
    EXPECT_TRUE(RowsMatch(main(), QLatin1String(kRows), {}, u(R"(
        BMBM | CKBM | CKMC     | YPBM | SCPH | KCSL | KYSL | KCJE | CBJJ
        01   | 0101 | 仓库0101 | Y1   | B1   | 4    | 4    | 40   | 10
        02   | 0201 | 仓库0201 | Y1   | B1   | 6    | 6    | 64   | 10.67
    )")));
}

// The other kinds: the amount re-priced, the header's total, and the row's value the way the
// kind moved stock (out: up by d; in: down by d).
TEST_P(StockCorrectionsTest, RepricingMovesEachKindsRowItsWay)
{
    // rowChange is written out by hand and not computed from d, so that a wrong sign in the
    // re-pricing cannot be repeated in the expectation.
    const struct
    {
        const char *table, *kind;
        double sl, amount, rowChange;
        const char *lineAfter; // the line's figures after, as a table
    } cases[] = {
        {"XTD", "销售退货单", 2, 12, -2, "CBJJ | XSCB | XSML\n5 | 10 | 8"}, // returned in at 12, now 10: the row down 2
        {"BSD", "报损单", 2, 12, 2, "DJ | JE\n5 | 10"},
        {"BYD", "报溢单", 2, 12, -2, "DJ | JE\n5 | 10"},
        {"PDD", "盘点单", -2, -12, 2, "DJ | JE\n5 | -10"}, // a shortage at 12 now 10: less went out
        {"QCKCD", "期初库存单", 2, 12, -2, "DJ | JE\n5 | 10"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QLatin1String(c.table), id = QStringLiteral("N%1").arg(++n);
        const char *batch = "B1";
        // Leaves one stock row of 10 at 100.00 for each case, which lets the last check read KCJE
        // without a condition. The document itself is not posted, so only the re-pricing
        // difference can move that row.
        main().execute(QStringLiteral("delete from KC_KCDTB"));
        post("01", "0101", "Y1", batch, StockDirection::In, 10, 100);
        const bool sale = table == QLatin1String("XTD");
        // One header map and one line map serve all the kinds, since document() drops the columns
        // a table lacks. The opening stock document alone gets a PZH, and the empty refusal
        // expected below shows that this does not bar it from re-pricing.
        document(table, id, "2026-03-01",
                 with(at("01", "0101"), {{"ZJE", c.amount}, {"ZCB", c.amount}, {"ZML", 8}, {"PZH", table == QLatin1String("QCKCD") ? "V1" : ""}}),
                 {with(line("Y1", batch, c.sl, c.amount), {{"CBJJ", c.amount / c.sl}, {"XSCB", c.amount}, {"XSML", 6}})});
        EXPECT_EQ(RepricingRefusal(main(), {u(c.kind), id, QStringLiteral("Y1"), u(batch)}), QString());
        RepriceDocument(main(), {u(c.kind), id, QStringLiteral("Y1"), u(batch)}, 5);
        EXPECT_TRUE(RowsMatch(main(),
                              (sale ? QStringLiteral("select CBJJ,XSCB,XSML from ") : QStringLiteral("select DJ,JE from "))
                                  + table + QStringLiteral("_MX where ID=?"),
                              {id}, QLatin1String(c.lineAfter)));
        // Old amount minus new: 12 - 2 × 5 = 2, but for the stocktake -12 - (-2 × 5) = -2. Its
        // total then becomes -12 + 2 = -10, and its row rises by 2 because the shortage costs
        // less.
        const double d = c.amount - c.sl * 5;
        if (sale) {
            EXPECT_DOUBLE_EQ(figure(QStringLiteral("select ZCB from XTD_ZB where ID=?"), {id}), c.amount - d);
            EXPECT_DOUBLE_EQ(figure(QStringLiteral("select ZML from XTD_ZB where ID=?"), {id}), 8 + d);
        } else
            EXPECT_DOUBLE_EQ(figure(QStringLiteral("select ZJE from ") + table + QStringLiteral("_ZB where ID=?"), {id}),
                             c.amount - d);
        EXPECT_DOUBLE_EQ(figure(QStringLiteral("select KCJE from KC_KCDTB")), 100 + c.rowChange);
    }
}

TEST_P(StockCorrectionsTest, RepricingRefusesOtherKindsAndAccountedDocuments)
{
    document("RKD", "R1", "2026-03-01", at("01", "0101"), {line("Y1", "B1", 20, 120)});
    EXPECT_EQ(RepricingRefusal(main(), {u("采购入库单"), QStringLiteral("R1"), QStringLiteral("Y1"), {}}),
              u("[重摊成本]仅适用于销售出库单.销售退货单.调拨单.报损单.报溢单.盘点单及期初库存单！"));
    // The label of a total line with an empty document number must get the same refusal as a kind
    // that is not supported.
    EXPECT_EQ(RepricingRefusal(main(), {u("合  计"), {}, QStringLiteral("Y1"), {}}),
              u("[重摊成本]仅适用于销售出库单.销售退货单.调拨单.报损单.报溢单.盘点单及期初库存单！"));

    document("XSD", "S1", "2026-03-02", with(at("01", "0101"), {{"ZCB", 60}, {"PZH", "V1"}}),
             {with(line("Y1", "B1", 10, 100), {{"CBJJ", 6}, {"XSCB", 60}, {"XSML", 40}})});
    const RepricingTarget sale{u("销售出库单"), QStringLiteral("S1"), QStringLiteral("Y1"), {}};
    EXPECT_EQ(RepricingRefusal(main(), sale), u("该单据已记帐,不能再重新分摊成本！"));

    // Accounted by another office after the question: refused under the locks, nothing written.
    main().execute(QStringLiteral("update XSD_ZB set PZH=null"));
    post("01", "0101", "Y1", "B1", StockDirection::In, 10, 60);
    // The check made before the question passes now, so the refusals in the loop must come from
    // RepriceDocument looking at the header again.
    EXPECT_EQ(RepricingRefusal(main(), sale), QString());
    std::unique_ptr<db::Connection> other = db::Connection::open(accountSet().params());
    other->execute(QStringLiteral("update XSD_ZB set PZH='V2'"));
    const QString rows = stockRows();
    // The second statement clears PZH along with the audit flag; otherwise the accounted message
    // could answer first and the missing audit would go untested.
    for (const auto &[sql, message] : {std::pair{"update XSD_ZB set PZH='V2'", kAccountedMessage},
                                       {"update XSD_ZB set PZH=null,SH='F'", kNotAuditedMessage}}) {
        other->execute(QLatin1String(sql));
        try {
            RepriceDocument(main(), sale, 5);
            ADD_FAILURE() << "not refused";
        } catch (const BusinessError &e) {
            EXPECT_EQ(e.message(), message);
        }
        EXPECT_DOUBLE_EQ(figure(QStringLiteral("select XSCB from XSD_MX")), 60);
        EXPECT_DOUBLE_EQ(figure(QStringLiteral("select ZCB from XSD_ZB")), 60);
        EXPECT_EQ(stockRows(), rows);
    }
}

// A stock row that cannot be written takes the document's writes with it.
TEST_P(StockCorrectionsTest, AFailingStockWriteLeavesEverythingAsItWas)
{
    document("DBD", "D1", "2026-03-01",
             {{"DCBMBM", "01"}, {"DCCKBM", "0101"}, {"DRBMBM", "02"}, {"DRCKBM", "0201"}, {"YS", "T"}, {"ZCB", 40}},
             {with(line("Y1", "B1", 4, 40), {{"CBJJ", 10}, {"DBCB", 40}, {"DBCE", 0}})});
    post("01", "0101", "Y1", "B1", StockDirection::In, 4, 40);
    post("02", "0201", "Y1", "B1", StockDirection::In, 4, 40);
    const QString rows = stockRows();
    const QString head = tableText(QStringLiteral("select ZCB,ZCE from DBD_ZB"));
    const QString lines = tableText(QStringLiteral("select CBJJ,DBCB,DBCE from DBD_MX"));
    // The trigger rejects only the receiving row, so the document and the sending row can already
    // have been written when the error comes. SQLite's raise(abort) undoes just the failing
    // statement, which leaves the rest to the rollback. PostgreSQL needs a trigger function for
    // the same effect.
    if (engine() == db::Engine::SQLite) {
        main().execute(QStringLiteral("create trigger refuse_stock before update on KC_KCDTB when new.BMBM='02' "
                                      "begin select raise(abort, 'write refused'); end"));
    } else {
        main().execute(QStringLiteral("create function refuse_stock() returns trigger language plpgsql as $$ begin "
                                      "if new.bmbm='02' then raise exception 'write refused'; end if; return new; end $$"));
        main().execute(QStringLiteral("create trigger refuse_stock before update on KC_KCDTB for each row execute function refuse_stock()"));
    }
    // The database's own error must reach the caller and not be turned into a business refusal.
    // The snapshots then show that header, line and both stock rows went back together.
    EXPECT_THROW(RepriceDocument(main(), {u("调拨单"), QStringLiteral("D1"), QStringLiteral("Y1"), {}}, 9), db::DbError);
    EXPECT_EQ(tableText(QStringLiteral("select ZCB,ZCE from DBD_ZB")), head);
    EXPECT_EQ(tableText(QStringLiteral("select CBJJ,DBCB,DBCE from DBD_MX")), lines);
    EXPECT_EQ(stockRows(), rows);
}

// Re-pricing a transfer while an audit posts into the same two rows, declared the other way
// round: each waits for the other, neither is chosen as a deadlock victim.
TEST_P(StockCorrectionsTest, RepricingRacesAnAuditWithoutDeadlock)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    document("DBD", "D1", "2026-03-01",
             {{"DCBMBM", "02"}, {"DCCKBM", "0201"}, {"DRBMBM", "01"}, {"DRCKBM", "0101"}, {"YS", "T"}, {"ZCB", 40}},
             {with(line("Y1", "B1", 4, 40), {{"CBJJ", 10}, {"DBCB", 40}, {"DBCE", 0}})});
    document("DBD", "D2", "2026-03-02",
             {{"DCBMBM", "01"}, {"DCCKBM", "0101"}, {"DRBMBM", "02"}, {"DRCKBM", "0201"}, {"YS", "T"}},
             {line("Y1", "B1", 1, 10)});
    post("01", "0101", "Y1", "B1", StockDirection::In, 100, 1000);
    post("02", "0201", "Y1", "B1", StockDirection::In, 100, 1000);

    const db::ConnectionParams params = accountSet().params();
    // The names follow D1. D2 moves goods the other way, so in the audit below the row called
    // sending takes a unit in and the one called receiving gives it out.
    const StockKey receiving{QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("Y1"), QStringLiteral("B1")};
    const StockKey sending{QStringLiteral("02"), QStringLiteral("0201"), QStringLiteral("Y1"), QStringLiteral("B1")};
    QStringList failures;
    for (int round = 0; round < 20; ++round) {
        // Both threads open their connections before meeting here, so the time a connection takes
        // does not separate the two transactions.
        std::barrier start(2);
        QString repriceError, auditError;
        std::thread a([&] {
            // A connection belongs to the thread that opens it.
            std::unique_ptr<db::Connection> repricer = db::Connection::open(params);
            start.arrive_and_wait();
            try {
                // The cost alternates between 11 and 9, so each round has a real difference to
                // post to both rows. The same cost twice would leave nothing to move.
                RepriceDocument(*repricer, {u("调拨单"), QStringLiteral("D1"), QStringLiteral("Y1"), {}}, round % 2 ? 9 : 11);
            } catch (const std::exception &e) {
                repriceError = QString::fromUtf8(e.what());
            }
        });
        std::thread b([&] {
            std::unique_ptr<db::Connection> auditor = db::Connection::open(params);
            // The delay grows from 0 to 2250 microseconds and then starts over, so twenty rounds
            // pass through each offset twice.
            start.arrive_and_wait();
            // Later each round, so that some round meets the re-pricing at its stock rows.
            std::this_thread::sleep_for(std::chrono::microseconds(250 * (round % 10)));
            try {
                // As an audit takes its rows: its header, then the stock rows it declared in its
                // own order (the sending row of D2 first), then its postings in line order.
                db::Transaction tx(*auditor);
                documents::StockRules rules;
                rules.allowNegativeStock = true;
                documents::StockPoster poster(*auditor, rules);
                documents::LockPlan plan;
                plan.addHeader(QStringLiteral("DBD"), QStringLiteral("D2"));
                plan.addStock(sending, u("二库"));
                plan.addStock(receiving, u("一库"));
                // The rows are locked before the first posting, and the locks last until the
                // commit. This is where the audit may have to wait for the re-pricing, or the
                // re-pricing for it.
                plan.acquire(*auditor, poster);
                for (const auto &[key, direction] : {std::pair{sending, StockDirection::In}, {receiving, StockDirection::Out}}) {
                    documents::StockPosting p;
                    p.key = key;
                    p.direction = direction;
                    p.quantity = 1;
                    p.value = 10;
                    p.costMethod = QStringLiteral("M");
                    p.action = u("审核通过");
                    poster.post(p);
                }
                tx.commit();
            } catch (const std::exception &e) {
                auditError = QString::fromUtf8(e.what());
            }
        });
        // The error strings belong to the threads until both are joined; only then may they be
        // read. PostgreSQL ends a deadlock by failing one transaction, so it would turn up here as
        // an error text and not as a hang.
        a.join();
        b.join();
        if (!repriceError.isEmpty())
            failures << repriceError;
        if (!auditError.isEmpty())
            failures << auditError;
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    // Twenty audits moved 20 units across; the last re-pricing (round 19) was at 9.
    EXPECT_DOUBLE_EQ(figure(QStringLiteral("select KCSL from KC_KCDTB where BMBM='01'")), 80);
    // 4 × 9 = 36. Had the last re-pricing failed or been lost, 44 from the round before would
    // still stand here.
    EXPECT_DOUBLE_EQ(figure(QStringLiteral("select DBCB from DBD_MX where ID='D1'")), 36);
    // The re-pricings' differences cancel over the two rows: the total value is what was posted.
    EXPECT_DOUBLE_EQ(figure(QStringLiteral("select sum(KCJE) from KC_KCDTB")), 2000);
}

// ---- the window ---------------------------------------------------------------------------------

TEST_P(StockCorrectionsTest, TheCardsButtonsAskThenWriteAndRunAgain)
{
    bookedDrug();
    ScriptedResponder responder;
    TFormCX_TZ form;
    // Starting in March puts the opening stock document of 1 January before the period. The
    // closing quantity of 58 checked below still has to include its 50.
    form.DateFrom()->setDate(QDate(2026, 3, 1));
    form.SetDepartment(QStringLiteral("01"));
    form.SetWarehouse(QStringLiteral("0101"));
    form.FindDrug(QStringLiteral("Y1"));
    form.tbHZClick();
    ASSERT_DOUBLE_EQ(form.LastCard().closingQuantity, 58);

    const QString tip = u("提示：");
    // Replies are queued before the click because the question is answered while the click handler
    // is still running. The No must leave the spoilt 40 in place.
    responder.expectMessage(kUpdateStockQuestion, ui::Answer::No).withCaption(tip);
    form.tbUpdateKCClick();
    EXPECT_DOUBLE_EQ(figure(QStringLiteral("select KCSL from KC_KCDTB")), 40);
    responder.expectMessage(kUpdateStockQuestion, ui::Answer::Yes).withCaption(tip);
    form.tbUpdateKCClick();
    EXPECT_DOUBLE_EQ(figure(QStringLiteral("select KCSL from KC_KCDTB")), 58);
    EXPECT_DOUBLE_EQ(figure(QStringLiteral("select KCJE from KC_KCDTB")), 352.5);

    // The sale re-priced from the card: the previous line's average proposed (receipt: 6.13).
    ASSERT_TRUE(form.Rows().Locate(QStringLiteral("ID"), {QStringLiteral("S1")}));
    // The receipt line before the sale averages 490 / 80 = 6.125, which is offered as 6.13. The
    // test types 6 over it, so the result also proves that the typed value is used and not the
    // proposal.
    responder.expectDialog(QStringLiteral("TFormInputQuery"), [](QDialog &d) {
        auto &query = static_cast<TFormInputQuery &>(d);
        EXPECT_EQ(query.windowTitle(), u("重新分摊成本"));
        EXPECT_EQ(query.Edit()->text(), QStringLiteral("6.13"));
        query.Edit()->setText(QStringLiteral("6"));
        return int(QDialog::Accepted);
    });
    responder.expectMessage(kRepricedMessage, ui::Answer::Ok).withCaption(tip);
    form.tbUpdateCBClick();
    // The sale of 20 now costs 20 × 6 = 120 in place of 125, and the 5.00 goes back to the row:
    // 352.50 + 5 = 357.50.
    EXPECT_DOUBLE_EQ(figure(QStringLiteral("select XSCB from XSD_MX")), 120);
    EXPECT_DOUBLE_EQ(figure(QStringLiteral("select KCJE from KC_KCDTB")), 357.5);
    // Run again on the same line, which now closes 5.00 higher.
    EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("S1"));
    EXPECT_DOUBLE_EQ(form.LastCard().closingValue, 357.5);

    // A typed cost that is no number stops with the parse's message.
    responder.expectDialog(QStringLiteral("TFormInputQuery"), [](QDialog &d) {
        static_cast<TFormInputQuery &>(d).Edit()->setText(QStringLiteral("x"));
        return int(QDialog::Accepted);
    });
    responder.expectMessage(u("[成本均价]不是合法的小数！"), ui::Answer::Ok);
    // No message about success is queued, and the cost stays at 120: the action ends at the parse,
    // before anything is written.
    form.tbUpdateCBClick();
    EXPECT_DOUBLE_EQ(figure(QStringLiteral("select XSCB from XSD_MX")), 120);

    // Without "KCTZ" neither action goes further than the right's refusal.
    loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("李四"), QStringLiteral("lisi"));
    const QString right = main().scalar(QStringLiteral("select MC from GG_QX where ZJF=?"), {QStringLiteral("KCTZ")}).toString();
    // The form was opened and used under the administrator's login, so the right has to be checked
    // at each click and not once when the window is built. The one queued message per action is
    // the refusal, with no question or input dialog ahead of it.
    for (const auto action : {&TFormCX_TZ::tbUpdateKCClick, &TFormCX_TZ::tbUpdateCBClick}) {
        responder.expectMessage(NoSpecialRight(right), ui::Answer::Ok).withCaption(tip);
        (form.*action)();
    }
}

// TEST_P only defines the test bodies; they run once the suite is instantiated with its
// parameters, here the database engines.
LUMORA_INSTANTIATE_ENGINES(StockCorrectionsTest);

} // namespace
} // namespace lumora::stockreports
