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
#include "inventory/split/split_form.h"
#include "inventory/stocktaking/stocktaking_form.h"
#include "inventory/transfer/transfer_form.h"
#include "inventory/transfer/transfer_lists.h"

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
