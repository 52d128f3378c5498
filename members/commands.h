#pragma once

#include "forms/lists/module_registry.h"

// The member windows by menu command: the register, its code tables, and the counter's key 5.
namespace lumora::members {

void RegisterMembers(forms::ModuleRegistry &modules);

} // namespace lumora::members
