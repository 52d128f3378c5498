#pragma once

// The wholesale sales document kinds: sales order (XDD), replenishment request (BHD), sales slip
// (XSD) and sales return (XTD).
#include <QString>

namespace lumora::documents {
struct DocumentKind;
}

namespace lumora::sales {

// Registers the four kinds with the document engine; later calls change nothing.
void RegisterSalesKinds();
// One of the four, registered first; std::invalid_argument for another code.
const documents::DocumentKind &SalesKind(const QString &kind);

} // namespace lumora::sales
