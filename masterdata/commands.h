#pragma once
#include <QString>
#include <functional>
#include <vector>

class QDialog;
class QWidget;

// The master-data editors by menu command. The shell registers them in its command registry; the
// editors themselves know nothing of the main window.
namespace lumora::masterdata {

struct FormCommand
{
    QString command;                               // main-menu item name
    std::function<QWidget *(QWidget *owner)> form; // an MDI child
    std::function<QDialog *(QWidget *owner)> dialog; // or a modal dialog
};

std::vector<FormCommand> MasterDataCommands();

} // namespace lumora::masterdata
