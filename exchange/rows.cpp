/*
 * Carries rows between two databases through the columns both have. SharedColumns fixes the list,
 * SelectList selects by it, ReadRows keys values by it and ValuesOf lays them out for an insert,
 * so one list in one order must serve all stages.
 */
#include "exchange/rows.h"

#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "schema/table.h"

#include <QSqlQuery>

namespace lumora::exchange {

QStringList SharedColumns(const db::Connection &source, const db::Connection &target, const schema::Table &table,
                          bool withIdentity)
{
    const db::Connection::TableInfo from = source.tableInfo(table.name);
    const db::Connection::TableInfo to = target.tableInfo(table.name);
    QStringList columns;
    for (const schema::Column &c : table.columns) {
        if (c.type == schema::ColumnType::Identity && !withIdentity)
            continue;
        // The lookup is in lower case, but the declared spelling is returned, and row keys follow
        // it.
        const QString lower = c.name.toLower();
        if (from.columnTypes.contains(lower) && to.columnTypes.contains(lower))
            columns << c.name;
    }
    return columns;
}

QString SelectList(const QStringList &columns)
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted << db::Dialect::quote(c);
    return quoted.join(QLatin1Char(','));
}

QList<Row> ReadRows(const db::Connection &connection, const QString &sql, const QVariantList &params,
                    const QStringList &columns)
{
    QList<Row> rows;
    connection.read(sql, params, [&](QSqlQuery &q) {
        while (q.next()) {
            Row row;
            for (int i = 0; i < columns.size(); ++i)
                row.insert(columns[i], q.value(i));
            rows << row;
        }
    });
    return rows;
}

QVariantList ValuesOf(const Row &row, const QStringList &columns)
{
    QVariantList values;
    values.reserve(columns.size());
    // A column the row lacks gives an invalid QVariant, so the number of values still matches the
    // placeholders.
    for (const QString &c : columns)
        values << row.value(c);
    return values;
}

} // namespace lumora::exchange
