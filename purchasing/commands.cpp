#include "purchasing/commands.h"

#include "core/forms/form_commands.h"
#include "purchasing/arrival/acceptance.h"
#include "purchasing/arrival/goods_receipt.h"
#include "purchasing/order/order_form.h"
#include "purchasing/return/purchase_return.h"
#include "purchasing/receiving/receiving_note.h"

#include <QDialog>
#include <QWidget>

namespace lumora::purchasing {

core::FormCommands PurchasingCommands()
{
    core::FormCommands commands;
    // Each purchasing form adds its line here.
    commands.push_back({QStringLiteral("CG_SHD"), [](QWidget *o) { return core::MenuForm<TFormCG_SHD>(o); }, {}});
    commands.push_back({QStringLiteral("CG_YSD"), [](QWidget *o) { return core::MenuForm<TFormCG_YSD>(o); }, {}});
    commands.push_back({QStringLiteral("CG_DHD"), [](QWidget *o) { return core::MenuForm<TFormCG_DHD>(o); }, {}});
    commands.push_back({QStringLiteral("CG_RKD"), [](QWidget *o) { return core::MenuForm<TFormCG_RKD>(o); }, {}});
    commands.push_back({QStringLiteral("CG_THD"), [](QWidget *o) { return core::MenuForm<TFormCG_THD>(o); }, {}});
    return commands;
}

} // namespace lumora::purchasing
