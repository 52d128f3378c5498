#pragma once

// The replenishment slip's rules without a window: the quantity an audited order still lacks,
// the order's lines as slip lines, the generator's proposals from stock limits and a period's
// sales, and the kind's save checks.

#include "core/lists/paging.h"
#include "forms/documents/engine.h"

#include <QDate>
#include <QList>
#include <QString>

namespace lumora::db {
class Connection;
class Dialect;
} // namespace lumora::db

namespace lumora::sales {

// What a slip asks for an order line of `ordered` units when the stock department's available
// stock (KYSL, which already holds every audited order's reservation, this one's too) is
// `available`: the whole line without stock, the part beyond the stock otherwise, and 0 (no
// quantity) when the stock covers it.
double ReplenishmentShortfall(double available, double ordered);

// A slip line made from an order line; `quantity` 0 when the stock covers it.
struct ReplenishmentLine
{
    QString YPBM, YPTM, YPMC, YPGG, JXMC, CDMC, SCCJ, PZWH, JLDW;
    double MJSL = 0;
    double quantity = 0;
    double DJ = 0; // the order line's retail price DJ_LSJ
};

// The order's lines by NB, each with its shortfall against the stock of `stockDepartment`.
QList<ReplenishmentLine> OrderReplenishmentLines(const db::Connection &c, const QString &order,
                                                 const QString &stockDepartment);

// One proposed drug of the generator.
struct ReplenishmentProposal
{
    QString YPBM, YPTM, YPMC, YPGG, JXMC, CDMC, SCCJ, PZWH, JLDW;
    int YXQX = 0;
    double MJSL = 0;
    double MAXSL = 0, MINSL = 0, KCSL = 0;
    double BHSL = 0; // MAXSL - KCSL
    double BHDJ = 0; // the drug's retail price
};

struct ReplenishmentInputs
{
    QString department = QStringLiteral("%"); // "%" (or empty): every department
    QString category = QStringLiteral("%");   // "%" (or empty): every category; else it and below
    QDate from, to;                           // the sales period, both days whole
    // Which departments' sales count without a department: a condition on Z.BMBM, as
    // core::DataScopeCondition(QStringLiteral("Z.BMBM")) gives it for the operator.
    core::SqlCondition operatorScope;
};

// The enabled drugs with a ceiling (BM_YP.MAX_KC > 0) in the category, sold on an audited slip
// of the period (by the department, or within the operator's scope), whose physical stock (of the
// department, or of every department) is below the minimum: the department's YP_KCYJ limits
// where it has a row for the drug, the drug's own otherwise; each proposed for maximum - stock.
// Two queries: the candidates with their limits, and the stock sums. By LB, BM.
QList<ReplenishmentProposal> ProposeReplenishment(const db::Connection &c, const ReplenishmentInputs &in);

// The two statements ProposeReplenishment runs: the candidates with their limits (BM … LSJ,
// MIN_KC, MAX_KC, then with a department L.YPBM, L.MIN_KC, L.MAX_KC), and YPBM with its summed KCSL.
struct ReplenishmentStatements
{
    core::SqlCondition candidates, stock;
};
ReplenishmentStatements ReplenishmentQueries(const db::Dialect &d, const ReplenishmentInputs &in);

// The slip's checks on the document engine: a department and a handler, and lines with a
// quantity above zero.
class ReplenishmentHooks : public documents::DocumentHooks
{
public:
    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
};

} // namespace lumora::sales
