/*
 * Builds the queries behind the shift lists: stored handovers and their lines, the operator's
 * documents of one kind, and the drugs sold and returned. The Open functions replace the query of
 * a dataset that must already have its connection, and leave it open for the caller. ShiftDrugs
 * returns finished rows instead, merging sales, returns and stock in memory by drug code.
 * Conditions and their values are built side by side, because the placeholders are bound by
 * position.
 */
#include "retail/shift/shift_lists.h"

#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/lists/paging.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QDateTime>
#include <QMap>
#include <QSqlQuery>

#include <cmath>

namespace lumora::retail {

using namespace lumora::core;

namespace {

// Indexed by kind: 0 sales, 1 returns, 2 recharges. The order must stay as it is, since both users
// pick the table by number.
const char *const kHeaders[3] = {"XSD_ZB", "XTD_ZB", "CZD_ZB"};

// The scope on the header alias `z` ("" for none), with its values.
SqlCondition scopeCondition(const db::Dialect &dialect, ShiftScope scope, const QString &z)
{
    // The brackets matter: without them the `or` would bind looser than the conditions around it
    // and let in documents of other operators. A caller's alias includes its dot ("Z."). The other
    // scope runs from today up to but not including tomorrow, so a document at any time of the day
    // counts.
    if (scope == ShiftScope::NotHandedOver)
        return {QStringLiteral(" and (%1ID_JBD is null or %1ID_JBD=?)").arg(z), {QString::fromLatin1("")}};
    // The database's day, not the computer's: every till agrees on "today".
    return {QStringLiteral(" and %1RQ>=%2 and %1RQ<%3")
                .arg(z, dialect.today(), dialect.addDays(dialect.today(), QStringLiteral("1"))),
            {}};
}

// An empty code or "%" means no filter; ShiftDrugs uses the same test for the drug category.
bool allDepartments(const QString &code)
{
    return code.isEmpty() || code == QStringLiteral("%");
}

} // namespace

void OpenHandoverList(db::Dataset &dataset, const QDate &from, const QDate &to, const QString &department)
{
    QString sql = QStringLiteral("select * from JBD_ZB where RQ between ? and ?");
    // The end is set to 23:59:59 so that slips made during the last day are found; midnight would
    // leave them out.
    QVariantList params{QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(23, 59, 59))};
    if (!allDepartments(department)) {
        sql += QStringLiteral(" and ") + dataset.GetConnection()->dialect().likeTest(QStringLiteral("BMBM"));
        params << db::LikePrefix(department);
    } else if (const SqlCondition scope = DataScopeCondition(QStringLiteral("BMBM")); !scope.sql.isEmpty()) {
        sql += QStringLiteral(" and ") + scope.sql;
        params += scope.params;
    }
    dataset.Close();
    dataset.SetSQL(sql + QStringLiteral(" order by RQ,ID"));
    dataset.SetParams(params);
    dataset.Open();
}

void OpenHandoverLines(db::Dataset &dataset, const QString &number)
{
    dataset.Close();
    dataset.SetSQL(QStringLiteral("select * from JBD_MX where ID=? order by XH"));
    dataset.SetParams({number});
    dataset.Open();
}

void OpenShiftDocuments(db::Dataset &dataset, int kind, ShiftScope scope, bool owingOnly)
{
    // A table name cannot be bound as a value, so it comes from the fixed array. `kind` must be 0
    // to 2, as nothing here checks it.
    QString sql = QStringLiteral("select * from %1 where SHRBM=?").arg(QLatin1String(kHeaders[kind]));
    QVariantList params{Session().OperatorCode};
    // The recharge list (kind 2) ignores owingOnly.
    if (owingOnly && kind != 2)
        sql += QStringLiteral(" and WJS>0");
    const SqlCondition period = scopeCondition(dataset.GetConnection()->dialect(), scope, QString());
    // SH comes last in the text, so its value is added after those of the period.
    sql += period.sql + QStringLiteral(" and SH=? order by RQ,ID");
    params += period.params;
    params << QStringLiteral("T");
    dataset.Close();
    dataset.SetSQL(sql);
    dataset.SetParams(params);
    dataset.Open();
}

// In percent with two decimals: a margin of 1 on an amount of 3 gives 33.33. Without a rate the
// result is 0, which avoids the division.
double ShiftDrugRow::marginRate() const
{
    return hasMarginRate() ? std::round(xsml / sxje() * 100.0 * 100.0) / 100.0 : 0;
}

