/*
 * Seeds drugs, stock batches, price and promotion rows, then drives the counter slip as a cashier
 * would: scan a code, type a quantity, change a price or a warehouse. Each step is judged by three
 * results: the current row of the lines dataset, the header totals recomputed from it, and the
 * messages and picks that the fake windows record in place of dialogs. Rows, settings and window
 * answers must be in place before the slip is started, because scanning and entering a customer
 * read them. The line helpers read whichever row the dataset stands on, so a test that walks the
 * lines has to return to its row before going on.
 */
#include "retail/counter/counter_slip.h"
#include "retail/counter/tests/counter_fixture.h"

#include "core/session/session.h"
#include "retail/counter/counter_posting.h"
#include "sales/slip/tests/slip_fixture.h"

#include <QSqlQuery>

using namespace lumora;
using lumora::documents::PostingInput;
using namespace lumora::retail;

namespace {

// The counter slip over the sales fixture; further drugs are made by each test.
class CounterSlipTest : public lumora::retail::testing::CounterTest
{
protected:
    // Puts one stock row into warehouse 0101 of department 01. On-hand and available quantity are
    // equal, the cost is 2 a unit and the stock amount follows from it: 50 units give 100. The
    // state goes into ZT; a batch with state 1 exists but is not sold from.
    void batch(const char *drugCode, const char *batchNo, double quantity, const QDate &expiry, int state = 0)
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", drugCode},
                                            {"SCPH", batchNo}, {"YXQX", 730}, {"YXQZ", QDateTime(expiry, QTime(0, 0))},
                                            {"KCSL", quantity}, {"KYSL", quantity}, {"YDSL", 0},
                                            {"KCJE", quantity * 2}, {"CBJJ", 2}, {"ZT", state}});
    }

    // Writes a gift scheme that is enabled, valid for all departments from 2020 to 2099 and open
    // to ordinary and member customers. The caller adds only what makes its scheme special.
    void scheme(const char *code, const QVariantMap &extra)
    {
        QVariantMap row{{"BM", code}, {"MC", code}, {"LX", "0"}, {"BMBM", "ALL"}, {"QY_FLAG", "T"}, {"PTKH", "1"},
                        {"HYKH", "1"}, {"QSSJ", QDateTime(QDate(2020, 1, 1), QTime(0, 0))},
                        {"JZSJ", QDateTime(QDate(2099, 12, 31), QTime(0, 0))}};
        // The extras go in after the defaults because inserting an existing key replaces its
        // value: LX "1" of the tier scheme takes the place of the default "0".
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("BM_ZPCX"), row);
    }

    // The lines with a drug as "drug/batch/XS/SL/ZP".
    QStringList slipLines()
    {
        // Walks the dataset itself and not a copy, so the last row is the current one afterwards.
        // Whoever edits or reads another line next must call SetRecNo first.
        QStringList out;
        db::Dataset &l = counter().lines();
        for (int row = 1; row <= l.RecordCount(); ++row) {
            l.SetRecNo(row);
            // A line without a drug is left out, so the expected lists need not mention an empty
            // entry row.
            if (l.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty())
                continue;
            // The two texts are filled in by one arg call, so a percent sign in a batch number is
            // not taken for a place marker. Whole quantities print without decimals, and a line
            // without a batch leaves its part empty, as in "S2//10/10/F".
            out << QStringLiteral("%1/%2/%3/%4/%5")
                       .arg(l.FieldByName(QStringLiteral("YPBM")).AsString(), l.FieldByName(QStringLiteral("SCPH")).AsString())
                       .arg(l.FieldByName(QStringLiteral("XS")).AsFloat())
                       .arg(l.FieldByName(QStringLiteral("SL")).AsFloat())
                       .arg(l.FieldByName(QStringLiteral("ZP")).AsString());
        }
        return out;
    }

    // Reads the row the dataset stands on, which after a scan is the line just made or added to.
    double lineValue(const char *column) { return counter().lines().FieldByName(QLatin1String(column)).AsFloat(); }
    QString lineText(const char *column) { return counter().lines().FieldByName(QLatin1String(column)).AsString(); }

};

// ---- prices ---------------------------------------------------------------------------------------

