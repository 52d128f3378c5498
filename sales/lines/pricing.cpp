/*
 * Works out the prices, discounts and totals of a sales slip. The customer's terms and the
 * storewide campaign of the day are reduced to one discount percentage, which goes with the
 * gathered price sources into the choice of a new line's price. That choice is made on plain
 * values, apart from the reading before it and the writing to the line after it. Once lines
 * change, the slip totals are built anew from the line fields, which also hold the cost and margin
 * the points calculation needs. Loops over the lines skip rows without a drug code and post each
 * row before moving on.
 */
#include "sales/lines/pricing.h"

#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/lists/typed_lookups.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "sales/lines/dataset_helpers.h"
#include "sales/lines/promotions.h"

#include <QSqlQuery>

namespace lumora::sales {

using namespace detail;

namespace {

// A percentage that equals 100 within the comparison's precision counts as no reduction, so float
// noise just under 100 does not switch a campaign on.
bool below100(double percent)
{
    return percent < 100 && !core::sameValue(percent, 100, 4);
}

} // namespace

// A matching weekday or a matching day of the month is enough; both are not needed. When the
// campaign does not apply, the default Storewide is returned.
Storewide StorewideOfDay(const StorewideSettings &s, const QString &department, const QDate &businessDate)
{
    Storewide out;
    // The stored list holds codes in single quotes, and the quotes are part of the search: '01' is
    // not found inside '0101'.
    if (!s.on || !s.departments.contains(QLatin1Char('\'') + department + QLatin1Char('\'')))
        return out;
    const QString weekday = QString::number(businessDate.dayOfWeek() % 7); // Sunday 0
    const bool onWeekday = s.weekdays.contains(weekday);
    // Commas around both sides make whole entries match: with "11,21" the search for ",1," fails
    // on the 1st, while ",11," is found on the 11th.
    const bool onDay = (QLatin1Char(',') + s.monthDays + QLatin1Char(','))
                           .contains(QLatin1Char(',') + QString::number(businessDate.day()) + QLatin1Char(','));
    if (!onWeekday && !onDay)
        return out;
    // A percentage of zero or less means no price cut, yet the campaign still carries its
    // members-only mark and points multiple.
    out.percent = s.percent > 0 ? s.percent : 100;
    out.membersOnly = s.membersOnly;
    out.pointsMultiple = s.pointsMultiple;
    return out;
}

Storewide ReadStorewide(const db::Connection &connection, const QString &department, const QDate &businessDate)
{
    // Values are taken by position below, so the column order here and the indexes must change
    // together. Only the first row is used.
    QSqlQuery q = connection.query(
        QStringLiteral("select QCDZ_QY,SYBM,SYRQ1,SYRQ2,QCDZ_BL,QCDZ_VIP,QCDZ_JFBS from GG_XTBL"));
    if (!q.next())
        return {};
    auto isTrue = [](const QVariant &v) {
        const QString t = db::convert::toText(v).trimmed();
        return t.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
    };
    StorewideSettings s{.on = isTrue(q.value(0)),
                        .departments = db::convert::toText(q.value(1)),
                        .weekdays = db::convert::toText(q.value(2)),
                        .monthDays = db::convert::toText(q.value(3)),
                        .percent = db::convert::toFloat(q.value(4)),
                        .membersOnly = isTrue(q.value(5)),
                        .pointsMultiple = db::convert::toFloat(q.value(6))};
    return StorewideOfDay(s, department, businessDate);
}

CustomerTerms ReadCustomerTerms(const db::Connection &connection, const QString &customer)
{
    CustomerTerms terms;
    // The left join keeps a customer whose HYJB matches no level. An unknown customer leaves the
    // default terms.
    connection.read(
        QStringLiteral("select W.DWLX,W.SYJG,W.SYZK,L.full_discount from BM_WLDW W left join BM_HYJB L on L.BM=W.HYJB "
                       "where W.BM=?"),
        {customer}, [&terms](QSqlQuery &q) {
            if (!q.next())
                return;
            terms.member = db::convert::toInteger(q.value(0)) == 3;
            terms.priceKind = db::convert::toText(q.value(1)).trimmed();
            terms.ownDiscount = db::convert::toFloat(q.value(2));
            terms.levelDiscount = db::convert::toFloat(q.value(3));
        });
    return terms;
}

// The kind of sale matters only for non-members; a member's own price kind decides even on a
// wholesale slip.
QString CustomerPriceColumn(const CustomerTerms &customer, const QString &salesKind)
{
    if (customer.member)
        return core::GetPriceKindColumn(customer.priceKind, QStringLiteral("LSJ"));
    return salesKind == QStringLiteral("批发") ? QStringLiteral("PFJ") : QStringLiteral("LSJ");
}

// Discounts compete and are not multiplied. A member with own 95, level 90 and a storewide 88 gets
// 88; with no campaign the same member gets 95, because the level discount is considered only
// while one is running.
double CustomerDiscount(const CustomerTerms &customer, const Storewide &storewide)
{
    double discount = 100;
    if (customer.member && customer.ownDiscount > 0)
        discount = customer.ownDiscount;
    // A members-only campaign at 100 percent cuts nothing itself but still lets the level discount
    // in: own 95 and level 90 then give 90.
    if (below100(storewide.percent) || storewide.membersOnly) {
        if (customer.member && customer.levelDiscount > 0 && customer.levelDiscount < discount)
            discount = customer.levelDiscount;
        if (!(storewide.membersOnly && !customer.member) && storewide.percent < discount)
            discount = storewide.percent;
    }
    return discount;
}

// Typed text is matched as code, initials, phone or mobile; otherwise the text must be the exact
// code. Each condition appends its SQL and its parameters in the same step, which keeps the
// placeholders and values in line.
void OpenCustomerEntry(db::Dataset &customers, const QString &text, bool typed)
{
    customers.Close();
    QString sql = QStringLiteral("select * from BM_WLDW where ");
    QVariantList params;
    if (typed) {
        const core::SqlCondition t = core::TypedTextCondition(
            customers.GetConnection()->dialect(), text,
            core::TypedCode | core::TypedInitials | core::TypedPhone | core::TypedMobile);
        sql += t.sql;
        params = t.params;
    } else {
        sql += QStringLiteral("BM=?");
        params << text;
    }
    sql += QStringLiteral(" and QY_FLAG=?");
    params << QStringLiteral("T");
    if (core::Settings().MembersRestricted) {
        const core::SqlCondition scope = core::DataScopeCondition(QStringLiteral("LLBM"));
        if (!scope.sql.isEmpty()) {
            sql += QStringLiteral(" and ") + scope.sql;
            params += scope.params;
        }
    }
    customers.SetSQL(sql + QStringLiteral(" order by BM"));
    customers.SetParams(params);
    customers.Open();
}

// Sources are tried in a fixed order: last sale, bargain, promotion, department, retail. The first
// one above zero wins, except that the retail price is taken as it is.
LinePrice NewLinePrice(const PriceSources &s, bool drugDiscountable, bool drugEarnsPoints, double customerDiscount,
                       double surcharge)
{
    LinePrice out;
    out.discountable = drugDiscountable;
    out.earnsPoints = drugEarnsPoints;
    // A last sale price is taken over unchanged, without customer discount or surcharge.
    if (s.lastPrice > 0) {
        out.fromLastSale = true;
        out.price = s.lastPrice;
        return out;
    }
    double price = 0;
    // The bargain holds while the customer has bought less than the allowance: with 10 allowed, 9
    // bought still qualifies and 10 does not. The quantity of the present line is not considered
    // here.
    if (s.bargainPrice > 0 && s.bargainQuantity > s.boughtQuantity)
        price = s.bargainPrice;
    if (price <= 0)
        price = s.promotionPrice;
    // A bargain or promotion price overrides the drug's own flags, so the customer's discount is
    // not stacked on it and it earns no points.
    if (price > 0) {
        out.discountable = false;
        out.earnsPoints = false;
    } else {
        price = s.departmentPrice > 0 ? s.departmentPrice : s.retailPrice;
    }
    out.discount = out.discountable ? customerDiscount : 100;
    if (core::sameValue(out.discount, 100, 4))
        out.listPrice = s.listPrice;
    // The surcharge raises bargain and promotion prices too: 20 with a surcharge of 10 becomes 22.
    // The list price stays without it.
    out.price = price * (1 + surcharge / 100);
    return out;
}

// Not a pure lookup: GetLastSalePrice also copies the earlier prices into the line. When it finds
// one, the other sources stay unread, as NewLinePrice would ignore them.
PriceSources LookUpPriceSources(db::Dataset &header, db::Dataset &line, const QString &department,
                                const QString &priceColumn, bool lastPrice)
{
    PriceSources s;
    const QString drug = text(line, "YPBM");
    if (lastPrice) {
        s.lastPrice = core::GetLastSalePrice(header, line);
        if (s.lastPrice > 0)
            return s;
    }
    // Promotions are judged by the slip's own date, not by today's.
    const QDate date = header.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
    s.bargainPrice = core::GetDrugColumn(QStringLiteral("bargain_price"), drug);
    if (s.bargainPrice > 0) {
        s.bargainQuantity = core::GetDrugColumn(QStringLiteral("bargain_quantity"), drug);
        s.boughtQuantity = core::GetAuditedSalesQty(text(header, "DWBM"), drug);
    }
    s.promotionPrice = core::GetPromotionPrice(department, drug, priceColumn, date);
    // Zero stands for no department price here and sends NewLinePrice on to the retail price,
    // whereas the list price below falls back to retail directly.
    s.departmentPrice = core::GetDepartmentPrice(department, drug, priceColumn, 0);
    s.retailPrice = core::GetDrugColumn(QStringLiteral("LSJ"), drug);
    s.listPrice = core::GetDepartmentPrice(department, drug, QStringLiteral("LSJ"), s.retailPrice);
    return s;
}

QString TrackedSalePriceColumn()
{
    const QString track = core::Settings().SalePriceTrack.trimmed().toUpper();
    return track.isEmpty() ? QStringLiteral("DJ") : track;
}

// A price from the last sale leaves the whole line untouched, including the DZ, JF and ZK fields.
void ApplyLinePrice(db::Dataset &line, const LinePrice &price)
{
    const QString anchor = TrackedSalePriceColumn();
    if (price.fromLastSale)
        return; // GetLastSalePrice has copied the last sale's prices already
    line.FieldByName(QStringLiteral("DZ")).SetAsString(price.discountable ? QStringLiteral("T") : QStringLiteral("F"));
    line.FieldByName(QStringLiteral("JF")).SetAsString(price.earnsPoints ? QStringLiteral("T") : QStringLiteral("F"));
    line.FieldByName(QStringLiteral("ZK")).SetAsFloat(price.discount);
    // Only the anchors DJ and DJ_HS have a matching list price column; with another tracked column
    // the list price is not written.
    if (price.listPrice > 0 && (anchor == QLatin1String("DJ") || anchor == QLatin1String("DJ_HS")))
        line.FieldByName(anchor == QLatin1String("DJ") ? QStringLiteral("YJ") : QStringLiteral("YJ_HS"))
            .SetAsFloat(price.listPrice);
    line.FieldByName(anchor).SetAsFloat(price.price);
}

// The lines must be recalculated first, since the totals are summed from their fields.
double ApplyWholeDiscount(db::Dataset &header, db::Dataset &lines)
{
    const double whole = number(header, "ZDZK");
    ApplyDiscountToLines(lines, whole);
    RecalcSlipTotals(header, lines);
    return whole;
}

void ApplyDiscountToLines(db::Dataset &lines, double discount)
{
    KeepRecNo keep(lines);
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        if (text(lines, "YPBM").trimmed().isEmpty())
            continue;
        // A line closed to discounts keeps its ZK but is still recalculated below.
        if (flag(lines, "DZ"))
            setFigure(lines, "ZK", discount);
        core::RecalcLinePrices(QStringLiteral("ZK_XS"), lines, false, 0, 0);
        postIfEditing(lines);
    }
}

