/*
 * Checks purchase limits on sales lines, puts a stored prescription onto a slip, and writes or
 * removes the prescription record that accompanies an audited sale. The limit checks add up line
 * quantities, for ephedrine-class drugs together with the buyer's audited sales of the day, and
 * answer with a message or an empty string. Linking runs its checks before it writes anything,
 * then replaces the slip's prescription lines and moves every price to the new surcharge. Posting
 * depends on the ZDSC mark, which separates generated records from genuine prescriptions, and on
 * the header's ID_CFD, which ties the slip to its record.
 */
#include "sales/lines/prescriptions.h"

#include "core/dm.h"
#include "core/figures/expiry.h"
#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/session/errors.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/allocation.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "sales/lines/dataset_helpers.h"
#include "sales/lines/pricing.h"

#include <QSqlQuery>

#include <algorithm>
#include <vector>

namespace lumora::sales {

using namespace detail;

namespace {

// The LX value a wholesale header must have before a prescription record is generated for it.
const QString kRetailKind = QStringLiteral("零售");

// Judges the row the cursor stands on, so callers move the cursor first.
bool ephedrine(const db::Dataset &lines)
{
    return text(lines, "TSFL").trimmed() == kEphedrineClass;
}

// Amounts that vanish at four decimals count as nothing: 0.00001 is not positive, 0.001 is.
bool positive(double value)
{
    return value > 0 && !core::isZero(value, 4);
}

QString plain(double value)
{
    return db::convert::floatText(value);
}

// Follows the same rule as the function of this name in line entry. The two have to agree, or
// linked lines and typed lines would be worked out from different price columns.
QString anchorColumn()
{
    const QString track = core::Settings().SalePriceTrack.trimmed().toUpper();
    return track.isEmpty() ? QStringLiteral("DJ") : track;
}

// The counterpart of flag() for a query value: "t " is true, and any other text than T is false.
bool isTrue(const QVariant &value)
{
    return db::convert::toText(value).trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- Purchase limit ----------------------------------------------------------------------------------

double TodaysEphedrineQuantity(const db::Connection &c, const QString &idNumber)
{
    // Without an identity number there is nobody to add up for, so the slip is judged on its own
    // quantity.
    if (idNumber.trimmed().isEmpty())
        return 0;
    // A range on RQ rather than a function of it, so the (SFZH, RQ) index answers.
    const db::Dialect &d = c.dialect();
    // The range starts with today and stops before tomorrow, so every time of day falls inside it.
    // SH restricts the sum to audited slips.
    const QString sql = QStringLiteral("select sum(M.SL) from XSD_ZB Z,XSD_MX M where Z.ID=M.ID and Z.SFZH=? "
                                       "and M.TSFL=? and Z.RQ>=%1 and Z.RQ<%2 and Z.SH=?")
                            .arg(d.today(), d.addDays(d.today(), QStringLiteral("1")));
    return db::convert::toFloat(c.scalar(sql, {idNumber, kEphedrineClass, QStringLiteral("T")}));
}

// The figures are total, today's part and this slip's part. With a limit of 2, 1 bought today and
// 3 on the slip, it reports 4, 1 and 3.
QString PurchaseLimitMessage(const QString &drugName, bool isEphedrine, double limit, double today, double slip,
                             const QString &unit)
{
    QString m = QStringLiteral("[") + drugName + QStringLiteral("]");
    if (isEphedrine)
        m += QStringLiteral("属于含麻黄碱类复方制剂,每日");
    m += QStringLiteral("限购") + plain(limit) + unit + QStringLiteral("，实际购买") + plain(slip + today) + unit
        + QStringLiteral("。\r其中：本日购买") + plain(today) + unit + QStringLiteral("，本次购买") + plain(slip) + unit
        + QStringLiteral("。\r");
    // What may still be bought is the limit less today's audited purchases, without the slip
    // itself: limit 2 and 1 today leave 1. Rounding comes first, so a tiny remainder of the
    // subtraction is not offered as a quantity.
    const double left = core::roundHalfAway(limit - today, 4);
    m += positive(left) ? QStringLiteral("本次最多允许购买") + plain(left) + unit + QStringLiteral("。")
                        : QStringLiteral("本日已不能再购买该药品。");
    return m;
}

// Judges the current line's drug but adds up the whole slip, and puts the cursor back afterwards.
// An empty result means no limit applies or the quantity is within it.
QString PurchaseLimitRefusal(const db::Connection &c, const db::Dataset &header, db::Dataset &lines)
{
    if (!lines.Active() || lines.IsEmpty() || text(lines, "YPBM").isEmpty())
        return {};
    const bool isEphedrine = ephedrine(lines);
    // A limit stored on the line goes before the general one. The general limit steps in for
    // ephedrine-class drugs whose XGSL is 0.
    double limit = number(lines, "XGSL");
    if (isEphedrine && core::isZero(limit, 4))
        limit = kEphedrineDailyLimit;
    if (!positive(limit))
        return {};
    // Taken before the loop moves the cursor, since the message speaks of the line the operator is
    // on.
    const QString drug = text(lines, "YPBM"), name = text(lines, "YPMC"), unit = text(lines, "JLDW");
    double slip = 0;
    {
        KeepRecNo keep(lines);
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            // Ephedrine-class lines count together whatever their drug, so two such drugs with 1
            // and 2 make 3. For other drugs the lines with the same code are added.
            if (isEphedrine ? ephedrine(lines) : text(lines, "YPBM") == drug)
                slip += number(lines, "SL");
        }
    }
    slip = core::roundHalfAway(slip, 4);
    // An ordinary limit holds per slip. Just the ephedrine class also counts earlier sales of the
    // day.
    const double today = isEphedrine ? TodaysEphedrineQuantity(c, text(header, "SFZH")) : 0;
    // Reaching the limit exactly is allowed. The zero test covers binary fractions: 0.2 on the
    // slip and 0.1 today add up to slightly more than 0.3 and still pass a limit of 0.3.
    if (slip + today <= limit || core::isZero(slip + today - limit, 4))
        return {};
    return PurchaseLimitMessage(name, isEphedrine, limit, today, slip, unit);
}

// Empties the quantity of the current line when the limit is exceeded and hands the message back
// for display. The line is not put into edit here, so it has to be in edit already.
QString ApplyPurchaseLimit(const db::Connection &c, const db::Dataset &header, db::Dataset &lines, int doses)
{
    const QString refusal = PurchaseLimitRefusal(c, header, lines);
    if (refusal.isEmpty())
        return {};
    bool on = true;
    lines.FieldByName(QStringLiteral("XS")).Clear();
    // The quantity and the amounts follow the emptied XS.
    core::RecalcPrescriptionLine(QStringLiteral("XS"), lines, on, doses);
    core::SyncDosePackQuantities(QStringLiteral("XS"), lines, doses);
    postIfEditing(lines);
    return refusal;
}

// Checks the slip as a whole against the general daily limit, without looking at a line's own
// XGSL. The first ephedrine-class line lends its name and unit to the message for all of them.
QString EphedrineAuditRefusal(const db::Connection &c, const db::Dataset &header, db::Dataset &lines)
{
    double slip = 0;
    QString name, unit;
    {
        KeepRecNo keep(lines);
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            if (!ephedrine(lines))
                continue;
            slip += number(lines, "SL");
            if (name.isEmpty()) {
                name = text(lines, "YPMC");
                unit = text(lines, "JLDW");
            }
        }
    }
    // A slip without such drugs, or with a sum of 0 or less, is settled without asking the
    // database.
    if (!positive(slip))
        return {};
    // The slip under audit is unaudited, so today's audited sales never count it twice.
    const double today = TodaysEphedrineQuantity(c, text(header, "SFZH"));
    if (slip + today <= kEphedrineDailyLimit || core::isZero(slip + today - kEphedrineDailyLimit, 4))
        return {};
    return PurchaseLimitMessage(name, true, kEphedrineDailyLimit, today, core::roundHalfAway(slip, 4), unit);
}

// ---- Linking a prescription --------------------------------------------------------------------------

namespace {
// A single shared object, built on first use, so registering windows does not depend on the order
// in which static objects start up.
PrescriptionWindows &prescriptionWindows()
{
    static PrescriptionWindows windows;
    return windows;
}
} // namespace

// Replaces the whole set. A reference obtained earlier from RegisteredPrescriptionWindows shows
// the new set, since it points at the same object.
void SetPrescriptionWindows(PrescriptionWindows windows)
{
    prescriptionWindows() = std::move(windows);
}

const PrescriptionWindows &RegisteredPrescriptionWindows()
{
    return prescriptionWindows();
}

// Goes through five steps: read the prescription, check the daily limit, write the header, replace
// the prescription lines, move all prices to the new surcharge. Leaving during the first two
// changes neither header nor lines. The outcome then has linked unset, and refusal is filled just
// for an exceeded limit.
LinkOutcome LinkPrescription(documents::DocumentEngine &engine, const PrescriptionLink &link, LineSurcharges &carried)
{
    LinkOutcome outcome;
    const db::Connection &c = engine.connection();
    db::Dataset &header = engine.header();
    db::Dataset &lines = engine.lines();
    QSqlQuery p = c.query(QStringLiteral("select XM,DZ,DH,SFZH,BL from CFD_ZB where ID=?"), {link.number});
    // A blank number and an unknown one both end without a refusal text.
    if (link.number.trimmed().isEmpty() || !p.next())
        return outcome;
    QString buyer = db::convert::toText(p.value(0)), address = db::convert::toText(p.value(1));
    QString phone = db::convert::toText(p.value(2)), idNumber = db::convert::toText(p.value(3)).trimmed();
    const double surcharge = db::convert::toFloat(p.value(4));
    p.finish();

    // The ephedrine-type drugs of the prescription count together against the buyer's day.
    struct Restricted
    {
        QString name, unit;
        double quantity = 0;
    };
    // Collected completely first, so the query is finished before the buyer is asked and the day's
    // sales are read.
    std::vector<Restricted> restricted;
    QSqlQuery r = c.query(QStringLiteral("select C.YPMC,C.JLDW,C.ZL from CFD_MX C,BM_YP Y where C.ID=? and Y.BM=C.YPBM "
                                         "and Y.TSFL=? order by C.NB"),
                          {link.number, kEphedrineClass});
    while (r.next())
        restricted.push_back({db::convert::toText(r.value(0)), db::convert::toText(r.value(1)),
                              db::convert::toFloat(r.value(2))});
    r.finish();
    double prescribed = 0;
    for (const Restricted &drug : restricted) {
        // The buyer is asked at most once, because an accepted answer fills idNumber for the
        // remaining drugs. Declining, a blank number or having no window to ask with ends the
        // linking.
        if (idNumber.isEmpty()) {
            const BuyerIdentity answer =
                link.askBuyer ? link.askBuyer(drug.name, plain(kEphedrineDailyLimit) + drug.unit) : BuyerIdentity{};
            if (!answer.accepted || answer.idNumber.trimmed().isEmpty())
                return outcome;
            buyer = answer.name;
            idNumber = answer.idNumber.trimmed();
            phone = answer.phone;
            address = answer.address;
        }
        // The sum grows from drug to drug. With a limit of 2, 1 bought today and two drugs of 1
        // each, the first passes at 2 and the second is refused at 3.
        prescribed += drug.quantity;
        const double today = TodaysEphedrineQuantity(c, idNumber);
        if (today + prescribed > kEphedrineDailyLimit && !core::isZero(today + prescribed - kEphedrineDailyLimit, 4)) {
            outcome.refusal = PurchaseLimitMessage(drug.name, true, kEphedrineDailyLimit, today, prescribed, drug.unit);
            return outcome;
        }
    }

    // Linked: the buyer and the link on the header.
    header.FieldByName(QStringLiteral("DWMC")).SetAsString(buyer);
    header.FieldByName(QStringLiteral("LXDZ")).SetAsString(address);
    header.FieldByName(QStringLiteral("LXDH")).SetAsString(phone);
    header.FieldByName(QStringLiteral("SFZH")).SetAsString(idNumber);
    header.FieldByName(QStringLiteral("ID_CFD")).SetAsString(link.number);
    postIfEditing(header);
    outcome.linked = true;
    outcome.surcharge = surcharge;

    // Holds until the function returns. Lines are deleted, filled and priced below with explicit
    // calls, and the totals are worked out once at the end.
    documents::LineEventsPaused quiet(engine);

    // The line the operator stands on takes the first drug when it is empty.
    const QVariant standing = lines.RecordCount() > 0 ? lines.FieldByName(QStringLiteral("XH")).Value() : QVariant();
    // Runs from the last row to the first, so a deletion does not shift the rows still to be
    // visited.
    for (int row = lines.RecordCount(); row >= 1; --row) {
        lines.SetRecNo(row);
        if (text(lines, "YPLX").contains(QStringLiteral("处方药"))) {
            // The surcharge record goes with its line. If it stayed and a later line received the
            // same XH, that line's price would be divided by a surcharge it never had.
            carried.remove(lines.FieldByName(QStringLiteral("XH")).AsInteger());
            lines.Delete();
        }
    }

    // A dose count of 0 or less counts as 1, or the quantities multiplied by it below would
    // vanish.
    const int doses = link.doses < 1 ? 1 : link.doses;
    const int quantityDecimals = core::Settings().QtyDecimals;
    const double wholeDiscount = number(header, "ZDZK");
    // The column order is a contract with the code below: positions 0 to 22 pair with lineColumns,
    // and 23 to 27 are read by number as JJ, CCTJ, RT, LSJ and ZL. A new column also changes the
    // count of 28 in the reading loop.
    QSqlQuery drugs = c.query(QStringLiteral("select Y.BM,Y.TM,Y.MC,Y.GG,Y.JXMC,Y.CDMC,Y.SCCJ,Y.PZWH,Y.JLDW,Y.MJSL,"
                                             "Y.YXQX,Y.JXQX,Y.JFGZ,Y.XGSL,Y.YXFL,Y.TSFL,Y.YPLX,Y.KB_FLAG,Y.JF_FLAG,"
                                             "Y.ZP_FLAG,Y.DZ_FLAG,Y.CB_FLAG,Y.JG_FLAG,Y.JJ,Y.CCTJ,Y.RT,Y.LSJ,C.ZL "
                                             "from BM_YP Y,CFD_MX C where Y.BM=C.YPBM and C.ID=? order by C.NB"),
                              {link.number});
    std::vector<QVariantList> rows;
    while (drugs.next()) {
        QVariantList v;
        for (int i = 0; i < 28; ++i)
            v << drugs.value(i);
        rows.push_back(v);
    }
    drugs.finish();
    const char *lineColumns[] = {"YPBM", "YPTM", "YPMC", "YPGG", "JXMC", "CDMC", "SCCJ", "PZWH", "JLDW", "MJSL",
                                 "YXQX", "JXQX", "JFGZ", "XGSL", "YXFL", "TSFL", "YPLX", "KB",   "JF",   "ZP",
                                 "DZ",   "CB",   "JG"};
    // The line the operator stood on may have been deleted above. It is reused when it still
    // exists and holds no drug; otherwise every part gets a new line.
    bool reuseStanding = standing.isValid() && lines.Locate(QStringLiteral("XH"), {standing})
        && text(lines, "YPBM").trimmed().isEmpty();
    for (const QVariantList &v : rows) {
        const QString drug = db::convert::toText(v[0]);
        const QString costMethod = db::convert::toText(v[21]).trimmed().toUpper();
        const double jj = db::convert::toFloat(v[23]);
        double rate = db::convert::toFloat(v[25]);
        if (core::isZero(rate, 4) && core::Settings().DefaultTaxRate > 0)
            rate = core::Settings().DefaultTaxRate;

        documents::AllocationRequest request;
        request.quantity = db::convert::toFloat(v[27]);
        request.costMethod = costMethod;
        request.doses = doses;
        request.quantityDecimals = quantityDecimals;
        request.purchasePrice = jj;
        // The quantity the stock does not cover is costed at the drug's JJ too.
        request.restCost = jj;
        QString code, name;
        core::GetDefaultWarehouse(code, name, link.owningDepartment, db::convert::toText(v[24]));
        // The warehouse given with the link steps in when no default is found for the department
        // and drug.
        if (code.isEmpty()) {
            code = link.warehouse;
            name = link.warehouseName;
        }
        request.fallbackWarehouse = code;
        request.fallbackWarehouseName = name;
        request.fallbackLocation = core::GetGoodsLocation(link.owningDepartment, code, drug, QString(), QString(), 1);
        const QList<documents::BatchRow> batches =
            documents::SaleableBatches(c, link.owningDepartment, drug, link.businessDate);
        const QList<documents::LineSplit> splits = documents::PlaceOnBatches(batches, request);

        // One drug can end on several lines, one for each part the allocation returns.
        for (const documents::LineSplit &s : std::as_const(splits)) {
            // The empty line is used for the first part of the first drug and then the switch is
            // off, so the next part cannot overwrite it.
            if (reuseStanding) {
                lines.Locate(QStringLiteral("XH"), {standing});
                lines.Edit();
                reuseStanding = false;
            } else {
                lines.Append();
                // Has to follow Append directly: the surcharge loop and the carried map recognise
                // a line by its XH.
                engine.numberNewLine(wholeDiscount);
            }
            for (int i = 0; i < int(std::size(lineColumns)); ++i)
                lines.FieldByName(QLatin1String(lineColumns[i])).SetValue(v[i]);
            for (const char *f : {"JF", "DZ", "ZP", "KB", "JG"})
                if (text(lines, f).isEmpty())
                    lines.FieldByName(QLatin1String(f)).SetAsString(QStringLiteral("F"));
            lines.FieldByName(QStringLiteral("RT")).SetAsFloat(rate);
            lines.FieldByName(QStringLiteral("DJ_LSJ")).SetAsFloat(db::convert::toFloat(v[26]));
            lines.FieldByName(QStringLiteral("DJ_ZDJ")).SetAsFloat(core::GetDrugColumn(QStringLiteral("ZDJ"), drug));
            lines.FieldByName(QStringLiteral("DJ_ZGJ")).SetAsFloat(core::GetDrugColumn(QStringLiteral("ZGJ"), drug));
            lines.FieldByName(QStringLiteral("SCPH")).SetAsString(s.batch);
            lines.FieldByName(QStringLiteral("SCRQ")).SetValue(s.made);
            lines.FieldByName(QStringLiteral("YXQZ")).SetValue(s.expires);
            lines.FieldByName(QStringLiteral("CKBM")).SetAsString(s.warehouse);
            lines.FieldByName(QStringLiteral("CKMC")).SetAsString(s.warehouseName);
            lines.FieldByName(QStringLiteral("HWBH")).SetAsString(s.location);
            lines.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(s.cost);
            lines.FieldByName(QStringLiteral("XS")).SetAsFloat(s.quantity);
            // ZL is prescribed per dose, so the line total multiplies it: 1.5 with 7 doses gives
            // 10.5, rounded to the quantity decimals.
            lines.FieldByName(QStringLiteral("SL"))
                .SetAsFloat(core::RoundValue(quantityDecimals, QStringLiteral("实际数量(数量×付数)"), s.quantity * doses));
            // The new-line price without the special price; the surcharge comes below for all lines.
            PriceSources sources = LookUpPriceSources(header, lines, link.owningDepartment, link.priceColumn, false);
            sources.bargainPrice = 0;
            const LinePrice price = NewLinePrice(sources, flag(lines, "DZ"), flag(lines, "JF"), link.customerDiscount, 0);
            ApplyLinePrice(lines, price);
            bool on = true;
            core::RecalcPrescriptionLine(anchorColumn(), lines, on, 0);
            core::SyncDosePackQuantities(QStringLiteral("XS"), lines, doses);
            lines.Post();
        }
    }

    // Every line's price with the new surcharge instead of the one it carries.
    const QString anchor = anchorColumn();
    // Visits all lines with a drug, also those that were on the slip before, because the surcharge
    // belongs to the whole slip.
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        if (text(lines, "YPBM").isEmpty())
            continue;
        const int xh = lines.FieldByName(QStringLiteral("XH")).AsInteger();
        const double before = carried.value(xh, 0);
        // Takes the old surcharge out before the new one goes in. A price of 11 carrying 10
        // percent goes back to 10, and with a new surcharge of 20 becomes 12. A line not in the
        // map counts as carrying 0.
        const double base = number(lines, anchor.toLatin1().constData()) / (1 + before / 100);
        lines.FieldByName(anchor).SetAsFloat(core::RoundValue(core::Settings().PriceDecimals, QStringLiteral("单价"),
                                                              base * (1 + surcharge / 100)));
        // Lines without the DZ flag are worked out at 100, that is without the customer's
        // discount.
        const double discount = flag(lines, "DZ") ? link.customerDiscount : 100;
        core::RecalcLinePrices(QStringLiteral("SJ"), lines, true, discount, core::Settings().DefaultTaxRate);
        lines.Post();
        // The map has to match what the price now contains, since the next linking divides by it.
        // A zero surcharge is kept as no entry.
        if (positive(surcharge))
            carried.insert(xh, surcharge);
        else
            carried.remove(xh);
    }
    // The rows have changed, so the cursor goes to the last line instead of back to a remembered
    // row.
    if (lines.RecordCount() > 0)
        lines.SetRecNo(lines.RecordCount());
    RecalcSlipTotals(header, lines);
    postIfEditing(header);
    return outcome;
}

