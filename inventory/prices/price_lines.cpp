/*
 * Reads drugs with the prices a document line starts from, copies a drug into a line, and reprices
 * lines by a markup. Both look-ups pass their own condition to one query builder, which takes a
 * department's price row where it exists. The eight prices keep the SalePriceColumns() order from
 * the select list through PricedDrug into the line, so positions must agree in all of them.
 */
#include "inventory/prices/price_lines.h"

#include "core/figures/numeric.h"
#include "core/session/session.h"
#include "inventory/prices/price_hooks.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QSqlQuery>

namespace lumora::inventory {

namespace {

// One read: the drugs with the department's price row beside them, when a department is given.
QList<PricedDrug> pricedDrugs(const db::Connection &connection, const QString &where, QVariantList params,
                              const QString &priceDepartment)
{
    // Empty and "%" both name no single department, so the price table is not joined and the
    // master's prices are read.
    const bool own = !priceDepartment.isEmpty() && priceDepartment != QLatin1String("%");
    // The reader below goes by position: 0 to 8 are these columns, 9 to 16 the master's prices, 17
    // P.YPBM and 18 to 25 the department's prices. A column added here shifts all the later ones.
    QStringList columns{QStringLiteral("Y.BM"), QStringLiteral("Y.TM"), QStringLiteral("Y.MC"), QStringLiteral("Y.GG"),
                        QStringLiteral("Y.JXMC"), QStringLiteral("Y.CDMC"), QStringLiteral("Y.SCCJ"),
                        QStringLiteral("Y.JLDW"), QStringLiteral("Y.JJ")};
    for (const QString &c : SalePriceColumns())
        columns << QStringLiteral("Y.") + c;
    QString from = QStringLiteral("BM_YP Y");
    if (own) {
        columns << QStringLiteral("P.YPBM");
        for (const QString &c : SalePriceColumns())
            columns << QStringLiteral("P.") + c;
        // The department test belongs in the join condition; in the where clause it would drop
        // drugs that have no price row.
        from += QStringLiteral(" left join YP_PRICE P on P.YPBM=Y.BM and P.BMBM=?");
        // Values bind in the order of their placeholders, and the join's comes before those of the
        // where clause. Category 01 for department 01 binds department, DZ_FLAG, category prefix,
        // QY_FLAG.
        params.prepend(priceDepartment);
    }
    const QString sql = QStringLiteral("select %1 from %2 where %3 and Y.QY_FLAG=? order by Y.LB,Y.BM")
                            .arg(columns.join(QLatin1Char(',')), from, where);
    params << QStringLiteral("T");
    QList<PricedDrug> drugs;
    connection.read(sql, params, [&](QSqlQuery &q) {
        while (q.next()) {
            PricedDrug d;
            d.code = q.value(0).toString();
            d.barcode = q.value(1).toString();
            d.name = q.value(2).toString();
            d.strength = q.value(3).toString();
            d.form = q.value(4).toString();
            d.origin = q.value(5).toString();
            d.maker = q.value(6).toString();
            d.unit = q.value(7).toString();
            d.purchasePrice = q.value(8);
            // Column 17 exists only with the join, hence the test of own first. It is null when
            // the join matched no row.
            const bool hasRow = own && !q.value(17).isNull();
            // The source is chosen for the whole row: a null price in a department's row stays
            // null and does not fall back to the master's.
            for (int i = 0; i < 8; ++i)
                d.prices[i] = q.value(hasRow ? 18 + i : 9 + i);
            drugs << d;
        }
    });
    return drugs;
}

} // namespace

QList<PricedDrug> PricedDrugByCode(const db::Connection &connection, const QString &code,
                                   const QString &priceDepartment)
{
    return pricedDrugs(connection, QStringLiteral("Y.BM=?"), {code}, priceDepartment);
}

QList<PricedDrug> CategoryDrugs(const db::Connection &connection, const QString &category,
                                const QString &priceDepartment)
{
    QString where = QStringLiteral("Y.DZ_FLAG=?");
    QVariantList params{QStringLiteral("T")};
    if (category != QLatin1String("%")) {
        where += QStringLiteral(" and ") + connection.dialect().likeTest(QStringLiteral("Y.LB"));
        // A prefix match brings in the sub-categories: 01 finds 01 and 0101, but not 1.
        params << db::LikePrefix(category);
    }
    return pricedDrugs(connection, where, params, priceDepartment);
}

void FillPriceLine(db::Dataset &lines, const PricedDrug &drug)
{
    const auto set = [&lines](const char *column, const QVariant &value) {
        lines.FieldByName(QLatin1String(column)).SetValue(value);
    };
    set("YPBM", drug.code);
    set("YPTM", drug.barcode);
    set("YPMC", drug.name);
    set("YPGG", drug.strength);
    set("JXMC", drug.form);
    set("CDMC", drug.origin);
    set("SCCJ", drug.maker);
    set("JLDW", drug.unit);
    set("JJ", drug.purchasePrice);
    // New and old price start out equal, so an unedited line carries the same figure for the audit
    // and for the cancel.
    for (int i = 0; i < 8; ++i) {
        lines.FieldByName(SalePriceColumns()[i]).SetValue(drug.prices[i]);
        lines.FieldByName(SalePriceColumns()[i] + QStringLiteral("_OLD")).SetValue(drug.prices[i]);
    }
}

QStringList MarkupItems()
{
    return {QStringLiteral("批发价生成幅度"), QStringLiteral("零售价生成幅度"), QStringLiteral("会员价生成幅度"),
            QStringLiteral("售价一生成幅度"), QStringLiteral("售价二生成幅度"), QStringLiteral("售价三生成幅度"),
            QStringLiteral("售价四生成幅度"), QStringLiteral("售价五生成幅度")};
}

void ApplyMarkup(db::Dataset &lines, int item, double percent)
{
    static const char *const labels[] = {"批发价",     "零售价",     "会员价",     "参考售价一",
                                         "参考售价二", "参考售价三", "参考售价四", "参考售价五"};
    // The item indexes both the labels and the price columns, so it is checked before either is
    // read.
    if (item < 0 || item >= 8 || lines.IsEmpty())
        return;
    const QString column = SalePriceColumns()[item];
    const QString label = QString::fromUtf8(labels[item]);
    const int decimals = core::Settings().PriceDecimals;
    // Record numbers start at 1, and the loop leaves the first line current.
    for (int row = lines.RecordCount(); row >= 1; --row) {
        lines.SetRecNo(row);
        const double jj = lines.FieldByName(QStringLiteral("JJ")).AsFloat();
        lines.Edit();
        // 12.34 at 10 percent is 13.574, stored as 13.57 with two decimals; a negative percent
        // marks down.
        lines.FieldByName(column).SetAsFloat(core::RoundValue(decimals, label, jj * (1 + percent / 100)));
        lines.Post();
    }
}

} // namespace lumora::inventory
