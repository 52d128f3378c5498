#pragma once

#include <QString>

namespace lumora::files {

// Extracts every entry of the zip file into the folder (sub-folders recreated, permissions kept,
// existing files overwritten). An archive with an entry that is absolute or climbs out with ".."
// is refused whole before anything is written. False on any failure.
bool unzipToFolder(const QString &zipFile, const QString &folder);

} // namespace lumora::files
