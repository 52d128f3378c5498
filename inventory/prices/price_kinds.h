#pragma once

#include "forms/documents/kinds.h"

// The price adjustment (TJD) and the promotion (CXD): documents of one department that move no
// stock.
namespace lumora::inventory {

// Registers both kinds with the document engine; later calls change nothing.
void RegisterPriceKinds();
// One of them, registered first when nobody did yet.
const documents::DocumentKind &PriceKind(const QString &kind);

} // namespace lumora::inventory
