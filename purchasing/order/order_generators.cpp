/*
 * Builds the rows a purchase order can take over from four sources: stock limits, a sales model,
 * recent sales and replenishment slips. The generators assemble one SQL text from shared
 * fragments, and every fragment appends its values to the same list, so the order of the appends
 * must follow the order of the question marks in the text. The result rows start with one fixed
 * run of drug columns, which a single helper copies, and a generator's own figures come after it.
 * The suggested quantity is then worked out in C++ or taken from the query. Two closing functions
 * load and store the remembered inputs.
 */
#include "purchasing/order/order_generators.h"

#include "core/dm.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/lists/paging.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>

namespace lumora::purchasing {

namespace {

const QString kSection = QStringLiteral("DHD");

// The drug's columns every row copies, first in each generator's select.
const QString kDrugColumns = QStringLiteral(
    "Y.BM,Y.TM,Y.MC,Y.GG,Y.JXMC,Y.CDMC,Y.SCCJ,Y.PZWH,Y.GHSBM,Y.GHSMC,Y.YXQX,Y.JLDW,Y.MJSL,"
    "Y.PFJ,Y.LSJ,Y.HYJ,Y.RT,Y.CB_FLAG,Y.GZJ,Y.JJ");
// Must equal the number of columns in kDrugColumns, because the generators read their own figures
// from this position on: value(20) is the first column after Y.JJ. A column added to the text
// changes this count and the positions in fillDrug as well.
constexpr int kDrugColumnCount = 20;

// Reads by position, so the query must have selected kDrugColumns first and stand on a row. Only
// the drug's data and DHDJ are written; the quantities already in the row are left alone.
void fillDrug(ProposedRow &r, const QSqlQuery &q)
{
    using db::convert::toFloat;
    using db::convert::toText;
    r.YPBM = toText(q.value(0));
    r.YPTM = toText(q.value(1));
    r.YPMC = toText(q.value(2));
    r.YPGG = toText(q.value(3));
    r.JXMC = toText(q.value(4));
    r.CDMC = toText(q.value(5));
    r.SCCJ = toText(q.value(6));
    r.PZWH = toText(q.value(7));
    r.DWBM = toText(q.value(8));
    r.DWMC = toText(q.value(9));
    r.YXQX = int(toFloat(q.value(10)));
    r.JLDW = toText(q.value(11));
    r.MJSL = toFloat(q.value(12));
    r.PFJ = toFloat(q.value(13));
    r.LSJ = toFloat(q.value(14));
    r.HYJ = toFloat(q.value(15));
    r.RT = toFloat(q.value(16));
    r.CB = toText(q.value(17));
    // With GZJ 12.5 and JJ 11 the price is 12.5; with GZJ 0 it falls back to 11.
    const double tracked = toFloat(q.value(18));
    r.DHDJ = tracked > 0 ? tracked : toFloat(q.value(19));
}

bool allDepartments(const QString &department)
{
    return department.isEmpty() || department == QLatin1String("%");
}

bool allCategories(const QString &category)
{
    return category.isEmpty() || category == QLatin1String("%");
}

bool supplierLimited(const GeneratorScope &)
{
    // The setting alone decides, whatever the scope holds: with it on, an empty supplier still
    // adds the GHSBM test and so matches only drugs whose GHSBM is empty.
    return core::Settings().LimitDrugsBySupplier;
}

// The category prefix and the supplier limit on BM_YP columns (`prefix` is "Y." or empty);
// " and …" tests, their values appended to `params`.
QString drugScopeTests(const db::Dialect &d, const GeneratorScope &scope, const QString &prefix, QVariantList &params)
{
    // Values are appended in the order category, then supplier. Callers that add their own
    // question mark after this text must append its value after the call.
    QString sql;
    if (!allCategories(scope.category)) {
        sql += QStringLiteral(" and ") + d.likeTest(prefix + QStringLiteral("LB"));
        params << db::LikePrefix(scope.category);
    }
    if (supplierLimited(scope)) {
        sql += QStringLiteral(" and ") + prefix + QStringLiteral("GHSBM=?");
        params << scope.supplier;
    }
    return sql;
}

// The chosen department and every department below it, or the operator's scope.
core::SqlCondition departmentTest(const db::Dialect &d, const QString &column, const QString &department)
{
    // Without a chosen department the operator's data scope takes over, so an open choice does not
    // widen what the operator may see. With "01" chosen, both "01" and "0103" match.
    if (allDepartments(department))
        return core::DataScopeCondition(column);
    return core::SqlCondition(d.likeTest(column), {db::LikePrefix(department)});
}

// " and " + condition, or nothing; its values appended to `params`.
QString andClause(const core::SqlCondition &cond, QVariantList &params)
{
    // An empty condition adds nothing, so callers need a where clause already begun, which is why
    // some statements open with "where 1=1". The brackets keep an "or" inside the condition from
    // reaching the tests around it.
    if (cond.isEmpty())
        return {};
    params += cond.params;
    return QStringLiteral(" and (") + cond.sql + QLatin1Char(')');
}

double sameScale(double v)
{
    // Stored figures carry four decimals; differences of them stay exact at that scale.
    return core::roundHalfAway(v, 4);
}

} // namespace

QList<ProposedRow> GenerateFromStockLimits(const db::Connection &c, const GeneratorScope &scope)
{
    const db::Dialect &d = c.dialect();
    const bool oneDepartment = !allDepartments(scope.department);
    QVariantList params;
    QString sql = QStringLiteral("select ") + kDrugColumns
                  + QStringLiteral(",Y.MIN_KC,Y.MAX_KC,K.SL,L.MIN_KC,L.MAX_KC from BM_YP Y "
                                   "left join (select YPBM,sum(KCSL) as SL from KC_KCDTB where 1=1");
    // The department test sits inside the stock subquery, not in the outer where. A drug without
    // stock rows there therefore survives the left join and can still be proposed.
    sql += andClause(departmentTest(d, QStringLiteral("BMBM"), scope.department), params);
    // The limit row must carry exactly the chosen code, while the stock above also sums the
    // departments below it.
    sql += QStringLiteral(" group by YPBM) K on Y.BM=K.YPBM left join YP_KCYJ L on L.YPBM=Y.BM and L.BMBM=?");
    // Without a department no limit row can match.
    params << (oneDepartment ? scope.department : QString());
    // The drug's own upper limit must be above 0 even when the department has one of its own;
    // without it the drug is not considered at all.
    sql += QStringLiteral(" where Y.MAX_KC>0 and Y.QY_FLAG=?");
    params << QStringLiteral("T");
    sql += drugScopeTests(d, scope, QStringLiteral("Y."), params);
    sql += QStringLiteral(" order by Y.LB,Y.BM");

    QList<ProposedRow> rows;
    QSqlQuery q = c.query(sql, params);
    while (q.next()) {
        using db::convert::toFloat;
        double min = toFloat(q.value(kDrugColumnCount)), max = toFloat(q.value(kDrugColumnCount + 1));
        const double stock = toFloat(q.value(kDrugColumnCount + 2));
        // Lower and upper limit are replaced independently. With 10 and 50 on the drug and 0 and
        // 80 on the department row, the result is 10 and 80.
        if (toFloat(q.value(kDrugColumnCount + 3)) > 0)
            min = toFloat(q.value(kDrugColumnCount + 3));
        if (toFloat(q.value(kDrugColumnCount + 4)) > 0)
            max = toFloat(q.value(kDrugColumnCount + 4));
        // Stock equal to the lower limit at four decimals is enough, which keeps a tiny
        // floating-point difference from proposing a drug.
        if (!(stock < min) || core::sameValue(stock, min, 4))
            continue;
        ProposedRow r;
        fillDrug(r, q);
        r.KCSL = stock;
        r.MINSL = min;
        r.MAXSL = max;
        // The order fills up to the upper limit, not just to the lower one: limits 10 and 50 with
        // stock 4 suggest 46.
        r.DHSL = sameScale(max - stock);
        rows << r;
    }
    return rows;
}

QList<ProposedRow> GenerateFromModel(const db::Connection &c, const ModelInputs &in)
{
    const db::Dialect &d = c.dialect();
    const GeneratorScope &scope = in.scope;
    // The drug and department test, written for the alias of the table that holds YPBM and
    // BMBM (the header's for the documents, the stock row's for the stock).
    const auto condition = [&](const QString &lineAlias, const QString &deptAlias, QVariantList &params) {
        // Tests the drug through exists rather than a join, so the summed lines cannot be
        // multiplied. The values go in as category, supplier, enabled flag, department, after
        // those the caller has already put in the list.
        QString sql = QStringLiteral(" and exists(select 1 from BM_YP where BM=") + lineAlias + QStringLiteral(".YPBM");
        sql += drugScopeTests(d, scope, QString(), params);
        sql += QStringLiteral(" and QY_FLAG=?)");
        params << QStringLiteral("T");
        sql += andClause(departmentTest(d, deptAlias + QStringLiteral(".BMBM"), scope.department), params);
        return sql;
    };

    struct Figures
    {
        double xsdh = 0, xsck = 0, sjkc = 0, cgdh = 0;
    };
    QHash<QString, Figures> byDrug;
    QStringList order;
    // Merges one query of code and sum into the figures, with `field` naming the member to add to.
    // A drug met for the first time starts with zeros, so it needs no row in the other queries:
    // one with sales but no stock simply keeps stock 0.
    const auto collect = [&](const QString &sql, const QVariantList &params, double Figures::*field) {
        QSqlQuery q = c.query(sql, params);
        while (q.next()) {
            const QString code = db::convert::toText(q.value(0));
            auto it = byDrug.find(code);
            if (it == byDrug.end()) {
                it = byDrug.insert(code, {});
                order << code;
            }
            (*it).*field += db::convert::toFloat(q.value(1));
        }
    };

    // The period covers whole days: the end is set to 23:59:59 because a bare date would stop at
    // midnight and lose the slips of the last day.
    const QDateTime begin(in.from, QTime(0, 0, 0)), end(in.to, QTime(23, 59, 59));
    for (const auto &[table, field] : {std::pair{QStringLiteral("XDD"), &Figures::xsdh},
                                       std::pair{QStringLiteral("XSD"), &Figures::xsck}}) {
        // These three values belong to the question marks of SH and RQ in the text below;
        // condition() then appends the rest.
        QVariantList params{QStringLiteral("T"), begin, end};
        // The table names come from this fixed list.
        QString sql = QStringLiteral("select M.YPBM,sum(M.SL) from %1_ZB Z,%1_MX M where Z.ID=M.ID "
                                     "and Z.SH=? and Z.RQ between ? and ?")
                          .arg(table);
        sql += condition(QStringLiteral("M"), QStringLiteral("Z"), params) + QStringLiteral(" group by M.YPBM");
        collect(sql, params, field);
    }
    {
        QVariantList params;
        QString sql = QStringLiteral("select M.YPBM,sum(M.KCSL) from KC_KCDTB M where 1=1");
        sql += condition(QStringLiteral("M"), QStringLiteral("M"), params) + QStringLiteral(" group by M.YPBM");
        collect(sql, params, &Figures::sjkc);
    }
    {
        // Open quantities of audited orders not terminated, of any date.
        QVariantList params{QStringLiteral("T"), QStringLiteral("F")};
        QString sql = QStringLiteral("select M.YPBM,sum(M.WDSL) from DHD_ZB Z,DHD_MX M where Z.ID=M.ID "
                                     "and Z.SH=? and Z.ZZ=?");
        sql += condition(QStringLiteral("M"), QStringLiteral("Z"), params) + QStringLiteral(" group by M.YPBM");
        collect(sql, params, &Figures::cgdh);
    }

    // A text that is not a number makes the wanted quantity 0, so only a drug whose stock and open
    // orders sum below 0 could still be suggested.
    const double coefficient = core::IsNumber(in.coefficient.trimmed()) ? in.coefficient.trimmed().toDouble() : 0;
    const int decimals = core::Settings().QtyDecimals;
    QHash<QString, ProposedRow> kept;
    for (const QString &code : order) {
        const Figures &f = byDrug[code];
        // Only the wanted quantity is rounded to QtyDecimals, before stock and open orders are
        // deducted. With 0 decimals, orders of 7, sales of 4 and coefficient 0.75 give 8.25,
        // rounded to 8; stock 3 and open orders 2 leave a suggestion of 3.
        const double wanted = core::roundHalfAway((f.xsdh + f.xsck) * coefficient, decimals);
        const double suggestion = sameScale(wanted - f.sjkc - f.cgdh);
        if (suggestion <= 0)
            continue;
        ProposedRow r;
        r.YPBM = code;
        r.XSDHSL = f.xsdh;
        r.XSCKSL = f.xsck;
        r.SJKCSL = f.sjkc;
        r.CGDHSL = f.cgdh;
        r.DHSL = suggestion;
        kept.insert(code, r);
    }

    // The drugs' data, a slice of codes per statement.
    QStringList codes = kept.keys();
    // The hash returns its keys in no fixed order; sorting gives the proposal a stable order by
    // code, which also decides the slices.
    std::sort(codes.begin(), codes.end());
    // Limits the number of question marks in one statement, as databases cap the parameters they
    // accept: 1200 codes go out as 500, 500 and 200.
    constexpr int kSlice = 500;
    for (int i = 0; i < codes.size(); i += kSlice) {
        const QStringList slice = codes.mid(i, kSlice);
        QVariantList params;
        for (const QString &code : slice)
            params << code;
        QSqlQuery q = c.query(QStringLiteral("select ") + kDrugColumns + QStringLiteral(" from BM_YP Y where Y.BM in (")
                                  + QStringList(slice.size(), QStringLiteral("?")).join(QLatin1Char(','))
                                  + QLatin1Char(')'),
                              params);
        while (q.next()) {
            ProposedRow &r = kept[db::convert::toText(q.value(0))];
            const ProposedRow figures = r;
            fillDrug(r, q);
            r.XSDHSL = figures.XSDHSL;
            r.XSCKSL = figures.XSCKSL;
            r.SJKCSL = figures.SJKCSL;
            r.CGDHSL = figures.CGDHSL;
            r.DHSL = figures.DHSL;
        }
    }
    QList<ProposedRow> rows;
    rows.reserve(codes.size());
    // Follows the sorted codes again because the slice queries have no order by and may return
    // their drugs in any order.
    for (const QString &code : codes)
        rows << kept.value(code);
    return rows;
}

void NormaliseSalesInputs(SalesInputs &in)
{
    in.days = in.days.trimmed();
    // Spaces are trimmed before the test, and an empty or unreadable text ends as "30". The
    // generator normalises its own copy, so a caller that wants to show the corrected texts has to
    // call this itself.
    if (!core::IsNumber(in.days))
        in.days = QStringLiteral("30");
    in.ceiling = in.ceiling.trimmed();
    if (!core::IsNumber(in.ceiling))
        in.ceiling.clear();
}

QList<ProposedRow> GenerateFromSales(const db::Connection &c, SalesInputs in)
{
    NormaliseSalesInputs(in);
    const db::Dialect &d = c.dialect();
    const GeneratorScope &scope = in.scope;
    // The day count is cut to a whole number, so "7.9" counts as 7. A negative count matches no
    // slip, since the range starts at 0.
    QVariantList params{int(in.days.toDouble()), QStringLiteral("T"), QStringLiteral("N")};
    QString sql = QStringLiteral("select ") + kDrugColumns
                  + QStringLiteral(",X.DHSL from BM_YP Y inner join (select M.YPBM,sum(M.SL) as DHSL "
                                   "from XSD_ZB Z,XSD_MX M where Z.ID=M.ID and ")
                  + d.dayDiff(QStringLiteral("Z.RQ"), d.now())
                  + QStringLiteral(" between 0 and ? and Z.SH=? and M.CB<>?");
    // The enabled-drug test comes only with a category or the supplier limit.
    const bool category = !allCategories(scope.category), supplier = supplierLimited(scope);
    // The inner table has no alias, so the tests are built with an empty prefix. Their values come
    // before those of the ceiling and the department, as in the text.
    if (category || supplier) {
        sql += QStringLiteral(" and exists(select 1 from BM_YP where BM=M.YPBM");
        sql += drugScopeTests(d, scope, QString(), params);
        sql += QStringLiteral(" and QY_FLAG=?)");
        params << QStringLiteral("T");
    }
    // An empty ceiling skips the test altogether, whereas "0" is a real ceiling and keeps only
    // drugs whose stock sum is negative.
    if (!in.ceiling.isEmpty()) {
        // Only drugs with stock rows in those departments, in total below the ceiling.
        sql += QStringLiteral(" and M.YPBM in (select YPBM from KC_KCDTB where 1=1");
        sql += andClause(departmentTest(d, QStringLiteral("BMBM"), scope.department), params);
        sql += QStringLiteral(" group by YPBM having sum(KCSL)<?)");
        params << in.ceiling.toDouble();
    }
    // Limits the sales to the same departments as the stock test above, so both figures speak of
    // the same places.
    sql += andClause(departmentTest(d, QStringLiteral("Z.BMBM"), scope.department), params);
    sql += QStringLiteral(" group by M.YPBM) X on Y.BM=X.YPBM order by Y.LB,Y.BM");

    QList<ProposedRow> rows;
    QSqlQuery q = c.query(sql, params);
    while (q.next()) {
        ProposedRow r;
        fillDrug(r, q);
        r.DHSL = db::convert::toFloat(q.value(kDrugColumnCount));
        rows << r;
    }
    return rows;
}

QList<ProposedRow> GenerateFromReplenishment(const db::Connection &c, const ReplenishmentInputs &in)
{
    const db::Dialect &d = c.dialect();
    const GeneratorScope &scope = in.scope;
    const QDateTime begin(in.from, QTime(0, 0, 0)), end(in.to, QTime(23, 59, 59));
    QVariantList params;
    QString sql = QStringLiteral("select ") + kDrugColumns;
    if (in.perRequester) {
        // Each request against its own department's stock, looked up per pair.
        sql += QStringLiteral(",X.BHSL,(select sum(KCSL) from KC_KCDTB K where K.YPBM=X.YPBM and K.BMBM=X.BMBM) "
                              "from BM_YP Y inner join (select Z.BMBM,M.YPBM,sum(M.SL) as BHSL "
                              "from BHD_ZB Z,BHD_MX M where Z.ID=M.ID and Z.SH=? and Z.RQ between ? and ?");
        params << QStringLiteral("T") << begin << end;
        // Here the department choice selects the requesting departments; in the other mode it
        // selects only the stock and every department's requests are summed.
        sql += andClause(departmentTest(d, QStringLiteral("Z.BMBM"), scope.department), params);
        sql += QStringLiteral(" group by Z.BMBM,M.YPBM) X on Y.BM=X.YPBM");
    } else {
        // All requests together against the chosen department's stock.
        QVariantList stockParams;
        const QString stockTest = andClause(departmentTest(d, QStringLiteral("K.BMBM"), scope.department), stockParams);
        sql += QStringLiteral(",X.BHSL,(select sum(KCSL) from KC_KCDTB K where K.YPBM=X.YPBM") + stockTest
               + QStringLiteral(") from BM_YP Y inner join (select M.YPBM,sum(M.SL) as BHSL "
                                "from BHD_ZB Z,BHD_MX M where Z.ID=M.ID and Z.SH=? and Z.RQ between ? and ? "
                                "group by M.YPBM) X on Y.BM=X.YPBM");
        // The stock subquery stands in the select list, ahead of the slip tests, so its values
        // must come first. They are collected in a separate list for that reason.
        params = stockParams;
        params << QStringLiteral("T") << begin << end;
    }
    // Opens the outer where itself, as neither branch has one. The category and the enabled flag
    // are not tested in this generator.
    if (supplierLimited(scope)) {
        sql += QStringLiteral(" where Y.GHSBM=?");
        params << scope.supplier;
    }
    sql += QStringLiteral(" order by Y.LB,Y.BM");

    QList<ProposedRow> rows;
    QHash<QString, int> index;
    QSqlQuery q = c.query(sql, params);
    while (q.next()) {
        const double requested = db::convert::toFloat(q.value(kDrugColumnCount));
        const double stock = db::convert::toFloat(q.value(kDrugColumnCount + 1));
        double add = 0;
        if (in.perRequester) {
            // The whole request counts, not the shortfall.
            if (stock > requested || core::sameValue(stock, requested, 4))
                continue;
            add = requested;
        } else {
            // All requests are weighed once against the stock: 18 requested with 15 in stock adds
            // 3, and a result of zero or less drops the drug.
            add = sameScale(requested - stock);
            if (add <= 0)
                continue;
        }
        const QString code = db::convert::toText(q.value(0));
        auto it = index.find(code);
        // Per requester, the query returns a drug once for each department, so the first row kept
        // creates the proposal and later ones add to it. Requests of 10, 8 and 4 against own
        // stocks of 12, 3 and 1 give 0 + 8 + 4 = 12.
        if (it == index.end()) {
            ProposedRow r;
            fillDrug(r, q);
            // The size before the append is the position the new row is about to take.
            it = index.insert(code, int(rows.size()));
            rows << r;
        }
        rows[*it].DHSL = sameScale(rows[*it].DHSL + add);
    }
    return rows;
}

GeneratorSettings ReadGeneratorSettings()
{
    GeneratorSettings s;
    // Without the data module or its ini file the built-in settings are returned, so the dialogs
    // can still open with usable inputs.
    if (!core::FormDM || !core::FormDM->DefaultIni)
        return s;
    const ini::IniFile &ini = *core::FormDM->DefaultIni;
    // Each field's initial value is passed as the default of its own key. The key names must match
    // those in WriteGeneratorSettings.
    s.XS = ini.ReadString(kSection, QStringLiteral("XS"), s.XS);
    s.Days2 = ini.ReadString(kSection, QStringLiteral("Days2"), s.Days2);
    s.KCSL = ini.ReadString(kSection, QStringLiteral("KCSL"), s.KCSL);
    return s;
}

void WriteGeneratorSettings(const GeneratorSettings &s)
{
    // With no ini file to write to, the settings are dropped silently and the caller is not told.
    if (!core::FormDM || !core::FormDM->DefaultIni)
        return;
    ini::IniFile &ini = *core::FormDM->DefaultIni;
    ini.WriteString(kSection, QStringLiteral("XS"), s.XS);
    ini.WriteString(kSection, QStringLiteral("Days2"), s.Days2);
    ini.WriteString(kSection, QStringLiteral("KCSL"), s.KCSL);
}

} // namespace lumora::purchasing
