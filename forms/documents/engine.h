#pragma once

#include "core/session/errors.h"
#include "forms/documents/kinds.h"
#include "platform/db/dataset.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QPair>
#include <QVariant>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumora::db {
class Connection;
}

// The life cycle of a stored document, without a window: open by number or new, the line pass
// and totals, save, delete, audit and cancel, each action in one transaction on the engine's
// connection. The engine shows nothing and asks nothing: every action returns an Outcome, which
// the form (or a test, or a benchmark) shows or checks. A kind adds its own rules through
// DocumentHooks; the engine knows no kind by name.
namespace lumora::documents {

class DocumentEngine;
class LockPlan;
class StockPoster;
struct StockRules;

inline const QString kCitedElsewhereMessage = QStringLiteral("该单据已被其他单据引用，请重新选择！");

inline const QString kStateChangedMessage =
    QStringLiteral("当前单据的审核状态已经发生变化，不能再执行该操作，请重新打开单据或进入再试！");

// Raised inside a document transaction when another user changed the stored document; the
// action rolls back and its outcome is StateChanged.
class DocumentStateChanged : public core::BusinessError
{
public:
    // A kind with further state flags names the one that changed.
    explicit DocumentStateChanged(const QString &text = kStateChangedMessage) : core::BusinessError(text) {}
};

// Raised by a hook inside the posting transaction when the stored document may not be posted
// (a rule on its locked lines); the action rolls back and its outcome is Refused with the text.
class PostingRefused : public core::BusinessError
{
public:
    using core::BusinessError::BusinessError;
};

enum class AuditDirection { Audit, Cancel };
enum class SaveMode {
    Button,      // "保存[&S]": the form tells the user it is saved
    BeforeAudit, // the audit's save: the line checks of the audit apply
    Silent,      // before export and print
    OnClose,     // the review form's close keeps its edits: nothing is shown on success
};

// "审核通过" or "取消审核": the action's name in messages.
QString AuditActionName(AuditDirection direction);

// What an action came to.
struct Outcome
{
    enum class Status {
        Done,
        Refused,      // a rule refused before anything was written: `text` is the refusal
        StateChanged, // another user changed the stored document: `text` is kStateChangedMessage
        Failed,       // the transaction was rolled back: `text` is the reason
        Aborted,      // nothing to do, or a dataset's own check refused and has spoken for itself
    };
    Status status = Status::Done;
    QString text;
    // With Refused: the header column the refusal is about (the form focuses its control).
    QString field;
    // With Done: collected inside the transaction, to be shown now that it has ended.
    QStringList warnings;

    bool done() const { return status == Status::Done; }
    static Outcome refused(const QString &text, const QString &field = {});
    static Outcome stateChanged();
    static Outcome failed(const QString &reason);
    static Outcome aborted();
};

// What an audit or cancel is given besides the stored document: who posts it, the business date
// and the settings the postings read, and the kind's own part (the form's marks and switches, the
// operator's rights). Whoever posts builds it — a window with fromSession(), a test or a benchmark
// field by field — and the hooks read it through PostingContext::input(); nothing of it is kept
// in the hooks between two actions.
struct PostingInput
{
    QString operatorCode; // SHRBM
    QString operatorName; // SHR, and whoever else the posting names
    QDate businessDate;
    int priceDecimals = 2;
    int quantityDecimals = 2;
    int amountDecimals = 2;
    int pointsDecimals = 0;
    bool allowNegativeStock = false;
    // The purchase price a receiving note tracks (PurchasePriceTrack, DJ when not set) and the
    // sale prices derived from it by markup.
    QString purchasePriceTrack = QStringLiteral("DJ");
    bool autoSalePrice = false;
    bool transferNeedsReceipt = false;
    bool strictGspFlow = false;
    // The kind's own part, one struct of the kind's hooks header (ReceivingPostingInput, …).
    std::any kindPart;

