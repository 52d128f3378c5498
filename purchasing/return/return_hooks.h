#pragma once

#include "forms/documents/engine.h"
#include "forms/documents/stock_posting.h"

#include <QString>

#include <memory>

namespace lumora::db {
class Dataset;
}

// The purchase return ("THD") without its window: its save checks, its totals and amounts, and its
// audit, which takes the lines out of the department's stock at their amount and raises the
// supplier's receivable by what was not received at once (and puts both back on cancel) — the
// return's hooks on the document engine, which the form (purchasing/return/purchase_return.h), the tests
// and the benchmark run alike.
namespace lumora::purchasing {

inline const QString kReturnKind = QStringLiteral("THD");

// The header part of the save's check: SKQZ := RQ + SKQX days; the supplier, department,
// returner and settlement method must be filled: refused with "请先填写[…]！" and the column.
documents::Outcome CheckReturnHeader(db::Dataset &header);
// Why the current line may not be stored, empty when it may. The message names the last item
// that fails: "当前行的[仓库|数量|生产批号|电子监管码|有效期至]还没有填写呢！", and with
// `reviewChecks` also [复核结论|质量状况|包装情况].
QString ReturnLineRefusal(const db::Dataset &lines, bool reviewChecks);

// A return line as it is posted: out of stock on audit ("审核通过"), back on cancel ("取消审核"),
// at the line amount JE, with the line's SCRQ, YXQX and YXQZ copied and CKMC on a new row.
documents::StockPosting ReturnPosting(const db::Dataset &line, const QString &department,
                                      documents::AuditDirection direction);

// The return's rules on the engine. The save: the header check, each line's refusal (the review
// checks in the review form's save before print, export and audit), the totals and amounts. The
// audit (or cancel) of the stored return, inside the engine's transaction: it locks the stock
// rows of the lines kept in stock and the supplier; then posts the lines, last to first, and
// moves the supplier's YINSYE by WJS (and WLYE).
class ReturnHooks : public documents::DocumentHooks
{
public:
    ReturnHooks();
    ~ReturnHooks() override;

    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    void applyTotals(documents::DocumentEngine &engine) override;
    void declareLocks(documents::PostingContext &context) override;
    void postLine(documents::PostingContext &context) override;
    void postDocument(documents::PostingContext &context) override;

private:
    documents::PartnerBalancePosting m_partner;
};

} // namespace lumora::purchasing
