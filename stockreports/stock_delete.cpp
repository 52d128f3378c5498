/*
 * Deletes stock rows whose amounts are all zero, in one transaction: a locking read collects the
 * four-part keys within the operator's scope, then a prepared delete removes them one by one under
 * the same emptiness test.
 */
#include "stockreports/stock_delete.h"

#include "core/session/rights.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"

#include <QSqlQuery>
#include <QVariantList>

namespace lumora::stockreports {

namespace {

// Shared by the locking read and the delete, so both apply one test; a null ZT counts as not
// stopped, since ZT<>1 alone is not true for null.
const QString kEmptyRow = QStringLiteral("KCSL=0 and KYSL=0 and YDSL=0 and JCSL=0 and JRSL=0 and KCJE=0 "
                                         "and (ZT is null or ZT<>1)");

} // namespace

int DeleteEmptyStockRows(db::Connection &connection, const std::function<void()> &whileLocked)
{
    core::SqlCondition where(kEmptyRow);
    where.andAlso(core::DataScopeCondition(QStringLiteral("BMBM")));

    db::Transaction tx(connection);
    QList<QVariantList> keys;
    // The fixed key order lets concurrent runs take their locks in the same sequence.
    connection.read(QStringLiteral("select BMBM,CKBM,YPBM,SCPH from KC_KCDTB where ") + where.sql
                        + QStringLiteral(" order by BMBM,CKBM,YPBM,SCPH") + connection.dialect().forUpdate(),
                    where.params, [&](QSqlQuery &q) {
                        while (q.next())
                            keys << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3)};
                    });
    if (whileLocked)
        whileLocked();
    // Tested again by the delete itself: the rows are ours now, but the test is the rule.
    db::PreparedStatement remove(connection, QStringLiteral("delete from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? "
                                                            "and SCPH=? and ")
                                                 + kEmptyRow);
    int deleted = 0;
    for (const QVariantList &key : std::as_const(keys))
        deleted += remove.exec(key);
    tx.commit();
    return deleted;
}

} // namespace lumora::stockreports
