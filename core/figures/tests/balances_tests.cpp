/*
 * Runs the balance, member sale, account and approval routines against a database and compares
 * what they leave behind. main() is the connection the routines work on, while conn() changes and
 * reads the same tables from outside, which shows what was really stored. In the balance tests a
 * helper stores the member row first, a dataset then opens it, and the routine edits that dataset
 * within a transaction the test owns; posting and committing stay with the caller. The opening
 * balance and approval fixtures build on the same base and add their own documents and case
 * runner.
 */
#include "core/figures/balances.h"
#include "core/dm.h"
#include "core/session/errors.h"

#include "platform/db/dataset.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lumora::core {
namespace {

using ::lumora::testing::ScriptedResponder;

// The key that insertPartner, openPartner and storedPartner fall back on, so a test that names no
// code works on one and the same row throughout.
const QString kMember = QStringLiteral("0001");
// insertPartner sets these columns to 0 and storedPartner reads them back. A balance column
// missing from the list would be neither reset nor compared in the tests that check a row is
// unchanged.
const QStringList kBalanceColumns = {
    QStringLiteral("YINSYE"), QStringLiteral("YUSYE"),  QStringLiteral("YINFYE"),  QStringLiteral("YUFYE"),
    QStringLiteral("WLYE"),   QStringLiteral("LJXF"),   QStringLiteral("LJJF"),    QStringLiteral("DXJF"),
    QStringLiteral("SYJF"),   QStringLiteral("CARD_XF"), QStringLiteral("CARD_YE")};

class BalancesTest : public ::lumora::coretest::CoreTest
{
protected:
    // A member with every balance at 0 unless given.
    void insertPartner(const QVariantMap &values)
    {
        // DWLX 3 makes this a row that PostMemberSale acts on; with DWLX 2 it changes nothing.
        // SJ_FLAG F keeps the level fixed, and 1 January 2026 is the purchase date a reversal is
        // expected to leave in place.
        QVariantMap row{{QStringLiteral("BM"), kMember},
                        {QStringLiteral("MC"), QStringLiteral("张三")},
                        {QStringLiteral("DWLX"), 3},
                        {QStringLiteral("SJ_FLAG"), QStringLiteral("F")},
                        {QStringLiteral("ZJXFRQ"), QDateTime(QDate(2026, 1, 1), QTime(0, 0))}};
        for (const QString &c : kBalanceColumns)
            row.insert(c, 0.0);
        // This loop has to come last: insert replaces the value of an existing key, so a caller's
        // YINSYE of 500 overrides the 0 set just above, and a DWLX of 2 overrides the default 3.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row.insert(it.key(), it.value());
        // Tests call this once per case with the same code, so the previous case's row has to go
        // first. The code is taken from the finished row, in case the caller replaced BM. Call it
        // before starting a transaction on main(), since conn() is expected to see the row.
        main().execute(QStringLiteral("delete from BM_WLDW where BM=?"), {row.value(QStringLiteral("BM"))});
        insert(QStringLiteral("BM_WLDW"), row);
    }

    void openPartner(db::Dataset &partner, const QString &code = kMember)
    {
        // Closing first lets the same dataset be opened again. It is bound to main(), the
        // connection the tests open their transactions on, so a later Post is part of that
        // transaction and is undone with it.
        partner.Close();
        partner.SetConnection(&main());
        partner.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        partner.SetParams({code});
        partner.Open();
    }

    // The stored row as another computer reads it.
    QVariantMap storedPartner(const QString &code = kMember)
    {
        db::Dataset ds(&conn());
        ds.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        ds.SetParams({code});
        ds.Open();
        // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions
        // returning void. With a wrong row count the failure is recorded and reading goes on.
        EXPECT_EQ(ds.RecordCount(), 1);
        QVariantMap row;
        for (const QString &c : kBalanceColumns)
            row.insert(c, ds.FieldByName(c).AsFloat());
        for (const char *c : {"HYJB", "SYJG", "SYZK"})
            row.insert(QLatin1String(c), ds.FieldByName(QLatin1String(c)).AsString());
        // Cut to the date, so a time of day stored with the purchase plays no part when two of
        // these maps are compared.
        row.insert(QStringLiteral("ZJXFRQ"), ds.FieldByName(QStringLiteral("ZJXFRQ")).AsDateTime().date());
        return row;
    }

    // A sale document header: amount, points earned, points redeemed, paid from stored value.
    void makeHeader(db::Dataset &header, double sale, double earned, double redeemed, double stored)
    {
        header.Close();
        // Tests hand in one header for all their cases. The four fields are defined on the first
        // call only; later calls find them still there after Close and just build the data again
        // with a single row.
        if (header.FieldCount() == 0) {
            for (const char *c : {"YJS", "BCJF", "DXJF", "CZJE"})
                header.AddField(QLatin1String(c), db::FieldType::Float, 18, 2);
        }
        header.CreateDataSet();
        header.Append();
        header.FieldByName(QStringLiteral("YJS")).SetAsFloat(sale);
        header.FieldByName(QStringLiteral("BCJF")).SetAsFloat(earned);
        header.FieldByName(QStringLiteral("DXJF")).SetAsFloat(redeemed);
        header.FieldByName(QStringLiteral("CZJE")).SetAsFloat(stored);
        header.Post();
    }

