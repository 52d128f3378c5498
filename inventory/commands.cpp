#include "inventory/commands.h"

#include "inventory/assembly_form.h"
#include "inventory/cost_adjustment_form.h"
#include "inventory/kinds.h"
#include "inventory/loan_forms.h"
#include "inventory/loss_form.h"
#include "inventory/overage_form.h"
#include "inventory/price_form.h"
#include "inventory/price_kinds.h"
#include "inventory/promotion_form.h"
#include "inventory/split_form.h"
#include "inventory/stocktaking_form.h"
#include "inventory/transfer_form.h"
#include "inventory/transfer_lists.h"

#include <QWidget>

namespace lumora::inventory {

core::FormCommands RegisterInventoryCommands()
{
    RegisterInventoryKinds();
    RegisterPriceKinds();
    core::FormCommands commands;
    // Each inventory form adds its line here.
    commands.push_back({QStringLiteral("KC_BSD"), [](QWidget *o) { return core::MenuForm<TFormKC_BSD>(o); }, {}});
    commands.push_back({QStringLiteral("KC_BYD"), [](QWidget *o) { return core::MenuForm<TFormKC_BYD>(o); }, {}});
    commands.push_back({QStringLiteral("KC_ORD"), [](QWidget *o) { return core::MenuForm<TFormKC_ORD>(o); }, {}});
    commands.push_back({QStringLiteral("KC_OCD"), [](QWidget *o) { return core::MenuForm<TFormKC_OCD>(o); }, {}});
    commands.push_back({QStringLiteral("KC_PDD"), [](QWidget *o) { return core::MenuForm<TFormKC_PDD>(o); }, {}});
    // The transfer's kind gets its forms first, so that the approval centre finds its review.
    RegisterTransferForms();
    commands.push_back({QStringLiteral("KC_DBD"), [](QWidget *o) { return core::MenuForm<TFormKC_DBD>(o); }, {}});
    for (core::FormCommand &c : TransferSideCommands())
        commands.push_back(std::move(c));
    RegisterSplitForms();
    commands.push_back({QStringLiteral("KC_CLD"), [](QWidget *o) { return core::MenuForm<TFormKC_CLD>(o); }, {}});
    RegisterAssemblyForms();
    commands.push_back({QStringLiteral("KC_ZZD"), [](QWidget *o) { return core::MenuForm<TFormKC_ZZD>(o); }, {}});
    RegisterCostAdjustmentForms();
    commands.push_back({QStringLiteral("KC_TZD"), [](QWidget *o) { return core::MenuForm<TFormKC_TZD>(o); }, {}});
    RegisterPriceAdjustmentForm();
    commands.push_back({QStringLiteral("KC_TJD"), [](QWidget *o) { return core::MenuForm<TFormKC_TJD>(o); }, {}});
    RegisterPromotionForm();
    commands.push_back({QStringLiteral("KC_CXD"), [](QWidget *o) { return core::MenuForm<TFormKC_CXD>(o); }, {}});
    return commands;
}

} // namespace lumora::inventory
