#pragma once

#include "core/forms/form_commands.h"

// The inventory forms by menu command; registers the inventory document kinds first, so that the
// document opener and the approval centre reach their forms.
namespace lumora::inventory {

core::FormCommands RegisterInventoryCommands();

} // namespace lumora::inventory
