/*
 * Drives the stock summary, the stock detail, their popup windows and the deletion of empty stock
 * rows against a real database. Fixture tests create their stock through StockPoster, so balances,
 * loans and reservations come from the same posting code the documents use, and then compare the
 * rows with a text table. Window tests queue each expected dialog on a ScriptedResponder before
 * the action that opens it; the queued handler checks the dialog and closes it. Session rights and
 * settings are shared state, so tests that change them do so at the point where the narrower view
 * should begin.
 */
#include "stockreports/stock_delete.h"
#include "stockreports/stock_card.h"
#include "stockreports/stock_lists.h"

#include "core/forms/form_commands.h"
#include "core/session/texts.h"
#include "forms/documents/stock_posting.h"
#include "forms/lists/drug_history.h"
#include "forms/lists/reservations.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "reports/report_frame.h"
#include "sales/replenishment/replenishment_form.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/list_support.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <thread>

namespace lumora::stockreports {
namespace {

using namespace lumora::core;
using documents::AvailablePosting;
using documents::ReservationMove;
using documents::StockDirection;
using documents::StockKey;
using documents::StockPoster;
using documents::StockPosting;
using documents::StockRules;
using forms::ListArguments;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// Chinese literals have to pass through here as UTF-8; QLatin1String, used for the codes, would
// garble them.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// The warehouse is derived as the department code plus "01", so key("0101", "A", "B1") lies in
// warehouse "010101". Expected tables and window arguments rely on this.
StockKey key(const char *department, const char *drug, const char *batch)
{
    return {QLatin1String(department), QLatin1String(department) + QStringLiteral("01"), QLatin1String(drug),
            QLatin1String(batch)};
}

// Holds the helpers that post, lend, reserve and stop stock, and those that run a list with
// wildcards filled in. Every posting helper commits before it returns, so other connections and
// windows see the rows at once.
class StockListsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        // A skip or fatal failure in the base only leaves the base's own SetUp, so it is tested
        // for before the session and database are touched.
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // The same two decimals and permission for negative stock that the helpers hand to
        // StockPoster, so windows and postings work under equal rules.
        Settings().PriceDecimals = 2;
        Settings().AllowNegativeStock = true;
        // "0101" begins with "01" and therefore counts as a section below it, while "02" lies
        // outside. The scope tests depend on this pair.
        department("0101", "一分店");
        department("02", "二店");
    }

    void department(const char *code, const char *name)
    {
        insert(QStringLiteral("BM_BM"), {{"BM", code}, {"MC", u(name)}, {"FL", "*"}, {"CC", 0}, {"LX", u("自营")},
                                         {"QY_FLAG", "T"}});
    }

