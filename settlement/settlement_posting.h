#pragma once

#include "core/session/texts.h"
#include "forms/documents/engine.h"
#include "settlement/open_items.h"

#include <QString>
#include <QStringList>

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

// The settling document's part of the posting input: the receipt's "本款是代收款" (the payment's
// "本款是代付款") as the window shows it.
struct SettlingPostingInput
{
    bool allDepartments = false;
};

// The rules of the receipt and the payment on the document engine, and the posting of every
// settling document. The save: partner, department,
// person and settlement method filled, the header's amounts (SettleHeaderAmounts, with the right
// to reduce given here), the line check and — before an approval, a print or an export — the
// unallocated lines dropped, the group totals and the settlement row's JSJE. The approval and its
// cancel, after the engine's state change: every settled source locked with the headers and the
// partner last, then the sources' EJS/WJS and the partner's balances from the stored lines; an
// advance moves only its own balance. A source gone, no longer audited or not covering its line
// fails the whole action; a line of a kind the document does not settle, and a write-off that does
// not balance, are refused.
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

// The write-off's rules on the document engine, its posting the settling hooks' own. Its two grids
// are document datasets over HXD_MX (POS 1 and 2), opened by whoever shows them; the save checks
// partner, department and person and — before an approval — the lines of both grids, dropping the
// unallocated ones. ZJE is what grid 1 settles and is stored by the approval.
class WriteOffHooks : public SettlingHooks
{
public:
    WriteOffHooks();

    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    bool prepareLines(documents::DocumentEngine &engine, documents::SaveMode mode, QString *refusal) override;
    void applyTotals(documents::DocumentEngine &) override {}
    QList<documents::LineTotal> lineTotals(const documents::DocumentKind &) const override { return {}; }
    QString cancelRefusal(const documents::DocumentKind &, const db::Dataset &, const documents::PostingInput &) override
    {
        return {};
    }
    QString summarySource(documents::DocumentEngine &engine) const override;

private:
    friend std::unique_ptr<documents::DocumentEngine> WriteOffEngine(db::Connection &connection);
    friend db::Dataset &WriteOffGrid(documents::DocumentEngine &engine, int pos);
    db::Dataset *m_grids[2] = {nullptr, nullptr};
};

// "预收冲应收" … "应付冲应付": the write-off's kinds by LX 0-4.
const QStringList &WriteOffKindNames();

// The write-off (HXD) as the document engine knows it; its window is not a document form and
// reaches the engine through this kind, which is not registered.
documents::DocumentKind WriteOffKind();

// An engine of the write-off with WriteOffHooks and its two grids added, not opened.
std::unique_ptr<documents::DocumentEngine> WriteOffEngine(db::Connection &connection);
// Grid 1 or 2 of an engine made by WriteOffEngine.
db::Dataset &WriteOffGrid(documents::DocumentEngine &engine, int pos);

// A stored settling document approved, or its approval cancelled, as the window does it, on the
// document engine: a receipt or payment with SettlingHooks, the write-off with WriteOffHooks (the
// cancel's checks first). The input's operator signs it; its SettlingPostingInput says whether
// opening lines of every department are settled. The receipt's kinds are registered.
documents::Outcome PostSettlingDocument(db::Connection &connection, SettlingKind kind, const QString &number,
                                        documents::AuditDirection direction, const documents::PostingInput &input);

} // namespace lumora::settlement
