/*
 * Fills, prices, reprices and splits the lines of a sales slip, taking drug data, stock rows and
 * settings and writing the result straight into the slip's line dataset. A new line is filled
 * first and priced second, because pricing reads the flags that filling writes. Later changes come
 * in through repricing, the quantity spread, a typed batch or a changed warehouse, and these work
 * on the row the cursor stands on, except the repricing of a whole slip, which walks the rows
 * itself. PromotionSlip carries what the steps share: datasets, connection, department, discount,
 * surcharge, doses and the negative stock permission.
 */
#include "sales/lines/line_entry.h"

#include "core/figures/line_arithmetic.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "sales/lines/dataset_helpers.h"
#include "sales/lines/pricing.h"

#include <QSqlQuery>

namespace lumora::sales {

using namespace detail;
using documents::BatchRow;

namespace {

// The price column from which a new line's arithmetic starts. The setting is trimmed and
// upper-cased, so " sj " gives "SJ", and a blank one gives "DJ".
QString anchorColumn()
{
    const QString track = core::Settings().SalePriceTrack.trimmed().toUpper();
    return track.isEmpty() ? QStringLiteral("DJ") : track;
}

// Code and name are written as a pair, so a line never shows the name of one warehouse beside the
// code of another.
void setWarehouse(db::Dataset &line, const QString &code, const QString &name)
{
    line.FieldByName(QStringLiteral("CKBM")).SetAsString(code);
    line.FieldByName(QStringLiteral("CKMC")).SetAsString(name);
}

// A batch's own stock row in the department, as typed: stopped and expired rows included so that
// their refusal can be told.
std::optional<BatchRow> typedBatchRow(const db::Connection &c, const QString &department, const QString &drug,
                                      const QString &batch)
{
    // One batch can lie in several warehouses. The row with the largest KCSL comes first, equal
    // stocks go by CKBM, and the first row alone is read.
    QSqlQuery q = c.query(QStringLiteral("select CKBM,CKMC,HWBH,SCRQ,YXQZ,YXQX,CBJJ,ZT from KC_KCDTB"
                                         " where BMBM=? and YPBM=? and SCPH=? order by KCSL desc,CKBM"),
                          {department, drug, batch});
    if (!q.next())
        return std::nullopt;
    BatchRow r;
    r.warehouse = db::convert::toText(q.value(0));
    r.warehouseName = db::convert::toText(q.value(1));
    r.location = db::convert::toText(q.value(2));
    r.batch = batch;
    r.made = q.value(3);
    r.expires = q.value(4);
    r.shelfLife = int(db::convert::toInteger(q.value(5)));
    r.cost = db::convert::toFloat(q.value(6));
    r.state = int(db::convert::toInteger(q.value(7)));
    return r;
}

} // namespace

// Works in a fixed order: drug columns, flags, batch or fallback warehouse, location, cost, tax
// rate, quantities. The later steps read the line back, so the location look-up sees the warehouse
// and batch just written.
void FillSaleLineFromDrug(PromotionSlip &slip, const db::Dataset &drug, const QString &batch,
                          const BatchChooser &chooseBatch)
{
    db::Dataset &line = *slip.lines;
    const QString code = text(drug, "BM");
    // Pairs of line column and drug column. A pair missing on either side is passed over, so a
    // look-up with fewer columns still fills the rest of the line.
    const struct
    {
        const char *line, *drug;
    } copied[] = {{"YPBM", "BM"},      {"YPTM", "TM"},       {"YPMC", "MC"},       {"YPGG", "GG"},
                  {"JXMC", "JXMC"},    {"CDMC", "CDMC"},     {"SCCJ", "SCCJ"},     {"PZWH", "PZWH"},
                  {"YXQX", "YXQX"},    {"JXQX", "JXQX"},     {"JLDW", "JLDW"},     {"MJSL", "MJSL"},
                  {"JFGZ", "JFGZ"},    {"XGSL", "XGSL"},     {"YXFL", "YXFL"},     {"TSFL", "TSFL"},
                  {"YPLX", "YPLX"},    {"KB", "KB_FLAG"},    {"JF", "JF_FLAG"},    {"ZP", "ZP_FLAG"},
                  {"DZ", "DZ_FLAG"},   {"CB", "CB_FLAG"},    {"JG", "JG_FLAG"},    {"KCSL", "SL"},
                  {"bargain_quantity", "bargain_quantity"}};
    for (const auto &c : copied)
        if (const db::Field *from = drug.FindField(QLatin1String(c.drug)))
            if (db::Field *to = line.FindField(QLatin1String(c.line)))
                to->SetValue(from->Value());
    // Runs after the copy, since it looks at what the drug row left behind. A flag copied with a
    // value keeps it.
    for (const char *f : {"JF", "DZ", "ZP", "KB", "JG"})
        if (text(line, f).isEmpty())
            line.FieldByName(QLatin1String(f)).SetAsString(QStringLiteral("F"));
    line.FieldByName(QStringLiteral("ZPCX")).SetAsString(DrugScheme(*slip.connection, slip.department, code));

    const QList<BatchRow> rows = documents::SaleableBatches(*slip.connection, slip.department, code, slip.date, batch);
    std::optional<BatchRow> chosen;
    if (!rows.isEmpty())
        chosen = rows.first();
    // The operator is asked when the setting is on, there is a real choice and a chooser was
    // given. A nullopt answer leaves the first row in place.
    if (core::Settings().AutoBatchPicker && rows.size() > 1 && chooseBatch)
        if (std::optional<BatchRow> other = chooseBatch(rows))
            chosen = other;
    double cost = 0;
    // The line may have held another drug. Without a chosen batch nothing below writes the batch
    // or its dates, and a leftover HWBH would keep the location look-up from running.
    for (const char *f : {"SCPH", "SCRQ", "YXQZ", "HWBH"})
        clearField(line, f);
    if (chosen) {
        line.FieldByName(QStringLiteral("SCPH")).SetAsString(chosen->batch);
        line.FieldByName(QStringLiteral("SCRQ")).SetValue(chosen->made);
        line.FieldByName(QStringLiteral("YXQZ")).SetValue(chosen->expires);
        setWarehouse(line, chosen->warehouse, chosen->warehouseName);
        line.FieldByName(QStringLiteral("HWBH")).SetAsString(chosen->location);
        cost = chosen->cost;
    } else {
        // The fallback goes from the slip's default warehouse to the one found for the department
        // and the drug's CCTJ, and last to the warehouse used before. Each step runs just when the
        // one before it gave no code.
        QString warehouse = slip.defaultWarehouse, name = slip.defaultWarehouseName;
        if (warehouse.isEmpty())
            core::GetDefaultWarehouse(warehouse, name, slip.department, text(drug, "CCTJ"));
        if (warehouse.isEmpty()) {
            warehouse = slip.lastWarehouse;
            name = slip.lastWarehouseName;
        }
        setWarehouse(line, warehouse, name);
    }
    // The batch's own location wins. The look-up fills the gap and needs CKBM and SCPH on the line
    // already.
    if (text(line, "HWBH").isEmpty())
        line.FieldByName(QStringLiteral("HWBH"))
            .SetAsString(core::GetGoodsLocation(slip.department, text(line, "CKBM"), code, text(line, "SCPH"),
                                                text(drug, "HWBH"), 2));
    // A zero cost, from a batch without one or from no batch at all, becomes the drug's JJ when
    // negative stock is allowed. Otherwise the zero stands.
    if (core::isZero(cost, 4) && slip.allowNegativeStock)
        cost = number(drug, "JJ");
    line.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(cost);
    // The look-up may have no RT column, which counts as 0. With a default rate of 13, a drug rate
    // of 0 becomes 13 while a drug rate of 9 stays 9.
    double rate = drug.FindField(QStringLiteral("RT")) ? number(drug, "RT") : 0;
    if (core::isZero(rate, 4) && core::Settings().DefaultTaxRate > 0)
        rate = core::Settings().DefaultTaxRate;
    line.FieldByName(QStringLiteral("RT")).SetAsFloat(rate);
    line.FieldByName(QStringLiteral("YJ")).Clear();
    line.FieldByName(QStringLiteral("YJ_HS")).Clear();
    // XS is the quantity for one dose, SL and SS that of all doses. With 3 doses the line starts
    // at XS 1, SL 3 and SS 3.
    line.FieldByName(QStringLiteral("XS")).SetAsFloat(1);
    line.FieldByName(QStringLiteral("SL")).SetAsFloat(slip.doses);
    line.FieldByName(QStringLiteral("SS")).SetAsFloat(slip.doses);
    line.FieldByName(QStringLiteral("JS")).Clear();
    line.FieldByName(QStringLiteral("DJ_LSJ")).SetAsFloat(number(drug, "LSJ"));
    line.FieldByName(QStringLiteral("DJ_ZDJ")).SetAsFloat(number(drug, "ZDJ"));
    line.FieldByName(QStringLiteral("DJ_ZGJ")).SetAsFloat(number(drug, "ZGJ"));
    core::SyncDosePackQuantities(QStringLiteral("XS"), line, slip.doses);
}

// Expects DZ and JF on the line, because they decide how discount and surcharge enter the price.
// The result lets the caller record which lines carry the surcharge.
bool PriceNewSaleLine(PromotionSlip &slip)
{
    db::Dataset &line = *slip.lines;
    bool on = true;
    const PriceSources sources =
        LookUpPriceSources(*slip.header, line, slip.department, slip.priceColumn, slip.lastPrice);
    // A last sale price bypasses NewLinePrice, so neither customer discount nor surcharge is
    // added. The line is worked out from XS, and false tells the caller there is no surcharge to
    // remember.
    if (sources.lastPrice > 0) {
        core::RecalcPrescriptionLine(QStringLiteral("XS"), line, on, slip.doses);
        return false;
    }
    const LinePrice price =
        NewLinePrice(sources, flag(line, "DZ"), flag(line, "JF"), slip.customerDiscount, slip.surcharge);
    // The price has to be on the line before the arithmetic starts from the anchor column.
    ApplyLinePrice(line, price);
    core::RecalcPrescriptionLine(anchorColumn(), line, on, 0);
    return slip.surcharge > 0;
}

// Takes one of two ways: the last sale's price with a recalculation from XS, or a fresh set of
// price sources with a recalculation from SJ. On both ways the line is posted at the end if it is
// still being edited.
void RepriceSaleLine(PromotionSlip &slip, const QDate &date)
{
    db::Dataset &lines = *slip.lines;
    db::Dataset &header = *slip.header;
    const QString drug = text(lines, "YPBM");
    bool on = true;
    // The last price is looked up just when the slip asks for it. A result of 0 or less falls
    // through to the ordinary sources.
    if (slip.lastPrice && core::GetLastSalePrice(header, lines) > 0) {
        core::RecalcPrescriptionLine(QStringLiteral("XS"), lines, on, slip.doses);
        postIfEditing(lines);
        return;
    }
    // No bargain price and no surcharge here: those belong to a line's first price.
    PriceSources s;
    s.promotionPrice = core::GetPromotionPrice(slip.department, drug, slip.priceColumn, date);
    s.departmentPrice = core::GetDepartmentPrice(slip.department, drug, slip.priceColumn, 0);
    // Read before the list price, which hands this figure to the department look-up as its last
    // argument.
    s.retailPrice = core::GetDrugColumn(QStringLiteral("LSJ"), drug);
    s.listPrice = core::GetDepartmentPrice(slip.department, drug, QStringLiteral("LSJ"), s.retailPrice);
    const LinePrice price = NewLinePrice(s, flag(lines, "DZ"), flag(lines, "JF"), slip.customerDiscount, 0);
    if (lines.State() == db::DatasetState::Browse)
        lines.Edit();
    // Emptied to 0 before the new price goes on, so the two figures of the earlier price do not
    // stay on the line.
    lines.FieldByName(QStringLiteral("YJ")).SetAsFloat(0);
    lines.FieldByName(QStringLiteral("YJ_HS")).SetAsFloat(0);
    ApplyLinePrice(lines, price);
    core::RecalcLinePrices(QStringLiteral("SJ"), lines, false, 0, 0);
    postIfEditing(lines);
}

// Takes the date from the header once, so all lines are priced for the same day, and redoes the
// gifts after the last line, when the amounts they depend on are settled.
void RepriceSaleLines(PromotionSlip &slip, const std::function<void(int xh)> &repriced)
{
    db::Dataset &lines = *slip.lines;
    db::Dataset &header = *slip.header;
    const QDate date = header.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
    {
        // The inner block ends before the gifts are redone. The saved row number is therefore
        // applied while the rows are still those it was taken from.
        KeepRecNo keep(lines);
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            if (text(lines, "YPBM").isEmpty())
                continue;
            // Told before the line is priced, with the cursor already on it, so the caller can
            // drop its surcharge record first.
            if (repriced)
                repriced(lines.FieldByName(QStringLiteral("XH")).AsInteger());
            RepriceSaleLine(slip, date);
        }
    }
    // The gifts follow the new amounts.
    ReapplySingleItemPromotions(slip);
}

