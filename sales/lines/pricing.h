#pragma once

#include <QDate>
#include <QString>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// Prices, discounts and totals of the sales slip, without a window. The look-ups are the core's
// (core/forms/form_routines.h); the rules that choose between them live here so that the form,
// the counter sale and the tests take the same price.
//
// The promotions, bundles and points rules are sales/lines/promotions.h; the totals here are the sums.
namespace lumora::sales {

// The storewide discount of the day (100 and multiple 1 when not in force).
struct Storewide
{
    double percent = 100;
    bool membersOnly = false;
    double pointsMultiple = 1;
};

// The columns of GG_XTBL that set it.
struct StorewideSettings
{
    bool on = false;         // QCDZ_QY
    QString departments;     // SYBM: quoted codes
    QString weekdays;        // SYRQ1: digits, 0 Sunday
    QString monthDays;       // SYRQ2: comma-separated days
    double percent = 0;      // QCDZ_BL
    bool membersOnly = false; // QCDZ_VIP
    double pointsMultiple = 1; // QCDZ_JFBS
};

// In force for the department on the business date when on, the quoted code is among SYBM and
// the weekday digit is in SYRQ1 or the day of month in SYRQ2.
Storewide StorewideOfDay(const StorewideSettings &settings, const QString &department, const QDate &businessDate);
// The same from the stored settings.
Storewide ReadStorewide(const db::Connection &connection, const QString &department, const QDate &businessDate);

// What the customer's row says about prices.
struct CustomerTerms
{
    bool member = false;       // DWLX 3
    QString priceKind;         // SYJG: "会员价", …
    double ownDiscount = 0;    // SYZK (0: none)
    double levelDiscount = 0;  // the member level's discount (0: none)
};

// Opens `customers` on the enabled BM_WLDW rows the customer entry finds for the text: a typed text
// by code, initials, telephone or mobile, a text given by the program by code alone; within the
// operator's data scope when members are restricted; by code.
void OpenCustomerEntry(db::Dataset &customers, const QString &text, bool typed);

// The customer's terms from its BM_WLDW row and its member level; a code without a row has none.
CustomerTerms ReadCustomerTerms(const db::Connection &connection, const QString &customer);

// The BM_YP column the customer buys at: a member's SYJG, else PFJ for "批发" and LSJ otherwise.
QString CustomerPriceColumn(const CustomerTerms &customer, const QString &salesKind);
// The discount new discountable lines get: the member's own (100 for others), then, while a
// storewide discount is in force or only for members, a lower level discount and a lower
// storewide percent (the latter not for non-members when members only).
double CustomerDiscount(const CustomerTerms &customer, const Storewide &storewide);

// The sources of a new line's price, in the order they are tried; 0 is "none".
struct PriceSources
{
    double lastPrice = 0;        // this customer's last sale (only when asked for)
    double bargainPrice = 0;     // bargain_price
    double bargainQuantity = 0;  // bargain_quantity
    double boughtQuantity = 0;   // bought already on audited slips
    double promotionPrice = 0;   // a promotion in force
    double departmentPrice = 0;  // the department's price of the customer's column
    double retailPrice = 0;      // the drug's LSJ
    double listPrice = 0;        // the department's LSJ (the drug's as fallback)
};

struct LinePrice
{
    bool fromLastSale = false; // the line took the last sale's prices as they were
    double price = 0;          // into the anchor column (SalePriceTrack)
    bool discountable = true;  // DZ
    bool earnsPoints = true;   // JF
    double discount = 100;     // ZK
    double listPrice = 0;      // YJ (anchor DJ) or YJ_HS (anchor DJ_HS) when ZK is 100, else 0
};

// A new line's price: the last sale's, else the bargain price while the customer has not bought
// its quantity yet, else the promotion (both making the line non-discountable and not earning
// points), else the department's, else the retail price; discount and list price follow, and the
// prescription surcharge (percent) raises the price.
LinePrice NewLinePrice(const PriceSources &sources, bool drugDiscountable, bool drugEarnsPoints,
                       double customerDiscount, double surcharge);

// The sources as the core's look-ups give them for the current line of the slip.
PriceSources LookUpPriceSources(db::Dataset &header, db::Dataset &line, const QString &department,
                                const QString &priceColumn, bool lastPrice);

// Writes the price of the current line (in edit): anchor column, ZK, YJ/YJ_HS, DZ, JF. The line
// arithmetic is the caller's.
void ApplyLinePrice(db::Dataset &line, const LinePrice &price);

// The line column a found sale price is written into and followed by: SalePriceTrack, DJ when
// that is not set.
QString TrackedSalePriceColumn();

// Every line with a drug that may be discounted (DZ "T") takes `discount` as ZK, and every line
// with a drug is recomputed from its discount with the sales amounts; the cursor is put back.
void ApplyDiscountToLines(db::Dataset &lines, double discount);

// The whole-slip discount ZDZK (hot key 406, the manager's sign-off, a load): every line that may
// be discounted (DZ "T") takes it as ZK and every line is recomputed from its discount; then the
// totals. Returns the customer discount new lines take from now on, ZDZK itself.
double ApplyWholeDiscount(db::Dataset &header, db::Dataset &lines);

// The sums of the slip as the save stores them.
struct SlipTotals
{
    double quantity = 0, packs = 0, loose = 0, amount = 0, tax = 0, total = 0;
    double discount = 0, cost = 0, margin = 0, saving = 0;
    double nonDiscountable = 0; // JE of lines with DZ "F"
    double pointsBase = 0;      // LinePointsBase
    double extraPoints = 0;
};

// What a document's lines earn towards a member's points: JE of the lines earning points (JF "T")
// without a points rule of their own, and what the rules (JFGZ) of the others give. The sales slip,
// the counter and both returns take their points from it, so a sale returned whole takes back
// exactly what it earned. Reads XSML, so it follows the line costs. The cursor is put back.
struct PointsBase
{
    double base = 0;
    double extra = 0;
};
PointsBase LinePointsBase(db::Dataset &lines);

// Each line's XSCB, XSML and ZKJE, then ZSL, ZJS, ZSS, ZJE, ZSE, ZHJ, ZZK, ZCB, ZML and YHE of
// the header, each rounded as money. The lines' cursor is put back.
SlipTotals RecalcSlipTotals(db::Dataset &header, db::Dataset &lines);

} // namespace lumora::sales
