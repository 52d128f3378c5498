#include "members/commands.h"

#include "members/money_forms.h"

namespace lumora::members {

void RegisterMembers(forms::ModuleRegistry &modules)
{
    // Each member window adds its registration call below.
    RegisterMoneyForms();
    (void)modules;
}

} // namespace lumora::members
