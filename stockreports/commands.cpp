#include "stockreports/commands.h"

#include "stockreports/stock_lists.h"

namespace lumora::stockreports {

core::FormCommands StockReportCommands()
{
    return {
        {QStringLiteral("KC_KCHZ"), core::MenuForm<TFormKc001>, {}},
        {QStringLiteral("KC_KCMX"), core::MenuForm<TFormKc008>, {}},
    };
}

void RegisterStockReports(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(StockReportCommands());
}

} // namespace lumora::stockreports
