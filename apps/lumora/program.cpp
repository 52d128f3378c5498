#include "apps/lumora/program.h"

#include "admin/check_center.h"
#include "apps/lumora/demonstration.h"
#include "core/forms/form_commands.h"
#include "shell/account_sets/account_set_setup.h"

#include "forms/documents/split_slip.h"
#include "forms/lists/drug_history.h"
#include "inventory/split/split_form.h"
#include "inventory/commands.h"
#include "inventory/split/split_definition_form.h"
#include "masterdata/commands.h"
#include "masterdata/drugs/drugs.h"
#include "opening/commands.h"
#include "purchasing/commands.h"
#include "purchasing/kinds.h"
#include "retail/commands.h"
#include "sales/commands.h"
#include "sales/kinds.h"
#include "settlement/commands.h"
#include "forms/documents/print_design.h"
#include "shell/login/lock_screen.h"

namespace lumora::app {

core::FormCommands BackOfficeCommands()
{
    // The drug pickers of core open the drug histories, which live above core.
    forms::InstallDrugHistoryWindows();
    // The documents those windows open.
    purchasing::RegisterPurchasingKinds();
    sales::RegisterSalesKinds();
    documents::RegisterDocumentPrintDesign();
    masterdata::SetDrugSplitDialog(inventory::TFormYPSplit::CreateForDrug);
    // The sales windows' "拆零[&C]" opens the counter split slip.
    inventory::RegisterSplitForms();
    documents::SetSplitSlipDialog(inventory::TFormKC_CLD_POS::RunForLine);
    shell::SetDemonstrationFiller(FillDemonstrationStock);
    core::SetScreenLockHook([](QWidget *owner) { shell::RunScreenLock(owner, nullptr); });
    core::FormCommands all;
    for (core::FormCommands part : {masterdata::MasterDataCommands(), purchasing::PurchasingCommands(), sales::SalesCommands(),
                                    retail::RetailCommands(), inventory::RegisterInventoryCommands(), settlement::SettlementCommands(),
                                    opening::OpeningCommands(),
                                    admin::CheckCenterCommands()})
        for (core::FormCommand &c : part)
            all.push_back(std::move(c));
    return all;
}

} // namespace lumora::app