// ---- The automatic prescription record -----------------------------------------------------------------

bool AutomaticPrescriptionsOn(bool counter)
{
    // Counter and wholesale slips have separate switches. Without the data module or its ini file
    // the answer is no.
    return core::FormDM && core::FormDM->DefaultIni
        && core::FormDM->DefaultIni->ReadBool(QStringLiteral("GSP"),
                                              counter ? QStringLiteral("GenerateCFD_QT") : QStringLiteral("GenerateCFD_HT"),
                                              false);
}

// True at the first line that asks for a record. The cursor returns to its row on every way out.
bool NeedsAutomaticPrescription(const db::Dataset &header, db::Dataset &lines, const AutomaticPrescriptionRule &rule)
{
    if (!AutomaticPrescriptionsOn(rule.counter))
        return false;
    // At the counter the caller states whether the sale is retail; on a wholesale slip the
    // header's LX decides.
    if (rule.counter ? !rule.saleTypeRetail : text(header, "LX").trimmed() != kRetailKind)
        return false;
    KeepRecNo keep(lines);
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        const QString kind = text(lines, "YPLX").trimmed();
        // The counter accepts any part of the joined text, so a YPLX of "处方药" alone counts, while
        // wholesale wants one of the two full names. The test for empty is needed because every
        // string contains the empty one.
        const bool prescriptionDrug = rule.counter
            ? !kind.isEmpty() && QStringLiteral("单轨制处方药、双轨制处方药").contains(kind)
            : kind == QStringLiteral("单轨制处方药") || kind == QStringLiteral("双轨制处方药");
        if (prescriptionDrug && positive(number(lines, "SL")))
            return true;
    }
    return false;
}

