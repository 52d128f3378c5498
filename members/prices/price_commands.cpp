/*
 * Adds the price window's command and the promotion windows to one module registry, prices first.
 */
#include "members/prices/price_commands.h"

#include "members/prices/price_manager.h"
#include "members/promotions/promotion_manager.h"

namespace lumora::members {

void RegisterPricesAndPromotions(forms::ModuleRegistry &modules)
{
    RegisterPriceManager(modules);
    RegisterPromotionWindows(modules);
}

} // namespace lumora::members
