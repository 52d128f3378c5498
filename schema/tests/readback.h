#pragma once

#include "platform/db/connection.h"
#include "schema/table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <ostream>

namespace lumora::schema::test {

// A column as a TB_MX/GG_TB_MX row describes it.
struct Described
{
    QString name;
    QString lx;
    int kd = 0;
    int xsw = 0;
    QString allowNull;
    QString mr;

    bool operator==(const Described &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Described &d);

// What the declaration says a table's catalogue rows must be.
QList<Described> expectedRows(const Table &table);
// The column rows of one table in mxTable, by XH.
QList<Described> readRows(const db::Connection &conn, const QString &mxTable, const QString &table);

// Every table the database holds, lower case and sorted (engine bookkeeping tables left out).
QStringList tablesIn(const db::Connection &conn);
// Column sets of the unique constraints and indexes of a SQLite table, lower case.
QList<QStringList> sqliteUniqueKeys(const db::Connection &conn, const QString &table);

// Checks through the engine's own catalogue that the table was created as the rows describe:
// column order, types, widths, nullability and the primary key.
void expectCreatedAsDescribed(const db::Connection &conn, const QString &table,
                              const QList<Described> &rows);

QStringList lower(const QStringList &names);

// Every row of a query, read to the end first: a PostgreSQL result streams, so no other
// statement may run on the connection while one is being read.
QList<QVariantList> fetchAll(const db::Connection &conn, const QString &sql, const QVariantList &params = {});

} // namespace lumora::schema::test
