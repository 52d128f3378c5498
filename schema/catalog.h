#pragma once

#include "platform/db/dataset.h"
#include "schema/table.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumora::schema {

// Every declared table, ordered by scope and id.
class Catalog
{
public:
    explicit Catalog(QList<Table> tables);

    const QList<Table> &all() const { return m_tables; }
    // The scope's tables in id order.
    QList<const Table *> tables(Scope scope) const;
    // Case-insensitive; nullptr when no such table is declared.
    const Table *find(const QString &name) const;

private:
    QList<Table> m_tables;
    QHash<QString, qsizetype> m_byName;
};

// The catalogue of the whole system, built from each subsystem's declarations on first use.
const Catalog &catalog();

// A declared column's text width (varchar columns only) and caption (its description, else its
// name), for the datasets' width check (db::SetColumnInfoLookup); empty when not declared.
db::ColumnInfo columnInfo(const QString &table, const QString &column);

// Whether the column is declared secret. A column the table does not declare (a join's or a
// memory dataset's column, a calculated one; an empty or undeclared table) counts as secret when
// any declared secret column has that name.
bool isSecretColumn(const QString &table, const QString &column);

// What is wrong with the declarations, one message per fault; empty when they are sound.
QStringList validate(const QList<Table> &tables);

// The catalogue's LX text for a type ("identity", "varchar", ...).
QString typeName(ColumnType type);

} // namespace lumora::schema
