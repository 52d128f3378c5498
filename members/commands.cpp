#include "members/commands.h"

#include "members/levels.h"
#include "members/register.h"

namespace lumora::members {

void RegisterMembers(forms::ModuleRegistry &modules)
{
    // Each member window adds its registration call below.
    RegisterMemberRegister(modules);
    RegisterLevelWindows(modules);
}

} // namespace lumora::members
