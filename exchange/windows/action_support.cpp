#include "exchange/windows/action_support.h"

#include "core/session/errors.h"
#include "core/session/messages.h"
#include "exchange/actions.h"

#include <QPlainTextEdit>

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

void ShowHint(QWidget *window, const QString &text, bool warning)
{
    core::ShowMsgBox(window, text, kHint, core::MB_OK | (warning ? core::MB_ICONWARNING : core::MB_ICONINFORMATION));
}

} // namespace lumora::exchange
