#include "insurance/office/commands.h"

namespace lumora::insurance {

core::FormCommands InsuranceOfficeCommands()
{
    return {
    };
}

void RegisterInsuranceOffice(forms::ModuleRegistry &modules)
{
    if (modules.backOffice())
        modules.addCommands(InsuranceOfficeCommands());
}

} // namespace lumora::insurance