TEST_P(CounterSlipTest, ANewLineTakesItsPriceInTheCountersOrder)
{
    // One drug is set up for each price source, so every case in the table below can get its
    // expected price from one place only. B5 has a bargain price of 5 that holds until a customer
    // has bought 10 units.
    drug("B5", {{"bargain_price", 5}, {"bargain_quantity", 10}});
    batch("B5", "X1", 50, QDate(2027, 6, 30));
    drug("PR", {});
    batch("PR", "X1", 50, QDate(2027, 6, 30));
    // The approved promotion covers 2026-12-01 to 2026-12-31 for department 01, and its detail row
    // prices PR at 7.5. The slip's day must lie in that span or PR falls back to an ordinary
    // price.
    insert(QStringLiteral("CXD_ZB"), {{"ID", "CX1"}, {"SH", "T"}, {"BMBM", "01"}, {"RQ", QDateTime(QDate(2026, 12, 1), QTime(0, 0))},
                                      {"SSSJ1", QDateTime(QDate(2026, 12, 1), QTime(0, 0))},
                                      {"SSSJ2", QDateTime(QDate(2026, 12, 31), QTime(0, 0))}});
    insert(QStringLiteral("CXD_MX"), {{"ID", "CX1"}, {"XH", 1}, {"YPBM", "PR"}, {"LSJ", 7.5}});
    drug("DP", {});
    batch("DP", "X1", 50, QDate(2027, 6, 30));
    insert(QStringLiteral("YP_PRICE"), {{"BMBM", "01"}, {"YPBM", "DP"}, {"LSJ", 9.2}});
    drug("LS", {{"LSJ", 11}});
    batch("LS", "X1", 50, QDate(2027, 6, 30));
    // Customer C01 bought 9 units of B5 in posted sales, M01 bought 10.
    const auto bought = [&](const char *customer, double quantity) {
        const QString number = saveSlip({{.drug = QStringLiteral("B5"), .quantity = quantity, .price = 5, .batch = QStringLiteral("X1")}},
                                        QLatin1String(customer));
        // An ASSERT inside a lambda returns from the lambda only. A failed posting marks the test
        // as failed, but the cases below still run.
        ASSERT_TRUE(slip().audit(PostingInput::fromSession()).done()) << number.toStdString();
    };
    bought("C01", 9);
    bought("M01", 10);

    // The last two columns show the rule that goes with the price: bargain and promotion lines
    // give neither discount nor points, lines at an ordinary price give both. With 10 of 10 units
    // bought the bargain is already over, so reaching the quantity is enough to end it.
    const struct
    {
        const char *customer, *code;
        double price;
        const char *discountable, *points;
    } cases[] = {
        {"C01", "B5", 5, "F", "F"},   // bargain: 9 bought of 10
        {"M01", "B5", 10, "T", "T"},  // bargain used up
        {"C01", "PR", 7.5, "F", "F"}, // promotion
        {"C01", "DP", 9.2, "T", "T"}, // the department's price
        {"C01", "LS", 11, "T", "T"},  // the drug's retail price
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.customer) + " " + c.code);
        // A new slip for each case leaves one line of quantity 1, which is why both header totals
        // can be compared with the unit price.
        newSlip();
        ASSERT_TRUE(counter().enterCustomer(QLatin1String(c.customer), false));
        ASSERT_TRUE(counter().scan(QLatin1String(c.code)));
        EXPECT_DOUBLE_EQ(lineValue("DJ"), c.price);
        EXPECT_EQ(lineText("DZ"), QLatin1String(c.discountable));
        EXPECT_EQ(lineText("JF"), QLatin1String(c.points));
        EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), c.price);
        EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("YJS")).AsFloat(), c.price);
    }

    // The customer's last price wins when asked for.
    counter().options().lastPrice = true;
    // The slips of the loop were never saved, so C01 has no earlier sale of LS and that drug stays
    // at 11, while B5 was sold to C01 at 5 in a posted slip.
    newSlip();
    ASSERT_TRUE(counter().enterCustomer(QStringLiteral("C01"), false));
    ASSERT_TRUE(counter().scan(QStringLiteral("LS")));
    EXPECT_DOUBLE_EQ(lineValue("DJ"), 11);
    ASSERT_TRUE(counter().scan(QStringLiteral("B5")));
    EXPECT_DOUBLE_EQ(lineValue("DJ"), 5) << "C01's last sale of B5";
    // No warning may have come up so far; the first entry checked below then belongs to the
    // discount typed into the bargain line.
    EXPECT_TRUE(windows.warnings.isEmpty()) << windows.warnings.join(QLatin1Char('|')).toStdString();
    // A bargain line may not be discounted.
    counter().lines().FieldByName(QStringLiteral("ZK")).SetText(QStringLiteral("90"));
    // value(0) gives an empty string when nothing was recorded, so a missing warning fails the
    // comparison and does not index past the end of the list.
    EXPECT_EQ(windows.warnings.value(0), QStringLiteral("该药品不允许打折！"));
}

