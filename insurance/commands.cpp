/*
 * Hooks the insurance parts into core in three groups: first the trade journal and the payment
 * step, then the vendor modules, then the resolutions that most of those vendors have.
 */
#include "insurance/commands.h"

#include "insurance/chinasoft/chinasoft_module.h"
#include "insurance/chinasoft/chinasoft_resolution.h"
#include "insurance/insoft/insoft_module.h"
#include "insurance/insoft/insoft_resolution.h"
#include "insurance/neusoft/neusoft.h"
#include "insurance/neusoft/neusoft_resolution.h"
#include "insurance/payment_step.h"
#include "insurance/trade_journal.h"
#include "insurance/wonders/wonders.h"
#include "insurance/yinhai/yinhai.h"
#include "insurance/yinhai/yinhai_resolution.h"

namespace lumora::insurance {

void RegisterInsurance(forms::ModuleRegistry &modules)
{
    Q_UNUSED(modules);
    RegisterTradeJournal();
    RegisterInsurancePaymentStep();
    RegisterChinaSoft();
    RegisterInSoft();
    RegisterNeuSoft();
    yinhai::RegisterYinhai();
    RegisterWonders();
    RegisterChinaSoftResolution();
    RegisterInSoftResolution();
    // One resolution is registered twice, once under each vendor name, so trades filed under
    // either name reach the same code.
    RegisterNeuSoftResolution(QStringLiteral("东软"));
    RegisterNeuSoftResolution(QStringLiteral("万达"));
    yinhai::RegisterYinhaiResolution();
}

} // namespace lumora::insurance
