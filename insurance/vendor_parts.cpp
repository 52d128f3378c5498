/*
 * Turns the end of a front-end call or money step into a yes or no with a message, looks up
 * settlements in YB_JSXX from either side, and closes the journal rows after an undo. `reason` is
 * written only on failure and must not be null.
 */
#include "insurance/vendor_parts.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace lumora::insurance {

bool CallAnswered(FrontEnd::End end, const QString &noAnswer, QString *reason)
{
    switch (end) {
    case FrontEnd::End::Busy:
        *reason = kFrontEndBusy;
        return false;
    case FrontEnd::End::NoAnswer:
        *reason = noAnswer;
        return false;
    case FrontEnd::End::Answered:
        break;
    }
    return true;
}

QString NotCreatedText(const QString &vendor)
{
    return QStringLiteral("医保接口[") + vendor + QStringLiteral("]未初始化，请重新登录！");
}

bool StepDone(const MoneyOutcome &out, QString *reason)
{
    if (!out.done())
        *reason = out.message;
    return out.done();
}

QString StoredSettlementNumber(db::Connection &c, const QString &kind, const QString &number)
{
    return db::convert::toText(
               c.scalar(QStringLiteral("select SettlementNumber from YB_JSXX where DJLX=? and DJID=?"), {kind, number}))
        .trimmed();
}

QString SlipOfSettlement(db::Connection &c, const QString &kind, const QString &serial)
{
    return db::convert::toText(
        c.scalar(QStringLiteral("select DJID from YB_JSXX where DJLX=? and SettlementNumber=?"), {kind, serial}));
}

void CloseUndoneTrade(db::Connection &c, const TradeKey &undone, const QString &undoId)
{
    if (const std::optional<Trade> trade = LiveTrade(c, undone))
        MarkTradeUndone(c, trade->id);
    // Done even when the undone trade was no longer live. Left live, the undo's row would count as
    // its step already done, and the undo of a new charge would not be sent.
    ReleaseTrade(c, undoId);
}

} // namespace lumora::insurance
