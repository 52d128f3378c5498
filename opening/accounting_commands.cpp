#include "opening/accounting_commands.h"

namespace lumora::opening {

void RegisterOpeningAccounting(forms::ModuleRegistry &modules)
{
    // Each window of this target adds its line below.
    (void)modules;
}

} // namespace lumora::opening
