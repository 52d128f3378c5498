/*
 * Keeps the figures of a document line in step after one of them is edited: prices, tax and
 * amounts, then packs against loose units, then production and expiry dates. A price edit settles
 * the unit prices first and the amounts second, because the amounts are multiplied from the prices
 * just written. Purchase and sales lines share that path and differ in rounding and in which price
 * leads. The edit-driven routines hold a guard, either the form's flag or a field's tag, so that
 * their own writes cannot start them again.
 */
#include "core/figures/line_arithmetic.h"

#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <cmath>

namespace lumora::core {

namespace {

enum class Side { Purchase, Sales };

// The current record of a line dataset, by column name.
class Line
{
public:
    explicit Line(db::Dataset &ds) : m_ds(ds) {}

    db::Field &field(const char *name) const { return m_ds.FieldByName(QLatin1String(name)); }
    double get(const char *name) const { return field(name).AsFloat(); }
    void set(const char *name, double value) { field(name).SetAsFloat(value); }
    // RT is a percentage: 13 gives 1.13.
    double taxFactor() const { return 1 + get("RT") / 100; }
    // Purchase lines have no gift column.
    bool gift() const
    {
        const db::Field *zp = m_ds.FindField(QStringLiteral("ZP"));
        return zp && zp->AsBoolean();
    }

private:
    db::Dataset &m_ds;
};

double price(const QString &label, double value)
{
    return RoundValue(Settings().PriceDecimals, label, value);
}

double discount(const QString &label, double value)
{
    return RoundValue(Settings().DiscountDecimals, label, value);
}

double saleAmount(const QString &label, double value)
{
    return RoundValue(Settings().AmountDecimals, label, value);
}

double quantity(double value)
{
    return RoundValue(Settings().QtyDecimals, {}, value);
}

// Trunc that does not lose a whole unit to binary noise (36 / 12 computed as 2.9999…).
double wholePart(double value)
{
    const double nearest = std::round(value);
    // A value that is not nearly whole is cut towards zero: 2.5 gives 2 and -2.5 gives -2.
    const double result = sameValue(value, nearest, 9) ? nearest : std::trunc(value);
    // Truncating -0.4 yields negative zero; this turns it into a plain 0 before it reaches a
    // column.
    return result == 0 ? 0.0 : result;
}

bool isAmountColumn(const QString &column)
{
    // Compares exact capitals, so the caller must upper-case the column name first.
    return column == QLatin1String("JE") || column == QLatin1String("SE") || column == QLatin1String("HJ");
}

// Holds the form's guard flag false for the duration of a recalculation.
class GuardFlag
{
public:
    // The destructor sets the flag to true rather than to its former value, so a guard may be
    // created only after the flag was found true. It also restores the flag when a field write
    // throws.
    explicit GuardFlag(bool &flag) : m_flag(flag) { m_flag = false; }
    ~GuardFlag() { m_flag = true; }
    GuardFlag(const GuardFlag &) = delete;
    GuardFlag &operator=(const GuardFlag &) = delete;

private:
    bool &m_flag;
};

// A field's tag as a re-entry guard; false from enter() when it is already held.
class TagGuard
{
public:
    explicit TagGuard(db::Field &field) : m_field(field) {}
    ~TagGuard()
    {
        // Only the guard that set the tag clears it; a refused inner guard must leave the outer
        // one's tag in place.
        if (m_held)
            m_field.SetTag(0);
    }
    TagGuard(const TagGuard &) = delete;
    TagGuard &operator=(const TagGuard &) = delete;

