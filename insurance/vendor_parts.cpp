#include "insurance/vendor_parts.h"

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

void CloseUndoneTrade(db::Connection &c, const TradeKey &undone, const QString &undoId)
{
    if (const std::optional<Trade> trade = LiveTrade(c, undone))
        MarkTradeUndone(c, trade->id);
    ReleaseTrade(c, undoId);
}

} // namespace lumora::insurance
