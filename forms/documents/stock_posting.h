#pragma once

#include "forms/documents/row_writes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>

class QWidget;

namespace lumora::db {
class Connection;
class Dataset;
class PreparedStatement;
} // namespace lumora::db

// The one posting step of every stock-moving document: a line's quantity and value into or out
// of its stock row (KC_KCDTB) with the moving-average cost. It runs inside the document's audit
// or cancel transaction and never talks to the user.
namespace lumora::documents {

enum class StockDirection {
    In,  // KCSL, KYSL and KCJE grow by the quantity and value
    Out, // they shrink by them
};

// One stock row: owning department, warehouse, drug, batch. An empty batch is a key like any
// other.
struct StockKey
{
    QString department; // BMBM
    QString warehouse;  // CKBM
    QString drug;       // YPBM
    QString batch;      // SCPH
};

struct StockPosting
{
    StockKey key;
    QString warehouseName; // CKMC, written when the posting creates the row
    StockDirection direction = StockDirection::In;
    double quantity = 0; // base units
    double value = 0;    // at cost
    // The line's cost method (CB): "N" marks a drug not kept in stock, which is not posted.
    QString costMethod;
    // Descriptive columns written on every posting, and those written only when the posting
    // creates the row. Keys are among StockDescriptiveColumns(); values are bound. A null or
    // blank value is not written: the row keeps what it holds (a cancel of a line without a
    // location keeps the batch's location).
    QVariantMap copied;
    QVariantMap created;
    // Written only while the row's own value is empty (a transfer's receiving location keeps the
    // location the batch has there). Keys as in `copied`; a blank value is not written.
    QVariantMap whenEmpty;
    // Names the action in the refusal: "审核通过" or "取消审核".
    QString action;
    // What the refusal says would turn negative: "调出仓库当前行药品" on a transfer's sending side.
    QString subject = QStringLiteral("当前行药品");
    // A sale's outflow refuses a stopped row (ZT 1) with kStoppedRowMessage under the row's lock;
    // receipts, returns and cancels never do, since ZT stops sale only.
    bool refuseStopped = false;
    // Only the value moves (KCJE by `value`, CBJJ recomputed): the quantities stay and nothing is
    // checked against negative stock, as a cost-difference adjustment clears a residual value.
    bool valueOnly = false;
    // The quantity the row must hold under its lock before the posting (a count approved only
    // while its book stands): otherwise core::BusinessError with BookChangedMessage of KCSL.
    std::optional<double> expectedQuantity;
};

// "当前行药品的[帐面数量]发生变化，其值(即当前库存数量)为" + KCSL + "。" and the advice.
QString BookChangedMessage(double quantity);

inline const QString kStoppedRowMessage = QStringLiteral("当前行的药品已经停售！");

// A posting of the available quantity alone, as borrowed and lent drugs move: KYSL by
// `available` and the borrowed-in (JRSL) or lent-out (JCSL) quantity by `loan`, both signed;
// KCSL, KCJE and CBJJ stay as they are. Only KYSL is checked against negative stock: what is
// owed either way may go below 0.
struct AvailablePosting
{
    StockKey key;
    QString warehouseName; // CKMC of a row the posting creates
    double available = 0;  // added to KYSL
    QString loanColumn;    // "JRSL" or "JCSL"
    double loan = 0;       // added to it
    QString costMethod;    // "N": not posted
    QVariantMap copied;    // as StockPosting
    QVariantMap created;
    QString action;        // "审核通过" or "取消审核"
};

// What a reservation posting does to a sales order's reservation row.
enum class ReservationMove {
    Release, // YDSL −= q; then KYSL := 0 when YDSL fell below 0, else KYSL += q
    Restore, // its reverse: YDSL += q, KYSL −= q
};

// SCRQ YXQX YXQZ DWBM DWMC RKRQ YHRQ HWBH BZ CKMC.
const QStringList &StockDescriptiveColumns();

struct StockRules
{
    int priceDecimals = 2;
    bool allowNegativeStock = false;

    // PriceDecimals and AllowNegativeStock of the loaded settings.
    static StockRules fromSettings();
};

// A stock row to lock before the postings, with the warehouse name a missing row is created with.
struct StockLock
{
    StockKey key;
    QString warehouseName;
};

// The row's figures after a posting.
struct StockFigures
{
    double kcsl = 0, kysl = 0, kcje = 0, cbjj = 0;
    bool created = false;
};

// Posts lines to stock rows on one connection. Each posting locks its row: a missing key is first
// inserted empty (insert-or-ignore on the key), the row is then read for update, and the new
// figures are computed here and written. Every posting, and lock(), runs in the caller's open
// transaction (db::TransactionRequired without one) and raises, which dooms that transaction:
//  - core::BusinessError when the available quantity would fall below 0 and negative stock is
//    not allowed: action + "后，" + subject + "的可用库存数量(" + KYSL before + ")将为负数！";
//  - db::DbError for database failures;
//  - std::invalid_argument for a column outside StockDescriptiveColumns().
// An average cost too large for the column is stored as 0 and "[成本均价]的值[…]超出允许范围！"
// is collected in warnings(), for the caller to show once its transaction has committed.
// The statements are prepared on first use and kept for the poster's life, so one poster serves
// a whole document. lock() takes a document's rows before its postings, in key order and in a
// few batched statements; postings to those rows then only write them.
class StockPoster
{
public:
    explicit StockPoster(db::Connection &connection, StockRules rules = StockRules::fromSettings());
    ~StockPoster();
    StockPoster(const StockPoster &) = delete;
    StockPoster &operator=(const StockPoster &) = delete;

