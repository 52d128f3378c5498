#pragma once

#include "forms/documents/engine.h"

namespace lumora::documents {
struct DocumentWindowKind;
}

#include <QString>

// The stock cost-difference adjustment (库存成本差额调整单) without a window: it clears the value
// left on a warehouse's stock rows without quantity. Its audit moves only the value and the
// average cost of each row, by the amount generated, whatever the row holds by then.
namespace lumora::inventory {

inline const QString kCostAdjustmentKind = QStringLiteral("TZD");

// Every line replaced by one per stock row of the header's warehouse (owning department
// `department`) with KCSL 0 and KCJE not 0, by category, drug and batch; JE is the row's value.
// ZJE := their sum, and the first line names the summary.
void GenerateCostAdjustmentLines(documents::DocumentEngine &engine, const QString &department);

class CostAdjustmentHooks : public documents::DocumentHooks
{
public:
    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    // ZJE keeps its generated value.
    void applyTotals(documents::DocumentEngine &) override {}
    void declareLocks(documents::PostingContext &context) override;
    void postLine(documents::PostingContext &context) override;
};

documents::DocumentKind CostAdjustmentKind(documents::DocumentWindowKind &window);

} // namespace lumora::inventory
