#include "members/commands.h"

namespace lumora::members {

void RegisterMembers(forms::ModuleRegistry &modules)
{
    // Each member window adds its registration call below.
    (void)modules;
}

} // namespace lumora::members
