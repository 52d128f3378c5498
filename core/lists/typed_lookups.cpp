#include "core/lists/typed_lookups.h"

#include "platform/db/dialect.h"

#include <QStringList>

namespace lumora::core {

SqlCondition TypedTextCondition(const db::Dialect &dialect, const QString &text, unsigned columns,
                                const QString &alias)
{
    const struct
    {
        TypedColumn flag;
        const char *column;
        bool whole;
    } known[] = {
        {TypedCode, "BM", true},         {TypedBarcode, "TM", true},     {TypedInitials, "JP", false},
        {TypedName, "MC", false},        {TypedApproval, "PZWH", false}, {TypedPhone, "DH", false},
        {TypedMobile, "SJ", false},
    };
    const QString anywhere = QLatin1Char('%') + db::LikeEscaped(text) + QLatin1Char('%');
    QStringList tests;
    QVariantList params;
    for (const auto &k : known) {
        if (!(columns & k.flag))
            continue;
        const QString column = alias + QLatin1String(k.column);
        if (k.whole) {
            tests << column + QStringLiteral("=?");
            params << text;
        } else {
            tests << dialect.likeTest(column);
            params << anywhere;
        }
    }
    if (tests.isEmpty())
        return {};
    return SqlCondition(QLatin1Char('(') + tests.join(QStringLiteral(" or ")) + QLatin1Char(')'), params);
}

namespace {

SqlCondition typedQuery(const QString &select, const QString &order, const db::Dialect &dialect, const QString &text,
                        unsigned columns, bool enabledOnly)
{
    SqlCondition condition = TypedTextCondition(dialect, text, columns);
    if (enabledOnly)
        condition.andAlso(QStringLiteral("QY_FLAG=?"), {QStringLiteral("T")});
    return SqlCondition(select + PrependWhere(condition.sql) + order, condition.params);
}

} // namespace

SqlCondition TypedDrugQuery(const db::Dialect &dialect, const QString &text, unsigned columns, bool enabledOnly)
{
    return typedQuery(QStringLiteral("select * from BM_YP"), QStringLiteral(" order by LB,BM"), dialect, text, columns,
                      enabledOnly);
}

SqlCondition TypedPartnerQuery(const db::Dialect &dialect, const QString &text, unsigned columns, bool enabledOnly)
{
    return typedQuery(QStringLiteral("select * from BM_WLDW"), QStringLiteral(" order by BM"), dialect, text, columns,
                      enabledOnly);
}

} // namespace lumora::core
