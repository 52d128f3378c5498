#pragma once

// The stored-value recharge (CZD) without a window: one payment of one member with its recharge
// type, amount and bonus, paid by one settlement method (its one CZD_JS row). The audit credits
// the stored header's HJ to the member's CARD_CZ, CARD_YE and YUSYE under the member row's lock;
// the cancel takes it back, even when part of it was spent since.
#include "forms/documents/engine.h"

#include <QString>

namespace lumora::documents {
struct DocumentKind;
}

namespace lumora::members {

inline const QString kRechargeKind = QStringLiteral("CZD");

// Registers the kind with the document engine; later calls change nothing.
void RegisterRechargeKind();
const documents::DocumentKind &RechargeKind();

// The recharge type's amount and bonus into the open header (LXMC, JE, ZS); an unknown or empty
// type clears the name and leaves the amounts. True when the bonus is above 0, so the amount
// follows the type and may not be typed.
bool ApplyRechargeType(db::Connection &connection, db::Dataset &header, const QString &type);

// The audit or its cancel, then, once an audit has committed, the member's notice; the notice
// never reaches the document.
documents::Outcome PostRecharge(documents::DocumentEngine &engine, documents::AuditDirection direction,
                                const documents::PostingInput &input);

} // namespace lumora::members
