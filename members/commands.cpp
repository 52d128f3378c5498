/*
 * Passes one module registry through the registration functions of the member windows, so a single
 * call makes them all known.
 */
#include "members/commands.h"

#include "members/cards/card_actions.h"
#include "members/labels/label_forms.h"
#include "members/money_forms.h"
#include "members/payments/payment_steps.h"
#include "members/levels.h"
#include "members/messages/bulk_sms_form.h"
#include "members/prices/price_commands.h"
#include "members/register.h"
#include "members/reminders_form.h"
#include "members/vouchers/voucher_forms.h"

namespace lumora::members {

void RegisterMembers(forms::ModuleRegistry &modules)
{
    // Each member window adds its registration call below.
    RegisterMemberRegister(modules);
    RegisterLevelWindows(modules);
    RegisterReminders(modules);
    // Takes no registry, unlike its neighbours, and so does RegisterPaymentSteps below: neither
    // can add menu commands to the registry passed in here.
    RegisterMoneyForms();
    RegisterCardWindows(modules);
    RegisterMessageWindows(modules);
    RegisterPaymentSteps();
    RegisterPricesAndPromotions(modules);
    RegisterLabelWindows(modules);
    RegisterVoucherWindows(modules);
}

} // namespace lumora::members
