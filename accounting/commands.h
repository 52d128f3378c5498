#pragma once

#include "forms/lists/module_registry.h"

// The accounting windows by menu command: voucher entry, generation and query.
namespace lumora::accounting {

void RegisterAccounting(forms::ModuleRegistry &modules);

} // namespace lumora::accounting
