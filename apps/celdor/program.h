#pragma once

#include "core/forms/form_commands.h"

// What the point of sale offers beyond its own menu windows: the counter sale (and the document
// kinds and drug histories its pickers open, registered on the way).
namespace lumora::app {

core::FormCommands PointOfSaleCommands();

} // namespace lumora::app
