#include "opening/commands.h"

#include "opening/partner_balances.h"

namespace lumora::opening {

core::FormCommands OpeningCommands()
{
    RegisterOpeningPartnerKind();
    core::FormCommands commands;
    // Each opening form adds its line below.
    return commands;
}

} // namespace lumora::opening
