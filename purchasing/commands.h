#pragma once

#include "masterdata/commands.h"

#include <vector>

// The purchasing forms by menu command (the shell registers them in its command registry, as it
// does the master-data editors). CG_RKD also answers the shell's Ctrl+Alt+R action.
namespace lumora::purchasing {

std::vector<masterdata::FormCommand> PurchasingCommands();

} // namespace lumora::purchasing
