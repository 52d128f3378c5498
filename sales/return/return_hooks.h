#pragma once

#include "forms/documents/engine.h"
#include "forms/documents/stock_posting.h"

#include <QString>

#include <memory>

namespace lumora::db {
class Dataset;
}

// The sales return ("XTD") without its window: its save checks, line costs, totals and points,
// and its audit, which takes the returned goods back into stock at the lines' cost, raises what
// the company owes the customer by what was not paid back at once and takes back a member's
// purchase, points and card figures — all in the engine's one transaction, reversed by the
// cancel. The form (sales/return/return_form.h), the tests and the benchmark run these hooks alike.
namespace lumora::sales {

inline const QString kSalesReturnKind = QStringLiteral("XTD");

// What the lines add up to beyond the header's sums.
struct ReturnTotals
{
    double pointsBase = 0;  // LinePointsBase, as the sale's
    double extraPoints = 0;
};

// Each line's XSCB, XSML (CB "N": no cost, margin = JE) and ZKJE, then ZSL, ZJS, ZSS, ZJE, ZSE,
// ZHJ, ZZK, ZCB and ZML of an unaudited header, each rounded as money. The cursor is put back.
ReturnTotals RecalcReturnTotals(db::Dataset &header, db::Dataset &lines);

// YJS := ZHJ − TJE, WJS := YJS − XJS, EJS := XJS, on an unaudited header.
void ApplyReturnAmounts(db::Dataset &header);

// The current line's refusal at save, empty when it may be stored; the last failing item of
// "仓库", "数量", "电子监管码", "生产批号", "有效期至" and, with `acceptanceChecks`, "验收结论",
// "质量状况", "包装情况", as "当前行的[" + item + "]还没有填写呢！".
QString ReturnSlipLineRefusal(const db::Dataset &lines, bool acceptanceChecks);

// A return line as it is posted: into stock on audit, out again on cancel, at its cost XSCB; a
// row it creates gets RKRQ := the return's date; SCRQ, YXQX and YXQZ are copied.
documents::StockPosting ReturnSlipPosting(const db::Dataset &line, const QString &department,
                                          const QVariant &returnDate, documents::AuditDirection direction);

// The return's rules on the engine. The save: customer, department, salesperson and settlement
// method filled; a non-member paid back on a stored-value card or in points refused; more paid
// now than due refused; each line's refusal; the totals, amounts and points. The audit (or
// cancel), inside the engine's transaction on the locked stock rows and customer row: the lines
// posted from the last to the first, then the customer's YINFYE by WJS and PostMemberSale
// reversed on audit, applied on cancel.
class ReturnSlipHooks : public documents::DocumentHooks
{
public:
    ReturnSlipHooks();
    ~ReturnSlipHooks() override;

    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    void applyTotals(documents::DocumentEngine &engine) override;
    void declareLocks(documents::PostingContext &context) override;
    void postLine(documents::PostingContext &context) override;
    void postDocument(documents::PostingContext &context) override;

protected:
    // The header's boxes a save needs filled, in the order they are asked for.
    virtual QList<documents::HeaderPlace> requiredPlaces() const;

private:
    std::unique_ptr<db::Dataset> m_partner;
    bool m_member = false, m_insured = false;
};

} // namespace lumora::sales
