#pragma once

#include "core/forms/form_commands.h"
#include "forms/lists/module_registry.h"

// The exchange's windows by menu command: XT_JK in the back office, the counter's QT_SCXZ in the
// point of sale.
namespace lumora::exchange {

void RegisterExchange(forms::ModuleRegistry &modules);

} // namespace lumora::exchange
