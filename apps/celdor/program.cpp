/*
 * Assembles the point of sale by passing one registry, marked for that program, through each
 * subsystem's registration in turn, then hands its command list to the start-up code.
 */
#include "apps/celdor/program.h"

#include "apps/lumora/demonstration.h"
#include "exchange/commands.h"
#include "forms/documents/commands.h"
#include "forms/lists/commands.h"
#include "insurance/commands.h"
#include "inventory/commands.h"
#include "members/commands.h"
#include "purchasing/commands.h"
#include "retail/commands.h"
#include "sales/commands.h"
#include "shell/commands.h"

namespace lumora::app {

forms::ModuleRegistry PointOfSaleModules()
{
    // The program tests pin the exact list and order of commands that result, from FZ_XS to
    // QT_SCXZ, so a registration added, dropped or moved below can break them.
    forms::ModuleRegistry modules(forms::ModuleRegistry::Program::PointOfSale);
    forms::RegisterLists(modules);
    documents::RegisterDocuments(modules);
    shell::RegisterShell(modules);
    RegisterDemonstration(modules);
    purchasing::RegisterPurchasing(modules);
    sales::RegisterSales(modules);
    retail::RegisterRetail(modules);
    inventory::RegisterInventory(modules);
    members::RegisterMembers(modules);
    insurance::RegisterInsurance(modules);
    exchange::RegisterExchange(modules);
    return modules;
}

core::FormCommands PointOfSaleCommands()
{
    // Each call runs all the registrations again; the registry is a temporary that ends with this
    // statement, and the caller keeps just the returned list.
    return PointOfSaleModules().commands();
}

} // namespace lumora::app
