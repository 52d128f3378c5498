/*
 * Corrects stored stock figures in two ways: it rewrites one stock row from a stock card's closing
 * balance, or re-prices one drug's lines in a document and moves the value difference to the stock
 * rows behind them. Each has a refusal function to ask beforehand and a writing function that
 * tests the conditions again in its own transaction, as the first answer may have aged. Both
 * writers lock before they update and commit last, so an exception on the way commits nothing.
 * Re-pricing follows a table of document kinds, which decides the columns read, the stock row and
 * the sign.
 */
#include "stockreports/stock_corrections.h"

#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/session/errors.h"
#include "forms/documents/locks.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"

#include <QSqlQuery>

#include <cmath>
#include <map>
#include <tuple>

namespace lumora::stockreports {

using core::BusinessError;
using documents::StockKey;

namespace {

// The conditions' default for department and warehouse. It names no single stock row, so the row
// update refuses it just like an empty code.
const QString kAll = QStringLiteral("%");

// A bound text that is never NULL: an empty batch is a key like any other.
QString text(const QString &value)
{
    // In SQL a comparison with NULL matches no row, so a null batch in SCPH=? would miss the row
    // it stands for.
    return value.isNull() ? QString::fromLatin1("") : value;
}

double number(const QVariant &value)
{
    // A NULL column counts as 0, so sums and differences can be taken without testing each figure.
    return value.isNull() ? 0.0 : value.toDouble();
}

// Amounts and totals written to a document pass through here; the unit cost is stored as the
// caller gave it.
double money(double value)
{
    return core::RoundMoney(QString(), value);
}

bool sameFigure(double a, double b)
{
    // Sums of doubles differ in their last bits: 0.1 + 0.2 is not exactly 0.3 but passes here,
    // while a difference of 0.01 does not.
    return std::abs(a - b) < 1e-6;
}

// Matches the department code exactly, unlike the card, which takes in sub-departments. Rows with
// an empty batch are listed too, so an empty list means there is no row at all.
QStringList keyBatches(db::Connection &connection, const StockCardConditions &c)
{
    QStringList batches;
    connection.read(QStringLiteral("select SCPH from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? order by SCPH"),
                    {c.department, c.warehouse, c.drug}, [&](QSqlQuery &q) {
                        while (q.next())
                            batches << q.value(0).toString();
                    });
    return batches;
}

// Read from the drug's master row. "A" makes a batch compulsory for the row update, and re-pricing
// hands the method on with each stock posting.
QString costMethod(db::Connection &connection, const QString &drug)
{
    return connection.scalar(QStringLiteral("select CB_FLAG from BM_YP where BM=?"), {drug}).toString();
}

// How a kind's lines carry their cost and where their stock rows are.
struct RepricedKind
{
    // Compared as UTF-8 with the kind name on the card line, so it must match that text exactly.
    const char *name;
    // Prefix of the document's tables: XSD gives the header XSD_ZB and the lines XSD_MX.
    const char *code;
    // Which columns hold the line's cost and its counterpart; the header's likewise.
    enum Shape { Transfer, Sale, Plain } shape;
    bool lineWarehouse; // the stock row's warehouse is the line's, not the header's
    // For a sale whose cost falls from 50 to 42, the stock row gains 8; for a return from a
    // customer it loses 8.
    bool stockWentOut;  // the row's value rises by the difference (less went out)
};

// A kind added here needs tables with the columns its shape reads. The refusal text takes its list
// of kinds from kRepricedKinds, which is not built from this table and has to be kept in step.
const RepricedKind kKinds[] = {
    {"销售出库单", "XSD", RepricedKind::Sale, true, true},   {"销售退货单", "XTD", RepricedKind::Sale, true, false},
    {"调拨单", "DBD", RepricedKind::Transfer, false, true},  {"报损单", "BSD", RepricedKind::Plain, false, true},
    {"报溢单", "BYD", RepricedKind::Plain, false, false},    {"盘点单", "PDD", RepricedKind::Plain, false, false},
    {"期初库存单", "QCKCD", RepricedKind::Plain, true, false},
};

// Null for a kind that cannot be re-priced; callers test for it before using the entry.
const RepricedKind *repricedKind(const QString &kindName)
{
    for (const RepricedKind &k : kKinds)
        if (kindName == QString::fromUtf8(k.name))
            return &k;
    return nullptr;
}

QString onlyForMessage()
{
    return QStringLiteral("[重摊成本]仅适用于") + kRepricedKinds + QStringLiteral("！");
}

// A NULL or blank voucher number counts as not accounted. RepricingRefusal and RepriceDocument
// share this test, so they cannot disagree on the rule.
bool accounted(const RepricedKind &kind, const QVariant &voucher)
{
    // Opening stock is re-priced whatever its voucher says.
    return QLatin1String(kind.code) != QLatin1String("QCKCD") && !voucher.toString().trimmed().isEmpty();
}

// Orders by department, warehouse, drug, then batch. The map built on it merges moves of the same
// row and walks the rows in one fixed order, which keeps two re-pricings from locking the same
// rows in opposite order.
struct KeyOrder
{
    bool operator()(const StockKey &a, const StockKey &b) const
    {
        return std::tie(a.department, a.warehouse, a.drug, a.batch) < std::tie(b.department, b.warehouse, b.drug, b.batch);
    }
};

// The value moves of the stock rows, by key: signed, added to KCJE.
struct StockMove
{
    QString warehouseName;
    double value = 0;
};

} // namespace

// ---- "更新库存" ---------------------------------------------------------------------------------

QString StockRowUpdateRefusal(db::Connection &connection, const StockCardConditions &c, const QDate &businessDate)
{
    // The first obstacle found is returned, and a null string when there is none.
    // UpdateStockRowFromCard treats any non-empty answer as an error.
    if (c.department.isEmpty() || c.department == kAll)
        return kChooseDepartmentMessage;
    if (c.warehouse.isEmpty() || c.warehouse == kAll)
        return kChooseWarehouseMessage;
    // These drugs need a batch even when only one row exists; others may go without one as long as
    // the count further down finds no more than one row.
    if (c.batch.isEmpty() && costMethod(connection, c.drug) == QLatin1String("A"))
        return kChooseBatchMessage;
    // The card of a department covers its sub-departments; their stock is not this row's.
    const QVariant below = connection.scalar(
        QStringLiteral("select count(*) from KC_KCDTB where %1 and BMBM<>? and YPBM=?")
            .arg(connection.dialect().likeTest(QStringLiteral("BMBM"))),
        {db::LikePrefix(c.department), c.department, c.drug});
    // One such row for the drug is enough to refuse, whichever warehouse it is in.
    if (below.toInt() > 0)
        return kChooseDepartmentMessage;
    // Without a batch the card sums every batch, which belongs in no single row.
    if (c.batch.isEmpty() && keyBatches(connection, c).size() > 1)
        return kChooseBatchMessage;
    // A past balance would erase what moved since.
    if (c.to != businessDate)
        return kRunToTodayMessage;
    return {};
}

// Overwrites the row's quantity and value with the card's closing figures instead of adding a
// difference. That is only right while the card is current, hence the order: choose the key, lock
// it, run the card again, compare, then write.
void UpdateStockRowFromCard(db::Connection &connection, const StockRowUpdate &update, const QDate &businessDate,
                            int priceDecimals)
{
    const StockCardConditions &c = update.conditions;
    db::Transaction tx(connection);
    if (const QString refusal = StockRowUpdateRefusal(connection, c, businessDate); !refusal.isEmpty())
        throw BusinessError(refusal);

    // Without a batch the key's one row, whatever its batch, or a new row without one.
    QString batch = c.batch;
    if (batch.isEmpty()) {
        const QStringList batches = keyBatches(connection, c);
        // More than one batch has been refused above, so the first is the only one.
        batch = batches.isEmpty() ? QString() : batches.first();
    }
    const StockKey key{c.department, c.warehouse, c.drug, text(batch)};
    documents::StockPoster poster(connection);
    // Held until the transaction ends. The update below must hit exactly one row, so a key that
    // has no row yet depends on this step to supply it.
    poster.lock({documents::StockLock{key, update.warehouseName}});
    // Counted again because another batch's row may have appeared between the first count and the
    // lock.
    if (c.batch.isEmpty() && keyBatches(connection, c).size() > 1)
        throw BusinessError(kChooseBatchMessage);

    // Under the row's lock no posting to it can land unseen: the card must still close where
    // the operator saw it, or the rewrite would erase what was posted since the run.
    const StockCard now = RunStockCard(connection, c, priceDecimals);
    // If the operator saw 100 and 5 were sold since, the card now closes at 95 and the update
    // stops. The refused flag needs its own test: such a card read nothing and closes at 0, which
    // would match an operator's figure of 0.
    if (now.refused || !sameFigure(now.closingQuantity, update.quantity) || !sameFigure(now.closingValue, update.value))
        throw BusinessError(kCardOutdatedMessage);

    const QVariantList keyParams{key.department, key.warehouse, key.drug, key.batch};
    // These stay 0 when the column is NULL. The card does not yield them, so they come from the
    // row itself, read under its lock.
    double ydsl = 0, jcsl = 0, jrsl = 0;
    connection.read(QStringLiteral("select YDSL,JCSL,JRSL from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? and SCPH=?"),
                    keyParams, [&](QSqlQuery &q) {
                        if (q.next()) {
                            ydsl = number(q.value(0));
                            jcsl = number(q.value(1));
                            jrsl = number(q.value(2));
                        }
                    });
    const double quantity = now.closingQuantity;
    QString sql = QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?");
    // With a closing quantity of 100 and YDSL 10, JCSL 5 and JRSL 2, KYSL becomes 100 - 10 - 5 + 2
    // = 87.
    QVariantList params{quantity, quantity - ydsl - jcsl + jrsl, now.closingValue};
    // With nothing or less in stock there is no meaningful average, and zero would divide by zero,
    // so CBJJ keeps its stored value. Otherwise 100 for 3 pieces at four decimals gives 33.3333.
    if (quantity > 0.0001) {
        sql += QStringLiteral(",CBJJ=?");
        params << core::roundHalfAway(now.closingValue / quantity, priceDecimals);
    }
    sql += QStringLiteral(" where BMBM=? and CKBM=? and YPBM=? and SCPH=?");
    // Bound by position: the key follows the set values, after the optional CBJJ.
    params += keyParams;
    if (connection.execute(sql, params) != 1)
        throw db::DbError(QStringLiteral("库存记录写入失败"));
    tx.commit();
}

// ---- "重摊成本" ---------------------------------------------------------------------------------

QString RepricedKindCode(const QString &kindName)
{
    const RepricedKind *kind = repricedKind(kindName);
    return kind ? QString::fromLatin1(kind->code) : QString();
}

// Takes no lock, so its answer is only advance notice. It does not look at the audit state;
// RepriceDocument tests that once the header is locked.
QString RepricingRefusal(db::Connection &connection, const RepricingTarget &target)
{
    const RepricedKind *kind = repricedKind(target.kindName);
    if (!kind)
        return onlyForMessage();
    const QVariant voucher = connection.scalar(
        QStringLiteral("select PZH from %1_ZB where ID=?").arg(QLatin1String(kind->code)), {target.number});
    if (accounted(*kind, voucher))
        return kAccountedMessage;
    return {};
}

// Lowers or raises the cost of the drug's lines to `cost` per unit and carries the difference
// through header, lines and stock rows. Everything is computed from the old figures first; writing
// starts only when all stock rows are locked.
Repricing RepriceDocument(db::Connection &connection, const RepricingTarget &target, double cost)
{
    const RepricedKind *kind = repricedKind(target.kindName);
    if (!kind)
        throw BusinessError(onlyForMessage());
    const QString code = QString::fromLatin1(kind->code);
    const QString header = code + QStringLiteral("_ZB"), lines = code + QStringLiteral("_MX");
    const bool transfer = kind->shape == RepricedKind::Transfer;

    db::Transaction tx(connection);
    documents::StockPoster poster(connection);
    // The header first: the document's own cancel takes it before its stock rows too, so each
    // waits for the other instead of deadlocking.
    documents::LockPlan headerLock;
    headerLock.addHeader(code, target.number);
    headerLock.acquire(connection, poster);

    QVariantMap head;
    {
        const QString columns = transfer ? QStringLiteral("SH,PZH,ZCB,ZCE,DCBMBM,DCCKBM,DCCKMC,DRBMBM,DRCKBM,DRCKMC")
                                : kind->shape == RepricedKind::Sale ? QStringLiteral("SH,PZH,ZCB,ZML,BMBM")
                                : kind->lineWarehouse              ? QStringLiteral("SH,PZH,ZJE,BMBM")
                                                                   : QStringLiteral("SH,PZH,ZJE,BMBM,CKBM,CKMC");
        // The names double as the map's keys, so the column lists must stay free of spaces.
        const QStringList names = columns.split(QLatin1Char(','));
        connection.read(QStringLiteral("select %1 from %2 where ID=?").arg(columns, header), {target.number},
                        [&](QSqlQuery &q) {
                            if (q.next())
                                for (int i = 0; i < names.size(); ++i)
                                    head.insert(names[i], q.value(i));
                        });
    }
    // A document that does not exist leaves the map empty and is refused here too.
    if (head.value(QStringLiteral("SH")).toString() != QLatin1String("T"))
        throw BusinessError(kNotAuditedMessage);
    if (accounted(*kind, head.value(QStringLiteral("PZH"))))
        throw BusinessError(kAccountedMessage);

    // The lines of the drug, re-priced; each difference d goes to the line's own stock row.
    QString lineSql;
    // Each variant returns the same positions: quantity at 1, cost amount at 2, counterpart at 3,
    // batch at 4, and the warehouse at 5 and 6 where the line has its own. The literal null holds
    // position 3 for plain kinds.
    switch (kind->shape) {
    case RepricedKind::Transfer:
        lineSql = QStringLiteral("select XH,SL,DBCB,DBCE,SCPH from DBD_MX");
        break;
    case RepricedKind::Sale:
        lineSql = QStringLiteral("select XH,SL,XSCB,XSML,SCPH,CKBM,CKMC from %1").arg(lines);
        break;
    case RepricedKind::Plain:
        lineSql = kind->lineWarehouse ? QStringLiteral("select XH,SL,JE,null,SCPH,CKBM,CKMC from %1").arg(lines)
                                      : QStringLiteral("select XH,SL,JE,null,SCPH from %1").arg(lines);
        break;
    }
    lineSql += QStringLiteral(" where ID=? and YPBM=?");
    QVariantList lineParams{target.number, target.drug};
    // Without a batch, all of the drug's lines in the document are re-priced.
    if (!target.batch.isEmpty()) {
        lineSql += QStringLiteral(" and SCPH=?");
        lineParams << target.batch;
    }
    lineSql += QStringLiteral(" order by XH");

    struct Line
    {
        QVariant xh;
        // The new cost amount, the new counterpart, and d, the old amount less the new one:
        // positive when the cost falls.
        double amount = 0, counterpart = 0, d = 0;
        StockKey key;
        QString warehouseName;
    };
    QList<Line> repriced;
    double sum = 0;
    connection.read(lineSql, lineParams, [&](QSqlQuery &q) {
        while (q.next()) {
            Line l;
            l.xh = q.value(0);
            const double quantity = number(q.value(1));
            const double amount = number(q.value(2));
            // For 10 pieces at 50 in all and a cost of 4.2, d is 50 - 42 = 8, the amount becomes
            // 42 and a counterpart of 30 becomes 38. The amount is derived from the rounded d, so
            // lines, header and stock shift by the same figure.
            l.d = money(amount - quantity * cost);
            l.amount = money(amount - l.d);
            l.counterpart = money(l.d + number(q.value(3)));
            const QString batch = text(q.value(4).toString());
            if (transfer) {
                // The sending side's row; the receiving side is added when the moves are
                // collected.
                l.key = {head.value(QStringLiteral("DCBMBM")).toString(), head.value(QStringLiteral("DCCKBM")).toString(),
                         target.drug, batch};
                l.warehouseName = head.value(QStringLiteral("DCCKMC")).toString();
            } else if (kind->lineWarehouse) {
                l.key = {head.value(QStringLiteral("BMBM")).toString(), q.value(5).toString(), target.drug, batch};
                l.warehouseName = q.value(6).toString();
            } else {
                l.key = {head.value(QStringLiteral("BMBM")).toString(), head.value(QStringLiteral("CKBM")).toString(),
                         target.drug, batch};
                l.warehouseName = head.value(QStringLiteral("CKMC")).toString();
            }
            sum += l.d;
            repriced << l;
        }
    });

    // Lines sharing a stock row become one posting: differences of 8 and -3 post as 5.
    std::map<StockKey, StockMove, KeyOrder> moves;
    const auto move = [&moves](const StockKey &key, const QString &name, double value) {
        StockMove &m = moves[key];
        if (m.warehouseName.isEmpty())
            m.warehouseName = name;
        m.value += value;
    };
    for (const Line &l : repriced) {
        // For a transfer with d = 8 the sending row gains 8 and the receiving row loses 8, so
        // total stock value is unchanged.
        move(l.key, l.warehouseName, kind->stockWentOut ? l.d : -l.d);
        // What was received stays; the receiving row carries the cost difference back.
        if (transfer)
            move(StockKey{head.value(QStringLiteral("DRBMBM")).toString(), head.value(QStringLiteral("DRCKBM")).toString(),
                          target.drug, l.key.batch},
                 head.value(QStringLiteral("DRCKMC")).toString(), -l.d);
    }

    // Then every stock row, in key order, before the first write.
    documents::LockPlan stockLocks;
    for (const auto &[key, m] : moves)
        stockLocks.addStock(key, m.warehouseName);
    stockLocks.acquire(connection, poster);

    // The header's totals.
    if (kind->shape == RepricedKind::Plain) {
        // Only the difference is taken off, so lines of other drugs or batches keep their share of
        // the total.
        connection.execute(QStringLiteral("update %1 set ZJE=? where ID=?").arg(header),
                           {money(number(head.value(QStringLiteral("ZJE"))) - sum), target.number});
    } else {
        // The counterpart total rises by what the cost total falls: 50 and 30 become 42 and 38,
        // still 80 together.
        const QString other = transfer ? QStringLiteral("ZCE") : QStringLiteral("ZML");
        connection.execute(QStringLiteral("update %1 set ZCB=?,%2=? where ID=?").arg(header, other),
                           {money(number(head.value(QStringLiteral("ZCB"))) - sum),
                            money(sum + number(head.value(other))), target.number});
    }
    const QString lineUpdate =
        kind->shape == RepricedKind::Transfer ? QStringLiteral("update DBD_MX set CBJJ=?,DBCB=?,DBCE=? where ID=? and XH=?")
        : kind->shape == RepricedKind::Sale
            ? QStringLiteral("update %1 set CBJJ=?,XSCB=?,XSML=? where ID=? and XH=?").arg(lines)
            : QStringLiteral("update %1 set DJ=?,JE=? where ID=? and XH=?").arg(lines);
    for (const Line &l : repriced) {
        // Order follows the placeholders: cost, amount, the counterpart where the shape has one,
        // then document and line.
        QVariantList params{cost, l.amount};
        if (kind->shape != RepricedKind::Plain)
            params << l.counterpart;
        params << target.number << l.xh;
        connection.execute(lineUpdate, params);
    }

    const QString method = costMethod(connection, target.drug);
    for (const auto &[key, m] : moves) {
        documents::StockPosting p;
        p.key = key;
        p.warehouseName = m.warehouseName;
        // The direction is In for rises and falls alike; the sign of the value tells them apart.
        p.direction = documents::StockDirection::In;
        p.value = m.value;
        // Re-pricing moves no goods, so no quantity is set.
        p.valueOnly = true;
        p.costMethod = method;
        p.action = QStringLiteral("重新分摊成本");
        poster.post(p);
    }
    tx.commit();
    // The sum is old cost less new, so it is positive when the document became cheaper.
    return Repricing{sum, poster.warnings()};
}

} // namespace lumora::stockreports
