#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QPlainTextEdit;
class QWidget;

namespace lumora::db {
class Connection;
}

// What the exchange windows' buttons share around an action: the hourglass, the log, and how a
// failure is shown.
namespace lumora::exchange {

inline const QString kHint = QStringLiteral("提示：");

// Appends each line followed by an empty line.
void AppendLog(QPlainTextEdit *log, const QStringList &lines);

// Clears the log, runs `action` under the hourglass and logs what it returns. A failure is shown
// (an ActionFailure with its reason, any other error by its message) and gives false.
bool RunLoggedAction(QWidget *window, QPlainTextEdit *log, const std::function<QStringList()> &action);

struct BaseTransfer;
struct BusinessExport;

// A store's upload to the head office over the link: clears the log, connects (the link shows
// why it cannot), uploads, logs, and closes the link before `doneMessage` is shown, or the
// closing message where repeats changed.
void UploadOverLink(QWidget *window, QPlainTextEdit *log, db::Connection &store, const BusinessExport &request,
                    const QString &doneMessage);

// A store's download from the head office over the link, the same way.
void DownloadOverLink(QWidget *window, QPlainTextEdit *log, db::Connection &store, const BaseTransfer &request,
                      const QString &doneMessage);

// A notice with the exchange's caption.
void ShowHint(QWidget *window, const QString &text, bool warning = false);

} // namespace lumora::exchange
