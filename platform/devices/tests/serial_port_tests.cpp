/*
 * Covers the mapping of COM and LPT names to device files, a serial port opened on a
 * pseudo-terminal, and a port library loaded by name. The serial tests pass a setting function
 * that sends COM3 to one end of the terminal pair, then read the other end to see which bytes went
 * out. The stalled-line test depends on its order: stall, time the write, resume, then look that
 * nothing held back arrives late.
 */
#include "platform/devices/serial_port.h"

#include "testing/pty_pair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumora::devices {
namespace {

TEST(PortNames, ComAndLptFollowTheSettingsOrTheirDefaults)
{
    const QHash<QString, QString> ini{{QStringLiteral("COM3"), QStringLiteral("/dev/pts/7")},
                                      {QStringLiteral("LPT2"), QStringLiteral("/tmp/lp")}};
    // A key without an entry gives an empty string, and the mapping then falls back to its
    // default.
    const PortSetting setting = [&](const QString &key) { return ini.value(key); };
    struct Case
    {
        const char *name, *serial, *parallel;
    };
    // COM numbers count from 1 and ttyS from 0, so COM8 becomes /dev/ttyS7. A name the function
    // does not map, such as LPT1 for the serial one or COMx for both, comes back unchanged, its
    // case kept.
    for (const Case &c : {Case{"COM3", "/dev/pts/7", "COM3"}, Case{"com1", "/dev/ttyS0", "com1"},
                          Case{"COM8", "/dev/ttyS7", "COM8"}, Case{"LPT1", "LPT1", "/dev/usb/lp0"},
                          Case{"LPT2", "LPT2", "/tmp/lp"}, Case{"LPT3", "LPT3", "/dev/lp1"},
                          Case{"LPT4", "LPT4", "LPT4"}, Case{"COMx", "COMx", "COMx"},
                          Case{"/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0"}}) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(SerialDeviceFile(name, setting), QString::fromUtf8(c.serial)) << c.name;
        EXPECT_EQ(ParallelDeviceFile(name, setting), QString::fromUtf8(c.parallel)) << c.name;
    }
}

TEST(SerialPortOnPty, WritesTheBytesAtTheSpeedAndReportsAMissingDevice)
{
    testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const PortSetting setting = [&](const QString &key) {
        return key == QLatin1String("COM3") ? pty.slavePath() : QString();
    };
    auto port = MakeSerialPort(setting);
    QString error;
    ASSERT_TRUE(port->open(QStringLiteral("COM3"), 19200, &error)) << error.toStdString();
    const QByteArray bytes("\x1B\x70\x00\x32\xC8\r\n", 7);
    ASSERT_TRUE(port->write(bytes, &error)) << error.toStdString();
    EXPECT_EQ(pty.read(bytes.size()), bytes); // raw: CR and LF pass unchanged
    EXPECT_EQ(pty.speed(), 19200);
    port->close();
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(port->write("x", &error));

    auto missing = MakeSerialPort(setting);
    error.clear();
    EXPECT_FALSE(missing->open(QStringLiteral("/nonexistent/ttyS9"), 9600, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SerialPortOnPty, AStalledLineGivesUpWithinTheTimeOutAndDropsWhatItHeld)
{
    testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const PortSetting setting = [&](const QString &key) {
        return key == QLatin1String("COM3") ? pty.slavePath() : QString();
    };
    auto port = MakeSerialPort(setting, 300);
    QString error;
    ASSERT_TRUE(port->open(QStringLiteral("COM3"), 9600, &error)) << error.toStdString();
    pty.stall();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(port->write(QByteArray("\x1BQA12.00\r", 9), &error));
    EXPECT_GE(t.elapsed(), 280);
    EXPECT_LT(t.elapsed(), 1000);
    // The message names the port as the caller gave it, not the device file behind it.
    EXPECT_EQ(error, QStringLiteral("COM3端口没有响应！"));

    // The line back, the next write goes out alone: the dropped bytes do not follow it.
    pty.resume();
    EXPECT_EQ(pty.read(1, 100), QByteArray());
    ASSERT_TRUE(port->write("\x0C", &error)) << error.toStdString();
    // Two bytes are asked for though one is expected, so a leftover byte would show up here.
    EXPECT_EQ(pty.read(2, 200).toHex(), QByteArray("0c"));
    t.restart();
    port->close();
    // Closing must not sit waiting for output to drain.
    EXPECT_LT(t.elapsed(), 500);
}

TEST(PortLibraryTest, CallsTheLibraryByNameAndRefusesAMissingOne)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("calls"));
    qputenv("LUMORA_FAKE_PORTAPI_LOG", logPath.toLocal8Bit());
    QString error;
    auto lib = LoadPortLibrary(QStringLiteral(LUMORA_FAKE_PORTAPI), &error);
    ASSERT_TRUE(lib) << error.toStdString();
    lib->GetUSBPort();
    EXPECT_TRUE(lib->IsConnect("USB2"));
    EXPECT_FALSE(lib->IsConnect("USB3"));
    EXPECT_TRUE(lib->SendData("USB2", QByteArray("\x1B\x70\x07\x00\x00", 5), 5));
    // Three bytes with a claimed length of 5: the call is refused before it reaches the library,
    // which is why the log below holds a single SendData line.
    EXPECT_FALSE(lib->SendData("USB2", QByteArray("\x1B\x70\x07", 3), 5)); // never reads past the data
    lib.reset();
    qunsetenv("LUMORA_FAKE_PORTAPI_LOG");
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("GetUSBPort\nIsConnect USB2\nIsConnect USB3\nSendData USB2 1B 70 07 00 00\n"));

    error.clear();
    EXPECT_FALSE(LoadPortLibrary(dir.filePath(QStringLiteral("PortApi")), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace lumora::devices
