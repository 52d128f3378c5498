#include "members/commands.h"

#include "members/cards/card_actions.h"
#include "members/money_forms.h"
#include "members/reminders_form.h"

namespace lumora::members {

void RegisterMembers(forms::ModuleRegistry &modules)
{
    // Each member window adds its registration call below.
    RegisterReminders(modules);
    RegisterMoneyForms();
    (void)modules;
    RegisterCardWindows(modules);
}

} // namespace lumora::members
