/*
 * Checks that SingleInstance lets one holder per name in, whatever the age of its lock file, and
 * takes over a lock whose owner is gone. Each test has its own temporary program folder, set
 * through LUMORA_HOME, so lock files of other runs cannot interfere.
 */
#include "platform/sys/single_instance.h"
#include "platform/sys/tests/scoped_env.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

namespace lumora::sys {
namespace {

using testing::ScopedEnv;

class SingleInstanceTest : public ::testing::Test
{
protected:
    QTemporaryDir m_home;
    // Declared after m_home because its initialiser reads that folder's path; on the way out the
    // variable is put back before the folder is removed.
    ScopedEnv m_env{"LUMORA_HOME", m_home.path()};
};

TEST_F(SingleInstanceTest, SecondCopyFailsWhileTheFirstHoldsTheLock)
{
    const QString name = QStringLiteral("药店管理-后台");
    SingleInstance first(name);
    EXPECT_EQ(first.lockFilePath(), QDir(m_home.path()).filePath(name + QStringLiteral(".lock")));
    ASSERT_TRUE(first.acquire());
    EXPECT_TRUE(first.acquire());
    EXPECT_TRUE(QFile::exists(first.lockFilePath()));
    // A program runs for days: an old lock of a live copy still counts.
    {
        QFile lockFile(first.lockFilePath());
        ASSERT_TRUE(lockFile.open(QIODevice::ReadWrite));
        ASSERT_TRUE(lockFile.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }

    SingleInstance other(QStringLiteral("药店管理-前台"));
    EXPECT_TRUE(other.acquire());
    {
        SingleInstance second(name);
        EXPECT_FALSE(second.acquire());
        EXPECT_FALSE(second.isHeld());
    }
    first.release();
    EXPECT_FALSE(QFile::exists(first.lockFilePath()));
    {
        SingleInstance second(name);
        EXPECT_TRUE(second.acquire());
    }
    // Going out of scope gave the lock up.
    EXPECT_TRUE(first.acquire());
}

TEST_F(SingleInstanceTest, LockOfADeadCopyIsTakenOver)
{
    const QString name = QStringLiteral("药店管理-后台");
    const QString path = QDir(m_home.path()).filePath(name + QStringLiteral(".lock"));

    // A lock file in Qt's own format whose owner has since exited, as a crashed copy leaves it.
    QProcess exited;
    exited.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    ASSERT_TRUE(exited.waitForStarted());
    // Read while the process is still known to QProcess, which reports 0 once it has finished.
    const qint64 deadPid = exited.processId();
    ASSERT_TRUE(exited.waitForFinished());
    QByteArray contents;
    {
        // A real QLockFile supplies the file's format. Leaving the block unlocks it and removes
        // the file, so the block further down writes a new one.
        QLockFile probe(path);
        ASSERT_TRUE(probe.tryLock(0));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
    }
    const qsizetype lineEnd = contents.indexOf('\n');
    ASSERT_GT(lineEnd, 0);
    // Only the first line, the process id, is exchanged: "812\nrest" becomes "790\nrest" when the
    // finished process had id 790. The remaining lines still describe this computer, so the lock
    // is judged by that process alone.
    contents = QByteArray::number(deadPid) + contents.mid(lineEnd);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    SingleInstance restarted(name);
    EXPECT_TRUE(restarted.acquire());
}

} // namespace
} // namespace lumora::sys
