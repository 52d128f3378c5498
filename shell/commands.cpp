/*
 * Installs the hook through which core opens the lock screen, and adds SystemLogWindow to the
 * registry under FormSystemLog.
 */
#include "shell/commands.h"

#include "shell/login/lock_screen.h"
#include "shell/tools/log_viewer.h"

namespace lumora::shell {

void RegisterShell(forms::ModuleRegistry &modules)
{
    core::SetScreenLockHook([](QWidget *owner) { RunScreenLock(owner, nullptr); });
    modules.addListWindow({QStringLiteral("FormSystemLog"), SystemLogWindow, {}, {}});
}

} // namespace lumora::shell
