#pragma once

#include "forms/lists/module_registry.h"

// The list-window frame's own windows: the drug histories core's pickers open (their factory is
// installed here), the settlement history and the source-document picker of the document forms.
namespace lumora::forms {

void RegisterLists(ModuleRegistry &modules);

} // namespace lumora::forms
