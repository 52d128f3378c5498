/*
 * Checks the recalculation of one document line: prices with and without tax, discount, amounts,
 * pack splits and shelf-life dates. Most of it is table-driven: a case fills an in-memory line,
 * runs one routine through a small closure, then compares every numeric and date column, so a
 * write to a column that should stay alone fails as well. The routines round by global settings,
 * which are therefore set before each case. Further tests cover two kinds of re-entry guard, a
 * flag owned by the caller and a tag on a field, and pack sizes read from a database.
 */
#include "core/figures/line_arithmetic.h"

#include "core/session/messages.h"
#include "core/session/session.h"

#include "platform/db/dataset.h"
#include "testing/database.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace lumora::core {
namespace {

using lumora::testing::ScriptedResponder;
using Values = std::vector<std::pair<const char *, QVariant>>;

// The list declares the fields in makeLine and also drives the comparison in WorkedExamples. An
// expected value under a name that is neither here nor among the date columns is not compared.
const char *const kFloatColumns[] = {"YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "RT", "SL", "JE", "SE", "HJ",
                                     "MJSL", "JS", "SS", "XS", "YDSL", "WDSL", "WFSL", "YXQX"};
const char *const kDateColumns[] = {"SCRQ", "YXQZ"};

// A document line in memory, in insert state as a form holds it while the operator types.
std::unique_ptr<db::Dataset> makeLine(const Values &given)
{
    // The order matters: declare the fields, create the dataset, append a row, set the values. No
    // handlers are attached yet, so filling the line starts no recalculation. Columns not given
    // stay null, not 0.
    auto ds = std::make_unique<db::Dataset>();
    for (const char *name : kFloatColumns)
        ds->AddField(QLatin1String(name), db::FieldType::Float, 12, 4);
    for (const char *name : kDateColumns)
        ds->AddField(QLatin1String(name), db::FieldType::DateTime);
    ds->AddField(QStringLiteral("ZP"), db::FieldType::String, 1);
    ds->AddField(QStringLiteral("YPBM"), db::FieldType::String, 20);
    ds->CreateDataSet();
    ds->Append();
    for (const auto &[name, value] : given)
        ds->FieldByName(QLatin1String(name)).SetValue(value);
    return ds;
}

QVariant day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// Rows give these by position. {2, 0, 2, 2} asks for a whole-number discount: 10 against a list
// price with tax of 11.3 is 88.4956 %, which the sales side stores as 88 while the purchase side
// keeps 88.5.
struct Decimals
{
    int price = 2, discount = 2, qty = 2, amount = 2;
};

struct LineCase
{
    const char *name;
    Values given;
    std::function<void(db::Dataset &)> act;
    Values changed; // every column not listed keeps its given value (or stays null)
    Decimals decimals = {};
    // Texts the routine must show, each answered with Ok. A list price of 1e12 gives 1130000000000
    // with tax and 900000000000 at 90 %; both are out of range, so that row lists two texts and
    // expects 0 in the dependent columns.
    QStringList messages = {};
};

// The flag goes in as true, as when no recalculation is running, and must come back true or later
// edits would be ignored. On this side a new rate keeps the prices without tax: at 17 %, 9 becomes
// 10.53, three units make 31.59, and the tax is 31.59 - 27 = 4.59.
std::function<void(db::Dataset &)> purchaseEdit(const char *column)
{
    return [column](db::Dataset &ds) {
        bool enabled = true;
        RecalcEditedLine(QLatin1String(column), ds, enabled);
        EXPECT_TRUE(enabled);
    };
}

// Here a new rate keeps the prices with tax: 10.17 / 1.17 rounds to 8.69, three units make 26.07,
// and the tax is 30.51 - 26.07 = 4.44. Doses matter for an edit of XS: 2.5 per dose times 3 gives
// a quantity of 7.5.
std::function<void(db::Dataset &)> salesEdit(const char *column, int doses = 1)
{
    return [column, doses](db::Dataset &ds) {
        bool enabled = true;
        RecalcPrescriptionLine(QLatin1String(column), ds, enabled, doses);
        EXPECT_TRUE(enabled);
    };
}

// With apply set, zk and rt replace the line's own values: 80 and 17 on a list price of 10 give 8,
// and 9.36 with tax. An rt of 0 leaves the rate alone. When the unit price is the anchor, the
// discount follows from it: 9 of 10 gives 90 even though 80 was passed.
std::function<void(db::Dataset &)> linePrices(const char *mode, const char *track, bool apply, double zk,
                                              double rt)
{
    return [=](db::Dataset &ds) {
        // Assigned when the closure runs, not when it is made: the whole table is built before the
        // first case, so an earlier assignment would leave only the last track in force.
        Settings().PurchasePriceTrack = Settings().SalePriceTrack = QLatin1String(track);
        RecalcLinePrices(QLatin1String(mode), ds, apply, zk, rt);
    };
}

// The edited column decides the direction. At 12 per pack, SL 30 gives 2 packs and 6 loose, JS 3
// clears the loose units and gives SL 36, and SS 5 beside 3 packs gives SL 41. In binary floating
// point 0.3 / 0.1 falls just short of 3, yet the split must still find 3 whole packs.
std::function<void(db::Dataset &)> packs(const char *column)
{
    return [column](db::Dataset &ds) { SyncPackQuantities(QLatin1String(column), ds); };
}

// Works from the quantity per dose. 2 units for 3 doses are 6, which in packs of 4 is 1 pack and 2
// loose; backwards, 2 packs are 8 units and 8 / 3 is stored as 2.67. A dose count of 0 is taken as
// 1.
std::function<void(db::Dataset &)> dosePacks(const char *column, int doses)
{
    return [=](db::Dataset &ds) { SyncDosePackQuantities(QLatin1String(column), ds, doses); };
}

// The argument names the date just entered; the other one is completed only if it is empty. 2020
// has 366 days, so 730 days after 1 January 2020 is 31 December 2021, and counting back returns to
// the start.
std::function<void(db::Dataset &)> shelfLife(const char *changed)
{
    return [changed](db::Dataset &ds) { CompleteShelfLifeDates(ds, QLatin1String(changed)); };
}

// The standard line: list price 10, 10 % off, 13 % tax, 3 units.
const Values kLine = {{"YJ", 10}, {"YJ_HS", 11.3}, {"ZK", 90}, {"DJ", 9}, {"DJ_HS", 10.17}, {"RT", 13},
                      {"SL", 3},  {"JE", 27},      {"SE", 3.51}, {"HJ", 30.51}};

// Replaces values by column name and appends names that base lacks. Base is a copy, so kLine stays
// unchanged. The table varies the standard line this way, and the check loop lays a case's changes
// over its inputs.
Values with(Values base, const Values &overrides)
{
    for (const auto &[name, value] : overrides) {
        bool found = false;
        for (auto &entry : base) {
            // Compares the text, since equal literals need not share an address. Letter case
            // counts here, unlike in the column names given to RecalcEditedLine.
            if (qstrcmp(entry.first, name) == 0) {
                entry.second = value;
                found = true;
            }
        }
        if (!found)
            base.emplace_back(name, value);
    }
    return base;
}

class LineArithmeticTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetSession();
        DiscardDeferredMessages();
    }
    void TearDown() override { ResetSession(); }
};

