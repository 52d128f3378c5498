#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace lumora::testing {

// A pseudo-terminal pair standing in for a serial device: the program opens slavePath(), the
// test reads what it wrote from the master side.
class PtyPair
{
public:
    PtyPair()
    {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
            m_path = QString::fromLocal8Bit(name);
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return !m_path.isEmpty(); }
    QString slavePath() const { return m_path; }

    // Reads until `count` bytes came or `idleMs` passed without any.
    QByteArray read(int count, int idleMs = 500)
    {
        QByteArray out;
        while (out.size() < count) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, idleMs) <= 0)
                break;
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, int(n));
        }
        return out;
    }

    // Sends bytes to the program, as the device would.
    bool write(const QByteArray &bytes) { return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size(); }

    // Stops the terminal's output, as a device holding its line busy does: writes to it wait
    // (or fail with EAGAIN when non-blocking) until resume().
    void stall() { ::tcflow(m_slave, TCOOFF); }
    void resume() { ::tcflow(m_slave, TCOON); }

    // The output speed the terminal is set to, as a number (9600), 0 when unknown.
    int speed() const
    {
        termios t{};
        if (tcgetattr(m_slave, &t) != 0)
            return 0;
        switch (cfgetospeed(&t)) {
        case B1200: return 1200;
        case B1800: return 1800;
        case B2400: return 2400;
        case B4800: return 4800;
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B115200: return 115200;
        default: return 0;
        }
    }

private:
    int m_master = -1, m_slave = -1;
    QString m_path;
};

} // namespace lumora::testing
