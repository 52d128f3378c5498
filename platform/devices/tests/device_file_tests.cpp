/*
 * Drives WriteDeviceFile against real kernel objects: named pipes, pseudo-terminals, a plain file
 * and /dev/null. The peer end is first put into a state (reading, full, stalled or gone), then a
 * write runs and the test looks at the result's status, its reason and, where timing matters, how
 * long it took. Together the tests pin the split between a target that is missing, one that cannot
 * be opened and one that does not answer.
 */
#include "platform/devices/device_file.h"

#include "testing/named_pipe.h"
#include "testing/pty_pair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lumora::devices {
namespace {

// Every byte value, as ESC/POS receipts carry them.
QByteArray everyByte()
{
    // The length is given because the third byte is zero; without it the array would end after two
    // bytes. With the 256 values of the loop that makes 261 bytes.
    QByteArray bytes("\x1B\x70\x00\x32\xC8", 5);
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

TEST(DeviceFile, AReaderGetsEveryByteAndAFileIsWrittenFromItsEnd)
{
    testing::NamedPipe fifo;
    ASSERT_TRUE(fifo.ok());
    fifo.openReader();
    DeviceWriteResult r = WriteDeviceFile(fifo.path(), everyByte());
    ASSERT_TRUE(r.ok()) << r.reason.toStdString();
    EXPECT_EQ(fifo.read().toHex(), everyByte().toHex());

    testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // A terminal keeps its own line settings; the drawer's pulse passes them unchanged.
    r = WriteDeviceFile(pty.slavePath(), QByteArray("\x1B\x70\x00\x32\xC8", 5));
    ASSERT_TRUE(r.ok()) << r.reason.toStdString();
    EXPECT_EQ(pty.read(5).toHex(), QByteArray("1b700032c8"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lp-file"));
    {
        // The inner scope closes this handle, so "before;" is in the file before WriteDeviceFile
        // adds to it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("before;");
    }
    ASSERT_TRUE(WriteDeviceFile(file, everyByte()).ok());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("before;") + everyByte());

    EXPECT_TRUE(WriteDeviceFile(QStringLiteral("/dev/null"), everyByte()).ok());
}

TEST(DeviceFile, APortThatDoesNotAnswerGivesUpWithinTheTimeOut)
{
    const int timeout = 300;
    testing::NamedPipe unread, full;
    testing::PtyPair stalled;
    ASSERT_TRUE(unread.ok() && full.ok() && stalled.ok());
    full.fill();
    stalled.stall();
    struct Case
    {
        const char *what;
        QString path;
        qint64 atLeastMs;
    };
    // The two peers that exist but take nothing must use up the 300 ms, while a pipe without a
    // reader may fail at once, hence its lower bound of 0.
    for (const Case &c : {Case{"a pipe nobody reads", unread.path(), 0},
                          Case{"a reader that takes nothing", full.path(), timeout},
                          Case{"a stalled line", stalled.slavePath(), timeout}}) {
        QElapsedTimer t;
        t.start();
        const DeviceWriteResult r = WriteDeviceFile(c.path, everyByte(), timeout);
        const qint64 took = t.elapsed();
        EXPECT_EQ(r.status, DeviceWriteStatus::NotAnswering) << c.what << ": " << r.reason.toStdString();
        EXPECT_FALSE(r.reason.isEmpty()) << c.what;
        // With 20 ms of slack the full waits may take from 280 to 799 ms.
        EXPECT_GE(took, c.atLeastMs - 20) << c.what;
        EXPECT_LT(took, timeout + 500) << c.what;
    }
    // What the stalled line was not given is not sent later either.
    stalled.resume();
    EXPECT_EQ(stalled.read(1, 100), QByteArray());
}

TEST(DeviceFile, AReaderThatGoesAwayMidWriteFailsTheWriteNotTheProgram)
{
    testing::NamedPipe fifo;
    ASSERT_TRUE(fifo.ok());
    fifo.fill();
    // Without the signal held the write's SIGPIPE would end this test program.
    std::thread away([&fifo] {
        // The pipe is full, so the write is still waiting when the reader closes after 100 ms,
        // well inside the 2000 ms limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fifo.closeReader();
    });
    const DeviceWriteResult r = WriteDeviceFile(fifo.path(), everyByte(), 2000);
    away.join();
    EXPECT_EQ(r.status, DeviceWriteStatus::NotAnswering) << r.reason.toStdString();
}

TEST(DeviceFile, MissingOrUnopenableFilesAreToldApartAndNeverCreated)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("usb/lp0"));
    // Here the parent directory is absent as well; for lp9 below just the file is. Both count as
    // Missing.
    EXPECT_EQ(WriteDeviceFile(missing, "x").status, DeviceWriteStatus::Missing);
    EXPECT_EQ(WriteDeviceFile(dir.filePath(QStringLiteral("lp9")), "x").status, DeviceWriteStatus::Missing);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("lp9"))));
    EXPECT_EQ(WriteDeviceFile(QString(), "x").status, DeviceWriteStatus::Missing);
    const DeviceWriteResult folder = WriteDeviceFile(dir.path(), "x");
    EXPECT_EQ(folder.status, DeviceWriteStatus::OpenFailed);
    EXPECT_FALSE(folder.reason.isEmpty());
}

} // namespace
} // namespace lumora::devices
