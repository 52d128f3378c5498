#include "reports/commands.h"

#include "reports/sales/sales_summary.h"
#include "reports/sales/commission.h"
#include "reports/purchase/purchase_prices.h"
#include "reports/purchase/purchase_receiving.h"
#include "reports/purchase/purchase_orders.h"
#include "reports/sales/sales_orders.h"
#include "reports/journals/journals.h"

namespace lumora::reports {

core::FormCommands ReportCommands()
{
    return {
        {QStringLiteral("XS_KD_HZB"), core::MenuForm<TFormXS101>, {}},
        {QStringLiteral("XS_KD_MXB"), core::MenuForm<TFormXS102>, {}},
        {QStringLiteral("XS_TC"), core::MenuForm<TFormXS107>, {}},
        {QStringLiteral("CG_KD_HZB"), core::MenuForm<TFormCG101>, {}},
        {QStringLiteral("CG_KD_MXB"), core::MenuForm<TFormCG102>, {}},
        {QStringLiteral("CG_JJFX"), core::MenuForm<TFormCG103>, {}},
        {QStringLiteral("CG_DD_HZB"), core::MenuForm<TFormCG001>, {}},
        {QStringLiteral("CG_DD_MXB"), core::MenuForm<TFormCG002>, {}},
        {QStringLiteral("XS_DD_HZB"), core::MenuForm<TFormXS001>, {}},
        {QStringLiteral("XS_DD_MXB"), core::MenuForm<TFormXS002>, {}},
        {QStringLiteral("CX_LSZ_CG"), core::MenuForm<TFormCX_LSZ_CG>, {}},
        {QStringLiteral("CX_LSZ_XS"), core::MenuForm<TFormCX_LSZ_XS>, {}},
    };
}

void RegisterReports(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(ReportCommands());
}

} // namespace lumora::reports