    // The name equals the code, which keeps expected tables short. The three default prices differ
    // so that a mixed-up column shows: 15 pieces give 150 retail, 120 at PFJ and 135 at HYJ.
    void drug(const char *code, const char *lb = "01", double lsj = 10, double pfj = 8, double hyj = 9)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", code}, {"LB", lb}, {"JP", code}, {"LSJ", lsj}, {"PFJ", pfj},
                                         {"HYJ", hyj}, {"CB_FLAG", "M"}, {"QY_FLAG", "T"}});
    }

    // One line posted as its document's audit posts it: a receipt for a positive quantity, an
    // issue for a negative one, with the batch's shelf life and expiry.
    void post(const StockKey &k, double quantity, double value, int shelfLife = 0, const QDate &expiry = {})
    {
        StockPoster poster(main(), StockRules{2, true});
        db::Transaction tx(main());
        StockPosting p;
        p.key = k;
        p.warehouseName = u("主仓库");
        // The signs of quantity and value must agree, because only their absolute values are
        // posted. Thus (-2, -7) is an issue of 2 worth 7, and (4, 0) is still a receipt.
        p.direction = quantity >= 0 && value >= 0 ? StockDirection::In : StockDirection::Out;
        p.quantity = std::abs(quantity);
        p.value = std::abs(value);
        p.costMethod = QStringLiteral("M");
        p.action = u("审核通过");
        // With a shelf life of 0 neither the shelf life nor the expiry is copied to the stock row.
        if (shelfLife > 0)
            p.copied = {{QStringLiteral("YXQX"), shelfLife}, {QStringLiteral("YXQZ"), QDateTime(expiry, QTime(0, 0))}};
        poster.post(p);
        tx.commit();
    }
    // Lent out (JCSL) or borrowed in (JRSL), as the loan documents post it.
    void loan(const StockKey &k, const char *column, double quantity)
    {
        StockPoster poster(main(), StockRules{2, true});
        db::Transaction tx(main());
        AvailablePosting p;
        p.key = k;
        p.warehouseName = u("主仓库");
        // Lending takes from the available quantity and borrowing adds to it, while the loan
        // column grows in both cases. Lending 5 from a row of 5 leaves KYSL 0 and JCSL 5;
        // borrowing 4 gives KYSL 4 and JRSL 4. A negative quantity undoes a loan.
        const bool lent = QLatin1String(column) == QLatin1String("JCSL");
        p.available = lent ? -quantity : quantity;
        p.loanColumn = QLatin1String(column);
        p.loan = quantity;
        p.costMethod = QStringLiteral("M");
        p.action = u("审核通过");
        poster.postAvailable(p);
        tx.commit();
    }
    // Reserved by an audited sales order.
    void reserve(const StockKey &k, double quantity)
    {
        StockPoster poster(main(), StockRules{2, true});
        db::Transaction tx(main());
        // The row is locked explicitly before its reservation moves. Reserving 2 on an emptied row
        // ends with YDSL 2 and KYSL -2.
        poster.lock({{k, u("主仓库")}});
        poster.postReservation(k, quantity, ReservationMove::Restore);
        tx.commit();
    }
    void stop(const StockKey &k)
    {
        // Written straight to the table, not through the poster. The row must already exist,
        // otherwise the update matches nothing and the batch is simply not stopped.
        main().execute(QStringLiteral("update KC_KCDTB set ZT=1 where BMBM=? and CKBM=? and YPBM=? and SCPH=?"),
                       {k.department, k.warehouse, k.drug, k.batch});
    }

    ::testing::AssertionResult summary(ListArguments arguments, const QString &expected)
    {
        // Goes through RunList like a window's search, so the arguments, the statement and the
        // resulting fields are checked together.
        db::Dataset rows;
        run(StockSummaryDef(), arguments, rows);
        return RowsMatch(rows, expected);
    }
    ::testing::AssertionResult detail(ListArguments arguments, const QString &expected)
    {
        // Executes the statement built for this dialect directly, without RunList, so the
        // expectation covers the SQL and its parameters alone.
        const forms::BoundStatement st = StockDetailStatement(main().dialect(), withDefaults(arguments));
        return RowsMatch(main(), st.sql, st.params, expected);
    }
    static ListArguments withDefaults(ListArguments arguments)
    {
        // Only missing arguments become "%". The display type is not filled in, which lets tests
        // see what the list does when none is given.
        for (const QString &name : {QStringLiteral("department"), kWarehouseArgument, reports::kCategoryArgument})
            if (!arguments.contains(name))
                arguments.insert(name, QStringLiteral("%"));
        return arguments;
    }
    void run(const forms::ListWindowDef &def, const ListArguments &arguments, db::Dataset &rows)
    {
        forms::RunList(main(), def, withDefaults(arguments), {}, rows);
    }
    // Returns one field of each row in the order the list delivers them, so comparing the result
    // also checks the sorting.
    QStringList codes(const forms::ListWindowDef &def, const ListArguments &arguments, const char *field = "BM")
    {
        db::Dataset rows;
        run(def, arguments, rows);
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QLatin1String(field)).AsString();
        return out;
    }
    int stockRows(const char *batch)
    {
        // Counts a batch over all departments and warehouses, whatever the session's scope, so it
        // shows what is really stored.
        return main().scalar(QStringLiteral("select count(*) from KC_KCDTB where SCPH=?"), {QLatin1String(batch)}).toInt();
    }
};

