#pragma once

#include <QString>

namespace lumora::core {

// Copies Default.ini and the account set's GG_XTBL row into Settings(), derives the per-operator
// values and the decimal places, and stops a program older than the account set: then it shows
// the upgrade message, starts the updater and sets Settings().EndRequested.
void LoadSystemSettings();

// The clear text of a Default.ini value kept sealed (encryptSecret); a value written before it
// was sealed reads as it is, and one sealed under another installation's key reads empty.
QString OpenSealedSetting(const QString &stored);

// The updater program: Default.ini [Programs] AutoUpdate, else the carried "AutoUpdate.exe" in the
// program folder.
QString UpdaterProgramPath();

} // namespace lumora::core
