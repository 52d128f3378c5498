/*
 * Maps port names to device files, writes to serial ports within a time limit, and wraps a USB
 * port library. MakeSerialPort() asks the replaceable maker first and otherwise builds a QtPort,
 * which finds its device file through SerialDeviceFile() when it is opened. LoadPortLibrary()
 * hands out a wrapper only once its three functions are bound, so the wrapper's methods call them
 * untested. The maker is shared by the whole process and affects ports made after it was set.
 */
#include "platform/devices/serial_port.h"

#include <QDeadlineTimer>
#include <QLibrary>
#include <QSerialPort>

#include <algorithm>

namespace lumora::devices {

namespace {

// "COM3" -> 3, 0 for anything that is not the prefix and a number.
int portNumber(const QString &name, QLatin1String prefix)
{
    // Case does not matter, so "com3" gives 3 as well. "COM", "COMx", "COM0" and "COM-1" all give
    // 0, which callers take as "not a numbered port".
    if (!name.startsWith(prefix, Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int n = name.mid(prefix.size()).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

class QtPort : public SerialPort
{
public:
    // A negative time-out is raised to 0, since QDeadlineTimer takes -1 as a deadline that never
    // expires.
    QtPort(PortSetting setting, int timeoutMs) : m_setting(std::move(setting)), m_timeoutMs(std::max(timeoutMs, 0)) {}

    bool open(const QString &name, int baud, QString *error) override
    {
        close();
        // The name as the caller gave it is kept for the messages of write(); the device file
        // behind it may look quite different.
        m_name = name;
        m_port.setPortName(SerialDeviceFile(name, m_setting));
        if (!m_port.open(QIODevice::ReadWrite)) {
            if (error)
                *error = m_port.errorString();
            return false;
        }
        // The chain stops at the first setting the port refuses. The error text is fetched before
        // close(), because closing a QIODevice resets it.
        if (!m_port.setBaudRate(baud) || !m_port.setDataBits(QSerialPort::Data8) ||
            !m_port.setParity(QSerialPort::NoParity) || !m_port.setStopBits(QSerialPort::OneStop) ||
            !m_port.setFlowControl(QSerialPort::NoFlowControl)) {
            if (error)
                *error = m_port.errorString();
            m_port.close();
            return false;
        }
        return true;
    }

    bool isOpen() const override { return m_port.isOpen(); }

    bool write(const QByteArray &bytes, QString *error) override
    {
        if (!m_port.isOpen()) {
            if (error)
                *error = QStringLiteral("端口未打开");
            return false;
        }
        // The bytes go out from Qt's buffer while we wait; the wait as a whole is bounded, so a
        // display or drawer that takes nothing gives up in time.
        const QDeadlineTimer deadline(m_timeoutMs);
        // This only queues the bytes; they count as written once bytesToWrite() is down to 0. An
        // empty array skips the loop and succeeds.
        bool taken = m_port.write(bytes) == bytes.size();
        while (taken && m_port.bytesToWrite() > 0) {
            // The time left is taken anew each round, so many small steps cannot add up past the
            // limit: after 600 of 2000 ms the next wait lasts 1400 at most.
            const qint64 left = deadline.remainingTime();
            if (left == 0 || !m_port.waitForBytesWritten(int(left)))
                break;
        }
        if (taken && m_port.bytesToWrite() == 0)
            return true;
        // A time-out needs the bytes to have been queued in full; a refused write is reported with
        // the port's own error text. The error is read here, before clearError() below resets it.
        const bool timedOut = taken && (m_port.error() == QSerialPort::TimeoutError || deadline.hasExpired());
        if (error)
            *error = timedOut ? m_name + QStringLiteral("端口没有响应！")
                              : QStringLiteral("写入%1端口失败：%2").arg(m_name, m_port.errorString());
        // What is still queued would hold the next close until the line takes it.
        m_port.clear(QSerialPort::Output);
        // Otherwise an old TimeoutError could make a later failure of another kind look like a
        // time-out.
        m_port.clearError();
        return false;
    }

    void close() override
    {
        if (m_port.isOpen())
            m_port.close();
    }

private:
    PortSetting m_setting;
    int m_timeoutMs;
    QString m_name;
    QSerialPort m_port;
};

// A static inside a function is built at its first use, so a maker can be set even while other
// globals are still being initialised. It starts out empty.
SerialPortMaker &maker()
{
    static SerialPortMaker m;
    return m;
}

class VendorPortLibrary : public PortLibrary
{
public:
    using GetUSBPortFn = int (*)();
    using IsConnectFn = int (*)(const char *);
    using SendDataFn = int (*)(const char *, const char *, int);

    explicit VendorPortLibrary(const QString &name) : m_lib(name) {}
    ~VendorPortLibrary() override { m_lib.unload(); }

    bool load(QString *error)
    {
        if (!m_lib.load()) {
            if (error)
                *error = m_lib.errorString();
            return false;
        }
        m_getUsbPort = reinterpret_cast<GetUSBPortFn>(m_lib.resolve("GetUSBPort"));
        m_isConnect = reinterpret_cast<IsConnectFn>(m_lib.resolve("IsConnect"));
        m_sendData = reinterpret_cast<SendDataFn>(m_lib.resolve("SendData"));
        // One missing function rejects the library as a whole, because the methods below call the
        // pointers without testing them.
        if (!m_getUsbPort || !m_isConnect || !m_sendData) {
            if (error)
                *error = m_lib.errorString();
            return false;
        }
        return true;
    }

    int GetUSBPort() override { return m_getUsbPort(); }
    bool IsConnect(const QByteArray &port) override { return m_isConnect(port.constData()) != 0; }
    bool SendData(const QByteArray &port, const QByteArray &data, int count) override
    {
        // The library sees a pointer and a count and could read past the end: 3 bytes asked of a
        // 2-byte array return false without a call.
        if (count < 0 || count > data.size())
            return false;
        return m_sendData(port.constData(), data.constData(), count) != 0;
    }

private:
    QLibrary m_lib;
    GetUSBPortFn m_getUsbPort = nullptr;
    IsConnectFn m_isConnect = nullptr;
    SendDataFn m_sendData = nullptr;
};

} // namespace

QString SerialDeviceFile(const QString &name, const PortSetting &setting)
{
    const int n = portNumber(name, QLatin1String("COM"));
    if (n == 0)
        return name;
    // An empty std::function throws when called, hence the test. The key is rebuilt from the
    // number, so "com3" looks up "COM3"; a value that is blank after trimming counts as unset and
    // gives /dev/ttyS2.
    const QString configured = setting ? setting(QStringLiteral("COM%1").arg(n)).trimmed() : QString();
    return configured.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(n - 1) : configured;
}

QString ParallelDeviceFile(const QString &name, const PortSetting &setting)
{
    static const char *defaults[] = {"/dev/usb/lp0", "/dev/lp0", "/dev/lp1"};
    const int n = portNumber(name, QLatin1String("LPT"));
    // Keeps n - 1 inside the three defaults: "LPT2" takes /dev/lp0, while "LPT4" comes back
    // unchanged as a file name.
    if (n < 1 || n > 3)
        return name;
    const QString configured = setting ? setting(QStringLiteral("LPT%1").arg(n)).trimmed() : QString();
    return configured.isEmpty() ? QString::fromLatin1(defaults[n - 1]) : configured;
}

std::unique_ptr<SerialPort> MakeSerialPort(const PortSetting &setting, int writeTimeoutMs)
{
    // With a maker set, both the setting and the time-out are ignored.
    if (maker())
        return maker()();
    return std::make_unique<QtPort>(setting, writeTimeoutMs);
}

void SetSerialPortMaker(SerialPortMaker m)
{
    maker() = std::move(m);
}

std::unique_ptr<PortLibrary> LoadPortLibrary(const QString &name, QString *error)
{
    auto lib = std::make_unique<VendorPortLibrary>(name);
    // On failure the wrapper is destroyed here, which also unloads a library that lacked a
    // function.
    if (!lib->load(error))
        return nullptr;
    return lib;
}

} // namespace lumora::devices
