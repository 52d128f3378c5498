/*
 * Settles what became of a charge whose outcome is uncertain, either by finding its serial at the
 * centre or by reversing it. The lookup goes from the trade's slip to the visit in YB_JSXX, then
 * to that visit's serial in the settlements downloaded for the day of the claim. The undo sends a
 * reversal with the trade's own serial and updates the trade records once it is done. Both handle
 * the settlement step alone and answer unknown for other steps. Registration hands over a factory
 * that builds a resolver for the given vendor.
 */
#include "insurance/neusoft/neusoft_resolution.h"

#include "insurance/neusoft/neusoft.h"
#include "insurance/trade_resolution.h"
#include "insurance/vendor_parts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QHash>

#include <optional>

namespace lumora::insurance {

namespace {

const QString kSettleStep = QStringLiteral("05");
const QString kReverseStep = QStringLiteral("99");

class NeuSoftResolver : public TradeResolver
{
public:
    explicit NeuSoftResolver(QString vendor) : m_vendor(std::move(vendor)) {}

    // A settlement without answer is sought by its visit in the day's reconciliation.
    SerialLookup findSerial(QWidget *window, db::Connection &c, const Trade &t, bool, QString *serial) override
    {
        if (t.key.step != kSettleStep)
            return SerialLookup::Unknown;
        const QString visit = db::convert::toText(c.scalar(QStringLiteral("select VisitNumber from YB_JSXX where "
                                                                          "DJLX=? and DJID=?"),
                                                           {t.key.kind, t.key.number}))
                                  .trimmed();
        if (visit.isEmpty())
            return SerialLookup::Unknown;
        // The list is taken for the day the trade was claimed, not for today, so a trade handled
        // later is still sought where it was booked.
        const std::optional<QHash<QString, QString>> day = reconciliation(window, t.claimTime.date());
        if (!day)
            return SerialLookup::Unknown;
        const auto found = day->constFind(visit);
        // NotMoved needs a complete list of the day without this visit; a failed download has
        // already returned Unknown, as it proves nothing.
        if (found == day->constEnd())
            return SerialLookup::NotMoved;
        *serial = *found;
        return SerialLookup::Found;
    }

    Resolution undo(QWidget *, db::Connection &c, const Trade &t) override
    {
        if (t.key.step != kSettleStep)
            return Resolution::unknown();
        NeuSoftModule *module = NeuSoftModuleOf(m_vendor);
        if (!module)
            return Resolution::refused(NotCreatedText(m_vendor));
        const MoneyOutcome out = module->ReverseTransaction(c, t.key.kind, t.key.number, t.serial, {});
        // A refusal carries the front end's bare reason and gets the prefix here; other outcomes
        // bring a message shown as it stands.
        if (!out.done())
            return Resolution::refused(out.kind == MoneyOutcome::Kind::Refused
                                           ? QStringLiteral("冲正交易失败，原因：") + out.message
                                           : out.message);
        // The charge is gone and this undo is spent on it.
        MarkTradeUndone(c, t.id);
        ReleaseTrade(c, out.trade.id);
        return Resolution::done();
    }

private:
    // The day's settlements by visit, every check kind, every batch; nullopt when a download failed.
    std::optional<QHash<QString, QString>> reconciliation(QWidget *window, const QDate &date)
    {
        if (const auto cached = m_days.constFind(date); cached != m_days.constEnd())
            return *cached;
        NeuSoftModule *module = NeuSoftModuleOf(m_vendor);
        if (!module)
            return std::nullopt;
        QHash<QString, QString> byVisit;
        // Each kind starts with its own empty position. If the first batch answers "S3", the next
        // is asked from "S3", until the status is "finish".
        for (int kind = 1; kind <= 7; ++kind) {
            QString status;
            QString last;
            do {
                db::Dataset items;
                items.AddField(QStringLiteral("SettlementNumber"), db::FieldType::String, 50);
                items.AddField(QStringLiteral("YBFYHJ"), db::FieldType::Float);
                items.AddField(QStringLiteral("VisitNumber"), db::FieldType::String, 50);
                items.CreateDataSet();
                module->DownloadReconciliation(window, QString::number(kind), QStringLiteral("2"), date, last, items,
                                               status);
                // Leaving before the insert into m_days keeps a partial list out of the cache, so
                // a later lookup downloads the day again.
                if (status == QLatin1String("error"))
                    return std::nullopt;
                // Visits are trimmed here as in findSerial, or the keys would not meet. A visit
                // that comes twice keeps the serial read last.
                for (items.First(); !items.Eof(); items.Next())
                    byVisit.insert(items.FieldByName(QStringLiteral("VisitNumber")).AsString().trimmed(),
                                   items.FieldByName(QStringLiteral("SettlementNumber")).AsString().trimmed());
                // A batch that goes on from where it was asked would repeat itself.
                if (status == last)
                    break;
                last = status;
            } while (status != QLatin1String("finish"));
        }
        m_days.insert(date, byVisit);
        return byVisit;
    }

    QString m_vendor;
    QHash<QDate, QHash<QString, QString>> m_days;
};

} // namespace

void RegisterNeuSoftResolution(const QString &vendor)
{
    RegisterTradeResolver(vendor, [vendor] { return std::make_unique<NeuSoftResolver>(vendor); });
}

} // namespace lumora::insurance