// Covers how the customer's terms and the sale type choose the default discount and the price
// column. The discount is a percentage to pay: 90 takes a tenth off, 100 takes nothing off.
TEST_P(CounterSlipTest, StorewideDiscountMemberTermsAndSaleType)
{
    // 2026-12-21 is a Monday (weekday digit 1), day 21.
    main().execute(QStringLiteral("update BM_WLDW set SYZK=?,SYJG=? where BM='M01'"), {0, QStringLiteral("零售价")});
    // The lambda below only updates. On an empty table that would change no row and the storewide
    // discount would never be on.
    if (number(QStringLiteral("select count(*) from GG_XTBL")) == 0)
        insert(QStringLiteral("GG_XTBL"), {{"ID", 1}});
    const auto storewide = [&](const char *weekdays, const char *days, bool members) {
        // Weekdays are a run of digits, so "35" means 3 and 5, while the days of the month are
        // separated by commas. SYBM holds the department with its quotes as part of the stored
        // text.
        main().execute(QStringLiteral("update GG_XTBL set QCDZ_QY='T',SYBM=?,SYRQ1=?,SYRQ2=?,QCDZ_BL=90,QCDZ_VIP=?,QCDZ_JFBS=2"),
                       {QStringLiteral("'01'"), QLatin1String(weekdays), QLatin1String(days),
                        members ? QStringLiteral("T") : QStringLiteral("F")});
    };
    // Weekday and day of month are alternatives: in the second case digit 1 is not in "35", but 21
    // is in "3,21", and the discount applies. The members' flag narrows it further, so C01 pays
    // 100 where M01 pays 90.
    const struct
    {
        const char *weekdays, *days;
        bool membersOnly;
        const char *customer;
        double discount;
    } cases[] = {
        {"1", "", false, "C01", 90},     // by weekday
        {"35", "3,21", false, "C01", 90}, // by day of month
        {"35", "3,4", false, "C01", 100}, // neither
        {"1", "", true, "C01", 100},     // members only
        {"1", "", true, "M01", 90},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.weekdays) + "/" + c.days + " " + c.customer);
        // The settings row is rewritten before the slip and the customer, so that defaultDiscount
        // speaks for this case and not for the one before.
        storewide(c.weekdays, c.days, c.membersOnly);
        newSlip();
        ASSERT_TRUE(counter().enterCustomer(QLatin1String(c.customer), false));
        EXPECT_DOUBLE_EQ(counter().defaultDiscount(), c.discount);
    }
    // SYZK 0 without a storewide discount: no member discount at all.
    main().execute(QStringLiteral("update GG_XTBL set QCDZ_QY='F'"));
    newSlip();
    ASSERT_TRUE(counter().enterCustomer(QStringLiteral("M01"), false));
    // M01 still counts as a member although its terms give nothing off. The stored 0 must come out
    // as 100; used as a percentage it would make the goods free.
    EXPECT_TRUE(counter().member());
    EXPECT_DOUBLE_EQ(counter().defaultDiscount(), 100);
    EXPECT_EQ(counter().priceColumn(), QStringLiteral("LSJ"));

    // "批发" prices a non-member's lines from PFJ, and back.
    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("6900001")));
    main().execute(QStringLiteral("update BM_YP set PFJ=4 where BM='Y1'"));
    // PFJ became 4 only after the scan, so the line can show 4 only if changing the sale type
    // looks the price up again for lines already on the slip.
    counter().setSaleType(kWholesaleSaleType);
    EXPECT_EQ(counter().priceColumn(), QStringLiteral("PFJ"));
    EXPECT_DOUBLE_EQ(lineValue("DJ"), 4);
    // Going back restores the retail price of 6 on the same line, and the header total follows it.
    counter().setSaleType(kRetailSaleType);
    EXPECT_DOUBLE_EQ(lineValue("DJ"), 6);
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 6);
}

TEST_P(CounterSlipTest, ANewSlipWithoutAnyCustomerMakesTheWalkInCustomerOnce)
{
    // No customer has this code, so the first new slip has to make one. The second must find it
    // again: the count of DWLX 4 stays at 1.
    core::Settings().DefaultCustomer = QStringLiteral("NONE");
    newSlip();
    newSlip();
    EXPECT_EQ(counter().header().FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("40001"));
    EXPECT_EQ(number(QStringLiteral("select count(*) from BM_WLDW where DWLX=4")), 1);
    EXPECT_EQ(text(QStringLiteral("select MC from BM_WLDW where BM='40001'")), QStringLiteral("零散客户"));
}

TEST_P(CounterSlipTest, TheAdministratorSellsForTheDepartmentsFirstSalesperson)
{
    // 0105 is inserted before 0102 on purpose: the expected 0102 shows that the first salesperson
    // is the one with the lowest code and not the first row stored.
    insert(QStringLiteral("BM_YG"), {{"BM", "0105"}, {"MC", "周红"}, {"BMBM", "01"}, {"GW", "销售岗"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YG"), {{"BM", "0102"}, {"MC", "吴刚"}, {"BMBM", "01"}, {"GW", "销售岗"}, {"QY_FLAG", "T"}});
    core::Session().OperatorCode = QStringLiteral("0000");
    core::Session().OperatorName = QStringLiteral("管理员");
    struct Case
    {
        const char *login, *salesperson;
    } cases[] = {{"Admin", "0102"}, {"zhang", "0000"}};
    for (const Case &c : cases) {
        // Only the login name differs between the two cases, the operator code stays 0000. The
        // replacement therefore hangs on the login "Admin"; any other login sells under its own
        // operator code.
        core::Session().LoginName = QLatin1String(c.login);
        newSlip();
        EXPECT_EQ(counter().header().FieldByName(QStringLiteral("JBRBM")).AsString(), QLatin1String(c.salesperson))
            << c.login;
    }
}

// ---- line entry -----------------------------------------------------------------------------------

TEST_P(CounterSlipTest, ATypedQuantitySpreadsOverBatchesFirstExpiryFirst)
{
    // The later batch is inserted first, so the order of the lines can only come from the expiry
    // date.
    drug("S1");
    batch("S1", "LATE", 8, QDate(2028, 1, 31));
    batch("S1", "EARLY", 4, QDate(2027, 3, 31));
    drug("S2");
    batch("S2", "STOP", 5, QDate(2027, 3, 31), 1); // found by the look-up, never sold from
    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("S1")));
    ASSERT_TRUE(counter().setQuantity(QStringLiteral("10")));
    // EARLY gives its 4 units and LATE the other 6 of its 8. One typed quantity thus makes a
    // second line, and the total stays 10 × 10 = 100.
    EXPECT_EQ(slipLines(), (QStringList{QStringLiteral("S1/EARLY/4/4/F"), QStringLiteral("S1/LATE/6/6/F")}));
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 100);

    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("S2")));
    ASSERT_TRUE(counter().setQuantity(QStringLiteral("10")));
    // The 5 units of the stopped batch are not touched. The whole quantity stays on one line
    // without a batch number and is not cut down to the stock.
    EXPECT_EQ(slipLines(), QStringList{QStringLiteral("S2//10/10/F")});
}

