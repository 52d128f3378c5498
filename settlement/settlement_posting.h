#pragma once

#include "core/session/texts.h"
#include "forms/documents/engine.h"
#include "settlement/open_items.h"

#include <QString>

#include <memory>

namespace lumora::db {
class Connection;
}

// The approval and its cancellation of a stored receipt, payment or write-off: the sources'
// EJS/WJS and the partner's balances move in one transaction, from the stored lines, under row
// locks, and the whole action rolls back when any source no longer covers its line.
namespace lumora::settlement {

inline const QString kVoucherSetMessage = QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！");
using core::kOtherSettlementsMessage;

struct SettlingSave
{
    // The operator holds "JETJ": ZJE may stay below the allocated total.
    bool mayReduce = false;
    // The save before an approval, a print or an export: unallocated lines are dropped first
    // (a write-off also checks its lines then); a plain save keeps them.
    bool beforeUse = false;
    // The settlement row of a receipt or payment (kind_JS), given JSJE := ZJE when it has a row.
    db::Dataset *settlementRow = nullptr;
    // Not stored yet: a number another computer stored meanwhile moves the whole document to the
    // next free one (the header's ID then holds it), and the number's counter moves in the save's
    // transaction. A stored one is saved only while its stored
    // state is still the one the window shows.
    bool isNew = false;
};

// Saves a receipt or payment (one grid) or a write-off (its two grids) held in cached datasets:
// the header's amounts and the line check, then header, lines and settlement row in one
// transaction. Refused with the rule's text, Failed with the reason (everything then stays as
// edited and unstored).
documents::Outcome SaveSettlingDocument(db::Connection &connection, SettlingKind kind, db::Dataset &header,
                                        const QList<db::Dataset *> &grids, const SettlingSave &options);

struct SettlementPosting
{
    SettlingKind kind = SettlingKind::Receipt;
    QString number;
    documents::AuditDirection direction = documents::AuditDirection::Audit;
    QString operatorName; // SHR
    // The receipt's "本款是代收款" (the payment's "本款是代付款"): opening lines are found without
    // the department. The approval stores it on the header (DS) and the cancel goes by what it
    // stored, whatever the box says by then.
    bool allDepartments = false;
    QString operatorCode; // SHRBM
};

// The write-off's approval and its cancel (receipts and payments run on the document engine, see
// PostSettlingDocument; an advance adds its ZJE to the partner's YUSYE or YUFYE, and its cancel
// is refused while part of it is settled). Done, or
// Refused (a line of a kind the document does not settle, a voucher number on a cancel, a write-off
// that does not balance) or Failed with the reason (a source gone, no longer audited or not
// covering its line); StateChanged when another user approved or cancelled it meanwhile. Nothing
// is written unless Done. The caller saves the document before an approval.
documents::Outcome PostSettlement(db::Connection &connection, const SettlementPosting &posting);

// The settling document's part of the posting input: the receipt's "本款是代收款" (the payment's
// "本款是代付款") as the window shows it.
struct SettlingPostingInput
{
    bool allDepartments = false;
};

// The receipt's and the payment's rules on the document engine. The save: partner, department,
// person and settlement method filled, the header's amounts (SettleHeaderAmounts, with the right
// to reduce given here), the line check and — before an approval, a print or an export — the
// unallocated lines dropped, the group totals and the settlement row's JSJE. The approval and its
// cancel, after the engine's state change: every settled source locked with the headers and the
// partner last, then what PostSettlement posts; an advance moves only its own balance.
class SettlingHooks : public documents::DocumentHooks
{
public:
    SettlingHooks(SettlingKind kind, bool mayReduce);
    ~SettlingHooks() override;

    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    bool prepareLines(documents::DocumentEngine &engine, documents::SaveMode mode, QString *refusal) override;
    void applyTotals(documents::DocumentEngine &engine) override;
    QString cancelRefusal(const documents::DocumentKind &kind, const db::Dataset &header,
                          const documents::PostingInput &input) override;
    QString summarySource(documents::DocumentEngine &engine) const override;
    void declareLocks(documents::PostingContext &context) override;
    void postDocument(documents::PostingContext &context) override;

private:
    struct Posting;
    SettlingKind m_kind;
    bool m_mayReduce;
    std::unique_ptr<Posting> m_posting;
};

// A stored settling document approved, or its approval cancelled, as the window does it: a receipt
// or payment on the document engine with SettlingHooks (the cancel's checks first), the
// write-off by PostSettlement. The input's operator signs it; its SettlingPostingInput says
// whether opening lines of every department are settled. The receipt's kinds are registered.
documents::Outcome PostSettlingDocument(db::Connection &connection, SettlingKind kind, const QString &number,
                                        documents::AuditDirection direction, const documents::PostingInput &input);

// The write-off (HXD) as the document engine knows it; its window is not a document form and
// reaches the engine through this kind, which is not registered. Its delete runs on the engine;
// its save and approval are still SaveSettlingDocument's and PostSettlement's.
documents::DocumentKind WriteOffKind();

} // namespace lumora::settlement
