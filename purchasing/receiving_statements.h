#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// Statements the receiving note's audit runs once per line: prepared once on the connection and
// executed with new bound values each time, so a long note costs one round trip per statement.
namespace lumora::purchasing::detail {

class PreparedStatement
{
public:
    PreparedStatement(const db::Connection &connection, const QString &sql);

    // Runs with the values bound in order; returns the rows affected. Failures throw DbError
    // (through the connection's error handler).
    int exec(const QVariantList &values);
    // The result of the last exec, positioned before its first row.
    QSqlQuery &result() { return m_query; }

private:
    const db::Connection &m_connection;
    QString m_sql;
    QSqlQuery m_query;
};

// "insert into TABLE (A,B,...) values (?,?,...)" for the columns.
QString InsertStatement(const QString &table, const QStringList &columns);

// The values of `columns` on the dataset's current row, in order.
QVariantList RowValues(const db::Dataset &dataset, const QStringList &columns);

} // namespace lumora::purchasing::detail
