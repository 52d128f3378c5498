#pragma once

#include "forms/documents/kinds.h"

namespace lumora::inventory {

// Registers the transfer with the document engine; later calls change nothing.
void RegisterTransferKind();
// The registered transfer kind.
const documents::DocumentKind &TransferKind();

} // namespace lumora::inventory
