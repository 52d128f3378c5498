#pragma once

#include "forms/documents/engine.h"
#include "forms/documents/stock_posting.h"
#include "purchasing/receiving_generated.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// The purchase receiving note ("RKD") without its window: the checks and rounding of its save,
// the save itself, and the audit worker that books an audited note into stock, the drug master
// data, the purchase order it came from, the supervision codes and the supplier's payable — and
// takes all of it back on cancel. The form (purchasing/receiving_note.h) runs the checks, the
// amounts and PostReceivingNote inside the frame's own save and audit; ReceivingNote and
// ReceivingAuditWorker run the same without a window.
namespace lumora::purchasing {

using documents::AuditDirection;
using documents::DocumentStateChanged;
using documents::kStateChangedMessage;
using documents::SaveMode;

inline const QString kReceivingKind = QStringLiteral("RKD");

// The open note: header (RKD_ZB, one row), lines (RKD_MX by NB), settlement rows (RKD_JS by XH)
// and supervision codes (JG_JGDTB of kind "RKD"), all with cached updates on one connection.
struct ReceivingNoteData
{
    db::Dataset &header;
    db::Dataset &lines;
    db::Dataset &settlement;
    db::Dataset &codes;
};

// (Re)opens the four datasets on a number, with cached updates. The header is empty when the
// number is not stored.
void OpenReceivingNote(db::Connection &connection, ReceivingNoteData &note, const QString &number);

// The stored audit state a caller loaded: an action refuses when the stored row differs.
struct DocumentState
{
    QString sh;
    QString pzh;
    // SH and PZH of the header's current row.
    static DocumentState of(const db::Dataset &header);
};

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

// Every quantity, price, discount and amount of every line rounded to the configured decimals
// (quantities QtyDecimals, prices PriceDecimals, discounts DiscountDecimals, amounts 2), so
// that what is stored is what the totals add up. Only values that change are written.
void RoundReceivingLines(db::Dataset &lines);

// ---- Save ----------------------------------------------------------------------------------

// The header part of the save's check: FKQZ := RQ + FKQX days; the supplier, department,
// receiver and settlement method must be filled ("请先填写[…]！" over `window`). True when refused;
// `field` then names the column to focus.
bool CheckReceivingHeader(QWidget *window, db::Dataset &header, QString *field = nullptr);
// Why the current line may not be stored, empty when it may. The message names the last item
// that fails: "当前行的[仓库|数量|电子监管码|生产批号|有效期至]还没有填写呢！", and in mode BeforeAudit
// "当前行的药品已过期！！" for an expiry before the note's date.
QString ReceivingLineRefusal(const db::Dataset &lines, SaveMode mode, const QDate &documentDate);

// The whole check of the save, on the note as the form left it (RQ and PJLX set): the header;
// lines without a drug are deleted; every other line is checked and numbered NB 1, 2, 3 …; no
// line at all gives "还没有填写药品明细呢！". An unaudited note's lines are then rounded and its
// totals recomputed; the first line's drug name goes into the summary. True when refused (after
// the message over `window`).
bool CheckReceivingNote(QWidget *window, ReceivingNoteData &note, SaveMode mode);

// Writes header, lines, settlement rows and codes, in that order, in one transaction. With
// `recheck` the stored header is first locked and compared with the open copy
// (LockAndRecheckState): another user's change throws DocumentStateChanged and nothing is
// written. Database errors propagate; in every failure the pending changes stay as they were.
// `alsoInTransaction` runs after the writes, before the commit.
void WriteReceivingNote(db::Connection &connection, ReceivingNoteData &note, bool recheck,
                        const std::function<void()> &alsoInTransaction = {});

// ---- Audit and cancel ----------------------------------------------------------------------

// A receiving-note line as it is posted: the header's partner and date (DWBM, DWMC, RKRQ and
// YHRQ := RQ) and the line's SCRQ, YXQX, YXQZ, HWBH and BZ are copied; the line's CKBM, CKMC,
// YPBM, SCPH, SL, JE and CB give key, quantity, value and cost method. In is the audit
// ("审核通过"), Out its cancel ("取消审核"). Both datasets are read on their current rows.
documents::StockPosting ReceivingNotePosting(const db::Dataset &header, const db::Dataset &line, const QString &department,
                                  documents::StockDirection direction);



// What the audit needs beyond the stored note: the form's marks and options.
struct ReceivingAuditOptions
{
    // The note's sale prices were typed or filled from a reference: the audit writes every
    // line's PFJ, LSJ and HYJ (unless AutoSalePrice derives them).
    bool salePricesMarked = false;
    // "分部门填写售价": those prices go to the owning department's YP_PRICE row instead of the drug.
    bool pricesByDepartment = false;
    GeneratedGspDocuments generated;
};

struct AuditOutcome
{
    bool done = false;
    // Why it was not done: a business refusal or the database's text.
    QString refusal;
    // Another user changed the note first: kStateChangedMessage, shown as it stands.
    bool stateChanged = false;
    // Collected inside the transaction, to be shown after it.
    QStringList warnings;
};

// What the audit (or cancel) of a stored note changes besides its own SH, SHR and codes, inside
// the caller's transaction, once SH has been changed there (ChangeAuditState): a cancel first
// refuses a note that payments settled meanwhile (EJS other than XJS); then the stored lines,
// last to first: the drug row (shelf life from the batch dates, tracked price GZJ and JJ, last
// supplier, sale prices by markup or as marked, or the owning department's YP_PRICE row), stock
// through the StockPoster (lines kept in stock), and the purchase-order line of the same drug
// (YDSL, WDSL) when the note came from an order — a cancel reverses stock and order lines only;
// then the supplier's YINFYE by WJS (and WLYE), and the generated GSP documents. Shows nothing;
// returns the warnings to show after the commit; every failure throws.
QStringList PostReceivingNote(db::Connection &connection, AuditDirection direction, const QString &number,
                              const ReceivingAuditOptions &options);

// The audit and its cancel without a window, in one transaction on the worker's connection: SH
// by ChangeAuditState, then PostReceivingNote, the codes' SH; commit. Anything that fails rolls
// all of it back. Usable from any thread that owns the connection.
class ReceivingAuditWorker
{
public:
    explicit ReceivingAuditWorker(db::Connection &connection);

