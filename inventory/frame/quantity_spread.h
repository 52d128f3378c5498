#pragma once

#include "forms/documents/allocation.h"

#include <QList>
#include <QString>

namespace lumora::db {
class Connection;
}

// How the inventory documents take a drug from the stock rows of one warehouse, without a window:
// the batches they may reach and the spread of a typed quantity over them. Unlike a sale, an
// inventory document reaches expired and stopped batches (a loss writes them off), so the only
// test is available stock; the walk is the engine's one first-expiry allocation.
namespace lumora::inventory {

// The stock rows of the drug in the department's warehouse with available stock, earliest expiry
// first (YXQZ, then SCPH, no expiry last, the larger stock first), the same on both engines.
QList<documents::BatchRow> InventoryBatches(const db::Connection &connection, const QString &department,
                                            const QString &warehouse, const QString &drug);

struct SpreadRequest
{
    double quantity = 0;
    QString costMethod;    // the line's CB: only "A" spreads
    QString currentBatch;  // a batch the line names already: taken alone when it has enough
    double purchasePrice = 0; // the drug's JJ: the cost of what the rows cannot give
    int quantityDecimals = 0;
    bool allowNegativeStock = false;
};

// The lines of the request over `rows` in their order: the first goes onto the current line, each
// further one onto a new line. What the rows cannot give goes onto one line at the drug's JJ,
// without a batch unless negative stock is allowed (the line then keeps its own). A request that
// does not spread gives one split that keeps the line as it is.
QList<documents::LineSplit> SpreadQuantity(const QList<documents::BatchRow> &rows, const SpreadRequest &request);

} // namespace lumora::inventory
