#include "gsp/quality/commands.h"

#include "gsp/quality/health.h"
#include "gsp/quality/key_varieties.h"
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
        {QStringLiteral("GSP_ZDYHPZ"), core::MenuForm<TFormGSP_ZDYHPZ_List>, {}},
    };
}

void RegisterGspQuality(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(GspQualityCommands());
}

} // namespace lumora::gsp