    static double f(const db::Dataset &ds, const char *name)
    {
        return ds.FieldByName(QLatin1String(name)).AsFloat();
    }

private:
    std::unique_ptr<TFormDM> m_dm;
};

// ---------------------------------------------------------------------------------------------
// AdjustPartnerBalance

TEST_P(BalancesTest, AdjustPartnerBalanceMovesOneColumnAndTheNetBalance)
{
    // Each case starts from a freshly stored row and moves one of the four columns that make up
    // the net balance.
    struct Case
    {
        const char *name;
        const char *column;
        // True adds the amount and false subtracts it, and the amount's own sign still counts:
        // adding -100 to 500 gives 400.
        bool add;
        double amount;
        double expectedColumn;
        // The net is YINSYE - YUSYE - YINFYE + YUFYE, worked out from the four columns and not
        // from the stored 999. With the payable raised by 80 that is 500 - 100 - 80 + 0 = 320;
        // with the advance paid at -30 it is 500 - 100 - 0 - 30 = 370.
        double expectedNet;
    };
    // Start: YINSYE 500, YUSYE 100, YINFYE 0, YUFYE 0, and a stale WLYE of 999.
    const Case cases[] = {
        {"receivable up", "YINSYE", true, 200, 700, 600},
        {"receivable down", "YINSYE", false, 200, 300, 200},
        {"advance received up", "YUSYE", true, 50, 150, 350},
        {"payable up", "YINFYE", true, 80, 80, 320},
        {"advance paid down", "YUFYE", false, 30, -30, 370},
        {"negative amount on add", "YINSYE", true, -100, 400, 300},
        {"amounts that are inexact in binary", "YUFYE", true, 0.1 + 0.2, 0.3, 400.3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        insertPartner({{QStringLiteral("YINSYE"), 500}, {QStringLiteral("YUSYE"), 100},
                       {QStringLiteral("WLYE"), 999}});
        db::Dataset partner;
        openPartner(partner);
        db::Transaction tx(main());
        // The last argument is the keep-open switch. False has the row read again before the
        // change, which makes no difference here because nobody else touched it.
        AdjustPartnerBalance(partner, QLatin1String(c.column), c.add, c.amount, false);
        EXPECT_EQ(partner.State(), db::DatasetState::Edit);
        // An exact comparison, which requires a rounded result: 0.1 + 0.2 is 0.30000000000000004
        // as a double, while the case expects 0.3.
        EXPECT_EQ(f(partner, c.column), c.expectedColumn);
        EXPECT_EQ(f(partner, "WLYE"), c.expectedNet);
        // Nothing is written until the caller saves.
        EXPECT_EQ(storedPartner().value(QStringLiteral("WLYE")).toDouble(), 999);
        ASSERT_TRUE(partner.Post());
        tx.commit();
        EXPECT_EQ(storedPartner().value(QStringLiteral("WLYE")).toDouble(), c.expectedNet);
        EXPECT_EQ(storedPartner().value(QLatin1String(c.column)).toDouble(), c.expectedColumn);
    }
}

// A zero amount ends the call before any edit. Even the stale net stays: the columns would give
// 500 - 100 = 400, yet WLYE is still 999, so the routine cannot be used with 0 to refresh the net.
// Both keep-open settings behave alike.
TEST_P(BalancesTest, AdjustPartnerBalanceWithZeroAmountChangesNothing)
{
    insertPartner({{QStringLiteral("YINSYE"), 500}, {QStringLiteral("YUSYE"), 100}, {QStringLiteral("WLYE"), 999}});
    for (bool keepOpen : {false, true}) {
        SCOPED_TRACE(keepOpen ? "kept open" : "reopened");
        db::Dataset partner;
        openPartner(partner);
        db::Transaction tx(main());
        AdjustPartnerBalance(partner, QStringLiteral("YINSYE"), true, 0, keepOpen);
        EXPECT_EQ(partner.State(), db::DatasetState::Browse);
        EXPECT_FALSE(partner.Modified());
        EXPECT_EQ(f(partner, "YINSYE"), 500);
        EXPECT_EQ(f(partner, "WLYE"), 999);
    }
}

// Reopening picks up the other computer's 800 and gives 800 + 200 = 1000. Keeping the row open
// works from the 500 read earlier and gives 700, so posting that would drop the other change. The
// net equals YINSYE here because the other three columns are 0.
TEST_P(BalancesTest, AdjustPartnerBalanceRereadsTheRowUnlessKeptOpen)
{
    // Another computer raises the receivable after this one opened the row.
    for (bool keepOpen : {false, true}) {
        SCOPED_TRACE(keepOpen ? "kept open" : "reopened");
        insertPartner({{QStringLiteral("YINSYE"), 500}});
        db::Dataset partner;
        openPartner(partner);
        // The outside change is made through conn() after the dataset was opened and before main()
        // starts its transaction, so the open dataset is out of date while a new read finds 800.
        conn().execute(QStringLiteral("update BM_WLDW set YINSYE=? where BM=?"), {800, kMember});
        db::Transaction tx(main());
        AdjustPartnerBalance(partner, QStringLiteral("YINSYE"), true, 200, keepOpen);
        EXPECT_EQ(f(partner, "YINSYE"), keepOpen ? 700 : 1000);
        EXPECT_EQ(f(partner, "WLYE"), keepOpen ? 700 : 1000);
    }
}

// A code without a row raises no error: the dataset stays empty and in Browse, and the 200 is
// booked nowhere. A caller that must notice this has to test for the empty dataset itself.
TEST_P(BalancesTest, AdjustPartnerBalanceOnAMissingPartnerAddsNoRow)
{
    db::Dataset partner;
    openPartner(partner, QStringLiteral("9999"));
    db::Transaction tx(main());
    AdjustPartnerBalance(partner, QStringLiteral("YINSYE"), true, 200, false);
    EXPECT_TRUE(partner.IsEmpty());
    EXPECT_EQ(partner.State(), db::DatasetState::Browse);
}

// ---------------------------------------------------------------------------------------------
// PostMemberSale

TEST_P(BalancesTest, PostMemberSaleBooksAndReversesTheMembersTotals)
{
    // The member columns a sale moves, in the order LJXF, LJJF, DXJF, CARD_XF, CARD_YE, YUSYE. The
    // case rows are filled by position, so this order must not change without them.
    struct Totals
    {
        double ljxf, ljjf, dxjf, cardXf, cardYe, yusye;
    };
    struct Case
    {
        const char *name;
        Totals before;
        double sale, earned, redeemed, stored;
        // 1 books the sale and 0 takes it back with every sign turned. Booking moves LJXF from
        // 1000 to 1088.5 and CARD_YE from 500 to 450; the reversal returns them to 1000 and 500.
        int apply;
        int pointsDecimals;
        Totals after;
        // Remaining points are LJJF - DXJF, rounded to the points decimals: 108 - 30 = 78. In the
        // last case 10.25 - 0 becomes 10.3 at one decimal, while LJJF itself keeps 10.25.
        double syjf;
        // With the other three columns at 0 the net is simply -YUSYE, so paying 50 from the card
        // takes YUSYE from 500 to 450 and the net from -500 to -450.
        double wlye;
        // The refusal depends on what the sale does, not on the negative total alone. Remaining
        // points of -10 are refused when 30 points are redeemed and accepted when none are, and a
        // card at -80 may be reversed to -30 although it is still below 0.
        const char *error; // nullptr: accepted
    };
    const Case cases[] = {
        {"apply", {1000, 100, 20, 0, 500, 500}, 88.5, 8, 10, 50, 1, 0,
         {1088.5, 108, 30, 50, 450, 450}, 78, -450, nullptr},
        {"reverse", {1088.5, 108, 30, 50, 450, 450}, 88.5, 8, 10, 50, 0, 0,
         {1000, 100, 20, 0, 500, 500}, 80, -500, nullptr},
        {"redeeming more points than remain", {0, 100, 80, 0, 0, 0}, 30, 0, 30, 0, 1, 0,
         {30, 100, 110, 0, 0, 0}, -10, 0, "张三(0001)没有足够的[剩余积分]兑现！"},
        {"a sale that redeems nothing passes with negative remaining points", {0, 10, 20, 0, 0, 0}, 30, 0, 0,
         0, 1, 0, {30, 10, 20, 0, 0, 0}, -10, 0, nullptr},
        {"paying more than the card holds", {0, 0, 0, 0, 40, 40}, 50, 0, 0, 50, 1, 0,
         {50, 0, 0, 50, -10, -10}, 0, 10, "张三(0001)的卡中没有足够的金额支付！"},
        {"reversing a card payment gives it back", {50, 0, 0, 50, 40, 40}, 50, 0, 0, 50, 0, 0,
         {0, 0, 0, 0, 90, 90}, 0, -90, nullptr},
        {"only a payment is refused for the card", {50, 0, 0, 50, -80, -80}, 50, 0, 0, 50, 0, 0,
         {0, 0, 0, 0, -30, -30}, 0, 30, nullptr},
        {"remaining points at the points decimals", {0, 10, 0, 0, 0, 0}, 0, 0.25, 0, 0, 1, 1,
         {0, 10.25, 0, 0, 0, 0}, 10.3, 0, nullptr},
    };
    db::Dataset header;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings().PointsDecimals = c.pointsDecimals;
        // The columns left out here, YINSYE, YINFYE and YUFYE, stay at 0, so WLYE is stored as the
        // exact negative of YUSYE and the row is consistent before the sale.
        insertPartner({{QStringLiteral("LJXF"), c.before.ljxf},
                       {QStringLiteral("LJJF"), c.before.ljjf},
                       {QStringLiteral("DXJF"), c.before.dxjf},
                       {QStringLiteral("CARD_XF"), c.before.cardXf},
                       {QStringLiteral("CARD_YE"), c.before.cardYe},
                       {QStringLiteral("YUSYE"), c.before.yusye},
                       {QStringLiteral("WLYE"), -c.before.yusye}});
        db::Dataset partner;
        openPartner(partner);
        makeHeader(header, c.sale, c.earned, c.redeemed, c.stored);
        db::Transaction tx(main());
        if (c.error) {
            try {
                PostMemberSale(partner, header, c.apply, Session().CurrentRQ, Settings().PointsDecimals);
                // Reached only if no exception came. Without it a sale that should be refused but
                // went through would not be reported at this point.
                ADD_FAILURE() << "the sale was not refused";
            } catch (const BusinessError &e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
            }
        } else {
            PostMemberSale(partner, header, c.apply, Session().CurrentRQ, Settings().PointsDecimals);
        }
        // This and the checks below also run after a refusal. The totals were already changed when
        // the exception left, for example SYJF to -10, and the dataset is still in Edit, so a
        // caller that catches the error must cancel the edit and not post it.
        EXPECT_EQ(partner.State(), db::DatasetState::Edit);
        EXPECT_EQ(f(partner, "LJXF"), c.after.ljxf);
        // The points are compared within a few units of the last binary place, the money columns
        // around them exactly.
        EXPECT_DOUBLE_EQ(f(partner, "LJJF"), c.after.ljjf);
        EXPECT_DOUBLE_EQ(f(partner, "DXJF"), c.after.dxjf);
        EXPECT_DOUBLE_EQ(f(partner, "SYJF"), c.syjf);
        // The stored-value columns only move when the sale paid from the card.
        if (c.stored > 0) {
            EXPECT_EQ(f(partner, "CARD_XF"), c.after.cardXf);
            EXPECT_EQ(f(partner, "CARD_YE"), c.after.cardYe);
            EXPECT_EQ(f(partner, "YUSYE"), c.after.yusye);
            EXPECT_EQ(f(partner, "WLYE"), c.wlye);
        } else {
            EXPECT_EQ(f(partner, "CARD_YE"), c.before.cardYe);
            EXPECT_EQ(f(partner, "WLYE"), -c.before.yusye);
        }
        const QDate lastPurchase = partner.FieldByName(QStringLiteral("ZJXFRQ")).AsDateTime().date();
        // Booking sets the last purchase date to the session's date. A reversal does not restore
        // an earlier date; it leaves whatever is stored, here the 1 January 2026 from
        // insertPartner.
        EXPECT_EQ(lastPurchase, c.apply == 1 ? Session().CurrentRQ : QDate(2026, 1, 1));
        // Drops the edited totals. Nothing was posted and the transaction is not committed, so the
        // next case starts from its own stored row.
        partner.Cancel();
    }
}

// DWLX 2 switches the whole routine off: no edit is started and no total moves.
TEST_P(BalancesTest, PostMemberSaleLeavesOtherPartnersAlone)
{
    insertPartner({{QStringLiteral("DWLX"), 2}, {QStringLiteral("LJJF"), 100}});
    db::Dataset partner, header;
    openPartner(partner);
    // Redeeming 500 points out of 100 and paying 500 from an empty card would both be refused for
    // a member, so the lack of an error shows that the checks are skipped as well.
    makeHeader(header, 100, 10, 500, 500);
    db::Transaction tx(main());
    PostMemberSale(partner, header, 1, Session().CurrentRQ, Settings().PointsDecimals);
    EXPECT_EQ(partner.State(), db::DatasetState::Browse);
    EXPECT_EQ(f(partner, "LJJF"), 100);
    EXPECT_EQ(f(partner, "LJXF"), 0);
}

TEST_P(BalancesTest, PostMemberSaleMovesTheLevelWithThePointsWhenAsked)
{
    // A level with neither bound never matches; "02" has no upper end; "03", stored first,
    // overlaps "01" and "02" and loses to them by its code.
    insert(QStringLiteral("BM_HYJB"), {{QStringLiteral("BM"), QStringLiteral("03")}, {QStringLiteral("SX"), 500},
                                       {QStringLiteral("XX"), 5000}, {QStringLiteral("JG"), QStringLiteral("批发价")},
                                       {QStringLiteral("ZK"), 90}});
    // This level has the lowest code, so if two zeros were read as a range without limits it would
    // win in every case below that looks a level up.
    insert(QStringLiteral("BM_HYJB"), {{QStringLiteral("BM"), QStringLiteral("00")}, {QStringLiteral("SX"), 0},
                                       {QStringLiteral("XX"), 0}, {QStringLiteral("JG"), QStringLiteral("批发价")},
                                       {QStringLiteral("ZK"), 50}});
    insert(QStringLiteral("BM_HYJB"), {{QStringLiteral("BM"), QStringLiteral("01")}, {QStringLiteral("SX"), 0},
                                       {QStringLiteral("XX"), 1000}, {QStringLiteral("JG"), QStringLiteral("零售价")},
                                       {QStringLiteral("ZK"), 100}});
    // SX is the lower bound and belongs to the level; XX is the upper bound and does not, with 0
    // meaning no end. At exactly 1000 points 01 has therefore ended and 02 applies.
    insert(QStringLiteral("BM_HYJB"), {{QStringLiteral("BM"), QStringLiteral("02")}, {QStringLiteral("SX"), 1000},
                                       {QStringLiteral("XX"), 0}, {QStringLiteral("JG"), QStringLiteral("会员价")},
                                       {QStringLiteral("ZK"), 95}});
    struct Case
    {
        const char *name;
        // Goes into SJ_FLAG. Only T lets the sale change the level; with F a member reaching 1200
        // points stays at 01.
        const char *levelFlag;
        double pointsBefore;
        double earned;
        int apply;
        const char *level, *priceColumn;
        double discount;
    };
    // The level follows the points after the sale. 1100 + 100 = 1200 lies in both 02 and 03, and
    // the lower code 02 wins although 03 was stored first. 900 + 100 = 1000 gives 02 as well.
    // Reversing 100 from 1050 leaves 950, which lies in 01 and 03, so 01 is chosen.
    const Case cases[] = {
        {"reaching 1200 points", "T", 1100, 100, 1, "02", "会员价", 95},
        {"level kept without the flag", "F", 1100, 100, 1, "01", "零售价", 100},
        {"exactly the lower bound", "T", 900, 100, 1, "02", "会员价", 95},
        {"reversal falls back", "T", 1050, 100, 0, "01", "零售价", 100},
    };
    db::Dataset header;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        insertPartner({{QStringLiteral("LJJF"), c.pointsBefore},
                       {QStringLiteral("SJ_FLAG"), QLatin1String(c.levelFlag)},
                       {QStringLiteral("HYJB"), QStringLiteral("01")},
                       {QStringLiteral("SYJG"), QStringLiteral("零售价")},
                       {QStringLiteral("SYZK"), 100}});
        db::Dataset partner;
        openPartner(partner);
        makeHeader(header, 10, c.earned, 0, 0);
        db::Transaction tx(main());
        PostMemberSale(partner, header, c.apply, Session().CurrentRQ, Settings().PointsDecimals);
        // A change of level brings its price column and discount along: HYJB, SYJG and SYZK are
        // taken from BM, JG and ZK of the matching level.
        EXPECT_EQ(partner.FieldByName(QStringLiteral("HYJB")).AsString(), QLatin1String(c.level));
        EXPECT_EQ(partner.FieldByName(QStringLiteral("SYJG")).AsString(), QString::fromUtf8(c.priceColumn));
        EXPECT_EQ(f(partner, "SYZK"), c.discount);
        partner.Cancel();
    }
}