    // Inside the caller's transaction: inserts the missing rows of the keys (in key order), then
    // reads every row for update, ordered by the key, and keeps its figures for the postings.
    // Returns the statements run.
    int lock(const QList<StockLock> &rows);

    // Inside the caller's transaction: reads the reservation rows of the keys that exist for
    // update, in key order, and holds them as lock() does; a missing one is not created but
    // remembered as missing. postReservation() then moves them without reading them again.
    // Returns the statements run.
    int lockReservations(const QList<StockKey> &keys);

    // False when the line is not kept in stock (nothing is touched); otherwise the row's figures
    // after the posting.
    bool post(const StockPosting &posting, StockFigures *figures = nullptr);

    // The available-only posting, on the row lock() took or one locked now; false when the line
    // is not kept in stock. Raises as post() does; std::invalid_argument for a loan column other
    // than JRSL or JCSL.
    bool postAvailable(const AvailablePosting &posting, StockFigures *figures = nullptr);

    // Whether a row lock() took is stopped (ZT 1), for checks that must come before the posting's
    // own; false for rows it did not take.
    bool lockedRowStopped(const StockKey &key) const;
    // Inside the caller's transaction: the stop flag ZT of a row lock() took (1 stopped, 0 free),
    // held and written with the deferred writes, or at once; std::logic_error for a row it did
    // not take.
    void setStopped(const StockKey &key, bool stopped);

    // A row whose available quantity, as now stored, is below 0.
    struct NegativeRow
    {
        StockKey key;
        double available = 0; // KYSL
    };
    // Inside the caller's transaction, before it commits: the rows whose quantities post() or
    // postAvailable() moved (value-only postings and reservations aside) read back, in a few
    // batched statements, and those below 0; none, and nothing read, when negative stock is
    // allowed.
    QList<NegativeRow> negativeRows() const;

    // Inside the caller's transaction: moves the reservation row of the key (read for update, or
    // as lock() took it) by the quantity. Only an existing row moves; false when there is none. A
    // sales order's audit reserves with Restore on the rows lock() made for it.
    bool postReservation(const StockKey &key, double quantity, ReservationMove move);

    const QStringList &warnings() const { return m_warnings; }
    void clearWarnings() { m_warnings.clear(); }
    // Shows the collected warnings (caption "提示：") and forgets them.
    void showWarnings(QWidget *window);

    // From now on the postings to rows lock() took (post, postAvailable, postReservation) only
    // move the figures the poster holds; flush() writes them, one statement per set of columns
    // written (in key order, 500 rows to a statement). Rows lock() did not take are still locked
    // and written at once. The document engine defers its postings and flushes at the end of the
    // posting hooks, before the books are checked; whoever defers must flush before anything reads
    // the rows back (negativeRows() included) and before the commit.
    void deferWrites();
    // Inside the caller's transaction: the deferred writes, then none are pending. Returns the
    // statements run; a row no longer there raises db::DbError.
    int flush();
    bool hasPendingWrites() const { return !m_writes.isEmpty(); }

private:
    struct Held
    {
        double kcsl = 0, kysl = 0, kcje = 0, cbjj = 0;
        bool created = false;
        int state = 0; // ZT
        double ydsl = 0;
        double jrsl = 0, jcsl = 0;
        // The descriptive columns as stored (rows lock() took), by upper-case name.
        QVariantMap described;
    };

    db::PreparedStatement &updateStatement(const QStringList &described, const QStringList &whenEmpty = {});
    // Reads the rows (in key order) for update into m_held; `created` are the ids lock() inserted.
    int readHeld(const QList<StockLock> &sorted, const QSet<QString> &created);
    // A row lock() did not take: created when missing, then read for update.
    Held lockOne(const QVariantList &key, const QString &warehouseName);

    db::Connection &m_connection;
    StockRules m_rules;
    QStringList m_warnings;
    std::unique_ptr<db::PreparedStatement> m_insert, m_lock, m_reservationLock, m_reservationUpdate;
    // The rows lock() took, by key, with their figures as the postings leave them.
    QHash<QString, Held> m_held;
    // The reservation rows lockReservations() looked for and found missing.
    QSet<QString> m_absent;
    // The rows whose quantities moved, in the order first moved, and their ids.
    QList<StockKey> m_moved;
    QSet<QString> m_movedIds;
    void noteMoved(const StockKey &key, const QString &id);
    // By the descriptive columns the update writes besides the figures.
    std::map<QString, std::unique_ptr<db::PreparedStatement>> m_updates;
    // The available-only writes by columns.
    std::map<QString, std::unique_ptr<db::PreparedStatement>> m_availableUpdates;
    bool m_deferred = false;
    RowUpdates m_writes;
};

} // namespace lumora::documents
