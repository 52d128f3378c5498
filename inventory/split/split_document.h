#pragma once

#include "forms/documents/engine.h"
#include "core/lists/paging.h"
#include "inventory/split/split_definition.h"

namespace lumora::db {
class Dialect;
}

#include <QString>

// The split document (CLD) without a window: its lines built from the whole drug's split
// definition, their arithmetic, and its posting, which takes the whole units out of the header's
// batch and puts the loose units into rows of the same batch.
namespace lumora::inventory {

inline const QString kSplitKind = QStringLiteral("CLD");

inline const QString kNoAvailableStock = QStringLiteral("该药品可用库存数量为零！");
inline const QString kNoSplitDefinition = QStringLiteral("该药品无拆零信息！");

// The drugs a chosen code, or a typed text (barcode, code, or part of the initials or approval
// number), finds for a split: enabled drugs joined with their available stock in the owning
// department's warehouse (every warehouse with none), only those with stock unless negative stock
// is allowed; by category and code.
core::SqlCondition SplitDrugSearch(const db::Dialect &dialect, const QString &owningDepartment,
                                   const QString &warehouse, const QString &text, bool chosen);

// The header takes the drug (its columns from BM_YP) and the first batch with available stock
// (earliest expiry, then batch number) in the header's warehouse, or, with no warehouse (the
// counter slip), in any warehouse of the owning department, which then gives CKBM and CKMC. SL
// 1, DJ and JE the batch's cost (the purchase price when negative stock is allowed and the cost
// is 0); then the lines. Returns the warning to show, empty when the lines were built; without a
// batch the header keeps the drug alone and has no lines.
QString EnterSplitDrug(documents::DocumentEngine &engine, const QString &owningDepartment, const QString &drugCode,
                       bool anyWarehouse = false);

// A batch typed for a batch-kept drug: the stock row's cost (the purchase price when it has none
// or there is no row), its dates, JE for the header's SL; then the lines. Returns the warning.
QString EnterSplitBatch(documents::DocumentEngine &engine, const QString &owningDepartment, const QString &batch,
                        bool anyWarehouse = false);

// What the counter slip hands back after its audit: the whole drug, and the first line's drug
// and batch; empty while the document is not audited.
struct SplitSlipResults
{
    QString splitDrug, looseDrug, looseBatch;
};
SplitSlipResults SplitResults(documents::DocumentEngine &engine);

// Replaces the lines by one per definition row (in the definition's order) for the header's
// SL and JE, then balances on the first line. False, with no lines, when the header drug has no
// definition ("该药品无拆零信息！" is the caller's to show).
bool BuildSplitLines(documents::DocumentEngine &engine);

// The header quantity changed: JE := DJ × SL, every line's SL, JE and DJ again, then the
// balance on the first line.
void RecalculateSplitLines(documents::DocumentEngine &engine);

// A line's DJ changed: its JE := DJ × SL, then the balance on that line.
void SplitLinePriceChanged(documents::DocumentEngine &engine);

// Makes the line amounts add up to the header's JE: the current line takes the difference.
void BalanceSplitLines(documents::DocumentEngine &engine);

class SplitHooks : public documents::DocumentHooks
{
public:
    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    void applyTotals(documents::DocumentEngine &) override {}
    QString summarySource(documents::DocumentEngine &engine) const override;
    void declareLocks(documents::PostingContext &context) override;
    // The whole drug's row first, then the lines from the last to the first.
    void beginPosting(documents::PostingContext &context) override;
    void postLine(documents::PostingContext &context) override;
};

// Registers the CLD kind (once).
void RegisterSplitKind();

} // namespace lumora::inventory
