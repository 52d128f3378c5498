#include "apps/celdor/program.h"

#include "apps/lumora/demonstration.h"
#include "core/forms/form_commands.h"
#include "shell/account_sets/account_set_setup.h"

#include "forms/documents/split_slip.h"
#include "forms/lists/drug_history.h"
#include "inventory/split/split_form.h"
#include "purchasing/kinds.h"
#include "retail/commands.h"
#include "sales/kinds.h"
#include "forms/documents/print_design.h"
#include "shell/login/lock_screen.h"

namespace lumora::app {

core::FormCommands PointOfSaleCommands()
{
    // The counter's drug pickers open the drug histories, and these the documents they list.
    forms::InstallDrugHistoryWindows();
    purchasing::RegisterPurchasingKinds();
    sales::RegisterSalesKinds();
    documents::RegisterDocumentPrintDesign();
    // The sales windows' "拆零[&C]" opens the counter split slip.
    inventory::RegisterSplitForms();
    documents::SetSplitSlipDialog(inventory::TFormKC_CLD_POS::RunForLine);
    // Whichever program starts first makes the demonstration set, with its stock.
    shell::SetDemonstrationFiller(FillDemonstrationStock);
    core::SetScreenLockHook([](QWidget *owner) { shell::RunScreenLock(owner, nullptr); });
    return retail::RetailCommands();
}

} // namespace lumora::app
