#include "gsp/quality/commands.h"

#include "gsp/quality/health.h"
#include "gsp/quality/plans.h"
#include "gsp/quality/records.h"
#include "gsp/quality/training.h"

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
        {QStringLiteral("GSP_YHJL"), core::MenuForm<TFormGSP_YHJL_List>, {}},
        {QStringLiteral("GSP_JCJL"), core::MenuForm<TFormGSP_JCJL_List>, {}},
    };
}

void RegisterGspQuality(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(GspQualityCommands());
}

} // namespace lumora::gsp