    AuditOutcome run(AuditDirection direction, const QString &number, const DocumentState &loaded,
                     const ReceivingAuditOptions &options);

private:
    db::Connection &m_connection;
};

// ---- The note as a form runs it ------------------------------------------------------------

// The note's actions with their messages (caption "提示："), over datasets a form or a test holds.
// Rights are the caller's (CheckDocumentRight before each action).
class ReceivingNote
{
public:
    ReceivingNote(db::Connection &connection, ReceivingNoteData note);

    db::Connection &connection() const { return m_connection; }
    ReceivingNoteData &data() { return m_note; }
    QString number() const;
    bool audited() const;

    // New until its first successful save; the number's counter is moved then, and only then.
    bool isNew() const { return m_new; }
    void setNew(bool isNew) { m_new = isNew; }

    // Check, write, "保存成功！" (mode Button) or "保存失败！" with the reason; a new note that
    // collides with a number another computer stored meanwhile takes the next free number.
    bool save(QWidget *window, SaveMode mode);
    // "审核通过": the silent save (mode BeforeAudit), the GSP switches, the worker; warnings and
    // "审核通过成功！" (while ShowSuccessPrompt) afterwards, "审核通过失败！" with the reason on failure.
    bool audit(QWidget *window, ReceivingAuditOptions options);
    // "取消审核": refused with a voucher ("该单已记帐，取消审核前，请先反记帐(编制)！") or other
    // settlements ("该单已有其它相关结算记录，不能取消审核！") or a changed state; then the worker.
    bool cancelAudit(QWidget *window, ReceivingAuditOptions options);
    // Refused when audited ("该单已审核通过，不能删除！") or changed; asks "您确信要删除该单吗?"; one
    // transaction removes codes, settlement rows, lines and header; "删除成功！" / "删除失败！".
    bool remove(QWidget *window);

    // Reopens the four datasets on the current number.
    void reload();

private:
    bool runWorker(QWidget *window, AuditDirection direction, const ReceivingAuditOptions &options);
    void renumber(const QString &number);

    db::Connection &m_connection;
    ReceivingNoteData m_note;
    bool m_new = false;
};

} // namespace lumora::purchasing
