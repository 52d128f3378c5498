/*
 * Sends the pulse that opens the till drawer by the route the port setting names: a parallel
 * device file, a serial port, the USB port library, the printer's driver or a configured program.
 * OpenCashDrawer reads the settings at every call, picks one route and reports a failure in a
 * message box. The parallel, serial and driver routes return false with their reason in a string,
 * while the USB route shows its own messages. Only the serial route keeps something between calls,
 * its open port.
 */
#include "core/devices/cash_drawer.h"

#include "core/devices/customer_display.h"
#include "core/dm.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/devices/device_file.h"
#include "platform/devices/serial_port.h"
#include "platform/report/raw_sink.h"
#include "platform/sys/launcher.h"
#include "platform/sys/program_folder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace lumora::core {

namespace {

const QString caption = QStringLiteral("提示");

// Lets a route store its reason and leave in one statement. The pointer is written unchecked, so
// it must not be null.
bool failed(QString *error, const QString &why)
{
    *error = why;
    return false;
}

QString portError(const QString &port)
{
    return QStringLiteral("未能打开") + port + QStringLiteral("端口！");
}

bool sendToParallel(const QString &port, const QByteArray &pulse, QString *error)
{
    // Bounded: a drawer that does not answer must not hold the counter after a sale.
    const QString path = devices::ParallelDeviceFile(port, PublicPortSetting());
    const devices::DeviceWriteResult r = devices::WriteDeviceFile(path, pulse);
    if (r.status == devices::DeviceWriteStatus::NotAnswering)
        return failed(error, port + QStringLiteral("端口没有响应！"));
    if (!r.ok())
        return failed(error, portError(port));
    return true;
}

bool sendToSerial(const QString &port, const QString &baudText, const QByteArray &pulse, QString *error)
{
    bool ok = false;
    // "9600" passes, with spaces around it too; empty text, zero, a negative number or "9600,n" is
    // refused before any port is touched.
    const int baud = baudText.trimmed().toInt(&ok);
    if (!ok || baud <= 0)
        return failed(error, QStringLiteral("\"%1\"不是有效的波特率").arg(baudText));
    // The port stays open until the next kick, as the drawer's line expects it to stay set up.
    static std::unique_ptr<devices::SerialPort> serial;
    static const bool cleanup = [] {
        // Let go of the port with the application, while Qt still runs.
        qAddPostRoutine([] { serial.reset(); });
        return true;
    }();
    Q_UNUSED(cleanup);
    // The port held since the last kick is closed before a new object opens one, as both may name
    // the same device. Starting afresh also picks up a changed port or baud rate.
    if (serial)
        serial->close();
    serial = devices::MakeSerialPort(PublicPortSetting());
    // The last character of the setting is the port number: one ending in 3 opens COM3.
    if (!serial->open(QStringLiteral("COM") + port.right(1), baud))
        return failed(error, portError(port));
    QString why;
    if (!serial->write(pulse, &why))
        return failed(error, why);
    return true;
}

void sendToUsb(QWidget *parent, const QString &port, const QByteArray &pulse)
{
    QString name = PublicPortSetting()(QStringLiteral("PortApiLibrary")).trimmed();
    if (name.isEmpty())
        name = sys::programFolder() + QStringLiteral("/PortApi");
    // Loaded afresh at every opening and let go afterwards, as the printer may have changed.
    std::unique_ptr<devices::PortLibrary> lib = devices::LoadPortLibrary(name);
    if (!lib) {
        ShowMsgBox(parent, QStringLiteral("打开端口读写接口(PortApi.dll)失败！"), caption, MB_OK | MB_ICONWARNING);
        return;
    }
    lib->GetUSBPort();
    const QByteArray portName = port.toLatin1();
    if (!lib->IsConnect(portName)) {
        ShowMsgBox(parent, QStringLiteral("打印机联机失败！"), caption, MB_OK | MB_ICONWARNING);
        return;
    }
    // The library always takes five bytes; the short choice is padded so none is read past it.
    QByteArray data = pulse;
    if (data.size() < 5)
        data.append(QByteArray(5 - data.size(), '\0'));
    lib->SendData(portName, data, 5);
}

// Hands an empty job to the lp program; the pulse is not passed on this route. A bare program name
// must be found on the search path first, while one with a slash is tried as it stands. Both
// failures give the same text.
bool sendThroughDriver(QString *error)
{
    const QString configured = PublicPortSetting()(QStringLiteral("LpProgram")).trimmed();
    const QString lp = configured.isEmpty() ? QStringLiteral("lp") : configured;
    const QString driverError = QStringLiteral("没有正确安装打印机驱动程序！");
    if (!lp.contains(QLatin1Char('/')) && QStandardPaths::findExecutable(lp).isEmpty())
        return failed(error, driverError);
    report::CupsRawSink sink(QString(), lp);
    QString why;
    if (!sink.send(QByteArray(), &why))
        return failed(error, driverError);
    return true;
}

} // namespace

// The first two characters choose the pulse: "05" gives the fifth. Whatever is not a number from 1
// to 7, an empty setting included, gives the fourth.
QByteArray DrawerPulse(const QString &code)
{
    static const char *const pulses[] = {"\x1B\x70\x07",         "\x1B\x70\x00\x11\x08", "\x1B\x70\x00\x05\xFF",
                                         "\x1B\x70\x00\x32\xC8", "\x1B\x70\x00\x3C\xFF", "\x1B\x70\x00\x3C\xF0",
                                         "\x1B\x70\x00\x64\x96"};
    bool ok = false;
    const int choice = code.left(2).toInt(&ok);
    const int index = ok && choice >= 1 && choice <= 7 ? choice - 1 : 3;
    // The length is given because all pulses but the first hold a zero byte, where a length taken
    // from the C string would stop, after two bytes.
    return QByteArray(pulses[index], index == 0 ? 3 : 5);
}

void OpenCashDrawer(QWidget *parent)
{
    const SettingsVars &st = Settings();
    const QString port = st.DrawerPort;
    const QByteArray pulse = DrawerPulse(st.DrawerCode);
    QString error;
    bool ok = true;
    if (port.contains(QLatin1String("LPT"))) {
        ok = sendToParallel(port, pulse, &error);
    } else if (port.contains(QLatin1String("COM"))) {
        ok = sendToSerial(port, st.DrawerBaud, pulse, &error);
    } else if (port.contains(QLatin1String("USB"))) {
        // Leaves ok true even when it fails, so no second message follows its own.
        sendToUsb(parent, port, pulse);
    } else if (port == QStringLiteral("驱动")) {
        ok = sendThroughDriver(&error);
    } else {
        // Under any other port setting DrawerCode is a command line, not a pulse number. Quoted
        // words stay together, and an empty setting does nothing and says nothing.
        QStringList words = QProcess::splitCommand(st.DrawerCode);
        if (!words.isEmpty()) {
            const QString program = words.takeFirst();
            // Its outcome is not looked at: the drawer either opens or it does not.
            sys::launchDetached(program, words);
        }
    }
    if (!ok)
        ShowMsgBox(parent, QStringLiteral("弹出钱箱失败！原因：") + error, caption, MB_OK | MB_ICONWARNING);
}

} // namespace lumora::core
