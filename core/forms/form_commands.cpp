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

namespace {

std::function<void(QWidget *)> &screenLock()
{
    static std::function<void(QWidget *)> installed;
    return installed;
}

} // namespace

void SetScreenLockHook(std::function<void(QWidget *owner)> lock)
{
    screenLock() = std::move(lock);
}

bool RunScreenLock(QWidget *owner)
{
    // A copy: the hook may be replaced while the lock is shown.
    const std::function<void(QWidget *)> lock = screenLock();
    if (!lock)
        return false;
    lock(owner);
    return true;
}

} // namespace lumora::core
