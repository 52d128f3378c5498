#pragma once

#include "platform/devices/device_file.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Serial and parallel ports of a counter (pole display, cash drawer) and the USB port library.
namespace lumora::devices {

// Reads a setting of Default.ini [Public] by key; empty when unset.
using PortSetting = std::function<QString(const QString &key)>;

// "COMn" is the device file of [Public] COMn, /dev/ttyS<n-1> when unset; any other name is a
// device file already.
QString SerialDeviceFile(const QString &name, const PortSetting &setting);
// "LPT1".."LPT3" are the device files of [Public] LPT1..LPT3 (/dev/usb/lp0, /dev/lp0, /dev/lp1
// when unset); any other name is a device file already.
QString ParallelDeviceFile(const QString &name, const PortSetting &setting);

class SerialPort
{
public:
    virtual ~SerialPort() = default;
    // Opens the named port (see SerialDeviceFile) at `baud`, 8 data bits, no parity, one stop bit.
    virtual bool open(const QString &name, int baud, QString *error = nullptr) = 0;
    virtual bool isOpen() const = 0;
    // Every byte written, or false with the reason ("COM3端口没有响应！" when the port did not
    // take them within its time-out; what was not sent is then dropped).
    virtual bool write(const QByteArray &bytes, QString *error = nullptr) = 0;
    virtual void close() = 0;
};

// A new port as the program makes them: QtSerialPort over the device file, unless a test set a
// maker of its own. Closing puts the device's settings back as they were. A write gives up
// after `writeTimeoutMs`.
std::unique_ptr<SerialPort> MakeSerialPort(const PortSetting &setting, int writeTimeoutMs = kDeviceWriteTimeoutMs);
using SerialPortMaker = std::function<std::unique_ptr<SerialPort>()>;
// Replaces how ports are made; an empty maker restores QtSerialPort.
void SetSerialPortMaker(SerialPortMaker maker);

// The USB port library of receipt printers with a drawer, as far as the program uses it.
class PortLibrary
{
public:
    virtual ~PortLibrary() = default;
    virtual int GetUSBPort() = 0;
    // True when the printer on the port (e.g. "USB1") answers.
    virtual bool IsConnect(const QByteArray &port) = 0;
    // Sends `count` bytes of `data`, which holds at least that many.
    virtual bool SendData(const QByteArray &port, const QByteArray &data, int count) = 0;
};

// Loads the library by name (a name without a suffix finds the platform's library file) and
// binds its functions; it is unloaded with the object. nullptr, with the reason, when the file
// or a function is missing.
std::unique_ptr<PortLibrary> LoadPortLibrary(const QString &name, QString *error = nullptr);

} // namespace lumora::devices
