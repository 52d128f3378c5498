/*
 * Gives the module registry what purchasing adds to the program: its kinds, its menu commands and
 * two pickers of upstream bills. Each menu command carries a small function that opens its form
 * for the owner widget passed in, so registering creates no window by itself.
 */
#include "purchasing/commands.h"

#include "core/forms/form_commands.h"
#include "purchasing/arrival/acceptance.h"
#include "purchasing/arrival/goods_receipt.h"
#include "purchasing/distributor/upstream_bill_pickers.h"
#include "purchasing/kinds.h"
#include "purchasing/order/order_form.h"
#include "purchasing/return/purchase_return.h"
#include "purchasing/receiving/receiving_note.h"

#include <QDialog>
#include <QWidget>

namespace lumora::purchasing {

void RegisterPurchasing(forms::ModuleRegistry &modules)
{
    // Has to stay above the back-office test: a program without the back office returns there, and
    // the kinds must be registered for it as well.
    RegisterPurchasingKinds();
    if (!modules.backOffice())
        return;
    // Each purchasing form adds its line here.
    modules.addCommand({QStringLiteral("CG_SHD"), [](QWidget *o) { return core::MenuForm<TFormCG_SHD>(o); }, {}});
    modules.addCommand({QStringLiteral("CG_YSD"), [](QWidget *o) { return core::MenuForm<TFormCG_YSD>(o); }, {}});
    modules.addCommand({QStringLiteral("CG_DHD"), [](QWidget *o) { return core::MenuForm<TFormCG_DHD>(o); }, {}});
    modules.addCommand({QStringLiteral("CG_RKD"), [](QWidget *o) { return core::MenuForm<TFormCG_RKD>(o); }, {}});
    modules.addCommand({QStringLiteral("CG_THD"), [](QWidget *o) { return core::MenuForm<TFormCG_THD>(o); }, {}});
    modules.addListWindow({QStringLiteral("FormCX_SK_CKD"), DistributorBillWindow, {}, {}});
    modules.addListWindow({QStringLiteral("FormCX_UperBill"), RegulatorBillWindow, {}, {}});
}

} // namespace lumora::purchasing
