/*
 * Works out how much of a drug to ask for, from an order or from stock limits, and checks a
 * replenishment slip before it is saved. For an order, each line is read with the department's
 * available stock and passed through the shortfall rule. For the limits, one function builds two
 * statements and another runs them: candidates first, then stock sums, joined in memory by drug
 * code. The column order of the candidate query and the numeric indexes that read it must change
 * together.
 */
#include "sales/replenishment/replenishment.h"

#include "core/figures/rounding.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/field.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>

namespace lumora::sales {

using documents::DocumentEngine;
using documents::Outcome;
using documents::SaveMode;

namespace {

bool everything(const QString &code)
{
    return code.isEmpty() || code == QLatin1String("%");
}

// Trimming also matters for matching: drug codes from two queries are compared as hash keys, and
// trailing blanks would make them differ.
QString text(const QSqlQuery &q, int i)
{
    return db::convert::toText(q.value(i)).trimmed();
}

double number(const QSqlQuery &q, int i)
{
    return db::convert::toFloat(q.value(i));
}

} // namespace

// The order must already be audited, or adding `ordered` back counts stock that was never taken
// off. With 4 in stock and 10 ordered, available is -6, t is 4 and the result is 6.
double ReplenishmentShortfall(double available, double ordered)
{
    // The order's own reservation is inside `available`: with it given back, t is what the
    // department would have for this order after every other order.
    const double t = available + ordered;
    // Caps the request at the line itself: available -12 with 10 ordered gives t = -2, and a plain
    // subtraction would ask for 12.
    if (t <= 0 || core::sameValue(t, 0))
        return ordered;
    // The tolerance keeps a rounding residue from becoming a tiny request.
    if (ordered > t && !core::sameValue(ordered, t))
        return ordered - t;
    return 0;
}

QList<ReplenishmentLine> OrderReplenishmentLines(const db::Connection &c, const QString &order,
                                                 const QString &stockDepartment)
{
    QList<ReplenishmentLine> lines;
    QSqlQuery q = c.query(QStringLiteral("select YPBM,YPTM,YPMC,YPGG,JXMC,CDMC,SCCJ,PZWH,JLDW,MJSL,SL,DJ_LSJ "
                                         "from XDD_MX where ID=? order by NB"),
                          {order});
    while (q.next()) {
        ReplenishmentLine l;
        l.YPBM = text(q, 0);
        l.YPTM = text(q, 1);
        l.YPMC = text(q, 2);
        l.YPGG = text(q, 3);
        l.JXMC = text(q, 4);
        l.CDMC = text(q, 5);
        l.SCCJ = text(q, 6);
        l.PZWH = text(q, 7);
        l.JLDW = text(q, 8);
        l.MJSL = number(q, 9);
        l.DJ = number(q, 11);
        // Runs once per order line and sums over all the department's rows for the drug, so the
        // negative reservation rows are included.
        const double available = db::convert::toFloat(
            c.scalar(QStringLiteral("select sum(KYSL) from KC_KCDTB where BMBM=? and YPBM=?"), {stockDepartment, l.YPBM}));
        l.quantity = ReplenishmentShortfall(available, number(q, 10));
        lines << l;
    }
    return lines;
}

ReplenishmentStatements ReplenishmentQueries(const db::Dialect &d, const ReplenishmentInputs &in)
{
    const bool oneDepartment = !everything(in.department);
    // Placeholders are positional, so values are appended in the order their marks appear in the
    // text; a new condition needs both at the same point.
    QVariantList params;
    QString sql = QStringLiteral("select Y.BM,Y.TM,Y.MC,Y.GG,Y.JXMC,Y.CDMC,Y.SCCJ,Y.PZWH,Y.YXQX,Y.JLDW,Y.MJSL,Y.LSJ,"
                                 "Y.MIN_KC,Y.MAX_KC");
    if (oneDepartment) {
        // The department test sits in the join, not in the where clause, so a drug without limits
        // of its own there still comes back, with NULLs in the L columns.
        sql += QStringLiteral(",L.YPBM,L.MIN_KC,L.MAX_KC from BM_YP Y left join YP_KCYJ L on L.YPBM=Y.BM and L.BMBM=?");
        params << in.department;
    } else {
        sql += QStringLiteral(" from BM_YP Y");
    }
    sql += QStringLiteral(" where Y.MAX_KC>0 and Y.QY_FLAG=?");
    params << QStringLiteral("T");
    if (!everything(in.category)) {
        sql += QStringLiteral(" and ") + d.likeTest(QStringLiteral("Y.LB"));
        params << db::LikePrefix(in.category);
    }
    // An exists test instead of a join keeps each drug to one row however many slips sold it.
    sql += QStringLiteral(" and exists(select 1 from XSD_ZB Z,XSD_MX M where Z.ID=M.ID");
    if (oneDepartment) {
        sql += QStringLiteral(" and Z.BMBM=?");
        params << in.department;
    } else if (!in.operatorScope.isEmpty()) {
        // The parentheses keep an "or" inside the scope from escaping the surrounding "and"
        // conditions.
        sql += QStringLiteral(" and (") + in.operatorScope.sql + QLatin1Char(')');
        params += in.operatorScope.params;
    }
    // The end day counts to its last second.
    sql += QStringLiteral(" and Z.RQ between ? and ? and Z.SH=? and M.YPBM=Y.BM and M.SL>0) order by Y.LB,Y.BM");
    params << QDateTime(in.from, QTime(0, 0, 0)) << QDateTime(in.to, QTime(23, 59, 59)) << QStringLiteral("T");

    ReplenishmentStatements s;
    s.candidates = core::SqlCondition(sql, params);
    s.stock = core::SqlCondition(QStringLiteral("select YPBM,sum(KCSL) from KC_KCDTB"));
    if (oneDepartment)
        s.stock = core::SqlCondition(QStringLiteral("select YPBM,sum(KCSL) from KC_KCDTB where BMBM=?"), {in.department});
    // Added last because both forms of the stock statement need it after their optional where
    // clause.
    s.stock.sql += QStringLiteral(" group by YPBM");
    return s;
}

QList<ReplenishmentProposal> ProposeReplenishment(const db::Connection &c, const ReplenishmentInputs &in)
{
    const bool oneDepartment = !everything(in.department);
    const ReplenishmentStatements statements = ReplenishmentQueries(c.dialect(), in);
    QList<ReplenishmentProposal> rows;
    {
        QSqlQuery q = c.query(statements.candidates.sql, statements.candidates.params);
        while (q.next()) {
            ReplenishmentProposal r;
            r.YPBM = text(q, 0);
            r.YPTM = text(q, 1);
            r.YPMC = text(q, 2);
            r.YPGG = text(q, 3);
            r.JXMC = text(q, 4);
            r.CDMC = text(q, 5);
            r.SCCJ = text(q, 6);
            r.PZWH = text(q, 7);
            r.YXQX = int(number(q, 8));
            r.JLDW = text(q, 9);
            r.MJSL = number(q, 10);
            r.BHDJ = number(q, 11);
            r.MINSL = number(q, 12);
            r.MAXSL = number(q, 13);
            // The department's own row replaces both limits.
            if (oneDepartment && !q.value(14).isNull() && !text(q, 14).isEmpty()) {
                // Both limits come from the same row; a department minimum is never paired with
                // the drug's own maximum.
                r.MINSL = number(q, 15);
                r.MAXSL = number(q, 16);
            }
            rows << r;
        }
    }
    if (rows.isEmpty())
        return rows;

    // Physical stock: reservations do not lower it.
    QHash<QString, double> stock;
    {
        QSqlQuery q = c.query(statements.stock.sql, statements.stock.params);
        while (q.next())
            stock.insert(text(q, 0), number(q, 1));
    }
    QList<ReplenishmentProposal> proposed;
    proposed.reserve(rows.size());
    for (ReplenishmentProposal &r : rows) {
        // A drug with no stock rows is missing from the hash and counts as 0.
        r.KCSL = stock.value(r.YPBM, 0);
        // Stock equal to the minimum is enough. With limits 5 and 20, a stock of 5 is skipped and
        // a stock of 4 proposes 16.
        if (!(r.MINSL > r.KCSL) || core::sameValue(r.MINSL, r.KCSL))
            continue;
        r.BHSL = r.MAXSL - r.KCSL;
        proposed << r;
    }
    return proposed;
}

Outcome ReplenishmentHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    return documents::RequireHeaderPlaces(engine.header(),
                                          {{QStringLiteral("BMBM"), QStringLiteral("BMMC"), QStringLiteral("部门")},
                                           {QStringLiteral("JBRBM"), QStringLiteral("JBRMC"), QStringLiteral("经办人")}});
}

// An empty string lets the line pass. A quantity that equals zero within the tolerance is refused
// like zero itself.
QString ReplenishmentHooks::checkLine(DocumentEngine &engine, SaveMode)
{
    const double quantity = documents::FieldNumber(engine.lines(), "SL");
    if (quantity <= 0 || core::sameValue(quantity, 0))
        return core::LineNotFilled(QStringLiteral("数量(必须大于零)"));
    return {};
}

} // namespace lumora::sales