// A line governed by a points rule adds its points to extra, and its amount stays out of the base.
// Unruled amounts of 30 and 20 beside a ruled line worth 5 points give base 50 and extra 5. XSML
// must be current, as it is handed to the rule.
PointsBase LinePointsBase(db::Dataset &lines)
{
    PointsBase out;
    const int decimals = core::Settings().PointsDecimals;
    KeepRecNo keep(lines);
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        if (text(lines, "YPBM").trimmed().isEmpty() || !flag(lines, "JF"))
            continue;
        const double je = number(lines, "JE");
        const LinePoints points =
            PointsOfRule(text(lines, "JFGZ"), number(lines, "SL"), je, number(lines, "XSML"), decimals);
        if (points.ruled)
            out.extra += points.extra;
        else
            out.base += je;
    }
    return out;
}

// Refreshes cost, margin and discount on each drug line and then sums them. The returned sums are
// unrounded; rounding happens only on the way into the header.
SlipTotals RecalcSlipTotals(db::Dataset &header, db::Dataset &lines)
{
    SlipTotals t;
    {
        KeepRecNo keep(lines);
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            if (text(lines, "YPBM").trimmed().isEmpty())
                continue;
            const double sl = number(lines, "SL"), je = number(lines, "JE");
            const bool gift = flag(lines, "ZP");
            // Only CB "N" means a line without cost, whose whole amount is margin. With CBJJ 6, SL
            // 3 and JE 30, other lines get cost 18 and margin 12, while an "N" line gets margin
            // 30.
            if (text(lines, "CB").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) != 0) {
                const double cost = core::RoundMoney(QStringLiteral("销售成本"), number(lines, "CBJJ") * sl);
                setFigure(lines, "XSCB", cost, 2);
                setFigure(lines, "XSML", core::RoundMoney(QStringLiteral("销售毛利"), je - cost), 2);
            } else {
                clearField(lines, "CBJJ");
                clearField(lines, "XSCB");
                setFigure(lines, "XSML", je, 2);
            }
            // The discount is the list value less the amount charged: YJ 10 times 3 less JE 27
            // gives 3. Gifts, lines at 100 percent and results not above zero have ZKJE cleared,
            // so an old figure cannot enter the sum.
            const double discount = core::RoundMoney(QString(), core::RoundMoney(QString(), number(lines, "YJ") * sl) - je);
            if (!gift && !core::sameValue(number(lines, "ZK"), 100, 4) && discount > 0 && !core::isZero(discount, 2))
                setFigure(lines, "ZKJE", discount, 2);
            else
                clearField(lines, "ZKJE");
            postIfEditing(lines);
            // Cost, margin and discount are read back from the fields, so the summing has to
            // follow the writes above.
            t.quantity += sl;
            t.packs += number(lines, "JS");
            t.loose += number(lines, "SS");
            t.amount += je;
            t.tax += number(lines, "SE");
            t.total += number(lines, "HJ");
            t.cost += number(lines, "XSCB");
            t.margin += number(lines, "XSML");
            t.discount += number(lines, "ZKJE");
            if (!flag(lines, "DZ"))
                t.nonDiscountable += je;
            // Measured against DJ_LSJ rather than YJ, with gifts included; a line sold above that
            // price lowers the saving.
            t.saving += core::RoundMoney(QString(), number(lines, "DJ_LSJ") * sl) - je;
        }
    }
    // Has to wait for the loop, because the points rules use the XSML it has just written.
    const PointsBase points = LinePointsBase(lines);
    t.pointsBase = points.base;
    t.extraPoints = points.extra;
    const struct
    {
        const char *column;
        const char *label;
        double value;
    } sums[] = {{"ZSL", "总数量", t.quantity}, {"ZJS", "总件数", t.packs},   {"ZSS", "总散数", t.loose},
                {"ZJE", "总金额", t.amount},   {"ZSE", "总税额", t.tax},     {"ZHJ", "总合计", t.total},
                {"ZZK", "总折扣", t.discount}, {"ZCB", "总成本", t.cost},    {"ZML", "总毛利", t.margin},
                {"YHE", "优惠额", t.saving}};
    // A header with SH set keeps its stored totals; the caller still receives the fresh ones.
    if (!header.FieldByName(QStringLiteral("SH")).AsBoolean())
        for (const auto &s : sums)
            setFigure(header, s.column, core::RoundMoney(QString::fromUtf8(s.label), s.value), 2);
    return t;
}

} // namespace lumora::sales
