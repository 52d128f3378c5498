#include "reports/commands.h"

#include "reports/sales/sales_summary.h"
#include "reports/sales/prescription_sales.h"
#include "reports/sales/supplier_analysis.h"
#include "reports/sales/commission.h"

namespace lumora::reports {

core::FormCommands ReportCommands()
{
    return {
        {QStringLiteral("XS_KD_HZB"), core::MenuForm<TFormXS101>, {}},
        {QStringLiteral("XS_KD_MXB"), core::MenuForm<TFormXS102>, {}},
        {QStringLiteral("XS_CFMXB"), core::MenuForm<TFormXS103>, {}},
        {QStringLiteral("XS_GHSXSFX"), core::MenuForm<TFormXS104>, {}},
        {QStringLiteral("XS_TC"), core::MenuForm<TFormXS107>, {}},
    };
}

void RegisterReports(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(ReportCommands());
}

} // namespace lumora::reports
