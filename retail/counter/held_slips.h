#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// Held slips without a window: a held slip is a counter slip (XSD_ZB carrying the counter's mark)
// that is stored and not posted, and that delivers against no sales order. The held-slip list,
// the retrieve and the shift handover's clean-up see these and nothing else.
namespace lumora::retail {

// A held slip is its maker's by code (ZDRBM, beside the name ZDR): two cashiers may share a name.
struct HeldSlipQuery
{
    QDate from, to;     // RQ from the start of `from` to the end of `to`
    QString makerCode;  // ZDRBM; empty: any operator's
    QString department; // BMBM; empty: any department's
};

// Opens the held slips of the query on the dataset's connection, by RQ, then ID descending.
void OpenHeldSlips(db::Dataset &dataset, const HeldSlipQuery &query);

// The filter fields of the list: "全部", "单号", "客户", "经办人", "总数量", "总金额".
const QStringList &HeldSlipFilterFields();

// The typed filter as a predicate on the list's rows: a text field matches "%text%" (SqlLikeMatch),
// "总数量"/"总金额" equal a number, and "全部" tries DWMC, ID, JBRMC and, for a number, ZSL and ZJE.
// An empty function when the text filters nothing (empty, or not a number for a numeric field).
std::function<bool(db::Dataset &)> HeldSlipFilter(const QString &field, const QString &text);

// Sets (or, with an empty text, removes) the filter on the open list.
void ApplyHeldSlipFilter(db::Dataset &list, const QString &field, const QString &text);

// Whether the number is a held slip now.
bool IsHeldSlip(const db::Connection &connection, const QString &number);

// The numbers of the held slips the operator (ZDRBM) made, of any date.
QStringList HeldSlipsMadeBy(const db::Connection &connection, const QString &makerCode);

// A recalled held slip becomes the session operator's: ZDR and ZDRBM.
void TakeOverHeldSlip(db::Dataset &header);

// Deletes a held slip with its lines, settlement rows, supervision codes and insurance row in one
// transaction; false (nothing deleted) when the number is no longer a held slip.
bool DeleteHeldSlip(db::Connection &connection, const QString &number);

} // namespace lumora::retail
