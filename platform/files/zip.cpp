/*
 * Unpacks a zip archive into a folder in two passes. The first checks the full list of entry names
 * and gives up before the folder is made if one is refused. The second moves the archive's cursor
 * from entry to entry, making folders and handing files to the extraction helper. That helper
 * works on whichever entry the cursor stands on, so the archive must be open and positioned before
 * the call.
 */
#include "platform/files/zip.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace lumora::files {

namespace {

// An entry name as a path inside the target folder, or empty when it would leave the folder.
QString safeEntryPath(const QString &entry)
{
    QString name = entry;
    // Done before the checks, so that "..\x" is seen as "../x" and refused too.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || drive.match(name).hasMatch())
        return {};
    // Compares whole path segments: "a/../b" is refused, while "a..b/c" passes.
    if (name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return {};
    return name;
}

bool extractCurrent(QuaZip &zip, const QString &target)
{
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info))
        return false;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    // A link left at the target would redirect the write outside the folder.
    if (QFileInfo(target).isSymLink() && !QFile::remove(target))
        return false;
    QuaZipFile in(&zip);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            return false;
    }
    in.close();
    // Closing checks the entry's CRC.
    if (in.getZipError() != UNZ_OK)
        return false;
    out.close();
    const QFile::Permissions kept = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                    | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::WriteGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions permissions = info.getPermissions() & kept;
    // A zero mode leaves the permissions the file already has. Otherwise the owner's read and
    // write bits are added, so a read-only 0444 entry ends up as 0644 and a later run can
    // overwrite it.
    if (permissions)
        out.setPermissions(permissions | QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    return true;
}

} // namespace

bool unzipToFolder(const QString &zipFile, const QString &folder)
{
    if (!QFileInfo(zipFile).isFile())
        return false;
    QuaZip zip(zipFile);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    const QStringList entries = zip.getFileNameList();
    if (zip.getZipError() != UNZ_OK)
        return false;
    for (const QString &entry : entries)
        if (safeEntryPath(entry).isEmpty())
            return false;

    const QDir root(folder);
    if (!root.mkpath(QStringLiteral(".")))
        return false;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = safeEntryPath(zip.getCurrentFileName());
        if (name.isEmpty())
            return false;
        const QString target = root.absoluteFilePath(name);
        // A trailing slash marks a folder entry, which has no content to write.
        if (name.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(target))
                return false;
            continue;
        }
        if (!extractCurrent(zip, target))
            return false;
    }
    // Moving on gives false both at the end of the archive and on an error; the error code tells
    // them apart.
    const bool complete = zip.getZipError() == UNZ_OK;
    zip.close();
    return complete;
}

} // namespace lumora::files
