/*
 * Connects the opening documents to the program: for each one the document kind is registered,
 * then the form that shows it, then the menu command that opens that form.
 */
#include "opening/commands.h"

#include "opening/account_balances.h"
#include "opening/account_balances_form.h"
#include "opening/opening_stock.h"
#include "opening/opening_stock_form.h"
#include "opening/partner_balances.h"
#include "opening/partner_balances_form.h"

namespace lumora::opening {

void RegisterOpening(forms::ModuleRegistry &modules)
{
    RegisterOpeningPartnerKind();
    // Each opening form adds its line below.
    RegisterOpeningPartnerForm();
    modules.addCommand({QStringLiteral("ZT_WLYE"), [](QWidget *o) { return core::MenuForm<TFormQC_WLD>(o); }, {}});
    // The stock kind also registers itself when first asked for, so a repeated call does no harm.
    RegisterOpeningStockKind();
    RegisterOpeningStockForm();
    modules.addCommand({QStringLiteral("ZT_YPKC"), [](QWidget *o) { return core::MenuForm<TFormQC_KCD>(o); }, {}});
    RegisterOpeningAccountKind();
    RegisterOpeningAccountForm();
    modules.addCommand({QStringLiteral("ZT_KMYE"), [](QWidget *o) { return core::MenuForm<TFormQC_KMD>(o); }, {}});
}

} // namespace lumora::opening
