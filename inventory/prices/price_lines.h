#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <array>

namespace lumora::db {
class Connection;
class Dataset;
}

// The lines of the price documents without a window: a drug with the prices a line starts from,
// the drugs of a category, and the markup on the purchase price.
namespace lumora::inventory {

// An active drug of the master with the eight prices in force for the price department: its own
// price row where it has one, else the master's. JJ is always the master's.
struct PricedDrug
{
    QString code, barcode, name, strength, form, origin, maker, unit;
    QVariant purchasePrice;
    std::array<QVariant, 8> prices; // SalePriceColumns() order
};

// The drug of the code ("" or "%" as department: the master's prices), none when it is not active.
QList<PricedDrug> PricedDrugByCode(const db::Connection &connection, const QString &code,
                                   const QString &priceDepartment);
// Active drugs marked discountable (DZ_FLAG) of the category and all its sub-categories ("%":
// every category), by category and code.
QList<PricedDrug> CategoryDrugs(const db::Connection &connection, const QString &category,
                                const QString &priceDepartment);

// The drug into the current line (in insert or edit): description, JJ, and each price with its
// _OLD twin.
void FillPriceLine(db::Dataset &lines, const PricedDrug &drug);

// The markup items, in the order of the markup box: 批发价 … 售价五.
QStringList MarkupItems();
// Every line from the last to the first: the column of item `item` (0 PFJ … 7 P5) := JJ × (1 +
// percent / 100) to the price decimals, half away from zero; a line without JJ gets 0. The _OLD
// columns stay.
void ApplyMarkup(db::Dataset &lines, int item, double percent);

} // namespace lumora::inventory
