#include "opening/accounting_commands.h"

#include "opening/start.h"
#include "opening/year_end_form.h"

namespace lumora::opening {

void RegisterOpeningAccounting(forms::ModuleRegistry &modules)
{
    // Each window of this target adds its line below.
    (void)modules;
    RegisterAccountSetStart(modules);
    RegisterYearEnd(modules);
}

} // namespace lumora::opening
