#pragma once

#include "platform/devices/device_file.h"

#include <QByteArray>
#include <QString>

namespace lumora::report {

// Where raw printer bytes (ESC/POS receipts) go. send() writes every byte or reports why not.
class RawSink
{
public:
    virtual ~RawSink() = default;
    virtual bool send(const QByteArray &bytes, QString *error = nullptr) = 0;
    // For messages: "/dev/usb/lp0", "打印队列 POS58".
    virtual QString target() const = 0;
    // The last send failed because nothing took the bytes in time: the printer is off line or
    // its port does not answer, rather than refusing them.
    bool notAnswering() const { return m_notAnswering; }

protected:
    bool m_notAnswering = false;
};

// A device file that must already exist (/dev/usb/lp0, a serial port's node). It is written
// from its end and never created or truncated. Opening it never waits, and a send gives up
// after `timeoutMs` (notAnswering() then tells so).
class DeviceSink : public RawSink
{
public:
    explicit DeviceSink(QString path, int timeoutMs = devices::kDeviceWriteTimeoutMs)
        : m_path(std::move(path)), m_timeoutMs(timeoutMs)
    {
    }
    bool send(const QByteArray &bytes, QString *error = nullptr) override;
    QString target() const override { return m_path; }

private:
    QString m_path;
    int m_timeoutMs;
};

// A plain file, created or replaced whole (a failed write leaves the old file as it was).
class FileSink : public RawSink
{
public:
    explicit FileSink(QString path) : m_path(std::move(path)) {}
    bool send(const QByteArray &bytes, QString *error = nullptr) override;
    QString target() const override { return m_path; }

private:
    QString m_path;
};

// A CUPS queue taking the bytes unchanged: `lp [-d QUEUE] -o raw FILE`, the default queue when
// the name is empty. `lpProgram` is the configured lp (a bare name is looked up on PATH).
class CupsRawSink : public RawSink
{
public:
    explicit CupsRawSink(QString queue, QString lpProgram = QStringLiteral("lp"), int timeoutMs = 30000)
        : m_queue(std::move(queue)), m_lp(std::move(lpProgram)), m_timeoutMs(timeoutMs)
    {
    }
    bool send(const QByteArray &bytes, QString *error = nullptr) override;
    QString target() const override;

private:
    QString m_queue;
    QString m_lp;
    int m_timeoutMs;
};

} // namespace lumora::report
