/*
 * Ties menu command codes to the report windows they open. ReportCommands builds the table, in
 * which each row pairs a code with core::MenuForm instantiated for one window class, and
 * RegisterReports passes that table to the module registry when the registry is a back office one.
 * The windows themselves come from the included report headers, so a new report needs its header
 * here as well as its row.
 */
#include "reports/commands.h"

#include "reports/journals/journals.h"
#include "reports/purchase/purchase_orders.h"
#include "reports/purchase/purchase_prices.h"
#include "reports/purchase/purchase_receiving.h"
#include "reports/sales/commission.h"
#include "reports/sales/customer_flow.h"
#include "reports/sales/hourly_sales.h"
#include "reports/sales/prescription_sales.h"
#include "reports/sales/receipts_by_method.h"
#include "reports/sales/replenishment.h"
#include "reports/sales/sales_flow.h"
#include "reports/sales/sales_orders.h"
#include "reports/sales/sales_summary.h"
#include "reports/sales/single_item.h"
#include "reports/sales/slow_movers.h"
#include "reports/sales/supplier_analysis.h"
#include "reports/settlement/unsettled.h"
#include "reports/settlement/money_flow.h"
#include "reports/settlement/partner_ledger.h"

namespace lumora::reports {

// Builds a new table on each call and keeps no state. The code is what a row is known by, and it
// need not resemble the class: CX_WJQDJQC, for one, leads to TFormJS108. The third member is left
// empty in every row.
core::FormCommands ReportCommands()
{
    return {
        {QStringLiteral("XS_KD_HZB"), core::MenuForm<TFormXS101>, {}},
        {QStringLiteral("XS_KD_MXB"), core::MenuForm<TFormXS102>, {}},
        {QStringLiteral("XS_CFMXB"), core::MenuForm<TFormXS103>, {}},
        {QStringLiteral("XS_GHSXSFX"), core::MenuForm<TFormXS104>, {}},
        {QStringLiteral("XS_ZX"), core::MenuForm<TFormXS105>, {}},
        {QStringLiteral("XS_LXB"), core::MenuForm<TFormXS106>, {}},
        {QStringLiteral("XS_TC"), core::MenuForm<TFormXS107>, {}},
        {QStringLiteral("XS_KD_RBB"), core::MenuForm<TFormXS108>, {}},
        {QStringLiteral("CG_DD_HZB"), core::MenuForm<TFormCG001>, {}},
        {QStringLiteral("CG_DD_MXB"), core::MenuForm<TFormCG002>, {}},
        {QStringLiteral("CG_KD_HZB"), core::MenuForm<TFormCG101>, {}},
        {QStringLiteral("CG_KD_MXB"), core::MenuForm<TFormCG102>, {}},
        {QStringLiteral("CG_JJFX"), core::MenuForm<TFormCG103>, {}},
        {QStringLiteral("CX_LSZ_CG"), core::MenuForm<TFormCX_LSZ_CG>, {}},
        {QStringLiteral("XS_DD_HZB"), core::MenuForm<TFormXS001>, {}},
        {QStringLiteral("XS_DD_MXB"), core::MenuForm<TFormXS002>, {}},
        {QStringLiteral("CX_LSZ_XS"), core::MenuForm<TFormCX_LSZ_XS>, {}},
        {QStringLiteral("XS_SK_MXB"), core::MenuForm<TFormXS109>, {}},
        {QStringLiteral("XS_KLFXB"), core::MenuForm<TFormXS110>, {}},
        {QStringLiteral("XS_BH_MXB"), core::MenuForm<TFormXS111>, {}},
        {QStringLiteral("XS_KD_DP_FXB"), core::MenuForm<TFormXS112>, {}},
        {QStringLiteral("XS_KD_DP_HZB"), core::MenuForm<TFormXS114>, {}},
        {QStringLiteral("CX_WJQDJQC"), core::MenuForm<TFormJS108>, {}},
        {QStringLiteral("JS_SFKHZB"), core::MenuForm<TFormJS101>, {}},
        {QStringLiteral("JS_SFKMXB"), core::MenuForm<TFormJS102>, {}},
        {QStringLiteral("JS_SFKFXB"), core::MenuForm<TFormJS107>, {}},
        {QStringLiteral("JS_YSYFKFXB"), core::MenuForm<TFormJS106>, {}},
    };
}

void RegisterReports(forms::ModuleRegistry &modules)
{
    // In any other registry no report command is added from here.
    if (modules.backOffice())
        modules.addCommands(ReportCommands());
}

} // namespace lumora::reports
