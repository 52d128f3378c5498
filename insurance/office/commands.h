#pragma once

#include "core/forms/form_commands.h"
#include "forms/lists/module_registry.h"

// The back office's insurance windows by menu command.
namespace lumora::insurance {

core::FormCommands InsuranceOfficeCommands();
void RegisterInsuranceOffice(forms::ModuleRegistry &modules);

} // namespace lumora::insurance