    bool enter()
    {
        if (m_field.Tag() != 0)
            return false;
        m_field.SetTag(1);
        m_held = true;
        return true;
    }

private:
    db::Field &m_field;
    bool m_held = false;
};

// The prices (and for some columns a quantity) that follow an edit of `column`.
void followPrices(Line &l, const QString &column, Side side, int doses)
{
    // Both are taken before any branch writes. When ZK or RT is the edited column, they already
    // hold the new value.
    const double zk = l.get("ZK");
    const double f = l.taxFactor();

    if (column == QLatin1String("YJ")) {
        // With YJ 100, ZK 80 and RT 13 this gives YJ_HS 113, DJ 80 and DJ_HS 90.4. DJ_HS is built
        // from the rounded DJ, so the two stay consistent.
        l.set("YJ_HS", price(QStringLiteral("含税原价"), l.get("YJ") * f));
        l.set("DJ", price(QStringLiteral("单价"), zk * l.get("YJ") / 100));
        l.set("DJ_HS", price(QStringLiteral("含税单价"), l.get("DJ") * f));
    } else if (column == QLatin1String("DJ")) {
        // If there is an original price, the discount gives way: DJ 90 against YJ 100 sets ZK 90.
        // If YJ is 0, the discount stands and YJ is worked back from it, 90 / 90 * 100 = 100.
        l.set("DJ_HS", price(QStringLiteral("含税单价"), l.get("DJ") * f));
        if (l.get("YJ") != 0)
            l.set("ZK", discount(QStringLiteral("折扣"), l.get("DJ") / l.get("YJ") * 100));
        else if (zk > 0)
            l.set("YJ", price(QStringLiteral("原价"), l.get("DJ") / zk * 100));
        l.set("YJ_HS", price(QStringLiteral("含税原价"), l.get("YJ") * f));
    } else if (column == QLatin1String("YJ_HS")) {
        // Works on the taxed prices and takes the tax off last: YJ_HS 113 at ZK 80 gives DJ_HS
        // 90.4, then DJ 80 at RT 13.
        l.set("YJ", price(QStringLiteral("原价"), l.get("YJ_HS") / f));
        l.set("DJ_HS", price(QStringLiteral("含税单价"), zk * l.get("YJ_HS") / 100));
        l.set("DJ", price(QStringLiteral("单价"), l.get("DJ_HS") / f));
    } else if (column == QLatin1String("DJ_HS")) {
        l.set("DJ", price(QStringLiteral("单价"), l.get("DJ_HS") / f));
        if (side == Side::Purchase) {
            // The purchase side keeps this discount at two decimals whatever DiscountDecimals says.
            if (l.get("YJ_HS") != 0) {
                l.set("ZK", RoundMoney(QStringLiteral("折扣"), l.get("DJ_HS") / l.get("YJ_HS") * 100));
            } else if (zk > 0) {
                l.set("YJ_HS", price(QStringLiteral("含税原价"), l.get("DJ_HS") / zk * 100));
                l.set("YJ", price(QStringLiteral("原价"), l.get("YJ_HS") / f));
            }
        } else {
            // The sales side rewrites YJ from YJ_HS in every case, while the purchase side does so
            // only when YJ_HS itself was derived.
            if (l.get("YJ_HS") != 0)
                l.set("ZK", discount(QStringLiteral("折扣"), l.get("DJ_HS") / l.get("YJ_HS") * 100));
            else if (zk > 0)
                l.set("YJ_HS", price(QStringLiteral("含税原价"), l.get("DJ_HS") / zk * 100));
            l.set("YJ", price(QStringLiteral("原价"), l.get("YJ_HS") / f));
        }
    } else if (column == QLatin1String("ZK")) {
        // Only the discounted prices follow; the original prices are what the discount is applied
        // to.
        l.set("DJ", price(QStringLiteral("单价"), zk * l.get("YJ") / 100));
        l.set("DJ_HS", price(QStringLiteral("含税单价"), l.get("DJ") * f));
    } else if (column == QLatin1String("RT")) {
        // Purchase prices are agreed without tax, sales prices with it.
        if (side == Side::Purchase) {
            // At RT 13 a purchase YJ of 100 gives YJ_HS 113, whereas a sales YJ_HS of 113 gives YJ
            // 100.
            l.set("YJ_HS", price(QStringLiteral("含税原价"), l.get("YJ") * f));
            l.set("DJ_HS", price(QStringLiteral("含税单价"), l.get("DJ") * f));
        } else {
            l.set("YJ", price(QStringLiteral("原价"), l.get("YJ_HS") / f));
            l.set("DJ", price(QStringLiteral("单价"), l.get("DJ_HS") / f));
        }
    } else if (column == QLatin1String("HJ")) {
        // Works backwards from the taxed total with the discount held: HJ 226, SL 2, RT 13 and ZK
        // 100 give DJ_HS 113, DJ 100, JE 200 and SE 26. With SL 0 the division is skipped and the
        // other prices follow from the DJ_HS already there.
        const double hj = l.get("HJ");
        if (l.get("SL") != 0)
            l.set("DJ_HS", price(QStringLiteral("含税单价"), hj / l.get("SL")));
        l.set("DJ", price(QStringLiteral("单价"), l.get("DJ_HS") / f));
        if (zk != 0)
            l.set("YJ_HS", price(QStringLiteral("含税原价"), l.get("DJ_HS") / zk * 100));
        l.set("YJ", price(QStringLiteral("原价"), l.get("YJ_HS") / f));
        if (side == Side::Purchase)
            l.set("JE", RoundMoney(QStringLiteral("金额"), hj / f));
        else
            l.set("JE", saleAmount(QStringLiteral("金额"), hj / f));
        // Tax is the remainder, not a product of its own, so JE and SE add up to the HJ that was
        // typed.
        l.set("SE", RoundMoney(QStringLiteral("税额"), hj - l.get("JE")));
    } else if (column == QLatin1String("SL_DH") && side == Side::Purchase) {
        l.set("WDSL", l.get("SL") - l.get("YDSL"));
    } else if (column == QLatin1String("XS") && side == Side::Sales) {
        // Has to come before followAmounts, which multiplies by SL: XS 10 with 7 doses makes SL
        // 70.
        l.set("SL", RoundValue(Settings().QtyDecimals, QStringLiteral("实际数量(数量×付数)"),
                               l.get("XS") * doses));
    } else if (column == QLatin1String("SL_XD") && side == Side::Sales) {
        l.set("WFSL", l.get("SL"));
    }
}

// The amounts after an edit of `column` (any column but an amount recomputes all three).
void followAmounts(Line &l, const QString &column, Side side)
{
    // An empty column name also lands here, which RecalcLinePrices uses to recompute everything.
    // An edit of HJ matches neither branch, as followPrices has already split it into JE and SE.
    if (!isAmountColumn(column)) {
        if (side == Side::Sales && l.gift()) {
            // A gift keeps its prices and only its amounts become 0.
            l.set("JE", 0);
            l.set("SE", 0);
            l.set("HJ", 0);
        } else if (side == Side::Sales) {
            // JE and HJ are rounded separately, each from its own price, and the tax takes up the
            // difference. At two decimals, DJ 8.85, DJ_HS 10 and SL 3 give JE 26.55, HJ 30 and SE
            // 3.45.
            l.set("JE", saleAmount(QStringLiteral("金额"), l.get("DJ") * l.get("SL")));
            l.set("HJ", saleAmount(QStringLiteral("价税合计"), l.get("DJ_HS") * l.get("SL")));
            l.set("SE", RoundMoney(QStringLiteral("税额"), l.get("HJ") - l.get("JE")));
        } else {
            l.set("JE", RoundMoney(QStringLiteral("金额"), l.get("DJ") * l.get("SL")));
            l.set("HJ", RoundMoney(QStringLiteral("价税合计"), l.get("DJ_HS") * l.get("SL")));
            l.set("SE", RoundMoney(QStringLiteral("税额"), l.get("HJ") - l.get("JE")));
        }
    } else if (column != QLatin1String("HJ")) {
        // An edited net amount or tax leaves the unit prices as they are.
        l.set("HJ", RoundMoney(QStringLiteral("价税合计"), l.get("JE") + l.get("SE")));
    }
}

void recalcLine(const QString &column, db::Dataset &ds, bool &enabled, Side side, int doses)
{
    // A call made while another recalculation holds the flag stops here and changes nothing.
    if (!enabled)
        return;
    GuardFlag guard(enabled);
    Line l(ds);
    const QString name = column.toUpper();
    followPrices(l, name, side, doses);
    followAmounts(l, name, side);
}

} // namespace

void RecalcEditedLine(const QString &column, db::Dataset &line, bool &enabled)
{
    // The dose count is read only for sales lines, so 0 has no effect here.
    recalcLine(column, line, enabled, Side::Purchase, 0);
}

void RecalcPrescriptionLine(const QString &column, db::Dataset &line, bool &enabled, int doses)
{
    recalcLine(column, line, enabled, Side::Sales, doses);
}

void RecalcLinePrices(const QString &mode, db::Dataset &line, bool apply, double discount, double rate)
{
    // The mode chooses the price that stays fixed: JJ and SJ take it from their setting, or DJ
    // when that is empty. Other modes have no anchor and start from the discount.
    const QString m = mode.toUpper();
    QString anchor;
    if (m == QLatin1String("JJ"))
        anchor = Settings().PurchasePriceTrack.toUpper();
    else if (m == QLatin1String("SJ"))
        anchor = Settings().SalePriceTrack.toUpper();
    if ((m == QLatin1String("JJ") || m == QLatin1String("SJ")) && anchor.isEmpty())
        anchor = QStringLiteral("DJ");

    Line l(line);
    if (apply) {
        // The discount is written even when it is 0, whereas a rate of 0 or less keeps the line's
        // own RT.
        l.set("ZK", discount);
        if (rate > 0)
            l.set("RT", rate);
    }
    if (anchor == QLatin1String("YJ") || anchor == QLatin1String("DJ") || anchor == QLatin1String("YJ_HS")
        || anchor == QLatin1String("DJ_HS")) {
        // Prices follow the purchase rules in every mode, sales modes included; only the amounts
        // below change sides.
        followPrices(l, anchor, Side::Purchase, 0);
    } else if (l.get("ZK") != 0) {
        // Skipped for a ZK of 0, which would otherwise set DJ and DJ_HS to 0.
        followPrices(l, QStringLiteral("ZK"), Side::Purchase, 0);
    }
    const Side amounts = m == QLatin1String("SJ") || m == QLatin1String("ZK_XS") ? Side::Sales : Side::Purchase;
    followAmounts(l, QString(), amounts);
}

void SyncPackQuantities(const QString &column, db::Dataset &line)
{
    // Lines kept without packs (the inventory documents') have nothing to keep in step.
    if (!line.FindField(QStringLiteral("MJSL")))
        return;
    Line l(line);
    // The tag sits on MJSL whichever column was edited, so the writes to SL, JS and SS below
    // cannot re-enter this routine or SyncDosePackQuantities on the same field.
    TagGuard guard(l.field("MJSL"));
    if (!guard.enter())
        return;
    const QString name = column.toUpper();
    const double perPack = l.get("MJSL");
    if (name == QLatin1String("SL")) {
        const double sl = l.get("SL");
        if (perPack != 0) {
            // SL 25 with 12 per pack gives JS 2 and SS 1. The loose part is cut to whole units as
            // well, so 25.5 also leaves SS 1.
            const double whole = wholePart(sl / perPack);
            l.set("JS", whole);
            l.set("SS", wholePart(sl - perPack * whole));
        } else {
            // Without a pack size everything counts as loose.
            l.set("JS", 0);
            l.set("SS", sl);
        }
    } else if (name == QLatin1String("JS")) {
        if (perPack > 0) {
            // A typed pack count means full packs only: JS 3 at 12 per pack clears SS and sets SL
            // 36.
            l.set("SS", 0);
            l.set("SL", quantity(l.get("JS") * perPack));
        }
    } else if (name == QLatin1String("SS")) {
        // SS 5 with JS 2 at 12 per pack gives SL 29; a pack size of 0 leaves just the loose units.
        l.set("SL", quantity(l.get("SS") + l.get("JS") * perPack));
    }
}

void SyncDosePackQuantities(const QString &column, db::Dataset &line, int doses)
{
    Line l(line);
    TagGuard guard(l.field("MJSL"));
    if (!guard.enter())
        return;
    const QString name = column.toUpper();
    const double perPack = l.get("MJSL");
    // Dose counts below 1 count as 1, which also keeps the divisions below away from zero.
    const int n = qMax(1, doses);
    if (name == QLatin1String("XS")) {
        if (perPack != 0) {
            // Packs are counted over all doses while XS is per dose: XS 10 for 7 doses is 70, so
            // 12 per pack gives JS 5 and SS 10.
            const double total = l.get("XS") * n;
            const double whole = wholePart(total / perPack);
            l.set("JS", whole);
            l.set("SS", wholePart(total - perPack * whole));
        } else {
            l.set("JS", 0);
            l.set("SS", l.get("SL"));
        }
    } else if (name == QLatin1String("JS")) {
        if (perPack > 0) {
            l.set("SS", 0);
            // The packs are spread back over the doses: JS 7 at 12 per pack for 7 doses gives XS
            // 12.
            l.set("XS", quantity(perPack * l.get("JS") / n));
        }
    } else if (name == QLatin1String("SS")) {
        l.set("XS", quantity((l.get("SS") + l.get("JS") * perPack) / n));
    }
}

void CompleteShelfLifeDates(db::Dataset &line, const QString &changedField)
{
    Line l(line);
    db::Field &shelfLife = l.field("YXQX");
    // A set tag means an outer call is already filling a date, and without a positive shelf life
    // there is nothing to count.
    if (shelfLife.Tag() != 0 || shelfLife.AsFloat() <= 0)
        return;
    TagGuard guard(shelfLife);
    // The result can be ignored, because the tag was found to be 0 just above.
    guard.enter();
    const qint64 days = qint64(std::trunc(shelfLife.AsFloat()));
    db::Field &made = l.field("SCRQ");
    db::Field &expires = l.field("YXQZ");
    const QString name = changedField.toUpper();
    // Only a blank partner date is filled in, so a typed one is never overwritten. SCRQ 2026-01-01
    // with YXQX 30 gives YXQZ 2026-01-31.
    if (name == QLatin1String("SCRQ") && !made.IsNull() && expires.IsNull()) {
        const QDateTime from = made.AsDateTime();
        if (from.isValid())
            expires.SetAsDateTime(from.addDays(days));
    } else if (name == QLatin1String("YXQZ") && !expires.IsNull() && made.IsNull()) {
        const QDateTime to = expires.AsDateTime();
        if (to.isValid())
            made.SetAsDateTime(to.addDays(-days));
    }
}

// Takes the pack size from the drug's BM_YP row, not from the line, and writes nothing back.
PackSplit SplitPackQty(db::Connection &conn, const db::Dataset &line)
{
    const QString code = line.FieldByName(QStringLiteral("YPBM")).AsString();
    const double perPack =
        db::convert::toFloat(conn.scalar(QStringLiteral("select MJSL from BM_YP where BM = ?"), {code}));
    const double sl = line.FieldByName(QStringLiteral("SL")).AsFloat();
    PackSplit split;
    if (perPack > 0) {
        // SL 25.5 with 12 per pack gives 2 whole and 1.5 loose.
        split.whole = wholePart(sl / perPack);
        // Binary noise only: the fraction of the loose units is kept.
        split.loose = roundHalfAway(sl - perPack * split.whole, 9);
    } else {
        // With no positive pack size the whole quantity is loose.
        split.loose = sl;
    }
    return split;
}

} // namespace lumora::core
