#pragma once

#include "forms/lists/module_registry.h"

// What both programs take of the insurance: the vendor modules and the steps they register in core.
namespace lumora::insurance {

void RegisterInsurance(forms::ModuleRegistry &modules);

} // namespace lumora::insurance
