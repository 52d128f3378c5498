#include "gsp/trade/commands.h"

#include "gsp/trade/buyer_approval.h"
#include "gsp/trade/certificate_warnings.h"
#include "gsp/trade/drug_approval.h"
#include "gsp/trade/quality_archive.h"
#include "gsp/trade/supplier_approval.h"
#include "gsp/trade/supplier_staff.h"

namespace lumora::gsp {

core::FormCommands GspTradeCommands()
{
    return {
        {QStringLiteral("GSP_FirstEnterprise_List"), core::MenuForm<TFormGSP_FirstEnterPrise_List>, {}},
        {QStringLiteral("GSP_Customer_List"), core::MenuForm<TFormGSP_Customer_List>, {}},
        {QStringLiteral("GSP_FirstMedicine_List"), core::MenuForm<TFormGSP_FirstMedicine_List>, {}},
        {QStringLiteral("GSP_ZJGQTX_QY"), core::MenuForm<TFormGSP_ZJGQTX_QY>, {}},
        {QStringLiteral("GSP_ZJGQTX_BM"), core::MenuForm<TFormGSP_ZJGQTX_BM>, {}},
        {QStringLiteral("GSP_ZLDA_List"), core::MenuForm<TFormGSP_ZLDA_List>, {}},
        {QStringLiteral("GSP_GHFRYZZ"), core::MenuForm<TFormGSP_RYZZ_List>, {}},
        {QStringLiteral("GSP_GHFPZGL"), core::MenuForm<TFormGSP_JYPZ_List>, {}},
    };
}

void RegisterGspTrade(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(GspTradeCommands());
}

} // namespace lumora::gsp
