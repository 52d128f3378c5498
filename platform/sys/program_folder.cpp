/*
 * Resolves the data home from the environment, maps stored paths onto it and fills it from a
 * resources folder. Path mapping and seeding both go through programFolder, so even working out a
 * relative path can create the folder on disk.
 */
#include "platform/sys/program_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace lumora::sys {

QString programFolder()
{
    const QString configured = qEnvironmentVariable("LUMORA_HOME");
    const QString folder = configured.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share/lumora")
                                                : QDir(configured).absolutePath();
    const QString clean = QDir::cleanPath(folder);
    QDir().mkpath(clean);
    return clean;
}

QString programPath(const QString &relative)
{
    QString path = relative;
    // A backslash is an ordinary file-name character on Linux, so it must become a slash before
    // the absolute-path test and the join.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    // An empty `relative` yields the folder itself, because cleanPath drops the trailing slash.
    return QDir::cleanPath(programFolder() + QLatin1Char('/') + path);
}

bool seedProgramFolder(const QString &resourcesDir, QString *error)
{
    const QDir source(resourcesDir);
    if (resourcesDir.isEmpty() || !source.exists()) {
        if (error)
            *error = QStringLiteral("找不到安装的资源文件夹：%1").arg(resourcesDir);
        return false;
    }
    const QDir target(programFolder());
    // Failures are collected instead of ending the loop, so one bad file does not keep the others
    // from arriving.
    QStringList failed;
    QDirIterator it(source.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString relative = source.relativeFilePath(from);
        const QString to = target.filePath(relative);
        if (QFileInfo::exists(to))
            continue;
        // QFile::copy does not create missing folders, hence mkpath first.
        if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !QFile::copy(from, to)) {
            failed.append(relative);
            continue;
        }
        // Installed resources are often read-only; the settings files among them must not be.
        QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!failed.isEmpty()) {
        if (error)
            *error = QStringLiteral("以下文件无法复制到程序文件夹 %1：%2").arg(target.path(), failed.join(QStringLiteral("、")));
        return false;
    }
    if (error)
        error->clear();
    return true;
}

} // namespace lumora::sys
