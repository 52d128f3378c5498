/*
 * Settles the fate of journalled trades that ended without a clear answer. The resolver registered
 * under the vendor name first recovers the settlement's serial from the stored request, which
 * works for function 49 steps but not for a 30. Confirming and undoing then share one path that
 * sends 49 through the current module with flag "0" or "-1". A successful take-back also closes
 * the slip's 30 trade.
 */
#include "insurance/insoft/insoft_resolution.h"

#include "core/session/session.h"
#include "insurance/insoft/insoft_module.h"
#include "insurance/trade_resolution.h"
#include "insurance/vendor_parts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace lumora::insurance {

namespace {

const QString kVendor = QStringLiteral("浙大网新");
const QString kSettle = QStringLiteral("30");
// The flag is part of the step, so a confirmation and a take-back of the same slip are told apart.
const QString kConfirm = QStringLiteral("49:0");
const QString kTakeBack = QStringLiteral("49:-1");

bool settlementStep(const Trade &t) { return t.key.step == kSettle || t.key.step == kConfirm || t.key.step == kTakeBack; }

QString personNumber(db::Connection &c, const Trade &t)
{
    // The insurance row wins; when it is missing or blank, the number comes from the request's
    // second field: "1~K77~1~1~30~SN1~0~" gives K77.
    const QString stored = db::convert::toText(c.scalar(
                                                   QStringLiteral("select PersonNumber from YB_JSXX where DJLX=? and DJID=?"),
                                                   {t.key.kind, t.key.number}))
                               .trimmed();
    return stored.isEmpty() ? t.request.section(QLatin1Char('~'), 1, 1) : stored;
}

class InSoftResolver : public TradeResolver
{
public:
    // An unanswered 49 is sent again: the centre takes a confirmation or a take-back of the same
    // settlement once. Its request names the settlement's serial.
    SerialLookup findSerial(QWidget *, db::Connection &, const Trade &t, bool, QString *serial) override
    {
        if (t.key.step != kConfirm && t.key.step != kTakeBack)
            return SerialLookup::Unknown;
        *serial = t.request.section(QLatin1Char('~'), 5, 5).trimmed();
        return serial->isEmpty() ? SerialLookup::Unknown : SerialLookup::Resend;
    }

    Resolution confirm(QWidget *, db::Connection &c, const Trade &t) override
    {
        // Function 49 speaks only about a settlement, so for other steps there is nothing to send.
        if (!settlementStep(t))
            return Resolution::done();
        return send(c, t, QStringLiteral("0"));
    }

    Resolution undo(QWidget *, db::Connection &c, const Trade &t) override
    {
        // Unlike confirm, an undo of another step must not report success, because nothing has
        // been taken back.
        if (!settlementStep(t))
            return Resolution::unknown();
        return send(c, t, QStringLiteral("-1"));
    }

private:
    Resolution send(db::Connection &c, const Trade &t, const QString &flag)
    {
        TFormYB_InSoft *module = TFormYB_InSoft::Current();
        // Without a module nothing is sent, and the trade is refused with a text naming the
        // vendor.
        if (!module)
            return Resolution::refused(NotCreatedText(kVendor));
        const MoneyOutcome out = module->ConfirmTransaction(c, t.key.number, personNumber(c, t), t.serial, flag);
        if (!out.done())
            return Resolution::refused(out.message);
        if (flag == QLatin1String("-1")) {
            // Taken back: a new settlement of the slip gets a take-back of its own.
            CloseUndoneTrade(c, {t.key.kind, t.key.number, kVendor, kSettle}, out.trade.id);
        }
        return Resolution::done();
    }
};

} // namespace

void RegisterInSoftResolution()
{
    RegisterTradeResolver(kVendor, [] { return std::make_unique<InSoftResolver>(); });
}

} // namespace lumora::insurance
