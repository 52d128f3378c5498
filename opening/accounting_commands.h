#pragma once

#include "forms/lists/module_registry.h"

// The opening windows that need the accounting services (the account-set start, the year-end),
// registered by the back office only.
namespace lumora::opening {

void RegisterOpeningAccounting(forms::ModuleRegistry &modules);

} // namespace lumora::opening
