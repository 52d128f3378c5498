#pragma once

#include "insurance/trade_journal.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace lumora::db {
class Connection;
}

// The day-end handling of trades of unknown outcome: each vendor tells how its trades are
// confirmed or undone; the walk over the journal's uncertain rows is the same for all.
namespace lumora::insurance {

// What became of one trade's handling.
struct Resolution
{
    enum class Kind {
        Done,    // confirmed or undone as asked
        Refused, // the vendor refused; `reason` says why (empty: already shown)
        Unknown, // the outcome cannot be learnt here: the operator checks at the front end
    };
    Kind kind = Kind::Done;
    QString reason;

    static Resolution done() { return {}; }
    static Resolution refused(const QString &reason) { return {Kind::Refused, reason}; }
    static Resolution unknown() { return {Kind::Unknown, {}}; }
};

// A trade that had no answer: its serial found at the centre; a confirmation whose re-sending is
// harmless (the row gives way to the new call); nothing moved; or unknown.
enum class SerialLookup { Found, Resend, NotMoved, Unknown };

class TradeResolver
{
public:
    virtual ~TradeResolver() = default;
    // The value the document's YB_JSXX keeps for this trade; empty when the document's posting
    // (or audit) alone tells whether it went with the trade.
    virtual QString documentSerial(const Trade &t) const;
    // The document was posted or audited with this trade.
    virtual bool takenWithDocument(db::Connection &c, const Trade &t) const;
    // An answered trade that still waits for a step of its own (a confirmation never answered).
    virtual bool awaitsConfirmation(db::Connection &c, const Trade &t) const;
    // The serial of an open trade. `listHandled`: the front end's own list was processed in this
    // walk.
    virtual SerialLookup findSerial(QWidget *window, db::Connection &c, const Trade &t, bool listHandled,
                                    QString *serial);
    // The document kept the trade. The default marks it settled in the journal.
    virtual Resolution confirm(QWidget *window, db::Connection &c, const Trade &t);
    // It did not: the vendor's undo.
    virtual Resolution undo(QWidget *window, db::Connection &c, const Trade &t) = 0;
};

using TradeResolverFactory = std::function<std::unique_ptr<TradeResolver>()>;
// An empty factory removes the vendor's.
void RegisterTradeResolver(const QString &vendor, TradeResolverFactory factory);
// nullptr when the vendor has none.
std::unique_ptr<TradeResolver> MakeTradeResolver(const QString &vendor);

inline const QString kCheckAtFrontEnd = QStringLiteral("请在医保前端核实");

// The journal's trades of `vendor` waiting for the handling, oldest first: live and open (no
// answer, late ones included), done for a document not posted or audited with it, or done and
// awaiting their confirmation.
QList<Trade> UncertainTrades(db::Connection &c, const QString &vendor, const TradeResolver &resolver);

// Whether the document (kind, number) is posted (XSD) or audited (XTD), and, when `serial` is not
// empty, its YB_JSXX holds it as settlement number or business serial.
bool DocumentHoldsTrade(db::Connection &c, const QString &kind, const QString &number, const QString &serial);

// A trade the centre kept: the journal marks it done (with its serial when it had none) and
// names who resolved it; it stays live for its step.
void MarkTradeSettled(db::Connection &c, const QString &id, const QString &serial, const QString &by);
// The trade's serial as its request names it: serial steps send "serial|validation".
QString RequestSerial(const Trade &t);

// Applies the rule to one trade: its serial (found when it had none), then confirm when its
// document kept it, else undo; the journal notes who resolved it.
Resolution ResolveTrade(QWidget *window, db::Connection &c, TradeResolver &resolver, const Trade &t,
                        bool listHandled, const QString &by);

} // namespace lumora::insurance
