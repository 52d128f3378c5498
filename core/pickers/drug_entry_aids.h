#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

namespace lumora::db {
class Dataset;
class Field;
} // namespace lumora::db

// What typing into a drug row does, shared by the drug list and the drug picker, which both
// edit BM_YP rows in a grid.
namespace lumora::core {

// The typed name columns JXMC, CDMC, SCCJ and JLDW with their code tables.
struct DrugNameTable
{
    const char *column;
    const char *table;
    const char *caption;   // "剂型", the picker's caption word
    bool keepsUnknownText; // a name that matches nothing is stored as typed
};

// Null for a column without a code table (case-insensitive).
const DrugNameTable *DrugNameTableOf(const QString &column);
QStringList DrugNameColumns();

// The column's code-table picker (manufacturers through their own), filtered by `filter`; false
// for a column without a code table or when nothing was chosen.
bool PickDrugName(const QString &column, const QString &filter, QString &name);

// Text typed into a name column: the one name whose code is the text or whose name or
// initials hold it is stored; no match keeps the text where the table allows it; otherwise the
// picker opens on the text. An emptied column is cleared, the unit too unless kept.
enum class EmptiedUnit { Cleared, Kept };
void DrugNameTyped(db::Field &field, const QString &text, EmptiedUnit emptiedUnit);

// The barcode TM and approval number PZWH typed: the library checks and fills of core/codes.h
// against `table`, then the text is stored whatever the answer.
void DrugBarcodeTyped(db::Field &field, const QString &text, const QString &table, QWidget *window);
void DrugApprovalNoTyped(db::Field &field, const QString &text, const QString &table, QWidget *window);

// Fills the empty name, strength, generic name, dosage form, maker, approval number and
// unit of the current row from the regulator's record of the supervision code.
void FillDrugFromSupervision(db::Dataset &drug, const QString &code);

// "整行复制" / "整行粘贴": the stored columns of a row but its code.
class DrugRowBuffer
{
public:
    // False (and the buffer unchanged) for a closed or empty list.
    bool Copy(const db::Dataset &list);
    // Plain values onto the current row, so the typing handlers do not run for a pasted row.
    void Paste(db::Dataset &list) const;
    bool IsEmpty() const { return m_values.isEmpty(); }

private:
    QHash<QString, QVariant> m_values;
};

} // namespace lumora::core
