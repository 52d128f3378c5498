#include "apps/lumora/program.h"
#include "shell/commands.h"

#include <gtest/gtest.h>

namespace lumora::shell {
namespace {

// The program hands the subsystems' windows to the shell's registry; the shell names none.
TEST(ProgramCommands, TheSubsystemsWindowsAreAvailableOnceCollected)
{
    RegisterShellCommands();
    RegisterCommands(app::BackOfficeCommands());
    const CommandRegistry &r = CommandRegistry::instance();
    for (const char *available : {"XT_UpdateDB", "XT_DJGS", "ZL_WLDW", "ZL_YPZL", "ZQ_YPTP", "ZL_PY", "CG_RKD"})
        EXPECT_TRUE(r.isAvailable(QString::fromLatin1(available))) << available;
    for (const char *later : {"CG_THD", "Help_About", "SP_DHD"})
        EXPECT_FALSE(r.isAvailable(QString::fromLatin1(later))) << later;
}

} // namespace
} // namespace lumora::shell
