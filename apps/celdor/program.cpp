#include "apps/celdor/program.h"

#include "forms/lists/drug_history.h"
#include "purchasing/kinds.h"
#include "retail/commands.h"
#include "sales/kinds.h"

namespace lumora::app {

core::FormCommands PointOfSaleCommands()
{
    // The counter's drug pickers open the drug histories, and these the documents they list.
    forms::InstallDrugHistoryWindows();
    purchasing::RegisterPurchasingKinds();
    sales::RegisterSalesKinds();
    return retail::RetailCommands();
}

} // namespace lumora::app
