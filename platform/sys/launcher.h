#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumora::sys {

// Outside programs start here, never through a shell: `program` is the configured path (a bare
// name is looked up on PATH) and every argument reaches it unchanged.

// Starts a program that outlives the caller. An empty `workDir` keeps the current folder.
bool launchDetached(const QString &program, const QStringList &args, const QString &workDir = {},
                    QString *error = nullptr);

// Runs a program to its end and returns its exit code. On failure to start, a crash or the
// time-out it returns -1 with the reason in `error`; on time-out the program and the processes
// it started are killed. `timeoutMs` -1 waits without limit (a program a person is using).
// `output` receives the standard output; after a normal exit `error` receives the standard
// error text, which explains a non-zero exit code. Painting and timers keep running while it
// waits; user input is held back.
int runAndWait(const QString &program, const QStringList &args, int timeoutMs, QString *output = nullptr,
               QString *error = nullptr);

// How runAndWait waits, beyond the time-out.
struct RunOptions
{
    int timeoutMs = -1;
    // Added to the program's environment: secrets go here, never on its command line.
    QHash<QString, QString> environment;
    // Asked about ten times a second while the program runs; true ends it and what it started,
    // and the call returns -1 with "操作已取消" in `error`.
    std::function<bool()> cancelled;
    // Lets user input through while waiting, for a cancel button of a modal window.
    bool userInput = false;
};
int runAndWait(const QString &program, const QStringList &args, const RunOptions &options,
               QString *output = nullptr, QString *error = nullptr);

} // namespace lumora::sys