// Checks the sums over a department with its sections and the figures calculated from them,
// including the cases where a divisor is zero.
TEST_P(StockListsTest, TheSummarySumsADepartmentAndThoseBelowItWithItsDerivedFigures)
{
    drug("A");
    post(key("01", "A", "B1"), 10, 45);
    // Being below "01", this adds to its total: 10 + 5 = 15 pieces and 45 + 30 = 75 in value.
    post(key("0101", "A", "B1"), 5, 30);
    // Deliberately large, so that a department filter letting "02" through would be obvious.
    post(key("02", "A", "B1"), 100, 100);
    // Sold out with value left: no average; no retail price: no margin rate.
    drug("C", "01", 0, 0, 0);
    post(key("01", "C", "B1"), 2, 10);
    // The issue takes 7 of the 10, leaving a value of 3 on a quantity of 0.
    post(key("01", "C", "B1"), -2, -7);
    drug("D", "01", 0, 0, 0);
    post(key("01", "D", "B1"), 3, 6);

    // 15 at 75.00: average 5, retail 150, margin (150 - 75) / 150.
    EXPECT_TRUE(summary({{QStringLiteral("department"), QStringLiteral("01")}, {kDisplayTypeArgument, QStringLiteral("0")}}, u(R"(
        BM | KCSL | KYSL | KCJE | CBJJ | PFJE | LSJE | HYJE | MLL
        A  | 15   | 15   | 75   | 5    | 120  | 150  | 135  | 50
        C  | 0    | 0    | 3    |      | 0    | 0    | 0    |
        D  | 3    | 3    | 6    | 2    | 0    | 0    | 0    |
    )")));
    // "0101" alone, and everything.
    EXPECT_TRUE(summary({{QStringLiteral("department"), QStringLiteral("0101")}}, u(R"(
        BM | KCSL | KCJE | CBJJ
        A  | 5    | 30   | 6
    )")));
    // Over all departments A has 10 + 5 + 100 = 115 pieces worth 45 + 30 + 100 = 175. C is missing
    // because no display type is passed, and the default leaves out drugs with nothing available.
    EXPECT_TRUE(summary({}, u(R"(
        BM | KCSL | KCJE
        A  | 115  | 175
        D  | 3    | 6
    )")));
    // The average and the rate are rounded to two places: 2 / 3 and (9 - 2) / 9.
    drug("E", "01", 3, 0, 0);
    post(key("01", "E", "B1"), 3, 2);
    // E's 3 pieces at retail 3 make 9, so its rate is 7 / 9 = 77.78 percent. D has no retail value
    // and its rate stays empty.
    EXPECT_TRUE(summary({{reports::kCategoryArgument, QStringLiteral("01")}, {QStringLiteral("department"), QStringLiteral("01")}}, u(R"(
        BM | CBJJ | LSJE | MLL
        A  | 5    | 150  | 50
        D  | 2    | 0    |
        E  | 0.67 | 9    | 77.78
    )")));
}

// Each display type over one set of rows: a drug per case, and one with a stopped and an open row.
TEST_P(StockListsTest, TheEightDisplayTypesSelectDrugsAndRows)
{
    for (const char *code : {"A", "B", "C", "D", "E", "F", "G"})
        drug(code);
    post(key("01", "A", "B1"), 10, 50);
    post(key("01", "B", "B1"), 5, 25); // all of it lent: nothing available
    // Quantity stays 5 while the available quantity drops to 5 - 5 = 0, which is what separates
    // types 1 and 2 for this drug.
    loan(key("01", "B", "B1"), "JCSL", 5);
    post(key("01", "C", "B1"), 2, 10); // nothing left
    post(key("01", "C", "B1"), -2, -10);
    post(key("01", "D", "B1"), -2, -10); // negative
    post(key("01", "E", "B1"), 2, 10); // no quantity, value left
    // Issues the whole quantity but only 7 of the value, so 3 is left; C above ends at zero in
    // both.
    post(key("01", "E", "B1"), -2, -7);
    post(key("01", "F", "B1"), 4, 0); // quantity without value
    post(key("01", "G", "B1"), 1, 5);
    // Only batch B1 is stopped. B2 stays open so that type 7 can be seen to choose rows and not
    // whole drugs.
    stop(key("01", "G", "B1"));
    post(key("01", "G", "B2"), 3, 15);

    // As the cases show, 0 keeps everything, 1 rows with an available quantity other than zero, 2
    // those with a quantity other than zero, 3 those with none. Type 4 keeps negative quantities,
    // 5 value without quantity, 6 quantity without value and 7 stopped rows.
    const struct
    {
        int type;
        QStringList drugs;   // the summary
        QStringList batches; // the detail
    } cases[] = {
        {0, {"A", "B", "C", "D", "E", "F", "G"}, {"A/B1", "B/B1", "C/B1", "D/B1", "E/B1", "F/B1", "G/B1", "G/B2"}},
        {1, {"A", "D", "F", "G"}, {"A/B1", "D/B1", "F/B1", "G/B1", "G/B2"}},
        {2, {"A", "B", "D", "F", "G"}, {"A/B1", "B/B1", "D/B1", "F/B1", "G/B1", "G/B2"}},
        {3, {"C", "E"}, {"C/B1", "E/B1"}},
        {4, {"D"}, {"D/B1"}},
        {5, {"E"}, {"E/B1"}},
        {6, {"F"}, {"F/B1"}},
        {7, {"G"}, {"G/B1"}},
    };
    for (const auto &c : cases) {
        // Puts the display type into the message of a failing expectation, since all cases share
        // the same lines.
        SCOPED_TRACE(c.type);
        const ListArguments arguments{{kDisplayTypeArgument, QString::number(c.type)}};
        EXPECT_EQ(codes(StockSummaryDef(), arguments), c.drugs);
        db::Dataset rows;
        run(StockDetailDef(), arguments, rows);
        QStringList batches;
        // Drug and batch are joined because every drug here has a batch B1; the batch alone would
        // not tell the rows apart.
        for (rows.First(); !rows.Eof(); rows.Next())
            batches << rows.FieldByName(QStringLiteral("BM")).AsString() + QLatin1Char('/')
                           + rows.FieldByName(QStringLiteral("SCPH")).AsString();
        EXPECT_EQ(batches, c.batches);
    }
    // The stopped type sums the stopped rows only; no type given is type 1.
    EXPECT_TRUE(summary({{kDisplayTypeArgument, QStringLiteral("7")}}, u(R"(
        BM | KCSL | KCJE
        G  | 1    | 5
    )")));
    EXPECT_EQ(codes(StockSummaryDef(), {}), (QStringList{"A", "D", "F", "G"}));
}

// Compares the detail priced from the drug master with the same detail priced from YP_PRICE.
TEST_P(StockListsTest, DepartmentPricesLeaveOutRowsWithoutAPriceOfTheirDepartment)
{
    drug("A", "01", 10, 8, 9);
    post(key("01", "A", "B1"), 2, 10);
    post(key("02", "A", "B1"), 3, 15);
    // Only department "01" gets its own prices. The row of "02" must then disappear from the
    // second run and not fall back to the master price.
    insert(QStringLiteral("YP_PRICE"), {{"BMBM", "01"}, {"YPBM", "A"}, {"PFJ", 7}, {"LSJ", 12}, {"HYJ", 11}});
    // Without the argument the master prices apply even where a department price exists: 2 pieces
    // at 10 make 20.
    EXPECT_TRUE(detail({}, u(R"(
        BMBM | BM | LSJ | LSJE | PFJE | HYJE
        01   | A  | 10  | 20   | 16   | 18
        02   | A  | 10  | 30   | 24   | 27
    )")));
    // The amounts follow the department's prices: 2 x 12 = 24, 2 x 7 = 14 and 2 x 11 = 22.
    EXPECT_TRUE(detail({{kDepartmentPricesArgument, QStringLiteral("T")}}, u(R"(
        BMBM | BM | LSJ | LSJE | PFJE | HYJE
        01   | A  | 12  | 24   | 14   | 22
    )")));
}

// Fixes the boundaries of the expiry colours. It is a plain TEST because ExpiryColour gets the
// current day as an argument and needs no database.
TEST(StockListColours, TheDaysLeftToExpiryColourARow)
{
    const QDate today(2026, 12, 21);
    // A default QColor is invalid, not black, and here means that the row keeps its normal text
    // colour.
    const QColor lime(0, 255, 0), green(0, 128, 0), blue(Qt::blue), red(Qt::red), none;
    const struct
    {
        // The days sit on both sides of each boundary: below 0 is red, 0 to 59 lime, 60 to 89
        // green, 90 to 179 blue, and from 180 on there is no colour. The last case has no shelf
        // life and stays uncoloured though 30 days past.
        int shelfLife, days;
        QColor colour;
    } cases[] = {{365, -1, red}, {365, 0, lime},    {365, 59, lime},  {365, 60, green}, {365, 89, green},
                 {365, 90, blue}, {365, 179, blue}, {365, 180, none}, {0, -30, none}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(ExpiryColour(c.shelfLife, QDateTime(today.addDays(c.days), QTime(0, 0)), today), c.colour);
    }
    // A row without an expiry date gets no colour even when it has a shelf life.
    EXPECT_EQ(ExpiryColour(365, QVariant(), today), none);
}

// The quantities 1, 2 and 4 make each sum reveal which departments were included.
TEST_P(StockListsTest, WithoutSeeAllKcDepartmentAllIsTheScope)
{
    drug("A");
    post(key("01", "A", "B1"), 1, 1);
    post(key("0101", "A", "B1"), 2, 2);
    post(key("02", "A", "B1"), 4, 4);
    loginAs(QStringLiteral("E1"), QStringLiteral("1"), u("张三"), QStringLiteral("zs"));
    // The scope lists both codes. The total is 1 + 2 = 3, and the 4 pieces of "02" stay out until
    // SEE_ALL_KC is granted and gives 7.
    Session().DeptRights = QStringLiteral("'01','0101'");
    EXPECT_TRUE(summary({}, u(R"(
        BM | KCSL
        A  | 3
    )")));
    EXPECT_EQ(codes(StockDetailDef(), {}, "BMBM"), (QStringList{"01", "0101"}));
    // The batch list of department "%" is the scope whatever the right.
    Session().OtherRights = QStringLiteral("'SEE_ALL_KC'");
    EXPECT_TRUE(summary({}, u(R"(
        BM | KCSL
        A  | 7
    )")));
    EXPECT_EQ(codes(StockDetailDef(), {}, "BMBM"), (QStringList{"01", "0101", "02"}));
    // The rows are read straight after construction, without a search click. The 4 pieces of "02"
    // are missing although the right is still set.
    TFormKc004 batches(nullptr, QStringLiteral("%"), QStringLiteral("%"), QStringLiteral("A"), QStringLiteral("A"));
    EXPECT_TRUE(RowsMatch(batches.Rows(), u(R"(
        BMBM | CKBM   | SCPH | KCSL
        01   | 0101   | B1   | 1
        0101 | 010101 | B1   | 2
    )")));
}

// Gives every reason for keeping a row its own batch, so the table after the delete names the
// condition that failed.
TEST_P(StockListsTest, TheDeleteKeepsEveryRowThatHoldsSomethingOrIsStoppedOrOutOfScope)
{
    drug("A");
    post(key("01", "A", "EMPTY"), 2, 10);
    post(key("01", "A", "EMPTY"), -2, -10);
    // Ends with quantity 5, nothing available and no value, so a delete looking only at the
    // available quantity would wrongly take it.
    post(key("01", "A", "LENT"), 5, 0); // fully lent, no value
    loan(key("01", "A", "LENT"), "JCSL", 5);
    post(key("01", "A", "RESERVED"), 1, 1);
    post(key("01", "A", "RESERVED"), -1, -1);
    reserve(key("01", "A", "RESERVED"), 2);
    // This row is created by the loan posting alone and returns to zero with the second one, so it
    // counts as empty.
    loan(key("01", "A", "RETURNED"), "JRSL", 3); // borrowed and given back: nothing left
    loan(key("01", "A", "RETURNED"), "JRSL", -3);
    post(key("01", "A", "STOPPED"), 1, 1);
    post(key("01", "A", "STOPPED"), -1, -1);
    stop(key("01", "A", "STOPPED"));
    // As empty as EMPTY, but in a department outside the scope set below. Only the scope protects
    // it.
    post(key("02", "A", "OTHER"), 1, 1);
    post(key("02", "A", "OTHER"), -1, -1);
    loan(key("01", "A", "OWED"), "JRSL", 4); // borrowed and not given back

    // The user changes after all rows are posted, so the restricted rights affect the delete and
    // not the preparation.
    loginAs(QStringLiteral("E1"), QStringLiteral("1"), u("张三"), QStringLiteral("zs"));
    Session().DeptRights = QStringLiteral("'01'");
    EXPECT_EQ(DeleteEmptyStockRows(main()), 2); // EMPTY and RETURNED
    // Read directly from the table and therefore without the session's scope, which is why "02" is
    // visible here.
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select BMBM,SCPH,KCSL,KYSL,YDSL,JCSL,JRSL from KC_KCDTB order by BMBM,SCPH"), {},
                          u(R"(
        BMBM | SCPH     | KCSL | KYSL | YDSL | JCSL | JRSL
        01   | LENT     | 5    | 0    | 0    | 5    | 0
        01   | OWED     | 0    | 4    | 0    | 0    | 4
        01   | RESERVED | 0    | -2   | 2    | 0    | 0
        01   | STOPPED  | 0    | 0    | 0    | 0    | 0
        02   | OTHER    | 0    | 0    | 0    | 0    | 0
    )")));
    loginAsAdmin();
    // With the administrator's scope OTHER goes as well. The count of 1 also shows that STOPPED
    // survives, so being stopped protects a row whoever deletes.
    EXPECT_EQ(DeleteEmptyStockRows(main()), 1);
    EXPECT_EQ(stockRows("OTHER"), 0);
}

// A posting that meets the delete between finding its row and locking it creates the row again.
TEST_P(StockListsTest, APostingRacingTheDeleteLands)
{
    drug("A");
    // Covers both ways a document reaches the row: locking it explicitly before posting, or
    // leaving that to post().
    for (const bool lockedFirst : {true, false}) {
        SCOPED_TRACE(lockedFirst);
        post(key("01", "A", "B1"), 2, 10);
        post(key("01", "A", "B1"), -2, -10);
        // Copied out so that the thread can open its own connection; main() is busy with the
        // delete at that time.
        const db::ConnectionParams params = accountSet().params();
        std::atomic<bool> started{false};
        QString failure;
        // Declared outside the callback because the thread outlives it. It can only be joined
        // after the delete has returned: joining inside the callback would make the delete wait
        // for a posting that is itself waiting for the delete.
        std::thread audit;
        // The callback runs while the delete still holds its locks, so a posting started in it has
        // to wait for the row.
        const int deleted = DeleteEmptyStockRows(main(), [&] {
            audit = std::thread([&] {
                try {
                    std::unique_ptr<db::Connection> own = db::Connection::open(params);
                    StockPoster poster(*own, StockRules{2, true});
                    // Only tells that the connection is open and the posting is about to begin,
                    // hence the further waiting below.
                    started = true;
                    db::Transaction tx(*own);
                    StockPosting p;
                    p.key = key("01", "A", "B1");
                    p.warehouseName = u("主仓库");
                    // The direction is left at the default of StockPosting; the expected quantity
                    // of 7 shows that it is a receipt.
                    p.quantity = 7;
                    p.value = 21;
                    p.costMethod = QStringLiteral("M");
                    p.action = u("审核通过");
                    if (lockedFirst)
                        poster.lock({{p.key, p.warehouseName}});
                    poster.post(p);
                    tx.commit();
                } catch (const std::exception &e) {
                    // An exception leaving a thread function would end the whole test program. Its
                    // text is kept and examined after the join.
                    failure = QString::fromUtf8(e.what());
                }
            });
            while (!started)
                std::this_thread::yield();
            // Long enough for the posting to find the row and wait for its lock.
            if (engine() == db::Engine::PostgreSQL) {
                // Polls for a session waiting on a lock, at most 200 times 10 ms, or about two
                // seconds, and goes on as soon as one appears. The query uses conn() because
                // main() is in the middle of the delete.
                for (int i = 0; i < 200; ++i) {
                    if (conn().scalar(QStringLiteral("select count(*) from pg_stat_activity where datname=current_database() "
                                                     "and wait_event_type='Lock'"))
                            .toInt()
                        > 0)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            } else {
                // No lock view is queried for the other engines, so a fixed pause gives the
                // posting time to reach the row.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        audit.join();
        EXPECT_EQ(deleted, 1);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        // Quantity 7 and value 21 at an average of 3 are the new posting alone: it was neither
        // lost nor added to leftovers of the old row.
        EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select KCSL,KYSL,KCJE,CBJJ from KC_KCDTB where SCPH='B1'"), {}, u(R"(
            KCSL | KYSL | KCJE | CBJJ
            7    | 7    | 21   | 3
        )")));
        // The next pass starts from an empty table; otherwise the 7 pieces would keep its row from
        // being deleted.
        main().execute(QStringLiteral("delete from KC_KCDTB"));
    }
}

TEST_P(StockListsTest, ReplenishmentOpensTheRememberedSlipAndWritesTheShownNumberBack)
{
    ScriptedResponder responder;
    TFormKc001 form;
    // A start value that no slip returns. An empty string afterwards proves that the handler ran
    // and found an empty slip.
    QString shown = QStringLiteral("?");
    // Each call queues one dialog and then clicks. The slip is looked up as a child because the
    // dialog is only its frame.
    const auto open = [&] {
        responder.expectDialog(QStringLiteral("TFormXS_BHD"), [&shown](QDialog &d) {
            auto *slip = d.findChild<sales::TFormXS_BHD *>();
            EXPECT_TRUE(slip);
            shown = slip ? slip->CurrentNumber() : QStringLiteral("?");
            return int(QDialog::Rejected);
        });
        form.tbBHClick();
    };
    // None remembered: an empty slip.
    open();
    EXPECT_EQ(shown, QString());
    // The remembered number needs a stored slip to open, so the header is inserted before the
    // setting is written.
    insert(QStringLiteral("BHD_ZB"), {{"ID", "BH0001"}, {"RQ", QDateTime(QDate(2026, 12, 20), QTime(0, 0))}, {"BMBM", "01"},
                                      {"JBRBM", "0101"}, {"ZDR", u("管理员")}, {"SH", "F"}});
    FormDM->DefaultIni->WriteString(QStringLiteral("XSD"), QStringLiteral("ID_BHD"), QStringLiteral("BH0001"));
    open();
    EXPECT_EQ(shown, QStringLiteral("BH0001"));
    // Closing the dialog must leave the shown number as the remembered one, even though it was
    // rejected.
    EXPECT_EQ(FormDM->DefaultIni->ReadString(QStringLiteral("XSD"), QStringLiteral("ID_BHD")), QStringLiteral("BH0001"));
    EXPECT_TRUE(responder.prompts().size() == 2);
}

// Checks that each popup item passes the right part of the current row to the window it opens,
// from the detail and from the summary.
TEST_P(StockListsTest, ThePopupOpensTheRowsBatchesHistoriesReservationsAndDistribution)
{
    drug("A");
    post(key("01", "A", "B1"), 4, 20);
    post(key("01", "A", "B2"), 1, 6);
    post(key("02", "A", "B1"), 2, 10);

    ScriptedResponder responder;
    TFormKc008 detail;
    detail.ComboBox1->setCurrentIndex(0);
    detail.tbHZClick();
    // Popup items work on the current row, so the detail is placed on batch B2 of "01". A wrong
    // row would show in the arguments as B1 or 02.
    ASSERT_TRUE(detail.Rows().Locate(QStringLiteral("SCPH;BMBM"), QVariantList{QStringLiteral("B2"), QStringLiteral("01")}));
    TFormKc001 summary;
    // Restricting the summary to "01" leaves a single row, which is then the current one.
    summary.DepartmentBox()->setCurrentIndex(summary.DepartmentBox()->findData(QStringLiteral("01")));
    summary.tbHZClick();
    ASSERT_EQ(summary.Rows().RecordCount(), 1);

    // What each window was opened on: department/warehouse/drug/batch.
    QString opened;
    // Queues one window, notes its four arguments and closes it. The cast relies on all windows
    // named in the cases being ListWindows.
    const auto onRow = [&](const char *window) {
        responder.expectDialog(QLatin1String(window), [&opened](QDialog &d) {
            auto &w = static_cast<forms::ListWindow &>(d);
            opened = w.Argument(QStringLiteral("department")) + QLatin1Char('/') + w.Argument(QStringLiteral("warehouse"))
                     + QLatin1Char('/') + w.Argument(QStringLiteral("drug")) + QLatin1Char('/')
                     + w.Argument(QStringLiteral("batch"));
            return int(QDialog::Rejected);
        });
    };
    // The items are member pointers, so one case drives the same item of both windows. A detail
    // row knows its warehouse and batch; a summary row does not and passes "%". The last two
    // windows receive only department and drug, so the other parts stay empty.
    const struct
    {
        const char *window;
        QAction *StockListWindow::*item;
        const char *detailRow, *summaryRow;
    } cases[] = {
        {"TFormCX_RKJL", &StockListWindow::RKJL, "01/0101/A/B2", "01/%/A/%"},
        {"TFormCX_XSJL", &StockListWindow::XSJL, "01/0101/A/B2", "01/%/A/%"},
        {"TFormKc104", &StockListWindow::JCJL, "01/0101/A/B2", "01/%/A/%"},
        {"TFormKc103", &StockListWindow::JRJL, "01/0101/A/B2", "01/%/A/%"},
        {"TFormCX_YDJL", &StockListWindow::YDJL, "01//A/", "01//A/"},
        {"TFormKc006", &StockListWindow::KCFB, "01//A/", "01//A/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.window);
        onRow(c.window);
        (detail.*c.item)->trigger();
        EXPECT_EQ(opened, QLatin1String(c.detailRow));
        onRow(c.window);
        (summary.*c.item)->trigger();
        EXPECT_EQ(opened, QLatin1String(c.summaryRow));
    }
    // The summary's batches: the run's department, every warehouse and batch of the drug.
    responder.expectDialog(QStringLiteral("TFormKc004"), [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), u("批号明细(品名:A)"));
        auto &batches = static_cast<forms::ListWindow &>(d);
        EXPECT_TRUE(RowsMatch(batches.Rows(), u(R"(
            BMBM | SCPH | KCSL | CBJJ | KCJE
            01   | B1   | 4    | 5    | 20
            01   | B2   | 1    | 6    | 6
        )")));
        // A double click adjusts the batch's row.
        batches.Rows().First();
        batches.DBGridEh1DblClick();
        return int(QDialog::Rejected);
    });
    QStringList adjusted;
    const auto adjusting = [&] {
        responder.expectDialog(QStringLiteral("FormKC_KCTZ"), [&adjusted](QDialog &d) {
            adjusted << d.findChild<QLineEdit *>(QStringLiteral("DBEdit_KCSL"))->text();
            return int(QDialog::Rejected);
        });
    };
    // The adjustment is opened by the double click inside the batch window's handler. Its
    // expectation must therefore be queued before PHMX is triggered.
    adjusting();
    summary.PHMX->trigger();
    // The detail's adjustment of its row (B2).
    adjusting();
    detail.KCTZ->trigger();
    EXPECT_EQ(adjusted.size(), 2);
    if (adjusted.size() == 2) {
        // The first value comes from the batch window's B1, the second from the detail's B2, so
        // the order tells which row each adjustment took.
        EXPECT_EQ(adjusted[0].toDouble(), 4);
        EXPECT_EQ(adjusted[1].toDouble(), 1);
    }
    // Without the cost right no purchase history opens.
    Settings().CostHidden = true;
    // No dialog is queued here. The prompt count at the end would be higher if the history opened
    // after all.
    summary.RKJL->trigger();
    Settings().CostHidden = false;
    // The stock card of the row's drug and batch in its department and warehouse.
    detail.tbTZ->click();
    // The card is not a modal dialog and is fetched through its form instance. The QPointer
    // notices if it has already been destroyed, and the test deletes it itself.
    QPointer<TFormCX_TZ> card = core::FormInstance<TFormCX_TZ>();
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(card->LastConditions().drug, QStringLiteral("A"));
    EXPECT_EQ(card->LastConditions().department, QStringLiteral("01"));
    // No document names batch B2 here, so the card's batch list stays on 全部.
    EXPECT_EQ(card->LastConditions().batch, QString());
    delete card.data();
    // Six items from two windows make 12, plus the batch list and two adjustments: 15.
    EXPECT_EQ(responder.prompts().size(), 15);
}

// The detail as an operator works it: boxes, tree, filter, colours, the delete and its right.
TEST_P(StockListsTest, TheDetailWindowRunsThroughItsHandlers)
{
    insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", u("西药")}, {"FL", "*"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YPLB"), {{"BM", "02"}, {"MC", u("中药")}, {"FL", "*"}, {"QY_FLAG", "T"}});
    drug("A", "01");
    drug("B", "02");
    // The expiry dates count from 2026-12-21, the day the window must take as today. With 30 days
    // left B1 is lime, with 400 B2 has no colour.
    post(key("01", "A", "B1"), 4, 20, 365, QDate(2026, 12, 21).addDays(30));
    post(key("01", "A", "B2"), 2, 10, 365, QDate(2026, 12, 21).addDays(400));
    post(key("02", "B", "B1"), 1, 3);
    post(key("01", "B", "EMPTY"), 1, 3);
    post(key("01", "B", "EMPTY"), -1, -3);
    // Starts the price box unchecked, so the true read at the end can only come from closing the
    // window.
    FormDM->DefaultIni->WriteBool(QStringLiteral("FormKc008"), QStringLiteral("DJ"), false);

    ScriptedResponder responder;
    auto form = std::make_unique<TFormKc008>();
    form->show();
    EXPECT_FALSE(form->Rows().Active()) << "nothing runs before 汇总";
    // A warehouse can be chosen only after a department, so the box opens up with the selection
    // below.
    EXPECT_FALSE(form->DBLookupComboboxEh_CK->isEnabled());
    form->DepartmentBox()->setCurrentIndex(form->DepartmentBox()->findData(QStringLiteral("01")));
    EXPECT_TRUE(form->DBLookupComboboxEh_CK->isEnabled());
    form->tbHZClick();
    // EMPTY also belongs to "01" but has nothing in stock and does not appear.
    EXPECT_TRUE(RowsMatch(form->Rows(), u(R"(
        BM | SCPH | KCSL | KCJE
        A  | B1   | 4    | 20
        A  | B2   | 2    | 10
    )")));
    EXPECT_EQ(form->Def().title, u("【") + form->DepartmentBox()->currentText().trimmed() + u("】药品库存明细表"));
    EXPECT_EQ(form->Grid()->rowTextColor(0), QColor(0, 255, 0));
    EXPECT_EQ(form->Grid()->rowTextColor(1), QColor());

    // The tree's category runs the list again.
    form->DepartmentBox()->setCurrentIndex(form->DepartmentBox()->findData(QStringLiteral("%")));
    QTreeWidgetItem *chinese = coretest::findNode(form->tv_lb, QStringLiteral("02"));
    ASSERT_TRUE(chinese);
    // Selecting the node is enough to run the list; there is no search click. Only the row of "02"
    // remains, as drug B's other row is empty.
    form->tv_lb->setCurrentItem(chinese);
    EXPECT_TRUE(RowsMatch(form->Rows(), u(R"(
        BMBM | BM | SCPH
        02   | B  | B1
    )")));
    form->tv_lb->setCurrentItem(coretest::findNode(form->tv_lb, QStringLiteral("%")));
    EXPECT_EQ(form->Rows().RecordCount(), 3);
    // The filter box filters what is shown.
    form->ComboBox_FilterItems->setCurrentIndex(form->ComboBox_FilterItems->findText(u("编码")));
    // Typing narrows the three loaded rows to one without a new search.
    form->Edit_FilterContent->setText(QStringLiteral("B"));
    EXPECT_EQ(form->Rows().RecordCount(), 1);
    // Going back to the first entry must clear the filter text and bring back all rows.
    form->ComboBox_FilterItems->setCurrentIndex(0);
    EXPECT_EQ(form->Edit_FilterContent->text(), QString());
    EXPECT_EQ(form->Rows().RecordCount(), 3);

    // The delete: asked, refused, then done.
    responder.expectMessage(u("您确信要删除库存数量为零的药品吗?"), ui::Answer::No).withCaption(u("提示："));
    form->tbDelete->click();
    EXPECT_EQ(stockRows("EMPTY"), 1);
    // Two messages are queued because an accepted delete asks first and then reports success.
    responder.expectMessage(u("您确信要删除库存数量为零的药品吗?"), ui::Answer::Yes).withCaption(u("提示："));
    responder.expectMessage(u("删除成功！"), ui::Answer::Ok).withCaption(u("提示："));
    form->tbDelete->click();
    EXPECT_EQ(stockRows("EMPTY"), 0);
    // Without "KCTZ" only the refusal.
    loginAs(QStringLiteral("E1"), QStringLiteral("1"), u("张三"), QStringLiteral("zs"));
    // Posted again so that there is an empty row to lose; the count of 1 after the click then
    // proves that nothing was deleted.
    post(key("01", "B", "EMPTY"), 1, 3);
    post(key("01", "B", "EMPTY"), -1, -3);
    // The name of the right is read from GG_QX, so the expected text follows the table and not a
    // literal.
    responder.expectMessage(NoSpecialRight(main().scalar(QStringLiteral("select MC from GG_QX where ZJF='KCTZ'")).toString()),
                            ui::Answer::Ok);
    form->tbDelete->click();
    EXPECT_EQ(stockRows("EMPTY"), 1);

    // The department prices box is kept when the window closes.
    form->CheckBox_Price->setChecked(true);
    form->close();
    EXPECT_TRUE(FormDM->DefaultIni->ReadBool(QStringLiteral("FormKc008"), QStringLiteral("DJ"), false));
    // The refused question, the accepted one, its success message and the missing right make four.
    EXPECT_EQ(responder.prompts().size(), 4);
}

// Registers the TEST_P cases for the database engines; without it none of them would run.
LUMORA_INSTANTIATE_ENGINES(StockListsTest);

} // namespace
} // namespace lumora::stockreports