TEST_P(CounterSlipTest, ScansAddUpAndACodeStartsATypedLine)
{
    // With accumulate on, a repeated scan raises the quantity of the line that is there: three
    // scans give one line of 3, and 3 × 6 = 18.
    counter().options().accumulate = true;
    newSlip();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(counter().scan(QStringLiteral("6900001")));
    EXPECT_EQ(slipLines(), QStringList{QStringLiteral("Y1/P1/3/3/F")});
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 18);

    // A code received before names drug and batch: the typed line of them takes quantity 1.
    const QString code = QStringLiteral("81234567890123456789");
    // The code is tied to drug Y1 and batch P1 by an approved receipt row, which lets the scan
    // below find both from the code alone.
    insert(QStringLiteral("JG_JGDTB"), {{"CODE", code}, {"YPBM", "Y1"}, {"SCPH", "P1"}, {"ZT", 1}, {"SH", "T"},
                                        {"DJLX", "RKD"}, {"DJID", "R1"}, {"UID", "R1U"},
                                        {"BMBM", "01"}, {"Upload", 0}});
    newSlip();
    ASSERT_TRUE(counter().typeDrugCode(QStringLiteral("Y1")));
    ASSERT_TRUE(counter().setQuantity(QStringLiteral("5")));
    // The typed 5 is replaced and not raised to 6, because from here on the quantity counts the
    // codes scanned. The line also gets a UID, the column the code rows carry too, and the
    // engine's code set holds one row.
    ASSERT_TRUE(counter().scan(code));
    EXPECT_EQ(slipLines(), QStringList{QStringLiteral("Y1/P1/1/1/F")});
    EXPECT_FALSE(lineText("UID").isEmpty());
    EXPECT_EQ(counter().engine().codes().RecordCount(), 1);
    // The same code again is refused.
    EXPECT_FALSE(counter().scan(code));
    EXPECT_EQ(windows.warnings.value(0), QStringLiteral("该电子监管码重复(已扫过)！"));
    EXPECT_FALSE(counter().typeDrugCode(QStringLiteral("Y1")));
}

TEST_P(CounterSlipTest, FurtherBarcodesLinksAndUnknownTexts)
{
    // A second barcode of Y1 kept apart from the drug's own record; the scan has to end at the
    // same drug.
    insert(QStringLiteral("YP_YPDM"), {{"YPTM", "ALT-77"}, {"YPBM", "Y1"}});
    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("ALT-77")));
    EXPECT_EQ(lineText("YPBM"), QStringLiteral("Y1"));
    // Batch entry also takes the link read from a package and keeps only the value of its ph
    // parameter. There is no stock of batch B123 here, so the expiry stays empty and is not
    // borrowed from another batch.
    ASSERT_TRUE(counter().setBatch(QStringLiteral("https://trace.example/q?ph=B123")));
    EXPECT_EQ(lineText("SCPH"), QStringLiteral("B123"));
    EXPECT_TRUE(counter().lines().FieldByName(QStringLiteral("YXQZ")).IsNull());
    // "+n" is the quantity; a price with a point is the price.
    ASSERT_TRUE(counter().scan(QStringLiteral("+2")));
    EXPECT_DOUBLE_EQ(lineValue("XS"), 2);
    ASSERT_TRUE(counter().scan(QStringLiteral("4.5")));
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 9);

    EXPECT_FALSE(counter().scan(QStringLiteral("NOPE")));
    EXPECT_EQ(windows.warnings.value(0), QStringLiteral("无符合条件的药品(NOPE)！"));

    // A scanner run on: longer than any code, it finds nothing and adds no line.
    const int lines = counter().lines().RecordCount();
    const QString runOn(100000, QLatin1Char('6'));
    // The message repeats only the text's beginning.
    const QString notFound = QStringLiteral("无符合条件的药品(") + runOn.left(40) + QStringLiteral("…)！");
    // Cleared so that the list compared below holds just the two messages, one from scan and one
    // from typeDrugCode.
    windows.warnings.clear();
    EXPECT_FALSE(counter().scan(runOn));
    EXPECT_FALSE(counter().typeDrugCode(runOn));
    EXPECT_EQ(windows.warnings, (QStringList{notFound, notFound}));
    EXPECT_EQ(counter().lines().RecordCount(), lines);
}

