#pragma once

#include "schema/table.h"

#include <QList>
#include <QString>

// Column groups that tables of several subsystems repeat.
namespace lumora::schema {

// The eight sale-price columns and their captions, in the order every price list uses.
extern const char *const kSalePrices[8];
extern const char *const kSalePriceNames[8];

// An amount column numeric(12,2) with its description.
Column money(const char *name, const char *label);

// The eight sale-price columns (PFJ, LSJ, HYJ, P1..P5), with a name suffix on each column and
// on its description.
QList<Column> salePriceColumns(int precision, int scale, const QString &suffix = {},
                               const QString &nameSuffix = {});
// The drug description columns every document line carries.
QList<Column> lineDrugColumns();

} // namespace lumora::schema
