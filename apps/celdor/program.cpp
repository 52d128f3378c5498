#include "apps/celdor/program.h"

#include "core/forms/form_commands.h"

#include "forms/lists/drug_history.h"
#include "purchasing/kinds.h"
#include "retail/commands.h"
#include "sales/kinds.h"
#include "shell/lock_screen.h"

namespace lumora::app {

core::FormCommands PointOfSaleCommands()
{
    // The counter's drug pickers open the drug histories, and these the documents they list.
    forms::InstallDrugHistoryWindows();
    purchasing::RegisterPurchasingKinds();
    sales::RegisterSalesKinds();
    core::SetScreenLockHook([](QWidget *owner) { shell::RunScreenLock(owner, nullptr); });
    return retail::RetailCommands();
}

} // namespace lumora::app
