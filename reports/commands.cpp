#include "reports/commands.h"

#include "reports/sales/sales_summary.h"
#include "reports/sales/commission.h"
#include "reports/sales/hourly_sales.h"

namespace lumora::reports {

core::FormCommands ReportCommands()
{
    return {
        {QStringLiteral("XS_KD_HZB"), core::MenuForm<TFormXS101>, {}},
        {QStringLiteral("XS_KD_MXB"), core::MenuForm<TFormXS102>, {}},
        {QStringLiteral("XS_TC"), core::MenuForm<TFormXS107>, {}},
        {QStringLiteral("XS_KD_RBB"), core::MenuForm<TFormXS108>, {}},
    };
}

void RegisterReports(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(ReportCommands());
}

} // namespace lumora::reports