    // The logged-in operator, the business date and the loaded settings.
    static PostingInput fromSession();
    // The stock poster's rules of these settings.
    StockRules stockRules() const;
    // The kind's part, default-made when none of that type was given.
    template <class T> const T &part() const
    {
        if (const T *given = std::any_cast<T>(&kindPart))
            return *given;
        static const T none{};
        return none;
    }
    // The kind's part to fill in, made on first use.
    template <class T> T &part()
    {
        if (!std::any_cast<T>(&kindPart))
            kindPart = T{};
        return *std::any_cast<T>(&kindPart);
    }
};

// The stored document as its audit or cancel posts it, inside the action's transaction, after
// the header's conditional state change.
class PostingContext
{
public:
    PostingContext(DocumentEngine &engine, AuditDirection direction, const PostingInput &input);
    ~PostingContext();
    PostingContext(const PostingContext &) = delete;
    PostingContext &operator=(const PostingContext &) = delete;

    AuditDirection direction() const { return m_direction; }
    const PostingInput &input() const { return m_input; }
    // The engine posting, whose open header is the copy the window saw.
    DocumentEngine &engine() const { return m_engine; }
    bool auditing() const { return m_direction == AuditDirection::Audit; }
    QString action() const { return AuditActionName(m_direction); }
    db::Connection &connection() const;
    const DocumentKind &kind() const;
    // The stored header (its row locked by the state change) and the stored lines by NB; the
    // line hook finds each line current, from the last to the first.
    db::Dataset &header() { return m_header; }
    db::Dataset &lines() { return m_lines; }
    // The department that owns the stock of the header's department.
    const QString &owningDepartment() const { return m_owning; }
    // What the posting will lock, filled by DocumentHooks::declareLocks.
    LockPlan &locks() { return *m_locks; }
    // Posts stock on the locks taken.
    StockPoster &stock() { return *m_stock; }
    // Writes a column of the stored header inside the transaction; the open copy takes the value
    // once the action has committed.
    void setStoredHeader(const QString &column, const QVariant &value);
    const QList<QPair<QString, QVariant>> &storedHeaderChanges() const { return m_headerChanges; }
    // A warning to show once the transaction has committed.
    void warn(const QString &text) { m_warnings << text; }
    QStringList warnings() const;

private:
    DocumentEngine &m_engine;
    AuditDirection m_direction;
    const PostingInput &m_input;
    db::Dataset m_header, m_lines;
    QString m_owning;
    std::unique_ptr<LockPlan> m_locks;
    std::unique_ptr<StockPoster> m_stock;
    QStringList m_warnings;
    QList<QPair<QString, QVariant>> m_headerChanges;
};

// A header total and the line column it adds up, with its name in the commit's refusal.
struct LineTotal
{
    QString header; // "ZJE"
    QString line;   // "JE"
    QString label;  // "总金额"
};

// What a kind adds to the shared life cycle. The save calls checkHeader, beforeLines (unaudited
// documents), checkLine for every line, applyTotals (unaudited) and, inside its transaction,
// saveExtras. The audit and the cancel call, inside their transaction after the state change:
// cancelRefusal (cancel), declareLocks, then — once the engine has taken every declared lock in
// the one global order — beginPosting, postLine from the last line to the first, postDocument;
// last, before the commit, the engine checks lineTotals and the stock rows the postings moved.
// The stock postings to the locked rows are kept by the poster and written in a few statements
// once postLine has run for every line, and again after postDocument: a hook reads stock through
// the poster, not by statements of its own.
// A hook refuses by throwing (core::BusinessError for a rule), which rolls the action back.
class DocumentHooks
{
public:
    virtual ~DocumentHooks();

