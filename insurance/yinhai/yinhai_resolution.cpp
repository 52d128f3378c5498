/*
 * Decides what becomes of journalled trades whose outcome is still open, and closes them once it
 * is known. The resolver works from one journal row: it reads serials and numbers out of the
 * stored request or answer, goes through TFormYB_Yinhai for calls to the front end, and then marks
 * rows undone or releases them. The two free functions work from a bare serial instead: one finds
 * the validation code that a confirmation needs, the other carries the result back to the rows
 * holding that serial.
 */
#include "insurance/yinhai/yinhai_resolution.h"

#include "core/session/data_module.h"
#include "core/session/session.h"
#include "insurance/trade_resolution.h"
#include "insurance/yinhai/yinhai.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QSqlQuery>

namespace lumora::insurance::yinhai {

namespace {

const QString kSettleStep = QStringLiteral("48");
const QString kCancelSettlementStep = QStringLiteral("42");

bool serialStep(const Trade &t) { return t.key.step == kConfirmStep || t.key.step == kCancelStep; }

// A confirm or cancel row may have no recorded serial, in which case the serial is taken from the
// request it was sent with. A "48" or "42" without a recorded serial gives an empty text.
QString serialOf(const Trade &t) { return t.serial.isEmpty() && serialStep(t) ? RequestSerial(t) : t.serial; }

class YinhaiResolver : public TradeResolver
{
public:
    QString documentSerial(const Trade &t) const override
    {
        // The sale's row keeps the settlement number of the "48" answer, not its business serial.
        if (t.key.step == kSettleStep)
            return AnswerValue(t.answer, QStringLiteral("yka103")).value_or(QString());
        return serialOf(t);
    }

    bool awaitsConfirmation(db::Connection &c, const Trade &t) const override
    {
        // Only a "42" that is recorded as done can be waiting for its confirmation.
        if (t.key.step != kCancelSettlementStep || t.state != TradeState::Done)
            return false;
        // A live confirmation row under the document ends the question here, whatever its state.
        if (LiveTrade(c, {t.key.kind, t.key.number, kVendor, kConfirmStep}))
            return false;
        // A confirmation of a bare serial is looked up under kind "YB" with the serial as its
        // number. Unlike the document's own row it counts only when done, so an open one leaves
        // the "42" still waiting.
        const std::optional<Trade> confirmed = LiveTrade(c, {QStringLiteral("YB"), t.serial, kVendor, kConfirmStep});
        return !confirmed || confirmed->state != TradeState::Done;
    }

    SerialLookup findSerial(QWidget *, db::Connection &, const Trade &t, bool listHandled, QString *serial) override
    {
        if (serialStep(t)) {
            // A document's confirmation can be sent again; a bare serial's fate is the front end's.
            if (t.key.kind == QLatin1String("YB") || t.key.step != kConfirmStep)
                return SerialLookup::Unknown;
            *serial = RequestSerial(t);
            return serial->isEmpty() ? SerialLookup::Unknown : SerialLookup::Resend;
        }
        // A "48" or "42" without answer: had it reached the centre, its serial was in the front
        // end's list, which cancelled it.
        return listHandled ? SerialLookup::NotMoved : SerialLookup::Unknown;
    }

    Resolution confirm(QWidget *window, db::Connection &c, const Trade &t) override
    {
        if (t.key.step == kCancelSettlementStep || t.key.step == kConfirmStep) {
            QString reason;
            if (!TFormYB_Yinhai::ConfirmCancellation(t.key.kind, t.key.number, &reason))
                return Resolution::refused(reason);
            return Resolution::done();
        }
        return TradeResolver::confirm(window, c, t);
    }

