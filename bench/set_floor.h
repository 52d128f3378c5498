#pragma once
// What the set-based floors share: the least a posting needs when every table is read once
// (locked, by its keys) and written back once (one multi-row update, insert or delete), through
// the statements the dialect builds for cached updates and the keyed read of the lock plan.
// Long lists go in chunks (ChunkRows).
#include "forms/documents/locks.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <vector>

namespace lumora::bench {

using Row = QVariantList;
using Rows = std::vector<Row>;

// Rows of a keyed read by their key's text ("01|0101|D000001|P1").
using KeyedRows = QHash<QString, Row>;

inline QString KeyText(const Row &key)
{
    QStringList parts;
    for (const QVariant &v : key)
        parts << db::convert::toText(v);
    return parts.join(QLatin1Char('|'));
}

// How many rows of `perRow` values one statement binds: within the engine's limit, and at most
// 500 on PostgreSQL as cached updates write them. On SQLite binding costs more per parameter the
// more parameters one statement holds (10 000 price rows: 5.5 s in one update, 250 ms in 500s,
// 170 ms in 100s), so a chunk there is 100 rows.
inline int ChunkRows(const db::Connection &c, qsizetype perRow)
{
    const int most = c.engine() == db::Engine::SQLite ? 100 : 500;
    return std::clamp(int(c.parameterLimit() / std::max<qsizetype>(1, perRow)), 1, most);
}

// The typed placeholders of a values list for `columns` of `table`, from the connection's kept
// catalogue, so that a timed run sends no catalogue query after the first.
inline QStringList TypedMarks(db::Connection &c, const QString &table, const QStringList &columns)
{
    const QHash<QString, QString> types = c.tableInfo(table).columnTypes;
    QStringList marks;
    for (const QString &col : columns)
        marks << c.dialect().typedParameter(types.value(col.toLower()));
    return marks;
}

// The `columns` of the rows of `table` whose `keyColumns` hold each of `keys`, locked for update
// on PostgreSQL, in key order: one statement per chunk.
inline KeyedRows LockedRows(db::Connection &c, const QString &table, const QStringList &keyColumns,
                            const QStringList &columns, const Rows &keys)
{
    KeyedRows found;
    const int chunk = ChunkRows(c, keyColumns.size());
    for (size_t from = 0; from < keys.size(); from += size_t(chunk)) {
        const size_t n = std::min(keys.size() - from, size_t(chunk));
        QVariantList params;
        for (size_t i = from; i < from + n; ++i)
            params += keys[i];
        const QString sql =
            documents::KeyedRowsQuery(c.dialect(), table, keyColumns, keyColumns + columns, keyColumns, int(n));
        c.read(sql, params, [&](QSqlQuery &q) {
            while (q.next()) {
                Row key, values;
                for (qsizetype i = 0; i < keyColumns.size(); ++i)
                    key << q.value(int(i));
                for (qsizetype i = 0; i < columns.size(); ++i)
                    values << q.value(int(keyColumns.size() + i));
                found.insert(KeyText(key), values);
            }
        });
    }
    return found;
}

// Each row (its keys, then its columns) written over the row of `table` with those keys: one
// "update … from (values …)" per chunk. Returns the rows it changed.
inline int UpdateRows(db::Connection &c, const QString &table, const QStringList &keyColumns,
                      const QStringList &columns, const Rows &rows)
{
    if (rows.empty())
        return 0;
    const QStringList marks = TypedMarks(c, table, keyColumns + columns);
    const int chunk = ChunkRows(c, marks.size());
    int changed = 0;
    for (size_t from = 0; from < rows.size(); from += size_t(chunk)) {
        const size_t n = std::min(rows.size() - from, size_t(chunk));
        QVariantList params;
        for (size_t i = from; i < from + n; ++i)
            params += rows[i];
        changed += c.execute(c.dialect().updateRows(table, keyColumns, columns, marks, int(n)), params);
    }
    return changed;
}

// The rows (one value per column each) inserted by one statement per chunk; `tail` follows the
// values ("on conflict(BMBM,YPBM) do nothing").
inline void InsertRows(db::Connection &c, const QString &table, const QStringList &columns, const Rows &rows,
                       const QString &tail = {})
{
    const int chunk = ChunkRows(c, columns.size());
    for (size_t from = 0; from < rows.size(); from += size_t(chunk)) {
        const size_t n = std::min(rows.size() - from, size_t(chunk));
        QVariantList params;
        for (size_t i = from; i < from + n; ++i)
            params += rows[i];
        c.execute(c.dialect().insertRows(table, columns, int(n)) + tail, params);
    }
}

// The rows of `table` with each of `keys` deleted by one statement per chunk.
inline void DeleteRows(db::Connection &c, const QString &table, const QStringList &keyColumns, const Rows &keys)
{
    if (keys.empty())
        return;
    const QStringList marks = TypedMarks(c, table, keyColumns);
    const int chunk = ChunkRows(c, marks.size());
    for (size_t from = 0; from < keys.size(); from += size_t(chunk)) {
        const size_t n = std::min(keys.size() - from, size_t(chunk));
        QVariantList params;
        for (size_t i = from; i < from + n; ++i)
            params += keys[i];
        c.execute(c.dialect().deleteRows(table, keyColumns, marks, int(n)), params);
    }
}

// A query's rows, each as its columns' values.
inline Rows ReadRows(db::Connection &c, const QString &sql, const QVariantList &params = {})
{
    Rows rows;
    c.read(sql, params, [&](QSqlQuery &q) {
        const int n = q.record().count();
        while (q.next()) {
            Row r;
            for (int i = 0; i < n; ++i)
                r << q.value(i);
            rows.push_back(std::move(r));
        }
    });
    return rows;
}

} // namespace lumora::bench
