#include "insurance/office/commands.h"

#include "insurance/office/catalogue_mapping.h"

namespace lumora::insurance {

core::FormCommands InsuranceOfficeCommands()
{
    return {
        {QStringLiteral("YB_YPXX"), core::MenuForm<TFormYB_YPXX>, {}},
    };
}

void RegisterInsuranceOffice(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(InsuranceOfficeCommands());
}

} // namespace lumora::insurance
