#include "gsp/trade/commands.h"

#include "gsp/trade/certificate_warnings.h"

namespace lumora::gsp {

core::FormCommands GspTradeCommands()
{
    return {
        {QStringLiteral("GSP_ZJGQTX_QY"), core::MenuForm<TFormGSP_ZJGQTX_QY>, {}},
        {QStringLiteral("GSP_ZJGQTX_BM"), core::MenuForm<TFormGSP_ZJGQTX_BM>, {}},
    };
}

void RegisterGspTrade(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(GspTradeCommands());
}

} // namespace lumora::gsp
