/*
 * Chooses stock batches for a quantity and writes the result to document lines. SaleableBatches
 * reads the rows in expiry order and drops stopped or expired ones; AllocateBatches or
 * PlaceOnBatches turns rows and a request into splits; WriteSplitLines puts the first split on the
 * current line and later ones on added lines. The two placing functions take the rows as given, so
 * filtering and sorting must be done before them. Nothing here reduces or reserves stock.
 */
#include "forms/documents/allocation.h"

#include "core/figures/expiry.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

#include <algorithm>

namespace lumora::documents {

QString BatchRowColumns()
{
    // BatchRowAt reads these columns by position, 0 to 10, so a change of order or number has to
    // be made in both.
    return QStringLiteral("CKBM,CKMC,HWBH,SCPH,SCRQ,YXQZ,YXQX,KCSL,KYSL,CBJJ,ZT");
}

BatchRow BatchRowAt(const QSqlQuery &q)
{
    BatchRow r;
    r.warehouse = db::convert::toText(q.value(0));
    r.warehouseName = db::convert::toText(q.value(1));
    r.location = db::convert::toText(q.value(2));
    r.batch = db::convert::toText(q.value(3));
    r.made = q.value(4);
    r.expires = q.value(5);
    r.shelfLife = int(db::convert::toInteger(q.value(6)));
    r.stock = db::convert::toFloat(q.value(7));
    r.available = db::convert::toFloat(q.value(8));
    r.cost = db::convert::toFloat(q.value(9));
    r.state = int(db::convert::toInteger(q.value(10)));
    return r;
}

QList<BatchRow> SaleableBatches(const db::Connection &connection, const QString &department, const QString &drug,
                                const QDate &reference, const QString &batch)
{
    QString sql = QStringLiteral("select ") + BatchRowColumns()
                  + QStringLiteral(" from KC_KCDTB where BMBM=? and YPBM=? and KYSL>0 and (YDSL=0 or YDSL is null)");
    // Values bind by position, so the batch is appended after department and drug, in step with
    // its condition in the SQL.
    QVariantList params{department, drug};
    if (!batch.isEmpty()) {
        sql += QStringLiteral(" and SCPH=?");
        params << batch;
    }
    // Nulls sort last on PostgreSQL and first on SQLite: the case puts them last on both.
    sql += QStringLiteral(" order by case when YXQZ is null then 1 else 0 end,YXQZ,SCPH,KCSL desc,CKBM");
    QList<BatchRow> rows;
    connection.read(sql, params, [&](QSqlQuery &q) {
        while (q.next()) {
            BatchRow r = BatchRowAt(q);
            // Expiry is judged per row here because core's rule takes shelf life, expiry date and
            // reference date together.
            if (r.state == 1 || core::IsBatchExpired(r.shelfLife, r.expires, reference))
                continue;
            rows << r;
        }
    });
    return rows;
}

std::optional<BatchRow> FirstSaleableBatch(const db::Connection &connection, const QString &department,
                                           const QString &drug, const QDate &reference)
{
    const QList<BatchRow> rows = SaleableBatches(connection, department, drug, reference);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QString TypedBatchRefusal(const BatchRow &row, const QDate &businessDate)
{
    // The stop is tested first, so a row both stopped and expired gets the stopped message.
    if (row.state == 1)
        return QStringLiteral("该批次的药品已禁售！");
    if (core::IsBatchExpired(row.shelfLife, row.expires, businessDate))
        return QStringLiteral("该批次的药品已过期！");
    return {};
}

bool SpreadsOverBatches(const AllocationRequest &request)
{
    // The cost method is compared without outer spaces or case, so " a " spreads too.
    return request.costMethod.trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) == 0
        && request.quantity > 0 && !core::isZero(request.quantity, request.quantityDecimals + 2)
        && request.doses <= 1;
}


namespace {

// The cost of a quantity beyond the stock: the caller's, else JJ with negative stock allowed, else 0.
double restCost(const AllocationRequest &request)
{
    // The caller's cost counts as soon as it is set, even when it is 0.
    return request.restCost ? *request.restCost : request.allowNegativeStock ? request.purchasePrice : 0;
}

} // namespace

// Example with no decimals, no named batch and rows with 4 and 3 available: a quantity of 10 gives
// 4 and 3 from stock, then 3 on the fallback warehouse. With a quantity of 5 the second row gives
// 1 and no rest is left.
QList<LineSplit> AllocateBatches(const QList<BatchRow> &rows, const AllocationRequest &request)
{
    if (!SpreadsOverBatches(request))
        return {LineSplit{.quantity = request.quantity, .keepsLine = true}};

    double rest = request.quantity;
    QList<BatchRow> walk = rows;
    if (!request.currentBatch.isEmpty()) {
        // The named batch is taken only if one of its rows covers the whole quantity. Otherwise it
        // gets no preference and the walk starts at the first row.
        const auto named = std::find_if(rows.cbegin(), rows.cend(), [&](const BatchRow &r) {
            return r.batch == request.currentBatch && r.available >= rest;
        });
        if (named != rows.cend())
            walk = {*named};
    }

    QList<LineSplit> splits;
    for (const BatchRow &r : std::as_const(walk)) {
        if (core::isZero(rest, request.quantityDecimals))
            break;
        LineSplit s;
        s.quantity = std::min(rest, r.available);
        s.fromStock = true;
        s.batch = r.batch;
        s.warehouse = r.warehouse;
        s.warehouseName = r.warehouseName;
        s.location = r.location;
        s.made = r.made;
        s.expires = r.expires;
        // A row without a cost takes the purchase price, but only where negative stock is allowed.
        s.cost = r.cost == 0 && request.allowNegativeStock ? request.purchasePrice : r.cost;
        splits << s;
        // Rounding after each subtraction keeps binary residue out of the rest: 0.3 - 0.1 is held
        // as 0.19999999999999998.
        rest = core::RoundValue(request.quantityDecimals, QString(), rest - s.quantity);
    }
    if (rest > 0 && !core::isZero(rest, request.quantityDecimals)) {
        LineSplit s;
        // This split keeps fromStock false and has no production or expiry date, as no stock row
        // stands behind it.
        s.quantity = rest;
        if (request.allowNegativeStock)
            s.batch = request.currentBatch;
        s.warehouse = request.fallbackWarehouse;
        s.warehouseName = request.fallbackWarehouseName;
        s.location = request.fallbackLocation;
        s.cost = restCost(request);
        splits << s;
    }
    return splits;
}

QList<LineSplit> PlaceOnBatches(const QList<BatchRow> &rows, const AllocationRequest &request)
{
    if (SpreadsOverBatches(request))
        return AllocateBatches(rows, request);
    // keepsLine stays false, so unlike the unspread result of AllocateBatches this split is
    // written to the line. The first row takes the whole quantity whatever it has available, and
    // its cost is used even when 0.
    LineSplit split;
    split.quantity = request.quantity;
    if (!rows.isEmpty()) {
        const BatchRow &b = rows.first();
        split.fromStock = true;
        split.batch = b.batch;
        split.warehouse = b.warehouse;
        split.warehouseName = b.warehouseName;
        split.location = b.location;
        split.made = b.made;
        split.expires = b.expires;
        split.cost = b.cost;
    } else {
        split.warehouse = request.fallbackWarehouse;
        split.warehouseName = request.fallbackWarehouseName;
        split.location = request.fallbackLocation;
        split.cost = restCost(request);
    }
    return {split};
}

void WriteSplitLines(db::Dataset &lines, const QList<LineSplit> &splits, const std::function<bool()> &insertAfter,
                     const std::function<void(const LineSplit &)> &fill)
{
    static const QStringList kept{QStringLiteral("ID"), QStringLiteral("XH"), QStringLiteral("NB"),
                                  QStringLiteral("UID")};
    // The values are taken before the first fill changes the current line, so added lines start
    // from the original and not from the first part.
    QList<QPair<QString, QVariant>> copy;
    for (int i = 0; i < lines.FieldCount(); ++i) {
        const db::Field &f = lines.Fields(i);
        if (f.Kind() == db::FieldKind::Data && !kept.contains(f.Name(), Qt::CaseInsensitive))
            copy.append({f.Name(), f.Value()});
    }
    for (int pass = 0; pass < splits.size(); ++pass) {
        const LineSplit &split = splits[pass];
        // The line is left untouched: neither fill nor Post runs for it.
        if (split.keepsLine)
            break;
        if (pass > 0) {
            // On refusal the remaining splits are not written, while the lines already posted
            // stay.
            if (!insertAfter())
                break;
            // The copy goes in before fill, so the split's own values win.
            for (const auto &c : std::as_const(copy))
                lines.FieldByName(c.first).SetValue(c.second);
        } else if (lines.State() == db::DatasetState::Browse) {
            // A line already being edited or inserted goes straight to fill; only a browsing one
            // has to be opened.
            lines.Edit();
        }
        fill(split);
        // Each part is posted before insertAfter is asked for the next line.
        lines.Post();
    }
}

} // namespace lumora::documents
