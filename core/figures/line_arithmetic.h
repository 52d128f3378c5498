#pragma once

#include <QString>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

namespace lumora::core {

// Keeps the prices, discount, tax and amounts of a document line in step after the operator
// edits one of them, and the pack, dose and shelf-life columns after a quantity or a date. Each
// routine works on the current record of the line dataset (columns YJ, YJ_HS, ZK, DJ, DJ_HS, RT,
// SL, JE, SE, HJ and, where used, ZP, MJSL, JS, SS, XS, YDSL, WDSL, WFSL, YXQX, SCRQ, YXQZ).
// Decimals come from Settings(): prices PriceDecimals, discounts DiscountDecimals, quantities
// QtyDecimals, sales amounts AmountDecimals; purchase amounts and tax always keep two. A value
// out of range becomes 0 after RoundValue's message and the recalculation goes on.
//
// Column names are matched without regard to letter case, so a field's own Name() can be passed.
//
// `enabled` is the form's guard flag: the two recalculation routines do nothing while it is
// false and hold it false while they write, so the change events of the fields they set return
// at once; it is true again when they return, also when a write throws.

// Purchase side. `column` is the edited column: "YJ", "DJ", "YJ_HS", "DJ_HS", "ZK", "RT", "HJ",
// "SL_DH" (quantity of a purchase-order line: WDSL follows), or any other name ("SL", "JE",
// "SE"), which changes no price. The amounts follow unless the edited column is an amount.
void RecalcEditedLine(const QString &column, db::Dataset &line, bool &enabled);

// Sales side, the same with the sales rules: the tax-inclusive prices are the ones kept when
// the rate changes, amounts round to AmountDecimals, a gift line (ZP true) has no amounts,
// "XS" sets SL to XS × doses and "SL_XD" (quantity of a sales-order line) sets WFSL.
void RecalcPrescriptionLine(const QString &column, db::Dataset &line, bool &enabled, int doses);

// Recomputes a whole line from its anchor price: mode "JJ" anchors on PurchasePriceTrack, "SJ"
// on SalePriceTrack (empty = "DJ"), "ZK" and "ZK_XS" on the discount. With `apply` the line first
// takes `discount` as ZK and `rate` as RT when the rate is above 0. Amounts follow the sales
// rules for "SJ" and "ZK_XS", the purchase rules otherwise. No guard: callers clear their own.
void RecalcLinePrices(const QString &mode, db::Dataset &line, bool apply, double discount, double rate);

// Whole packs JS and loose units SS against the quantity SL, with MJSL units a pack, after
// `column` ("SL", "JS" or "SS") changed. The tag of MJSL guards against re-entry.
void SyncPackQuantities(const QString &column, db::Dataset &line);

// The same for sales lines where the quantity is XS a dose for `doses` doses (at least 1),
// after "XS", "JS" or "SS" changed. Called after RecalcPrescriptionLine for "XS".
void SyncDosePackQuantities(const QString &column, db::Dataset &line, int doses);

// Fills an empty expiry date YXQZ from the production date SCRQ plus the shelf life YXQX in
// days, or an empty SCRQ from YXQZ, after `changedField` ("SCRQ" or "YXQZ") changed. A filled
// date is never overwritten; nothing happens without a shelf life. The tag of YXQX guards.
void CompleteShelfLifeDates(db::Dataset &line, const QString &changedField);

// A line's quantity SL as whole packs and loose units, with the drug's MJSL from BM_YP (by the
// line's YPBM). Loose units keep their fraction; a drug without packs gives 0 and SL.
struct PackSplit
{
    double whole = 0;
    double loose = 0;
};
PackSplit SplitPackQty(db::Connection &conn, const db::Dataset &line);

} // namespace lumora::core