    // Done when the header may be stored; otherwise the refusal and its column. Default: the
    // places of the kind's header section are filled ("请先填写[部门]！").
    virtual Outcome checkHeader(DocumentEngine &engine, SaveMode mode);
    // Before the line pass of an unaudited document.
    virtual void beforeLines(DocumentEngine &, SaveMode) {}
    // The line pass itself: false when refused, with the text in *refusal (empty when the
    // refusal has spoken for itself). Default: PrepareDocumentLines over the kind's key column,
    // with checkLine and the line discount, refusing no line left with the kind's noLinesRefusal.
    virtual bool prepareLines(DocumentEngine &engine, SaveMode mode, QString *refusal);
    // The current line's refusal text, empty when it may be stored. Default: a line kept in
    // stock (CB not "N") needs a quantity.
    virtual QString checkLine(DocumentEngine &engine, SaveMode mode);
    // The header totals of an unaudited document's accepted lines. Default: WriteDocumentTotals.
    virtual void applyTotals(DocumentEngine &engine);
    // The header totals that add up the stored lines whenever an audit or cancel commits. Default:
    // those of WriteDocumentTotals but the discount — ZSL, ZJS, ZSS, ZJE, ZSE and ZHJ over SL, JS,
    // SS, JE, SE and HJ — where the kind's header and line tables both declare them. A kind whose
    // totals follow another rule returns its own, or none.
    virtual QList<LineTotal> lineTotals(const DocumentKind &kind) const;
    // Inside the save transaction, after the document's rows were written.
    virtual void saveExtras(DocumentEngine &, db::Connection &) {}
    // True when saveExtras writes or checks something: the save before an audit then runs its
    // transaction even when the document has nothing new to store.
    virtual bool savesExtras() const { return false; }
    // Why the audit of this header (open or stored) may not be cancelled, beyond its voucher;
    // empty when it may. Default: on kinds with settlement rows, settled amounts (EJS) other
    // than the amount paid at entry (XJS): "该单已有其它相关结算记录，不能取消审核！".
    virtual QString cancelRefusal(const DocumentKind &kind, const db::Dataset &header, const PostingInput &input);
    // Why the open document's audit may not be cancelled, asked before anything else the cancel
    // checks (a voucher another program made keeps its audit); empty when it may.
    virtual QString cancelFirstRefusal(const DocumentEngine &) const { return {}; }
    // Why the open document may not be deleted, after the state and audit checks; empty when it
    // may.
    virtual QString deleteRefusal(const DocumentEngine &) const { return {}; }
    // The kind whose print-format name fills the summary ZY. Default: the document's own.
    virtual QString summaryKind(const DocumentKind &kind) const;
    // What the summary names in brackets, the first line current. Default: its drug's name YPMC.
    virtual QString summarySource(DocumentEngine &engine) const;
    // The rows the posting will change.
    virtual void declareLocks(PostingContext &) {}
    virtual void beginPosting(PostingContext &) {}
    virtual void postLine(PostingContext &) {}
    virtual void postDocument(PostingContext &) {}
};

// Rows kept outside a document's datasets under its number (the insurance trade journal) follow a
// new document that its save moved to another number: each follower runs inside the save's
// transaction with the document's kind code, the number it was created with and the new one.
// Registered by name; an empty follower removes the name.
using RenumberFollower =
    std::function<void(db::Connection &, const QString &kind, const QString &from, const QString &to)>;
void RegisterRenumberFollower(const QString &name, RenumberFollower follower);

class DocumentEngine
{
public:
    // Hooks default to the kind's own (DocumentKind::hooks), else the shared rules.
    DocumentEngine(const DocumentKind &kind, db::Connection &connection, std::unique_ptr<DocumentHooks> hooks = {});
    ~DocumentEngine();
    DocumentEngine(const DocumentEngine &) = delete;
    DocumentEngine &operator=(const DocumentEngine &) = delete;

    const DocumentKind &kind() const { return m_kind; }
    db::Connection &connection() const { return m_connection; }
    DocumentHooks &hooks() const { return *m_hooks; }