TEST_P(BalancesTest, MemberSaleAndItsReversalInOneTransactionLeaveTheRowAsItWas)
{
    // Amounts that are inexact in binary: any rounding noise would show in the stored row.
    insertPartner({{QStringLiteral("LJXF"), 0.1}, {QStringLiteral("LJJF"), 40}, {QStringLiteral("DXJF"), 10},
                   {QStringLiteral("SYJF"), 30}, {QStringLiteral("CARD_YE"), 0.3}, {QStringLiteral("CARD_XF"), 0.7},
                   {QStringLiteral("YUSYE"), 0.3}, {QStringLiteral("YINSYE"), 0.2}, {QStringLiteral("WLYE"), -0.1},
                   {QStringLiteral("SJ_FLAG"), QStringLiteral("F")}, {QStringLiteral("HYJB"), QStringLiteral("01")}});
    // The starting row already keeps both derived rules, SYJF 40 - 10 = 30 and WLYE 0.2 - 0.3 =
    // -0.1. The sale recomputes these columns, so a start that broke either rule would come back
    // different even with a correct reversal.
    const QVariantMap original = storedPartner();

    db::Dataset partner, header;
    makeHeader(header, 0.2, 7, 5, 0.1);
    {
        db::Transaction tx(main());
        openPartner(partner);
        PostMemberSale(partner, header, 1, Session().CurrentRQ, Settings().PointsDecimals);
        ASSERT_TRUE(partner.Post());
        // Works on the same open dataset, without reading the row again. In plain doubles 0.1 +
        // 0.2 - 0.2 gives 0.10000000000000003 for LJXF, so the sums have to be rounded to return
        // to 0.1.
        PostMemberSale(partner, header, 0, Session().CurrentRQ, Settings().PointsDecimals);
        ASSERT_TRUE(partner.Post());
        tx.commit();
    }
    QVariantMap stored = storedPartner();
    // Only the date of the last purchase stays moved.
    EXPECT_EQ(stored.take(QStringLiteral("ZJXFRQ")).toDate(), Session().CurrentRQ);
    QVariantMap expected = original;
    // take() has already removed the date from the stored map. It must leave this map too, or the
    // loop would compare it with an empty value.
    expected.remove(QStringLiteral("ZJXFRQ"));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(stored.value(it.key()), it.value()) << it.key().toStdString();
}

