#pragma once

#include "core/session/sql_condition.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace lumora::db {
class Connection;
class Dataset;
}

// The drugs' selling prices set in bulk: the list of a category with its price conditions,
// the adjustment by percentages over a base price, and the save into the catalogue ("%") or
// into one department's price rows.
namespace lumora::members {

struct PriceColumn
{
    QString column;
    QString caption;
};

// JJ, PFJ, LSJ, HYJ, P1 … P5: the order of every price box.
const QList<PriceColumn> &PriceColumns();
// The eight that are adjusted and kept per department (JJ is a base only).
const QStringList &AdjustablePriceColumns();
// The column of a price box's caption; empty for any other text.
QString PriceColumnOfCaption(const QString &caption);
QString PriceCaptionOfColumn(const QString &column);

// One of the price conditions: column (from PriceColumns), "=", ">" or "<", and the typed value.
struct PriceCondition
{
    QString column;
    QString comparison;
    QString value;
};

struct PriceListRequest
{
    QString category = QStringLiteral("%"); // the tree node's code, "%" at the root
    QList<PriceCondition> conditions;      // a value that is not a number is left out
    QString marketingClass;                // empty or "全部": every class
    bool seeHidden = false;                // SEE_ALL_YP: drugs whose BJ is "*" too
};

// The enabled drugs of the request, as the list and the promotions' lists select them.
core::SqlCondition DrugListCondition(const PriceListRequest &request, const QString &alias = {});

// Opens `list` (cached updates on BM_YP) on the request's drugs in LB, BM order. With a department
// other than "%", the department's YP_PRICE rows are laid over the rows in memory only; the list
// then holds no pending change.
void OpenPriceList(db::Dataset &list, const PriceListRequest &request, const QString &department);

// Raises or lowers each column that has a percentage over the base column, row by row from the
// last to the first of the list as filtered, in the order of AdjustablePriceColumns, rounded half
// away from zero to `decimals`; the base is read at that moment, so columns after an adjusted base
// follow its new value. Empty percentages leave their column. False, with nothing changed, when a
// percentage is not a number; `reason` then says so.
bool AdjustPrices(db::Dataset &list, const QString &baseColumn, const QMap<QString, QString> &percentages,
                  int decimals, QString *reason = nullptr);

// Writes the list in one transaction: "%" the changed columns of the changed drugs into BM_YP;
// any other department a YP_PRICE row for every drug of the list as filtered (changed or not),
// appended or updated. Throws the database's error with everything rolled back; the list's
// changes are then still pending.
void SavePrices(db::Dataset &list, const QString &department);

} // namespace lumora::members
