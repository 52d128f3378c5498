#pragma once

#include <QLockFile>
#include <QString>

namespace lumora::sys {

// Keeps a second copy of a program part from running on this computer: a lock file named
// `name` + ".lock" in the program folder. A lock left by a copy that died is taken over.
class SingleInstance
{
public:
    // `name` is the program title and part, e.g. "<title>-后台".
    explicit SingleInstance(const QString &name);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when this object holds the lock (also when it already did); false while another
    // copy holds it.
    bool acquire();
    void release();
    bool isHeld() const;
    QString lockFilePath() const;

private:
    QString m_path;
    QLockFile m_lock;
};

} // namespace lumora::sys
