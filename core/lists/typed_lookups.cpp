/*
 * Turns a typed text into SQL conditions with bound values for the drug and partner tables, and
 * renumbers grid rows. The table of typed columns drives TypedTextCondition: the text is checked
 * against each requested column's width from the schema catalogue, then an equality or LIKE test
 * is added with its value. The drug and partner queries wrap that condition in a full select
 * through typedQuery, while the prefix and contains conditions take a column by name and share
 * likeCondition.
 */
#include "core/lists/typed_lookups.h"

#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "schema/catalog.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <iterator>

namespace lumora::core {

namespace {

// The row order sets the order of the tests and of their values, and the row index also selects
// the width in fitsColumn.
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
// equal a value or lie inside one. Unbounded text is bounded by the filters' limit, far inside
// the driver's on a pattern; numbers and dates of the same name (SJ is a time in some tables)
// hold no long text.
int widestDeclared(const QString &column)
{
    int widest = 0;
    for (const schema::Table &t : schema::catalog().all())
        if (const schema::Column *c = t.column(column)) {
            // One unbounded column in any table settles the answer at once, whatever widths the
            // others have.
            if (c->type == schema::ColumnType::Text)
                return kMaxFilterText;
            if (c->type == schema::ColumnType::Varchar)
                widest = qMax(widest, c->width);
        }
    return widest > 0 ? widest : kMaxFilterText;
}

bool fitsWidth(const QString &text, int width)
{
    // UTF-16 units are never fewer than characters, so a text that passes here needs no counting.
    if (text.size() <= width)
        return true;
    // Characters, as the columns count them: a pair of surrogates is one.
    return text.size() - std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); }) <= width;
}

bool fitsColumn(const QString &text, int column)
{
    // The catalogue is walked on first use only, and the widths are kept for later calls.
    static const auto widths = [] {
        std::array<int, kTypedColumnCount> w{};
        for (int i = 0; i < kTypedColumnCount; ++i)
            w[i] = widestDeclared(QLatin1String(kTypedColumns[i].column));
        return w;
    }();
    return fitsWidth(text, widths[column]);
}

SqlCondition likeCondition(const db::Dialect &dialect, const QString &column, const QString &text,
                           const QString &pattern)
{
    // The typed text is measured, not the pattern, which escapes and % signs make longer.
    if (!TypedTextFits(text, column))
        return SqlCondition(QStringLiteral("(1=0)"), {});
    return SqlCondition(dialect.likeTest(column), {pattern});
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
        // Separates no column asked for, which returns an empty condition, from columns the text
        // does not fit, which return (1=0).
        searched = true;
        // A scanned run longer than the column finds nothing there, and is never made into a
        // pattern longer than the driver takes.
        if (!fitsColumn(text, i))
            continue;
        // Built once and shared by the LIKE columns. A built pattern has at least its two % signs,
        // so isEmpty means not built yet; an empty text gives %%, which matches any value that is
        // not null.
        if (!k.whole && anywhere.isEmpty())
            anywhere = QLatin1Char('%') + db::LikeEscaped(text) + QLatin1Char('%');
        const QString column = alias + QLatin1String(k.column);
        // Each test and its value are added together, so placeholders and values stay in step:
        // 6901 on BM, TM and JP binds 6901, 6901 and %6901%.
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
    // The brackets hold the alternatives together, because and binds tighter than or once another
    // test is joined on.
    return SqlCondition(QLatin1Char('(') + tests.join(QStringLiteral(" or ")) + QLatin1Char(')'), params);
}

bool TypedTextFits(const QString &text, const QString &column)
{
    // Y.PZWH gives PZWH; without a dot lastIndexOf returns -1, so the whole name is taken.
    return fitsWidth(text, widestDeclared(column.mid(column.lastIndexOf(QLatin1Char('.')) + 1)));
}

SqlCondition TypedPrefixCondition(const db::Dialect &dialect, const QString &column, const QString &text)
{
    return likeCondition(dialect, column, text, db::LikePrefix(text));
}

SqlCondition TypedContainsCondition(const db::Dialect &dialect, const QString &column, const QString &text)
{
    return likeCondition(dialect, column, text, QLatin1Char('%') + db::LikeEscaped(text) + QLatin1Char('%'));
}

QString ShownTypedText(const QString &text)
{
    constexpr int kShown = 40;
    qsizetype end = 0;
    // Here end counts UTF-16 units and shown counts characters, so a surrogate pair moves end by
    // two and is not split. A lone half counts as one character.
    for (int shown = 0; end < text.size() && shown < kShown; ++shown)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return end < text.size() ? text.left(end) + QChar(0x2026) : text;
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

void RenumberDrugRows(db::Dataset &rows, const QString &orderColumn, const QString &ownerColumn, const QString &owner)
{
    int number = 0;
    rows.First();
    while (!rows.Eof()) {
        if (rows.FieldByName(QStringLiteral("YPBM")).AsString().trimmed().isEmpty()) {
            // The loop relies on Delete leaving the cursor on the following row; calling Next as
            // well would pass over that row.
            rows.Delete();
            continue;
        }
        ++number;
        db::Field &order = rows.FieldByName(orderColumn);
        db::Field &stamp = rows.FieldByName(ownerColumn);
        // With orders 1, 2, 3 and no drug in the second row, the third becomes 2, and the first is
        // not edited if its owner already matches.
        if (order.IsNull() || order.AsInteger() != number || stamp.AsString() != owner) {
            rows.Edit();
            order.SetAsInteger(number);
            stamp.SetAsString(owner);
            rows.Post();
        }
        rows.Next();
    }
}

} // namespace lumora::core
