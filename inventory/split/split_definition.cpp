/*
 * Checks, loads and stores the rows that say which loose drugs one unit of a whole drug yields.
 * The check works on the caller's list and fills empty cost shares in it, so that same list is the
 * one to save afterwards. Loading and saving go through the connection passed in, and nothing is
 * remembered between calls.
 */
#include "inventory/split/split_definition.h"

#include "core/figures/rounding.h"
#include "core/session/texts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QSet>
#include <QSqlQuery>

#include <cmath>

namespace lumora::inventory {

namespace {

// Shares are summed in hundredths, so 33.33 + 33.33 + 33.34 is exactly 100.
qint64 hundredths(double value)
{
    // The rounding to an integer removes what the multiplication leaves in binary: 1.15 * 100
    // falls just below 115.
    return std::llround(core::roundHalfAway(value, 2) * 100);
}

QString missing(const QString &item)
{
    return core::LineNotFilled(item);
}

} // namespace

SplitCheck CheckSplitDefinition(const QString &wholeDrug, QList<SplitShare> &rows)
{
    const int n = int(rows.size());
    if (n == 0)
        return {};
    const qint64 even = hundredths(100.0 / n);
    qint64 total = 0;
    QSet<QString> seen;
    for (int i = 0; i < n; ++i) {
        SplitShare &row = rows[i];
        const QString drug = row.looseDrug.trimmed();
        if (drug.isEmpty())
            return {missing(QStringLiteral("药品编码")), i};
        // The negated comparison refuses a NaN quantity as well as zero and negative ones.
        if (!(row.quantity > 0))
            return {missing(QStringLiteral("数量")), i};
        if (drug == wholeDrug.trimmed())
            return {QStringLiteral("拆零药品不能是被拆零药品本身！"), i};
        if (seen.contains(drug))
            return {QStringLiteral("当前行的[药品编码]重复！"), i};
        seen.insert(drug);
        // Three empty shares become 33.33, 33.33 and the remaining 33.34. Filling goes by the
        // total so far: with 0, 80, 0 the first row takes 33.33, the total reaches 113.33 and the
        // last row stays at 0, so the sum is refused below.
        if (hundredths(row.share) == 0 && total < 10000)
            row.share = double(i < n - 1 ? even : 10000 - total) / 100;
        total += hundredths(row.share);
    }
    if (total != 10000)
        return {QStringLiteral("[分摊成本比例]的合计不等于100！"), -1};
    return {};
}

QList<SplitShare> LoadSplitDefinition(db::Connection &connection, const QString &wholeDrug)
{
    QSqlQuery q = connection.query(QStringLiteral("select SPLIT_YPBM,SPLIT_NUM,CBBL,YPMC,YPGG,JXMC,CDMC,SCCJ,JLDW"
                                                  " from YP_SPLIT where YPBM=? order by SPLIT_YPBM"),
                                   {wholeDrug});
    QList<SplitShare> rows;
    while (q.next()) {
        SplitShare r;
        r.looseDrug = q.value(0).toString();
        r.quantity = db::convert::toFloat(q.value(1));
        r.share = db::convert::toFloat(q.value(2));
        r.name = q.value(3).toString();
        r.strength = q.value(4).toString();
        r.form = q.value(5).toString();
        r.origin = q.value(6).toString();
        r.maker = q.value(7).toString();
        r.unit = q.value(8).toString();
        rows << r;
    }
    return rows;
}

void SaveSplitDefinition(db::Connection &connection, const QString &wholeDrug, const QList<SplitShare> &rows)
{
    db::Transaction tx(connection);
    // Deleting first makes rows dropped from the list disappear; an empty list therefore removes
    // the definition.
    connection.execute(QStringLiteral("delete from YP_SPLIT where YPBM=?"), {wholeDrug});
    for (const SplitShare &r : rows)
        connection.execute(QStringLiteral("insert into YP_SPLIT (YPBM,SPLIT_YPBM,YPMC,YPGG,JXMC,CDMC,SCCJ,JLDW,SPLIT_NUM,CBBL)"
                                          " values (?,?,?,?,?,?,?,?,?,?)"),
                           {wholeDrug, r.looseDrug.trimmed(), r.name, r.strength, r.form, r.origin, r.maker, r.unit,
                            core::roundHalfAway(r.quantity, 2), core::roundHalfAway(r.share, 2)});
    tx.commit();
}

} // namespace lumora::inventory