TEST_P(CounterSlipTest, GiftsFollowTheQuantityAndTiersSetTheReduction)
{
    // One unit is free for every 3 bought. Only full threes count: 7 units earn 2 gifts and the
    // seventh earns nothing.
    scheme("Z3", {{"MZSL", 3}, {"ZSSL", 1}});
    drug("G3", {{"LSJ", 4}});
    batch("G3", "X1", 50, QDate(2027, 6, 30));
    insert(QStringLiteral("YP_ZPCX"), {{"BMBM", "ALL"}, {"YPBM", "G3"}, {"ZPCX", "Z3"}});
    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("G3")));
    ASSERT_TRUE(counter().setQuantity(QStringLiteral("7")));
    // The gift is a line of its own marked T in ZP. It adds nothing to the total, which stays 7 ×
    // 4 = 28.
    EXPECT_EQ(slipLines(), (QStringList{QStringLiteral("G3/X1/7/7/F"), QStringLiteral("G3/X1/2/2/T")}));
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 28);
    // slipLines left the dataset on the gift row. Without this step the new quantity would go to
    // the gift and not to the line that was sold.
    counter().lines().SetRecNo(1);
    // Two units are below the 3 needed, so the gift line has to disappear again and not just drop
    // to zero.
    ASSERT_TRUE(counter().setQuantity(QStringLiteral("2")));
    EXPECT_EQ(slipLines(), QStringList{QStringLiteral("G3/X1/2/2/F")});

    // A scheme with LX "1" reduces the amount by tiers: from 100 it takes off 10, from 200 it
    // takes off 25. It is linked to department 01 itself, while the gift scheme above was linked
    // to ALL; both links must be found.
    scheme("T1", {{"LX", "1"}, {"JE1", 100}, {"ZS1", 10}, {"JE2", 200}, {"ZS2", 25}});
    drug("T5", {{"LSJ", 25}});
    batch("T5", "X1", 50, QDate(2027, 6, 30));
    insert(QStringLiteral("YP_ZPCX"), {{"BMBM", "01"}, {"YPBM", "T5"}, {"ZPCX", "T1"}});
    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("T5")));
    ASSERT_TRUE(counter().setQuantity(QStringLiteral("10")));
    // 10 × 25 = 250 reaches both tiers, and only the higher one counts: 25 off and 225 due, not 35
    // off.
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("TJE")).AsFloat(), 25);
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("YJS")).AsFloat(), 225);
    // 5 × 25 = 125 reaches the first tier only, so the reduction falls back from 25 to 10 when the
    // quantity is lowered.
    ASSERT_TRUE(counter().setQuantity(QStringLiteral("5")));
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("TJE")).AsFloat(), 10);
}

TEST_P(CounterSlipTest, TheDailyEphedrineLimitEmptiesTheQuantity)
{
    drug("E1", {{"TSFL", sales::kEphedrineClass}, {"MC", "复方甘草片"}});
    batch("E1", "X1", 50, QDate(2027, 6, 30));
    const QString id = QStringLiteral("330101199001011234");
    // Bought 1 today in a posted slip.
    const QString earlier = saveSlip({{.quantity = 1, .columns = {{"TSFL", sales::kEphedrineClass}}}}, QStringLiteral("C01"),
                                     {}, {{"SFZH", id}, {"RQ", QDateTime::currentDateTime()}});
    ASSERT_TRUE(slip().audit(PostingInput::fromSession()).done()) << earlier.toStdString();
    // The date is written once more after posting, so that the purchase counts for today whatever
    // date saving and posting left in the row.
    main().execute(QStringLiteral("update XSD_ZB set RQ=? where ID=?"), {QDateTime::currentDateTime(), earlier});

    // The answer the fake window gives when the buyer is asked for. Its identity number is that of
    // the posted slip, which is what links the two purchases.
    windows.buyer = {true, QStringLiteral("李四"), id, QStringLiteral("13800000000"), QStringLiteral("杭州市西湖路1号")};
    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("E1")));
    // The buyer is told the day's limit of a drug without its own, and the whole identity is kept.
    EXPECT_EQ(windows.limitTexts, QStringList{QStringLiteral("2盒")});
    EXPECT_EQ(counter().header().FieldByName(QStringLiteral("SFZH")).AsString(), id);
    EXPECT_EQ(counter().header().FieldByName(QStringLiteral("LXDZ")).AsString(), QStringLiteral("杭州市西湖路1号"));
    EXPECT_TRUE(windows.warnings.isEmpty());
    // 1 bought earlier and 2 now make 3, above the day's 2, so only 1 more is allowed. The scan
    // itself passed without a warning because 1 and 1 just reach the limit.
    EXPECT_FALSE(counter().setQuantity(QStringLiteral("2")));
    ASSERT_EQ(windows.warnings.size(), 1);
    EXPECT_TRUE(windows.warnings.first().endsWith(QStringLiteral("本次最多允许购买1盒。")))
        << windows.warnings.first().toStdString();
    // The refused quantity is emptied and not cut to the allowed 1, and the total has to drop to 0
    // with it.
    EXPECT_TRUE(counter().lines().FieldByName(QStringLiteral("XS")).IsNull() || lineValue("XS") == 0);
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 0);

    // Without the buyer's identity the drug does not come onto the slip; a drug's own limit is
    // the one stated.
    main().execute(QStringLiteral("update BM_YP set XGSL=3 where BM='E1'"));
    windows.buyer = {};
    newSlip();
    EXPECT_FALSE(counter().scan(QStringLiteral("E1")));
    // Entry 0 is the question of the first slip; entry 1 belongs to this scan and states the
    // drug's own limit.
    EXPECT_EQ(windows.limitTexts.value(1), QStringLiteral("3盒"));
}

