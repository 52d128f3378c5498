#include "platform/sys/single_instance.h"

#include "platform/sys/program_folder.h"

#include <QDir>

namespace lumora::sys {
namespace {

QString lockPath(const QString &name)
{
    QString file = name + QStringLiteral(".lock");
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    file.replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QDir(programFolder()).filePath(file);
}

} // namespace

SingleInstance::SingleInstance(const QString &name)
    : m_path(lockPath(name))
    , m_lock(m_path)
{
    // The lock is held for the program's whole run, so its age says nothing; staleness is
    // judged only by whether the owning process still lives.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    return m_lock.isLocked() || m_lock.tryLock(0);
}

void SingleInstance::release()
{
    if (m_lock.isLocked())
        m_lock.unlock();
}

bool SingleInstance::isHeld() const
{
    return m_lock.isLocked();
}

QString SingleInstance::lockFilePath() const
{
    return m_path;
}

} // namespace lumora::sys
