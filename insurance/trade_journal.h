#pragma once

#include "insurance/front_end.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lumora::db {
class Connection;
}

// The trade journal YB_JYJL: one row per money-moving call on a vendor's front end. A call first
// claims its row in a transaction of its own, committed before the call, so that two tills cannot
// both send the same step of one document; the outcome is recorded after the call, never inside a
// document's transaction. A step done and not undone is never sent again.
namespace lumora::insurance {

// The figures a settlement gives back, named by the YB_JSXX columns they feed.
struct SettlementFigures
{
    double JBTC = 0, DETC = 0, TCZF = 0, GWYBZ = 0, JGDZ = 0, GRZF = 0, ZFZF = 0, GRZHYE = 0;
    QString VisitNumber, SettlementNumber;
};

// The document step a trade belongs to: kind "XSD"/"XTD" and number as YB_JSXX keys them, the
// vendor, and its step code ("48", "YDSF", "05", ...).
struct TradeKey
{
    QString kind, number, vendor, step;
};

enum class TradeState {
    Open,    // claimed, no readable answer yet
    Done,    // the vendor did it
    Refused, // the vendor refused: nothing moved
    Undone,  // done, then undone
};

struct Trade
{
    QString id;
    qint64 sequence = 0; // the order of the claims
    TradeKey key;
    TradeState state = TradeState::Open;
    bool live = false; // counts for the claim (open, or done and not undone)
    bool late = false; // the answer came after the time-out
    QString request, answer, serial, validation;
    SettlementFigures figures;
    QString operatorName, resolver;
    QDateTime claimTime, answerTime, resolveTime;
};

// What a vendor reads from a front end's answer.
struct TradeAnswer
{
    enum class Kind {
        Done,
        Refused,
        // The call returned but its answer cannot be read (empty or non-numeric amount, bad
        // XML): the centre may have moved money, so it counts as no answer.
        Unreadable,
    };
    Kind kind = Kind::Unreadable;
    QString reason;     // Refused: the vendor's text
    QString answer;     // the answer as kept in the journal (masked where it carries secrets)
    QString serial, validation;
    SettlementFigures figures;

    static TradeAnswer done(const SettlementFigures &figures, const QString &serial, const QString &answer = {})
    {
        TradeAnswer a;
        a.kind = Kind::Done;
        a.figures = figures;
        a.serial = serial;
        a.answer = answer;
        return a;
    }
    static TradeAnswer refused(const QString &reason, const QString &answer = {})
    {
        TradeAnswer a;
        a.kind = Kind::Refused;
        a.reason = reason;
        a.answer = answer;
        return a;
    }
    static TradeAnswer unreadable(const QString &answer)
    {
        TradeAnswer a;
        a.answer = answer;
        return a;
    }
};

inline const QString kUncertainTrade =
    QStringLiteral("该单据有结果不确定的医保交易，请先在[不确定交易处理]中处理！");

// ---- The journal's rows ---------------------------------------------------------------------------

struct Claim
{
    enum class Kind {
        Claimed,   // the row is ours: make the call
        Done,      // the step was done before: `trade` holds its result, make no call
        Uncertain, // an open row of the step exists (here or on another till): make no call
    };
    Kind kind = Kind::Claimed;
    Trade trade;
};

// Claims the step in its own committed transaction (std::logic_error inside another one).
// Throws DbError.
Claim ClaimTrade(db::Connection &c, const TradeKey &key, const QString &maskedRequest);
// Records the answer of a claimed row: Done keeps it live, Refused frees the step, Unreadable
// keeps it open with the answer noted.
void RecordTrade(db::Connection &c, const QString &id, const TradeAnswer &answer, bool late = false);
// The step was undone (by the vendor's cancel, or found not done at the centre): the step is free
// again. `by` names who resolved it ("" for the program's own undo after a failed posting).
void MarkTradeUndone(db::Connection &c, const QString &id, const QString &by = {});
// A done row stops counting for its step without being undone: an undo consumed by the charge it
// undid, so that the next undo of a new charge is sent.
void ReleaseTrade(db::Connection &c, const QString &id);
std::optional<Trade> FindTrade(db::Connection &c, const QString &id);
// The live row of a document step, if any.
std::optional<Trade> LiveTrade(db::Connection &c, const TradeKey &key);
// Every row of a document, oldest first.
QList<Trade> DocumentTrades(db::Connection &c, const QString &kind, const QString &number);
// Moves a document's rows to its new number (the save's renumber follower).
void CarryTrades(db::Connection &c, const QString &kind, const QString &from, const QString &to);

// ---- A money-moving call -------------------------------------------------------------------------

struct MoneyOutcome
{
    enum class Kind {
        Done,      // called now and done
        Again,     // done before: the recorded result, no call
        Refused,   // the vendor refused; `message` is its reason
        NoAnswer,  // no (readable) answer: the row stays open; `message` is kNoAnswerUncertain
        Busy,      // another call is in flight; `message` is kFrontEndBusy
        Uncertain, // an open row of the step; `message` is kUncertainTrade
    };
    Kind kind = Kind::Refused;
    QString message;
    Trade trade; // Done/Again: the row with its figures and serial; else what was claimed

    bool done() const { return kind == Kind::Done || kind == Kind::Again; }
};

// Claims the step, runs `call` on the front end's thread (it fills buffers it owns, which must
// outlive a late return: capture them shared), then reads the answer with `read` on this thread
// and records it. An answer after the time-out is read and recorded to its row only.
// `c` must outlive the front end's late answers. Throws DbError when the claim cannot be written.
MoneyOutcome RunMoneyStep(FrontEnd &frontEnd, db::Connection &c, const TradeKey &key, const QString &maskedRequest,
                          std::function<void()> call, std::function<TradeAnswer()> read);

// Registers CarryTrades with the documents' save.
void RegisterTradeJournal();

} // namespace lumora::insurance
