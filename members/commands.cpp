#include "members/commands.h"

#include "members/cards/card_actions.h"

namespace lumora::members {

void RegisterMembers(forms::ModuleRegistry &modules)
{
    // Each member window adds its registration call below.
    (void)modules;
    RegisterCardWindows(modules);
}

} // namespace lumora::members
