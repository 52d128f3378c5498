#include "insurance/commands.h"

#include "insurance/neusoft/neusoft.h"
#include "insurance/payment_step.h"
#include "insurance/trade_journal.h"
#include "insurance/yinhai/yinhai.h"

namespace lumora::insurance {

void RegisterInsurance(forms::ModuleRegistry &modules)
{
    Q_UNUSED(modules);
    RegisterTradeJournal();
    RegisterInsurancePaymentStep();
    RegisterNeuSoft();
    yinhai::RegisterYinhai();
}

} // namespace lumora::insurance