    // The document, all with cached updates: header (kind_ZB), lines (kind_MX by NB), settlement
    // rows (kind_JS by XH, kinds with settlement rows) and supervision codes (JG_JGDTB).
    db::Dataset &header() { return m_header; }
    db::Dataset &lines() { return m_lines; }
    db::Dataset &settlement() { return m_settlement; }
    db::Dataset &codes() { return m_codes; }
    const db::Dataset &header() const { return m_header; }
    const db::Dataset &lines() const { return m_lines; }
    bool hasSettlementRows() const { return m_hasSettlementRows; }
    bool hasCodes() const { return m_hasCodes; }
    // The datasets the kind has, in the order they are written.
    QList<db::Dataset *> documentDatasets();
    // A further dataset of the document over a declared table whose rows carry the document's
    // number in `numberColumn` (the acceptance's pictures by ID) and, with `kindColumn`, the kind's
    // code there (an insurance record by DJLX and DJID), the engine's own, with cached updates. The
    // form opens it when it needs it; once open, the save writes it after the lines in its
    // transaction, a new document's final number renumbers it, close() closes it and the close
    // question counts it. The delete removes the table's rows of the number first, open or not.
    db::Dataset &addDocumentDataset(const QString &table, const QString &numberColumn = QStringLiteral("ID"),
                                    const QString &kindColumn = {});
    // The dataset added for `table`; std::out_of_range when none was.
    db::Dataset &documentDataset(const QString &table);

    // ---- open or new ----
    // Opens the stored document of the number; false (header empty, lines open) when none is.
    bool open(const QString &number);
    // A new document of the number: ID, RQ (the business date), the maker, SH "F", ZDZK 100 and
    // the default settlement method where the header has them; nothing is stored.
    void create(const QString &number);
    void close();
    bool isOpen() const;
    bool isNew() const { return m_new; }
    void setNew(bool isNew) { m_new = isNew; }
    bool audited() const;
    QString number() const;
    // The line just added: ID, NB (its position), an XH unique within the document and, on kinds
    // with the whole-document discount, ZK.
    void numberNewLine(double wholeDiscount);
    // Many lines added in a row (a fill from another document, a whole warehouse): the keys taken
    // are read once at the start and the new ones remembered, rather than every line read again
    // for each new one. False when a fill was under way already.
    bool beginLineFill();
    void endLineFill() { m_fillKeys.reset(); }
    // Line field handlers run the line arithmetic only while this is on; the engine's own passes
    // switch it off.
    bool lineEvents() const { return m_lineEvents; }
    void setLineEvents(bool on) { m_lineEvents = on; }
    // The flag itself, for the line arithmetic that clears and restores it.
    bool &lineEventsFlag() { return m_lineEvents; }
    bool hasPendingChanges();
    // The approval centre's review form: the only place a kind with auditOnlyInReview is audited
    // under StrictGspFlow.
    bool reviewMode() const { return m_reviewMode; }
    void setReviewMode(bool on) { m_reviewMode = on; }
    // Drops every change not saved.
    void cancelChanges();

