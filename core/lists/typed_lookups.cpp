#include "core/lists/typed_lookups.h"

#include "platform/db/dialect.h"
#include "schema/catalog.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>

namespace lumora::core {

namespace {

const struct
{
    TypedColumn flag;
    const char *column;
    bool whole;
} kTypedColumns[] = {
    {TypedCode, "BM", true},         {TypedBarcode, "TM", true},     {TypedInitials, "JP", false},
    {TypedName, "MC", false},        {TypedApproval, "PZWH", false}, {TypedPhone, "DH", false},
    {TypedMobile, "SJ", false},
};
constexpr int kTypedColumnCount = int(std::size(kTypedColumns));

// The widest text the catalogue lets a column of that name hold in any table: no longer text can
// equal a value or lie inside one. Unbounded text bounds nothing; numbers and dates of the same
// name (SJ is a time in some tables) hold no long text.
int widestDeclared(const QString &column)
{
    int widest = 0;
    for (const schema::Table &t : schema::catalog().all())
        if (const schema::Column *c = t.column(column)) {
            if (c->type == schema::ColumnType::Text)
                return INT_MAX;
            if (c->type == schema::ColumnType::Varchar)
                widest = qMax(widest, c->width);
        }
    return widest > 0 ? widest : INT_MAX;
}

bool fitsColumn(const QString &text, int column)
{
    static const auto widths = [] {
        std::array<int, kTypedColumnCount> w{};
        for (int i = 0; i < kTypedColumnCount; ++i)
            w[i] = widestDeclared(QLatin1String(kTypedColumns[i].column));
        return w;
    }();
    const int width = widths[column];
    if (text.size() <= width)
        return true;
    // Characters, as the columns count them: a pair of surrogates is one.
    return text.size() - std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); }) <= width;
}

} // namespace

SqlCondition TypedTextCondition(const db::Dialect &dialect, const QString &text, unsigned columns,
                                const QString &alias)
{
    QString anywhere;
    QStringList tests;
    QVariantList params;
    bool searched = false;
    for (int i = 0; i < kTypedColumnCount; ++i) {
        const auto &k = kTypedColumns[i];
        if (!(columns & k.flag))
            continue;
        searched = true;
        // A scanned run longer than the column finds nothing there, and is never made into a
        // pattern longer than the driver takes.
        if (!fitsColumn(text, i))
            continue;
        if (!k.whole && anywhere.isEmpty())
            anywhere = QLatin1Char('%') + db::LikeEscaped(text) + QLatin1Char('%');
        const QString column = alias + QLatin1String(k.column);
        if (k.whole) {
            tests << column + QStringLiteral("=?");
            params << text;
        } else {
            tests << dialect.likeTest(column);
            params << anywhere;
        }
    }
    if (!searched)
        return {};
    if (tests.isEmpty())
        return SqlCondition(QStringLiteral("(1=0)"), {});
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
