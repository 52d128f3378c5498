#pragma once

#include "core/forms/form_commands.h"
#include "forms/lists/module_registry.h"

// The stock reports and alarms of the back office, by menu command.
namespace lumora::stockreports {

core::FormCommands StockReportCommands();
void RegisterStockReports(forms::ModuleRegistry &modules);

} // namespace lumora::stockreports
