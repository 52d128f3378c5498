#pragma once

#include "core/forms/form_commands.h"

// The counter's windows by menu command: the back office's "FZ_XS" and the point of sale's
// "QT_XS" both open the counter sale modally; "FZ_JB" and "QT_JB" the shift handover; "QT_XSMX"
// the shift lists. The handover kind "JBD" is registered for the document opener.
namespace lumora::retail {

core::FormCommands RetailCommands();

} // namespace lumora::retail
