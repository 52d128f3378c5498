#pragma once

#include "forms/documents/engine.h"

namespace lumora::documents {
struct DocumentWindowKind;
}

#include <QString>

// The stocktaking document (PDD) without a window: its lines made from the warehouse's book stock
// or from the warehouse's preparation sheet, their arithmetic and totals, and its approval, which
// adds each selected line's difference to its stock row as the row is then.
//
// A count is compared with the book at the moment it is recorded: entering a line's count re-reads
// its stock row (ZMSL, KCJE and, under the cost price, DJ), and the sheet keeps each drug's book
// from when its count last changed, so what moved between the line's making and the count is
// neither lost nor doubled.
namespace lumora::inventory {

inline const QString kStocktakingKind = QStringLiteral("PDD");

inline const QString kNoCountedLines = QStringLiteral("还没有填写盘点药品明细呢！");
inline const QString kCountComplete =
    QStringLiteral("盘点准备表中所有药品的实盘数量与帐面数量相同，恭喜你，盘点顺利完成！");
inline const QString kCountInProgress = QStringLiteral("该单正在进行盘点，不能取消审核！");

// Where a count reads stock and how its lines are priced.
struct CountPlace
{
    QString department;  // the stock-owning department
    QString warehouse;   // the header's CKBM
    QString priceColumn = QStringLiteral("CBJJ"); // StocktakingPriceColumn()
};

// The price column of the account set's DJ_PDD (成本价, 批发价 …), CBJJ when it names none.
QString StocktakingPriceColumn(db::Connection &connection);

// A line's unit price: under CBJJ the stock row's average cost (0 without a row), otherwise the
// department's price of the column (GetDepartmentPrice).
double CountLinePrice(db::Connection &connection, const CountPlace &place, const QString &drug, const QString &batch,
                      double rowCost);

// Generation from book stock: the narrowing of the warehouse's rows.
struct BookStockFilter
{
    QString category = QStringLiteral("%"); // a BM_YPLB code: it and its sub-categories; "%" all
    QString locationPrefix;                 // HWBH begins with it; empty: any
    bool withNonPositive = false;           // 含负库存药品: rows at 0 or below too
};

// Every line replaced by one per stock row of the warehouse (counted = book, unselected), by
// category, drug, expiry and batch. Returns the lines made.
int GenerateFromBookStock(documents::DocumentEngine &engine, const CountPlace &place, const BookStockFilter &filter);

// Every line replaced from the warehouse's sheet (PDD_FB by NB): for each drug its counted total
// moved by what its book did since the count was recorded, compared with the book now; drugs
// whose count equals the book make no line. Batch-kept drugs ("A") take the count from the latest
// expiry backwards, each batch up to its book, so that no batch is counted below 0 and an overage
// falls on the latest; "M" puts the count on the first batch and 0 on the others; "N" counts
// each batch as its book. A counted drug without stock is one line with the whole count. Returns
// false when no drug differed (kCountComplete is the caller's to show).
bool GenerateFromCountSheet(documents::DocumentEngine &engine, const CountPlace &place);

// The current line's count recorded: its stock row re-read (ZMSL, KCJE, DJ under CBJJ), FLAG "T",
// SL = SPSL − ZMSL, JE = DJ × SL as money. Line events are off meanwhile.
void CountEntered(documents::DocumentEngine &engine, const CountPlace &place);
// SPSL := `counted` on the current line, then CountEntered.
void EnterCount(documents::DocumentEngine &engine, const CountPlace &place, double counted);
// The current line's DJ changed: JE = DJ × SL as money.
void CountPriceChanged(documents::DocumentEngine &engine);
// 全选 / 全撤: FLAG of every line.
void SelectAllCounts(documents::DocumentEngine &engine, bool selected);
// 实盘数量置为零: every line counted 0 against its book re-read, selected.
void ZeroAllCounts(documents::DocumentEngine &engine, const CountPlace &place);

struct CountTotals
{
    double quantity = 0, amount = 0;
};
// Over the selected lines (FLAG "T").
CountTotals SumSelectedCounts(const db::Dataset &lines);

// The count's part of the posting input: the approval refuses a row whose quantity is no longer
// the line's book (the window's box, on by default).
struct StocktakingPostingInput
{
    bool verify = true;
};

// The kind's rules. The button's save keeps every line as it stands (unselected and drug-less ones
// too, none at all included); the silent save and the approval's drop unselected and drug-less
// lines first, refuse a count left without any and want a batch on batch-kept lines. Approval posts every line whatever
// its cost method, copies dates and location into the row, and with the input's `verify`
// refuses a row whose quantity is no longer the line's book; the cancel refuses a count in
// progress (ZT "1").
class StocktakingHooks : public documents::DocumentHooks
{
public:
    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    bool prepareLines(documents::DocumentEngine &engine, documents::SaveMode mode, QString *refusal) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    void applyTotals(documents::DocumentEngine &engine) override;
    QString cancelRefusal(const documents::DocumentKind &kind, const db::Dataset &header,
                          const documents::PostingInput &input) override;
    void declareLocks(documents::PostingContext &context) override;
    void postLine(documents::PostingContext &context) override;
};

// The PDD kind; RegisterInventoryKinds registers it with the others.
documents::DocumentKind StocktakingKind(documents::DocumentWindowKind &window);

} // namespace lumora::inventory
