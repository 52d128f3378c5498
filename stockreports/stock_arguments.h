#pragma once

#include <QString>

// Arguments the stock windows' runs share besides "department" and those of the report frame.
namespace lumora::stockreports {

inline const QString kWarehouseArgument = QStringLiteral("warehouse"); // "%" every warehouse

} // namespace lumora::stockreports
