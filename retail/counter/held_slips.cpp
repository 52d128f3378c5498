/*
 * Finds, filters, takes over and deletes held slips in XSD_ZB. One SQL condition, kHeldCondition,
 * defines what counts as held, and the list, the check, the maker's numbers and the delete share
 * it together with its values from heldValues(). The list is narrowed by date, maker and
 * department in SQL, while the typed search is a predicate run on the opened rows. Nothing here
 * locks a slip between calls, so DeleteHeldSlip tests the condition again in its own statement.
 */
#include "retail/counter/held_slips.h"

#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/lists/paging.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "sales/slip/slip_hooks.h"

#include <QDateTime>
#include <QSqlQuery>

namespace lumora::retail {

namespace {

// Marked, unaudited, and not delivering against a sales order (the counter would post it without
// releasing the order's reservation).
const QString kHeldCondition = QStringLiteral("SH=? and QT_FLAG=? and (ID_DHD is null or ID_DHD=?)");

// Values for the three placeholders of kHeldCondition, in their order: SH, QT_FLAG, ID_DHD.
// Binding is by position, so a caller puts its own values first and appends these, just as its SQL
// puts the condition last. A change to the condition's placeholders has to be made here too.
QVariantList heldValues()
{
    return {QStringLiteral("F"), QStringLiteral("T"), QString::fromLatin1("")};
}

// Compares through the difference instead of ==, because a stored sum read as a double may differ
// from the typed number in its last bits.
bool numericEquals(db::Dataset &row, const char *column, double value)
{
    return core::isZero(row.FieldByName(QLatin1String(column)).AsFloat() - value, 4);
}

bool likeMatches(db::Dataset &row, const char *column, const QString &pattern)
{
    return core::SqlLikeMatch(row.FieldByName(QLatin1String(column)).AsString(), pattern);
}

} // namespace

void OpenHeldSlips(db::Dataset &dataset, const HeldSlipQuery &query)
{
    QString sql = QStringLiteral("select * from XSD_ZB where RQ between ? and ?");
    // BETWEEN includes both ends, so equal dates give one day, from 00:00:00 to 23:59:59. Each
    // optional condition below adds its text and its value together to keep the two in step.
    QVariantList params{QDateTime(query.from, QTime(0, 0, 0)), QDateTime(query.to, QTime(23, 59, 59))};
    if (!query.makerCode.isEmpty()) {
        sql += QStringLiteral(" and ZDRBM=?");
        params << query.makerCode;
    }
    if (!query.department.isEmpty()) {
        sql += QStringLiteral(" and BMBM=?");
        params << query.department;
    }
    sql += QStringLiteral(" and ") + kHeldCondition + QStringLiteral(" order by RQ,ID desc");
    params += heldValues();
    // The same dataset is reopened for each new query, so the previous result is closed before its
    // SQL and parameters are replaced.
    dataset.Close();
    dataset.SetSQL(sql);
    dataset.SetParams(params);
    dataset.Open();
}

const QStringList &HeldSlipFilterFields()
{
    // HeldSlipFilter compares against these same texts; one renamed only here would fall through
    // to its search over all the columns.
    static const QStringList fields{QStringLiteral("全部"),   QStringLiteral("单号"),   QStringLiteral("客户"),
                                    QStringLiteral("经办人"), QStringLiteral("总数量"), QStringLiteral("总金额")};
    return fields;
}

std::function<bool(db::Dataset &)> HeldSlipFilter(const QString &field, const QString &text)
{
    if (text.isEmpty())
        return {};
    // The pattern keeps the text as typed, while the number is read from the trimmed text: "12 "
    // looks for "%12 %" in text columns but for 12 in numeric ones.
    const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
    const bool numeric = core::IsNumber(text.trimmed());
    const double value = numeric ? text.trimmed().toDouble() : 0;
    if (field == QStringLiteral("客户"))
        return [pattern](db::Dataset &row) { return likeMatches(row, "DWMC", pattern); };
    if (field == QStringLiteral("单号"))
        return [pattern](db::Dataset &row) { return likeMatches(row, "ID", pattern); };
    if (field == QStringLiteral("经办人"))
        return [pattern](db::Dataset &row) { return likeMatches(row, "JBRMC", pattern); };
    if (field == QStringLiteral("总数量") || field == QStringLiteral("总金额")) {
        if (!numeric)
            return {};
        const char *column = field == QStringLiteral("总数量") ? "ZSL" : "ZJE";
        // The predicate is kept by the dataset after this call, so it captures by value; the
        // column pointer refers to a string literal and stays valid.
        return [column, value](db::Dataset &row) { return numericEquals(row, column, value); };
    }
    // Reached for "全部" and for a field name matched by none of the tests above. With "12" a row
    // stays if its customer, number or handler contains 12, or if its quantity or amount equals
    // 12; with "abc" the numeric columns are not compared.
    return [pattern, numeric, value](db::Dataset &row) {
        return likeMatches(row, "DWMC", pattern) || likeMatches(row, "ID", pattern) || likeMatches(row, "JBRMC", pattern)
            || (numeric && (numericEquals(row, "ZSL", value) || numericEquals(row, "ZJE", value)));
    };
}

void ApplyHeldSlipFilter(db::Dataset &list, const QString &field, const QString &text)
{
    std::function<bool(db::Dataset &)> filter = HeldSlipFilter(field, text);
    // An empty std::function throws when called, so it is never installed; it means that all rows
    // are to be shown.
    if (!filter) {
        list.SetFiltered(false);
        return;
    }
    list.SetFilter(std::move(filter));
    list.SetFiltered(true);
}

bool IsHeldSlip(const db::Connection &connection, const QString &number)
{
    QVariantList params{number};
    params += heldValues();
    // count(*) returns a row even when nothing matches, so an unknown number gives 0 and false.
    return connection.scalar(QStringLiteral("select count(*) from XSD_ZB where ID=? and ") + kHeldCondition, params).toInt()
        > 0;
}

QStringList HeldSlipsMadeBy(const db::Connection &connection, const QString &makerCode)
{
    QVariantList params{makerCode};
    params += heldValues();
    QSqlQuery q = connection.query(QStringLiteral("select ID from XSD_ZB where ZDRBM=? and ") + kHeldCondition, params);
    QStringList numbers;
    while (q.next())
        numbers << q.value(0).toString();
    return numbers;
}

void TakeOverHeldSlip(db::Dataset &header)
{
    const core::SessionVars &me = core::Session();
    // Name and code must both match for the slip to count as the operator's own; then the header
    // is left untouched, with no edit or post.
    if (header.FieldByName(QStringLiteral("ZDR")).AsString() == me.OperatorName
        && header.FieldByName(QStringLiteral("ZDRBM")).AsString() == me.OperatorCode)
        return;
    // A header already being edited or inserted keeps that state, and the Post() below then ends
    // the caller's edit as well.
    if (header.State() == db::DatasetState::Browse)
        header.Edit();
    header.FieldByName(QStringLiteral("ZDR")).SetAsString(me.OperatorName);
    header.FieldByName(QStringLiteral("ZDRBM")).SetAsString(me.OperatorCode);
    header.Post();
}

bool DeleteHeldSlip(db::Connection &connection, const QString &number)
{
    db::Transaction tx(connection);
    QVariantList params{number};
    params += heldValues();
    // The header first and only while held: a posting meanwhile keeps the slip whole.
    if (connection.execute(QStringLiteral("delete from XSD_ZB where ID=? and ") + kHeldCondition, params) == 0)
        return false;
    // These two tables are matched by document kind as well as number, so rows of another kind
    // with the same number stay.
    connection.execute(QStringLiteral("delete from JG_JGDTB where DJLX=? and DJID=?"), {sales::kSalesSlipKind, number});
    connection.execute(QStringLiteral("delete from YB_JSXX where DJLX=? and DJID=?"), {sales::kSalesSlipKind, number});
    connection.execute(QStringLiteral("delete from XSD_JS where ID=?"), {number});
    connection.execute(QStringLiteral("delete from XSD_MX where ID=?"), {number});
    // Reached only after all five deletes have run; an exception in one of them leaves the
    // function before the commit.
    tx.commit();
    return true;
}

} // namespace lumora::retail