namespace {

// A stored prescription that is not a sale's automatic record.
bool genuinePrescription(const db::Connection &c, const QString &number)
{
    // False for a blank number, for one not stored and for a record with ZDSC T. The callers then
    // treat the slip as having no prescription of its own.
    if (number.trimmed().isEmpty())
        return false;
    QSqlQuery q = c.query(QStringLiteral("select ZDSC from CFD_ZB where ID=?"), {number});
    return q.next() && !isTrue(q.value(0));
}

QString templateNumber()
{
    return core::FormDM && core::FormDM->DefaultIni
        ? core::FormDM->DefaultIni->ReadString(QStringLiteral("CFD"), QStringLiteral("DefaultID")).trimmed()
        : QString();
}

// The slip's number, or the next free one of its prefix when a prescription holds it.
QString freePrescriptionNumber(const db::Connection &c, const QString &slipNumber)
{
    auto taken = [&](const QString &n) {
        return c.scalar(QStringLiteral("select count(*) from CFD_ZB where ID=?"), {n}).toInt() > 0;
    };
    if (!taken(slipNumber))
        return slipNumber;
    const int width = 4;
    // With AB0012 taken, AB0013 and AB0014 are tried in turn. The lower bound of 0 matters for
    // numbers shorter than four characters, because left() with a negative length returns the
    // whole string.
    const QString prefix = slipNumber.left(std::max<qsizetype>(0, slipNumber.size() - width));
    bool numeric = false;
    int counter = slipNumber.right(width).toInt(&numeric);
    // A tail that is not a number starts the count at 0001. Past 9999 the number grows to five
    // digits, since rightJustified does not cut.
    if (!numeric)
        counter = 0;
    for (int next = counter + 1;; ++next) {
        const QString candidate = prefix + QString::number(next).rightJustified(width, QLatin1Char('0'));
        if (!taken(candidate))
            return candidate;
    }
}

} // namespace

