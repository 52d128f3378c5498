#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace lumora::db {
class Connection;
class Dataset;
}

class QSqlQuery;

// The one first-expiry allocation of a drug's stock over its batches, without a window: the
// typed quantity of a sales line, "+n" in the barcode box, the first batch of a drug entry and the
// purchase return's typed quantity all walk their batches here, each over the rows it may take.
// A sale is offered a batch when it has available stock (KYSL > 0), no reservation, is not
// stopped (ZT 1) and is not expired at the reference date by core's one expiry rule, so that the
// allocation never fills a line the audit refuses.
namespace lumora::documents {

// A stock row of the drug in the owning department.
struct BatchRow
{
    QString warehouse, warehouseName, location; // CKBM, CKMC, HWBH
    QString batch;                              // SCPH
    QVariant made, expires;                     // SCRQ, YXQZ
    int shelfLife = 0;                          // YXQX
    double stock = 0, available = 0, cost = 0;  // KCSL, KYSL, CBJJ
    int state = 0;                              // ZT: 1 stopped
};

// The KC_KCDTB columns BatchRowAt reads, in its order, for a caller's own query of stock rows.
QString BatchRowColumns();
// The row the query stands on, selected with BatchRowColumns first.
BatchRow BatchRowAt(const QSqlQuery &query);

// The batches a sale may take of the drug in the department, first-expiry first: YXQZ, SCPH,
// KCSL descending (batches without expiry last), then warehouse, the same on both engines. With
// `batch` only that batch's rows.
QList<BatchRow> SaleableBatches(const db::Connection &connection, const QString &department, const QString &drug,
                                const QDate &reference, const QString &batch = {});

// The first batch a new line of the drug takes; none when nothing is saleable.
std::optional<BatchRow> FirstSaleableBatch(const db::Connection &connection, const QString &department,
                                           const QString &drug, const QDate &reference);

// A typed batch's own row: "该批次的药品已禁售！" for a stopped row, "该批次的药品已过期！" for an
// expired one at the business date; empty when it may be taken.
QString TypedBatchRefusal(const BatchRow &row, const QDate &businessDate);

// What a typed quantity is spread from.
struct AllocationRequest
{
    double quantity = 0;   // Q as typed, per dose
    QString costMethod;    // the line's CB: only "A" spreads
    double doses = 1;      // the slip's FS: above 1 does not spread
    QString currentBatch;  // the batch the line names already
    int quantityDecimals = 0;
    bool allowNegativeStock = false;
    // For the rest beyond the stock: the department's default warehouse and the drug's JJ.
    QString fallbackWarehouse, fallbackWarehouseName, fallbackLocation;
    double purchasePrice = 0;
    // The cost of the rest beyond the stock when the caller fixes it (a prescription's drugs go
    // at JJ); unset: JJ with negative stock allowed, else 0.
    std::optional<double> restCost;
};

// One line of the result: the first goes onto the current line, each further one onto a new line.
struct LineSplit
{
    double quantity = 0;   // XS (per dose); SL is XS × doses
    bool fromStock = false; // taken from a batch row (false: the rest, or a line that does not spread)
    bool keepsLine = false; // the line keeps its batch, warehouse and cost (no spread at all)
    QString batch, warehouse, warehouseName, location;
    QVariant made, expires;
    double cost = 0;
};

// True when the typed quantity is spread over batches: CB "A", Q above 0 and doses not above 1.
bool SpreadsOverBatches(const AllocationRequest &request);

// The splits of the request over the rows the caller may take, in their order. A line that names a batch
// among the rows with enough available takes that row alone; otherwise the rows are walked from
// the first, each taking min(rest, KYSL); a rest beyond the rows goes onto one line without batch
// (its batch kept when negative stock is allowed) in the fallback warehouse at cost 0 (the drug's
// JJ when negative stock is allowed). A request that does not spread gives one split keeping the
// line as it is.
QList<LineSplit> AllocateBatches(const QList<BatchRow> &rows, const AllocationRequest &request);

// Writes the splits into the current line of `lines` and into lines `insertAfter` adds after it
// (false stops the walk). An added line starts as a copy of the current one's data columns but ID,
// XH, NB and UID (the link to supervision codes stays with the first part); `fill` writes its part,
// and the line is posted. A split that keeps the line ends the walk.
void WriteSplitLines(db::Dataset &lines, const QList<LineSplit> &splits, const std::function<bool()> &insertAfter,
                     const std::function<void(const LineSplit &)> &fill);

// A quantity copied from another document: spread as AllocateBatches does when the request
// spreads, else whole onto the first row (or, without rows, onto one line without batch in the
// fallback warehouse at the rest's cost).
QList<LineSplit> PlaceOnBatches(const QList<BatchRow> &rows, const AllocationRequest &request);

} // namespace lumora::documents
