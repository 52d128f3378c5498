#pragma once

#include "platform/devices/serial_port.h"

#include <QStringList>

#include <memory>

namespace lumora::testing {

// What the fake ports of one test saw: "open COM3 9600", "close", and the bytes written.
struct FakeSerialLog
{
    QStringList calls;
    QByteArray written;
    bool refuseOpen = false;
    bool refuseWrite = false; // as a port that does not answer: nothing taken
};

class FakeSerialPort : public devices::SerialPort
{
public:
    explicit FakeSerialPort(std::shared_ptr<FakeSerialLog> log) : m_log(std::move(log)) {}
    bool open(const QString &name, int baud, QString *error) override
    {
        m_log->calls << QStringLiteral("open %1 %2").arg(name).arg(baud);
        if (m_log->refuseOpen && error)
            *error = QStringLiteral("refused");
        m_open = !m_log->refuseOpen;
        return m_open;
    }
    bool isOpen() const override { return m_open; }
    bool write(const QByteArray &bytes, QString *error) override
    {
        if (m_open && m_log->refuseWrite) {
            if (error)
                *error = QStringLiteral("no answer");
            return false;
        }
        m_log->written += bytes;
        return m_open;
    }
    void close() override
    {
        m_log->calls << QStringLiteral("close");
        m_open = false;
    }

private:
    std::shared_ptr<FakeSerialLog> m_log;
    bool m_open = false;
};

// Makes every port of its lifetime a fake writing into log().
class FakeSerialPorts
{
public:
    FakeSerialPorts()
    {
        auto log = m_log;
        devices::SetSerialPortMaker([log] { return std::make_unique<FakeSerialPort>(log); });
    }
    ~FakeSerialPorts() { devices::SetSerialPortMaker({}); }
    FakeSerialLog &log() { return *m_log; }

private:
    std::shared_ptr<FakeSerialLog> m_log = std::make_shared<FakeSerialLog>();
};

} // namespace lumora::testing
