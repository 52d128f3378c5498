#pragma once

#include "core/forms/form_commands.h"

// The purchasing forms by menu command. CG_RKD also answers the shell's Ctrl+Alt+R action.
namespace lumora::purchasing {

core::FormCommands PurchasingCommands();

} // namespace lumora::purchasing
