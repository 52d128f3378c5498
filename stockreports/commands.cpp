/*
 * Maps the menu commands of the stock reports to the forms they open and adds that map to the
 * module registry.
 */
#include "stockreports/commands.h"

#include "stockreports/borrowing.h"
#include "stockreports/stock_alarms.h"
#include "stockreports/stock_analysis.h"
#include "stockreports/stock_card.h"
#include "stockreports/stock_lists.h"
#include "stockreports/transfers.h"

namespace lumora::stockreports {

core::FormCommands StockReportCommands()
{
    // Each entry pairs a command code with the MenuForm instance of its window, so a new report
    // needs a line here to be reachable through this map. The codes must match the menu's exactly.
    return {
        {QStringLiteral("KC_KCHZ"), core::MenuForm<TFormKc001>, {}},
        {QStringLiteral("KC_KCMX"), core::MenuForm<TFormKc008>, {}},
        {QStringLiteral("KC_KCFX"), core::MenuForm<TFormKc005>, {}},
        {QStringLiteral("KC_KCBJ"), core::MenuForm<TFormKc003>, {}},
        {QStringLiteral("KC_XQBJ"), core::MenuForm<TFormKc002>, {}},
        {QStringLiteral("KC_DCHZB"), core::MenuForm<TFormKc106>, {}},
        {QStringLiteral("KC_DCMXB"), core::MenuForm<TFormKc107>, {}},
        {QStringLiteral("KC_DRHZB"), core::MenuForm<TFormKc108>, {}},
        {QStringLiteral("KC_DRMXB"), core::MenuForm<TFormKc109>, {}},
        {QStringLiteral("KC_JRMXB"), core::MenuForm<TFormKc101>, {}},
        {QStringLiteral("KC_JCMXB"), core::MenuForm<TFormKc102>, {}},
        {QStringLiteral("KC_ZJBDB"), core::MenuForm<TFormKc007>, {}},
        {QStringLiteral("KC_TZ"), core::MenuForm<TFormCX_TZ>, {}},
    };
}

void RegisterStockReports(forms::ModuleRegistry &modules)
{
    // Outside the back office nothing is added, and the registry stays as it was.
    if (modules.backOffice())
        modules.addCommands(StockReportCommands());
}

} // namespace lumora::stockreports