TEST_P(CounterSlipTest, DosesMultiplyEveryLine)
{
    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("6900001")));
    ASSERT_TRUE(counter().setQuantity(QStringLiteral("3")));
    // XS is the quantity of one dose and stays at 3. SL is what is sold, 3 × 2 = 6, and it is SL
    // that is priced: 6 × 6 = 36.
    counter().setDoses(2);
    EXPECT_EQ(slipLines(), QStringList{QStringLiteral("Y1/P1/3/6/F")});
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 36);
    EXPECT_EQ(counter().quantityLabel(), QStringLiteral("数量\r(2付)"));
    // The whole-slip discount leaves a line that may not be discounted at 100 %.
    counter().setWholeDiscount(50);
    EXPECT_DOUBLE_EQ(lineValue("ZK"), 50);
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 18);
    // Cells typed in the grid go through the same rules.
    counter().lines().FieldByName(QStringLiteral("DJ")).SetText(QStringLiteral("8"));
    // Posting the row completes the typed price. The 50 % set before no longer applies to it: 8 ×
    // 6 gives 48 and not 24.
    counter().lines().Post();
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 48) << "8 × SL 6";
    counter().lines().FieldByName(QStringLiteral("XS")).SetText(QStringLiteral("3"));
    // SL is already right before the row is posted, so the cell's own change recalculates it.
    EXPECT_DOUBLE_EQ(lineValue("SL"), 6);
    // The due amount is typed and the reduction is derived from it: 48 - 15 = 33.
    counter().setDue(15);
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("TJE")).AsFloat(), 33);
    EXPECT_DOUBLE_EQ(counter().header().FieldByName(QStringLiteral("WJS")).AsFloat(), 15);
}

TEST_P(CounterSlipTest, AStoredSlipOfAnotherMakerNeedsTheRight)
{
    // One line with the fixture's defaults is enough here, since only the maker of the slip
    // matters.
    const QString number = saveSlip({{}});
    main().execute(QStringLiteral("update XSD_ZB set ZDR='别人' where ID=?"), {number});
    // The last argument is the right to open another maker's slip: without it the stored slip is
    // refused, with it the slip is loaded.
    EXPECT_EQ(counter().load(number, true, false), CounterSlip::Load::Refused);
    EXPECT_EQ(counter().load(number, true, true), CounterSlip::Load::Stored);
    // The middle argument decides about a number that is not stored: false refuses it, true starts
    // a new slip under it.
    EXPECT_EQ(counter().load(QStringLiteral("NOT-STORED"), false, true), CounterSlip::Load::Refused);
    EXPECT_EQ(counter().load(QStringLiteral("NOT-STORED"), true, true), CounterSlip::Load::New);
    EXPECT_TRUE(counter().engine().isNew());
}

// ---- warehouse, dates, packs ---------------------------------------------------------------------

TEST_P(CounterSlipTest, AWarehouseTypedIsAnEnabledOneOfTheStockDepartmentElseThePicker)
{
    // Three warehouses for three outcomes: 0102 is enabled and belongs to the stock department,
    // 0103 is disabled, 0201 belongs to department 02.
    insert(QStringLiteral("BM_CK"), {{"BM", "0102"}, {"MC", "二号库"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "0103"}, {"MC", "停用库"}, {"BMBM", "01"}, {"QY_FLAG", "F"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "0201"}, {"MC", "别店库"}, {"BMBM", "02"}, {"QY_FLAG", "T"}});
    // The same batch P1 also lies in 0102, with its own place B-7 and cost 3.5. Both must come
    // onto the line when the warehouse changes.
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0102"}, {"CKMC", "二号库"}, {"YPBM", "Y1"},
                                        {"SCPH", "P1"}, {"HWBH", "B-7"}, {"KCSL", 4}, {"KYSL", 4}, {"YDSL", 0},
                                        {"KCJE", 14}, {"CBJJ", 3.5}, {"ZT", 0}});
    newSlip();
    // A warehouse belongs to a line with a drug, so on an empty slip the entry is refused with a
    // warning and no picker opens.
    EXPECT_FALSE(counter().setWarehouse(QStringLiteral("0102")));
    EXPECT_EQ(windows.warnings.value(0), QStringLiteral("请先填写[药品编码]！"));
    ASSERT_TRUE(counter().scan(QStringLiteral("6900001")));
    ASSERT_EQ(lineText("SCPH"), QStringLiteral("P1"));

    // The blanks around the code are dropped before the look-up, and a valid code is taken without
    // asking.
    EXPECT_TRUE(counter().setWarehouse(QStringLiteral(" 0102 ")));
    EXPECT_EQ(lineText("CKBM"), QStringLiteral("0102"));
    EXPECT_EQ(lineText("CKMC"), QStringLiteral("二号库"));
    EXPECT_EQ(lineText("HWBH"), QStringLiteral("B-7")) << "the batch's place in that warehouse";
    EXPECT_DOUBLE_EQ(lineValue("CBJJ"), 3.5);
    EXPECT_TRUE(windows.warehousePicks.isEmpty());

    // Disabled, another department's, unknown: the picker over the stock department.
    for (const char *typed : {"0103", "0201", "9999"}) {
        SCOPED_TRACE(typed);
        windows.warehousePicks.clear();
        // An empty answer stands for a cancelled picker. The picks are cleared as well, so that
        // each typed code has to open the picker exactly once.
        windows.warehouse.clear();
        EXPECT_FALSE(counter().setWarehouse(QLatin1String(typed)));
        EXPECT_EQ(windows.warehousePicks, QStringList{QStringLiteral("01")});
        EXPECT_EQ(lineText("CKBM"), QStringLiteral("0102")) << "cancelled: unchanged";
    }
    // The picker's choice; the button opens it directly. A warehouse without the batch keeps the cost.
    windows.warehouse = QStringLiteral("0101");
    windows.warehouseName = QStringLiteral("主仓库");
    windows.warehousePicks.clear();
    EXPECT_TRUE(counter().pickWarehouse());
    EXPECT_EQ(windows.warehousePicks.size(), 1);
    EXPECT_EQ(lineText("CKBM"), QStringLiteral("0101"));
    // The expected cost is read from the stock row of 0101, so the line has to leave the 3.5 of
    // the other warehouse behind.
    EXPECT_DOUBLE_EQ(lineValue("CBJJ"), number(QStringLiteral("select CBJJ from KC_KCDTB where CKBM='0101' and SCPH='P1'")));
}

