#include "settlement/commands.h"

#include "settlement/amortisation_form.h"
#include "settlement/income_expense.h"
#include "settlement/income_expense_form.h"
#include "settlement/prepaid_form.h"
#include "settlement/receipt_form.h"
#include "settlement/transfer_form.h"
#include "settlement/writeoff_form.h"

namespace lumora::settlement {

core::FormCommands SettlementCommands()
{
    RegisterIncomeExpenseKinds();
    core::FormCommands commands;
    RegisterIncomeExpenseForms();
    RegisterWriteOffWindow();
    // Each money form adds its lines below, in menu order.
    RegisterReceiptKinds();
    commands.push_back({QStringLiteral("JS_SKD"), [](QWidget *o) { return core::MenuForm<TFormJS_SKD>(o); }, {}});
    commands.push_back({QStringLiteral("JS_FKD"), [](QWidget *o) { return core::MenuForm<TFormJS_FKD>(o); }, {}});
    commands.push_back({QStringLiteral("JS_HXD"), [](QWidget *owner) { return core::MenuForm<TFormJS_HXD>(owner); }, {}});
    commands.push_back({QStringLiteral("JS_SRD"), [](QWidget *owner) { return core::MenuForm<TFormJS_SRD>(owner); }, {}});
    commands.push_back({QStringLiteral("JS_ZCD"), [](QWidget *owner) { return core::MenuForm<TFormJS_ZCD>(owner); }, {}});
    RegisterTransferForms();
    commands.push_back({QStringLiteral("JS_ZZD"), {}, MakeTransferDialog});
    RegisterPrepaidForms();
    commands.push_back({QStringLiteral("JS_FSD"), core::MenuForm<TFormJS_FSD>, {}});
    RegisterAmortisationForm();
    commands.push_back({QStringLiteral("JS_TXD"), [](QWidget *o) { return core::MenuForm<TFormJS_TXD>(o); }, {}});
    return commands;
}

} // namespace lumora::settlement
