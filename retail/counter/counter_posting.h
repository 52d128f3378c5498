#pragma once

#include "core/session/texts.h"
#include "forms/documents/engine.h"

#include <QString>

#include <memory>
#include <optional>

// The counter slip's save and posting ("落单") without a window. A counter slip is a sales slip
// ("XSD") carrying the counter's mark; it is saved and posted through the sales slip's hooks with
// the counter's options switched on, so that a back-office cancel reverses exactly what the
// counter posted.
namespace lumora::retail {

// What the cashier is asked while a slip posts.
class PostingQuestions
{
public:
    virtual ~PostingQuestions() = default;
    virtual bool ask(const QString &text) = 0;                              // Yes/No, No the default
    virtual std::optional<QString> cardPassword(const QString &prompt) = 0; // masked; nullopt: cancelled
};

struct CounterPostingInput
{
    QString memberCard;         // entered on the slip (hot key 408 / insurance card); empty: none
    bool allowArrears = false;  // POS_AllowArrears granted
    bool canLowPrice = false;   // CanLowPrice granted
    bool saleTypeRetail = true; // the sale type box shows "零售"
};

using core::kSaveFailed;
inline const QString kPostingFailed = QStringLiteral("落单失败！");

// The sales slip's hooks with the counter's differences switched on (the engine of a counter slip
// is made with these).
std::unique_ptr<documents::DocumentHooks> MakeCounterHooks();

// CheckSlipHeader and CheckSlipLines without writing anything: the refusal (and field) or Done.
documents::Outcome CheckCounterSlip(documents::DocumentEngine &engine);

// SaveSlip: with checks (hold, print, hot key 430) or without (the posting's own save).
documents::Outcome SaveCounterSlip(documents::DocumentEngine &engine, bool withChecks);

// The posting after the settlement dialog closed with OK: save, arrears and card questions, the
// pre-posting checks, outside calls, one transaction. `posting` is the cashier's input (its
// business date also dates the card checks); the counter's switches become the slip's part of it. Done: posted. Once the save has passed the
// slip stays stored, posted or not: a "No" or a cancelled password is Aborted (nothing shown), a
// rule's refusal Refused (its text shown as it stands), a failure Failed and StateChanged when
// another counter posted it. A Failed outcome's `field` holds the heading the reason is shown
// under: kPostingFailed, or kSaveFailed when the save itself failed and the slip is not stored.
documents::Outcome PostCounterSlip(documents::DocumentEngine &engine, const documents::PostingInput &posting,
                                   const CounterPostingInput &input, PostingQuestions &questions);

} // namespace lumora::retail
