#pragma once

#include "forms/documents/kinds.h"

#include <QString>

// The purchasing document kinds: purchase order (DHD), goods receipt (SHD), acceptance (YSD),
// receiving note (RKD) and purchase return (THD).
namespace lumora::purchasing {

// Registers the five kinds with the document engine; later calls change nothing.
void RegisterPurchasingKinds();
// One of the five, registered first when nobody did yet.
const documents::DocumentKind &PurchasingKind(const QString &kind);

} // namespace lumora::purchasing
