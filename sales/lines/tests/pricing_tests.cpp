/*
 * Checks how a sales line gets its price, discount and slip totals. The plain tests hand structs
 * to free functions and compare the values returned, with no database. The SlipTotalsTest cases
 * work on a real sales slip: they register the document kinds, open and create a slip under a new
 * number, fill and post its lines field by field, and then call the function under test. That
 * function writes its results back into the line and header datasets, so the checks read fields as
 * well as returned values. The last case reads customer terms from inserted rows.
 */
#include "sales/lines/pricing.h"

#include "core/figures/numbering.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "sales/kinds.h"
#include "testing/core_fixture.h"

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::sales;

namespace {

TEST(SlipPricing, TheCustomerDiscountTakesTheLowestThatApplies)
{
    const CustomerTerms member{.member = true, .priceKind = QStringLiteral("会员价"), .ownDiscount = 95,
                               .levelDiscount = 90};
    const CustomerTerms walkIn{};
    // The level discount joins the comparison once a storewide discount applies. At 88 the lowest
    // of 95, 88 and 90 is 88; at 98 it is 90. Without a storewide discount the member stays at 95
    // although the level's 90 is lower.
    const struct
    {
        CustomerTerms customer;
        Storewide storewide;
        double expected;
    } cases[] = {
        {member, {}, 95},                       // no storewide discount: the level is not consulted
        {member, {.percent = 88}, 88},
        {member, {.percent = 98}, 90},          // the level discount is lower
        {walkIn, {.percent = 88, .membersOnly = true}, 100},
        {walkIn, {.percent = 88}, 88},
        {CustomerTerms{.member = true}, {}, 100}, // SYZK 0 is none
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(CustomerDiscount(c.customer, c.storewide), c.expected)
            << c.customer.member << " " << c.storewide.percent << " " << c.storewide.membersOnly;

    // A member's own price kind overrides the kind asked for; a walk-in has none, so the second
    // argument picks the column.
    EXPECT_EQ(CustomerPriceColumn(member, QStringLiteral("零售")), QStringLiteral("HYJ"));
    EXPECT_EQ(CustomerPriceColumn(walkIn, QStringLiteral("零售")), QStringLiteral("LSJ"));
    EXPECT_EQ(CustomerPriceColumn(walkIn, QStringLiteral("批发")), QStringLiteral("PFJ"));
    // An unknown price kind on a member falls back to LSJ, not to the PFJ column that the second
    // argument would give.
    EXPECT_EQ(CustomerPriceColumn(CustomerTerms{.member = true, .priceKind = QStringLiteral("别的")}, QStringLiteral("批发")),
              QStringLiteral("LSJ"));
}

TEST(SlipPricing, TheStorewideDiscountIsInForceOnItsDaysForItsDepartments)
{
    // The department list holds quoted codes, so 02 fails to match even on a Saturday. The digits
    // 0 and 6 cover Sunday and Saturday.
    StorewideSettings s{.on = true, .departments = QStringLiteral("'01','03'"), .weekdays = QStringLiteral("06"),
                        .percent = 88, .membersOnly = true, .pointsMultiple = 1.5};
    // 2026-12-26 is a Saturday, 2026-12-27 a Sunday, 2026-12-25 a Friday.
    EXPECT_DOUBLE_EQ(StorewideOfDay(s, QStringLiteral("01"), QDate(2026, 12, 26)).percent, 88);
    const Storewide sunday = StorewideOfDay(s, QStringLiteral("01"), QDate(2026, 12, 27));
    EXPECT_DOUBLE_EQ(sunday.percent, 88);
    EXPECT_TRUE(sunday.membersOnly);
    EXPECT_DOUBLE_EQ(sunday.pointsMultiple, 1.5);
    EXPECT_DOUBLE_EQ(StorewideOfDay(s, QStringLiteral("01"), QDate(2026, 12, 25)).percent, 100);
    EXPECT_DOUBLE_EQ(StorewideOfDay(s, QStringLiteral("02"), QDate(2026, 12, 26)).percent, 100);

    // With the weekdays cleared, the days of the month alone decide, which is why two Tuesdays now
    // match.
    s.weekdays.clear();
    s.monthDays = QStringLiteral("1,15");
    // 2026-12-01 and 12-15 are Tuesdays, 12-05 a Saturday.
    for (int day : {1, 15})
        EXPECT_DOUBLE_EQ(StorewideOfDay(s, QStringLiteral("01"), QDate(2026, 12, day)).percent, 88) << day;
    // Entries are compared whole: 5 is part of the text 15, and 11 repeats the digit 1, yet
    // neither day is in the list. The 5th is also a Saturday, which the cleared weekdays would
    // have accepted.
    for (int day : {5, 11})
        EXPECT_DOUBLE_EQ(StorewideOfDay(s, QStringLiteral("01"), QDate(2026, 12, day)).percent, 100) << day;

    s.percent = 0; // not above 0: no discount, the flags still apply
    EXPECT_DOUBLE_EQ(StorewideOfDay(s, QStringLiteral("01"), QDate(2026, 12, 1)).percent, 100);
    // Switched off, the settings lose their points multiple too: 1 instead of 1.5, on a date that
    // matched a moment ago.
    s.on = false;
    EXPECT_DOUBLE_EQ(StorewideOfDay(s, QStringLiteral("01"), QDate(2026, 12, 1)).pointsMultiple, 1);
}

TEST(SlipPricing, ANewLineTakesItsPriceFromTheFirstSourceThatHasOne)
{
    // The sources are tried in the order bargain, promotion, department, retail, and a price of 0
    // counts as none. Once 10 of 10 are bought the bargain drops out, the promotion is 0, and the
    // department's 11 wins over the retail 12.
    const PriceSources base{.bargainPrice = 8, .bargainQuantity = 10, .promotionPrice = 0, .departmentPrice = 11,
                            .retailPrice = 12, .listPrice = 12.5};
    const struct
    {
        const char *name;
        PriceSources sources;
        double surcharge;
        double price, discount, list;
        bool discountable;
    } cases[] = {
        // Bought 4 of 10 at the special price: it still applies, the line neither discounts nor earns.
        {"bargain", [&] { auto s = base; s.boughtQuantity = 4; return s; }(), 0, 8, 100, 12.5, false},
        {"bargain used up", [&] { auto s = base; s.boughtQuantity = 10; return s; }(), 0, 11, 90, 0, true},
        {"promotion", [&] { auto s = base; s.boughtQuantity = 10; s.promotionPrice = 9; return s; }(), 0, 9, 100, 12.5,
         false},
        {"retail", PriceSources{.retailPrice = 12}, 0, 12, 90, 0, true},
        {"surcharge", PriceSources{.departmentPrice = 10}, 10, 11, 90, 0, true},
    };
    for (const auto &c : cases) {
        // The surcharge is a percentage: 10 on a department price of 10 gives 11. The price is
        // compared with a tolerance because such a product need not be exact in floating point.
        // The customer discount of 90 reaches the line just where the source leaves it
        // discountable.
        const LinePrice p = NewLinePrice(c.sources, true, true, 90, c.surcharge);
        EXPECT_NEAR(p.price, c.price, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(p.discount, c.discount) << c.name;
        EXPECT_DOUBLE_EQ(p.listPrice, c.list) << c.name;
        EXPECT_EQ(p.discountable, c.discountable) << c.name;
        EXPECT_EQ(p.earnsPoints, c.discountable) << c.name;
    }
    // A drug that may not be discounted keeps 100 and shows its list price.
    const LinePrice fixed = NewLinePrice(PriceSources{.departmentPrice = 10, .listPrice = 12}, false, true, 90, 0);
    EXPECT_DOUBLE_EQ(fixed.discount, 100);
    EXPECT_DOUBLE_EQ(fixed.listPrice, 12);
    // The customer's last price wins over everything and is taken as it was.
    const LinePrice last = NewLinePrice(PriceSources{.lastPrice = 7, .bargainPrice = 8, .bargainQuantity = 10}, true,
                                        true, 90, 10);
    // The bargain of 8 still has its full quantity and the surcharge would lift 7 to 7.7, but
    // neither touches a price taken from the last sale.
    EXPECT_TRUE(last.fromLastSale);
    EXPECT_DOUBLE_EQ(last.price, 7);
}

class SlipTotalsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so this one
        // has to look before it logs in.
        if (!IsSkipped() && !HasFatalFailure())
            loginAsAdmin();
    }
};

TEST_P(SlipTotalsTest, TotalsCarryCostMarginDiscountAndSaving)
{
    // The kinds must be registered first, because the result of the lookup below is dereferenced
    // at once.
    RegisterSalesKinds();
    documents::DocumentEngine slip(*documents::FindDocumentKind(QStringLiteral("XSD")), main());
    const QString number = core::NewDocumentNumber(QStringLiteral("XSD"));
    slip.open(number);
    slip.create(number);
    db::Dataset &lines = slip.lines();
    // The amounts are given, not computed here: 2 at 6 with 90 percent is 10.80. The recalculation
    // has to derive cost, margin, discount and saving from them.
    const struct
    {
        const char *cb, *zp, *dz;
        double sl, yj, zk, je, cbjj, lsj;
    } rows[] = {
        {"A", "F", "T", 2, 6, 90, 10.8, 3, 6},  // ZKJE 1.20, cost 6, margin 4.80, saving 1.20
        {"N", "F", "F", 1, 5, 100, 5, 4, 5},    // not kept in stock: no cost, margin the amount
        {"M", "T", "T", 1, 3, 0, 0, 1, 3},      // a gift: no discount amount, saving 3
    };
    for (const auto &r : rows) {
        lines.Append();
        slip.numberNewLine(100);
        const QVariantMap v{{"YPBM", "D"}, {"CB", r.cb}, {"ZP", r.zp}, {"DZ", r.dz}, {"SL", r.sl}, {"YJ", r.yj},
                            {"ZK", r.zk}, {"JE", r.je}, {"HJ", r.je}, {"CBJJ", r.cbjj}, {"DJ_LSJ", r.lsj},
                            {"JF", "T"}};
        for (auto it = v.cbegin(); it != v.cend(); ++it)
            lines.FieldByName(it.key()).SetValue(it.value());
        lines.Post();
    }
    const SlipTotals t = RecalcSlipTotals(slip.header(), lines);
    lines.First();
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("XSCB")).AsFloat(), 6);
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("XSML")).AsFloat(), 4.8);
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("ZKJE")).AsFloat(), 1.2);
    lines.Next();
    // The cost is null rather than 0, and the CBJJ of 4 that was entered is cleared as well, so
    // the whole amount of 5 becomes margin.
    EXPECT_TRUE(lines.FieldByName(QStringLiteral("XSCB")).IsNull());
    EXPECT_TRUE(lines.FieldByName(QStringLiteral("CBJJ")).IsNull());
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("XSML")).AsFloat(), 5);
    lines.Next();
    EXPECT_TRUE(lines.FieldByName(QStringLiteral("ZKJE")).IsNull());
    const db::Dataset &h = slip.header();
    // The header sums the three lines: quantity 2 + 1 + 1, amount 10.80 + 5 + 0, cost 6 + 1,
    // margin 4.80 + 5 - 1, saving 1.20 + 0 + 3. The gift's cost lowers the margin although it
    // brings no amount.
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("ZSL")).AsFloat(), 4);
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("ZJE")).AsFloat(), 15.8);
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("ZCB")).AsFloat(), 7);
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("ZML")).AsFloat(), 8.8);
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("ZZK")).AsFloat(), 1.2);
    EXPECT_DOUBLE_EQ(h.FieldByName(QStringLiteral("YHE")).AsFloat(), 4.2);
    // Just the second line carries DZ F, so its 5 is the part a whole-slip discount cannot reach.
    EXPECT_DOUBLE_EQ(t.nonDiscountable, 5);
    EXPECT_DOUBLE_EQ(t.pointsBase, 15.8); // the gift earns nothing
}