TEST_F(LineArithmeticTest, WorkedExamples)
{
    // In the first row 10 at 13 % gives 11.3, 90 % of 10 gives 9, and 9 with tax is 10.17; three
    // units make 27 and 30.51, and the tax is the difference, 3.51. An edited gross amount runs
    // backwards: 45.2 over 4 units is 11.3 with tax and 10 without. Taking the tax as gross minus
    // net keeps the three amounts adding up after rounding.
    const std::vector<LineCase> cases = {
        // Prices and amounts, purchase and sales side.
        {"purchase: list price edited", {{"YJ", 10}, {"ZK", 90}, {"RT", 13}, {"SL", 3}}, purchaseEdit("YJ"),
         {{"YJ_HS", 11.3}, {"DJ", 9}, {"DJ_HS", 10.17}, {"JE", 27}, {"HJ", 30.51}, {"SE", 3.51}}},
        {"sales: list price edited", {{"YJ", 10}, {"ZK", 90}, {"RT", 13}, {"SL", 3}}, salesEdit("YJ"),
         {{"YJ_HS", 11.3}, {"DJ", 9}, {"DJ_HS", 10.17}, {"JE", 27}, {"HJ", 30.51}, {"SE", 3.51}}},
        {"purchase: column names ignore letter case", {{"YJ", 10}, {"ZK", 90}, {"RT", 13}, {"SL", 3}},
         purchaseEdit("yj"),
         {{"YJ_HS", 11.3}, {"DJ", 9}, {"DJ_HS", 10.17}, {"JE", 27}, {"HJ", 30.51}, {"SE", 3.51}}},
        {"purchase: new tax rate keeps the prices without tax", with(kLine, {{"RT", 17}}), purchaseEdit("RT"),
         {{"YJ_HS", 11.7}, {"DJ_HS", 10.53}, {"HJ", 31.59}, {"SE", 4.59}}},
        {"sales: new tax rate keeps the prices with tax", with(kLine, {{"RT", 17}}), salesEdit("RT"),
         {{"YJ", 9.66}, {"DJ", 8.69}, {"JE", 26.07}, {"SE", 4.44}}},
        {"purchase: unit price gives the discount", with(kLine, {{"DJ", 8}}), purchaseEdit("DJ"),
         {{"ZK", 80}, {"DJ_HS", 9.04}, {"JE", 24}, {"HJ", 27.12}, {"SE", 3.12}}},
        {"purchase: unit price without list price gives the list price",
         {{"ZK", 80}, {"DJ", 8}, {"RT", 13}, {"SL", 3}}, purchaseEdit("DJ"),
         {{"YJ", 10}, {"YJ_HS", 11.3}, {"DJ_HS", 9.04}, {"JE", 24}, {"HJ", 27.12}, {"SE", 3.12}}},
        {"purchase: discount gives the unit price", {{"YJ", 10}, {"ZK", 80}, {"RT", 13}, {"SL", 2}},
         purchaseEdit("ZK"), {{"DJ", 8}, {"DJ_HS", 9.04}, {"JE", 16}, {"HJ", 18.08}, {"SE", 2.08}}},
        {"purchase: list price with tax edited", {{"YJ_HS", 11.3}, {"ZK", 90}, {"RT", 13}, {"SL", 3}},
         purchaseEdit("YJ_HS"),
         {{"YJ", 10}, {"DJ_HS", 10.17}, {"DJ", 9}, {"JE", 27}, {"HJ", 30.51}, {"SE", 3.51}}},
        {"purchase: unit price with tax gives a two-decimal discount",
         with(kLine, {{"DJ_HS", 10}, {"SL", 1}}), purchaseEdit("DJ_HS"),
         {{"DJ", 8.85}, {"ZK", 88.5}, {"JE", 8.85}, {"HJ", 10}, {"SE", 1.15}},
         {2, 0, 2, 2}},
        {"sales: unit price with tax gives the discount at its decimals and the list price",
         with(kLine, {{"DJ_HS", 10}, {"SL", 1}, {"YJ", 0}}), salesEdit("DJ_HS"),
         {{"DJ", 8.85}, {"ZK", 88}, {"YJ", 10}, {"JE", 8.85}, {"HJ", 10}, {"SE", 1.15}},
         {2, 0, 2, 2}},
        {"purchase: unit price with tax and no list price", {{"ZK", 80}, {"DJ_HS", 9.04}, {"RT", 13}, {"SL", 1}},
         purchaseEdit("DJ_HS"),
         {{"DJ", 8}, {"YJ_HS", 11.3}, {"YJ", 10}, {"JE", 8}, {"HJ", 9.04}, {"SE", 1.04}}},
        {"purchase: gross amount gives the prices", {{"ZK", 100}, {"RT", 13}, {"SL", 4}, {"HJ", 45.2}},
         purchaseEdit("HJ"),
         {{"DJ_HS", 11.3}, {"DJ", 10}, {"YJ_HS", 11.3}, {"YJ", 10}, {"JE", 40}, {"SE", 5.2}}},
        {"purchase: gross amount with zero quantity keeps the unit price", with(kLine, {{"SL", 0}, {"HJ", 100}}),
         purchaseEdit("HJ"), {{"JE", 88.5}, {"SE", 11.5}}},
        {"sales: gross amount rounds the net amount to the sale decimals",
         {{"ZK", 100}, {"RT", 13}, {"SL", 4}, {"HJ", 50}}, salesEdit("HJ"),
         {{"DJ_HS", 12.5}, {"DJ", 11.06}, {"YJ_HS", 12.5}, {"YJ", 11.06}, {"JE", 44}, {"SE", 6}},
         {2, 2, 2, 0}},
        {"purchase: gross amount keeps two decimals in the net amount",
         {{"ZK", 100}, {"RT", 13}, {"SL", 4}, {"HJ", 50}}, purchaseEdit("HJ"),
         {{"DJ_HS", 12.5}, {"DJ", 11.06}, {"YJ_HS", 12.5}, {"YJ", 11.06}, {"JE", 44.25}, {"SE", 5.75}},
         {2, 2, 2, 0}},
        {"purchase: net amount edited moves only the gross amount", with(kLine, {{"JE", 28}, {"SE", 3.5}}),
         purchaseEdit("JE"), {{"HJ", 31.5}}},
        {"sales: tax edited moves only the gross amount", with(kLine, {{"SE", 4}}), salesEdit("SE"),
         {{"HJ", 31}}},
        {"purchase: quantity edited", with(kLine, {{"SL", 4}}), purchaseEdit("SL"),
         {{"JE", 36}, {"HJ", 40.68}, {"SE", 4.68}}},
        {"purchase order: quantity gives the quantity still open", with(kLine, {{"SL", 10}, {"YDSL", 4}}),
         purchaseEdit("SL_DH"), {{"WDSL", 6}, {"JE", 90}, {"HJ", 101.7}, {"SE", 11.7}}},
        {"sales order: quantity gives the quantity to ship", with(kLine, {{"SL", 10}}), salesEdit("SL_XD"),
         {{"WFSL", 10}, {"JE", 90}, {"HJ", 101.7}, {"SE", 11.7}}},
        {"sales: quantity per dose times doses", {{"DJ", 2}, {"DJ_HS", 2.26}, {"RT", 13}, {"XS", 2.5}},
         salesEdit("XS", 3), {{"SL", 7.5}, {"JE", 15}, {"HJ", 16.95}, {"SE", 1.95}}},
        {"sales: gift line keeps its prices but has no amounts",
         {{"YJ", 10}, {"ZK", 90}, {"RT", 13}, {"SL", 3}, {"ZP", "T"}, {"JE", 5}, {"SE", 1}, {"HJ", 6}},
         salesEdit("YJ"), {{"YJ_HS", 11.3}, {"DJ", 9}, {"DJ_HS", 10.17}, {"JE", 0}, {"SE", 0}, {"HJ", 0}}},
        {"sales: whole-yuan amounts round half up", {{"DJ", 2.5}, {"DJ_HS", 2.5}, {"RT", 0}, {"SL", 5}},
         salesEdit("SL"), {{"JE", 13}, {"HJ", 13}, {"SE", 0}}, {2, 2, 2, 0}},
        {"sales: whole-yuan amounts round half away from zero", {{"DJ", 2.5}, {"DJ_HS", 2.5}, {"RT", 0}, {"SL", -5}},
         salesEdit("SL"), {{"JE", -13}, {"HJ", -13}, {"SE", 0}}, {2, 2, 2, 0}},
        {"purchase: amounts keep two decimals", {{"DJ", 2.5}, {"DJ_HS", 2.5}, {"RT", 0}, {"SL", 5}},
         purchaseEdit("SL"), {{"JE", 12.5}, {"HJ", 12.5}, {"SE", 0}}, {2, 2, 2, 0}},
        {"purchase: a price out of range becomes 0 and the line goes on",
         {{"YJ", 1e12}, {"ZK", 90}, {"RT", 13}, {"SL", 1}}, purchaseEdit("YJ"),
         {{"YJ_HS", 0}, {"DJ", 0}, {"DJ_HS", 0}, {"JE", 0}, {"HJ", 0}, {"SE", 0}},
         {},
         {QStringLiteral("[含税原价]的值[1130000000000]超出允许范围！"),
          QStringLiteral("[单价]的值[900000000000]超出允许范围！")}},

        // Whole-line recalculation.
        {"line prices: purchase anchored on the list price, applying discount and rate",
         {{"YJ", 10}, {"ZK", 100}, {"RT", 13}, {"SL", 3}}, linePrices("JJ", "YJ", true, 80, 17),
         {{"ZK", 80}, {"RT", 17}, {"YJ_HS", 11.7}, {"DJ", 8}, {"DJ_HS", 9.36}, {"JE", 24}, {"HJ", 28.08},
          {"SE", 4.08}}},
        {"line prices: sales anchored on the unit price by default keeps the unit price",
         {{"YJ", 10}, {"ZK", 100}, {"DJ", 9}, {"RT", 13}, {"SL", 3}}, linePrices("SJ", "", true, 80, 0),
         {{"ZK", 90}, {"DJ_HS", 10.17}, {"YJ_HS", 11.3}, {"JE", 27}, {"HJ", 30.51}, {"SE", 3.51}}},
        {"line prices: sales anchored on the unit price with tax use the purchase discount",
         with(kLine, {{"DJ_HS", 10}, {"SL", 1}}), linePrices("SJ", "DJ_HS", false, 0, 0),
         {{"DJ", 8.85}, {"ZK", 88.5}, {"JE", 8.85}, {"HJ", 10}, {"SE", 1.15}}, {2, 0, 2, 2}},
        {"line prices: by discount with the default tax rate", {{"YJ", 10}, {"ZK", 90}, {"RT", 0}, {"SL", 2}},
         linePrices("ZK", "", true, 100, 13),
         {{"ZK", 100}, {"RT", 13}, {"DJ", 10}, {"DJ_HS", 11.3}, {"JE", 20}, {"HJ", 22.6}, {"SE", 2.6}}},
        {"line prices: an unknown anchor follows the discount", {{"YJ", 10}, {"ZK", 80}, {"RT", 13}, {"SL", 2}},
         linePrices("JJ", "SL", false, 0, 0), {{"DJ", 8}, {"DJ_HS", 9.04}, {"JE", 16}, {"HJ", 18.08}, {"SE", 2.08}}},
        {"line prices: no discount moves no price; a gift has no amounts",
         with(kLine, {{"ZK", 0}, {"ZP", "T"}}), linePrices("ZK_XS", "", false, 0, 0),
         {{"JE", 0}, {"SE", 0}, {"HJ", 0}}},

        // Packs and loose units.
        {"packs: quantity in packs and loose units", {{"MJSL", 12}, {"SL", 30}}, packs("SL"), {{"JS", 2}, {"SS", 6}}},
        {"packs: half a unit is not shown", {{"MJSL", 12}, {"SL", 30.5}}, packs("SL"), {{"JS", 2}, {"SS", 6}}},
        {"packs: not packed", {{"MJSL", 0}, {"SL", 30}}, packs("SL"), {{"JS", 0}, {"SS", 30}}},
        {"packs: whole packs lose no unit to rounding", {{"MJSL", 0.1}, {"SL", 0.3}}, packs("SL"),
         {{"JS", 3}, {"SS", 0}}},
        {"packs: whole packs edited", {{"MJSL", 12}, {"JS", 3}, {"SS", 6}, {"SL", 30}}, packs("JS"),
         {{"SS", 0}, {"SL", 36}}},
        {"packs: loose units edited", {{"MJSL", 12}, {"JS", 3}, {"SS", 5}, {"SL", 36}}, packs("SS"), {{"SL", 41}}},
        {"packs: whole packs of an unpacked drug change nothing", {{"MJSL", 0}, {"JS", 3}, {"SL", 5}}, packs("JS"),
         {}},
        {"dose packs: from the quantity per dose", {{"MJSL", 4}, {"XS", 2}, {"SL", 6}}, dosePacks("XS", 3),
         {{"JS", 1}, {"SS", 2}}},
        {"dose packs: not packed takes the quantity", {{"MJSL", 0}, {"XS", 2}, {"SL", 6}}, dosePacks("XS", 3),
         {{"JS", 0}, {"SS", 6}}},
        {"dose packs: whole packs edited", {{"MJSL", 4}, {"JS", 2}, {"SS", 1}}, dosePacks("JS", 3),
         {{"SS", 0}, {"XS", 2.67}}},
        {"dose packs: loose units edited", {{"MJSL", 4}, {"JS", 1}, {"SS", 2}}, dosePacks("SS", 3), {{"XS", 2}}},
        {"dose packs: no doses count as one", {{"MJSL", 4}, {"JS", 1}, {"SS", 2}}, dosePacks("SS", 0), {{"XS", 6}}},

        // Shelf-life dates.
        {"shelf life: expiry from the production date", {{"YXQX", 730}, {"SCRQ", day(2020, 1, 1)}},
         shelfLife("SCRQ"), {{"YXQZ", day(2021, 12, 31)}}},
        {"shelf life: production date from the expiry", {{"YXQX", 730}, {"YXQZ", day(2021, 12, 31)}},
         shelfLife("YXQZ"), {{"SCRQ", day(2020, 1, 1)}}},
        {"shelf life: a filled date is never overwritten",
         {{"YXQX", 730}, {"SCRQ", day(2020, 6, 1)}, {"YXQZ", day(2022, 1, 1)}}, shelfLife("YXQZ"), {}},
        {"shelf life: none, no completion", {{"YXQX", 0}, {"SCRQ", day(2020, 1, 1)}}, shelfLife("SCRQ"), {}},
    };

    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes first so that it cannot undo the decimals, and all four are set each
        // time so that none carries over from the previous case.
        ResetSession();
        Settings().PriceDecimals = c.decimals.price;
        Settings().DiscountDecimals = c.decimals.discount;
        Settings().QtyDecimals = c.decimals.qty;
        // With 0 decimals the sales side rounds halves away from zero: 2.5 x 5 = 12.5 becomes 13
        // and -12.5 becomes -13. The purchase side keeps 12.5 under the same setting.
        Settings().AmountDecimals = c.decimals.amount;

        auto line = makeLine(c.given);
        {
            ScriptedResponder responder;
            for (const QString &m : c.messages)
                responder.expectMessage(m, ui::Answer::Ok).withCaption(QStringLiteral("提示"));
            c.act(*line);
        }

        const Values expected = with(c.given, c.changed);
        auto expectedOf = [&](const char *name) -> QVariant {
            for (const auto &[n, v] : expected)
                if (qstrcmp(n, name) == 0)
                    return v;
            return {};
        };
        for (const char *name : kFloatColumns) {
            const db::Field &f = line->FieldByName(QLatin1String(name));
            const QVariant want = expectedOf(name);
            // A column the case mentions nowhere must still be null, so even a stray 0 fails. The
            // tolerance in the other branch only absorbs binary representation; the expected
            // values have at most two decimals.
            if (!want.isValid())
                EXPECT_TRUE(f.IsNull()) << name << " was written: " << f.AsString().toStdString();
            else
                EXPECT_NEAR(f.AsFloat(), want.toDouble(), 1e-9) << name;
        }
        for (const char *name : kDateColumns) {
            const QVariant want = expectedOf(name);
            EXPECT_EQ(line->FieldByName(QLatin1String(name)).AsDateTime(),
                      want.isValid() ? want.toDateTime() : QDateTime())
                << name;
        }
    }
}

