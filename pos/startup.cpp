/*
 * Starts the counter program and ends it: after a successful login come the insurance module, the
 * registered windows and the modal menu, in that order, while any other outcome is returned before
 * they are set up.
 */
#include "pos/startup.h"

#include "core/dm.h"
#include "core/session/insurance.h"
#include "core/session/messages.h"
#include "core/figures/numbering.h"
#include "platform/ui/messages.h"
#include "pos/menu.h"
#include "shell/main/commands.h"

namespace lumora::pos {

// m_commands must stay declared before m_start: it copies the commands before the lambda moves the
// options away.
CounterStart::CounterStart(shell::ProgramStart::Options options)
    : m_commands(options.commands), m_start([&options] {
          options.programPart = QStringLiteral("前台");
          options.counter = true;
          return std::move(options);
      }())
{
}

shell::ProgramStart::Outcome CounterStart::run()
{
    const shell::ProgramStart::Outcome outcome = m_start.run();
    if (outcome != shell::ProgramStart::Outcome::LoggedIn)
        return outcome;
    core::CreateInsuranceModule();
    shell::RegisterCommands(CounterMenuCommands());
    shell::RegisterCommands(m_commands);
    // The menu's close runs CounterClose, whatever closed it.
    TFormPosMain menu;
    ui::runModal(menu);
    return outcome;
}

void CounterClose()
{
    // The log line is a row in the database, so it has to come before the connections close.
    core::WriteSystemLog(QStringLiteral("退出[前台]"));
    shell::WriteUpdaterFileAndSettings(false);
    core::CloseConnections();
}

} // namespace lumora::pos
