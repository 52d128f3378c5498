#pragma once

#include "reports/report_frame.h"

// What the purchase and the sales order reports share: audited orders of the period, what they
// asked for, what of it has gone through and what is still open.
namespace lumora::reports {

struct OrderSource
{
    QString tables; // "DHD_ZB Z,DHD_MX M,BM_YP Y" (Z the order, M its lines, Y the drug)
    QString joins;  // "Z.ID=M.ID and M.YPBM=Y.BM"
    // The lines' delivered and open quantities, named alike in the report ("YDSL", "WDSL").
    QString delivered;
    QString open;
    QString deliveredCaption; // "已到货数量"
    QString openCaption;
    // The buttons of both reports (a report without a print template has no 格式).
    unsigned buttons = 0;
};

// A report with the source's buttons and the period header.
ReportDef OrderReport(const OrderSource &source);
// The ordered quantity, amount, tax and sum, then the delivered and open quantities.
QList<forms::ListColumn> OrderFigures(const OrderSource &source);
// `columns` and the figures' sums over the audited orders, grouped by `tail`; `leading` names the
// result fields of `columns`, the figures adding to theirs.
ReportQuery OrderStatement(const OrderSource &source, const QString &columns, const QString &tail,
                           const QList<forms::ListFilter> &filters, const QStringList &leading);
// The summary by the grouping (by day at first; the report gives the groupings) and its chart of
// the ordered amount, `filters` in the order the report binds them.
void OrderSummary(ReportDef &d, const OrderSource &source, const QList<forms::ListFilter> &filters);
// The detail by drug: its columns, the category box and the drug picture, one statement.
void OrderDetail(ReportDef &d, const OrderSource &source);

} // namespace lumora::reports
