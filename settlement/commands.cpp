#include "settlement/commands.h"

#include "settlement/income_expense.h"

namespace lumora::settlement {

core::FormCommands SettlementCommands()
{
    RegisterIncomeExpenseKinds();
    core::FormCommands commands;
    // Each money form adds its lines below, in menu order.
    return commands;
}

} // namespace lumora::settlement
