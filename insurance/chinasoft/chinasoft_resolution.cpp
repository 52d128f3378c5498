/*
 * Undoes a charge from the trade journal by sending its reversal through the module, then updates
 * both trades there, marking the charge undone and releasing the reversal.
 */
#include "insurance/chinasoft/chinasoft_resolution.h"

#include "insurance/chinasoft/chinasoft_module.h"
#include "insurance/trade_resolution.h"
#include "insurance/vendor_parts.h"

namespace lumora::insurance {

namespace {

const QString kVendor = QStringLiteral("中软");
const QString kCharge = QStringLiteral("YDSF");

class ChinaSoftResolver : public TradeResolver
{
public:
    // A charge the sale did not keep goes back with "YDSFCX"; a reversal cannot be undone here.
    Resolution undo(QWidget *, db::Connection &c, const Trade &t) override
    {
        if (t.key.step != kCharge)
            return Resolution::unknown();
        TFormYB_ChinaSoft *module = TFormYB_ChinaSoft::Current();
        if (!module)
            return Resolution::refused(NotCreatedText(kVendor));
        QStringList row = ChinaSoftSettlementRow(c, t.key.kind, t.key.number);
        if (row.size() != 5)
            return Resolution::refused(QStringLiteral("医保收费冲销出错：没有找到单据的医保结算记录!"));
        // The stored row may name another settlement, such as the trial's, so the trade's own
        // serial is sent.
        row[4] = t.serial;
        const MoneyOutcome out = module->ReverseSettlement(c, t.key.kind, t.key.number, row);
        if (!out.done())
            return Resolution::refused(out.message);
        // Both updates wait for a completed reversal. Marked any earlier, a charge that still
        // stands would count as undone after a refusal.
        MarkTradeUndone(c, t.id);
        ReleaseTrade(c, out.trade.id);
        return Resolution::done();
    }
};

} // namespace

void RegisterChinaSoftResolution()
{
    RegisterTradeResolver(kVendor, [] { return std::make_unique<ChinaSoftResolver>(); });
}

} // namespace lumora::insurance
