#include "insurance/commands.h"

namespace lumora::insurance {

void RegisterInsurance(forms::ModuleRegistry &modules)
{
    Q_UNUSED(modules);
}

} // namespace lumora::insurance
