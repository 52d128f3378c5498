#pragma once

#include <QString>

namespace lumora::core {

// Copies Default.ini and the account set's GG_XTBL row into Settings(), derives the per-operator
// values and the decimal places, and stops a program older than the account set: then it shows
// the upgrade message, starts the updater and sets Settings().EndRequested.
void LoadSystemSettings();

// The updater program: Default.ini [Programs] AutoUpdate, else the carried "AutoUpdate.exe" in the
// program folder.
QString UpdaterProgramPath();

} // namespace lumora::core
