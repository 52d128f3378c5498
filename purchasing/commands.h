#pragma once

#include "forms/lists/module_registry.h"

// The purchasing kinds and forms by menu command (CG_RKD also answers the shell's Ctrl+Alt+R
// action), and the upstream-bill pickers. The point of sale takes the kinds only.
namespace lumora::purchasing {

void RegisterPurchasing(forms::ModuleRegistry &modules);

} // namespace lumora::purchasing
