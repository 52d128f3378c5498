/*
 * Writes many rows of a catalogued table in few statements, either updates collected first in
 * RowUpdates or inserts through InsertMissingRows(). Both insist on an open transaction, sort the
 * rows by primary key so that concurrent writers reach shared rows in one order, and cut them into
 * chunks that fit the connection's parameter limit. RowUpdates::set() only stores values in
 * memory; they reach the database in flush().
 */
#include "forms/documents/row_writes.h"

#include "platform/db/connection.h"
#include "platform/db/transaction_required.h"
#include "schema/catalog.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace lumora::documents {

namespace {

// Rows per statement at most, as the cached updates write them.
constexpr int kRowsPerStatement = 500;

const schema::Table &declaredTable(const QString &table)
{
    const schema::Table *t = schema::catalog().find(table);
    if (!t)
        throw std::invalid_argument("not a declared table: " + table.toStdString());
    return *t;
}

// The name the dialect's typed placeholder knows the column's type by.
QString engineTypeName(const schema::Column &column)
{
    switch (column.type) {
    case schema::ColumnType::Identity:
    case schema::ColumnType::Int: return QStringLiteral("integer");
    case schema::ColumnType::Varchar: return QStringLiteral("character varying");
    case schema::ColumnType::Numeric: return QStringLiteral("numeric");
    case schema::ColumnType::DateTime: return QStringLiteral("timestamp without time zone");
    case schema::ColumnType::Image: return QStringLiteral("bytea");
    case schema::ColumnType::Text: return QStringLiteral("text");
    case schema::ColumnType::Float: return QStringLiteral("double precision");
    }
    return {};
}

QString keyText(const QVariantList &key)
{
    QStringList parts;
    for (const QVariant &v : key)
        parts << db::convert::toText(v);
    // The separator keeps composite keys apart: ("1","23") and ("12","3") would both read "123" if
    // joined with nothing between.
    return parts.join(QChar(0x1f));
}

// Key order as both engines sort text: by the bytes of each part's UTF-8 form.
bool keyBefore(const QVariantList &a, const QVariantList &b)
{
    // The first differing part decides, so text codes "10" and "9" go in that order; when one key
    // is a prefix of the other, the shorter comes first.
    for (int i = 0; i < a.size() && i < b.size(); ++i) {
        const QByteArray x = db::convert::toText(a[i]).toUtf8(), y = db::convert::toText(b[i]).toUtf8();
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

} // namespace

RowUpdates::RowUpdates(const QString &table)
{
    const schema::Table &t = declaredTable(table);
    m_table = t.name;
    m_keys = t.keyColumns();
    if (m_keys.isEmpty())
        throw std::invalid_argument("a table without a primary key: " + table.toStdString());
}

void RowUpdates::set(const QVariantList &key, const QString &column, const QVariant &value)
{
    if (key.size() != m_keys.size())
        throw std::invalid_argument("a row's key needs one value per key column");
    const QString id = keyText(key);
    auto it = m_rows.find(id);
    if (it == m_rows.end())
        it = m_rows.insert(id, Row{key, {}});
    // Upper-casing makes "sl" and "SL" one column. Whether the table declares it is checked only
    // in flush().
    it->values[column.toUpper()] = value;
}

void RowUpdates::clear()
{
    m_rows.clear();
}

int RowUpdates::flush(db::Connection &connection)
{
    db::RequireTransaction(connection, "RowUpdates::flush");
    if (m_rows.isEmpty())
        return 0;
    const schema::Table &table = declaredTable(m_table);
    const db::Dialect &dialect = connection.dialect();

    // One statement sets the same columns in each of its rows, so rows are split by column set:
    // two rows setting A and B and one setting only A make two groups. The groups point into
    // m_rows, which must stay unchanged until the last statement has run.
    std::map<QStringList, std::vector<const Row *>> shapes;
    for (const Row &row : std::as_const(m_rows)) {
        QStringList columns;
        for (const auto &[column, value] : row.values)
            columns << column;
        shapes[columns].push_back(&row);
    }
    QStringList keyMarks;
    for (const QString &k : m_keys)
        keyMarks << dialect.typedParameter(engineTypeName(*table.column(k)));

    int statements = 0;
    for (auto &[columns, rows] : shapes) {
        std::sort(rows.begin(), rows.end(), [](const Row *a, const Row *b) { return keyBefore(a->key, b->key); });
        QStringList marks = keyMarks;
        for (const QString &c : columns) {
            const schema::Column *declared = table.column(c);
            if (!declared)
                throw std::invalid_argument("not a column of " + m_table.toStdString() + ": " + c.toStdString());
            marks << dialect.typedParameter(engineTypeName(*declared));
        }
        const int perRow = int(marks.size());
        // With 2 key and 3 value columns a row takes 5 parameters: a limit of 999 gives chunks of
        // 199, so 450 rows go as 199, 199 and 52; a limit of 65535 would allow 13107 and is capped
        // at 500. The lower bound of 1 keeps the loop advancing.
        const int chunk = std::clamp(connection.parameterLimit() / perRow, 1, kRowsPerStatement);
        for (size_t from = 0; from < rows.size(); from += size_t(chunk)) {
            const int count = int(std::min(rows.size() - from, size_t(chunk)));
            QVariantList params;
            params.reserve(count * perRow);
            for (size_t i = from; i < from + size_t(count); ++i) {
                // Must match the order of `marks`: key values first, then the values in the map's
                // column order, which is also the order of `columns`.
                params += rows[i]->key;
                for (const auto &[column, value] : rows[i]->values)
                    params << value;
            }
            const int written =
                connection.execute(dialect.updateRows(m_table, m_keys, columns, marks, count), params);
            ++statements;
            // A shortfall, say 198 rows written of 199, reports the difference of 1 and stops
            // before later chunks.
            if (written != count)
                throw db::DbError(QStringLiteral("表[%1]有%2条记录写入失败").arg(m_table).arg(count - written));
        }
    }
    // Reached only when every statement succeeded; after a throw the values are still held.
    m_rows.clear();
    return statements;
}

int InsertMissingRows(db::Connection &connection, const QString &table, const QStringList &columns,
                      QList<QVariantList> rows)
{
    db::RequireTransaction(connection, "InsertMissingRows");
    const schema::Table &declared = declaredTable(table);
    const QStringList keys = declared.keyColumns();
    if (keys.isEmpty() || columns.size() < keys.size())
        throw std::invalid_argument("a table without a primary key: " + table.toStdString());
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (columns.at(i).compare(keys.at(i), Qt::CaseInsensitive) != 0)
            throw std::invalid_argument("the columns must begin with the key of " + table.toStdString());
    for (const QString &c : columns)
        if (!declared.column(c))
            throw std::invalid_argument("not a column of " + table.toStdString() + ": " + c.toStdString());
    // Comes after the checks, so a wrong column list throws even when there is nothing to insert.
    if (rows.isEmpty())
        return 0;
    const int keyCount = int(keys.size());
    // Comparing the leading keyCount values is enough because the checks above ensure that the
    // columns begin with the key.
    std::sort(rows.begin(), rows.end(), [keyCount](const QVariantList &a, const QVariantList &b) {
        return keyBefore(a.mid(0, keyCount), b.mid(0, keyCount));
    });
    const db::Dialect &dialect = connection.dialect();
    QStringList quotedKeys;
    for (const QString &k : keys)
        quotedKeys << dialect.quote(declared.column(k)->name);
    const int perRow = int(columns.size());
    const int chunk = std::clamp(connection.parameterLimit() / perRow, 1, kRowsPerStatement);
    int statements = 0;
    for (qsizetype from = 0; from < rows.size(); from += chunk) {
        const qsizetype count = std::min<qsizetype>(rows.size() - from, chunk);
        QVariantList params;
        params.reserve(count * perRow);
        for (qsizetype i = from; i < from + count; ++i) {
            if (rows.at(i).size() != perRow)
                throw std::invalid_argument("a row needs one value per column");
            params += rows.at(i);
        }
        // A key already stored, or repeated within `rows`, is skipped without error, so the
        // affected count is not compared with `count` as in flush(); the result counts statements,
        // not inserted rows.
        connection.execute(dialect.insertRows(declared.name, columns, int(count))
                               + QStringLiteral(" on conflict(%1) do nothing").arg(quotedKeys.join(QLatin1Char(','))),
                           params);
        ++statements;
    }
    return statements;
}

} // namespace lumora::documents