    // ---- actions ----
    // True when the stored header's SH (or PZH) differs from the open copy; a document no longer
    // stored has not changed. Reads without a lock.
    bool storedStateChanged() const;
    // The save: the stored state (kinds with the re-check, documents not new), the header check,
    // the line pass (lines without a drug deleted, every other checked and numbered NB 1, 2 …,
    // "还没有填写药品明细呢！" without any), the totals and the summary; then one transaction that
    // locks and re-checks the stored header (documents not new), writes header, lines, settlement
    // rows and codes, runs saveExtras and moves the number's counter (new documents). A new
    // document whose number another computer stored meanwhile moves — header, lines, settlement
    // rows and codes — to the next free number. The kind's citations are marked in the same
    // transaction: a document cited by another one refuses the save (kCitedElsewhereMessage).
    // On failure the document stays as edited.
    Outcome save(SaveMode mode);
    // The refusals of a delete, before anyone is asked: a changed stored state (kinds with the
    // re-check) and an audited document ("该单已审核通过，不能删除！").
    Outcome checkDelete() const;
    // Deletes the stored document in one transaction, the header first and only while unaudited
    // (an audit meanwhile stops it), then codes, settlement rows and lines, and gives back the
    // marks of the documents it cited; closes the document.
    Outcome remove();
    // The refusals of a cancel, before its transaction: a voucher ("该单已记帐，取消审核前，请先反
    // 记帐(编制)！"), the kind's cancelRefusal, a changed stored state.
    Outcome checkCancel(const PostingInput &input) const;
    // The audit or its cancel of the stored document in one transaction: SH by a conditional
    // update (StateChanged when the stored row was not in the expected state), pending edits of
    // the open copy, the cancel's refusal re-checked under the lock, the kind's locks taken in the
    // global order, its postings, the codes' SH; then the books as stored are checked — the
    // header's lineTotals against the sum of its lines, and the available quantity of every stock
    // row a posting moved not below 0 unless negative stock is allowed — and the commit follows.
    // A check that fails rolls everything back: Failed, with a text naming the document. The open
    // copy follows the stored one. SHR and SHRBM are the input's operator; the hooks read the rest
    // of the input.
    Outcome post(AuditDirection direction, const PostingInput &input);
    // The refusal of an audit outside the review form on a kind audited only there (StrictGspFlow).
    Outcome checkAudit() const;
    // save(BeforeAudit), then post(Audit).
    Outcome audit(const PostingInput &input);
    // checkCancel(), then post(Cancel).
    Outcome cancel(const PostingInput &input);

private:
    friend class PostingContext;
    void renumber(const QString &number);
    void commitCaches();

