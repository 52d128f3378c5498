#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// The shift lists without a window: the stored handovers, one handover's method lines, the
// operator's documents of the shift or of today, and per drug what the operator sold and took
// back. The operator is the session's, matched by the auditor's code.
namespace lumora::retail {

// "未交班单据": audited and not handed over; "今日单据": audited on the database's current day.
enum class ShiftScope { NotHandedOver, Today };

// Handovers of RQ in [from, to] (whole days) by RQ, ID; department "%" or empty: the operator's
// data scope, otherwise departments under that code.
void OpenHandoverList(db::Dataset &dataset, const QDate &from, const QDate &to, const QString &department);

// One handover's method lines by XH.
void OpenHandoverLines(db::Dataset &dataset, const QString &number);

// The operator's audited documents of kind 0 (XSD_ZB), 1 (XTD_ZB) or 2 (CZD_ZB) by RQ, ID;
// `owingOnly` (sales slips and returns only) keeps those with WJS above 0.
void OpenShiftDocuments(db::Dataset &dataset, int kind, ShiftScope scope, bool owingOnly);

struct ShiftDrugRow
{
    QString ypbm, ypmc, ypgg, jxmc, sccj, jldw;
    double xssl = 0, xsje = 0, thsl = 0, thje = 0, xscb = 0, xsml = 0, kcsl = 0;
    double sxsl() const { return xssl - thsl; }
    double sxje() const { return xsje - thje; }
    // XSML / SXJE × 100 to 2 decimals; none when SXJE is not above 0.
    bool hasMarginRate() const { return sxje() > 0.000001; }
    double marginRate() const;
};

// Per drug, by code: sales less returns (cost and margin net of the returns), the stock available
// in the operator's stock department (every department for "admin"); a category ("%" or empty:
// all) narrows by BM_YP.LB; drugs marked BJ "*" only with SEE_ALL_YP. The last row, "合  计",
// carries the totals.
QList<ShiftDrugRow> ShiftDrugs(db::Connection &connection, ShiftScope scope, const QString &category);

} // namespace lumora::retail