// Covers a refusal that comes after another change was already posted in the same transaction. The
// exception destroys the Transaction before commit is reached, and that has to undo the posted
// receivable too.
TEST_P(BalancesTest, RefusedRedemptionRollsBackTheCallersTransaction)
{
    insertPartner({{QStringLiteral("LJJF"), 100}, {QStringLiteral("DXJF"), 80}, {QStringLiteral("SYJF"), 20},
                   {QStringLiteral("YINSYE"), 500}, {QStringLiteral("WLYE"), 500}});
    const QVariantMap original = storedPartner();

    db::Dataset partner, header;
    // Redeeming 30 on top of 80 makes 110 of the 100 points earned, so -10 would remain and the
    // sale is refused.
    makeHeader(header, 30, 0, 30, 0);
    EXPECT_THROW(
        {
            db::Transaction tx(main());
            openPartner(partner);
            // The audit has already written the receivable when the redemption is refused.
            AdjustPartnerBalance(partner, QStringLiteral("YINSYE"), true, 30, true);
            ASSERT_TRUE(partner.Post());
            PostMemberSale(partner, header, 1, Session().CurrentRQ, Settings().PointsDecimals);
            partner.Post();
            tx.commit();
        },
        BusinessError);
    // The dataset lives outside the block, so it survives the exception, still holding the refused
    // edit. Cancelling discards that edit before the row is compared.
    partner.Cancel();
    EXPECT_FALSE(main().inTransaction());
    // The receivable had been posted as 530; finding 500 again shows that the rollback reached it.
    EXPECT_EQ(storedPartner(), original);
}

