/*
 * Maps the menu commands of the GSP trade records to the windows they open and adds them to the
 * module registry. RegisterGspTrade is the entry point: for a back office registry it adds the
 * table from GspTradeCommands and then registers the notice kinds. The approval dialogs for buyers
 * and drugs have no command of their own, since their list windows open them.
 */
#include "gsp/trade/commands.h"

#include "gsp/trade/buyer_approval.h"
#include "gsp/trade/certificate_warnings.h"
#include "gsp/trade/drug_approval.h"
#include "gsp/trade/notices.h"
#include "gsp/trade/quality_archive.h"
#include "gsp/trade/record_lists.h"
#include "gsp/trade/supplier_approval.h"
#include "gsp/trade/supplier_staff.h"
#include "gsp/trade/near_expiry.h"
#include "gsp/trade/split_sales.h"
#include "gsp/trade/supervision_query.h"
#include "gsp/trade/supervision_upload.h"

namespace lumora::gsp {

// Pairs each command name with the window class given to MenuForm. The name is a key of its own
// and need not follow the class: GSP_GHFRYZZ leads to TFormGSP_RYZZ_List, and
// GSP_FirstEnterprise_List to TFormGSP_FirstEnterPrise_List with its capital P. Renaming a class
// therefore must not change the string. A new window also needs its header included above, because
// the template is instantiated here.
core::FormCommands GspTradeCommands()
{
    return {
        {QStringLiteral("GSP_FirstEnterprise_List"), core::MenuForm<TFormGSP_FirstEnterPrise_List>, {}},
        {QStringLiteral("GSP_Customer_List"), core::MenuForm<TFormGSP_Customer_List>, {}},
        {QStringLiteral("GSP_FirstMedicine_List"), core::MenuForm<TFormGSP_FirstMedicine_List>, {}},
        {QStringLiteral("GSP_YPCGJL"), core::MenuForm<TFormGSP_YPCGJL_List>, {}},
        {QStringLiteral("GSP_ZYCCGJL"), core::MenuForm<TFormGSP_ZYCCGJL_List>, {}},
        {QStringLiteral("GSP_ZYYPCGJL"), core::MenuForm<TFormGSP_ZYYPCGJL_List>, {}},
        {QStringLiteral("GSP_LLYPDHJL"), core::MenuForm<TFormGSP_LLYPDHJL_List>, {}},
        {QStringLiteral("GSP_GJYPTCJL"), core::MenuForm<TFormGSP_GJYPTCJL_List>, {}},
        {QStringLiteral("GSP_GJYPYSJL"), core::MenuForm<TFormGSP_GJYPYSJL_List>, {}},
        {QStringLiteral("GSP_GJBJPYSJL"), core::MenuForm<TFormGSP_GJBJPYSJL_List>, {}},
        {QStringLiteral("GSP_GJZYCYSJL"), core::MenuForm<TFormGSP_GJZYCYSJL_List>, {}},
        {QStringLiteral("GSP_GJZYYPYSJL"), core::MenuForm<TFormGSP_GJZYYPYSJL_List>, {}},
        {QStringLiteral("GSP_GJQXYSJL"), core::MenuForm<TFormGSP_GJQXYSJL_List>, {}},
        {QStringLiteral("GSP_DBYPYSJL"), core::MenuForm<TFormGSP_DBYPYSJL_List>, {}},
        {QStringLiteral("GSP_YPXSJL"), core::MenuForm<TFormGSP_YPXSJL_List>, {}},
        {QStringLiteral("GSP_XSTHJL"), core::MenuForm<TFormGSP_XSTHJL_List>, {}},
        {QStringLiteral("GSP_CFYXSJL"), core::MenuForm<TFormGSP_CFYXSJL_List>, {}},
        {QStringLiteral("GSP_YPCKFHJL"), core::MenuForm<TFormGSP_YPCKFHJL_List>, {}},
        {QStringLiteral("GSP_ZJGQTX_QY"), core::MenuForm<TFormGSP_ZJGQTX_QY>, {}},
        {QStringLiteral("GSP_ZJGQTX_BM"), core::MenuForm<TFormGSP_ZJGQTX_BM>, {}},
        {QStringLiteral("GSP_ZLDA_List"), core::MenuForm<TFormGSP_ZLDA_List>, {}},
        {QStringLiteral("GSP_GHFRYZZ"), core::MenuForm<TFormGSP_RYZZ_List>, {}},
        {QStringLiteral("GSP_GHFPZGL"), core::MenuForm<TFormGSP_JYPZ_List>, {}},
        {QStringLiteral("GSP_TSTZ"), core::MenuForm<TFormGSP_TSTZ_List>, {}},
        {QStringLiteral("GSP_JTTZ"), core::MenuForm<TFormGSP_JTTZ_List>, {}},
        {QStringLiteral("GSP_JXQYPGZJL"), core::MenuForm<TFormGSP_JXQYPGZJL_List>, {}},
        {QStringLiteral("GSP_YPCLXSJL"), core::MenuForm<TFormGSP_YPCLXSJL_List>, {}},
        {QStringLiteral("GSP_Export"), core::MenuForm<TFormGSP_Export>, {}},
        {QStringLiteral("GSP_JgmQuery"), core::MenuForm<TFormGSP_JgmQuery>, {}},
    };
}

void RegisterGspTrade(forms::ModuleRegistry &modules)
{
    // Outside the back office neither the commands nor the notice kinds are registered, so both
    // have to stay inside this test.
    if (modules.backOffice()) {
        modules.addCommands(GspTradeCommands());
        // The notices' dialogs open from anywhere a document number is shown.
        RegisterNoticeKinds();
    }
}

} // namespace lumora::gsp
