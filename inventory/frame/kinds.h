#pragma once

#include "forms/documents/window_kinds.h"

#include <QString>

// The inventory document kinds of one warehouse: loss (BSD), overage (BYD), other goods-in (ORD)
// and other goods-out (OCD).
namespace lumora::inventory {

inline const QString kLossKind = QStringLiteral("BSD");
inline const QString kOverageKind = QStringLiteral("BYD");
inline const QString kGoodsInKind = QStringLiteral("ORD");
inline const QString kGoodsOutKind = QStringLiteral("OCD");


// What the inventory kinds of one warehouse share: the department-and-warehouse header, the
// storekeeper, drug entry from stock (issuing) or the catalogue, the stored-state re-check and the
// common hot keys.
documents::DocumentKind InventoryKindRow(const QString &kind, const char *formClass, const char *caption, bool issuing,
                                         documents::DocumentWindowKind &window);

// Registers the kinds with the document engine; later calls change nothing.
void RegisterInventoryKinds();
// One of them, registered first when nobody did yet.
const documents::DocumentKind &InventoryKind(const QString &kind);

} // namespace lumora::inventory
