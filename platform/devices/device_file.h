#pragma once

#include <QByteArray>
#include <QString>

// Writing to a device file of a counter (a receipt printer's or a drawer's port), bounded in
// time so that a device which does not answer never holds the counter.
namespace lumora::devices {

// How long a device may take to accept the bytes of one write before it counts as not answering.
inline constexpr int kDeviceWriteTimeoutMs = 2000;

enum class DeviceWriteStatus
{
    Written,
    Missing,      // no such file
    OpenFailed,   // there, but could not be opened (rights, a folder, …)
    NotAnswering, // nobody takes the bytes: a pipe without a reader, a stalled line, the time-out
    WriteFailed,  // the device refused the bytes
};

struct DeviceWriteResult
{
    DeviceWriteStatus status = DeviceWriteStatus::Written;
    QString reason; // the system's text, for details; empty when written
    bool ok() const { return status == DeviceWriteStatus::Written; }
};

// Writes every byte to a file that must already exist, from its end; it is never created or
// truncated. The open does not wait for the device, and the whole write, a terminal's output
// drained included, gives up after `timeoutMs`; what a terminal still holds is then dropped, so
// closing it does not wait either.
DeviceWriteResult WriteDeviceFile(const QString &path, const QByteArray &bytes, int timeoutMs = kDeviceWriteTimeoutMs);

} // namespace lumora::devices
