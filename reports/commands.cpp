#include "reports/commands.h"

#include "reports/sales/sales_summary.h"
#include "reports/purchase/purchase_orders.h"
#include "reports/sales/sales_orders.h"

namespace lumora::reports {

core::FormCommands ReportCommands()
{
    return {
        {QStringLiteral("XS_KD_HZB"), core::MenuForm<TFormXS101>, {}},
        {QStringLiteral("XS_KD_MXB"), core::MenuForm<TFormXS102>, {}},
        {QStringLiteral("CG_DD_HZB"), core::MenuForm<TFormCG001>, {}},
        {QStringLiteral("CG_DD_MXB"), core::MenuForm<TFormCG002>, {}},
        {QStringLiteral("XS_DD_HZB"), core::MenuForm<TFormXS001>, {}},
        {QStringLiteral("XS_DD_MXB"), core::MenuForm<TFormXS002>, {}},
    };
}

void RegisterReports(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(ReportCommands());
}

} // namespace lumora::reports