// ---------------------------------------------------------------------------------------------
// AccountCodeByName

TEST_P(BalancesTest, AccountCodeByNameTakesTheFirstItemEndingWithTheName)
{
    // Map some of the items every account set starts with, the way the options dialog does;
    // the wage items are mapped in reverse order of their ids.
    const std::pair<int, const char *> mapped[] = {
        {1, "1001"}, {2, "1002"}, {3, "1131"}, {10, "2121"}, {15, "217101"}, {16, "21710101"},
        {31, "550101"}, {30, "550201"}, {13, "2151"}};
    // Each update has to hit exactly one row. A missing id stops the test here, instead of showing
    // up later as a puzzling empty code.
    for (const auto &[id, code] : mapped)
        ASSERT_EQ(main().execute(QStringLiteral("update GG_KM set KMBM=? where ID=?"), {QLatin1String(code), id}), 1);
    // An item matches when its name ends with the text asked for, and the lowest id wins: 工资 ends
    // three of the mapped names and gives 2151 from id 13, not the codes of 30 and 31. An item
    // without an account and a name that is not found both give an empty code, so the caller
    // cannot tell them apart.
    const std::pair<const char *, const char *> cases[] = {
        {"现金", "1001"},     // not 现金折扣
        {"应付账款", "2121"}, // not 其它应付款
        {"账款", "1131"},     // 应收账款, 预付账款, 应付账款 ... all end with it
        {"增值税", "217101"}, // 应交税金-增值税
        {"进项税额", "21710101"},
        {"工资", "2151"},     // 应付工资 comes first, 管理人员工资 and 销售人员工资 later
        {"预收账款", ""},     // an item without an account
        {"库存", ""},         // a beginning is not an end
        {"没有的项目", ""},
    };
    for (const auto &[name, code] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AccountCodeByName(QString::fromUtf8(name)), QLatin1String(code));
        // Filled beforehand to show that the second form overwrites its output even when nothing
        // is found, so an old code cannot survive in the caller's variable.
        QString out = QStringLiteral("stale");
        AccountCodeByName(QString::fromUtf8(name), out);
        EXPECT_EQ(out, QLatin1String(code));
    }
}

// ---------------------------------------------------------------------------------------------
// LoadAccountOpeningBalances

// One row of the account list, as the tests compare it.
struct AccountRow
{
    // rows() and the expected lists fill this struct by position. A field that is moved or added
    // has to be moved or added there too.
    QString id, name, side, parent, byPartner, byDept, byEmployee;
    double ncJf, ncDf, ljJf, ljDf, nc, ye;
    // Compares the doubles exactly, so amounts such as 30.1 and 230.1 have to come out equal to
    // their literals.
    bool operator==(const AccountRow &) const = default;
};

// gtest finds this function through the argument's type, so it must stay in the namespace of
// AccountRow. Without it a failed comparison would show the raw bytes of the rows.
void PrintTo(const AccountRow &r, std::ostream *os)
{
    *os << r.id.toStdString() << " [" << r.name.toStdString() << "] " << r.side.toStdString() << " FL "
        << r.parent.toStdString() << " FZ " << r.byPartner.toStdString() << r.byDept.toStdString()
        << r.byEmployee.toStdString() << " NC_JF " << r.ncJf << " NC_DF " << r.ncDf << " LJ_JF " << r.ljJf
        << " LJ_DF " << r.ljDf << " NC " << r.nc << " YE " << r.ye;
}

class OpeningBalancesTest : public BalancesTest
{
protected:
    void SetUp() override
    {
        BalancesTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function. Without
        // this test the inserts below would run even though the base had not finished its
        // preparation.
        if (IsSkipped() || HasFatalFailure())
            return;
        addDocument(QStringLiteral("QC01"), QDateTime(QDate(2026, 1, 1), QTime(0, 0)), QStringLiteral("T"));
        // Half an hour before the year ends: a range that stopped at midnight at the start of 31
        // December would miss this document. QC03 is its counterpart, just before the year begins.
        addDocument(QStringLiteral("QC04"), QDateTime(QDate(2026, 12, 31), QTime(23, 30)), QStringLiteral("T"));
        addDocument(QStringLiteral("QC02"), QDateTime(QDate(2026, 1, 1), QTime(0, 0)), QStringLiteral("F"));
        addDocument(QStringLiteral("QC03"), QDateTime(QDate(2025, 12, 31), QTime(23, 30)), QStringLiteral("T"));
        // The class line matches a list row but is skipped.
        addLine(QStringLiteral("QC01"), {{"KMID", "1"}, {"FL", "*"}, {"FX", "借"}}, {{"NC_JF", 999}, {"YE_JF", 999}});
        // Account ids are matched whatever their letter case.
        addLine(QStringLiteral("QC01"), {{"KMID", "1,xj"}, {"KMBM", "1001"}, {"FL", "1"}, {"FX", "借"}},
                {{"NC_JF", 100}, {"LJ_JF", 50}, {"LJ_DF", 20}, {"YE_JF", 130}});
        // One account on two documents of the year: the turnover adds up, NC and YE keep the
        // last non-zero value, the later document's.
        addLine(QStringLiteral("QC01"), {{"KMID", "1,1131"}, {"KMBM", "1131"}, {"FL", "1"}, {"FX", "借"}},
                {{"NC_JF", 200}, {"YE_JF", 200}});
        // Gives no NC_JF, so the opening amount of 200 from QC01 stands, while YE_JF 230.1
        // replaces the earlier 200. The turnover is 0 + 30.1 = 30.1.
        addLine(QStringLiteral("QC04"), {{"KMID", "1,1131"}, {"KMBM", "1131"}, {"FL", "1"}, {"FX", "借"}},
                {{"LJ_JF", 30.1}, {"YE_JF", 230.1}});
        // A department sub-line of a credit account: not in the list, so it is added.
        addLine(QStringLiteral("QC01"),
                {{"KMID", "2,2121,212101"}, {"KMBM", "212101"}, {"KMMC", "      销售部"}, {"FL", "2,2121"},
                 {"FX", "贷"}, {"BMBM", "01"}},
                {{"NC_DF", 300}, {"NC_JF", 20}, {"LJ_DF", 10}, {"YE_DF", 290}});
        // Not audited, and another year.
        addLine(QStringLiteral("QC02"), {{"KMID", "1,XJ"}, {"FL", "1"}, {"FX", "借"}}, {{"NC_JF", 5000}});
        // Either of these two lines, if wrongly taken, would move NC_JF of the cash account away
        // from the 100 that the tests expect.
        addLine(QStringLiteral("QC03"), {{"KMID", "1,XJ"}, {"FL", "1"}, {"FX", "借"}}, {{"NC_JF", 7000}});
    }

