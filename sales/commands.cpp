#include "sales/commands.h"

#include "sales/slip_form.h"

#include <QWidget>

namespace lumora::sales {

core::FormCommands SalesCommands()
{
    core::FormCommands commands;
    // Each sales form adds its line here.
    commands.push_back({QStringLiteral("XS_XSD"), [](QWidget *o) { return core::MenuForm<TFormXS_XSD>(o); }, {}});
    return commands;
}

} // namespace lumora::sales