// A form wires each price field's change event back into the recalculation, as the document
// forms do; the guard flag must keep those calls from recursing while the routine writes.
TEST_F(LineArithmeticTest, GuardFlagStopsReentryAndComesBackAfterAFailure)
{
    Settings().PriceDecimals = 2;
    Settings().DiscountDecimals = 2;
    auto line = makeLine({{"YJ", 10}, {"ZK", 90}, {"RT", 13}, {"SL", 3}});
    // Shared by all handlers below and by the routine, which takes it by reference and holds it
    // false while writing.
    bool enabled = true;
    int reentries = 0;
    for (const char *name : {"YJ", "YJ_HS", "ZK", "DJ", "DJ_HS", "RT", "SL", "JE", "SE", "HJ"}) {
        line->FieldByName(QLatin1String(name)).OnChange = [&](db::Field &f) {
            if (!enabled)
                ++reentries;
            RecalcEditedLine(f.Name(), *line, enabled);
        };
    }
    // Fires the YJ handler, which starts the outer recalculation; the writes of that one fire the
    // other handlers. 20 at 90 % is 18, with tax 20.34, and three units make 61.02.
    line->FieldByName(QStringLiteral("YJ")).SetAsFloat(20); // the operator's edit
    EXPECT_TRUE(enabled);
    // Without a nested call the guard would not have been exercised. The exact count depends on
    // how many fields the routine writes, so it is left open.
    EXPECT_GT(reentries, 0);
    EXPECT_DOUBLE_EQ(line->FieldByName(QStringLiteral("DJ")).AsFloat(), 18);
    EXPECT_DOUBLE_EQ(line->FieldByName(QStringLiteral("HJ")).AsFloat(), 61.02);

    // If the flag is already held on entry, the routine must leave it false and not release a
    // guard it did not take.
    enabled = false;
    RecalcEditedLine(QStringLiteral("ZK"), *line, enabled);
    EXPECT_FALSE(enabled);
    EXPECT_DOUBLE_EQ(line->FieldByName(QStringLiteral("DJ")).AsFloat(), 18);

    // A refused write leaves the flag usable for the next edit.
    line->FieldByName(QStringLiteral("DJ")).OnValidate = [](db::Field &) { throw db::Abort(); };
    enabled = true;
    // The recalculation writes DJ, whose validation throws. The exception must reach the caller
    // with the flag restored on the way, or the form would ignore the following edits.
    EXPECT_THROW(RecalcPrescriptionLine(QStringLiteral("ZK"), *line, enabled, 1), db::Abort);
    EXPECT_TRUE(enabled);
}

