#pragma once

#include "forms/lists/module_registry.h"

// The sales kinds and forms by menu command; XS_XSD also answers the shell's Ctrl+Alt+C action.
// The point of sale takes the kinds only.
namespace lumora::sales {

void RegisterSales(forms::ModuleRegistry &modules);

} // namespace lumora::sales
