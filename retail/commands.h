#pragma once

#include "forms/lists/module_registry.h"

// The counter's windows by menu command, in both programs: the back office's "FZ_XS" and the
// point of sale's "QT_XS" both open the counter sale modally; "FZ_JB" and "QT_JB" the shift
// handover; "QT_XSMX" the shift lists. The handover kind "JBD" is registered for the document
// opener, the prescription windows for the sales windows, and the shift and registration lists.
namespace lumora::retail {

void RegisterRetail(forms::ModuleRegistry &modules);

} // namespace lumora::retail