    // A settlement is undone by a new "42", whereas a "42" or a document's confirmation is undone
    // by cancelling its serial. In that second case the row marked undone is the document's live
    // "42", even when the row passed in is the confirmation.
    Resolution undo(QWidget *window, db::Connection &c, const Trade &t) override
    {
        if (t.key.step == kSettleStep)
            return undoSettlement(c, t);
        if (t.key.step == kCancelSettlementStep || (t.key.step == kConfirmStep && t.key.kind != QLatin1String("YB"))) {
            if (!TFormYB_Yinhai::CancelTransaction(window, serialOf(t)))
                return Resolution::refused({});
            if (const std::optional<Trade> cancelled =
                    LiveTrade(c, {t.key.kind, t.key.number, kVendor, kCancelSettlementStep}))
                MarkTradeUndone(c, cancelled->id);
            return Resolution::done();
        }
        return Resolution::unknown();
    }

private:
    // "42" and its confirmation for a sale that was not posted with its settlement.
    Resolution undoSettlement(db::Connection &c, const Trade &t)
    {
        const core::SessionVars &s = core::Session();
        // The visit and settlement numbers come from the answer of the "48", the person code from
        // its request. An absent element or unreadable XML gives an empty text instead of stopping
        // here.
        const Cancellation cancel{AnswerValue(t.answer, QStringLiteral("akc190")).value_or(QString()),
                                  AnswerValue(t.request, QStringLiteral("aac001")).value_or(QString()),
                                  AnswerValue(t.answer, QStringLiteral("yka103")).value_or(QString()),
                                  s.OperatorCode, s.OperatorName, core::GetServerDate()};
        Trade cancelled;
        QString reason;
        // The confirmation is tried only after the "42" succeeded. If either is refused, the
        // journal changes below are not made, so the settlement row is not marked undone.
        if (!TFormYB_Yinhai::CancelSettlement(t.key.kind, t.key.number, cancel, &cancelled, &reason)
            || !TFormYB_Yinhai::ConfirmCancellation(t.key.kind, t.key.number, &reason))
            return Resolution::refused(reason);
        // The settlement is gone: its steps are free for a new one.
        const std::optional<Trade> confirmed = LiveTrade(c, {t.key.kind, t.key.number, kVendor, kConfirmStep});
        // Both front end calls are over by now; the transaction only keeps the journal rows
        // together, so the settlement cannot be marked undone while its cancellation still
        // occupies the step.
        db::Transaction tx(c);
        MarkTradeUndone(c, t.id);
        ReleaseTrade(c, cancelled.id);
        if (confirmed)
            ReleaseTrade(c, confirmed->id);
        tx.commit();
        return Resolution::done();
    }
};

} // namespace

QString AuditedReturnValidation(db::Connection &c, const QString &serial)
{
    // The join to XTD_ZB with SH "T" restricts the search to audited returns. The code of a return
    // not yet audited is therefore not given, and its serial is treated as one to cancel.
    return db::convert::toText(c.scalar(QStringLiteral("select J.BusinessValidate from YB_JSXX J,XTD_ZB Z where "
                                                       "J.DJLX=? and J.DJID=Z.ID and J.BusinessSequence=? and Z.SH=?"),
                                        {QStringLiteral("XTD"), serial, QStringLiteral("T")}))
        .trimmed();
}

void CloseListedSerial(db::Connection &c, const QString &serial, bool confirmed)
{
    // The ids are collected first, so the rows are changed after the reading query has finished.
    QStringList ids;
    c.read(QStringLiteral("select ID from YB_JYJL where Vendor=? and LiveKey is not null order by Seq,ID"), {kVendor},
           [&](QSqlQuery &q) {
               while (q.next())
                   ids << q.value(0).toString();
           });
    for (const QString &id : std::as_const(ids)) {
        // The comparison is made here and not in the select because serialOf may have to take the
        // serial from the request.
        const std::optional<Trade> t = FindTrade(c, id);
        if (!t || serialOf(*t) != serial)
            continue;
        // The list's own call of this serial stays as recorded.
        if (t->key.kind == QLatin1String("YB") && t->state == TradeState::Done)
            continue;
        // With `confirmed`, an open row becomes settled under this serial and a row in another
        // state is left alone. Without it, the row is marked undone whatever its state, apart from
        // the done "YB" rows skipped above.
        if (t->state == TradeState::Open && confirmed)
            MarkTradeSettled(c, t->id, serial, {});
        else if (!confirmed)
            MarkTradeUndone(c, t->id);
    }
}

void RegisterYinhaiResolution()
{
    RegisterTradeResolver(kVendor, [] { return std::make_unique<YinhaiResolver>(); });
}

} // namespace lumora::insurance::yinhai
