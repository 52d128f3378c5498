#include "stockreports/commands.h"

namespace lumora::stockreports {

core::FormCommands StockReportCommands()
{
    return {
    };
}

void RegisterStockReports(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(StockReportCommands());
}

} // namespace lumora::stockreports
