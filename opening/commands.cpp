#include "opening/commands.h"

#include "opening/partner_balances.h"
#include "opening/partner_balances_form.h"

namespace lumora::opening {

void RegisterOpening(forms::ModuleRegistry &modules)
{
    RegisterOpeningPartnerKind();
    // Each opening form adds its line below.
    RegisterOpeningPartnerForm();
    modules.addCommand({QStringLiteral("ZT_WLYE"), [](QWidget *o) { return core::MenuForm<TFormQC_WLD>(o); }, {}});
}

} // namespace lumora::opening
