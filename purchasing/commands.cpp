#include "purchasing/commands.h"

#include "masterdata/list_form.h"
#include "purchasing/receiving_note.h"

#include <QDialog>
#include <QWidget>

namespace lumora::purchasing {

std::vector<masterdata::FormCommand> PurchasingCommands()
{
    std::vector<masterdata::FormCommand> commands;
    // Each purchasing form adds its line here.
    commands.push_back({QStringLiteral("CG_RKD"), [](QWidget *o) { return masterdata::MenuForm<TFormCG_RKD>(o); }, {}});
    return commands;
}

} // namespace lumora::purchasing
