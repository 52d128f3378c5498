#pragma once

#include "core/forms/form_commands.h"
#include "forms/lists/list_window.h"

#include <QString>

#include <functional>
#include <vector>

namespace lumora::db {
class Dataset;
}

// What the modules offer the program that puts them together. Each module folder exports one
// Register…(ModuleRegistry &) (masterdata::RegisterMasterData, purchasing::RegisterPurchasing …)
// that registers its document kinds with the engine, installs the calls it offers the layers
// below it through their setters (the split slip for the sales windows, the drug histories for
// core's pickers …), and adds here its menu windows and its list windows. The program calls them
// lower modules first and hands the commands to the shell; nothing below the program names a
// module above it.
namespace lumora::forms {

// A list window under its name: how it is described and what its opener gives it.
struct ListWindowEntry
{
    QString name;
    std::function<ListWindowDef()> describe;
    ListArguments arguments;
    // A window whose rows come from a statement of its own rather than its description's (a
    // query window over a service's statement): that search, into `rows` on their connection.
    std::function<void(db::Dataset &rows, const ListArguments &arguments, const ListRun &run)> search;
};

class ModuleRegistry
{
public:
    // The point of sale takes of the modules below the counter only what the counter reaches
    // (their document kinds, the split slip), not their menu windows.
    enum class Program { BackOffice, PointOfSale };

    explicit ModuleRegistry(Program program = Program::BackOffice) : m_program(program) {}

    Program program() const { return m_program; }
    bool backOffice() const { return m_program == Program::BackOffice; }

    // Each command once; a second one under a name throws std::logic_error.
    void addCommand(core::FormCommand command);
    void addCommands(core::FormCommands commands);
    const core::FormCommands &commands() const { return m_commands; }

    // Each name once; a second one throws std::logic_error.
    void addListWindow(ListWindowEntry entry);
    const std::vector<ListWindowEntry> &listWindows() const { return m_listWindows; }
    // nullptr for a name nobody registered.
    const ListWindowEntry *findListWindow(const QString &name) const;

private:
    Program m_program;
    core::FormCommands m_commands;
    std::vector<ListWindowEntry> m_listWindows;
};

} // namespace lumora::forms
