/*
 * Collects the commands and list windows that modules add, keeps them in the order they were added
 * and refuses a name already taken. Both adders search the existing entries before they append, so
 * a throw leaves the collection as it was.
 */
#include "forms/lists/module_registry.h"

#include <algorithm>
#include <stdexcept>

namespace lumora::forms {

void ModuleRegistry::addCommand(core::FormCommand command)
{
    // A second factory under a name would silently replace the first in the shell's registry.
    if (std::any_of(m_commands.cbegin(), m_commands.cend(),
                    [&](const core::FormCommand &c) { return c.command == command.command; }))
        throw std::logic_error("command registered twice: " + command.command.toStdString());
    m_commands.push_back(std::move(command));
}

void ModuleRegistry::addCommands(core::FormCommands commands)
{
    // Entries go in one at a time: if the third of five repeats a name, the first two stay
    // registered.
    for (core::FormCommand &c : commands)
        addCommand(std::move(c));
}

void ModuleRegistry::addListWindow(ListWindowEntry entry)
{
    if (findListWindow(entry.name))
        throw std::logic_error("list window registered twice: " + entry.name.toStdString());
    m_listWindows.push_back(std::move(entry));
}

const ListWindowEntry *ModuleRegistry::findListWindow(const QString &name) const
{
    const auto it = std::find_if(m_listWindows.cbegin(), m_listWindows.cend(),
                                 [&](const ListWindowEntry &e) { return e.name == name; });
    // The pointer leads into the vector, so a later addListWindow may invalidate it.
    return it == m_listWindows.cend() ? nullptr : &*it;
}

} // namespace lumora::forms