    void addDocument(const QString &id, const QDateTime &date, const QString &audited)
    {
        insert(QStringLiteral("QCKMD_ZB"), {{QStringLiteral("ID"), id},
                                            {QStringLiteral("RQ"), date},
                                            {QStringLiteral("SH"), audited}});
    }

    // Columns that are not named are left out of the insert. Texts and amounts come in separate
    // lists because they are converted differently.
    void addLine(const QString &id, std::initializer_list<std::pair<const char *, const char *>> texts,
                 std::initializer_list<std::pair<const char *, double>> amounts)
    {
        QVariantMap row{{QStringLiteral("ID"), id}};
        for (const auto &[column, text] : texts)
            row.insert(QLatin1String(column), QString::fromUtf8(text));
        for (const auto &[column, amount] : amounts)
            row.insert(QLatin1String(column), amount);
        insert(QStringLiteral("QCKMD_MX"), row);
    }

    // The caller's account list: a memory dataset with the columns the routine fills.
    void makeList(db::Dataset &list)
    {
        for (const char *c : {"ID", "BM", "MC", "FX", "FL", "FZ_DW", "FZ_BM", "FZ_YG"})
            list.AddField(QLatin1String(c), db::FieldType::String, 50);
        // The level that controls the indent of the name: with fc a level 1 name gets two leading
        // spaces and a level 0 name gets none.
        list.AddField(QStringLiteral("CC"), db::FieldType::Integer);
        for (const char *c : {"NC_JF", "NC_DF", "LJ_JF", "LJ_DF", "NC", "YE"})
            list.AddField(QLatin1String(c), db::FieldType::Float, 18, 2);
        list.CreateDataSet();
        const std::tuple<const char *, const char *, const char *, int> rows[] = {
            {"1", "1", "资产", 0}, {"1,XJ", "1001", "现金", 1}, {"1,1131", "1131", "应收账款", 1}};
        for (const auto &[id, code, name, level] : rows) {
            list.Append();
            list.FieldByName(QStringLiteral("ID")).SetAsString(QLatin1String(id));
            list.FieldByName(QStringLiteral("BM")).SetAsString(QLatin1String(code));
            list.FieldByName(QStringLiteral("MC")).SetAsString(QString::fromUtf8(name));
            list.FieldByName(QStringLiteral("FX")).SetAsString(QStringLiteral("借"));
            list.FieldByName(QStringLiteral("CC")).SetAsInteger(level);
            list.Post();
        }
        // Leaves the cursor on the last row, so the later check for record 1 shows that the
        // routine itself moves to the top.
        list.Last();
    }

    static std::vector<AccountRow> rows(db::Dataset &list)
    {
        std::vector<AccountRow> out;
        // Remembered because the loop runs the cursor to the end; the position is put back
        // afterwards so that reading the rows does not change the caller's place in the list.
        const int at = list.RecNo();
        auto s = [&list](const char *c) { return list.FieldByName(QLatin1String(c)).AsString(); };
        for (list.First(); !list.Eof(); list.Next())
            out.push_back({s("ID"), s("MC"), s("FX"), s("FL"), s("FZ_DW"), s("FZ_BM"), s("FZ_YG"), f(list, "NC_JF"),
                           f(list, "NC_DF"), f(list, "LJ_JF"), f(list, "LJ_DF"), f(list, "NC"), f(list, "YE")});
        list.SetRecNo(at);
        return out;
    }
};

TEST_P(OpeningBalancesTest, MergesTheAuditedLinesOfTheYearIntoTheList)
{
    db::Dataset list;
    makeList(list);
    // The mode fc indents the names, and the year selects QC01 and QC04 as the audited documents
    // dated in 2026.
    LoadAccountOpeningBalances(list, QStringLiteral("fc"), QStringLiteral("2026"));
    EXPECT_EQ(list.RecNo(), 1);
    // NC is taken on the account's own side. The debit row 1,XJ gives 100 - 0 = 100, while the
    // added credit row gives 300 - 20 = 280. That row also gets the flags F, T, F because its line
    // names only a department, whereas rows already in the list keep theirs empty. The class row
    // stays at 0 despite the 999 on its line.
    const std::vector<AccountRow> expected = {
        {"1", "资产", "借", "", "", "", "", 0, 0, 0, 0, 0, 0},
        {"1,XJ", "  现金", "借", "", "", "", "", 100, 0, 50, 20, 100, 130},
        {"1,1131", "  应收账款", "借", "", "", "", "", 200, 0, 30.1, 0, 200, 230.1},
        {"2,2121,212101", "      销售部", "贷", "2,2121", "F", "T", "F", 20, 300, 0, 10, 280, 290},
    };
    EXPECT_EQ(rows(list), expected);
}

TEST_P(OpeningBalancesTest, WithoutAYearOrIndentOnlyTheListItselfIsShown)
{
    db::Dataset list;
    makeList(list);
    // An empty year merges no documents, so no row is added and the amounts stay 0; the mode mx
    // leaves the names without indent. The cursor still ends on the first row.
    LoadAccountOpeningBalances(list, QStringLiteral("mx"), QString());
    EXPECT_EQ(list.RecNo(), 1);
    const std::vector<AccountRow> expected = {
        {"1", "资产", "借", "", "", "", "", 0, 0, 0, 0, 0, 0},
        {"1,XJ", "现金", "借", "", "", "", "", 0, 0, 0, 0, 0, 0},
        {"1,1131", "应收账款", "借", "", "", "", "", 0, 0, 0, 0, 0, 0},
    };
    EXPECT_EQ(rows(list), expected);
}

