#pragma once

#include "forms/lists/module_registry.h"

// The document engine's own offer to the programs: the document family's design context for the
// print-format screens. Each kind is registered by the module that owns it.
namespace lumora::documents {

void RegisterDocuments(forms::ModuleRegistry &modules);

} // namespace lumora::documents
