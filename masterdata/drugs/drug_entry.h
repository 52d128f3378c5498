#pragma once

#include <QString>
#include <QVariantList>

#include <functional>

class QWidget;

namespace lumora::db {
class Dataset;
class Field;
}

// Entering a drug into a cell of a side table (bundle items, kit parts, incompatible pairs).
namespace lumora::masterdata {

// Opens `found` (on the main connection) with a look-up of BM_YP rows for typed text. No row:
// "无符合条件的药品！" (caption "提示：", warning) and false; several rows: the user picks one
// (PickDrugRow), cancelling gives false. True with `found` on the drug.
bool FindTypedDrug(QWidget *window, db::Dataset &found, const QString &sql, const QVariantList &params);

// The drug picker with single choice and no supplier; true with `found` on the chosen drug.
bool ChooseOneDrug(db::Dataset &found);

// The column button of a drug cell: the picker, then `take` on the current row of `rows` (a row
// is appended to an empty list first). True when a drug was taken.
bool ChooseDrugIntoRow(db::Dataset &rows, db::Dataset &found, const std::function<void()> &take);

// Text typed into a drug cell: empty text is stored as it is; other text runs the look-up that
// `statement` builds (it fills the parameters for the text), and a found drug is taken by `take`.
// Without a drug the cell keeps its value.
using DrugLookupStatement = std::function<QString(const QString &text, QVariantList &params)>;
void SetDrugLookup(QWidget *window, db::Field &field, db::Dataset &found, DrugLookupStatement statement,
                   std::function<void()> take);

// The drug columns a side table copies: each pair names the target column and the BM_YP column.
struct DrugColumnCopy
{
    const char *target;
    const char *source;
};

// Copies the columns of the drug `found` stands on into the current row of `rows`.
void CopyDrugColumns(db::Dataset &rows, const db::Dataset &found, const DrugColumnCopy *columns, int count);

template <int N>
void CopyDrugColumns(db::Dataset &rows, const db::Dataset &found, const DrugColumnCopy (&columns)[N])
{
    CopyDrugColumns(rows, found, columns, N);
}

} // namespace lumora::masterdata
