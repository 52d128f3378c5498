#pragma once

#include "core/lists/typed_lookups.h"

#include <QList>
#include <QString>

#include <utility>

class QWidget;

namespace lumora::db {
class Dataset;
class Field;
} // namespace lumora::db

// The GSP drug look-up: a text entered into a record's drug code names a drug of BM_YP, whose
// columns the record takes; the text itself is never stored.
namespace lumora::gsp {

struct DrugLookup
{
    // What a typed text is tried against (a picked code is always matched whole).
    unsigned columns = core::TypedCode | core::TypedBarcode | core::TypedInitials | core::TypedName;
    bool enabledOnly = false;
    // Record column, BM_YP column.
    QList<std::pair<QString, QString>> copies;
    // Set to 1 whenever a drug is taken; empty: none.
    QString quantity;
};

// The drug, name, strength (规格), form, maker and shelf life most registers copy.
QList<std::pair<QString, QString>> DrugDescriptionCopies();

// The drugs the text names (several: the operator picks one). True when the record took one;
// an empty text, no match ("无符合条件的药品！") or a cancelled choice leave it as it was.
bool TakeTypedDrug(QWidget *window, const DrugLookup &lookup, const QString &text, db::Dataset &record);
// The drug picker, single choice; the chosen code is looked up whole.
bool TakePickedDrug(const DrugLookup &lookup, db::Dataset &record);
// Makes the look-up the text-entry handler of the record's drug field (set again after each open).
void SetDrugLookup(QWidget *window, const DrugLookup &lookup, db::Field &field, db::Dataset &record);

} // namespace lumora::gsp
