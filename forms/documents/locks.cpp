/*
 * Collects the rows a document action will change and then locks them in one fixed order.
 * Declarations only fill lists; the database is first touched in acquire, which sorts the generic
 * row groups by rank and table and slots the poster's stock and reservation rows in between. Each
 * generic group becomes one or more keyed select statements, issued only on PostgreSQL. Two plans
 * that declare the same rows in a different sequence therefore still lock them alike.
 */
#include "forms/documents/locks.h"

#include "forms/documents/kinds.h"
#include "platform/db/connection.h"
#include "platform/db/transaction_required.h"
#include "schema/catalog.h"

#include <QSqlQuery>

#include <algorithm>
#include <stdexcept>

namespace lumora::documents {

namespace {

// Rows per batched statement at most, within the engine's parameter limit too: a document of up
// to this many lines takes each table's locks in one statement.
constexpr int kRowsPerStatement = 500;

// Key order as both engines sort text: by the bytes of its UTF-8 form.
bool keyBefore(const QVariantList &a, const QVariantList &b)
{
    // Numbers compare as text too, so "10" comes before "9". QString's own comparison works on
    // UTF-16 units and would place characters beyond the basic plane differently.
    for (int i = 0; i < a.size() && i < b.size(); ++i) {
        const QByteArray x = db::convert::toText(a[i]).toUtf8(), y = db::convert::toText(b[i]).toUtf8();
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

const schema::Table &declaredTable(const QString &table)
{
    const schema::Table *t = schema::catalog().find(table);
    if (!t)
        throw db::DbError(QStringLiteral("表[%1]不存在").arg(table));
    return *t;
}

// The key columns, then the rest of the primary key: one order for every row the key names.
QStringList lockOrder(const schema::Table &table, const QStringList &keyColumns)
{
    // With ID as the key column and a primary key of ID and XH, the result is ID, XH. Ordering by
    // ID alone would leave the lines of one document in no fixed order.
    QStringList order = keyColumns;
    for (const QString &k : table.keyColumns())
        if (!order.contains(k, Qt::CaseInsensitive))
            order << k;
    return order;
}

} // namespace

QString KeyedRowsQuery(const db::Dialect &dialect, const QString &table, const QStringList &keyColumns,
                       const QStringList &columns, const QStringList &orderColumns, int count)
{
    QStringList keys, joins, order, selected;
    for (const QString &k : keyColumns) {
        keys << db::Dialect::quote(k);
        joins << QStringLiteral("T.%1=L.%1").arg(db::Dialect::quote(k));
    }
    for (const QString &o : orderColumns)
        order << QStringLiteral("T.") + db::Dialect::quote(o);
    for (const QString &c : columns)
        selected << QStringLiteral("T.") + db::Dialect::quote(c);
    // Two key columns and a count of 3 give (?,?),(?,?),(?,?), so the caller binds six values, key
    // after key. The table name goes in as passed, already quoted, while column names are quoted
    // here.
    const QString one = QLatin1Char('(') + QStringList(keyColumns.size(), QStringLiteral("?")).join(QLatin1Char(','))
                        + QLatin1Char(')');
    // A join on the key list finds each row through the key's index on both engines; an IN list
    // of rows would scan the table on SQLite.
    QString sql = QStringLiteral("with L(%1) as (values %2) select %3 from L join %4 T on %5 order by %6")
                      .arg(keys.join(QLatin1Char(',')), QStringList(count, one).join(QLatin1Char(',')),
                           selected.join(QLatin1Char(',')), table, joins.join(QStringLiteral(" and ")),
                           order.join(QLatin1Char(',')));
    // Only T has stored rows to lock; L is just the list of bound values.
    if (!dialect.forUpdate().isEmpty())
        sql += dialect.forUpdate() + QStringLiteral(" of T");
    return sql;
}

LockPlan::Rows &LockPlan::rows(LockRank rank, const QString &table, const QStringList &keyColumns)
{
    // Groups match on the exact key columns, so one table addressed by two different sets gets two
    // groups. The returned reference holds only until the next group is appended.
    for (Rows &r : m_rows)
        if (r.rank == rank && r.table.compare(table, Qt::CaseInsensitive) == 0 && r.keyColumns == keyColumns)
            return r;
    // Upper case keeps the table order in acquire independent of how a caller spelled the name.
    m_rows.push_back(Rows{rank, table.toUpper(), keyColumns, {}});
    return m_rows.last();
}

void LockPlan::add(LockRank rank, const QString &table, const QStringList &keyColumns, const QVariantList &key)
{
    if (rank == LockRank::Stock)
        throw std::invalid_argument("stock rows are declared with addStock");
    if (key.size() != keyColumns.size() || key.isEmpty())
        throw std::invalid_argument("a lock's key needs one value per key column");
    Rows &r = rows(rank, table, keyColumns);
    QVariantList text;
    // Keys are compared as text, so values of different variant types with the same text count as
    // one key.
    for (const QVariant &v : key)
        text << db::convert::toText(v);
    if (!r.keys.contains(text))
        r.keys << text;
}

void LockPlan::addHeader(const QString &kind, const QString &number)
{
    add(LockRank::Header, HeaderTableOf(kind), {QStringLiteral("ID")}, {number});
}

void LockPlan::addDrug(const QString &code)
{
    add(LockRank::Drug, QStringLiteral("BM_YP"), {QStringLiteral("BM")}, {code});
}

void LockPlan::addStock(const StockKey &key, const QString &warehouseName)
{
    m_stock << StockLock{key, warehouseName};
}

void LockPlan::addOrderLines(const QString &table, const QString &number)
{
    // A blank number, as when no order is cited, declares nothing; otherwise the number is used
    // untrimmed.
    if (!number.trimmed().isEmpty())
        add(LockRank::OrderLine, table, {QStringLiteral("ID")}, {number});
}

void LockPlan::addPartner(const QString &code)
{
    add(LockRank::Partner, QStringLiteral("BM_WLDW"), {QStringLiteral("BM")}, {code});
}

void LockPlan::addReservation(const StockKey &key)
{
    m_reservations << key;
}

bool LockPlan::isEmpty() const
{
    return m_rows.isEmpty() && m_stock.isEmpty() && m_reservations.isEmpty();
}

int LockPlan::acquire(db::Connection &connection, StockPoster &stock) const
{
    // Locks taken outside a transaction would be gone before the first write.
    db::RequireTransaction(connection, "LockPlan::acquire");
    QList<Rows> ordered = m_rows;
    // Stable, so groups of equal rank and table, differing only in key columns, keep the sequence
    // in which they were declared.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Rows &a, const Rows &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.table.toUtf8() < b.table.toUtf8();
    });
    const bool rowLocks = connection.dialect().isPostgres();
    int statements = 0;
    // Starting as taken when nothing is declared spares the poster a call with an empty list.
    bool stockTaken = m_stock.isEmpty();
    auto takeStock = [&] {
        if (!stockTaken)
            statements += stock.lock(m_stock);
        stockTaken = true;
    };
    bool reservationsTaken = m_reservations.isEmpty();
    auto takeReservations = [&] {
        // Stock ranks before reservations, so it is taken here even if no generic group has
        // triggered it yet.
        takeStock();
        if (!reservationsTaken)
            statements += stock.lockReservations(m_reservations);
        reservationsTaken = true;
    };
    for (const Rows &r : ordered) {
        // With drug, order line and partner groups, the drugs are locked first, stock just before
        // the order lines, and reservations just before the partners.
        if (r.rank > LockRank::Stock)
            takeStock();
        if (r.rank >= LockRank::Reservation)
            takeReservations();
        // This comes after the poster's calls because SQLite still needs those rows read. The
        // catalogue lookup below thus runs on PostgreSQL only.
        if (!rowLocks)
            continue;
        QList<QVariantList> keys = r.keys;
        std::sort(keys.begin(), keys.end(), keyBefore);
        const schema::Table &table = declaredTable(r.table);
        const QStringList order = lockOrder(table, r.keyColumns);
        // At a limit of 999 parameters, two key columns allow 499 keys per statement, while one
        // column is capped at 500. The lower bound of 1 keeps the loop advancing.
        const int chunk =
            std::clamp(connection.parameterLimit() / int(std::max<qsizetype>(1, r.keyColumns.size())), 1, kRowsPerStatement);
        // Chunks are cut from the sorted keys, so splitting preserves the lock order: 1200 keys at
        // 500 each run as 500, 500 and 200.
        for (int from = 0; from < keys.size(); from += chunk) {
            const int count = std::min<int>(chunk, keys.size() - from);
            QVariantList params;
            // Appending a list to a list adds its values singly, which matches the flat run of
            // placeholders.
            for (int i = from; i < from + count; ++i)
                params << keys[i];
            // Through the statement cache: the same document locks the same shapes every time.
            connection.read(KeyedRowsQuery(connection.dialect(), db::Dialect::quote(table.name), r.keyColumns,
                                           r.keyColumns, order, count),
                            params, [](QSqlQuery &) {});
            // The row handler is empty because the select is run for its locks; a declared key
            // that matches no row passes without notice.
            ++statements;
        }
    }
    // Covers plans whose last generic group ranks before stock or reservations, or that have no
    // generic group at all.
    takeReservations();
    return statements;
}

} // namespace lumora::documents
