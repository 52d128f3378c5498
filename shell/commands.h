#pragma once

#include "forms/lists/module_registry.h"

// What the shell offers the windows below it: the screen lock (the counter's lock key), and its
// list window, the system log. The shell's own menu commands are registered with its main window
// (shell/main/commands.h).
namespace lumora::shell {

void RegisterShell(forms::ModuleRegistry &modules);

} // namespace lumora::shell
