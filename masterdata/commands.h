#pragma once

#include "forms/lists/module_registry.h"

// The master-data editors by menu command; the editors themselves know nothing of the main window.
namespace lumora::masterdata {

void RegisterMasterData(forms::ModuleRegistry &modules);

} // namespace lumora::masterdata
