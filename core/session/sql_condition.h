#pragma once

#include <QString>
#include <QVariantList>

namespace lumora::core {

// A WHERE condition with its values: "?" placeholders, bound in the order they appear. Empty
// means "no condition". Written without a leading "and".
struct SqlCondition
{
    QString sql;
    QVariantList params;

    SqlCondition() = default;
    SqlCondition(const QString &text, const QVariantList &values = {}) : sql(text), params(values) {}

    bool isEmpty() const { return sql.trimmed().isEmpty(); }
    // Joins with "and"; both sides are parenthesised, so an "or" inside either stays inside.
    SqlCondition &andAlso(const SqlCondition &other);
    SqlCondition &andAlso(const QString &text, const QVariantList &values = {})
    {
        return andAlso(SqlCondition(text, values));
    }
};

// " where " + condition, for a condition that may begin with "and" (any letter case; the three
// letters are dropped, the blank behind them kept). An empty or blank condition leaves the
// clause as it was.
void PrependWhere(const QString &condition, QString &clause);
QString PrependWhere(const QString &condition);

} // namespace lumora::core
