#pragma once

#include "forms/lists/module_registry.h"

namespace lumora::members {

// FZ_PriceManager and FZ_ZpcxManager.
void RegisterPricesAndPromotions(forms::ModuleRegistry &modules);

} // namespace lumora::members
