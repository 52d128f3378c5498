#include "stockreports/commands.h"

#include "stockreports/stock_analysis.h"
#include "stockreports/stock_card.h"

namespace lumora::stockreports {

core::FormCommands StockReportCommands()
{
    return {
        {QStringLiteral("KC_TZ"), core::MenuForm<TFormCX_TZ>, {}},
        {QStringLiteral("KC_KCFX"), core::MenuForm<TFormKc005>, {}},
        {QStringLiteral("KC_ZJBDB"), core::MenuForm<TFormKc007>, {}},
    };
}

void RegisterStockReports(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(StockReportCommands());
}

} // namespace lumora::stockreports
