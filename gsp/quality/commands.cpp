#include "gsp/quality/commands.h"
#include "gsp/quality/change_requests.h"

#include "gsp/quality/adverse_reactions.h"
#include "gsp/quality/climate.h"
#include "gsp/quality/drug_quality.h"
#include "gsp/quality/equipment.h"
#include "gsp/quality/health.h"
#include "gsp/quality/herbal_bins.h"
#include "gsp/quality/key_varieties.h"
#include "gsp/quality/plans.h"
#include "gsp/quality/recalls.h"
#include "gsp/quality/records.h"
#include "gsp/quality/rejections.h"
#include "gsp/quality/training.h"
#include "gsp/quality/pharmacists.h"
#include "gsp/quality/take_back.h"
#include "gsp/quality/special_sales.h"
#include "gsp/quality/transport.h"
#include "gsp/quality/document_library.h"

namespace lumora::gsp {

core::FormCommands GspQualityCommands()
{
    return {
        {QStringLiteral("GSP_YGJKJCHZB"), core::MenuForm<TFormGSP_YGJKJC_List>, {}},
        {QStringLiteral("GSP_YGJKDA"), core::MenuForm<TFormGSP_YGJKDA_List>, {}},
        {QStringLiteral("GSP_YGPXJHYLB"), core::MenuForm<TFormGSP_YGPXJHYLB_List>, {}},
        {QStringLiteral("GSP_YGPXJL"), core::MenuForm<TFormGSP_YGPXJL_List>, {}},
        {QStringLiteral("GSP_ZDJCKHJL"), core::MenuForm<TFormGSP_ZDJCKHJL_List>, {}},
        {QStringLiteral("GSP_YHJH"), core::MenuForm<TFormGSP_YHJH_List>, {}},
        {QStringLiteral("GSP_JCJH"), core::MenuForm<TFormGSP_JCJH_List>, {}},
        {QStringLiteral("GSP_ZDYHPZ"), core::MenuForm<TFormGSP_ZDYHPZ_List>, {}},
        {QStringLiteral("GSP_BFYPXHB"), core::MenuForm<TFormGSP_BFYPXHB_List>, {}},
        {QStringLiteral("GSP_BHGYPBSSPB"), core::MenuForm<TFormGSP_BHGYPBSSPB_List>, {}},
        {QStringLiteral("GSP_BHGYPCLJL"), core::MenuForm<TFormGSP_BHGYPCLJL_List>, {}},
        {QStringLiteral("GSP_KJYWJCJL"), core::MenuForm<TFormGSP_KJYWJCJL_List>, {}},
        {QStringLiteral("GSP_QHDJJL"), core::MenuForm<TFormGSP_QHDJJL_List>, {}},
        {QStringLiteral("GSP_SBXX"), core::MenuForm<TFormGSP_SBXX_List>, {}},
        {QStringLiteral("GSP_SBSYJL"), core::MenuForm<TFormGSP_SBSYJL_List>, {}},
        {QStringLiteral("GSP_SBJXWHJL"), core::MenuForm<TFormGSP_SBJXWHJL_List>, {}},
        {QStringLiteral("GSP_JLQJ"), core::MenuForm<TFormGSP_JLQJ_List>, {}},
        {QStringLiteral("GSP_JLQJJDJL"), core::MenuForm<TFormGSP_JLQJJDJL_List>, {}},
        {QStringLiteral("GSP_YPJSBGD"), core::MenuForm<TFormGSP_YPJSBGD_List>, {}},
        {QStringLiteral("GSP_ZYYPZDFHJL"), core::MenuForm<TFormGSP_ZYYPZDFHJL_List>, {}},
        {QStringLiteral("GSP_ZYYPQDFHJL"), core::MenuForm<TFormGSP_ZYYPQDFHJL_List>, {}},
        {QStringLiteral("GSP_YPZHJL"), core::MenuForm<TFormGSP_YPZHJL_List>, {}},
        {QStringLiteral("GSP_YPZHJL2"), core::MenuForm<TFormGSP_YPZHJL2_List>, {}},
        {QStringLiteral("GSP_YHJL"), core::MenuForm<TFormGSP_YHJL_List>, {}},
        {QStringLiteral("GSP_JCJL"), core::MenuForm<TFormGSP_JCJL_List>, {}},
        {QStringLiteral("GSP_YSXX"), core::MenuForm<TFormGSP_YSXX_List>, {}},
        {QStringLiteral("GSP_YSZGFWJL"), core::MenuForm<TFormGSP_YSZGFWJL_List>, {}},
        {QStringLiteral("GSP_GQYPHSDJB"), core::MenuForm<TFormGSP_GQYPHSDJB_List>, {}},
        {QStringLiteral("GSP_HMHJLFFZJXSDJB"), core::MenuForm<TFormGSP_HMHJLFFZJXSDJB_List>, {}},
        {QStringLiteral("GSP_SJXGJL_List"), core::MenuForm<TFormGSP_SJXGJL_List>, {}},
        {QStringLiteral("GSP_SJXGJL_Audit"), core::MenuForm<TFormGSP_SJXGJL_Audit>, {}},
        {QStringLiteral("GSP_CYDW_List"), core::MenuForm<TFormGSP_CYDW_List>, {}},
        {QStringLiteral("GSP_SJXX_List"), core::MenuForm<TFormGSP_SJXX_List>, {}},
        {QStringLiteral("GSP_CLXX_List"), core::MenuForm<TFormGSP_CLXX_List>, {}},
        {QStringLiteral("GSP_YSD_List"), core::MenuForm<TFormGSP_YSD_List>, {}},
        {QStringLiteral("GSP_DOC"), core::MenuForm<TFormGSP_Doc>, {}},
        {QStringLiteral("GSP_WSDCJB"), core::MenuForm<TFormGSP_WSDCJB_List>, {}},
        {QStringLiteral("GSP_WSDJLB"), core::MenuForm<TFormGSP_WSDJLB_List>, {}},
        {QStringLiteral("GSP_YPBLFYBG"), core::MenuForm<TFormGSP_YPBLFYBG_List>, {}},
    };
}

void RegisterGspQuality(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(GspQualityCommands());
    // The transport slips open from anywhere a document number is shown.
    if (modules.backOffice())
        RegisterTransportKind();
}

} // namespace lumora::gsp
