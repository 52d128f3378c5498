#pragma once

#include "platform/sys/desktop_opener.h"

#include <QString>
#include <QStringList>

namespace lumora::testing {

// Records what the program asks the desktop to open instead of opening it, while it lives.
class FakeDesktopOpener
{
public:
    FakeDesktopOpener()
    {
        sys::SetDesktopOpenerForTests([this](const QString &pathOrUrl, QString *error) {
            opened << pathOrUrl;
            if (!succeed && error)
                *error = failure;
            return succeed;
        });
    }
    ~FakeDesktopOpener() { sys::SetDesktopOpenerForTests(nullptr); }
    FakeDesktopOpener(const FakeDesktopOpener &) = delete;
    FakeDesktopOpener &operator=(const FakeDesktopOpener &) = delete;

    QStringList opened;
    bool succeed = true;
    QString failure = QStringLiteral("无法打开");
};

} // namespace lumora::testing
