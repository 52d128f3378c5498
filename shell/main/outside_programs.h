#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The outside programs the main menu starts (calculator, screen saver, the regulator's upload
// program, the manual's reader). Each is a command line in Default.ini [Programs] under its own
// key; a missing or unset one is named to the operator with the key that sets it.
namespace lumora::shell {

struct OutsideProgram
{
    QString name;     // as the operator knows it: "袖珍计算器"
    QString key;      // its Default.ini [Programs] key
    QString fallback; // the command line while the key is empty
};

// The program a command line's first word names: an absolute path as it stands, a relative one
// in the program folder, a bare name in the program folder or else on PATH. Empty when there
// is no such program.
QString ResolveProgram(const QString &program);

// "未找到<name>程序[<program>]，请在Default.ini的[Programs] <key>中设置！"
QString MissingProgramText(const OutsideProgram &program, const QString &shown);

// Starts the configured program detached in the program folder, `extraArgs` after its own. A
// program that is missing or fails to start is said once over `window`; false then.
bool StartOutsideProgram(QWidget *window, const OutsideProgram &program, const QStringList &extraArgs = {});

} // namespace lumora::shell
