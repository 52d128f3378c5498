#include "sales/commands.h"

#include "sales/order/order_form.h"
#include "sales/return/return_form.h"
#include "sales/slip/slip_form.h"

#include <QWidget>

namespace lumora::sales {

core::FormCommands SalesCommands()
{
    core::FormCommands commands;
    // Each sales form adds its line here.
    commands.push_back({QStringLiteral("XS_XSD"), [](QWidget *o) { return core::MenuForm<TFormXS_XSD>(o); }, {}});
    commands.push_back({QStringLiteral("XS_THD"), [](QWidget *o) { return core::MenuForm<TFormXS_THD>(o); }, {}});
    commands.push_back({QStringLiteral("XS_DHD"), [](QWidget *o) { return core::MenuForm<TFormXS_DHD>(o); }, {}});
    return commands;
}

} // namespace lumora::sales
