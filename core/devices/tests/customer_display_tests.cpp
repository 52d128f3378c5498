/*
 * Checks the customer display in two stages: first the bytes and speeds computed for a model, then
 * a CustomerDisplay object sending them over a pty or a substitute port. An object is opened with
 * model and port, takes a mode and an amount per event, and is let go by reset or by a failed
 * write. After that, further sends succeed without doing anything, so a dead display cannot hold
 * up a sale.
 */
#include "core/devices/customer_display.h"

#include "core/devices/tests/device_fixture.h"
#include "platform/devices/device_file.h"
#include "testing/fake_serial_port.h"
#include "testing/pty_pair.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace lumora::core {
namespace {

// Takes the length explicitly because some sequences contain or end in a zero byte.
QByteArray b(const char *text, int size) { return QByteArray(text, size); }

TEST(CustomerDisplayBytesTest, ByModelAndMode)
{
    struct Case
    {
        const char *model;
        int mode;
        double amount;
        QByteArray bytes;
    };
    // Two groups of six bytes: the total form sends 01 for 02 and then 00 for 05, and the change
    // form swaps the two numbers.
    const QByteArray lanposTotalOn = b("\x1B\x0C\x1Bs\x02\x01\x1B\x0C\x1Bs\x05\x00", 12);
    const QByteArray lanposChangeOn = b("\x1B\x0C\x1Bs\x05\x01\x1B\x0C\x1Bs\x02\x00", 12);
    // Amounts get two decimals with halves rounded up: 1.005 must show as 1.01, although the
    // nearest double lies just below it and plain formatting would give 1.00. 123456789.5 becomes
    // 123456789.50 and is cut to 56789.50. Mode 5 on the HK-VC110 sends a single 0C and ignores
    // the amount, while the LANPOS model writes the amount there too.
    for (const Case &c : {
             Case{"HK-VC110", 2, 2345.6, b("\x1BQA2345.60\r\x1Bs2", 14)},
             Case{"VT-LED8CV", 3, 50, b("\x1BQA50.00\r\x1Bs3", 12)},
             Case{"DIY PD-LED8", 4, 0, b("\x1BQA0.00\r\x1Bs4", 11)},
             Case{"HK-VC110", 5, 12, b("\x0C", 1)},
             Case{"HK-VC110", 1, 1.005, b("\x1BQA1.01\r", 8)},
             Case{"LED8", 2, 1, b("\x1BQA1.00\r\x1Bs2", 11)},             // a part of a name matches
             Case{"HK-VC110", 2, 123456789.5, b("\x1BQA56789.50\r\x1Bs2", 15)}, // the last 8 characters
             Case{"LANPOS IC-851", 2, 8, lanposTotalOn + b("\x1BQA8.00\r", 8)},
             Case{"LANPOS IC-851", 3, 100, b("\x1BQA100.00\r", 10)},
             Case{"LANPOS IC-851", 4, 0, lanposChangeOn + b("\x1BQA0.00\r", 8)},
             Case{"LANPOS IC-851", 5, 0, b("\x1BQA0.00\r", 8)},
             Case{"LANPOS", 2, 8, QByteArray()}, // this model only by its whole name
             Case{"OTHER", 2, 8, QByteArray()},
             Case{"", 2, 8, QByteArray()},
         }) {
        EXPECT_EQ(CustomerDisplayBytes(QString::fromUtf8(c.model), c.mode, c.amount).toHex(' '), c.bytes.toHex(' '))
            << c.model << " mode " << c.mode;
    }
    EXPECT_EQ(CustomerDisplayBaud(QStringLiteral("VT-LED8CV")), 2400);
    EXPECT_EQ(CustomerDisplayBaud(QStringLiteral("HK-VC110")), 9600);
    EXPECT_EQ(CustomerDisplayBaud(QStringLiteral("LANPOS IC-851")), 9600);
    // Zero stands for a model without a known speed.
    EXPECT_EQ(CustomerDisplayBaud(QStringLiteral("OTHER")), 0);
    EXPECT_EQ(CustomerDisplayBaud(QString()), 0);
}

class CustomerDisplayTest : public DeviceTest
{
};

TEST_F(CustomerDisplayTest, SendsEachEventOnThePtyAtTheModelsSpeed)
{
    struct Case
    {
        const char *model;
        int baud;
        int mode;
        double amount;
        QByteArray bytes;
    };
    for (const Case &c : {Case{"HK-VC110", 9600, 2, 2345.6, b("\x1BQA2345.60\r\x1Bs2", 14)},
                          Case{"LANPOS IC-851", 9600, 4, 0,
                               b("\x1B\x0C\x1Bs\x05\x01\x1B\x0C\x1Bs\x02\x00\x1BQA0.00\r", 20)},
                          Case{"VT-LED8CV", 2400, 3, 7.5, b("\x1BQA7.50\r\x1Bs3", 11)}}) {
        // A fresh pty for each case keeps bytes and speed of the previous model out of the checks.
        lumora::testing::PtyPair pty;
        ASSERT_TRUE(pty.ok());
        setPublic(QStringLiteral("COM3"), pty.slavePath());
        CustomerDisplay display;
        QString error;
        ASSERT_TRUE(display.open(QString::fromUtf8(c.model), QStringLiteral("COM3"), &error)) << error.toStdString();
        display.send(c.mode, c.amount);
        EXPECT_EQ(pty.read(c.bytes.size()).toHex(' '), c.bytes.toHex(' ')) << c.model;
        EXPECT_EQ(pty.read(1, 50), QByteArray()) << c.model;
        EXPECT_EQ(pty.speed(), c.baud) << c.model;
    }
}

TEST_F(CustomerDisplayTest, ADisplayThatStopsTakingBytesIsLetGoOnceWithinTheTimeOut)
{
    lumora::testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    setPublic(QStringLiteral("COM3"), pty.slavePath());
    CustomerDisplay display;
    QString error;
    ASSERT_TRUE(display.open(QStringLiteral("HK-VC110"), QStringLiteral("COM3"), &error)) << error.toStdString();
    EXPECT_TRUE(display.send(DisplayMode::Total, 5, &error));
    EXPECT_EQ(pty.read(11).toHex(' '), b("\x1BQA5.00\r\x1Bs2", 11).toHex(' '));

    // From here the far end takes no more bytes, so the next send has to run into its time-out.
    pty.stall();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(display.send(DisplayMode::Received, 10, &error));
    EXPECT_LT(t.elapsed(), devices::kDeviceWriteTimeoutMs + 500);
    EXPECT_EQ(error, QStringLiteral("COM3端口(顾显)没有响应！"));
    EXPECT_FALSE(display.isOpen());

    // Let go, the later events of the sale cost nothing and say nothing.
    t.restart();
    error.clear();
    for (DisplayMode mode : {DisplayMode::Change, DisplayMode::Cleared})
        EXPECT_TRUE(display.send(mode, 0, &error));
    // Well below the write time-out, so a send that still tried the port would be noticed.
    EXPECT_LT(t.elapsed(), 100);
    EXPECT_TRUE(error.isEmpty());
    pty.resume();
    // Neither the refused amount nor the later events may turn up once the line moves again.
    EXPECT_EQ(pty.read(1, 100), QByteArray());
}

TEST_F(CustomerDisplayTest, OpensOnceAndStaysSilentWithoutAPort)
{
    lumora::testing::FakeSerialPorts ports;
    CustomerDisplay display;
    // A missing model or port means that no display is in use: open reports success without
    // touching a port, and the log stays empty.
    EXPECT_TRUE(display.open(QString(), QStringLiteral("COM1")));
    EXPECT_TRUE(display.open(QStringLiteral("HK-VC110"), QString()));
    display.send(DisplayMode::Total, 5);
    EXPECT_TRUE(ports.log().calls.isEmpty());

    EXPECT_TRUE(display.open(QStringLiteral("HK-VC110"), QStringLiteral("COM2")));
    // Opening again with the same model and port keeps the open port, hence the single open entry
    // in the log below.
    EXPECT_TRUE(display.open(QStringLiteral("HK-VC110"), QStringLiteral("COM2")));
    display.send(DisplayMode::Cleared, 0);
    display.reset();
    // Sent after reset, so it must leave no trace: the written bytes are still just the 0C from
    // before.
    display.send(DisplayMode::Total, 5);
    EXPECT_EQ(ports.log().calls, QStringList({QStringLiteral("open COM2 9600"), QStringLiteral("close")}));
    EXPECT_EQ(ports.log().written, b("\x0C", 1));

    ports.log().refuseOpen = true;
    QString error;
    EXPECT_FALSE(display.open(QStringLiteral("HK-VC110"), QStringLiteral("COM4"), &error));
    EXPECT_EQ(error, QStringLiteral("打开COM4端口(顾显)失败！"));
    EXPECT_FALSE(display.isOpen());
}

} // namespace
} // namespace lumora::core
