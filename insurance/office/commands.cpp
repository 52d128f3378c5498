#include "insurance/office/commands.h"

#include "insurance/office/catalogue_mapping.h"
#include "insurance/office/neusoft_reports.h"
#include "insurance/office/yinhai_reports.h"
#include "insurance/office/uncertain_trades.h"
#include "insurance/office/distributor_drugs.h"

namespace lumora::insurance {

core::FormCommands InsuranceOfficeCommands()
{
    return {
        {QStringLiteral("YB_YPXX"), core::MenuForm<TFormYB_YPXX>, {}},
        {QStringLiteral("YB_NeuSoft_Detail"), core::MenuForm<TFormYB_NeuSoft_Detail>, {}},
        {QStringLiteral("YB_NeuSoft_Check"), core::MenuForm<TFormYB_NeuSoft_Check>, {}},
        {QStringLiteral("YB_Yinhai_Summary"), core::MenuForm<TFormYB_Yinhai_Summary>, {}},
        {QStringLiteral("YB_Yinhai_Detail"), core::MenuForm<TFormYB_Yinhai_Detail>, {}},
        {QStringLiteral("YB_Yinhai_Confirm"), {}, [](QWidget *o) -> QDialog * { return new TFormYB_Yinhai_Confirm(o); }},
        {QStringLiteral("SK_YPXX"), core::MenuForm<TFormSK_YPXX>, {}},
    };
}

void RegisterInsuranceOffice(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(InsuranceOfficeCommands());
}

} // namespace lumora::insurance