// Builds an allocation request from the line and the settings, lets the allocation engine divide
// it over the saleable batches, and writes each part through the callback below. A typed 10
// divided into 6 and 4 ends as two lines with these quantities.
bool SpreadSaleLineQuantity(PromotionSlip &slip, double quantity, const std::function<bool()> &insertAfterCurrent)
{
    db::Dataset &lines = *slip.lines;
    const QString drug = text(lines, "YPBM");
    documents::AllocationRequest request;
    request.quantity = quantity;
    request.costMethod = text(lines, "CB");
    request.doses = slip.doses;
    request.currentBatch = text(lines, "SCPH");
    request.quantityDecimals = core::Settings().QtyDecimals;
    request.allowNegativeStock = slip.allowNegativeStock;
    // Asked before the queries and before any write, so a false result leaves the line as it was.
    if (!documents::SpreadsOverBatches(request))
        return false;
    // Where a rest beyond the stock goes.
    QSqlQuery d = slip.connection->query(QStringLiteral("select JJ,CCTJ,HWBH from BM_YP where BM=?"), {drug});
    // A drug code without a BM_YP row does not stop the spread: its purchase price counts as 0,
    // and CCTJ and location are passed on empty.
    const bool found = d.next();
    request.purchasePrice = found ? db::convert::toFloat(d.value(0)) : 0;
    QString code = slip.defaultWarehouse, name = slip.defaultWarehouseName;
    if (code.isEmpty())
        core::GetDefaultWarehouse(code, name, slip.department, found ? d.value(1).toString() : QString());
    request.fallbackWarehouse = code;
    request.fallbackWarehouseName = name;
    request.fallbackLocation =
        core::GetGoodsLocation(slip.department, code, drug, QString(), found ? d.value(2).toString() : QString(), 1);
    d.finish();

    const QList<documents::LineSplit> splits = documents::AllocateBatches(
        documents::SaleableBatches(*slip.connection, slip.department, drug, slip.date), request);
    documents::WriteSplitLines(lines, splits, insertAfterCurrent, [&](const documents::LineSplit &split) {
        lines.FieldByName(QStringLiteral("XS")).SetAsFloat(split.quantity);
        lines.FieldByName(QStringLiteral("SL")).SetAsFloat(split.quantity);
        // With negative stock allowed, a part not covered by stock keeps the SCPH already on the
        // line. In the other cases the part's own batch is written.
        if (split.fromStock || !slip.allowNegativeStock)
            lines.FieldByName(QStringLiteral("SCPH")).SetAsString(split.batch);
        lines.FieldByName(QStringLiteral("SCRQ")).SetValue(split.made);
        lines.FieldByName(QStringLiteral("YXQZ")).SetValue(split.expires);
        setWarehouse(lines, split.warehouse, split.warehouseName);
        QString location = split.location;
        // A stock row without a location gets one looked up for its warehouse and batch. A part
        // beyond the stock takes the location the split brings, even an empty one.
        if (split.fromStock && location.isEmpty())
            location = core::GetGoodsLocation(slip.department, split.warehouse, drug, split.batch, QString(), 3);
        lines.FieldByName(QStringLiteral("HWBH")).SetAsString(location);
        lines.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(split.cost);
        bool on = true;
        core::RecalcPrescriptionLine(QStringLiteral("XS"), lines, on, 1);
        core::SyncDosePackQuantities(QStringLiteral("XS"), lines, slip.doses);
    });
    return true;
}

