#pragma once

#include <QString>

#include <functional>

namespace lumora::sys {

// Shows a folder, a file or a web address as the desktop would when it is double-clicked: the
// file manager, the document's program, the browser. A local path is made absolute first, and
// only http, https and file addresses are passed on, so nothing the text holds reaches the
// desktop's helper as an option. False with the reason in `error` when it cannot be shown.
bool OpenWithDesktop(const QString &pathOrUrl, QString *error = nullptr);

// Tests replace what opens (nullptr restores the desktop); the replacement gets the text as the
// caller gave it.
using DesktopOpener = std::function<bool(const QString &pathOrUrl, QString *error)>;
void SetDesktopOpenerForTests(DesktopOpener opener);

} // namespace lumora::sys
