/*
 * Runs small scripts through runAndWait and launchDetached and checks what reaches them and what
 * comes back. The fixture places the scripts in a fresh temporary folder for each test. For
 * time-out and cancel, a script records the process id of its child in a file, and the test then
 * watches that process until it is gone. Waits are polled against deadlines, so a failure ends the
 * test instead of hanging it.
 */
#include "platform/sys/launcher.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace lumora::sys {
namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when the process no longer exists or is only a zombie.
bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing; it only tests whether the process can be signalled.
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return true;
    // A killed orphan may linger as a zombie until its new parent reaps it.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The program name sits in parentheses and may itself contain one, so the last ")" is sought.
    // In "42 (sleep) Z 1" it is at index 9 and the state letter at 11. If the file has vanished
    // meanwhile, the result is false and the next poll settles it.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// The fake programs, copied executable into a folder whose name needs quoting in a shell.
class LauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char *name : {"fake_program.sh", "fake_detached.sh", "fake_sleeper.sh"}) {
            const QString target = fake(QString::fromLatin1(name));
            ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_FAKES_DIR "/") + QString::fromLatin1(name), target)) << name;
            // Sets the run permission here, so the tests do not depend on the mode of the source
            // files.
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    QString fake(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/外部 程序-XXXXXX")};
};

TEST_F(LauncherTest, RunAndWaitGivesExitCodeOutputAndErrorText)
{
    // Each of these would be split, expanded, redirected or dropped by a shell. The scripts print
    // one argument per line, so the empty last one and the final newline give two empty strings
    // after splitting.
    const QStringList args = {QStringLiteral("含 空格的参数"), QStringLiteral("$HOME"), QStringLiteral("a;b|c > d"),
                              QString()};
    const struct
    {
        QString code;
        int expected;
    } cases[] = {{QStringLiteral("0"), 0}, {QStringLiteral("3"), 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        QString output, error;
        EXPECT_EQ(runAndWait(fake(QStringLiteral("fake_program.sh")), QStringList{c.code} + args, 10000, &output,
                             &error),
                  c.expected);
        // Arguments arrive verbatim: no shell expanded, split or redirected anything.
        EXPECT_EQ(output.split(QLatin1Char('\n')).mid(1), args + QStringList{QString()});
        EXPECT_EQ(error, QStringLiteral("fake program: exit %1\n").arg(c.code));
    }
}

TEST_F(LauncherTest, TimeOutKillsTheProgramAndWhatItStarted)
{
    const QString pidFile = m_dir.filePath(QStringLiteral("child.pid"));
    QString output, error;
    QElapsedTimer clock;
    clock.start();
    // The limit is 400 ms while the check below allows 5 seconds, which leaves room for a slow
    // machine.
    EXPECT_EQ(runAndWait(fake(QStringLiteral("fake_sleeper.sh")), {pidFile}, 400, &output, &error), -1);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(error.contains(QStringLiteral("超时"))) << error.toStdString();
    // Output written before the kill is still handed over.
    EXPECT_EQ(output, QStringLiteral("waiting\n"));

    const qint64 child = readFile(pidFile).trimmed().toLongLong();
    // A missing or empty file gives 0, and kill with process id 0 addresses the test's own process
    // group, so the poll would prove nothing.
    ASSERT_GT(child, 0);
    // The child's end may become visible a little after runAndWait returns, hence the polling.
    QDeadlineTimer deadline(3000);
    while (!processGone(child) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(processGone(child)) << "the sleeping child survived the time-out";
}

TEST_F(LauncherTest, SecretsReachTheEnvironmentAndCancelEndsTheProgram)
{
    const QString script = m_dir.filePath(QStringLiteral("env.sh"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Prints the variable and all arguments without a newline, so the exact comparison also shows
    // that the secret is not among the arguments.
    f.write("#!/bin/sh\nprintf '%s|%s' \"$LUMORA_SECRET\" \"$*\"\n");
    // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    f.close();
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    RunOptions options;
    options.environment.insert(QStringLiteral("LUMORA_SECRET"), QStringLiteral("口令 1"));
    QString output, error;
    EXPECT_EQ(runAndWait(script, {QStringLiteral("-x")}, options, &output, &error), 0);
    EXPECT_EQ(output, QStringLiteral("口令 1|-x"));

    const QString pidFile = m_dir.filePath(QStringLiteral("child.pid"));
    int polls = 0;
    RunOptions cancel;
    // Turns true on the third question, roughly 0.3 seconds in, which gives the script time to
    // start its child. The time-out stays at -1, so only this callback ends the run.
    cancel.cancelled = [&polls] { return ++polls >= 3; };
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(runAndWait(fake(QStringLiteral("fake_sleeper.sh")), {pidFile}, cancel, &output, &error), -1);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(error, QStringLiteral("操作已取消"));
    const qint64 child = readFile(pidFile).trimmed().toLongLong();
    ASSERT_GT(child, 0);
    QDeadlineTimer deadline(3000);
    while (!processGone(child) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(processGone(child)) << "the sleeping child survived the cancel";
}

TEST_F(LauncherTest, ProgramsThatCannotStartReportWhy)
{
    const QString notExecutable = m_dir.filePath(QStringLiteral("plain.txt"));
    {
        // The block closes the file before it is used as a program; it is created without run
        // permission.
        QFile file(notExecutable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("echo hi\n");
    }
    for (const QString &program : {m_dir.filePath(QStringLiteral("missing.sh")), notExecutable, QString()}) {
        SCOPED_TRACE(program.toStdString());
        // The old text must be gone afterwards, which shows that a failed start also empties the
        // output.
        QString output = QStringLiteral("stale"), error;
        EXPECT_EQ(runAndWait(program, {}, 5000, &output, &error), -1);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(output.isEmpty());

        // Emptied so that the next message can only come from launchDetached.
        error.clear();
        EXPECT_FALSE(launchDetached(program, {}, {}, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(LauncherTest, LaunchDetachedStartsInTheWorkingFolder)
{
    const QString log = m_dir.filePath(QStringLiteral("detached.log"));
    const QString workDir = m_dir.filePath(QStringLiteral("工作 目录"));
    ASSERT_TRUE(QDir().mkpath(workDir));
    QString error;
    ASSERT_TRUE(launchDetached(fake(QStringLiteral("fake_detached.sh")), {log, QStringLiteral("参数 一"), QStringLiteral("*")},
                               workDir, &error))
        << error.toStdString();
    // A detached program gives nothing to wait on, so the appearance of its log is the signal.
    QDeadlineTimer deadline(5000);
    while (!QFileInfo::exists(log) && !deadline.hasExpired())
        QThread::msleep(20);
    // The first line is the folder the script ran in, compared with symbolic links resolved. A
    // bare "*" would have become file names had a shell seen it.
    const QStringList lines = QString::fromUtf8(readFile(log)).split(QLatin1Char('\n'));
    EXPECT_EQ(lines, (QStringList{QFileInfo(workDir).canonicalFilePath(), QStringLiteral("参数 一"),
                                  QStringLiteral("*"), QString()}));

    // A missing working folder must make the start fail, not fall back to the current folder.
    EXPECT_FALSE(launchDetached(fake(QStringLiteral("fake_detached.sh")), {log}, m_dir.filePath(QStringLiteral("nowhere")),
                                &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace lumora::sys