// These routines take no flag. They mark themselves busy through the tag of a field, MJSL for
// packs and YXQX for dates, where 1 means held.
TEST_F(LineArithmeticTest, FieldTagsGuardThePackAndDateRoutines)
{
    Settings().QtyDecimals = 2;
    auto line = makeLine({{"MJSL", 12}, {"SL", 30}, {"YXQX", 730}, {"SCRQ", day(2020, 1, 1)}});
    db::Field &perPack = line->FieldByName(QStringLiteral("MJSL"));
    db::Field &shelf = line->FieldByName(QStringLiteral("YXQX"));

    perPack.SetTag(1);
    SyncPackQuantities(QStringLiteral("SL"), *line);
    SyncDosePackQuantities(QStringLiteral("SS"), *line, 1);
    EXPECT_TRUE(line->FieldByName(QStringLiteral("JS")).IsNull());
    EXPECT_TRUE(line->FieldByName(QStringLiteral("XS")).IsNull());
    EXPECT_EQ(perPack.Tag(), 1) << "a guard held by someone else stays held";

    perPack.SetTag(0);
    int reentries = 0;
    line->FieldByName(QStringLiteral("SL")).OnChange = [&](db::Field &) {
        ++reentries;
        SyncPackQuantities(QStringLiteral("SL"), *line); // must return at once
    };
    // JS has no handler, so setting it moves nothing until the explicit call. That call turns 3
    // packs into 36 units, clears SS and writes SL once, hence one re-entry.
    line->FieldByName(QStringLiteral("JS")).SetAsFloat(3);
    SyncPackQuantities(QStringLiteral("JS"), *line);
    EXPECT_EQ(reentries, 1);
    EXPECT_DOUBLE_EQ(line->FieldByName(QStringLiteral("SL")).AsFloat(), 36);
    EXPECT_DOUBLE_EQ(line->FieldByName(QStringLiteral("SS")).AsFloat(), 0);
    EXPECT_EQ(perPack.Tag(), 0);

    shelf.SetTag(1);
    CompleteShelfLifeDates(*line, QStringLiteral("SCRQ"));
    EXPECT_TRUE(line->FieldByName(QStringLiteral("YXQZ")).IsNull());
    // While held, the tag kept YXQZ empty. Once released, the same call fills it and leaves the
    // tag at 0 for the next one.
    shelf.SetTag(0);
    CompleteShelfLifeDates(*line, QStringLiteral("SCRQ"));
    EXPECT_EQ(line->FieldByName(QStringLiteral("YXQZ")).AsDateTime(), day(2021, 12, 31).toDateTime());
    EXPECT_EQ(shelf.Tag(), 0);
}

