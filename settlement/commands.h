#pragma once

#include "forms/lists/module_registry.h"

// The money documents' kinds and windows by menu command, and the amortisation history.
namespace lumora::settlement {

void RegisterSettlement(forms::ModuleRegistry &modules);

} // namespace lumora::settlement