// Lets a caller learn of a missing template before posting, where the same condition throws. A
// slip that needs no record, or has a genuine prescription, passes without a template.
QString PrescriptionTemplateRefusal(const db::Connection &c, const db::Dataset &header, db::Dataset &lines,
                                    const AutomaticPrescriptionRule &rule)
{
    if (!NeedsAutomaticPrescription(header, lines, rule) || genuinePrescription(c, text(header, "ID_CFD")))
        return {};
    const QString number = templateNumber();
    if (number.isEmpty() || c.scalar(QStringLiteral("select count(*) from CFD_ZB where ID=?"), {number}).toInt() == 0)
        return kMissingPrescriptionTemplate;
    return {};
}

// Describes every line by name, quantity with unit, batch and expiry, joined by semicolons. An
// unreadable expiry leaves its place empty, and the cut at 250 characters can fall inside an
// entry.
QString PrescriptionContents(db::Dataset &lines)
{
    QStringList content;
    KeepRecNo keep(lines);
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        const QDate expiry = core::ExpiryDate(lines.FieldByName(QStringLiteral("YXQZ")).Value());
        content << text(lines, "YPMC") + QLatin1Char(' ') + plain(number(lines, "SL")) + text(lines, "JLDW")
                + QLatin1Char(' ') + text(lines, "SCPH") + QLatin1Char(' ')
                + (expiry.isValid() ? expiry.toString(QStringLiteral("yyyy-MM-dd")) : QString());
    }
    return content.join(QLatin1Char(';')).left(250);
}

