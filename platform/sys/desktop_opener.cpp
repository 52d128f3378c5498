/*
 * Turns the caller's text into one fully encoded address and starts xdg-open on it, unless a test
 * opener is installed, which then takes the whole call.
 */
#include "platform/sys/desktop_opener.h"

#include "platform/sys/launcher.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace lumora::sys {
namespace {

DesktopOpener &testOpener()
{
    // Function-local, so it is built on first use and starts out empty, which means the real
    // desktop.
    static DesktopOpener opener;
    return opener;
}

void setText(QString *target, const QString &text)
{
    if (target)
        *target = text;
}

} // namespace

bool OpenWithDesktop(const QString &pathOrUrl, QString *error)
{
    // Comes before trimming and every check, so a replacement also receives empty or unsupported
    // text.
    if (testOpener())
        return testOpener()(pathOrUrl, error);
    const QString text = pathOrUrl.trimmed();
    if (text.isEmpty()) {
        setText(error, QStringLiteral("未指定要打开的文件夹或网址"));
        return false;
    }
    QString target;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        target = url.toString(QUrl::FullyEncoded);
    } else if (url.isValid() && scheme == QLatin1String("file")) {
        // A relative result is resolved against the current folder.
        target = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absoluteFilePath()).toString(QUrl::FullyEncoded);
    } else if (scheme.size() > 1) {
        // One-letter schemes fall through to the path branch: "c:x" is looked up as a file,
        // "mailto:x" is refused here.
        setText(error, QStringLiteral("不支持打开该地址：%1").arg(text));
        return false;
    } else {
        const QFileInfo info(text);
        if (!info.exists()) {
            setText(error, QStringLiteral("文件夹或文件不存在：%1").arg(QDir::toNativeSeparators(text)));
            return false;
        }
        target = QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
    }
    return launchDetached(QStringLiteral("xdg-open"), {target}, {}, error);
}

void SetDesktopOpenerForTests(DesktopOpener opener)
{
    testOpener() = std::move(opener);
}

} // namespace lumora::sys
