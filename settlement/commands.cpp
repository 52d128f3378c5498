#include "settlement/commands.h"

#include "settlement/amortisation_form.h"
#include "settlement/income_expense.h"

namespace lumora::settlement {

core::FormCommands SettlementCommands()
{
    RegisterIncomeExpenseKinds();
    core::FormCommands commands;
    // Each money form adds its lines below, in menu order.
    RegisterAmortisationForm();
    commands.push_back({QStringLiteral("JS_TXD"), [](QWidget *o) { return core::MenuForm<TFormJS_TXD>(o); }, {}});
    return commands;
}

} // namespace lumora::settlement
