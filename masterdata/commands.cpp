#include "masterdata/commands.h"

#include <QDialog>
#include <QWidget>

namespace lumora::masterdata {

std::vector<FormCommand> MasterDataCommands()
{
    std::vector<FormCommand> commands;
    // Each editor adds its line here.
    return commands;
}

} // namespace lumora::masterdata
