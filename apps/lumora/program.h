#pragma once

#include "core/forms/form_commands.h"

// What the back office is made of: every subsystem's windows (and the document kinds they open,
// registered on the way), collected from the top so that the shell and the document engine below
// name none of them.
namespace lumora::app {

core::FormCommands BackOfficeCommands();

} // namespace lumora::app