// Returns the refusal text or an empty string. The refusal is settled before the line goes into
// edit, so a refused batch changes nothing.
QString TakeTypedBatch(PromotionSlip &slip, const QString &typed, const QDate &businessDate, bool goodsComingBack)
{
    db::Dataset &line = *slip.lines;
    const QString drug = text(line, "YPBM");
    // A scanned link is reduced to its last component. The stock look-up and the line both use
    // this reduced text.
    const QString batch = core::LastUrlComponent(typed.trimmed());
    const std::optional<BatchRow> row = typedBatchRow(*slip.connection, slip.department, drug, batch);
    if (row && !goodsComingBack) {
        const QString refusal = documents::TypedBatchRefusal(*row, businessDate);
        if (!refusal.isEmpty())
            return refusal;
    }
    if (line.State() == db::DatasetState::Browse)
        line.Edit();
    line.FieldByName(QStringLiteral("SCPH")).SetAsString(batch);
    double cost = 0;
    if (row) {
        line.FieldByName(QStringLiteral("SCRQ")).SetValue(row->made);
        line.FieldByName(QStringLiteral("YXQZ")).SetValue(row->expires);
        setWarehouse(line, row->warehouse, row->warehouseName);
        // A stock row without a location leaves the line's HWBH standing.
        if (!row->location.isEmpty())
            line.FieldByName(QStringLiteral("HWBH")).SetAsString(row->location);
        cost = row->cost;
    } else if (!goodsComingBack) {
        // A batch the stock does not know: the audit decides.
        line.FieldByName(QStringLiteral("SCRQ")).Clear();
        line.FieldByName(QStringLiteral("YXQZ")).Clear();
    }
    // The new batch number is already written here. Leaving now keeps the dates, warehouse and
    // cost the returned line brought with it.
    if (goodsComingBack && !row)
        return {};
    // A sale of an unknown batch arrives here with cost 0. It takes the drug's JJ if negative
    // stock is allowed, and otherwise 0 is written over the earlier cost.
    if (core::isZero(cost, 4) && (slip.allowNegativeStock || goodsComingBack))
        cost = core::GetDrugColumn(QStringLiteral("JJ"), drug);
    line.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(cost);
    return {};
}

