#pragma once

#include "forms/documents/stock_posting.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace lumora::db {
class Connection;
class Dialect;
} // namespace lumora::db

// The one order in which a document action takes its row locks, whatever its kind, so that two
// actions that share rows wait for each other instead of deadlocking: headers first (the
// document's own, by its conditional state change; then the headers it cites or settles, in kind
// and number order), then drug rows by code, stock rows by key, order lines and reservation rows,
// voucher and card rows, and partner rows last. A kind's posting hook declares the rows it will
// change; the engine takes them all before the first write.
namespace lumora::documents {

// "with L(k1,…) as (values (?,…),…) select T.columns from L join table T on T.k1=L.k1 and …
// order by T.order…", locked for update on PostgreSQL: the rows of `count` keys bound in order,
// locked in the order given (the table's primary key, so that rows sharing a key prefix are
// locked in one order too). Table and columns come from the caller's fixed lists.
QString KeyedRowsQuery(const db::Dialect &dialect, const QString &table, const QStringList &keyColumns,
                       const QStringList &columns, const QStringList &orderColumns, int count);

enum class LockRank {
    Header,
    Drug,
    Stock,
    OrderLine,
    Reservation,
    Voucher,
    Partner,
};

class LockPlan
{
public:
    // The rows of `table` (declared in the catalogue) whose `keyColumns` hold `key`; a key may
    // name several rows (every line of an order by its ID).
    void add(LockRank rank, const QString &table, const QStringList &keyColumns, const QVariantList &key);
    void addHeader(const QString &kind, const QString &number);
    void addDrug(const QString &code);
    // A stock row, created empty (with the warehouse name) when the key has none yet.
    void addStock(const StockKey &key, const QString &warehouseName = {});
    // Every line of the document `number` of a line table ("DHD_MX").
    void addOrderLines(const QString &table, const QString &number);
    void addPartner(const QString &code);
    // A sales order's reservation row (KC_KCDTB of the order's key), locked in the reservation
    // rank through the poster, which holds its figures; a missing row is not created.
    void addReservation(const StockKey &key);

    bool isEmpty() const;

    // Takes every declared lock in the order above, ranks first, then table, then key; one
    // batched statement per table (in chunks for long documents): on PostgreSQL
    // "select … for update" ordered by the key. Stock rows go through the poster, which first
    // inserts the missing keys (in key order) and keeps every row's figures for its postings; the
    // reservation rows, in their rank, through the poster too, which keeps those it finds. On
    // SQLite the IMMEDIATE transaction already serialises writers, so only the poster's rows are
    // read. Returns the statements run.
    int acquire(db::Connection &connection, StockPoster &stock) const;

private:
    struct Rows
    {
        LockRank rank;
        QString table;
        QStringList keyColumns;
        QList<QVariantList> keys;
    };
    Rows &rows(LockRank rank, const QString &table, const QStringList &keyColumns);

    QList<Rows> m_rows;
    QList<StockLock> m_stock;
    QList<StockKey> m_reservations;
};

} // namespace lumora::documents
