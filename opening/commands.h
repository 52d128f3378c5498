#pragma once

#include "forms/lists/module_registry.h"

// The opening documents' windows by menu command, and their kinds for the document opener.
namespace lumora::opening {

void RegisterOpening(forms::ModuleRegistry &modules);

} // namespace lumora::opening
