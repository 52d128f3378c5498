/*
 * Sends raw printer bytes through the file, device and CUPS sinks and checks what arrives, or the
 * error text of a refused send. Temporary files, named pipes and /dev/null take the place of a
 * printer device. The CUPS cases run a fake lp script, which is steered through environment
 * variables and leaves its arguments and input as files in a temporary folder. The variables must
 * therefore be set before a send, and the files read before the next one.
 */
#include "platform/report/raw_sink.h"

#include "testing/named_pipe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace lumora::report {
namespace {

// The marker keeps a file that cannot be opened from passing as an empty one in a comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ESC/POS as a receipt printer gets it: control codes, GBK text, every byte value.
QByteArray receiptBytes()
{
    QByteArray bytes("\x1b@\x1b\x61\x01", 5);
    bytes += QByteArray::fromHex("c9cfbaa3d2a9b5ea0a"); // GBK text and a line feed
    // Includes zero, line feeds and bytes above 0x7f, so a sink that stops at a terminator or
    // converts text or line ends fails the comparison.
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    // The explicit length keeps the final zero byte, at which a plain C string would end.
    bytes += QByteArray("\x1dV\x00", 3);
    return bytes;
}

TEST(RawSink, FileGetsExactlyTheBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("小票.bin"));
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); // an older, longer file is replaced whole
    {
        QFile old(path);
        old.open(QIODevice::WriteOnly);
        // The payload has 5 + 9 + 256 + 3 = 273 bytes, so without truncation 727 old ones would
        // remain after it.
        old.write(QByteArray(1000, 'x'));
    }
    FileSink sink(path);
    // Preset to show that a successful send clears the message.
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(sink.send(receiptBytes(), &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(readFile(path), receiptBytes());

    FileSink nowhere(dir.filePath(QStringLiteral("无此目录/小票.bin")));
    EXPECT_FALSE(nowhere.send(receiptBytes(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("无此目录"))) << error.toStdString();
}

TEST(RawSink, DeviceMustExistAndIsWrittenFromItsEnd)
{
    QTemporaryDir dir;
    QString error;
    DeviceSink missing(dir.filePath(QStringLiteral("usb/lp0")));
    EXPECT_FALSE(missing.send(receiptBytes(), &error));
    EXPECT_EQ(error, QStringLiteral("打印设备[%1]不存在").arg(missing.target()));
    EXPECT_FALSE(QFile::exists(missing.target())) << "a device is never created";

    const QString path = dir.filePath(QStringLiteral("lp0"));
    {
        // The inner scope closes the file, so the buffered bytes are written before the sink opens
        // it.
        QFile device(path);
        ASSERT_TRUE(device.open(QIODevice::WriteOnly));
        device.write("before;");
    }
    DeviceSink device(path);
    ASSERT_TRUE(device.send(receiptBytes(), &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("before;") + receiptBytes());

    // A folder does exist, so this refusal cannot come from the check for a missing device.
    DeviceSink folder(dir.path());
    EXPECT_FALSE(folder.send("x", &error));
    EXPECT_TRUE(error.contains(dir.path())) << error.toStdString();

    DeviceSink unset(QString{});
    EXPECT_FALSE(unset.send("x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(RawSink, APortThatDoesNotAnswerIsToldApartAndAReadOneGetsTheBytes)
{
    testing::NamedPipe pipe;
    ASSERT_TRUE(pipe.ok());
    QString error;
    DeviceSink sink(pipe.path(), 300);
    QElapsedTimer t;
    t.start();
    // No reader is open yet, a state in which an ordinary blocking open for writing would hang.
    EXPECT_FALSE(sink.send(receiptBytes(), &error));
    EXPECT_LT(t.elapsed(), 300);
    EXPECT_TRUE(sink.notAnswering());
    EXPECT_EQ(error, QStringLiteral("打印设备[%1]没有响应").arg(pipe.path()));

    pipe.fill();
    t.restart();
    EXPECT_FALSE(sink.send(receiptBytes(), &error));
    // Leaves 500 above the limit given to the sink, so waiting that limit out still passes.
    EXPECT_LT(t.elapsed(), 800);
    EXPECT_TRUE(sink.notAnswering());

    testing::NamedPipe read;
    ASSERT_TRUE(read.ok());
    // Must come before the send, which would otherwise be refused like the first one.
    read.openReader();
    DeviceSink printer(read.path());
    ASSERT_TRUE(printer.send(receiptBytes(), &error)) << error.toStdString();
    EXPECT_FALSE(printer.notAnswering());
    EXPECT_EQ(read.read(), receiptBytes());

    DeviceSink missing(pipe.path() + QStringLiteral(".gone"));
    EXPECT_FALSE(missing.send("x", &error));
    EXPECT_FALSE(missing.notAnswering()) << "a missing device is not one that does not answer";
}

TEST(RawSink, DevNullTakesTheBytes)
{
    // A real character device, but it discards its input, so only the result can be checked.
    DeviceSink null(QStringLiteral("/dev/null"));
    QString error;
    EXPECT_TRUE(null.send(receiptBytes(), &error)) << error.toStdString();
}

class CupsSinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_lp = m_dir.filePath(QStringLiteral("lp"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_REPORT_TEST_DATA "/fake_lp.sh"), m_lp));
        // The copy must be executable, whatever mode the source file has, or it could not be
        // started.
        QFile::setPermissions(m_lp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("FAKE_LP_DIR", QFile::encodeName(m_dir.path()));
        qunsetenv("FAKE_LP_FAIL");
    }
    // The environment belongs to the whole process, so values left behind would reach later tests.
    void TearDown() override
    {
        qunsetenv("FAKE_LP_DIR");
        qunsetenv("FAKE_LP_FAIL");
    }
    // The script records one argument per line. Skipping empty parts drops the piece after the
    // last line feed, but would also hide an empty argument.
    QStringList args() const
    {
        return QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("args")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QString m_lp;
};

TEST_F(CupsSinkTest, SendsTheBytesRawToTheQueueOrTheDefault)
{
    QString error;
    CupsRawSink queue(QStringLiteral("POS58"), m_lp);
    ASSERT_TRUE(queue.send(receiptBytes(), &error)) << error.toStdString();
    QStringList given = args();
    ASSERT_EQ(given.size(), 5);
    EXPECT_EQ(given.mid(0, 4), (QStringList{"-d", "POS58", "-o", "raw"}));
    EXPECT_EQ(readFile(m_dir.filePath(QStringLiteral("data"))), receiptBytes());
    EXPECT_FALSE(QFile::exists(given.last())) << "the spooled copy is removed";

    // Without a queue name the -d pair is left out, so five arguments become three and lp picks
    // the queue.
    CupsRawSink byDefault(QString(), m_lp);
    ASSERT_TRUE(byDefault.send("abc", &error)) << error.toStdString();
    given = args();
    ASSERT_EQ(given.size(), 3);
    EXPECT_EQ(given.mid(0, 2), (QStringList{"-o", "raw"}));
    EXPECT_EQ(readFile(m_dir.filePath(QStringLiteral("data"))), QByteArray("abc"));
}

TEST_F(CupsSinkTest, FailuresAreReported)
{
    // The script reports this text as its own failure, and the sink must pass it on along with the
    // queue name.
    qputenv("FAKE_LP_FAIL", "The printer or class does not exist.");
    QString error;
    CupsRawSink queue(QStringLiteral("NOPE"), m_lp);
    EXPECT_FALSE(queue.send("abc", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("打印队列 NOPE"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("does not exist"))) << error.toStdString();

    // Here the program itself cannot start, so the message has to name the program.
    CupsRawSink noLp(QStringLiteral("POS58"), m_dir.filePath(QStringLiteral("没有这个程序")));
    EXPECT_FALSE(noLp.send("abc", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("没有这个程序"))) << error.toStdString();
}

} // namespace
} // namespace lumora::report
