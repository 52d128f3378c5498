/*
 * Connects menu codes and a list window name to the settlement forms in one pass over the module
 * registry. The document kinds and forms are registered along the way, each group before the
 * command that opens its window, so that a command never refers to a kind that is still unknown.
 */
#include "settlement/commands.h"

#include "settlement/amortisation_form.h"
#include "settlement/amortisation_history.h"
#include "settlement/income_expense.h"
#include "settlement/income_expense_form.h"
#include "settlement/prepaid_form.h"
#include "settlement/receipt_form.h"
#include "settlement/transfer_form.h"
#include "settlement/writeoff_form.h"

namespace lumora::settlement {

void RegisterSettlement(forms::ModuleRegistry &modules)
{
    RegisterIncomeExpenseKinds();
    RegisterIncomeExpenseForms();
    RegisterWriteOffWindow();
    // Each money form adds its lines below, in menu order.
    RegisterReceiptKinds();
    modules.addCommand({QStringLiteral("JS_SKD"), [](QWidget *o) { return core::MenuForm<TFormJS_SKD>(o); }, {}});
    modules.addCommand({QStringLiteral("JS_FKD"), [](QWidget *o) { return core::MenuForm<TFormJS_FKD>(o); }, {}});
    modules.addCommand({QStringLiteral("JS_HXD"), [](QWidget *owner) { return core::MenuForm<TFormJS_HXD>(owner); }, {}});
    modules.addCommand({QStringLiteral("JS_SRD"), [](QWidget *owner) { return core::MenuForm<TFormJS_SRD>(owner); }, {}});
    modules.addCommand({QStringLiteral("JS_ZCD"), [](QWidget *owner) { return core::MenuForm<TFormJS_ZCD>(owner); }, {}});
    RegisterTransferForms();
    // The transfer is given as a dialog factory in the last place and leaves the form factory
    // empty, the reverse of the other commands here.
    modules.addCommand({QStringLiteral("JS_ZZD"), {}, MakeTransferDialog});
    RegisterPrepaidForms();
    modules.addCommand({QStringLiteral("JS_FSD"), core::MenuForm<TFormJS_FSD>, {}});
    RegisterAmortisationForm();
    modules.addCommand({QStringLiteral("JS_TXD"), [](QWidget *o) { return core::MenuForm<TFormJS_TXD>(o); }, {}});
    // The definition is built from a dataset that was never opened, since no item is chosen at
    // this point; the window for a real item passes its own row.
    modules.addListWindow({QStringLiteral("FormCX_TXLC"), [] { return AmortisationHistoryWindow(db::Dataset()); }, {}, {}});
}

} // namespace lumora::settlement
