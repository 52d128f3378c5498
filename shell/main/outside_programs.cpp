/*
 * Starts helper programs whose command lines come from the settings, with a built-in fallback.
 * StartOutsideProgram splits the command, resolves its first word to a file and launches it,
 * showing a message box and returning false if either step fails.
 */
#include "shell/main/outside_programs.h"

#include "core/dm.h"
#include "core/session/messages.h"
#include "platform/ini/ini_file.h"
#include "platform/sys/launcher.h"
#include "platform/sys/program_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace lumora::shell {

namespace {

QString configuredCommand(const OutsideProgram &program)
{
    QString command;
    if (core::FormDM && core::FormDM->DefaultIni)
        command = core::FormDM->DefaultIni->ReadString(QStringLiteral("Programs"), program.key, QString()).trimmed();
    // A value that is missing or only blanks counts as not set.
    return command.isEmpty() ? program.fallback : command;
}

} // namespace

QString ResolveProgram(const QString &program)
{
    if (program.isEmpty())
        return {};
    // The program folder takes precedence over the search path. Only a bare name goes on to
    // findExecutable; one with a path that is not found there yields an empty string.
    const QString path = sys::programPath(program);
    const QFileInfo file(path);
    if (file.exists() && !file.isDir())
        return file.absoluteFilePath();
    if (QDir::isAbsolutePath(program) || program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\')))
        return {};
    return QStandardPaths::findExecutable(program);
}

QString MissingProgramText(const OutsideProgram &program, const QString &shown)
{
    return QStringLiteral("未找到%1程序[%2]，请在Default.ini的[Programs] %3中设置！").arg(program.name, shown, program.key);
}

bool StartOutsideProgram(QWidget *window, const OutsideProgram &program, const QStringList &extraArgs)
{
    // Quotes keep spaces together: "my tool.exe" /x, with the name quoted, gives two words.
    // Configured arguments come before extraArgs.
    const QStringList words = QProcess::splitCommand(configuredCommand(program));
    const QString resolved = words.isEmpty() ? QString() : ResolveProgram(words.first());
    if (resolved.isEmpty()) {
        // value(0) is safe on an empty list, where first() is not.
        core::ShowMsgBox(window, MissingProgramText(program, words.value(0)), QStringLiteral("提示"),
                         core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    QString error;
    if (!sys::launchDetached(resolved, words.mid(1) + extraArgs, sys::programFolder(), &error)) {
        core::ShowMsgBox(window, error, QStringLiteral("提示"), core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    return true;
}

} // namespace lumora::shell
