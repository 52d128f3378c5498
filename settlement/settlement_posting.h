#pragma once

#include "core/session/texts.h"
#include "forms/documents/engine.h"
#include "settlement/open_items.h"

#include <QString>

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
    // next free one (the header's ID then holds it). A stored one is saved only while its stored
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
};

// A document with lines (an advance receipt or payment is posted by PostAdvance). Done, or
// Refused (a line of a kind the document does not settle, a voucher number on a cancel, a write-off
// that does not balance) or Failed with the reason (a source gone, no longer audited or not
// covering its line); StateChanged when another user approved or cancelled it meanwhile. Nothing
// is written unless Done. The caller saves the document before an approval.
documents::Outcome PostSettlement(db::Connection &connection, const SettlementPosting &posting);

// An advance receipt (BJ "T") adds its ZJE to the partner's YUSYE, an advance payment to YUFYE;
// the cancel takes it back, refused while part of the advance is settled (WJS is not ZJE).
documents::Outcome PostAdvance(db::Connection &connection, const SettlementPosting &posting);

} // namespace lumora::settlement