TEST_P(OpeningBalancesTest, AQueryListIsReadAgainAndNeverWrittenBack)
{
    // A chart of its own instead of the shipped one.
    main().execute(QStringLiteral("delete from BM_KM"));
    const std::tuple<const char *, const char *, const char *, const char *, int> accounts[] = {
        {"1", "1", "资产", "*", 0}, {"1,XJ", "1001", "现金", "1", 1}};
    for (const auto &[id, code, name, parent, level] : accounts)
        insert(QStringLiteral("BM_KM"), {{QStringLiteral("ID"), QLatin1String(id)},
                                         {QStringLiteral("BM"), QLatin1String(code)},
                                         {QStringLiteral("MC"), QString::fromUtf8(name)},
                                         {QStringLiteral("FL"), QLatin1String(parent)},
                                         {QStringLiteral("CC"), level},
                                         {QStringLiteral("FX"), QStringLiteral("借")}});
    db::Dataset list(&main());
    // The six amounts are constants in the query and not columns of BM_KM, so the figures the
    // routine fills in exist only in the dataset.
    list.SetSQL(QStringLiteral("select ID,BM,MC,CC,FX,FL,FZ_DW,FZ_BM,FZ_YG,0.0 as NC_JF,0.0 as NC_DF,"
                               "0.0 as LJ_JF,0.0 as LJ_DF,0.0 as NC,0.0 as YE from BM_KM order by ID"));
    list.Open();
    // A second load starts again from what the table holds.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        LoadAccountOpeningBalances(list, QStringLiteral("fc"), QStringLiteral("2026"));
        // Two rows come from the chart and two are added from the document lines: 2,2121,212101,
        // and here also 1,1131, which this shorter chart does not contain.
        ASSERT_EQ(list.RecordCount(), 4);
        ASSERT_TRUE(list.Locate(QStringLiteral("ID"), {QStringLiteral("1,XJ")}));
        // On the second pass this would have four leading spaces if the routine indented the names
        // it had already changed instead of reading the table again.
        EXPECT_EQ(list.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("  现金"));
        EXPECT_EQ(f(list, "NC_JF"), 100);
        EXPECT_EQ(f(list, "YE"), 130);
    }
    db::Dataset stored(&conn());
    stored.SetSQL(QStringLiteral("select ID,MC from BM_KM order by ID"));
    stored.Open();
    ASSERT_EQ(stored.RecordCount(), 2);
    // The ID 1 sorts before 1,XJ, so the last row is the cash account. Its name without the indent
    // and the count of two show that neither the new names nor the added rows reached the table.
    stored.Last();
    EXPECT_EQ(stored.FieldByName(QStringLiteral("MC")).AsString(), QStringLiteral("现金"));
}

// ---------------------------------------------------------------------------------------------
// OpeningYearStart

