/*
 * Fills the module registry with the inventory part of the program in two stages. The split slip
 * is hooked up for both kinds of installation; the drug split, the document kinds, the menu
 * commands and the list windows follow only in the back office. Each menu command pairs a code
 * with a lambda that opens its form for the given owner widget, so registering creates no window.
 * The list windows likewise pass a lambda that yields their definition, plus a set of named
 * arguments.
 */
#include "inventory/commands.h"

#include "inventory/assembly/assembly_form.h"
#include "inventory/assembly/cost_adjustment_form.h"
#include "inventory/frame/kinds.h"
#include "inventory/frame/loan_forms.h"
#include "inventory/frame/loss_form.h"
#include "inventory/frame/overage_form.h"
#include "inventory/prices/price_form.h"
#include "inventory/prices/price_kinds.h"
#include "inventory/prices/promotion_form.h"
#include "inventory/split/split_definition_form.h"
#include "inventory/split/split_form.h"
#include "inventory/stocktaking/count_sheet.h"
#include "inventory/stocktaking/stocktaking_form.h"
#include "inventory/transfer/transfer_form.h"
#include "inventory/transfer/transfer_lists.h"
#include "forms/documents/split_slip.h"
#include "masterdata/drugs/drugs.h"

#include <QWidget>

namespace lumora::inventory {

void RegisterInventory(forms::ModuleRegistry &modules)
{
    // The sales windows' and the counter's "拆零[&C]" open the counter split slip.
    RegisterSplitForms();
    documents::SetSplitSlipDialog(TFormKC_CLD_POS::RunForLine);
    // Ends the work for a registry without the back office, so a registration needed at the point
    // of sale has to stand above this test.
    if (!modules.backOffice())
        return;
    masterdata::SetDrugSplitDialog(TFormYPSplit::CreateForDrug);
    RegisterInventoryKinds();
    RegisterPriceKinds();
    // Each inventory form adds its line here.
    modules.addCommand({QStringLiteral("KC_BSD"), [](QWidget *o) { return core::MenuForm<TFormKC_BSD>(o); }, {}});
    modules.addCommand({QStringLiteral("KC_BYD"), [](QWidget *o) { return core::MenuForm<TFormKC_BYD>(o); }, {}});
    modules.addCommand({QStringLiteral("KC_ORD"), [](QWidget *o) { return core::MenuForm<TFormKC_ORD>(o); }, {}});
    modules.addCommand({QStringLiteral("KC_OCD"), [](QWidget *o) { return core::MenuForm<TFormKC_OCD>(o); }, {}});
    modules.addCommand({QStringLiteral("KC_PDD"), [](QWidget *o) { return core::MenuForm<TFormKC_PDD>(o); }, {}});
    // The transfer's kind gets its forms first, so that the approval centre finds its review.
    RegisterTransferForms();
    modules.addCommand({QStringLiteral("KC_DBD"), [](QWidget *o) { return core::MenuForm<TFormKC_DBD>(o); }, {}});
    modules.addCommands(TransferSideCommands());
    modules.addCommand({QStringLiteral("KC_CLD"), [](QWidget *o) { return core::MenuForm<TFormKC_CLD>(o); }, {}});
    RegisterAssemblyForms();
    modules.addCommand({QStringLiteral("KC_ZZD"), [](QWidget *o) { return core::MenuForm<TFormKC_ZZD>(o); }, {}});
    RegisterCostAdjustmentForms();
    modules.addCommand({QStringLiteral("KC_TZD"), [](QWidget *o) { return core::MenuForm<TFormKC_TZD>(o); }, {}});
    RegisterPriceAdjustmentForm();
    modules.addCommand({QStringLiteral("KC_TJD"), [](QWidget *o) { return core::MenuForm<TFormKC_TJD>(o); }, {}});
    RegisterPromotionForm();
    modules.addCommand({QStringLiteral("KC_CXD"), [](QWidget *o) { return core::MenuForm<TFormKC_CXD>(o); }, {}});

    // The two transfer lists start with the same arguments and differ only in their name and in
    // the flag handed to TransferSideDef.
    modules.addListWindow({QStringLiteral("FormKC_DRSH"), [] { return TransferSideDef(false); },
                           {{QStringLiteral("department"), QStringLiteral("%")}, {QStringLiteral("view"), QStringLiteral("F")}},
                           {}});
    modules.addListWindow({QStringLiteral("FormKC_DRYS"), [] { return TransferSideDef(true); },
                           {{QStringLiteral("department"), QStringLiteral("%")}, {QStringLiteral("view"), QStringLiteral("F")}},
                           {}});
    // Both missed-item lists share these arguments. Their lambdas take no parameters, so the first
    // list's definition repeats the warehouse "0101" as its own literal; changing it in one place
    // leaves the other as it was.
    const forms::ListArguments counted = {{QStringLiteral("department"), QStringLiteral("01")},
                                          {QStringLiteral("warehouse"), QStringLiteral("0101")},
                                          {QStringLiteral("category"), QStringLiteral("%")},
                                          {QStringLiteral("location"), QStringLiteral("A")}};
    modules.addListWindow({QStringLiteral("FormKC_LPMX1"), [] { return MissedDrugsList(QStringLiteral("0101")); }, counted, {}});
    modules.addListWindow({QStringLiteral("FormKC_LPMX2"), [] { return MissedBatchesList(QStringLiteral("PD1")); }, counted, {}});
}

} // namespace lumora::inventory