TEST_P(CounterSlipTest, AZeroCostWithNegativeStockAllowedIsTheDrugsLastPurchasePrice)
{
    // The last purchase price of 4.25 differs from the batch cost of 2, so the value on the line
    // tells where it came from.
    drug("NZ", {{"TM", "690NZ"}, {"JJ", 4.25}});
    insert(QStringLiteral("BM_CK"), {{"BM", "0102"}, {"MC", "二号库"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
    batch("NZ", "N1", 5, QDate(2028, 1, 31));
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0102"}, {"CKMC", "二号库"}, {"YPBM", "NZ"},
                                        {"SCPH", "N1"}, {"KCSL", 0}, {"KYSL", 0}, {"YDSL", 0}, {"KCJE", 0},
                                        {"CBJJ", 0}, {"ZT", 0}});
    for (const bool negative : {false, true}) {
        SCOPED_TRACE(negative);
        // Set before the slip is started. Moving the line to 0102 brings the zero cost of that
        // stock row: it stays 0 while negative stock is forbidden and becomes 4.25 when it is
        // allowed.
        core::Settings().AllowNegativeStock = negative;
        newSlip();
        ASSERT_TRUE(counter().scan(QStringLiteral("690NZ")));
        ASSERT_TRUE(counter().setWarehouse(QStringLiteral("0102")));
        EXPECT_DOUBLE_EQ(lineValue("CBJJ"), negative ? 4.25 : 0);
    }
}

TEST_P(CounterSlipTest, ShelfLifeDatesCompleteEachOtherAndPacksGiveTheQuantity)
{
    // PK has packs of 10 and a shelf life of 365 days. NP has no shelf life and is given no pack
    // size, for the cells that must not be taken.
    drug("PK", {{"TM", "690PK"}, {"MJSL", 10}, {"YXQX", 365}});
    drug("NP", {{"TM", "690NP"}, {"YXQX", 0}});
    batch("PK", "K1", 100, QDate(2028, 1, 31));
    batch("NP", "Q1", 100, QDate(2028, 1, 31));
    newSlip();
    ASSERT_TRUE(counter().scan(QStringLiteral("690PK")));
    db::Dataset &l = counter().lines();
    // Types into a cell as the grid does: the row is opened if it is only being browsed, and
    // posted if it is still open after the text is set.
    const auto edit = [&l](const char *column, const QString &typed) {
        if (l.State() == db::DatasetState::Browse)
            l.Edit();
        l.FieldByName(QLatin1String(column)).SetText(typed);
        if (l.State() != db::DatasetState::Browse)
            l.Post();
    };
    // Both dates are emptied first, so that the one calculated from the typed date cannot be
    // mistaken for a date brought along by the batch.
    for (const char *column : {"SCRQ", "YXQZ"})
        l.FieldByName(QLatin1String(column)).Clear();
    edit("SCRQ", QStringLiteral("2026-03-01"));
    EXPECT_EQ(l.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2026, 3, 1).addDays(365));
    // Emptied again for the other direction. The expiry 2027-06-30 less 365 days gives the
    // production date 2026-06-30.
    l.FieldByName(QStringLiteral("SCRQ")).Clear();
    edit("YXQZ", QStringLiteral("2027-06-30"));
    EXPECT_EQ(l.FieldByName(QStringLiteral("SCRQ")).AsDateTime().date(), QDate(2027, 6, 30).addDays(-365));

    // Two packs of ten at two doses: ten a dose; loose units add to them.
    counter().setDoses(2);
    // 2 packs × 10 = 20 units are sold in all. Divided by the 2 doses that is 10 a dose, so XS is
    // derived from SL here and not the other way round.
    edit("JS", QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(lineValue("XS"), 10);
    EXPECT_DOUBLE_EQ(lineValue("SL"), 20);
    EXPECT_DOUBLE_EQ(lineValue("JE"), 20 * lineValue("DJ"));
    EXPECT_DOUBLE_EQ(counter().totals().total, lineValue("HJ"));
    // 4 loose units join the 20 from the packs: 24 in all, 12 a dose.
    edit("SS", QStringLiteral("4"));
    EXPECT_DOUBLE_EQ(lineValue("XS"), 12);
    EXPECT_DOUBLE_EQ(lineValue("SL"), 24);

    // Without a pack size the packs cell and without a shelf life the expiry are not taken.
    ASSERT_TRUE(counter().scan(QStringLiteral("690NP")));
    // The scan made the NP line the current one. Its quantity and expiry are noted first, because
    // the refused cells must leave both as they were.
    const double before = lineValue("XS");
    const QDateTime expiry = l.FieldByName(QStringLiteral("YXQZ")).AsDateTime();
    edit("JS", QStringLiteral("3"));
    edit("YXQZ", QStringLiteral("2030-01-01"));
    EXPECT_DOUBLE_EQ(lineValue("XS"), before);
    EXPECT_DOUBLE_EQ(lineValue("JS"), 0);
    EXPECT_EQ(l.FieldByName(QStringLiteral("YXQZ")).AsDateTime(), expiry);
}

TEST_P(CounterSlipTest, SupervisedLinesNeedABatchBeforeTheirCodes)
{
    // Both drugs need supervision codes, but CB_FLAG "N" marks JN as not kept by batch. No stock
    // is inserted for JN.
    drug("JG", {{"TM", "690JG"}, {"JG_FLAG", "T"}});
    drug("JN", {{"TM", "690JN"}, {"JG_FLAG", "T"}, {"CB_FLAG", "N"}});
    batch("JG", "G1", 5, QDate(2028, 1, 31));
    newSlip();
    EXPECT_EQ(counter().codeEntry(), CounterSlip::CodeEntry::Not) << "no drug yet";
    ASSERT_TRUE(counter().scan(QStringLiteral("6900001")));
    EXPECT_EQ(counter().codeEntry(), CounterSlip::CodeEntry::Not) << "not supervised";
    ASSERT_TRUE(counter().scan(QStringLiteral("690JG")));
    EXPECT_EQ(counter().codeEntry(), CounterSlip::CodeEntry::Open);
    // The batch number is taken off the line by hand. The same drug then goes from Open to
    // NeedsBatch, since its codes cannot be tied to a batch.
    counter().lines().Edit();
    counter().lines().FieldByName(QStringLiteral("SCPH")).SetAsString(QString());
    counter().lines().Post();
    EXPECT_EQ(counter().codeEntry(), CounterSlip::CodeEntry::NeedsBatch);
    // There is no batch of JN to bring onto the line, and its codes may still be entered.
    ASSERT_TRUE(counter().scan(QStringLiteral("690JN")));
    EXPECT_EQ(counter().codeEntry(), CounterSlip::CodeEntry::Open) << "not kept by batch";
}

TEST_P(CounterSlipTest, TheCountersSummaryComesFromItsOwnPrintFormat)
{
    main().execute(QStringLiteral("update GG_PZ set FullName=? where ShortName=?"), {QStringLiteral("零售单"), QStringLiteral("XSD_POS")});
    // An update that matches no row does not fail, so the count makes sure that the renamed print
    // format is really there.
    ASSERT_DOUBLE_EQ(number(QStringLiteral("select count(*) from GG_PZ where ShortName='XSD_POS'")), 1);
    insert(QStringLiteral("BM_YG"), {{"BM", "0102"}, {"MC", "吴刚"}, {"BMBM", "01"}, {"GW", "销售岗"}, {"QY_FLAG", "T"}});
    lumora::retail::testing::FakeWindows own;
    // A slip of its own with the counter's hooks and its own fake windows, loaded under a fresh
    // number, as the summary has to be read back from a stored slip.
    CounterSlip slip(main(), MakeCounterHooks(), own);
    ASSERT_EQ(slip.load(core::NewDocumentNumber(QStringLiteral("XSD")), true, true), CounterSlip::Load::New);
    ASSERT_TRUE(slip.scan(QStringLiteral("6900001")));
    ASSERT_TRUE(SaveCounterSlip(slip.engine(), false).done());
    // The summary starts with the format's name without its last character, so 零售单 becomes 零售,
    // followed by the drug's name in brackets.
    EXPECT_EQ(text(QStringLiteral("select ZY from XSD_ZB where ID=?"), {slip.engine().number()}),
              QStringLiteral("零售[") + slip.lines().FieldByName(QStringLiteral("YPMC")).AsString() + QLatin1Char(']'));
}

// TEST_P bodies need an instantiation to supply their parameter; a test of this suite placed in
// the file runs through this line.
LUMORA_INSTANTIATE_ENGINES(CounterSlipTest);

} // namespace
