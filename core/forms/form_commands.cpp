#include "core/forms/form_commands.h"

namespace lumora::core {

namespace {

CommandHook &hook()
{
    static CommandHook installed;
    return installed;
}

} // namespace

void SetCommandHook(CommandHook next)
{
    hook() = std::move(next);
}

bool IsCommandAvailable(const QString &command)
{
    const CommandHook &h = hook();
    return h.run && (!h.available || h.available(command));
}

bool RunMenuCommand(const QString &command)
{
    if (!IsCommandAvailable(command))
        return false;
    // A copy: the command may replace the hook (a new main window) while it runs.
    const std::function<void(const QString &)> run = hook().run;
    run(command);
    return true;
}

} // namespace lumora::core
