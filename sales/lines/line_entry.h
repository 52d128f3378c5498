#pragma once

#include "forms/documents/allocation.h"
#include "sales/lines/promotions.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lumora::db {
class Dataset;
} // namespace lumora::db

// A sales line as it comes onto a slip, without a window: filled from its drug with the first
// saleable batch, priced for the customer, priced again when the customer's terms change, and a
// typed quantity spread over the batches first-expiry first. The wholesale slip and the counter
// take the same line through these.
namespace lumora::sales {

// Among two or more saleable batches the operator may take another (AutoBatchPicker); nullopt
// keeps the first.
using BatchChooser = std::function<std::optional<documents::BatchRow>(const QList<documents::BatchRow> &)>;

// The current line (in edit, line events paused by the caller) from the drug row of the stock
// look-up: its description, classes and flags (missing flags "F"), its promotion scheme, the
// first saleable batch (only `batch` when given) or the fallback warehouse, location, cost, one
// unit per dose, the reference prices, the tax rate and KCSL from the look-up's stock sum.
void FillSaleLineFromDrug(PromotionSlip &slip, const db::Dataset &drug, const QString &batch = {},
                          const BatchChooser &chooseBatch = {});

// The price of the current line just filled: the last sale's, else NewLinePrice's order with
// the slip's surcharge, then the line arithmetic. True when the line carries the surcharge.
bool PriceNewSaleLine(PromotionSlip &slip);

// Every line with a drug priced again for the slip's price column and discount (the customer or
// sale type changed): the last sale's price when asked for, else promotion, department and retail
// price, without bargain price or surcharge; then the gifts follow. `repriced` hears each line's
// XH (its surcharge is gone). Line events are the caller's to pause; the totals are the caller's.
void RepriceSaleLines(PromotionSlip &slip, const std::function<void(int xh)> &repriced = {});
// The current line with a drug priced again the same way, promotions looked up at `date`.
void RepriceSaleLine(PromotionSlip &slip, const QDate &date);

// The typed quantity of the current line spread over the saleable batches (CB "A", above 0,
// one dose): the line takes the first part, each further part a copy of it made by
// `insertAfterCurrent`. False when the quantity does not spread: the caller takes it as typed.
bool SpreadSaleLineQuantity(PromotionSlip &slip, double quantity, const std::function<bool()> &insertAfterCurrent);

// The batch typed into the current line (CB "A"; a link gives its last component): its stock row
// refuses a stopped or expired batch ("该批次的药品已禁售！", "该批次的药品已过期！" at the business
// date); otherwise the line takes the batch with its dates, warehouse, location and cost (a batch
// the stock does not know keeps the warehouse and clears the dates). Empty when taken; the
// totals are the caller's. Goods coming back (a return) refuse no batch, keep the line's dates
// and cost for a batch the stock does not know, and take the drug's JJ for a zero cost.
QString TakeTypedBatch(PromotionSlip &slip, const QString &typed, const QDate &businessDate,
                       bool goodsComingBack = false);

// The current line's warehouse chosen (CKMC changed): its location by the batch's stock row or
// the drug's (mode 3) and, when the warehouse holds the batch, that row's cost (0 with negative
// stock allowed: the drug's JJ). Line events are the caller's to pause; the totals are the caller's.
void TakeLineWarehouse(PromotionSlip &slip);

} // namespace lumora::sales
