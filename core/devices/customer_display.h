#pragma once

#include "platform/devices/serial_port.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The customer pole display of a counter on a serial port.
namespace lumora::core {

// What the counter shows on it.
enum class DisplayMode
{
    Total = 2,
    Received = 3,
    Change = 4,
    Cleared = 5,
};

// The bytes a display model gets for a mode and amount; empty for a model that is not known.
QByteArray CustomerDisplayBytes(const QString &model, int mode, double amount);
// The port speed of a model, 0 when it is not known.
int CustomerDisplayBaud(const QString &model);

// One display for the life of a counter form: opened once, a byte string per event, the port
// closed when the form goes.
class CustomerDisplay
{
public:
    ~CustomerDisplay() { reset(); }
    // Opens the port ("COM1".."COM8") at the model's speed; nothing when model or port is empty
    // or the port is already open. False, with "打开" + port + "端口(顾显)失败！", when it does not
    // open; the counter then works without a display.
    bool open(const QString &model, const QString &port, QString *error = nullptr);
    bool isOpen() const { return m_port && m_port->isOpen(); }
    // Does nothing while the port is not open. A display that does not take the bytes within the
    // port's time-out is let go, so that the counter does not wait on it at every event again:
    // false then, this once, with "COM3端口(顾显)没有响应！".
    bool send(int mode, double amount, QString *error = nullptr);
    bool send(DisplayMode mode, double amount, QString *error = nullptr) { return send(int(mode), amount, error); }
    void reset();

private:
    QString m_model;
    QString m_portName;
    std::unique_ptr<devices::SerialPort> m_port;
};

// A Default.ini [Public] key as the device layer asks for it.
devices::PortSetting PublicPortSetting();

} // namespace lumora::core
