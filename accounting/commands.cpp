#include "accounting/commands.h"

#include "accounting/asset_windows.h"
#include "accounting/attendance_windows.h"
#include "accounting/closing_form.h"
#include "accounting/ledgers.h"
#include "accounting/statement_windows.h"
#include "accounting/voucher_generation.h"
#include "accounting/voucher_windows.h"
#include "accounting/wage_windows.h"

namespace lumora::accounting {

void RegisterAccounting(forms::ModuleRegistry &modules)
{
    // Each accounting window adds its line here as it is built; a command not registered stays
    // unavailable in the menu.
    RegisterVoucherWindows(modules);
    RegisterLedgers(modules);
    modules.addCommand({QStringLiteral("ZW_MakeJzpz"), {}, MakeVoucherGenerationDialog});
    RegisterClosing(modules);
    RegisterStatements(modules);
    RegisterFixedAssets(modules);
    RegisterWageWindows(modules);
    RegisterAttendanceWindows(modules);
}

} // namespace lumora::accounting
