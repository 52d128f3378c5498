#include "stockreports/commands.h"

#include "stockreports/stock_alarms.h"
#include "stockreports/stock_card.h"

namespace lumora::stockreports {

core::FormCommands StockReportCommands()
{
    return {
        {QStringLiteral("KC_KCBJ"), core::MenuForm<TFormKc003>, {}},
        {QStringLiteral("KC_XQBJ"), core::MenuForm<TFormKc002>, {}},
        {QStringLiteral("KC_TZ"), core::MenuForm<TFormCX_TZ>, {}},
    };
}

void RegisterStockReports(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(StockReportCommands());
}

} // namespace lumora::stockreports
