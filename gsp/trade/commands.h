#pragma once

#include "core/forms/form_commands.h"
#include "forms/lists/module_registry.h"

// The GSP trade records, by menu command.
namespace lumora::gsp {

core::FormCommands GspTradeCommands();
void RegisterGspTrade(forms::ModuleRegistry &modules);

} // namespace lumora::gsp