// Reads drug, warehouse and batch from the line first, then replaces the location in every case
// and the cost just when the stock has one.
void TakeLineWarehouse(PromotionSlip &slip)
{
    db::Dataset &line = *slip.lines;
    const QString drug = text(line, "YPBM");
    const QString warehouse = text(line, "CKBM");
    const QString batch = text(line, "SCPH");
    if (line.State() == db::DatasetState::Browse)
        line.Edit();
    line.FieldByName(QStringLiteral("HWBH"))
        .SetAsString(core::GetGoodsLocation(slip.department, warehouse, drug, batch, QString(), 3));
    const QVariant cost =
        slip.connection->scalar(QStringLiteral("select CBJJ from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? and SCPH=?"),
                                {slip.department, warehouse, drug, batch});
    // Null means the chosen warehouse has no row, or no cost, for this batch, and the line's CBJJ
    // stays. A stored 0 is a found cost and is written, or replaced by JJ when negative stock is
    // allowed.
    if (!cost.isNull()) {
        double value = db::convert::toFloat(cost);
        if (core::isZero(value, 4) && slip.allowNegativeStock)
            value = core::GetDrugColumn(QStringLiteral("JJ"), drug);
        line.FieldByName(QStringLiteral("CBJJ")).SetAsFloat(value);
    }
}

} // namespace lumora::sales