QList<ShiftDrugRow> ShiftDrugs(db::Connection &connection, ShiftScope scope, const QString &category)
{
    const SessionVars &s = Session();
    const SqlCondition period = scopeCondition(connection.dialect(), scope, QStringLiteral("Z."));
    QString conditions = period.sql + QStringLiteral(" and Z.SHRBM=?");
    QVariantList params = period.params;
    params << s.OperatorCode;
    if (!allDepartments(category)) {
        conditions += QStringLiteral(" and ") + connection.dialect().likeTest(QStringLiteral("Y.LB"));
        params << db::LikePrefix(category);
    }
    // True means the operator lacks the right, and drugs marked "*" are left out. Null is tested
    // separately because a comparison with null is not true in SQL and would drop unmarked drugs.
    if (CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP"))) {
        conditions += QStringLiteral(" and (Y.BJ is null or Y.BJ<>?)");
        params << QStringLiteral("*");
    }
    // Keyed by drug code, so sales and returns of one drug meet in one row and the result comes
    // out sorted by code.
    QMap<QString, ShiftDrugRow> rows;
    for (int kind = 0; kind < 2; ++kind) {
        const QString header = QLatin1String(kHeaders[kind]);
        const QString lines = kind == 0 ? QStringLiteral("XSD_MX") : QStringLiteral("XTD_MX");
        // Goes first because Z.SH=? stands before the inserted conditions.
        QVariantList values{QStringLiteral("T")};
        values += params;
        QSqlQuery q = connection.query(
            QStringLiteral("select Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW,sum(M.SL),sum(M.JE),sum(M.XSCB),sum(M.XSML) "
                           "from %1 Z,%2 M,BM_YP Y where Z.ID=M.ID and Z.SH=? and M.YPBM=Y.BM%3 "
                           "group by Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW")
                .arg(header, lines, conditions),
            values);
        while (q.next()) {
            ShiftDrugRow &row = rows[q.value(0).toString()];
            row.ypbm = q.value(0).toString();
            row.ypmc = q.value(1).toString();
            row.ypgg = q.value(2).toString();
            row.jxmc = q.value(3).toString();
            row.sccj = q.value(4).toString();
            row.jldw = q.value(5).toString();
            const double sl = q.value(6).toDouble(), je = q.value(7).toDouble();
            const double cb = q.value(8).toDouble(), ml = q.value(9).toDouble();
            // Returns keep their own quantity and amount but reduce cost and margin. Sold at cost
            // 60 and margin 40, then returned at cost 12 and margin 8, a drug ends with cost 48
            // and margin 32.
            if (kind == 0) {
                row.xssl += sl;
                row.xsje += je;
                row.xscb += cb;
                row.xsml += ml;
            } else {
                row.thsl += sl;
                row.thje += je;
                row.xscb -= cb;
                row.xsml -= ml;
            }
        }
    }
    // Stock where the operator's department keeps it; the administrator sees every department's.
    QString stockSql = QStringLiteral("select YPBM,sum(KYSL) from KC_KCDTB");
    QVariantList stockParams;
    if (s.LoginName != QStringLiteral("admin")) {
        stockSql += QStringLiteral(" where BMBM=?");
        stockParams << GetOwningDepartment(s.OperatorDept);
    }
    QSqlQuery stock = connection.query(stockSql + QStringLiteral(" group by YPBM having sum(KYSL)<>0"), stockParams);
    // Looked up with find, since rows[...] would add an empty row for every stocked drug the shift
    // never touched.
    while (stock.next())
        if (auto it = rows.find(stock.value(0).toString()); it != rows.end())
            it->kcsl = stock.value(1).toDouble();
    QList<ShiftDrugRow> out = rows.values();
    // The last row is the total, present even when no drug was found. Stock is not added up, and a
    // margin rate taken from this row comes from the summed amounts, not from an average of the
    // rates.
    ShiftDrugRow total;
    total.ypmc = QStringLiteral("合  计");
    for (const ShiftDrugRow &row : std::as_const(out)) {
        total.xssl += row.xssl;
        total.xsje += row.xsje;
        total.thsl += row.thsl;
        total.thje += row.thje;
        total.xscb += row.xscb;
        total.xsml += row.xsml;
    }
    out.append(total);
    return out;
}

} // namespace lumora::retail
