#pragma once

#include "core/forms/form_commands.h"

// The money documents' windows by menu command, and their kinds for the document opener.
namespace lumora::settlement {

core::FormCommands SettlementCommands();

} // namespace lumora::settlement
