#pragma once

#include "forms/documents/engine.h"
#include "forms/documents/stock_posting.h"
#include "purchasing/receiving/receiving_generated.h"

#include <QDate>
#include <QString>

#include <memory>

namespace lumora::db {
class Dataset;
}

// The purchase receiving note ("RKD") without its window: the amounts that follow its totals, the
// checks and rounding of its save, and its audit, which books the note into stock, the drug
// master data, the purchase order it came from and the supplier's payable (and takes it back on
// cancel) — all as the note's hooks on the document engine, which the form (purchasing/
// receiving_note.h), the tests and the benchmark run alike.
namespace lumora::purchasing {

inline const QString kReceivingKind = QStringLiteral("RKD");

// ---- Amounts and totals ----------------------------------------------------------------------

// The amounts that follow ZHJ, TJE and XJS on an unaudited note: YJS := ZHJ − TJE,
// WJS := YJS − XJS, EJS := XJS. An audited note is left alone.
void ApplyReceivingAmounts(db::Dataset &header);
// The amount paid now changed: every settlement row's JSJE and PH are cleared and the first row
// takes XJS; then the amounts above.
void ApplyPaidNow(db::Dataset &header, db::Dataset &settlement);

// The header totals of the lines: each line's ZKJE (SL × YJ − JE, kept only when ZK is not 100
// and the result is above 0), then ZSL, ZJS, ZSS, ZJE, ZSE, ZHJ and ZZK as rounded sums, then
// the amounts. The lines' cursor is put back.
void RecalcReceivingTotals(db::Dataset &header, db::Dataset &lines);

// ---- Save ------------------------------------------------------------------------------------

// The header part of the save's check: FKQZ := RQ + FKQX days; the supplier, department,
// receiver and settlement method must be filled: refused with "请先填写[…]！" and the column.
documents::Outcome CheckReceivingHeader(db::Dataset &header);
// Why the current line may not be stored, empty when it may. The message names the last item
// that fails: "当前行的[仓库|数量|电子监管码|生产批号|有效期至]还没有填写呢！", and in mode BeforeAudit
// "当前行的药品已过期！！" for an expiry before the note's date.
QString ReceivingLineRefusal(const db::Dataset &lines, documents::SaveMode mode, const QDate &documentDate);

// ---- Audit and cancel ------------------------------------------------------------------------

// A receiving-note line as it is posted: the header's partner and date (DWBM, DWMC, RKRQ and
// YHRQ := RQ) and the line's SCRQ, YXQX, YXQZ, HWBH and BZ are copied; the line's CKBM, CKMC,
// YPBM, SCPH, SL, JE and CB give key, quantity, value and cost method. In is the audit
// ("审核通过"), Out its cancel ("取消审核"). Both datasets are read on their current rows.
documents::StockPosting ReceivingNotePosting(const db::Dataset &header, const db::Dataset &line,
                                             const QString &department, documents::StockDirection direction);

// What the audit needs beyond the stored note: the form's marks and options, the receiving
// note's part of the posting input.
struct ReceivingPostingInput
{
    // The note's sale prices were typed or filled from a reference: the audit writes every
    // line's PFJ, LSJ and HYJ (unless AutoSalePrice derives them).
    bool salePricesMarked = false;
    // "分部门填写售价": those prices go to the owning department's YP_PRICE row instead of the drug.
    bool pricesByDepartment = false;
    GeneratedGspDocuments generated;
};

// The note's rules on the engine. The save: the header check above (after FKQZ), the lines
// rounded, each line's refusal above, the totals and amounts. The audit (or cancel) of the stored
// note, inside the engine's transaction: it locks the drug rows (audit), the stock rows of the
// lines kept in stock, the purchase order's lines and the supplier; then the lines, last to
// first: the drug row (shelf life from the batch dates, tracked price GZJ and JJ, last supplier,
// sale prices by markup or as marked, or the owning department's YP_PRICE row), stock through
// the StockPoster, and the purchase-order line of the same drug (YDSL, WDSL) when the note came
// from an order — a cancel reverses stock and order lines only; then the supplier's YINFYE by WJS
// (and WLYE), and the generated GSP documents, whose warnings are shown after the commit. A
// cancel is refused while payments settled the note (EJS other than XJS), also under the lock.
class ReceivingHooks : public documents::DocumentHooks
{
public:
    ReceivingHooks();
    ~ReceivingHooks() override;

    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    void applyTotals(documents::DocumentEngine &engine) override;
    void declareLocks(documents::PostingContext &context) override;
    void beginPosting(documents::PostingContext &context) override;
    void postLine(documents::PostingContext &context) override;
    void postDocument(documents::PostingContext &context) override;

private:
    // The drug rows, order lines and statements of one audit or cancel.
    struct Posting;
    std::unique_ptr<Posting> m_posting;
    documents::PartnerBalancePosting m_partner;
};

} // namespace lumora::purchasing