TEST_P(SlipTotalsTest, AWholeSlipDiscountLeavesLinesThatMayNotBeDiscounted)
{
    // The decimals are fixed here so that the expected prices and amounts do not depend on earlier
    // settings.
    core::Settings().PriceDecimals = 2;
    core::Settings().AmountDecimals = 2;
    RegisterSalesKinds();
    documents::DocumentEngine slip(*documents::FindDocumentKind(QStringLiteral("XSD")), main());
    const QString number = core::NewDocumentNumber(QStringLiteral("XSD"));
    slip.open(number);
    slip.create(number);
    db::Dataset &lines = slip.lines();
    // Two lines alike except for DZ, both already at 95 percent: 10 becomes 9.50, and 2 of them
    // 19.
    for (const char *dz : {"T", "F"}) {
        lines.Append();
        slip.numberNewLine(100);
        const QVariantMap v{{"YPBM", "D"}, {"CB", "M"}, {"ZP", "F"}, {"DZ", dz},  {"SL", 2},  {"YJ", 10},
                            {"YJ_HS", 10}, {"ZK", 95},  {"DJ", 9.5}, {"DJ_HS", 9.5}, {"RT", 0}, {"JE", 19},
                            {"SE", 0},    {"HJ", 19}};
        for (auto it = v.cbegin(); it != v.cend(); ++it)
            lines.FieldByName(it.key()).SetValue(it.value());
        lines.Post();
    }
    // The discount is read from the header's ZDZK, so it has to be there before the call.
    slip.header().FieldByName(QStringLiteral("ZDZK")).SetAsFloat(90);
    EXPECT_DOUBLE_EQ(ApplyWholeDiscount(slip.header(), lines), 90);
    lines.First();
    // The new discount replaces the line's 95 instead of multiplying with it: 10 at 90 percent is
    // 9 and the amount 18, where both together would give 17.10.
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("ZK")).AsFloat(), 90);
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("DJ")).AsFloat(), 9);
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("JE")).AsFloat(), 18);
    lines.Next();
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("ZK")).AsFloat(), 95);
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("JE")).AsFloat(), 19);
    // The header total follows without a separate recalculation: 18 + 19.
    EXPECT_DOUBLE_EQ(slip.header().FieldByName(QStringLiteral("ZHJ")).AsFloat(), 37);
}

