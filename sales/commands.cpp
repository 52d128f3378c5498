/*
 * Registers the sales document kinds and, in the back office, the menu commands that open the
 * slip, return and order windows. The kinds come first and without a condition, so a program
 * without the back office has them too.
 */
#include "sales/commands.h"

#include "sales/kinds.h"
#include "sales/order/order_form.h"
#include "sales/return/return_form.h"
#include "sales/slip/slip_form.h"

#include <QWidget>

namespace lumora::sales {

void RegisterSales(forms::ModuleRegistry &modules)
{
    RegisterSalesKinds();
    if (!modules.backOffice())
        return;
    // Each sales form adds its line here.
    modules.addCommand({QStringLiteral("XS_XSD"), [](QWidget *o) { return core::MenuForm<TFormXS_XSD>(o); }, {}});
    modules.addCommand({QStringLiteral("XS_THD"), [](QWidget *o) { return core::MenuForm<TFormXS_THD>(o); }, {}});
    modules.addCommand({QStringLiteral("XS_DHD"), [](QWidget *o) { return core::MenuForm<TFormXS_DHD>(o); }, {}});
}

} // namespace lumora::sales
