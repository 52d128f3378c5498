#pragma once

#include <QSqlDatabase>

struct sqlite3;
struct pg_conn;

// The drivers' own handles, for what QtSql does not offer. Null when the connection is not open
// or is of the other engine.
namespace lumora::db {

sqlite3 *sqliteHandle(const QSqlDatabase &db);
pg_conn *postgresHandle(const QSqlDatabase &db);

} // namespace lumora::db
