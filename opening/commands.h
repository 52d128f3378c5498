#pragma once

#include "core/forms/form_commands.h"

// The opening documents' windows by menu command, and their kinds for the document opener.
namespace lumora::opening {

core::FormCommands OpeningCommands();

} // namespace lumora::opening
