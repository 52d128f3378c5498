#pragma once

// The wholesale sales document kinds: sales order (XDD), replenishment request (BHD), sales slip
// (XSD) and sales return (XTD).
namespace lumora::sales {

// Registers the four kinds with the document engine; later calls change nothing.
void RegisterSalesKinds();

} // namespace lumora::sales
