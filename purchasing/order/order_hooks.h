#pragma once

#include "core/lists/paging.h"
#include "forms/documents/engine.h"

#include <QString>

#include <memory>

namespace lumora::db {
class Connection;
class Dataset;
class Dialect;
} // namespace lumora::db

// The purchase order ("DHD") without its window: the checks of its save, its one settlement row
// that follows the prepayment, and its audit, which opens the prepayment as the supplier's prepaid
// item (YUFYE, WJS) and takes it back on cancel — as the order's hooks on the document engine.
namespace lumora::purchasing {

inline const QString kOrderKind = QStringLiteral("DHD");

// The order's drug look-up: the enabled drugs of the code (`chosen`) or of the typed text (barcode,
// code, initials or approval number), only the supplier's with `bySupplier`, each with SL, its
// available stock in the owning department (summed for the drugs found only); by LB, BM.
core::SqlCondition OrderDrugLookup(const db::Dialect &dialect, const QString &text, bool chosen,
                                   const QString &owningDepartment, bool bySupplier, const QString &supplier);

// The save's refusal of an advance (YJS) above the lines' total, both as money (an audited order
// keeps its own total): "[" + label + "]不能大于[总合计]！" on YJS.
documents::Outcome RefuseAdvanceAboveTotal(documents::DocumentEngine &engine, const QString &label);
// The audit's advance: WJS := YJS (empty without one, and kept as opened when the audit is
// cancelled), and the partner's `balanceColumn` moved by it — YUFYE for a supplier's order,
// YUSYE for a customer's.
void PostOrderAdvance(documents::PostingContext &context, documents::PartnerBalancePosting &partner,
                      const QString &balanceColumn);

class OrderHooks : public documents::DocumentHooks
{
public:
    OrderHooks();
    ~OrderHooks() override;

    // Supplier, department, buyer and settlement method filled, in that order; then a prepayment
    // not above the lines' total (both as money): "[预付]不能大于[总合计]！".
    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    void beforeLines(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    // In this order: settled prepayment (WJS other than YJS), a receiving note citing the order,
    // an order a receiving note generated.
    QString cancelRefusal(const documents::DocumentKind &kind, const db::Dataset &header,
                          const documents::PostingInput &input) override;
    void declareLocks(documents::PostingContext &context) override;
    void postDocument(documents::PostingContext &context) override;

private:
    documents::PartnerBalancePosting m_partner;
};

} // namespace lumora::purchasing
