#pragma once

#include "forms/lists/module_registry.h"

// The inventory kinds and forms by menu command, registered kinds first so that the document
// opener and the approval centre reach their forms; the split slip the sales windows and the
// counter open, and the drug split the drug editor opens. The point of sale takes the split
// slip only.
namespace lumora::inventory {

void RegisterInventory(forms::ModuleRegistry &modules);

} // namespace lumora::inventory
