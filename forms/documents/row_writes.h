#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <map>

namespace lumora::db {
class Connection;
}

// What a posting writes to the rows it holds, kept until the end of the posting and then written
// in a few multi-row statements (Dialect::updateRows), so that a document of any length costs the
// same round trips.
namespace lumora::documents {

// Column values for rows of one declared table, found by its primary key. A later value of a
// row's column replaces the earlier one. flush() groups the rows by the columns they set, sorts
// each group by key (the lock order) and writes it in statements of at most 500 rows within the
// engine's parameter limit; a row the statement did not reach (deleted meanwhile) raises
// db::DbError, which dooms the caller's transaction.
class RowUpdates
{
public:
    // The table's key columns come from the catalogue; std::invalid_argument for a table not
    // declared or one without a primary key.
    explicit RowUpdates(const QString &table);

    // The key's values in the primary key's order. Columns must be declared on the table.
    void set(const QVariantList &key, const QString &column, const QVariant &value);
    bool isEmpty() const { return m_rows.isEmpty(); }
    int rowCount() const { return int(m_rows.size()); }
    const QString &table() const { return m_table; }

    // Inside the caller's transaction (db::TransactionRequired without one): writes and forgets
    // what was set. Returns the statements run.
    int flush(db::Connection &connection);
    void clear();

private:
    struct Row
    {
        QVariantList key;
        std::map<QString, QVariant> values; // by upper-case column, so a shape is its ordered names
    };

    QString m_table;
    QStringList m_keys;
    QHash<QString, Row> m_rows;
};

// Inserts the rows whose primary key the table does not hold yet and leaves the others as they
// are, in multi-row statements of at most 500 rows in key order, inside the caller's transaction.
// `columns` must begin with the table's key columns; each row has one value per column. Returns
// the statements run.
int InsertMissingRows(db::Connection &connection, const QString &table, const QStringList &columns,
                      QList<QVariantList> rows);

} // namespace lumora::documents
