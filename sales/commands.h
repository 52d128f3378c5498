#pragma once

#include "core/forms/form_commands.h"

// The sales forms by menu command. XS_XSD also answers the shell's Ctrl+Alt+C action.
namespace lumora::sales {

core::FormCommands SalesCommands();

} // namespace lumora::sales