// Serves both the audit and its cancel. A genuine prescription is marked and nothing is generated.
// Otherwise the slip's generated records are removed first, and the audit then writes a new one if
// the sale needs it, so auditing again does not pile up records.
void PostPrescriptionRecord(documents::PostingContext &context, const AutomaticPrescriptionRule &rule)
{
    db::Connection &c = context.connection();
    db::Dataset &header = context.header();
    db::Dataset &lines = context.lines();
    const QString slipNumber = text(header, "ID");
    const QString linked = text(header, "ID_CFD").trimmed();
    if (genuinePrescription(c, linked)) {
        // A genuine link stands; the audit marks it used and the cancel leaves the mark.
        if (!context.auditing())
            return;
        // Without the strict flow the mark is set whatever it was before, so one prescription may
        // serve several sales.
        if (!context.input().strictGspFlow) {
            c.execute(QStringLiteral("update CFD_ZB set YY=? where ID=?"), {QStringLiteral("T"), linked});
            return;
        }
        // Two sales never share one prescription: the mark is taken only from an unused one, or
        // again by a slip audited after its cancel while no other audited sale holds it.
        const int marked = c.execute(QStringLiteral("update CFD_ZB set YY=? where ID=? and (YY is null or YY<>?)"),
                                     {QStringLiteral("T"), linked, QStringLiteral("T")});
        // No row changed means the mark was there before. That alone is no refusal; another
        // audited slip citing the same prescription is.
        if (marked == 0
            && c.scalar(QStringLiteral("select count(*) from XSD_ZB where ID_CFD=? and ID<>? and SH=?"),
                        {linked, slipNumber, QStringLiteral("T")})
                       .toInt()
                > 0)
            throw core::BusinessError(core::kPrescriptionCitedBefore);
        return;
    }
    // With the switch off, records generated earlier stay as they are, also on a cancel.
    if (!AutomaticPrescriptionsOn(rule.counter))
        return;
    // Only generated records go; a genuine prescription of the same number stays.
    for (const QString &generated : {slipNumber, linked}) {
        if (generated.isEmpty())
            continue;
        // CFD_MX rows are deleted by number alone, so this check is what protects the lines of a
        // genuine prescription. If both numbers are the same, the second pass finds nothing left.
        if (c.scalar(QStringLiteral("select count(*) from CFD_ZB where ID=? and ZDSC=?"), {generated, QStringLiteral("T")})
                .toInt()
            == 0)
            continue;
        c.execute(QStringLiteral("delete from CFD_MX where ID=?"), {generated});
        c.execute(QStringLiteral("delete from CFD_ZB where ID=? and ZDSC=?"), {generated, QStringLiteral("T")});
    }
    // The cancel ends here. A genuine link has returned above, so the link cleared here is not one
    // to a genuine prescription.
    if (!context.auditing()) {
        if (!linked.isEmpty())
            context.setStoredHeader(QStringLiteral("ID_CFD"), QVariant());
        return;
    }
    if (!NeedsAutomaticPrescription(header, lines, rule))
        return;

    QSqlQuery t = c.query(QStringLiteral("select CFLY,CFLX,CFYS,TPRY,SFYS from CFD_ZB where ID=?"), {templateNumber()});
    if (templateNumber().isEmpty() || !t.next())
        throw core::BusinessError(kMissingPrescriptionTemplate);
    const QVariantList fromTemplate{t.value(0), t.value(1), t.value(2), t.value(3), t.value(4)};
    t.finish();
    QSqlQuery customer =
        c.query(QStringLiteral("select MC,XB,DZ,SR,DH,SJ,SFZ from BM_WLDW where BM=?"), {text(header, "DWBM")});
    // Starts as seven empty values, so a customer without a BM_WLDW row gives a record with empty
    // personal fields instead of stopping the audit.
    QVariantList person(7);
    if (customer.next())
        for (int i = 0; i < 7; ++i)
            person[i] = customer.value(i);
    customer.finish();
    // The first ten characters are read as year, month and day, which drops a time behind them. A
    // value that does not parse is stored as null.
    const QDate born = QDate::fromString(db::convert::toText(person[3]).trimmed().left(10), QStringLiteral("yyyy-MM-dd"));

    // Comes after the deletion above, so a slip audited again can get its own number back. A
    // different number is used, with a warning, when another prescription holds it.
    const QString recordNumber = freePrescriptionNumber(c, slipNumber);
    if (recordNumber != slipNumber)
        context.warn(QStringLiteral("处方单号[%1]已被使用，已改为[%2]").arg(slipNumber, recordNumber));
    const QVariant date = header.FieldByName(QStringLiteral("RQ")).Value();
    // The order has to match the column list of the insert: these fourteen, then the five template
    // values, then SFRQ, SFZT and ZDSC. The closing T for ZDSC marks the record as generated, and
    // the deletion above relies on it.
    QVariantList values{recordNumber,
                        date,
                        QStringLiteral("T"),
                        // Not a permanent prescription.
                        QStringLiteral("F"),
                        text(header, "DWBM"),
                        person[0],
                        person[1],
                        person[2],
                        born.isValid() ? QVariant(born.toString(QStringLiteral("yyyy-MM-dd"))) : QVariant(),
                        (db::convert::toText(person[4]) + QLatin1Char(' ') + db::convert::toText(person[5])).left(50),
                        person[6],
                        text(header, "BMBM"),
                        text(header, "BMMC"),
                        text(header, "ZDR")};
    values << fromTemplate << date << QStringLiteral("4") << QStringLiteral("T");
    c.execute(QStringLiteral("insert into CFD_ZB (ID,RQ,SH,YJ,BM,XM,XB,DZ,SR,DH,SFZH,BMBM,BMMC,ZDR,CFLY,CFLX,CFYS,TPRY,"
                             "SFYS,SFRQ,SFZT,ZDSC) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
              values);

    db::PreparedStatement insertLine(c, QStringLiteral("insert into CFD_MX (ID,XH,NB,YPBM,YPMC,YPGG,JXMC,CDMC,SCCJ,JLDW,ZL) "
                                                       "values (?,?,?,?,?,?,?,?,?,?,?)"));
    {
        KeepRecNo keep(lines);
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            // Every line of the slip is copied, not just the prescription drugs that made the
            // record necessary. XH and NB are taken over, so the record keeps the slip's
            // numbering.
            insertLine.exec({recordNumber, lines.FieldByName(QStringLiteral("XH")).Value(),
                             lines.FieldByName(QStringLiteral("NB")).Value(), text(lines, "YPBM"), text(lines, "YPMC"),
                             text(lines, "YPGG"), text(lines, "JXMC"), text(lines, "CDMC"), text(lines, "SCCJ"),
                             text(lines, "JLDW"), number(lines, "SL")});
        }
    }
    context.setStoredHeader(QStringLiteral("NR"), PrescriptionContents(lines));
    // A later cancel finds the record through this link, which matters when the record could not
    // take the slip's own number.
    context.setStoredHeader(QStringLiteral("ID_CFD"), recordNumber);
}

} // namespace lumora::sales
