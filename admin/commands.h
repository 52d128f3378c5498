#pragma once

#include "forms/lists/module_registry.h"

// The approval centre's windows by menu command, one per kind whose review the modules
// registered before it, and its list window of each kind.
namespace lumora::admin {

void RegisterAdmin(forms::ModuleRegistry &modules);

} // namespace lumora::admin