TEST_P(BalancesTest, OpeningYearStartIsTheFirstOfAYearWithAnApprovedOpeningDocument)
{
    // Without a time it gives midnight, the first moment of the day, which is what the cases at
    // the turn of the year depend on.
    const auto at = [](int y, int m, int d, int h = 0, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); };
    // Per table: the documents stored, then the year asked and the start expected.
    struct Case
    {
        const char *table;
        QList<std::pair<QDateTime, const char *>> documents;
        int year;
        QDate expected;
    };
    // The date returned when the year has no approved opening document. Callers have to compare
    // with it, since it is a valid date and not a null one.
    const QDate none(1899, 1, 1);
    const Case cases[] = {
        {"QCKCD_ZB", {}, 2026, none},
        {"QCKCD_ZB", {{at(2026, 1, 1), "T"}}, 2026, QDate(2026, 1, 1)},
        // The last minute of the year still counts; the first of the next does not.
        {"QCKCD_ZB", {{at(2026, 12, 31, 23, 59), "T"}}, 2026, QDate(2026, 1, 1)},
        {"QCKCD_ZB", {{at(2027, 1, 1), "T"}}, 2026, none},
        {"QCKCD_ZB", {{at(2025, 12, 31, 23, 59), "T"}}, 2026, none},
        {"QCKMD_ZB", {{at(2026, 3, 1), "F"}}, 2026, none},
        {"QCKMD_ZB", {{at(2026, 3, 1), "F"}, {at(2026, 6, 1), "T"}}, 2026, QDate(2026, 1, 1)},
        {"QCKMD_ZB", {{at(2025, 6, 1), "T"}}, 2025, QDate(2025, 1, 1)},
        {"QCWLD_ZB", {{at(2026, 6, 1), ""}}, 2026, none},
        {"QCWLD_ZB", {{at(2026, 6, 1), "T"}}, 2027, none},
        {"QCWLD_ZB", {{at(2026, 6, 1), "T"}}, 2026, QDate(2026, 1, 1)},
    };
    const QStringList tables{QStringLiteral("QCKCD_ZB"), QStringLiteral("QCKMD_ZB"), QStringLiteral("QCWLD_ZB")};
    // Counts documents over all cases, so each gets an ID of its own. The trace shows this count
    // as it stood before the case's documents were added, not the number of the case.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        for (const QString &t : tables)
            main().execute(QStringLiteral("delete from %1").arg(t));
        for (const auto &[date, audited] : c.documents) {
            QVariantMap row{{QStringLiteral("ID"), QStringLiteral("QC%1").arg(++n)}, {QStringLiteral("RQ"), date}};
            // Tests the first character: an empty text leaves SH out of the insert altogether,
            // which covers a document whose approval was never filled in, next to those that hold
            // F.
            if (*audited)
                row.insert(QStringLiteral("SH"), QLatin1String(audited));
            insert(QLatin1String(c.table), row);
        }
        // Only the table asked about counts.
        for (const QString &t : tables)
            EXPECT_EQ(OpeningYearStart(main(), t, c.year), t == QLatin1String(c.table) ? c.expected : none) << t.toStdString();
    }
    // Only the opening document tables are accepted as a name. Another table is a caller's mistake
    // and raises an exception instead of giving the date for no document.
    EXPECT_THROW(OpeningYearStart(main(), QStringLiteral("BM_YP"), 2026), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// GSP approval checks

struct ApprovalCase
{
    const char *name;
    // False stores no approval row at all, which is judged differently from a row whose approver
    // is empty.
    bool hasRow;
    const char *approver;
    // Pairs of an expiry column and its text. The texts are free input, so a case can hold a date,
    // a word or a dash.
    std::vector<std::pair<const char *, const char *>> certificates;
    bool strict;
    // Counts only when the approval row is missing: under the strict flow type 1 needs a supplier
    // approval and type 2 a customer approval. A row without an approver is refused for the other
    // types tried as well, with the strict flow off.
    int partnerType;
    const char *refusal; // nullptr: allowed without a message
};

class ApprovalTest : public BalancesTest
{
protected:
    using Check = bool (*)(const QString &, int, const QDate &);

    void run(const QString &table, Check check, const std::vector<ApprovalCase> &cases)
    {
        // The day the expiry texts are measured against. A certificate still holds on its last
        // day, so 2026-06-15 passes and 2026-06-14 is refused.
        const QDate documentDate(2026, 6, 15);
        for (const ApprovalCase &c : cases) {
            SCOPED_TRACE(c.name);
            main().execute(QStringLiteral("delete from ") + table);
            if (c.hasRow) {
                QVariantMap row{{QStringLiteral("DWBM"), QStringLiteral("S001")},
                                {QStringLiteral("SHR"), QString::fromUtf8(c.approver)}};
                for (const auto &[column, text] : c.certificates)
                    row.insert(QLatin1String(column), QString::fromUtf8(text));
                insert(table, row);
            }
            Settings().StrictGspFlow = c.strict;
            // Created anew for each case, so a message expected in one case cannot carry over to
            // the next.
            ScriptedResponder responder;
            if (c.refusal)
                responder.expectMessage(QString::fromUtf8(c.refusal), ui::Answer::Ok)
                    .withCaption(QStringLiteral("提示"))
                    .withIcon(ui::Icon::Warning)
                    .withButtons(ui::Buttons::Ok);
            // The checks return true when they refuse and false when the document may go on, the
            // reverse of what their names suggest.
            EXPECT_EQ(check(QStringLiteral("S001"), c.partnerType, documentDate), c.refusal != nullptr);
        }
    }
};

TEST_P(ApprovalTest, SupplierApproval)
{
    // Certificates are looked at in column order, not by how long ago they expired: XQ2 from 1
    // June 2026 is named although XQ4 and XQ7 ran out in 2020. Dates may use dashes, slashes or
    // dots, and a time after the date is ignored. Text that is no date, such as 长期 or 见附件, never
    // expires, and an approver of blanks counts as none.
    run(QStringLiteral("GSP_FirstEnterprise"), CheckSupplierApproval, {
        {"no approval, not strict", false, "", {}, false, 1, nullptr},
        {"no approval, strict, not a supplier", false, "", {}, true, 2, nullptr},
        {"no approval, strict supplier", false, "", {}, true, 1, "该单位还没有进行首营企业审批！"},
        {"not approved", true, "", {}, false, 2, "该单位在首营企业审批表中还没有审核通过！"},
        {"approver of blanks only", true, "  ", {}, false, 1, "该单位在首营企业审批表中还没有审核通过！"},
        {"expired the day before", true, "李四", {{"XQ3", "长期"}, {"XQ1", "2026-06-14"}}, false, 1,
         "该单位的[药品生产/经营许可证]已经过期！"},
        {"expires on the document date", true, "李四", {{"XQ3", "长期"}, {"XQ1", "2026-06-15"}}, false, 1, nullptr},
        {"long-term, none and unreadable texts", true, "李四",
         {{"XQ0", "-"}, {"XQ2", "长期"}, {"XQ3", "见附件"}, {"XQ9", "2030-01-01"}}, true, 1, nullptr},
        {"the first expired certificate is named", true, "李四",
         {{"XQ2", "2026/6/1"}, {"XQ7", "2020-01-01"}, {"XQ4", "2020-01-01"}}, false, 1,
         "该单位的[药品GSP/GMP认证证书]已经过期！"},
        {"a date with a time", true, "李四", {{"XQ9", "2026-06-14 23:59:59"}}, false, 1,
         "该单位的[蛋白同化制剂、肽类激素批发经营批准文件]已经过期！"},
        {"a dotted date", true, "李四", {{"XQ6", "2026.05.31"}}, false, 1, "该单位的[质量保证协议书]已经过期！"},
    });
}

TEST_P(ApprovalTest, CustomerApproval)
{
    // XQ4 and XQ5 are not checked for customers: both may have run out in 2020 without a refusal,
    // and with XQ4 and XQ6 expired together it is XQ6 that the message names.
    run(QStringLiteral("GSP_Customer"), CheckCustomerApproval, {
        {"no approval, strict, a supplier", false, "", {}, true, 1, nullptr},
        {"no approval, strict distributor", false, "", {}, true, 2, "该单位还没有进行购货方资质审批！"},
        {"no approval, not strict", false, "", {}, false, 2, nullptr},
        {"not approved", true, "", {}, false, 3, "该单位在购货方资质审批表中还没有审核通过！"},
        {"only the unchecked certificates expired", true, "李四", {{"XQ4", "2020-01-01"}, {"XQ5", "2020-01-01"}},
         true, 2, nullptr},
        {"a checked certificate expired", true, "李四", {{"XQ4", "2020-01-01"}, {"XQ6", "2026-06-14"}}, true, 2,
         "该单位的[质量保证协议书]已经过期！"},
        {"expires on the document date", true, "李四", {{"XQ0", "2026-06-15"}}, false, 2, nullptr},
    });
}

TEST_P(BalancesTest, DrugApproval)
{
    struct Case
    {
        const char *name;
        std::optional<const char *> approver; // no value: no approval row
        // A missing row is refused only when both are true. A row without an approver is refused
        // even when both are false.
        bool enforce, strict;
        const char *refusal;
    };
    const Case cases[] = {
        {"no approval, enforced under the strict flow", std::nullopt, true, true, "该药品还没有进行首营品种审批！"},
        {"no approval, not enforced", std::nullopt, false, true, nullptr},
        {"no approval, not strict", std::nullopt, true, false, nullptr},
        {"not approved, even when not enforced", "", false, false, "该药品在首营品种审批表中还没有审核通过！"},
        {"approved", "李四", true, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        main().execute(QStringLiteral("delete from GSP_FirstMedicine"));
        // Asks whether there is a value, not whether the text is empty: an empty approver still
        // stores a row, and that is the case of a drug entered but not approved.
        if (c.approver)
            insert(QStringLiteral("GSP_FirstMedicine"),
                   {{QStringLiteral("YPBM"), QStringLiteral("Y001")}, {QStringLiteral("SHR"), QString::fromUtf8(*c.approver)}});
        Settings().StrictGspFlow = c.strict;
        ScriptedResponder responder;
        if (c.refusal)
            responder.expectMessage(QString::fromUtf8(c.refusal), ui::Answer::Ok)
                .withCaption(QStringLiteral("提示"))
                .withIcon(ui::Icon::Warning);
        EXPECT_EQ(CheckDrugApproval(QStringLiteral("Y001"), c.enforce), c.refusal != nullptr);
    }
}

// gtest instantiates parameterised tests by suite name, and a derived fixture does not inherit
// this from its base. Each fixture used with TEST_P therefore needs its own line here, or its
// tests would not run.
LUMORA_INSTANTIATE_ENGINES(BalancesTest);
LUMORA_INSTANTIATE_ENGINES(OpeningBalancesTest);
LUMORA_INSTANTIATE_ENGINES(ApprovalTest);

} // namespace
} // namespace lumora::core
