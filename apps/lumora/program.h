#pragma once

#include "core/forms/form_commands.h"

// What the back office is made of: every subsystem's windows, collected from the top so that the
// shell below names none of them.
namespace lumora::app {

core::FormCommands BackOfficeCommands();

} // namespace lumora::app