// Needs a real database because SplitPackQty looks up the pack size by drug code.
class SplitPackQtyTest : public lumora::testing::EngineTest
{
};

TEST_P(SplitPackQtyTest, ReadsUnitsPerPackOfTheDrug)
{
    // Until the drug table is declared the test brings the two columns it reads.
    if (!conn().tableExists(QStringLiteral("BM_YP")))
        conn().execute(QStringLiteral("create table BM_YP (BM varchar(20) not null primary key, MJSL numeric(12,2))"));
    // Y002 has a pack size of 0. The code O'3 contains a quote, which would break a statement that
    // pasted it in unescaped.
    conn().execute(QStringLiteral("insert into BM_YP (BM, MJSL) values (?, ?)"), {QStringLiteral("Y001"), 12});
    conn().execute(QStringLiteral("insert into BM_YP (BM, MJSL) values (?, ?)"), {QStringLiteral("Y002"), 0});
    conn().execute(QStringLiteral("insert into BM_YP (BM, MJSL) values (?, ?)"), {QStringLiteral("O'3"), 10});

    struct Case
    {
        const char *code;
        double sl;
        double whole;
        double loose;
    };
    // 30.5 at 12 per pack is 2 packs, or 24 units, with 6.5 left over. A pack size of 0 and a code
    // missing from the table end alike, with everything loose.
    const Case cases[] = {
        {"Y001", 30.5, 2, 6.5}, // the fraction is kept, unlike the editing routines
        {"Y001", 36, 3, 0},
        {"Y002", 30, 0, 30},
        {"O'3", 25, 2, 5},
        {"NONE", 7, 0, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // MJSL stays null on the line, so a correct split can only come from the size stored in
        // BM_YP.
        auto line = makeLine({{"YPBM", QString::fromLatin1(c.code)}, {"SL", c.sl}});
        const PackSplit split = SplitPackQty(conn(), *line);
        EXPECT_DOUBLE_EQ(split.whole, c.whole);
        EXPECT_DOUBLE_EQ(split.loose, c.loose);
    }
}

LUMORA_INSTANTIATE_ENGINES(SplitPackQtyTest);

} // namespace
} // namespace lumora::core
