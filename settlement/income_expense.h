#pragma once

// The income (SRD) and expense (ZCD) slips without a window: one set of rules for both, told
// apart by their kind. The part not received (not paid) at entry becomes the partner's
// receivable (payable) on audit, an open item for a later receipt (payment).
#include <QString>

namespace lumora::documents {
struct DocumentKind;
}

namespace lumora::settlement {

inline const QString kIncomeKind = QStringLiteral("SRD");
inline const QString kExpenseKind = QStringLiteral("ZCD");

// Registers both kinds with the document engine; later calls change nothing.
void RegisterIncomeExpenseKinds();
// SRD or ZCD, registered first; std::invalid_argument for another code.
const documents::DocumentKind &IncomeExpenseKind(const QString &kind);

} // namespace lumora::settlement
