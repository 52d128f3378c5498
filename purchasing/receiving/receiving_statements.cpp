/*
 * Builds parameterized insert statements and the value lists to bind to them; giving both
 * functions the same column list keeps each placeholder matched to its value.
 */
#include "purchasing/receiving/receiving_statements.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"

namespace lumora::purchasing::detail {

QString InsertStatement(const QString &table, const QStringList &columns)
{
    QStringList quoted, marks;
    for (const QString &c : columns) {
        quoted << db::Dialect::quote(c);
        marks << QStringLiteral("?");
    }
    // Columns A and B give two quoted names and the marks ?,? in list order.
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
