/*
 * Carries an exchange window's click through to its closing message. A link action clears the log,
 * connects to the head office, and hands the transfer to RunLoggedAction, which runs it under the
 * busy cursor and turns exceptions into a warning box and false. The success notice is shown by
 * the caller, and only when RunLoggedAction gives true.
 */
#include "exchange/windows/action_support.h"

#include "core/dm.h"
#include "core/session/errors.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "exchange/actions.h"
#include "exchange/link.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

namespace lumora::exchange {

namespace {

QDateEdit *dateEdit(QWidget *parent, const char *name)
{
    auto *d = new QDateEdit(core::Session().CurrentRQ.isValid() ? core::Session().CurrentRQ : QDate::currentDate(),
                            parent);
    d->setObjectName(QLatin1String(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return d;
}

} // namespace

// Needs FormDM to exist, unlike DefaultIni(), which gives null without it.
db::Connection &MainDb() { return *core::FormDM->MainConnection; }

ini::IniFile *DefaultIni() { return core::FormDM ? core::FormDM->DefaultIni.get() : nullptr; }

QPushButton *ActionButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

QHBoxLayout *BusinessDateRange(QWidget *parent, QDateEdit *&from, QDateEdit *&to)
{
    auto *dates = new QHBoxLayout;
    from = dateEdit(parent, "DateEdit1");
    to = dateEdit(parent, "DateEdit2");
    dates->addWidget(new QLabel(QStringLiteral("业务日期范围："), parent));
    dates->addWidget(from);
    dates->addWidget(new QLabel(QStringLiteral("至"), parent));
    dates->addWidget(to);
    dates->addStretch(1);
    return dates;
}

void AppendLog(QPlainTextEdit *log, const QStringList &lines)
{
    // appendPlainText starts a new paragraph, so a single line "X" leaves the text "X\n".
    for (const QString &line : lines) {
        log->appendPlainText(line);
        log->appendPlainText(QString());
    }
}

bool RunLoggedAction(QWidget *window, QPlainTextEdit *log, const std::function<QStringList()> &action)
{
    log->clear();
    // Copied out of the exception so that the box opens after the handlers have ended.
    QString message, reason;
    bool withReason = false;
    try {
        QStringList lines;
        {
            // The inner block ends the busy cursor before the log is filled; a throw ends it too,
            // before any box opens.
            const core::BusyCursor busy;
            lines = action();
        }
        AppendLog(log, lines);
        return true;
    } catch (const ActionFailure &e) {
        message = QString::fromUtf8(e.what());
        reason = e.reason();
        withReason = true;
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    }
    if (withReason)
        core::ShowMsgBoxWithReason(window, message, reason, kHint, core::MB_OK | core::MB_ICONWARNING);
    else
        ShowHint(window, message, true);
    return false;
}

void UploadOverLink(QWidget *window, QPlainTextEdit *log, db::Connection &store, const BusinessExport &request,
                    const QString &doneMessage)
{
    // Cleared before connecting, so a failed connection does not leave the previous run's lines
    // standing.
    log->clear();
    std::unique_ptr<db::Connection> link;
    // True means there is no connection.
    if (ConnectHeadOffice(window, link))
        return;
    // Declared outside the lambda, because the closing message still needs changedRepeats once the
    // link is gone.
    StoreReceipt receipt;
    const bool done = RunLoggedAction(window, log, [&] {
        receipt = UploadBusinessData(store, *link, request);
        return receipt.log() + receipt.warnings;
    });
    link.reset();
    if (done)
        ShowHint(window, receipt.changedRepeats.isEmpty() ? doneMessage : ChangedRepeatsClosingMessage());
}

void DownloadOverLink(QWidget *window, QPlainTextEdit *log, db::Connection &store, const BaseTransfer &request,
                      const QString &doneMessage)
{
    log->clear();
    std::unique_ptr<db::Connection> link;
    if (ConnectHeadOffice(window, link))
        return;
    // Passes the owning pointer itself, not *link as the upload does, and does no reset before the
    // notice.
    if (RunLoggedAction(window, log, [&] { return DownloadBaseData(store, link, request); }))
        ShowHint(window, doneMessage);
}

void ShowHint(QWidget *window, const QString &text, bool warning)
{
    core::ShowMsgBox(window, text, kHint, core::MB_OK | (warning ? core::MB_ICONWARNING : core::MB_ICONINFORMATION));
}

} // namespace lumora::exchange
