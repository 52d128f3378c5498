#pragma once

#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "schema/table.h"

#include <QStringList>

namespace lumora::schema {

// The create table statement followed by one statement per extra index.
QStringList createTableStatements(const Table &table, const db::Dialect &dialect);

// The engine's type of a declared column (identity as its plain integer).
QString columnTypeSql(const Column &column, const db::Dialect &dialect);

// Creates every declared table of the scope in one transaction. Throws DbError naming the table
// that failed; nothing is left created then.
void createTables(db::Connection &conn, Scope scope);

// Creates the given tables in one transaction (createTables for a chosen set).
void createTables(db::Connection &conn, const QList<const Table *> &tables);

} // namespace lumora::schema
