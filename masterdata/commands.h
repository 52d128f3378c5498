#pragma once

#include "core/forms/form_commands.h"

// The master-data editors by menu command; the editors themselves know nothing of the main window.
namespace lumora::masterdata {

core::FormCommands MasterDataCommands();

} // namespace lumora::masterdata
