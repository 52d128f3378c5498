/*
 * Builds the back office's registry by passing one ModuleRegistry through the register function of
 * each module, and takes the menu commands from a registry built the same way. The order of the
 * calls decides the order in which the commands come out. commands_tests.cpp compares that list
 * literally, so moving, adding or dropping a call here has to be matched there.
 */
#include "apps/lumora/program.h"

#include "accounting/commands.h"
#include "admin/commands.h"
#include "apps/lumora/demonstration.h"
#include "exchange/commands.h"
#include "forms/documents/commands.h"
#include "forms/lists/commands.h"
#include "gsp/quality/commands.h"
#include "gsp/trade/commands.h"
#include "insurance/commands.h"
#include "insurance/office/commands.h"
#include "inventory/commands.h"
#include "masterdata/commands.h"
#include "members/commands.h"
#include "opening/accounting_commands.h"
#include "opening/commands.h"
#include "purchasing/commands.h"
#include "reports/commands.h"
#include "retail/commands.h"
#include "sales/commands.h"
#include "settlement/commands.h"
#include "shell/commands.h"
#include "stockreports/commands.h"

namespace lumora::app {

forms::ModuleRegistry BackOfficeModules()
{
    forms::ModuleRegistry modules(forms::ModuleRegistry::Program::BackOffice);
    // Lower modules first; the approval centre serves the kinds whose reviews came before it.
    forms::RegisterLists(modules);
    documents::RegisterDocuments(modules);
    shell::RegisterShell(modules);
    RegisterDemonstration(modules);
    masterdata::RegisterMasterData(modules);
    purchasing::RegisterPurchasing(modules);
    sales::RegisterSales(modules);
    retail::RegisterRetail(modules);
    inventory::RegisterInventory(modules);
    settlement::RegisterSettlement(modules);
    accounting::RegisterAccounting(modules);
    members::RegisterMembers(modules);
    opening::RegisterOpening(modules);
    opening::RegisterOpeningAccounting(modules);
    exchange::RegisterExchange(modules);
    reports::RegisterReports(modules);
    stockreports::RegisterStockReports(modules);
    gsp::RegisterGspQuality(modules);
    gsp::RegisterGspTrade(modules);
    insurance::RegisterInsurance(modules);
    insurance::RegisterInsuranceOffice(modules);
    admin::RegisterAdmin(modules);
    return modules;
}

// The registry is a temporary that ends with this statement, so the list is returned by value. A
// call also runs the modules' registrations; the document kind test calls it for that alone and
// discards the result.
core::FormCommands BackOfficeCommands()
{
    return BackOfficeModules().commands();
}

} // namespace lumora::app
