#pragma once

#include "core/forms/form_commands.h"
#include "forms/lists/module_registry.h"

namespace lumora::reports {

// The report windows by menu command.
core::FormCommands ReportCommands();
void RegisterReports(forms::ModuleRegistry &modules);

} // namespace lumora::reports
