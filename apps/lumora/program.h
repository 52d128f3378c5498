#pragma once

#include "core/forms/form_commands.h"
#include "forms/lists/module_registry.h"

// What the back office is made of: every module, registered from the top so that the shell and
// the document engine below name none of them.
namespace lumora::app {

forms::ModuleRegistry BackOfficeModules();
// Their menu windows, for the shell's command registry.
core::FormCommands BackOfficeCommands();

} // namespace lumora::app
