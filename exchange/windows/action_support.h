#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QDateEdit;
class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace lumora::db {
class Connection;
}
namespace lumora::ini {
class IniFile;
}

// What the exchange windows share: the data module, their buttons and business dates, and around
// an action the hourglass, the log, the link to the head office and how a failure is shown.
namespace lumora::exchange {

inline const QString kHint = QStringLiteral("提示：");

// The account set's connection and Default.ini (none without the data module).
db::Connection &MainDb();
ini::IniFile *DefaultIni();

// A named button that Enter does not press.
QPushButton *ActionButton(QWidget *parent, const char *name, const QString &caption);

// "业务日期范围：" from "至" to, both on the business date (today without one), named
// DateEdit1 and DateEdit2.
QHBoxLayout *BusinessDateRange(QWidget *parent, QDateEdit *&from, QDateEdit *&to);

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
