/*
 * Keeps a journal row in YB_JYJL for each insurance step that may move money, so that a step
 * cannot go out again while its result stands or is unknown. RunMoneyStep leads the way: it claims
 * the step, runs the call through the front end, and records the answer on the claimed row. The
 * guard is the LiveKey column: an open or done row holds it, and a refused, undone or released row
 * has it set to null. Answers that come after the caller has gone on reach the same row through
 * recordLate. The remaining functions look rows up, release them, or move them when a document
 * gets a new number.
 */
#include "insurance/trade_journal.h"

#include "core/session/data_module.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"

#include <QSqlQuery>
#include <QTimer>
#include <QUuid>

#include <stdexcept>

namespace lumora::insurance {

namespace {

// readTrade fetches by position, so the order here is binding: the eight amounts must stay
// together at 13 to 20, and Seq is 26. A new column has to be matched there.
const char *const kColumns =
    "ID,DJLX,DJID,Vendor,Step,State,LiveKey,Late,Request,Answer,SerialNumber,ValidateNumber,VisitNumber,"
    "JBTC,DETC,TCZF,GWYBZ,JGDZ,GRZF,ZFZF,GRZHYE,Operator,Resolver,ClaimTime,AnswerTime,ResolveTime,Seq";

// These codes are stored in the table and read back by stateOf, so the two functions must change
// together.
QString stateCode(TradeState state)
{
    switch (state) {
    case TradeState::Open:
        return QStringLiteral("open");
    case TradeState::Done:
        return QStringLiteral("done");
    case TradeState::Refused:
        return QStringLiteral("refused");
    case TradeState::Undone:
        return QStringLiteral("undone");
    }
    return {};
}

TradeState stateOf(const QString &code)
{
    if (code == QLatin1String("done"))
        return TradeState::Done;
    if (code == QLatin1String("refused"))
        return TradeState::Refused;
    if (code == QLatin1String("undone"))
        return TradeState::Undone;
    // An unknown code counts as open, the cautious reading: claimFrom then reports the step as
    // uncertain and it is not sent again.
    return TradeState::Open;
}

// Builds, for example, "XSD|XS001|YDSF". The vendor is left out, so one step of a document cannot
// be live under two vendors at once.
QString liveKey(const TradeKey &key)
{
    return key.kind + QLatin1Char('|') + key.number + QLatin1Char('|') + key.step;
}

QString text(const QSqlQuery &q, int i) { return q.value(i).toString().trimmed(); }

Trade readTrade(const QSqlQuery &q)
{
    Trade t;
    t.id = text(q, 0);
    t.key = {text(q, 1), text(q, 2), text(q, 3), text(q, 4)};
    t.state = stateOf(text(q, 5));
    // A null key and a blank one both mean that the row no longer holds its step.
    t.live = !q.value(6).isNull() && !text(q, 6).isEmpty();
    t.late = text(q, 7) == QLatin1String("T");
    t.request = q.value(8).toString();
    t.answer = q.value(9).toString();
    t.serial = text(q, 10);
    t.validation = text(q, 11);
    SettlementFigures &f = t.figures;
    f.VisitNumber = text(q, 12);
    // Must follow the column order of kColumns: JBTC is read from 13, GRZHYE from 20.
    double *amounts[] = {&f.JBTC, &f.DETC, &f.TCZF, &f.GWYBZ, &f.JGDZ, &f.GRZF, &f.ZFZF, &f.GRZHYE};
    for (int i = 0; i < 8; ++i)
        *amounts[i] = q.value(13 + i).toDouble();
    // One column serves both fields, because RecordTrade stores the settlement number when the
    // answer has no serial.
    f.SettlementNumber = t.serial;
    t.operatorName = text(q, 21);
    t.resolver = text(q, 22);
    t.claimTime = q.value(23).toDateTime();
    t.answerTime = q.value(24).toDateTime();
    t.resolveTime = q.value(25).toDateTime();
    t.sequence = q.value(26).toLongLong();
    return t;
}

// The condition becomes part of the SQL text, so callers pass fixed text with placeholders and
// give the values in params.
std::optional<Trade> first(db::Connection &c, const QString &where, const QVariantList &params)
{
    QSqlQuery q = c.query(QStringLiteral("select %1 from YB_JYJL where %2").arg(QLatin1String(kColumns), where), params);
    if (!q.next())
        return std::nullopt;
    return readTrade(q);
}

// A late answer may land while the connection is inside some document's transaction (a message
// box runs the event loop): it waits for that to end rather than join it.
void recordLate(db::Connection *c, const QString &id, const TradeAnswer &answer)
{
    if (c->inTransaction()) {
        // Looks again after 200 ms, as often as needed. The bare pointer is kept through the wait,
        // so the connection must outlive the pending answer.
        QTimer::singleShot(200, [c, id, answer] { recordLate(c, id, answer); });
        return;
    }
    RecordTrade(*c, id, answer, true);
}

// Anything but done counts as uncertain: the money may have moved, and the caller must not send
// the step again.
Claim claimFrom(const Trade &live)
{
    return {live.state == TradeState::Done ? Claim::Kind::Done : Claim::Kind::Uncertain, live};
}

QString operatorName()
{
    const core::SessionVars &s = core::Session();
    return s.OperatorName.isEmpty() ? s.OperatorCode : s.OperatorCode + QLatin1Char(' ') + s.OperatorName;
}

} // namespace

// Returns Claimed only after the new row is committed, so a call that follows always has a row to
// report to. If the step is already held, nothing is written and the holder's row is returned.
Claim ClaimTrade(db::Connection &c, const TradeKey &key, const QString &maskedRequest)
{
    // Inside a document's transaction the claim would be rolled back with it while the money moved.
    if (c.inTransaction())
        throw std::logic_error("an insurance trade is claimed outside any transaction");
    const QString live = liveKey(key);
    Trade t;
    t.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    t.key = key;
    t.live = true;
    t.request = maskedRequest;
    t.operatorName = operatorName();
    t.claimTime = core::GetServerDate();
    try {
        db::Transaction tx(c);
        if (std::optional<Trade> found = first(c, QStringLiteral("LiveKey=?"), {live}))
            return claimFrom(*found);
        // On an empty table max gives null, which converts to 0, so the first row gets 1. Two
        // claims at once may read the same maximum; DocumentTrades therefore sorts by ID as well.
        t.sequence = c.scalar(QStringLiteral("select max(Seq) from YB_JYJL")).toLongLong() + 1;
        c.execute(QStringLiteral("insert into YB_JYJL (ID,Seq,DJLX,DJID,Vendor,Step,State,LiveKey,Late,Request,"
                                 "Operator,ClaimTime) values (?,?,?,?,?,?,?,?,?,?,?,?)"),
                  {t.id, t.sequence, key.kind, key.number, key.vendor, key.step, stateCode(TradeState::Open), live,
                   QStringLiteral("F"), maskedRequest, t.operatorName, t.claimTime});
        tx.commit();
    } catch (const db::DbError &) {
        // Another till's claim took the step meanwhile: the unique live key refused ours.
        if (std::optional<Trade> found = first(c, QStringLiteral("LiveKey=?"), {live}))
            return claimFrom(*found);
        throw;
    }
    return {Claim::Kind::Claimed, t};
}

// Writes the answer to the row with this id. What happens to LiveKey decides about a retry: Done
// and Unreadable leave it alone, Refused clears it.
void RecordTrade(db::Connection &c, const QString &id, const TradeAnswer &answer, bool late)
{
    const QDateTime now = core::GetServerDate();
    const QString lateFlag = late ? QStringLiteral("T") : QStringLiteral("F");
    switch (answer.kind) {
    case TradeAnswer::Kind::Done: {
        const SettlementFigures &f = answer.figures;
        // The key stays set, so a later claim finds this result. An empty serial is replaced by
        // the settlement number from the figures.
        c.execute(QStringLiteral("update YB_JYJL set State=?,Late=?,Answer=?,SerialNumber=?,ValidateNumber=?,"
                                 "VisitNumber=?,JBTC=?,DETC=?,TCZF=?,GWYBZ=?,JGDZ=?,GRZF=?,ZFZF=?,GRZHYE=?,"
                                 "AnswerTime=? where ID=?"),
                  {stateCode(TradeState::Done), lateFlag, answer.answer,
                   answer.serial.isEmpty() ? f.SettlementNumber : answer.serial, answer.validation, f.VisitNumber,
                   f.JBTC, f.DETC, f.TCZF, f.GWYBZ, f.JGDZ, f.GRZF, f.ZFZF, f.GRZHYE, now, id});
        return;
    }
    case TradeAnswer::Kind::Refused:
        // Nothing was charged, so the key is cleared and the step may be claimed anew. The reason
        // is stored when there is no raw answer.
        c.execute(QStringLiteral("update YB_JYJL set State=?,LiveKey=null,Late=?,Answer=?,AnswerTime=? where ID=?"),
                  {stateCode(TradeState::Refused), lateFlag,
                   answer.answer.isEmpty() ? answer.reason : answer.answer, now, id});
        return;
    case TradeAnswer::Kind::Unreadable:
        // State is left as it was: the answer is kept for whoever settles the matter, but the step
        // remains open and blocked.
        c.execute(QStringLiteral("update YB_JYJL set Late=?,Answer=?,AnswerTime=? where ID=?"),
                  {lateFlag, answer.answer, now, id});
        return;
    }
}

// Frees the step for a new claim while the figures and the serial stay on the row. Without a name
// in by, the current operator is entered as the resolver.
void MarkTradeUndone(db::Connection &c, const QString &id, const QString &by)
{
    c.execute(QStringLiteral("update YB_JYJL set State=?,LiveKey=null,Resolver=?,ResolveTime=? where ID=?"),
              {stateCode(TradeState::Undone), by.isEmpty() ? operatorName() : by, core::GetServerDate(), id});
}

// Clears only the key. The state remains, so a done row still reads as done although its step can
// be claimed again.
void ReleaseTrade(db::Connection &c, const QString &id)
{
    c.execute(QStringLiteral("update YB_JYJL set LiveKey=null where ID=?"), {id});
}

// Finds a row by id whether or not it is live, whereas LiveTrade sees only the row that holds the
// step.
std::optional<Trade> FindTrade(db::Connection &c, const QString &id)
{
    return first(c, QStringLiteral("ID=?"), {id});
}

std::optional<Trade> LiveTrade(db::Connection &c, const TradeKey &key)
{
    return first(c, QStringLiteral("LiveKey=?"), {liveKey(key)});
}

QList<Trade> DocumentTrades(db::Connection &c, const QString &kind, const QString &number)
{
    QList<Trade> trades;
    c.read(QStringLiteral("select %1 from YB_JYJL where DJLX=? and DJID=? order by Seq,ID")
               .arg(QLatin1String(kColumns)),
           {kind, number}, [&](QSqlQuery &q) {
               while (q.next())
                   trades << readTrade(q);
           });
    return trades;
}

void CarryTrades(db::Connection &c, const QString &kind, const QString &from, const QString &to)
{
    // The list is read in full before the first update. No transaction is opened here, so moving
    // all rows or none depends on the caller's.
    for (const Trade &t : DocumentTrades(c, kind, from)) {
        TradeKey moved = t.key;
        moved.number = to;
        // A live row gets its key rebuilt, from "XSD|XS001|YDSF" to "XSD|XS009|YDSF". A row
        // without a key keeps null; giving it one would block a step that had been freed.
        c.execute(QStringLiteral("update YB_JYJL set DJID=?,LiveKey=? where ID=?"),
                  {to, t.live ? QVariant(liveKey(moved)) : QVariant(), t.id});
    }
}

// read may run long after this function has returned, when the answer is late, so whatever it
// captures must still exist then. The request is stored as given, so it must arrive already
// masked.
MoneyOutcome RunMoneyStep(FrontEnd &frontEnd, db::Connection &c, const TradeKey &key, const QString &maskedRequest,
                          std::function<void()> call, std::function<TradeAnswer()> read)
{
    // Asked before the claim, so a busy front end leaves no row behind.
    if (frontEnd.busy())
        return {MoneyOutcome::Kind::Busy, kFrontEndBusy, {}};
    const Claim claim = ClaimTrade(c, key, maskedRequest);
    if (claim.kind == Claim::Kind::Done)
        return {MoneyOutcome::Kind::Again, {}, claim.trade};
    if (claim.kind == Claim::Kind::Uncertain)
        return {MoneyOutcome::Kind::Uncertain, kUncertainTrade, claim.trade};
    const QString id = claim.trade.id;
    db::Connection *connection = &c;
    // The callback takes a copy of read, because an answer in time is read further down with the
    // same function.
    const FrontEnd::End end = frontEnd.run(std::move(call), [connection, id, read] {
        // Late: the caller has gone on; the answer belongs to its row alone.
        recordLate(connection, id, read());
    });
    if (end == FrontEnd::End::Busy) {
        // The front end became busy after the check above. The refusal releases the claim;
        // otherwise the step would stay uncertain although no call was made.
        RecordTrade(c, id, TradeAnswer::refused(kFrontEndBusy)); // nothing was sent
        return {MoneyOutcome::Kind::Busy, kFrontEndBusy, claim.trade};
    }
    // The row stays open and keeps its key, so a retry is told that the step is uncertain until a
    // late answer or an operator settles it.
    if (end == FrontEnd::End::NoAnswer)
        return {MoneyOutcome::Kind::NoAnswer, kNoAnswerUncertain, claim.trade};
    const TradeAnswer answer = read();
    // If this write fails, the row is still open and live, so the step stays blocked.
    RecordTrade(c, id, answer);
    // Read again so that the caller gets the stored figures and serial; the claim made earlier has
    // neither.
    std::optional<Trade> recorded = FindTrade(c, id);
    Trade trade = recorded ? *recorded : claim.trade;
    switch (answer.kind) {
    case TradeAnswer::Kind::Done:
        return {MoneyOutcome::Kind::Done, {}, trade};
    case TradeAnswer::Kind::Refused:
        return {MoneyOutcome::Kind::Refused, answer.reason, trade};
    case TradeAnswer::Kind::Unreadable:
        break;
    }
    return {MoneyOutcome::Kind::NoAnswer, kNoAnswerUncertain, trade};
}

void RegisterTradeJournal()
{
    // Ties the rows to the renumbering of documents. Otherwise the live keys would keep the old
    // number, and a charged step could be claimed again under the new one.
    documents::RegisterRenumberFollower(QStringLiteral("insurance trades"), CarryTrades);
}

} // namespace lumora::insurance
