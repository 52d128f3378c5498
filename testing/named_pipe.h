#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::testing {

// A named pipe in a folder of its own standing in for a printer's or drawer's port. Nobody
// reads it until the test opens its read end; fill() makes a reader that takes nothing.
class NamedPipe
{
public:
    NamedPipe()
    {
        m_path = m_dir.filePath(QStringLiteral("lp0"));
        m_ok = m_dir.isValid() && ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
    }
    ~NamedPipe()
    {
        closeReader();
        if (m_filler >= 0)
            ::close(m_filler);
    }
    NamedPipe(const NamedPipe &) = delete;
    NamedPipe &operator=(const NamedPipe &) = delete;

    bool ok() const { return m_ok; }
    QString path() const { return m_path; }

    void openReader()
    {
        if (m_reader < 0)
            m_reader = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK);
    }
    void closeReader()
    {
        if (m_reader >= 0)
            ::close(m_reader);
        m_reader = -1;
    }
    // Fills the pipe's buffer behind an open read end, so the next byte written has to wait.
    void fill()
    {
        openReader();
        m_filler = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
        const QByteArray block(4096, 'x');
        while (::write(m_filler, block.constData(), size_t(block.size())) > 0) {
        }
    }
    // What is waiting at the read end.
    QByteArray read()
    {
        QByteArray out;
        char buf[4096];
        ssize_t n;
        while (m_reader >= 0 && (n = ::read(m_reader, buf, sizeof buf)) > 0)
            out.append(buf, int(n));
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_ok = false;
    int m_reader = -1;
    int m_filler = -1;
};

} // namespace lumora::testing
