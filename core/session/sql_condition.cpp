/*
 * Combines SQL conditions while keeping each value list in step with its placeholders.
 */
#include "core/session/sql_condition.h"

namespace lumora::core {

SqlCondition &SqlCondition::andAlso(const SqlCondition &other)
{
    if (other.isEmpty())
        return *this;
    if (isEmpty()) {
        sql = other.sql.trimmed();
        params = other.params;
        return *this;
    }
    // Values are appended in the order of the text: a=? or b=? with 1, 2 joined to c=? with 3
    // gives (a=? or b=?) and (c=?) with 1, 2, 3.
    sql = QLatin1Char('(') + sql.trimmed() + QStringLiteral(") and (") + other.sql.trimmed() + QLatin1Char(')');
    params += other.params;
    return *this;
}

void PrependWhere(const QString &condition, QString &clause)
{
    QString rest = condition.trimmed();
    if (rest.isEmpty())
        return;
    if (rest.left(3).toLower() == QLatin1String("and"))
        rest = rest.mid(3);
    clause = QStringLiteral(" where ") + rest;
}

QString PrependWhere(const QString &condition)
{
    QString clause;
    PrependWhere(condition, clause);
    return clause;
}

} // namespace lumora::core
