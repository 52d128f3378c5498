/*
 * Runs OpenCashDrawer against substitute devices and checks the bytes that arrive and the messages
 * shown. A test maps a port name to a file, pipe, pty, library or program with setPublic, puts
 * port, code and speed into Settings() with drawer, then creates a ScriptedResponder and makes the
 * call. The port text chooses the route: LPT, COM and USB names, 驱动 for the printer queue, 指令 or
 * nothing for a command line. Mappings and settings stay in force until changed, so later steps of
 * a test build on earlier ones.
 */
#include "core/devices/cash_drawer.h"

#include "core/devices/tests/device_fixture.h"
#include "platform/devices/device_file.h"
#include "testing/named_pipe.h"
#include "testing/pty_pair.h"
#include "testing/responder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace lumora::core {
namespace {

// Shared start of the messages from the parallel, serial and driver routes; the USB route's
// messages are expected without it.
const QString failure = QStringLiteral("弹出钱箱失败！原因：");

QByteArray readAll(const QString &path)
{
    // The word "missing" keeps a file that cannot be opened apart from an empty one, which matters
    // where an empty print job is the expected result.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

// Waits for a file a detached program writes, up to two seconds.
QByteArray awaitFile(const QString &path)
{
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(path) && t.elapsed() < 2000)
        QThread::msleep(20);
    // A file can exist before its writer has finished, so the content gets a moment to settle.
    // After a time-out the read still happens and yields "missing", which then shows up in the
    // failed comparison.
    QThread::msleep(50);
    return readAll(path);
}

void writeScript(const QString &path, const QString &body)
{
    QFile f(path);
    // A fatal assertion leaves just this helper; the calling test carries on without the script.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write((QStringLiteral("#!/bin/sh\n") + body).toUtf8());
    f.close();
    // The execute right is added after closing, because a script still open for writing may be
    // refused when it is started.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

class CashDrawerTest : public DeviceTest
{
protected:
    void drawer(const QString &port, const QString &code, const QString &baud = QStringLiteral("9600"))
    {
        Settings().DrawerPort = port;
        Settings().DrawerCode = code;
        Settings().DrawerBaud = baud;
    }
};

// A regular file plays the parallel port. Text after the colon spells out the pulse: in the first
// case Chr(27), 'p', Chr(0), Chr(5), Chr(255) become 1B 70 00 05 FF. A bare number such as 02
// picks a built-in pulse, while "xx", an empty code and "08" all give 1B 70 00 32 C8.
TEST_F(CashDrawerTest, PulseChoicesReachTheParallelPort)
{
    const QString lp = folder() + QStringLiteral("/lp2");
    setPublic(QStringLiteral("LPT2"), lp);
    struct Case
    {
        const char *code;
        QByteArray bytes;
    };
    // The lengths are spelled out because the pulses contain zero bytes, at which a plain C string
    // would end.
    for (const Case &c : {Case{"03:Chr(27)+'p'+Chr(0)+Chr(5)+Chr(255)", QByteArray("\x1B\x70\x00\x05\xFF", 5)},
                          Case{"xx", QByteArray("\x1B\x70\x00\x32\xC8", 5)},
                          Case{"", QByteArray("\x1B\x70\x00\x32\xC8", 5)},
                          Case{"08", QByteArray("\x1B\x70\x00\x32\xC8", 5)},
                          Case{"01:chr(27)+'p'+chr(7)", QByteArray("\x1B\x70\x07", 3)},
                          Case{"02", QByteArray("\x1B\x70\x00\x11\x08", 5)},
                          Case{"05", QByteArray("\x1B\x70\x00\x3C\xFF", 5)},
                          Case{"06", QByteArray("\x1B\x70\x00\x3C\xF0", 5)},
                          Case{"07:Chr(27)+'p'+Chr(0)+Chr(100)+Chr(150)", QByteArray("\x1B\x70\x00\x64\x96", 5)}}) {
        QFile f(lp);
        // Creates the file on the first turn and empties it on later ones, so a pulse left by the
        // previous case cannot pass for this one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.close();
        drawer(QStringLiteral("LPT2"), QString::fromUtf8(c.code));
        lumora::testing::ScriptedResponder responder;
        OpenCashDrawer();
        EXPECT_EQ(readAll(lp).toHex(' '), c.bytes.toHex(' ')) << c.code;
    }

    // A path that cannot be opened is reported under the port name LPT1, not under the path it is
    // mapped to.
    setPublic(QStringLiteral("LPT1"), folder() + QStringLiteral("/no-such-device"));
    drawer(QStringLiteral("LPT1"), QStringLiteral("03"));
    lumora::testing::ScriptedResponder responder;
    responder.expectMessage(failure + QStringLiteral("未能打开LPT1端口！"), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
    OpenCashDrawer();
}

// Both silent pipes must give the "no response" message, not the one for a port that cannot be
// opened, and the call must come back in bounded time.
TEST_F(CashDrawerTest, ADrawerPortThatDoesNotAnswerSaysSoWithinTheTimeOut)
{
    lumora::testing::NamedPipe unread, full, read;
    ASSERT_TRUE(unread.ok() && full.ok() && read.ok());
    full.fill();
    struct Case
    {
        const char *what;
        QString path;
        qint64 atLeastMs;
    };
    for (const Case &c : {Case{"a pipe nobody reads", unread.path(), 0},
                          Case{"a reader that takes nothing", full.path(), devices::kDeviceWriteTimeoutMs}}) {
        setPublic(QStringLiteral("LPT1"), c.path);
        drawer(QStringLiteral("LPT1"), QStringLiteral("04"));
        lumora::testing::ScriptedResponder responder;
        responder.expectMessage(failure + QStringLiteral("LPT1端口没有响应！"), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
        QElapsedTimer t;
        t.start();
        OpenCashDrawer();
        // For the pipe nobody reads the bound is -20 and holds trivially. For the full pipe nearly
        // the whole write time-out must pass, which shows that the call waited for room; 20 ms are
        // allowed for timer rounding.
        EXPECT_GE(t.elapsed(), c.atLeastMs - 20) << c.what;
        EXPECT_LT(t.elapsed(), devices::kDeviceWriteTimeoutMs + 500) << c.what;
        EXPECT_EQ(responder.prompts().size(), 1) << c.what;
    }

    // Counter-check: with a reader attached, the same kind of pipe receives the pulse, so the
    // failures above come from the missing response and not from the use of a pipe.
    read.openReader();
    setPublic(QStringLiteral("LPT1"), read.path());
    drawer(QStringLiteral("LPT1"), QStringLiteral("02"));
    lumora::testing::ScriptedResponder responder;
    OpenCashDrawer();
    EXPECT_EQ(read.read().toHex(' '), QByteArray("\x1B\x70\x00\x11\x08", 5).toHex(' '));
}

TEST_F(CashDrawerTest, SerialPortGetsThePulseAtItsSpeed)
{
    lumora::testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    setPublic(QStringLiteral("COM3"), pty.slavePath());
    // The speed differs from the helper's default of 9600, so the check on the pty proves that the
    // setting was applied.
    drawer(QStringLiteral("COM3"), QStringLiteral("04"), QStringLiteral("19200"));
    {
        lumora::testing::ScriptedResponder responder;
        OpenCashDrawer();
    }
    EXPECT_EQ(pty.read(5).toHex(' '), QByteArray("\x1B\x70\x00\x32\xC8", 5).toHex(' '));
    // A further read that waits briefly shows that nothing follows the five pulse bytes.
    EXPECT_EQ(pty.read(1, 50), QByteArray());
    EXPECT_EQ(pty.speed(), 19200);

    struct Case
    {
        const char *port, *baud, *reason;
    };
    setPublic(QStringLiteral("COM4"), folder() + QStringLiteral("/no-such-tty"));
    // The speed is quoted back as typed, and an empty speed is an error too rather than a fallback
    // to 9600. COM3 still leads to the working pty here, so the last check can show that a bad
    // speed sends no bytes.
    for (const Case &c : {Case{"COM3", "abc", "\"abc\"不是有效的波特率"}, Case{"COM3", "", "\"\"不是有效的波特率"},
                          Case{"COM4", "9600", "未能打开COM4端口！"}}) {
        drawer(QString::fromUtf8(c.port), QStringLiteral("04"), QString::fromUtf8(c.baud));
        lumora::testing::ScriptedResponder responder;
        responder.expectMessage(failure + QString::fromUtf8(c.reason), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
        OpenCashDrawer();
    }
    EXPECT_EQ(pty.read(1, 50), QByteArray());
}

TEST_F(CashDrawerTest, UsbGoesThroughThePortLibrary)
{
    const QString log = folder() + QStringLiteral("/calls");
    // The substitute library writes its calls to the file named here, which lets the test check
    // their order.
    qputenv("LUMORA_FAKE_PORTAPI_LOG", log.toLocal8Bit());
    setPublic(QStringLiteral("PortApiLibrary"), QStringLiteral(LUMORA_FAKE_PORTAPI));
    {
        drawer(QStringLiteral("USB2"), QStringLiteral("01:chr(27)+'p'+chr(7)"));
        lumora::testing::ScriptedResponder responder;
        OpenCashDrawer();
    }
    // The three-byte code arrives as five bytes, 1B 70 07 filled up with 00 00, whereas the
    // parallel port got just the three.
    EXPECT_EQ(readAll(log), QByteArray("GetUSBPort\nIsConnect USB2\nSendData USB2 1B 70 07 00 00\n"));
    {
        QFile::remove(log);
        drawer(QStringLiteral("USB3"), QStringLiteral("03"));
        lumora::testing::ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("打印机联机失败！"), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
        OpenCashDrawer();
    }
    // The log ends at IsConnect: a printer that is not connected is sent no data.
    EXPECT_EQ(readAll(log), QByteArray("GetUSBPort\nIsConnect USB3\n"));
    {
        // Without the setting the library is looked for in the program folder, where there is none.
        setPublic(QStringLiteral("PortApiLibrary"), QString());
        // With the old log gone, its absence at the end proves that no library call was made.
        QFile::remove(log);
        drawer(QStringLiteral("USB2"), QStringLiteral("03"));
        lumora::testing::ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("打开端口读写接口(PortApi.dll)失败！"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示"));
        OpenCashDrawer();
        EXPECT_EQ(responder.prompts().size(), 1);
    }
    EXPECT_FALSE(QFile::exists(log));
    // The environment belongs to the whole process and would otherwise carry over into later
    // tests.
    qunsetenv("LUMORA_FAKE_PORTAPI_LOG");
}

TEST_F(CashDrawerTest, CommandRunsWithoutAShell)
{
    const QString script = folder() + QStringLiteral("/kick");
    const QString out = folder() + QStringLiteral("/kicked");
    // Prints the arguments one per line, which makes the splitting visible. The rename at the end
    // makes the file appear with its content complete, as awaitFile needs.
    writeScript(script, QStringLiteral("printf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(out));
    for (const char *port : {"指令", ""}) {
        QFile::remove(out);
        // Quotes group words and are removed, so "a b" is one argument. The semicolon and $HOME
        // must reach the program literally; a shell would have ended the command at the first and
        // expanded the second.
        drawer(QString::fromUtf8(port), QStringLiteral("\"%1\" \"a b\" ; $HOME").arg(script));
        lumora::testing::ScriptedResponder responder;
        OpenCashDrawer();
        EXPECT_EQ(awaitFile(out), QByteArray("a b\n;\n$HOME\n")) << port;
    }
    // An empty command does nothing, a missing program says nothing.
    for (const QString &code : {QString(), folder() + QStringLiteral("/no-such-program")}) {
        drawer(QStringLiteral("指令"), code);
        lumora::testing::ScriptedResponder responder;
        OpenCashDrawer();
        EXPECT_TRUE(responder.prompts().isEmpty());
    }
}

TEST_F(CashDrawerTest, DriverSendsAnEmptyJobToTheDefaultQueue)
{
    const QString lp = folder() + QStringLiteral("/fake-lp");
    const QString out = folder() + QStringLiteral("/job");
    // The substitute print program records its arguments and copies the last one, the job file, to
    // where the test can read it.
    writeScript(lp, QStringLiteral("echo \"$@\" > '%1.args'\nfor a; do last=$a; done\ncp \"$last\" '%1'\n").arg(out));
    setPublic(QStringLiteral("LpProgram"), lp);
    drawer(QStringLiteral("驱动"), QStringLiteral("03"));
    {
        lumora::testing::ScriptedResponder responder;
        OpenCashDrawer();
    }
    // Read without waiting, so OpenCashDrawer must return after the print program has finished.
    // The code 03 is set, yet the job must be empty.
    EXPECT_EQ(readAll(out), QByteArray());
    EXPECT_TRUE(readAll(out + QStringLiteral(".args")).startsWith("-o raw ")) << readAll(out + QStringLiteral(".args")).constData();

    writeScript(folder() + QStringLiteral("/failing-lp"), QStringLiteral("exit 1\n"));
    // A missing path, a name not found and a program that exits with 1 must all lead to the same
    // message. Port and code still stand from above.
    for (const QString &bad : {folder() + QStringLiteral("/no-such-lp"), QStringLiteral("no-such-lp-anywhere"),
                               folder() + QStringLiteral("/failing-lp")}) {
        setPublic(QStringLiteral("LpProgram"), bad);
        lumora::testing::ScriptedResponder responder;
        responder.expectMessage(failure + QStringLiteral("没有正确安装打印机驱动程序！"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示"));
        OpenCashDrawer();
    }
}

TEST_F(CashDrawerTest, NoPortNoCommandDoesNothing)
{
    // An empty port takes the command route, and there an empty command leaves nothing to start.
    drawer(QString(), QString());
    lumora::testing::ScriptedResponder responder;
    OpenCashDrawer();
    EXPECT_TRUE(responder.prompts().isEmpty());
}

} // namespace
} // namespace lumora::core
