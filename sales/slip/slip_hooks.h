#pragma once

#include "forms/documents/engine.h"

#include <QDate>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// The wholesale sales slip ("XSD") without its window: the save's checks and totals, and the
// audit that issues the stock at the lines' cost, releases a sales order's reservation, raises the
// customer's receivable and member figures and uses the vouchers paid with — all in the engine's
// one transaction, reversed by the cancel. The form, the tests and the benchmark run these hooks
// alike.
namespace lumora::sales {

inline const QString kSalesSlipKind = QStringLiteral("XSD");

// The counter slip's mark on XSD_ZB: written by the counter's save, it makes the slip a held
// slip while unaudited and has its lines posted whatever their sign, by the counter and by a
// back-office cancel alike.
inline const QString kCounterMarkColumn = QStringLiteral("QT_FLAG");
bool IsCounterSlip(const db::Dataset &header);

// The department owning the stock of `department`, read on the caller's connection.
QString OwningDepartmentOn(db::Connection &connection, const QString &department);


// What the audit needs beyond the stored slip: the sales slip's part of the posting input.
struct SlipPostingInput
{
    // The operator's special right "CanLowPrice": without it a line below its cost refuses.
    bool canLowPrice = false;
    // The counter's sale type box shows "零售" (counter slips only).
    bool saleTypeRetail = true;
    // Set once the insurance settlement was made outside the transaction: the slip's YB_JSXX row
    // takes SettlementDate, Status "1" and this serial inside it.
    std::optional<QString> insuranceSerial;
};

// The checks of the save (header, settlement, lines) and the posting of the audit and cancel.
// Inside the transaction, on locked rows, a line kept in stock with SL above 0 refuses, in this
// order: a stopped stock row; a price under its floor (DJ_ZDJ) or over its ceiling (DJ_ZGJ) and,
// without "CanLowPrice", under its cost (gift lines pass these); stock that would go negative. Lines with SL not above 0 post nothing. A slip delivering against a sales order
// locks the order's header, which must be audited, and fills the drug's open order lines in turn
// with each line's quantity, releasing what they take of the order's reservation; what they
// cannot take over-delivers the last of them, and with nothing open nothing moves. The cancel
// gives back exactly what the audit kept of this (XSD_DDFH).
class SlipHooks : public documents::DocumentHooks
{
public:
    // `counter`: the engine is the counter's — its labels, its line checks, its mark.
    explicit SlipHooks(bool counter = false);
    ~SlipHooks() override;

    bool counter() const { return m_counter; }

    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    void beforeLines(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    void applyTotals(documents::DocumentEngine &engine) override;
    // The counter's slips are summarised by the counter's print format.
    QString summaryKind(const documents::DocumentKind &kind) const override;
    void declareLocks(documents::PostingContext &context) override;
    void beginPosting(documents::PostingContext &context) override;
    void postLine(documents::PostingContext &context) override;
    void postDocument(documents::PostingContext &context) override;

private:
    struct Posting;
    bool m_counter = false;
    std::unique_ptr<Posting> m_posting;
    std::unique_ptr<db::Dataset> m_partner;
    // Read by checkHeader for the settlement check and the points.
    bool m_member = false, m_insured = false;
    double m_pointsMultiple = 1;
};

// The current line's refusal at save, empty when it may be stored: the last failing item of
// "仓库", "数量", "电子监管码", "生产批号", "有效期至" (audit mode), and in review mode "复核结论",
// "质量状况", "包装情况", as "当前行的[" + item + "]还没有填写呢！"; an expired batch in audit mode
// is "当前行的药品已过期！".
QString SlipLineRefusal(const db::Dataset &lines, documents::SaveMode mode, bool reviewMode,
                        const QDate &documentDate);

// ---- Before the audit's transaction ----------------------------------------------------------

// One thing the form settles before the audit runs: a refusal ends it; a question (Yes/No, No
// default) or the card password ends it on No or on a wrong password ("密码错!").
struct PreAuditStep
{
    enum class Kind { Refusal, Question, CardPassword };
    Kind kind = Kind::Refusal;
    QString text;
    // CardPassword: the card, for CardPasswordMatches.
    QString card;
};

struct PreAuditInput
{
    QString memberCard;       // entered on the slip (hot key 408); empty: the customer's card in use
    bool canLowPrice = false;
    bool warnBelowCost = false; // WarnBelowCost
    QDate businessDate;
    // The counter: its questions ask "您确信要落单吗？", and the refusals the posting would raise on
    // the locked rows (stopped row, lowest, highest price, below cost) are named before any
    // outside call is made.
    bool counter = false;
};

// The card check (when CZJE is above 0 or a card was entered), then, line by line from the last,
// (counter: the stopped row,) the near-expiry question, (counter: the lowest and highest price
// and, without "CanLowPrice", the cost) and, with "CanLowPrice" and below-cost warnings on, the
// below-cost question. The stock rows of all lines are read in one statement. Nothing is written.
QList<PreAuditStep> PreAuditChecks(const db::Connection &connection, const db::Dataset &header,
                                   db::Dataset &lines, const QString &owningDepartment,
                                   const PreAuditInput &input);

// The member card check alone (when CZJE is above 0 or a card was entered): an expired or unused
// card refuses; a card with a password asks for it. The sales return runs it before its audit too.
QList<PreAuditStep> MemberCardChecks(const db::Connection &connection, const db::Dataset &header,
                                     const QString &memberCard, const QDate &businessDate);

// Whether the typed password is the card's (through the one password helper).
bool CardPasswordMatches(const db::Connection &connection, const QString &card, const QString &typed);

} // namespace lumora::sales
