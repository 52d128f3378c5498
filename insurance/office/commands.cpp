#include "insurance/office/commands.h"

#include "insurance/office/catalogue_mapping.h"
#include "insurance/office/uncertain_trades.h"

namespace lumora::insurance {

core::FormCommands InsuranceOfficeCommands()
{
    return {
        {QStringLiteral("YB_YPXX"), core::MenuForm<TFormYB_YPXX>, {}},
        {QStringLiteral("YB_Yinhai_Confirm"), {}, [](QWidget *o) -> QDialog * { return new TFormYB_Yinhai_Confirm(o); }},
    };
}

void RegisterInsuranceOffice(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(InsuranceOfficeCommands());
}

} // namespace lumora::insurance
