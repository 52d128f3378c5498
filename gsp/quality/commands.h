#pragma once

#include "core/forms/form_commands.h"
#include "forms/lists/module_registry.h"

// The store's GSP quality registers, by menu command.
namespace lumora::gsp {

core::FormCommands GspQualityCommands();
void RegisterGspQuality(forms::ModuleRegistry &modules);

} // namespace lumora::gsp
