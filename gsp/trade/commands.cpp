#include "gsp/trade/commands.h"

#include "gsp/trade/certificate_warnings.h"
#include "gsp/trade/quality_archive.h"
#include "gsp/trade/supervision_query.h"
#include "gsp/trade/supervision_upload.h"

namespace lumora::gsp {

core::FormCommands GspTradeCommands()
{
    return {
        {QStringLiteral("GSP_ZJGQTX_QY"), core::MenuForm<TFormGSP_ZJGQTX_QY>, {}},
        {QStringLiteral("GSP_ZJGQTX_BM"), core::MenuForm<TFormGSP_ZJGQTX_BM>, {}},
        {QStringLiteral("GSP_ZLDA_List"), core::MenuForm<TFormGSP_ZLDA_List>, {}},
        {QStringLiteral("GSP_Export"), core::MenuForm<TFormGSP_Export>, {}},
        {QStringLiteral("GSP_JgmQuery"), core::MenuForm<TFormGSP_JgmQuery>, {}},
    };
}

void RegisterGspTrade(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(GspTradeCommands());
}

} // namespace lumora::gsp
