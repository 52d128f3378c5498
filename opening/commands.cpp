#include "opening/commands.h"

#include "opening/partner_balances.h"
#include "opening/partner_balances_form.h"

namespace lumora::opening {

core::FormCommands OpeningCommands()
{
    RegisterOpeningPartnerKind();
    core::FormCommands commands;
    // Each opening form adds its line below.
    RegisterOpeningPartnerForm();
    commands.push_back({QStringLiteral("ZT_WLYE"), [](QWidget *o) { return core::MenuForm<TFormQC_WLD>(o); }, {}});
    return commands;
}

} // namespace lumora::opening
