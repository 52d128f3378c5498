#pragma once

#include <QString>

namespace lumora::sys {

// The data home both programs share: $LUMORA_HOME when set, else ~/.local/share/lumora.
// Created when missing. Read anew on each call, so a changed environment takes effect.
QString programFolder();

// A path under the program folder for a relative path written Windows-style ("data\zt.mdb"):
// backslashes become "/", the name and extension stay as given. An absolute path is kept.
QString programPath(const QString &relative);

// Copies every file under `resourcesDir` (templates, ShareDATA, ...) into the program folder,
// keeping the sub-folders; a file already there is never overwritten, so users' changes
// survive and files new in an update arrive. Copies are made writable by their owner.
// False with a reason when the resources cannot be read or a file cannot be copied.
bool seedProgramFolder(const QString &resourcesDir, QString *error = nullptr);

} // namespace lumora::sys
