#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace lumora::db {
class Connection;
}
namespace lumora::schema {
struct Table;
}

// Rows moved between two account sets by their declared column names: what the booking of a
// store's file and the base-data receipt both read and write.
namespace lumora::exchange {

// A row by its declared column names.
using Row = QVariantMap;

// The declared columns both sides hold. Identity columns only with `withIdentity`: a table
// replaced whole keeps the source's numbering, rows added beside the target's own leave it to
// the target.
QStringList SharedColumns(const db::Connection &source, const db::Connection &target, const schema::Table &table,
                          bool withIdentity = false);

// The columns quoted for the dialect, comma separated.
QString SelectList(const QStringList &columns);

// Reads `sql` (selecting `columns` in that order) into rows keyed by those names.
QList<Row> ReadRows(const db::Connection &connection, const QString &sql, const QVariantList &params,
                    const QStringList &columns);

// The row's values in the order of `columns`, for a bound statement.
QVariantList ValuesOf(const Row &row, const QStringList &columns);

} // namespace lumora::exchange
