#include "platform/devices/device_file.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lumora::devices {

namespace {

// A pipe whose reader went away answers a write with SIGPIPE, which would end the program.
// The signal is held for this thread while writing and a new one taken off again, so the write
// just fails with EPIPE.
class SigpipeHeld
{
public:
    SigpipeHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        m_held = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous) == 0;
    }
    ~SigpipeHeld()
    {
        if (!m_held)
            return;
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeHeld(const SigpipeHeld &) = delete;
    SigpipeHeld &operator=(const SigpipeHeld &) = delete;

private:
    sigset_t m_pipe{};
    sigset_t m_previous{};
    bool m_wasPending = false;
    bool m_held = false;
};

void nap(const QDeadlineTimer &deadline)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<qint64>(deadline.remainingTime(), 0, 10)));
}

// Waits until the device has room. A device may say it has room and still take nothing (a
// stopped terminal line); then the next try comes after a short nap instead of at once.
bool awaitRoom(int fd, const QDeadlineTimer &deadline, bool &saidReady)
{
    if (saidReady) {
        saidReady = false;
        nap(deadline);
        return !deadline.hasExpired();
    }
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        saidReady = true;
        return true;
    }
}

DeviceWriteResult failure(DeviceWriteStatus status, int error)
{
    return {status, qt_error_string(error)};
}

DeviceWriteResult writeAll(int fd, const QByteArray &bytes, const QDeadlineTimer &deadline)
{
    SigpipeHeld held;
    qsizetype done = 0;
    bool saidReady = false;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            saidReady = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE)
            return failure(DeviceWriteStatus::NotAnswering, EPIPE);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return failure(DeviceWriteStatus::WriteFailed, errno);
        if (!awaitRoom(fd, deadline, saidReady))
            return failure(DeviceWriteStatus::NotAnswering, ETIMEDOUT);
    }
    return {};
}

// Closing a terminal waits until its output has gone out; a line that does not send it must
// not hold the close, so the wait happens here, bounded.
DeviceWriteResult drainTerminal(int fd, const QDeadlineTimer &deadline)
{
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return {};
        if (deadline.hasExpired())
            return failure(DeviceWriteStatus::NotAnswering, ETIMEDOUT);
        nap(deadline);
    }
}

} // namespace

DeviceWriteResult WriteDeviceFile(const QString &path, const QByteArray &bytes, int timeoutMs)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return failure(DeviceWriteStatus::Missing, ENOENT);
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    // Without O_NONBLOCK a pipe nobody reads, or a printer that is off line, holds the open for ever.
    int fd;
    do
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return failure(DeviceWriteStatus::Missing, e);
        if (e == ENXIO || e == EAGAIN || e == EWOULDBLOCK)
            return failure(DeviceWriteStatus::NotAnswering, e);
        return failure(DeviceWriteStatus::OpenFailed, e);
    }

    const bool terminal = ::isatty(fd) == 1;
    DeviceWriteResult result = writeAll(fd, bytes, deadline);
    if (result.ok() && terminal)
        result = drainTerminal(fd, deadline);
    if (!result.ok() && terminal)
        ::tcflush(fd, TCOFLUSH);
    if (::close(fd) != 0 && errno != EINTR && result.ok())
        result = failure(DeviceWriteStatus::WriteFailed, errno);
    return result;
}

} // namespace lumora::devices
