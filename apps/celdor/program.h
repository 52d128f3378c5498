#pragma once

#include "core/forms/form_commands.h"
#include "forms/lists/module_registry.h"

// What the point of sale is made of: the counter's windows, and of the modules below it what
// the counter reaches (the document kinds its slips and pickers open, the split slip).
namespace lumora::app {

forms::ModuleRegistry PointOfSaleModules();
// The counter's windows, for the shell's command registry.
core::FormCommands PointOfSaleCommands();

} // namespace lumora::app