    DocumentKind m_kind;
    db::Connection &m_connection;
    std::unique_ptr<DocumentHooks> m_hooks;
    db::Dataset m_header, m_lines, m_settlement, m_codes;
    struct ExtraDataset
    {
        std::unique_ptr<db::Dataset> dataset;
        QString table;
        QString numberColumn, kindColumn;
    };
    std::vector<ExtraDataset> m_extras;
    QString m_createdNumber; // what a new document's outside rows are filed under
    bool m_hasSettlementRows = false;
    bool m_hasCodes = false;
    bool m_new = false;
    bool m_lineEvents = true;
    bool m_reviewMode = false;
    std::optional<QSet<qint64>> m_fillKeys;
};

// Numbers the lines of a fill as one (DocumentEngine::beginLineFill) while it lives.
class LineFillNumbering
{
public:
    explicit LineFillNumbering(DocumentEngine &engine) : m_engine(engine), m_began(engine.beginLineFill()) {}
    ~LineFillNumbering()
    {
        if (m_began)
            m_engine.endLineFill();
    }
    LineFillNumbering(const LineFillNumbering &) = delete;
    LineFillNumbering &operator=(const LineFillNumbering &) = delete;

private:
    DocumentEngine &m_engine;
    bool m_began;
};

// Holds an engine's line events off for a bulk change and puts them back.
class LineEventsPaused
{
public:
    explicit LineEventsPaused(DocumentEngine &engine) : m_engine(engine), m_was(engine.lineEvents())
    {
        m_engine.setLineEvents(false);
    }
    ~LineEventsPaused() { m_engine.setLineEvents(m_was); }
    LineEventsPaused(const LineEventsPaused &) = delete;
    LineEventsPaused &operator=(const LineEventsPaused &) = delete;

private:
    DocumentEngine &m_engine;
    bool m_was;
};

// A partner's balance as an audit or cancel posts it, inside the action's transaction: one
// update of the BM_WLDW row adds `amount` to `column` (or takes it from it), rounded as money, and
// works WLYE out again; a partner not on file moves nothing. `column` is one of YINSYE, YUSYE,
// YINFYE, YUFYE. Like the two below, it throws db::TransactionRequired when the connection has no
// transaction open.
class PartnerBalancePosting
{
public:
    void post(db::Connection &connection, const QString &partner, const QString &column, bool add, double amount);
};

// Inside the caller's transaction: locks the stored header row of the kind and compares its SH
// (and PZH, where the table has it) with the open copy; DocumentStateChanged when they differ. A
// document no longer stored passes (its write then fails on its own).
void LockAndRecheckState(db::Connection &connection, const db::Dataset &header, const QString &kind);

// Inside the caller's transaction: SH "F" → "T" (audit) or "T" → "F" with no voucher number
// (cancel), SHR := the operator's name and, where the table has it, SHRBM := the operator's code,
// by one conditional update; DocumentStateChanged when the stored row was not in the expected
// state (another user audited, cancelled, posted or deleted it).
// `also` are further columns of the header the same update sets (the write-off's ZJE, the
// receipt's DS); each must be a column of the kind's header table.
void ChangeAuditState(db::Connection &connection, const QString &kind, const QString &number,
                      AuditDirection direction, const QString &operatorName, const QString &operatorCode,
                      const QList<QPair<QString, QVariant>> &also = {});

// The save's pass over a document's lines: lines without a drug (YPBM, or the kind's `keyColumn`)
// are deleted; no line left is refused with "还没有填写药品明细呢！" (or `noLines`, unless empty); every other
// line, from the first, is made current and `checkLine` gives its refusal text (empty to accept
// it), and accepted lines are numbered NB 1, 2, 3 …. False when refused, with the text in
// *refusal (empty when a line's BeforePost aborted the post, which has spoken for itself); the
// refused line stays current.
bool PrepareDocumentLines(db::Dataset &lines, const std::function<QString()> &checkLine, QString *refusal,
                          const QString &keyColumn = QStringLiteral("YPBM"),
                          const QString &noLines = QStringLiteral("还没有填写药品明细呢！"));

// The current line's discount amount ZKJE: SL × YJ (as money) − JE, kept only when ZK is not
// 100 and that is above 0, else empty; written only when it changes. Lines without ZKJE pass.
void ApplyLineDiscount(db::Dataset &lines);

// Sums over a document's lines; missing columns count 0. The discount adds each line's
// SL × YJ (as money) − JE where ZK is not 100 and that is above 0; sales are SL × PFJ, SL × LSJ
// and SL × HYJ, each line rounded to PriceDecimals.
struct DocumentLineSums
{
    double sl = 0, js = 0, ss = 0, je = 0, se = 0, hj = 0, discount = 0;
    double sales[3] = {0, 0, 0};
};
DocumentLineSums SumDocumentLines(const db::Dataset &lines);

// Every quantity, price, discount and amount of every line rounded to the configured decimals
// (quantities QtyDecimals, prices PriceDecimals, discounts DiscountDecimals, amounts 2), so
// that what is stored is what the totals add up. Only values that change are written; columns the
// lines lack are passed over. The save of a kind with roundLines applies it before beforeLines.
void RoundDocumentLines(db::Dataset &lines);

// ZSL, ZJS, ZSS, ZJE, ZSE, ZHJ and ZZK of the header: the sums rounded as money, each written only
// when it differs from the stored value (or that is null). Columns the header lacks are skipped.
void WriteDocumentTotals(db::Dataset &header, const DocumentLineSums &sums);

// Writes a text column only when it differs, so an unchanged document stays unmodified; a closed
// dataset or a missing column is passed over.
void SetTextIfDifferent(db::Dataset &dataset, const QString &name, const QString &value);

// The line column a purchase price is written into and followed by: PurchasePriceTrack, DJ when
// that is not set.
QString TrackedPriceColumn();

// Refused with "请先填写[label]！" and the column for the first place whose column is empty.
Outcome RequireHeaderPlaces(const db::Dataset &header, const QList<HeaderPlace> &places);

// The text an operator is shown for a failed action: a business refusal's own message, the
// driver's text of a database error, else the exception's text.
QString ReasonOf(const std::exception &e);

// Called inside a catch block: the outcome of the document action that threw. StateChanged with
// the text for DocumentStateChanged, Refused for PostingRefused and a document cited meanwhile,
// Aborted for db::Abort, else Failed with ReasonOf. Every document action maps its errors here.
Outcome CaughtOutcome();

} // namespace lumora::documents
