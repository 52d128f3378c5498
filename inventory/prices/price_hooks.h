#pragma once

#include "forms/documents/engine.h"

#include <memory>

// The price documents' rules on the document engine, without a window. Neither moves stock: the
// price adjustment's audit writes its lines' new prices, and its cancel their old ones, into the
// drug master (LX "0") or into the price rows of the owning department (LX "1"); the promotion's
// audit only changes its state, since the promotion look-up reads audited documents directly.
namespace lumora::inventory {

inline const QString kPriceAdjustmentKind = QStringLiteral("TJD");
inline const QString kPromotionKind = QStringLiteral("CXD");

// The eight sale-price columns, in the order every price list keeps them.
const QStringList &SalePriceColumns();

class PriceAdjustmentHooks : public documents::DocumentHooks
{
public:
    PriceAdjustmentHooks();
    ~PriceAdjustmentHooks() override;

    // The department, then the adjuster; LX "0" when the form left it empty.
    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    // A line needs nothing but its drug.
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    // No totals.
    void applyTotals(documents::DocumentEngine &) override {}
    void beginPosting(documents::PostingContext &context) override;
    // From the last line up, so a drug on several lines keeps its uppermost line's prices.
    void postLine(documents::PostingContext &context) override;
    // Writes what the lines set, one statement per table and chunk.
    void postDocument(documents::PostingContext &context) override;

private:
    struct Statements;
    std::unique_ptr<Statements> m_statements;
};

class PromotionHooks : public documents::DocumentHooks
{
public:
    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    void applyTotals(documents::DocumentEngine &) override {}
};

} // namespace lumora::inventory
