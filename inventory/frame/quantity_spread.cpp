/*
 * Reads the stock rows a drug has in one warehouse and spreads a typed quantity over such rows.
 * The spread leaves the choice of batches and quantities to the shared allocation, then goes over
 * the result once more to put each row's own cost on the split taken from it.
 */
#include "inventory/frame/quantity_spread.h"

#include "platform/db/connection.h"

#include <QSqlQuery>

namespace lumora::inventory {

using documents::BatchRow;
using documents::LineSplit;

QList<BatchRow> InventoryBatches(const db::Connection &connection, const QString &department, const QString &warehouse,
                                 const QString &drug)
{
    // Nulls sort last on PostgreSQL and first on SQLite: the case puts them last on both.
    const QString sql = QStringLiteral("select ") + documents::BatchRowColumns()
                        + QStringLiteral(" from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? and KYSL>0"
                                         " order by case when YXQZ is null then 1 else 0 end,YXQZ,SCPH,KCSL desc");
    QList<BatchRow> rows;
    connection.read(sql, {department, warehouse, drug}, [&](QSqlQuery &q) {
        while (q.next())
            rows << documents::BatchRowAt(q);
    });
    return rows;
}

QList<LineSplit> SpreadQuantity(const QList<BatchRow> &rows, const SpreadRequest &request)
{
    documents::AllocationRequest allocation;
    allocation.quantity = request.quantity;
    allocation.costMethod = request.costMethod;
    allocation.currentBatch = request.currentBatch;
    allocation.quantityDecimals = request.quantityDecimals;
    allocation.allowNegativeStock = request.allowNegativeStock;
    allocation.purchasePrice = request.purchasePrice;
    // The rest that no row covers is priced here: 10 over a single row of 4 leaves 6 at the
    // purchase price.
    allocation.restCost = request.purchasePrice;
    QList<LineSplit> splits = documents::AllocateBatches(rows, allocation);
    // A batch row's own cost stands, also at 0: the line is what the row holds.
    int row = 0;
    for (LineSplit &split : splits) {
        if (!split.fromStock)
            continue;
        // The cursor only moves forward, so splits taken from stock have to come in row order.
        // With rows A and B and one split of B, A is skipped and B's cost is used.
        while (row < rows.size() && rows[row].batch != split.batch)
            ++row;
        if (row < rows.size())
            split.cost = rows[row].cost;
    }
    return splits;
}

} // namespace lumora::inventory
