#include "accounting/commands.h"

namespace lumora::accounting {

void RegisterAccounting(forms::ModuleRegistry &modules)
{
    // Each accounting window adds its line here as it is built; a command not registered stays
    // unavailable in the menu.
    (void)modules;
}

} // namespace lumora::accounting
