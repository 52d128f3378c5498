/*
 * Starts other programs, either detached or with the caller waiting for the result. The waiting
 * path starts the process, then runs a local event loop that ends when the process finishes, the
 * time-out passes or a cancel is requested, and afterwards picks the result from the flags and the
 * process state. There a failed launch, a crash, a time-out and a cancel all return -1 with a
 * message in error. The output and error pointers may be null.
 */
#include "platform/sys/launcher.h"

#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace lumora::sys {
namespace {

QString cannotStart(const QString &program, const QString &reason)
{
    return QStringLiteral("无法启动程序“%1”：%2").arg(program, reason);
}

void setText(QString *target, const QString &text)
{
    if (target)
        *target = text;
}

} // namespace

bool launchDetached(const QString &program, const QStringList &args, const QString &workDir, QString *error)
{
    if (program.trimmed().isEmpty()) {
        setText(error, QStringLiteral("未设置要启动的程序"));
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    // Without this the detached program would inherit our standard streams.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        setText(error, cannotStart(program, process.errorString()));
        return false;
    }
    setText(error, {});
    return true;
}

int runAndWait(const QString &program, const QStringList &args, int timeoutMs, QString *output, QString *error)
{
    RunOptions options;
    options.timeoutMs = timeoutMs;
    return runAndWait(program, args, options, output, error);
}

int runAndWait(const QString &program, const QStringList &args, const RunOptions &options, QString *output,
               QString *error)
{
    setText(output, {});
    if (program.trimmed().isEmpty()) {
        setText(error, QStringLiteral("未设置要启动的程序"));
        return -1;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!options.environment.isEmpty()) {
        // setProcessEnvironment replaces the whole environment, so the given values are laid over
        // a copy of ours; a name already there is overwritten.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = options.environment.cbegin(); it != options.environment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
    }
    // Its own process group, so a time-out also ends what the program started itself.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    QEventLoop loop;
    bool timedOut = false;
    bool cancelled = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Other errors do not end the wait here; a crash still brings the finished signal.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart)
            loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    // cancelled() is asked about every 100 ms on this thread, so a cancel takes effect with up to
    // that delay.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (options.cancelled && options.cancelled()) {
            cancelled = true;
            loop.quit();
        }
    });

    process.start();
    if (!process.waitForStarted(-1)) {
        setText(error, cannotStart(program, process.errorString()));
        return -1;
    }
    // The clock starts once the program runs, and a negative time-out means no limit.
    if (options.timeoutMs >= 0)
        timer.start(options.timeoutMs);
    if (options.cancelled)
        poll.start();
    // A short program may already have finished inside waitForStarted; its quit() came before
    // exec() and has no effect, so entering the loop would then wait for a signal that has passed.
    if (process.state() != QProcess::NotRunning)
        loop.exec(options.userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    poll.stop();

    if ((timedOut || cancelled) && process.state() != QProcess::NotRunning) {
        const qint64 pid = process.processId();
        // setpgid(0, 0) made the child's pid its group id, and a negative pid sends the signal to
        // that whole group.
        if (pid > 0)
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        process.kill();
        process.waitForFinished(5000);
        // What was printed up to the kill is still handed back; if both flags are set, cancelled
        // decides the message.
        setText(output, QString::fromLocal8Bit(process.readAllStandardOutput()));
        setText(error, cancelled ? QStringLiteral("操作已取消")
                                 : QStringLiteral("程序“%1”运行超时（%2 毫秒），已终止").arg(program).arg(options.timeoutMs));
        return -1;
    }
    setText(output, QString::fromLocal8Bit(process.readAllStandardOutput()));
    const QString errorText = QString::fromLocal8Bit(process.readAllStandardError());
    if (process.exitStatus() == QProcess::CrashExit) {
        setText(error, QStringLiteral("程序“%1”异常退出：%2").arg(program, process.errorString()));
        return -1;
    }
    // error receives the program's stderr even when the exit code is 0, so callers must judge by
    // the return value, not by an empty error.
    setText(error, errorText);
    return process.exitCode();
}

} // namespace lumora::sys