TEST_P(SlipTotalsTest, TheCustomersTermsComeFromItsRowAndLevel)
{
    // The level's full_discount reaches the customer through HYJB and becomes levelDiscount.
    insert(QStringLiteral("BM_HYJB"), {{"BM", "01"}, {"MC", "金卡"}, {"full_discount", 90}});
    insert(QStringLiteral("BM_WLDW"), {{"BM", "M01"}, {"MC", "张三"}, {"DWLX", 3}, {"SYJG", "会员价"}, {"SYZK", 95},
                                       {"HYJB", "01"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_WLDW"), {{"BM", "C01"}, {"MC", "仁和药店"}, {"DWLX", 2}, {"QY_FLAG", "T"}});
    const CustomerTerms member = ReadCustomerTerms(main(), QStringLiteral("M01"));
    EXPECT_TRUE(member.member);
    EXPECT_EQ(CustomerPriceColumn(member, QStringLiteral("批发")), QStringLiteral("HYJ"));
    // The result of 90 can come from the level row alone, since the customer's own discount is 95
    // and the storewide one 98.
    EXPECT_DOUBLE_EQ(CustomerDiscount(member, {.percent = 98}), 90);
    const CustomerTerms customer = ReadCustomerTerms(main(), QStringLiteral("C01"));
    EXPECT_FALSE(customer.member);
    EXPECT_DOUBLE_EQ(customer.levelDiscount, 0);
    // A code with no row yields the terms of a non-member.
    EXPECT_FALSE(ReadCustomerTerms(main(), QStringLiteral("none")).member);
}

} // namespace

// The TEST_P cases run through this instantiation; the plain TEST cases do not need it.
LUMORA_INSTANTIATE_ENGINES(SlipTotalsTest);
