/*
 * Works out what promotion schemes, bundles and points rules add to a sales slip. SchemesInForce
 * and DrugScheme read the scheme data, and the other functions work from a PromotionSlip, whose
 * lines dataset and its single cursor they share. ApplySingleItemPromotion and ApplyBundle start
 * from the current line, sum the lines of its drug, then find or append the dependent lines and
 * set their quantity and price. Rows are read by position while edits move the cursor, so pending
 * edits are posted first and KeepLine brings the cursor back by XH. CombinationReduction and
 * PointsOfRule only return figures and add no lines.
 */
#include "sales/lines/promotions.h"

#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/session/session.h"
#include "forms/documents/allocation.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "sales/lines/dataset_helpers.h"
#include "sales/lines/pricing.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <optional>

namespace lumora::sales {

using namespace detail;

namespace {

// The ZP value that marks a gift line; LineAt::flag tests for the same letter without regard to
// case.
const QString kGift = QStringLiteral("T");

double column(const QSqlQuery &q, const char *name)
{
    return db::convert::toFloat(q.value(QLatin1String(name)));
}

QString columnText(const QSqlQuery &q, const char *name)
{
    return db::convert::toText(q.value(QLatin1String(name))).trimmed();
}

// Codes match regardless of case and surrounding blanks. Two empty codes also match, which is why
// scheme() and RemoveGiftLines rule out empty codes before comparing.
bool sameCode(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

double quantityValue(double value)
{
    return core::RoundValue(core::Settings().QtyDecimals, QStringLiteral("数量"), value);
}

double amountValue(double value)
{
    return core::RoundValue(core::Settings().AmountDecimals, QStringLiteral("金额"), value);
}

// A line read by its position without moving the cursor (0-based, posted lines).
class LineAt
{
public:
    // Keeps only a reference and a row number, so it must be used at once: after a delete or an
    // insert the same number may mean another line.
    LineAt(const db::Dataset &lines, int row) : m_lines(lines), m_row(row) {}
    QVariant value(const char *field) const { return m_lines.ValueAt(m_row, m_lines.FieldByName(QLatin1String(field))); }
    QString text(const char *field) const { return db::convert::toText(value(field)).trimmed(); }
    double number(const char *field) const { return db::convert::toFloat(value(field)); }
    // An empty or missing mark counts as false; only "T" or "t" is true.
    bool flag(const char *field) const { return text(field).compare(QLatin1String("T"), Qt::CaseInsensitive) == 0; }

private:
    const db::Dataset &m_lines;
    int m_row;
};

// Puts the cursor on the first line `match` accepts; false leaves it where it was.
template <typename Pred>
bool findLine(db::Dataset &lines, Pred match)
{
    // Testing goes through LineAt, so the cursor does not move until a line matches. Rows count
    // from 0 here but SetRecNo counts from 1, hence the + 1.
    for (int row = 0; row < lines.RecordCount(); ++row) {
        if (match(LineAt(lines, row))) {
            lines.SetRecNo(row + 1);
            return true;
        }
    }
    return false;
}

// Puts the cursor on the line numbered `xh`; false when it is gone.
bool seekLine(db::Dataset &lines, const QVariant &xh)
{
    return findLine(lines, [&](const LineAt &l) { return l.value("XH") == xh; });
}

// The cursor goes back to its line by XH, since lines before it may be deleted or added.
class KeepLine
{
public:
    // Takes XH from the line that is current at construction, so create it before anything moves
    // the cursor, and after pending edits are posted.
    explicit KeepLine(db::Dataset &lines) : m_lines(lines), m_xh(lines.FieldByName(QStringLiteral("XH")).Value()) {}
    // Runs on each way out of the enclosing function, early returns included. If the remembered
    // line was itself deleted, the cursor stays where the last step left it.
    ~KeepLine() { seekLine(m_lines, m_xh); }
    KeepLine(const KeepLine &) = delete;
    KeepLine &operator=(const KeepLine &) = delete;

private:
    db::Dataset &m_lines;
    QVariant m_xh;
};

// Deletes the lines `doomed` accepts, from the last to the first.
template <typename Pred>
void deleteLines(db::Dataset &lines, Pred doomed)
{
    // Going backwards, a delete shifts only rows that were already tested. Going forwards, with
    // rows 2 and 3 both doomed, deleting row 2 would move the other into its place and the loop
    // would step over it.
    for (int row = lines.RecordCount() - 1; row >= 0; --row) {
        if (doomed(LineAt(lines, row))) {
            lines.SetRecNo(row + 1);
            lines.Delete();
        }
    }
}

// The drug row a gift or bundle line is made from; none for a code that no longer exists.
std::optional<QSqlRecord> drugRow(const db::Connection &c, const QString &drug)
{
    QSqlQuery q = c.query(QStringLiteral("select * from BM_YP where BM=?"), {drug});
    if (!q.next())
        return std::nullopt;
    return q.record();
}

double recordNumber(const QSqlRecord &r, const char *name)
{
    return db::convert::toFloat(r.value(QLatin1String(name)));
}

QString recordText(const QSqlRecord &r, const char *name)
{
    return db::convert::toText(r.value(QLatin1String(name))).trimmed();
}

// A new line tied to `owner`: the drug's description, its first saleable batch (or the fallback
// warehouse) and its tax rate.
void fillTiedLine(PromotionSlip &slip, const QSqlRecord &drug, const QString &owner)
{
    // Writes into the current line, so the caller must have just appended it. Quantity and price
    // are not set here; setQuantity and the pricing calls follow.
    db::Dataset &line = *slip.lines;
    const QString code = recordText(drug, "BM");
    const struct
    {
        const char *line, *drug;
    } copied[] = {{"YPBM", "BM"},   {"YPTM", "TM"},   {"YPMC", "MC"},   {"YPGG", "GG"},     {"JXMC", "JXMC"},
                  {"CDMC", "CDMC"}, {"SCCJ", "SCCJ"}, {"PZWH", "PZWH"}, {"YXQX", "YXQX"},   {"JXQX", "JXQX"},
                  {"JLDW", "JLDW"}, {"MJSL", "MJSL"}, {"CB", "CB_FLAG"}, {"JG", "JG_FLAG"}};
    // A column missing from either the line or the drug row is skipped, so slips with different
    // line layouts can share this table.
    for (const auto &c : copied)
        if (line.FindField(QLatin1String(c.line)) && drug.indexOf(QLatin1String(c.drug)) >= 0)
            line.FieldByName(QLatin1String(c.line)).SetValue(drug.value(QLatin1String(c.drug)));
    // SSYP holds the code of the drug this line depends on. lineOfOtherDrug and ApplyBundle search
    // by it to find the line again, so that a second run updates it and does not append another.
    line.FieldByName(QStringLiteral("SSYP")).SetAsString(owner);

    const std::optional<documents::BatchRow> batch =
        documents::FirstSaleableBatch(*slip.connection, slip.department, code, slip.date);
    double cost = 0;
    QString warehouse, warehouseName, location;
    if (batch) {
        line.FieldByName(QStringLiteral("SCPH")).SetAsString(batch->batch);
        line.FieldByName(QStringLiteral("SCRQ")).SetValue(batch->made);
        line.FieldByName(QStringLiteral("YXQZ")).SetValue(batch->expires);
        warehouse = batch->warehouse;
        warehouseName = batch->warehouseName;
        location = batch->location;
        cost = batch->cost;
    } else {
        // Without a batch the warehouse is the slip's default, then the core's default for the
        // department and the drug's CCTJ, then the slip's last warehouse. Each step is tried only
        // while the code is still empty.
        warehouse = slip.defaultWarehouse;
        warehouseName = slip.defaultWarehouseName;
        if (warehouse.isEmpty())
            core::GetDefaultWarehouse(warehouse, warehouseName, slip.department, recordText(drug, "CCTJ"));
        if (warehouse.isEmpty()) {
            warehouse = slip.lastWarehouse;
            warehouseName = slip.lastWarehouseName;
        }
    }
    line.FieldByName(QStringLiteral("CKBM")).SetAsString(warehouse);
    line.FieldByName(QStringLiteral("CKMC")).SetAsString(warehouseName);
    // Looked up only when the batch gave no location. The batch number is read back from the line,
    // so SCPH has to be written before this.
    if (location.isEmpty())
        location = core::GetGoodsLocation(slip.department, warehouse, code, text(line, "SCPH"),
                                          recordText(drug, "HWBH"), 2);
    line.FieldByName(QStringLiteral("HWBH")).SetAsString(location);
    // A line with no cost from a batch takes the drug's JJ, but only where stock may go negative;
    // otherwise the cost stays zero.
    if (core::isZero(cost, 4) && slip.allowNegativeStock)
        cost = recordNumber(drug, "JJ");
    line.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(cost);
    double rate = recordNumber(drug, "RT");
    // A zero rate on the drug is taken as "not set" and replaced by the configured default when
    // that is above zero.
    if (core::isZero(rate, 4) && core::Settings().DefaultTaxRate > 0)
        rate = core::Settings().DefaultTaxRate;
    line.FieldByName(QStringLiteral("RT")).SetAsFloat(rate);
}

void setQuantity(PromotionSlip &slip, double perDose)
{
    db::Dataset &line = *slip.lines;
    // SL is derived from the rounded XS, so the two columns agree on the slip. With two decimals,
    // 1.234 per dose and 3 doses give XS 1.23 and SL 3.69, where rounding only the product would
    // give 3.70.
    const double xs = quantityValue(perDose);
    line.FieldByName(QStringLiteral("XS")).SetAsFloat(xs);
    line.FieldByName(QStringLiteral("SL")).SetAsFloat(quantityValue(xs * slip.doses));
}

// The gift line of the same drug: the drug's own, or a copy of the current line.
bool sameDrugGiftLine(PromotionSlip &slip, const QString &drug)
{
    db::Dataset &lines = *slip.lines;
    // An existing gift line is reused and put in edit, so repeated runs refresh one line. When the
    // search fails the cursor has not moved and is still on the selling line, which the copy below
    // needs.
    if (findLine(lines, [&](const LineAt &l) { return sameCode(l.text("YPBM"), drug) && l.flag("ZP"); })) {
        lines.Edit();
        return true;
    }
    // A copy of the line the cursor is on: the selling line.
    QList<QPair<QString, QVariant>> copy;
    // The values are collected before appendLine, because after it the current line is the new
    // one.
    for (int i = 0; i < lines.FieldCount(); ++i) {
        const db::Field &f = lines.Fields(i);
        // These columns keep what the new line got when it was appended. XH above all must not be
        // copied, since seekLine and KeepLine tell lines apart by it.
        static const QStringList kept{QStringLiteral("ID"), QStringLiteral("XH"), QStringLiteral("NB"),
                                      QStringLiteral("UID")};
        if (f.Kind() == db::FieldKind::Data && !kept.contains(f.Name(), Qt::CaseInsensitive))
            copy.append({f.Name(), f.Value()});
    }
    if (!slip.appendLine())
        return false;
    for (const auto &c : std::as_const(copy))
        lines.FieldByName(c.first).SetValue(c.second);
    lines.FieldByName(QStringLiteral("ZP")).SetAsString(kGift);
    return true;
}

// A gift of another drug is recognised by three things together: it is marked ZP, its SSYP names
// the selling drug and its own code is the gift drug.
bool lineOfOtherDrug(const LineAt &l, const QString &owner, const QString &gift)
{
    return sameCode(l.text("SSYP"), owner) && l.flag("ZP") && sameCode(l.text("YPBM"), gift);
}

} // namespace

// Gives a pointer into the slip's own list, valid only while that list is unchanged; null for an
// empty code or one that is not loaded. With duplicate codes the first one is taken.
const PromotionScheme *PromotionSlip::scheme(const QString &code) const
{
    if (code.trimmed().isEmpty())
        return nullptr;
    for (const PromotionScheme &s : schemes)
        if (sameCode(s.code, code))
            return &s;
    return nullptr;
}

// Returns the enabled schemes of the department and those for "ALL", ordered by code. An end
// stored as midnight covers its whole day: with JZSJ 10 May 00:00 and now 10 May 18:00, the bound
// compared is 9 May 18:00, so the scheme still holds.
QList<PromotionScheme> SchemesInForce(const db::Connection &connection, const QString &department, const QDateTime &now)
{
    QList<PromotionScheme> out;
    // "now between QSSJ and JZSJ + 1 day" with the day moved onto the bound side, on both engines.
    QSqlQuery q = connection.query(
        QStringLiteral("select * from BM_ZPCX where (BMBM=? or BMBM=?) and QSSJ<=? and JZSJ>=? and QY_FLAG=? order by BM"),
        {QStringLiteral("ALL"), department, now, now.addDays(-1), QStringLiteral("T")});
    while (q.next()) {
        PromotionScheme s;
        s.code = columnText(q, "BM");
        s.combination = columnText(q, "LX") == QLatin1String("1");
        // Anything but "0" admits the customer group, an empty column included, so a scheme is
        // closed to a group only by an explicit "0".
        s.forOrdinary = columnText(q, "PTKH") != QLatin1String("0");
        s.forMembers = columnText(q, "HYKH") != QLatin1String("0");
        s.quantityThreshold = column(q, "MZSL");
        s.amountThreshold = column(q, "MZJE");
        s.giftQuantity = column(q, "ZSSL");
        s.amountOff = column(q, "ZSJE");
        s.rateOff = column(q, "ZSZK");
        s.wholeMultiples = columnText(q, "YQFB").compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
        s.giftDrug = columnText(q, "ZPBM");
        s.giftDrugQuantity = column(q, "ZPSL");
        // The three amount and reduction columns fill parallel arrays: tierOff[i] is what reaching
        // tierAmount[i] gives. CombinationReduction depends on the indexes matching.
        const char *amounts[] = {"JE1", "JE2", "JE3"};
        const char *offs[] = {"ZS1", "ZS2", "ZS3"};
        for (int i = 0; i < 3; ++i) {
            s.tierAmount[i] = column(q, amounts[i]);
            s.tierOff[i] = column(q, offs[i]);
        }
        out << s;
    }
    return out;
}

QString DrugScheme(const db::Connection &connection, const QString &department, const QString &drug)
{
    QString all, own;
    connection.read(QStringLiteral("select BMBM,ZPCX from YP_ZPCX where (BMBM=? or BMBM=?) and YPBM=? order by BMBM"),
                    {QStringLiteral("ALL"), department, drug}, [&](QSqlQuery &q) {
                        while (q.next()) {
                            if (columnText(q, "BMBM") == QLatin1String("ALL"))
                                all = columnText(q, "ZPCX");
                            else
                                own = columnText(q, "ZPCX");
                        }
                    });
    // The department's own scheme wins over the one for "ALL". An own row with an empty ZPCX does
    // not switch the general scheme off, because empty falls back to it.
    return own.isEmpty() ? all : own;
}

// Works from the selling line under the cursor and does nothing on a gift line or a line without
// drug or scheme code. It deletes the gifts of the same drug and those of the scheme's gift drug
// tied to this one.
void RemoveGiftLines(PromotionSlip &slip)
{
    db::Dataset &lines = *slip.lines;
    if (lines.IsEmpty())
        return;
    const QString drug = text(lines, "YPBM").trimmed();
    const QString code = text(lines, "ZPCX").trimmed();
    if (drug.isEmpty() || flag(lines, "ZP") || code.isEmpty())
        return;
    const PromotionScheme *scheme = slip.scheme(code);
    // When the scheme is no longer among the loaded ones its gift drug is unknown, so only gift
    // lines of the same drug are removed.
    const QString giftDrug = scheme ? scheme->giftDrug : QString();
    postIfEditing(lines);
    KeepLine keep(lines);
    deleteLines(lines, [&](const LineAt &l) {
        if (!l.flag("ZP"))
            return false;
        return sameCode(l.text("YPBM"), drug) || (!giftDrug.isEmpty() && lineOfOtherDrug(l, drug, giftDrug));
    });
}

// Brings the gift of the current line's drug in step with what is on the slip. It recomputes from
// the totals and does not add to the earlier result, so it can be run again after each change of
// quantity or amount.
void ApplySingleItemPromotion(PromotionSlip &slip)
{
    db::Dataset &lines = *slip.lines;
    if (lines.IsEmpty() || flag(lines, "ZP"))
        return;
    const PromotionScheme *scheme = slip.scheme(text(lines, "ZPCX"));
    if (!scheme || scheme->combination || scheme->excludes(slip.member))
        return;
    if (core::isZero(scheme->quantityThreshold + scheme->amountThreshold, 4))
        return;
    const QString drug = text(lines, "YPBM").trimmed();
    if (drug.isEmpty())
        return;
    postIfEditing(lines);
    // Read while the cursor is still on the selling line; the gift line becomes current further
    // down.
    const double priceWithTax = number(lines, "DJ_HS");
    double quantity = 0, amount = 0;
    for (int row = 0; row < lines.RecordCount(); ++row) {
        const LineAt l(lines, row);
        // All selling lines of the drug count together, so two lines of 6 reach a threshold of 10.
        // Gift lines are left out, otherwise a gift would help to earn the next one and a negative
        // reduction would lower the amount.
        if (sameCode(l.text("YPBM"), drug) && !l.flag("ZP")) {
            quantity += l.number("SL");
            amount += l.number("HJ");
        }
    }
    // The small tolerance absorbs binary rounding in the sums: 0.7 + 0.1 comes out just under 0.8
    // and must still reach a threshold of 0.8.
    const bool byQuantity = scheme->quantityThreshold > 0 && quantity >= scheme->quantityThreshold - 1e-9;
    const bool byAmount = scheme->amountThreshold > 0 && amount >= scheme->amountThreshold - 1e-9;
    // A slip that has fallen below the threshold, such as from 10 to 9 with a threshold of 10,
    // loses the gift an earlier run gave it.
    if (!byQuantity && !byAmount) {
        RemoveGiftLines(slip);
        return;
    }
    KeepLine keep(lines);
    // Counts how many full thresholds were reached, by quantity when both conditions hold. A
    // quantity of 25 with a threshold of 10 gives 2.
    const double multiple = byQuantity ? std::floor(quantity / scheme->quantityThreshold + 1e-9)
                                       : std::floor(amount / scheme->amountThreshold + 1e-9);

    // These three benefits sit on a gift line of the same drug and end the function, so a gift of
    // another drug is given only by a scheme that has none of them.
    if (scheme->giftQuantity > 0 || scheme->amountOff > 0 || scheme->rateOff > 0) {
        if (!sameDrugGiftLine(slip, drug))
            return;
        // Free goods carry a quantity and zero amounts; a reduction, in the other branch, carries
        // zero quantity and a negative amount. A free quantity takes precedence over both kinds of
        // reduction.
        if (scheme->giftQuantity > 0) {
            setQuantity(slip, scheme->giftQuantity * multiple);
            for (const char *f : {"JE", "SE", "HJ"})
                lines.FieldByName(QLatin1String(f)).SetAsFloat(0);
        } else {
            for (const char *f : {"XS", "SL"})
                lines.FieldByName(QLatin1String(f)).SetAsFloat(0);
            double off = 0;
            if (scheme->amountOff > 0)
                off = amountValue(scheme->amountOff * multiple);
            // The rate is a fraction and replaces a fixed reduction when both are set. With rate
            // 0.1, threshold 10, price 5 and 25 pieces, whole multiples give 0.1 × 2 × 10 × 5 =
            // 10, while the full amount of 125 gives 12.5.
            if (scheme->rateOff > 0)
                off = amountValue(scheme->wholeMultiples
                                      ? scheme->rateOff * multiple * scheme->quantityThreshold * priceWithTax
                                      : amount * scheme->rateOff);
            lines.FieldByName(QStringLiteral("JE")).SetAsFloat(-off);
            lines.FieldByName(QStringLiteral("SE")).SetAsFloat(0);
            lines.FieldByName(QStringLiteral("HJ")).SetAsFloat(-off);
        }
        postIfEditing(lines);
        return;
    }
    if (scheme->giftDrug.isEmpty())
        return;
    const std::optional<QSqlRecord> gift = drugRow(*slip.connection, scheme->giftDrug);
    if (!gift)
        return; // a gift drug that no longer exists gives nothing
    // A gift line already there keeps its batch, warehouse and price; only its quantity is set
    // again and its amounts recalculated.
    if (findLine(lines, [&](const LineAt &l) { return lineOfOtherDrug(l, drug, scheme->giftDrug); })) {
        lines.Edit();
    } else {
        if (!slip.appendLine())
            return;
        fillTiedLine(slip, *gift, drug);
        lines.FieldByName(QStringLiteral("JF")).SetAsString(QStringLiteral("F"));
        lines.FieldByName(QStringLiteral("ZP")).SetAsString(kGift);
        lines.FieldByName(QStringLiteral("DZ")).SetAsString(QStringLiteral("F"));
        // The gift is priced from the department's price or the retail price alone: the other
        // sources stay 0, the customer discount is 100 and there is no surcharge.
        PriceSources sources;
        sources.departmentPrice = core::GetDepartmentPrice(slip.department, scheme->giftDrug, slip.priceColumn, 0);
        sources.retailPrice = recordNumber(*gift, "LSJ");
        sources.listPrice = core::GetDepartmentPrice(slip.department, scheme->giftDrug, QStringLiteral("LSJ"),
                                                     sources.retailPrice);
        ApplyLinePrice(lines, NewLinePrice(sources, false, false, 100, 0));
    }
    setQuantity(slip, multiple * scheme->giftDrugQuantity);
    core::RecalcLinePrices(QStringLiteral("SJ"), lines, false, 0, 0);
    postIfEditing(lines);
}

void ReapplySingleItemPromotions(PromotionSlip &slip)
{
    db::Dataset &lines = *slip.lines;
    // Lines without schemes (a return's) have no gifts to follow.
    if (lines.IsEmpty() || !lines.FindField(QStringLiteral("ZPCX")))
        return;
    postIfEditing(lines);
    KeepLine keep(lines);
    // The XH values are collected first because each application may append or delete lines, which
    // would upset a loop by position. A line that has disappeared meanwhile is skipped by
    // seekLine.
    QVariantList promoted;
    for (int row = 0; row < lines.RecordCount(); ++row) {
        const LineAt l(lines, row);
        if (!l.flag("ZP") && !l.text("ZPCX").isEmpty() && !l.text("YPBM").isEmpty())
            promoted << l.value("XH");
    }
    for (const QVariant &xh : std::as_const(promoted))
        if (seekLine(lines, xh))
            ApplySingleItemPromotion(slip);
}

// Sums the reductions of all combination schemes open to this kind of customer. Each scheme adds
// up JE over the lines carrying its code, whatever their drug, and contributes at most one tier.
double CombinationReduction(const QList<PromotionScheme> &schemes, db::Dataset &lines, bool member)
{
    double total = 0;
    postIfEditing(lines);
    for (const PromotionScheme &scheme : schemes) {
        if (!scheme.combination || scheme.excludes(member))
            continue;
        double sum = 0;
        for (int row = 0; row < lines.RecordCount(); ++row) {
            const LineAt l(lines, row);
            if (sameCode(l.text("ZPCX"), scheme.code))
                sum += l.number("JE");
        }
        if (sum <= 0)
            continue;
        // Starts from the last tier and stops at the first one reached, so tiers are expected in
        // rising order. With 100, 200 and 300 giving 5, 15 and 30, a sum of 250 gives 15. Tiers
        // with amount 0 are unused.
        for (int tier = 2; tier >= 0; --tier) {
            if (scheme.tierAmount[tier] > 0 && sum >= scheme.tierAmount[tier] - 1e-9) {
                total += scheme.tierOff[tier];
                break;
            }
        }
    }
    return core::RoundMoney(QStringLiteral("调减"), total);
}

// Creates or refreshes the component lines of the bundle drug under the cursor. Components are
// found by SSYP and drug code; for those already present the quantity and price are worked out
// anew, while batch and warehouse stay.
void ApplyBundle(PromotionSlip &slip)
{
    db::Dataset &lines = *slip.lines;
    if (lines.IsEmpty() || !flag(lines, "KB"))
        return;
    const QString master = text(lines, "YPBM").trimmed();
    if (master.isEmpty())
        return;
    const db::Connection &c = *slip.connection;
    struct Item
    {
        QSqlRecord drug;
        double perUnit = 0, price = 0;
    };
    QList<Item> items;
    {
        QSqlQuery q = c.query(QStringLiteral("select Y.*,K.KBSL,K.KBJG from BM_YP Y,YP_KB K where Y.BM=K.KBBM and "
                                             "K.YPBM=? order by K.XH,K.KBBM"),
                              {master});
        while (q.next())
            items << Item{q.record(), column(q, "KBSL"), column(q, "KBJG")};
    }
    if (items.isEmpty())
        return;
    postIfEditing(lines);
    KeepLine keep(lines);
    double quantity = 0;
    for (int row = 0; row < lines.RecordCount(); ++row) {
        const LineAt l(lines, row);
        // A bundle may list its own master as a component. Such a line has the master in both YPBM
        // and SSYP and is not counted, otherwise each run would raise the quantity it is computed
        // from.
        if (sameCode(l.text("YPBM"), master) && !sameCode(l.text("SSYP"), master))
            quantity += l.number("SL");
    }
    for (const Item &item : std::as_const(items)) {
        const QString code = recordText(item.drug, "BM");
        if (findLine(lines, [&](const LineAt &l) {
                return sameCode(l.text("SSYP"), master) && sameCode(l.text("YPBM"), code);
            })) {
            lines.Edit();
            // An existing line gets its tax rate again from the drug row; for a new line
            // fillTiedLine does this with the same fallback.
            double rate = recordNumber(item.drug, "RT");
            if (core::isZero(rate, 4) && core::Settings().DefaultTaxRate > 0)
                rate = core::Settings().DefaultTaxRate;
            lines.FieldByName(QStringLiteral("RT")).SetAsFloat(rate);
        } else {
            if (!slip.appendLine())
                return;
            fillTiedLine(slip, item.drug, master);
            lines.FieldByName(QStringLiteral("JFGZ")).SetAsString(recordText(item.drug, "JFGZ"));
            const struct
            {
                const char *line, *drug;
            } flags[] = {{"JF", "JF_FLAG"}, {"ZP", "ZP_FLAG"}, {"DZ", "DZ_FLAG"}};
            for (const auto &f : flags) {
                const QString v = recordText(item.drug, f.drug);
                // Flags missing on the drug become "F". They must be set before the pricing below,
                // which reads DZ and JF back from the line.
                lines.FieldByName(QLatin1String(f.line)).SetAsString(v.isEmpty() ? QStringLiteral("F") : v);
            }
        }
        // Clears list prices left by an earlier run before the line is priced again.
        lines.FieldByName(QStringLiteral("YJ")).Clear();
        lines.FieldByName(QStringLiteral("YJ_HS")).Clear();
        setQuantity(slip, quantity * item.perUnit);
        lines.FieldByName(QStringLiteral("DJ_LSJ")).SetAsFloat(recordNumber(item.drug, "LSJ"));
        lines.FieldByName(QStringLiteral("DJ_ZDJ")).SetAsFloat(recordNumber(item.drug, "ZDJ"));
        lines.FieldByName(QStringLiteral("DJ_ZGJ")).SetAsFloat(recordNumber(item.drug, "ZGJ"));
        // When the slip asks for last prices and the core finds one above zero, the line is
        // recalculated from its quantity and the other price sources are not consulted.
        if (slip.lastPrice && core::GetLastSalePrice(*slip.header, lines) > 0) {
            bool on = true;
            core::RecalcPrescriptionLine(QStringLiteral("XS"), lines, on, slip.doses);
            postIfEditing(lines);
            continue;
        }
        PriceSources sources;
        sources.promotionPrice = core::GetPromotionPrice(slip.department, code, slip.priceColumn, slip.date);
        // A price set in the bundle, KBJG, stands in for the department's price; zero or less
        // means the component has none of its own.
        sources.departmentPrice = item.price > 0 ? item.price
                                                 : core::GetDepartmentPrice(slip.department, code, slip.priceColumn, 0);
        sources.retailPrice = recordNumber(item.drug, "LSJ");
        sources.listPrice = core::GetDepartmentPrice(slip.department, code, QStringLiteral("LSJ"), sources.retailPrice);
        ApplyLinePrice(lines, NewLinePrice(sources, flag(lines, "DZ"), flag(lines, "JF"), slip.customerDiscount,
                                           slip.surcharge));
        core::RecalcLinePrices(QStringLiteral("SJ"), lines, false, 0, 0);
        postIfEditing(lines);
    }
}

// Turns a points rule into points. The first character picks the kind, the number starts at the
// third: "1-20" gives one point per 20 of amount, so 100 gives 5; "2-3" gives 3 per unit; "3-5"
// gives 5 percent of the amount, so 200 gives 10; "4-5" does the same with the margin.
LinePoints PointsOfRule(const QString &rule, double quantity, double amount, double margin, int pointsDecimals)
{
    LinePoints out;
    const QString r = rule.trimmed();
    if (!r.contains(QLatin1Char('-')))
        return out;
    // Set before the number is checked: a text with a dash counts as a rule even when its number
    // is unreadable or not positive, and then earns no computed points.
    out.ruled = true;
    bool ok = false;
    // At most ten characters are read, and a text too short to hold a number fails the conversion.
    // The check that follows also keeps kind 1 from dividing by zero.
    const double n = r.mid(2, 10).trimmed().toDouble(&ok);
    if (!ok || n <= 0)
        return out;
    double points = 0;
    switch (r.at(0).unicode()) {
    case '1':
        points = amount / n;
        break;
    case '2':
        points = n * quantity;
        break;
    case '3':
        points = n * amount / 100;
        break;
    case '4':
        points = n * margin / 100;
        break;
    default:
        return out;
    }
    out.extra = core::RoundValue(pointsDecimals, QStringLiteral("积分合计"), points);
    return out;
}

} // namespace lumora::sales
