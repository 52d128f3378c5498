/*
 * Sorts out trades whose outcome is in doubt, one vendor at a time. UncertainTrades lists a
 * vendor's journal rows that still need handling, and ResolveTrade takes one of them to its end:
 * learn the serial of an open trade, ask whether the document was posted with it, then confirm or
 * undo. The vendor's part comes from a TradeResolver made by a registered factory; the base class
 * answers from the document tables and the journal. The serial must be settled before the document
 * is asked, because the match in YB_JSXX is made on it.
 */
#include "insurance/trade_resolution.h"

#include "core/session/data_module.h"
#include "platform/db/connection.h"
#include "core/session/session.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QHash>
#include <QSqlQuery>

namespace lumora::insurance {

namespace {

QHash<QString, TradeResolverFactory> &factories()
{
    // Built on first use, so a registration does not depend on the order in which static objects
    // are set up.
    static QHash<QString, TradeResolverFactory> all;
    return all;
}

// Gives the table whose SH flag tells posting or audit. The name is pasted into SQL text, so only
// these fixed names may come out; an empty result means the kind has no such flag.
QString postedTable(const QString &kind)
{
    if (kind == QLatin1String("XSD"))
        return QStringLiteral("XSD_ZB");
    if (kind == QLatin1String("XTD"))
        return QStringLiteral("XTD_ZB");
    return {};
}

// An open row qualifies whatever its document says. A done one qualifies only when its document
// did not keep it, or when a confirmation is still due: done with S1 on a posted slip holding S1
// is left out.
bool qualifies(db::Connection &c, const Trade &t, const TradeResolver &resolver)
{
    if (!t.live)
        return false;
    if (t.state == TradeState::Open)
        return true;
    if (t.state != TradeState::Done || postedTable(t.key.kind).isEmpty())
        return false;
    return !resolver.takenWithDocument(c, t) || resolver.awaitsConfirmation(c, t);
}

} // namespace

QString TradeResolver::documentSerial(const Trade &t) const
{
    // A return's row is a copy of the sale's: its audit alone tells.
    return t.key.kind == QLatin1String("XTD") ? QString() : t.serial;
}

bool TradeResolver::takenWithDocument(db::Connection &c, const Trade &t) const
{
    return DocumentHoldsTrade(c, t.key.kind, t.key.number, documentSerial(t));
}

bool TradeResolver::awaitsConfirmation(db::Connection &, const Trade &) const { return false; }

SerialLookup TradeResolver::findSerial(QWidget *, db::Connection &, const Trade &, bool, QString *)
{
    return SerialLookup::Unknown;
}

// The empty name makes MarkTradeSettled take the session's operator.
Resolution TradeResolver::confirm(QWidget *, db::Connection &c, const Trade &t)
{
    MarkTradeSettled(c, t.id, t.serial, {});
    return Resolution::done();
}

void RegisterTradeResolver(const QString &vendor, TradeResolverFactory factory)
{
    if (factory)
        factories().insert(vendor, std::move(factory));
    else
        factories().remove(vendor);
}

std::unique_ptr<TradeResolver> MakeTradeResolver(const QString &vendor)
{
    const auto it = factories().constFind(vendor);
    return it == factories().constEnd() ? nullptr : (*it)();
}

bool DocumentHoldsTrade(db::Connection &c, const QString &kind, const QString &number, const QString &serial)
{
    const QString table = postedTable(kind);
    if (table.isEmpty())
        return false;
    if (db::convert::toText(c.scalar(QStringLiteral("select SH from %1 where ID=?").arg(table), {number})).trimmed()
        != QLatin1String("T"))
        return false;
    if (serial.isEmpty())
        return true;
    // Only the row's existence matters, so any selected column would serve. The serial may sit in
    // either column.
    return c.scalar(QStringLiteral("select DJID from YB_JSXX where DJLX=? and DJID=? and (SettlementNumber=? or "
                                   "BusinessSequence=?)"),
                    {kind, number, serial, serial})
        .isNull() == false;
}

QList<Trade> UncertainTrades(db::Connection &c, const QString &vendor, const TradeResolver &resolver)
{
    // The IDs are gathered first, so that the queries of FindTrade and qualifies do not run while
    // this result is still being read.
    QStringList ids;
    c.read(QStringLiteral("select ID from YB_JYJL where Vendor=? and LiveKey is not null order by Seq,ID"), {vendor},
           [&](QSqlQuery &q) {
               while (q.next())
                   ids << q.value(0).toString();
           });
    QList<Trade> trades;
    for (const QString &id : std::as_const(ids))
        if (std::optional<Trade> t = FindTrade(c, id); t && qualifies(c, *t, resolver))
            trades << *t;
    return trades;
}

void MarkTradeSettled(db::Connection &c, const QString &id, const QString &serial, const QString &by)
{
    QString resolver = by;
    if (resolver.isEmpty()) {
        const core::SessionVars &s = core::Session();
        resolver = s.OperatorName.isEmpty() ? s.OperatorCode : s.OperatorCode + QLatin1Char(' ') + s.OperatorName;
    }
    // A serial already in the row wins: S1 stays when S2 is passed, and S2 is taken only when the
    // column is null or empty. LiveKey is not touched, so the row goes on holding its step.
    c.execute(QStringLiteral("update YB_JYJL set State=?,SerialNumber=coalesce(nullif(SerialNumber,''),?),Resolver=?,"
                             "ResolveTime=? where ID=?"),
              {QStringLiteral("done"), serial, resolver, core::GetServerDate(), id});
}

// "S1|V1" gives S1; a request without a bar is returned whole.
QString RequestSerial(const Trade &t) { return t.request.section(QLatin1Char('|'), 0, 0).trimmed(); }

Resolution ResolveTrade(QWidget *window, db::Connection &c, TradeResolver &resolver, const Trade &trade,
                        bool listHandled, const QString &by)
{
    // A copy, since the state and serial learnt below must reach the resolver's next calls.
    Trade t = trade;
    if (t.state == TradeState::Open) {
        QString serial;
        switch (resolver.findSerial(window, c, t, listHandled, &serial)) {
        case SerialLookup::NotMoved:
            MarkTradeUndone(c, t.id, by);
            return Resolution::done();
        case SerialLookup::Unknown:
            // The row stays open, so the next listing shows it again.
            return Resolution::unknown();
        case SerialLookup::Resend:
            // The unanswered call gives way to the one sent now, which the journal records.
            MarkTradeUndone(c, t.id, by);
            t.state = TradeState::Undone;
            t.serial = serial;
            break;
        case SerialLookup::Found:
            MarkTradeSettled(c, t.id, serial, by);
            t.state = TradeState::Done;
            t.serial = serial;
            break;
        }
    }
    // Uses the serial just found: with S1 found, a slip posted with S1 is confirmed, one posted
    // with S2 leads to the undo.
    if (resolver.takenWithDocument(c, t))
        return resolver.confirm(window, c, t);
    const Resolution undone = resolver.undo(window, c, t);
    // The counter posting keeps a settlement it made on the slip's row and would post with it on a
    // retry: an undone one leaves the row as the posting found it.
    const QString kept = resolver.documentSerial(t);
    // The match on the kept number spares a newer settlement: if the slip's row already holds S2,
    // undoing S1 changes nothing there.
    if (undone.kind == Resolution::Kind::Done && t.key.kind == QLatin1String("XSD") && !kept.isEmpty())
        c.execute(QStringLiteral("update YB_JSXX set Status=?,SettlementNumber=? where DJLX=? and DJID=? and "
                                 "SettlementNumber=?"),
                  {QString::fromLatin1(""), QString::fromLatin1(""), t.key.kind, t.key.number, kept});
    return undone;
}

} // namespace lumora::insurance
