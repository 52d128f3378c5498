#include "accounting/commands.h"

#include "accounting/attendance_windows.h"
#include "accounting/closing_form.h"
#include "accounting/voucher_generation.h"
#include "accounting/voucher_windows.h"
#include "accounting/wage_windows.h"

namespace lumora::accounting {

void RegisterAccounting(forms::ModuleRegistry &modules)
{
    // Each accounting window adds its line here as it is built; a command not registered stays
    // unavailable in the menu.
    RegisterVoucherWindows(modules);
    modules.addCommand({QStringLiteral("ZW_MakeJzpz"), {}, MakeVoucherGenerationDialog});
    RegisterClosing(modules);
    RegisterWageWindows(modules);
    RegisterAttendanceWindows(modules);
}

} // namespace lumora::accounting
