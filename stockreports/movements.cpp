/*
 * Holds the table of stock-moving document kinds and turns its entries into SQL. buildKinds fills
 * the table once, starting each kind with lines() or header() and adjusting it with partner,
 * atCost and analysis. MovementCondition makes the where part and its parameters from a kind and a
 * scope, and CardStatement wraps them in a select with the same column order for every kind.
 * BatchListSql and BatchListParams walk the same table and have to be used together. In the SQL, Z
 * is the header table and M the line table.
 */
#include "stockreports/movements.h"

#include "core/session/rights.h"
#include "platform/db/dialect.h"

#include <QSet>

namespace lumora::stockreports {

namespace {

using Side = MovementSide;
using Source = MovementSource;
using Test = DepartmentTest;

// The common starting point: "RKD" becomes RKD_ZB and RKD_MX, with quantity SL, price DJ, amount
// JE and the department name as summary. Callers override only what differs.
MovementKind lines(int sort, const QString &name, const QString &table, Side side, Test test)
{
    MovementKind k;
    k.sort = sort;
    k.name = name;
    k.headerTable = table + QStringLiteral("_ZB");
    k.lineTable = table + QStringLiteral("_MX");
    k.side = side;
    k.department = test;
    k.quantityColumn = QStringLiteral("SL");
    k.priceColumn = QStringLiteral("DJ");
    k.amountColumn = QStringLiteral("JE");
    k.summaryBefore = QStringLiteral("-");
    k.summaryColumn = QStringLiteral("BMMC");
    return k;
}

// Starts from lines() and moves the source to the header. source and batchTest are separate
// members and must change together here, or the batch test would name alias M, which fromClause()
// no longer supplies.
MovementKind header(int sort, const QString &name, const QString &table, Side side)
{
    MovementKind k = lines(sort, name, table, side, Test::Header);
    k.lineTable.clear();
    k.source = Source::Header;
    k.batchTest = Source::Header;
    return k;
}

// Like atCost and analysis, this changes its argument and returns the same object, so the calls
// can be nested around one named variable. The list then stores a copy.
MovementKind &partner(MovementKind &k)
{
    k.summaryColumn = QStringLiteral("DWMC");
    return k;
}

// Replaces the document's own price and amount with cost figures. The amount column differs
// between kinds, XSCB for sales and DBCB for transfers, so the caller names it.
MovementKind &atCost(MovementKind &k, const QString &amount)
{
    k.priceColumn = QStringLiteral("CBJJ");
    k.amountColumn = amount;
    return k;
}

MovementKind &analysis(MovementKind &k, int step, const QString &increase, const QString &decrease = {})
{
    k.analysisStep = step;
    k.increaseColumn = increase;
    k.decreaseColumn = decrease;
    return k;
}

QList<MovementKind> buildKinds()
{
    QList<MovementKind> kinds;

    // Not passed through analysis(), so its step stays 0 and both report columns stay empty.
    MovementKind opening = lines(1, QStringLiteral("期初库存单"), QStringLiteral("QCKCD"), Side::Increase, Test::Line);
    opening.hasHandler = false;
    kinds << opening;

    MovementKind receipt = lines(2, QStringLiteral("采购入库单"), QStringLiteral("RKD"), Side::Increase, Test::Line);
    kinds << analysis(partner(receipt), 1, QStringLiteral("RK"));

    // One split document gives two kinds: its lines increase the stock here and its header
    // decreases it in kind 12. Assemblies work the other way round, with the header as the
    // increase in kind 4 and the lines as the decrease in kind 13.
    MovementKind splitIn = lines(3, QStringLiteral("拆零单"), QStringLiteral("CLD"), Side::Increase, Test::Header);
    kinds << analysis(splitIn, 2, QStringLiteral("CR"));

    MovementKind assembled = header(4, QStringLiteral("组装单"), QStringLiteral("ASS"), Side::Increase);
    kinds << analysis(assembled, 3, QStringLiteral("ZR"));

    MovementKind saleReturn = lines(5, QStringLiteral("销售退货单"), QStringLiteral("XTD"), Side::Increase, Test::Line);
    saleReturn.dateOnly = true;
    kinds << analysis(atCost(partner(saleReturn), QStringLiteral("XSCB")), 4, QStringLiteral("XT"));

    // A transfer also counts twice, on the receiving side here and on the sending side in kind 14.
    // Only this side asks for acceptance, so goods under way have left the sender but are not yet
    // in the receiver's stock.
    MovementKind transferIn = lines(6, QStringLiteral("调拨单"), QStringLiteral("DBD"), Side::Increase, Test::Receiving);
    transferIn.acceptedOnly = true;
    transferIn.summaryBefore = QStringLiteral("-从[");
    transferIn.summaryColumn = QStringLiteral("DCBMMC");
    transferIn.summaryAfter = QStringLiteral("]调入");
    kinds << analysis(transferIn, 5, QStringLiteral("DR"));

    MovementKind overage = lines(7, QStringLiteral("报溢单"), QStringLiteral("BYD"), Side::Increase, Test::Header);
    kinds << analysis(overage, 6, QStringLiteral("BY"));

    MovementKind sale = lines(8, QStringLiteral("销售出库单"), QStringLiteral("XSD"), Side::Decrease, Test::Line);
    sale.dateOnly = true;
    kinds << analysis(atCost(partner(sale), QStringLiteral("XSCB")), 7, {}, QStringLiteral("XS"));

    MovementKind purchaseReturn = lines(9, QStringLiteral("采购退货单"), QStringLiteral("THD"), Side::Decrease, Test::Line);
    kinds << analysis(partner(purchaseReturn), 8, {}, QStringLiteral("TH"));

    MovementKind count = lines(10, QStringLiteral("盘点单"), QStringLiteral("PDD"), Side::Signed, Test::Header);
    kinds << analysis(count, 9, QStringLiteral("PY"), QStringLiteral("PK"));

    // From here on the analysis step no longer follows the card order: kinds 11, 12 and 13 are
    // steps 12, 10 and 11.
    MovementKind loss = lines(11, QStringLiteral("报损单"), QStringLiteral("BSD"), Side::Decrease, Test::Header);
    kinds << analysis(loss, 12, {}, QStringLiteral("BS"));

    MovementKind splitOut = header(12, QStringLiteral("拆零单"), QStringLiteral("CLD"), Side::Decrease);
    kinds << analysis(splitOut, 10, {}, QStringLiteral("CC"));

    MovementKind parts = lines(13, QStringLiteral("组装单"), QStringLiteral("ASS"), Side::Decrease, Test::Header);
    kinds << analysis(parts, 11, {}, QStringLiteral("ZC"));

    MovementKind transferOut = lines(14, QStringLiteral("调拨单"), QStringLiteral("DBD"), Side::Decrease, Test::Sending);
    transferOut.summaryBefore = QStringLiteral("-调出至[");
    transferOut.summaryColumn = QStringLiteral("DRBMMC");
    transferOut.summaryAfter = QStringLiteral("]");
    kinds << analysis(atCost(transferOut, QStringLiteral("DBCB")), 13, {}, QStringLiteral("DC"));

    // Only the value moves; the increase/decrease report leaves the kind out.
    MovementKind valueAdjustment =
        lines(15, QStringLiteral("库存调整单"), QStringLiteral("TZD"), Side::ValueDecrease, Test::Header);
    // Empty names make nullOr() select null for both columns and make MovementCondition skip its
    // sign test.
    valueAdjustment.quantityColumn.clear();
    valueAdjustment.priceColumn.clear();
    kinds << analysis(valueAdjustment, 14, {});

    return kinds;
}

QString nullOr(const MovementKind &kind, const QString &column)
{
    return column.isEmpty() ? QStringLiteral("null") : kind.column(column);
}

} // namespace

QString MovementKind::column(const QString &name) const
{
    return (hasLines() ? QStringLiteral("M.") : QStringLiteral("Z.")) + name;
}

QString MovementKind::fromClause() const
{
    return hasLines() ? headerTable + QStringLiteral(" Z,") + lineTable + QStringLiteral(" M")
                      : headerTable + QStringLiteral(" Z");
}

QString MovementKind::departmentColumn() const
{
    // The default covers Line and Header, which share the header's BMBM and differ only in the
    // warehouse column.
    switch (department) {
    case Test::Receiving:
        return QStringLiteral("Z.DRBMBM");
    case Test::Sending:
        return QStringLiteral("Z.DCBMBM");
    default:
        return QStringLiteral("Z.BMBM");
    }
}

QString MovementKind::warehouseColumn() const
{
    switch (department) {
    case Test::Line:
        return QStringLiteral("M.CKBM");
    case Test::Header:
        return QStringLiteral("Z.CKBM");
    case Test::Receiving:
        return QStringLiteral("Z.DRCKBM");
    case Test::Sending:
        return QStringLiteral("Z.DCCKBM");
    }
    return {};
}

const QList<MovementKind> &MovementKinds()
{
    // Built on the first call and kept until the program ends, so references to the list and
    // pointers to its entries, such as MovementStatement::kind, stay valid.
    static const QList<MovementKind> kinds = buildKinds();
    return kinds;
}

core::SqlCondition MovementCondition(const db::Dialect &dialect, const MovementKind &kind, const MovementScope &scope,
                                     int sign)
{
    // Each later test adds its text and its values in one call, which keeps placeholders and
    // parameters in step. For kind 6 with drug A1, department 01 and warehouse "%" the values are
    // T, begin, end, A1, T and the prefix for 01.
    core::SqlCondition c(QStringLiteral("Z.SH=? and Z.RQ between ? and ?"),
                         {QStringLiteral("T"), scope.begin, scope.end});
    // Without this join each header would pair with every line of the table.
    if (kind.hasLines())
        c.andAlso(QStringLiteral("Z.ID=M.ID"));
    if (!scope.drug.isEmpty())
        c.andAlso(kind.column(QStringLiteral("YPBM")) + QStringLiteral("=?"), {scope.drug});
    if (kind.acceptedOnly)
        c.andAlso(QStringLiteral("Z.YS=?"), {QStringLiteral("T")});
    if (scope.department == QLatin1String("%")) {
        const core::SqlCondition inScope = core::DataScopeCondition(kind.departmentColumn());
        // An empty scope condition adds no test, so all departments stay in.
        if (!inScope.isEmpty())
            c.andAlso(inScope);
    } else {
        c.andAlso(dialect.likeTest(kind.departmentColumn()), {db::LikePrefix(scope.department)});
        if (scope.warehouse != QLatin1String("%"))
            c.andAlso(kind.warehouseColumn() + QStringLiteral("=?"), {scope.warehouse});
    }
    if (!scope.batch.isEmpty()) {
        const QString batch = (kind.batchTest == MovementSource::Lines ? QStringLiteral("M.") : QStringLiteral("Z."))
                              + QStringLiteral("SCPH=?");
        c.andAlso(batch, {scope.batch});
    }
    // Strict comparisons: a row with quantity 0 belongs to neither half and shows up only with
    // sign 0.
    if (sign != 0 && !kind.quantityColumn.isEmpty())
        c.andAlso(kind.column(kind.quantityColumn) + (sign > 0 ? QStringLiteral(">0") : QStringLiteral("<0")));
    return c;
}

MovementStatement CardStatement(const db::Dialect &dialect, const MovementKind &kind, const MovementScope &scope)
{
    const QString handler = kind.hasHandler ? QStringLiteral("Z.JBRMC") : QStringLiteral("null");
    const QString batch = kind.batchTest == MovementSource::Lines ? QStringLiteral("M.SCPH") : QStringLiteral("Z.SCPH");
    const core::SqlCondition where = MovementCondition(dialect, kind, scope);
    MovementStatement st;
    // Keeps the address of the caller's kind, so that kind has to outlive the statement.
    st.kind = &kind;
    // Readers take the columns by position, so a missing one is selected as null and not dropped.
    // Kind 4 gives Z.ID, Z.RQ, Z.SCPH, Z.SL, Z.DJ, Z.JE, Z.BMMC, Z.JBRMC, Z.ZY from ASS_ZB Z.
    // Passing all texts in one arg() call keeps a percent sign inside one of them from being taken
    // for a placeholder.
    st.sql = QStringLiteral("select Z.ID,Z.RQ,%1,%2,%3,%4,Z.%5,%6,Z.ZY from %7 where %8")
                 .arg(batch, nullOr(kind, kind.quantityColumn), nullOr(kind, kind.priceColumn),
                      nullOr(kind, kind.amountColumn), kind.summaryColumn, handler, kind.fromClause(), where.sql);
    st.params = where.params;
    return st;
}

QList<MovementStatement> CardStatements(const db::Dialect &dialect, const MovementScope &scope)
{
    QList<MovementStatement> list;
    for (const MovementKind &kind : MovementKinds())
        list << CardStatement(dialect, kind, scope);
    return list;
}

QString BatchListSql()
{
    QStringList parts;
    QSet<QString> seen;
    for (const MovementKind &kind : MovementKinds()) {
        const QString table = kind.hasLines() ? kind.lineTable : kind.headerTable;
        // Both transfer kinds read DBD_MX, so the fifteen kinds give fourteen selects. The split
        // and assembly documents appear twice, once for the lines and once for the header.
        if (seen.contains(table))
            continue;
        seen.insert(table);
        parts << QStringLiteral("select SCPH from %1 where YPBM=? and SCPH is not null and SCPH<>''").arg(table);
    }
    // A plain union drops batches found in several tables, and the order applies to the combined
    // result.
    return parts.join(QStringLiteral(" union ")) + QStringLiteral(" order by 1");
}

QVariantList BatchListParams(const QString &drug)
{
    QVariantList params;
    QSet<QString> seen;
    // Repeats the walk and the duplicate test of BatchListSql so that there is one value for each
    // placeholder; a change to one function must be made in the other.
    for (const MovementKind &kind : MovementKinds()) {
        const QString table = kind.hasLines() ? kind.lineTable : kind.headerTable;
        if (seen.contains(table))
            continue;
        seen.insert(table);
        params << drug;
    }
    return params;
}

} // namespace lumora::stockreports
