#include "retail/commands.h"

#include "retail/counter_form.h"

namespace lumora::retail {

core::FormCommands RetailCommands()
{
    core::FormCommands commands;
    for (const char *command : {"FZ_XS", "QT_XS"})
        commands.push_back({QLatin1String(command), {}, [](QWidget *o) { return new TFormXS_XSD_POS(o); }});
    return commands;
}

} // namespace lumora::retail
