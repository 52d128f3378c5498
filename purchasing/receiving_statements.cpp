/*
 * Keeps SQL text and bound values in step: InsertStatement writes one placeholder per column and
 * RowValues reads the current row in the same order, so both must be given the same column list.
 * PreparedStatement holds the connection by reference, so the connection must outlive it.
 */
#include "purchasing/receiving_statements.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"

namespace lumora::purchasing::detail {

PreparedStatement::PreparedStatement(const db::Connection &connection, const QString &sql)
    : m_connection(connection), m_sql(sql), m_query(connection.database())
{
    if (!m_query.prepare(sql))
        m_connection.fail(m_query.lastError(), sql);
}

int PreparedStatement::exec(const QVariantList &values)
{
    // Values go by position from 0, so they must follow the order of the question marks.
    for (qsizetype i = 0; i < values.size(); ++i)
        m_query.bindValue(int(i), db::Connection::bindable(values.at(i)));
    if (!m_query.exec())
        m_connection.fail(m_query.lastError(), m_sql);
    // Qt gives -1 when the number cannot be determined.
    return m_query.numRowsAffected();
}

QString InsertStatement(const QString &table, const QStringList &columns)
{
    QStringList quoted, marks;
    for (const QString &c : columns) {
        quoted << db::Dialect::quote(c);
        marks << QStringLiteral("?");
    }
    return QStringLiteral("insert into %1 (%2) values (%3)")
        .arg(db::Dialect::quote(table), quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

QVariantList RowValues(const db::Dataset &dataset, const QStringList &columns)
{
    QVariantList values;
    values.reserve(columns.size());
    for (const QString &c : columns)
        values << dataset.FieldByName(c).Value();
    return values;
}

} // namespace lumora::purchasing::detail
