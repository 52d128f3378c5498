#include "exchange/windows/action_support.h"

#include "core/session/errors.h"
#include "core/session/messages.h"
#include "exchange/actions.h"
#include "exchange/link.h"
#include "platform/db/connection.h"

#include <QPlainTextEdit>

#include <memory>

namespace lumora::exchange {

void AppendLog(QPlainTextEdit *log, const QStringList &lines)
{
    for (const QString &line : lines) {
        log->appendPlainText(line);
        log->appendPlainText(QString());
    }
}

bool RunLoggedAction(QWidget *window, QPlainTextEdit *log, const std::function<QStringList()> &action)
{
    log->clear();
    QString message, reason;
    bool withReason = false;
    try {
        QStringList lines;
        {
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
    log->clear();
    std::unique_ptr<db::Connection> link;
    if (ConnectHeadOffice(window, link))
        return;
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
    if (RunLoggedAction(window, log, [&] { return DownloadBaseData(store, link, request); }))
        ShowHint(window, doneMessage);
}

void ShowHint(QWidget *window, const QString &text, bool warning)
{
    core::ShowMsgBox(window, text, kHint, core::MB_OK | (warning ? core::MB_ICONWARNING : core::MB_ICONINFORMATION));
}

} // namespace lumora::exchange
