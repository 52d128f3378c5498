#pragma once

#include "forms/lists/list_window.h"
#include "platform/db/dataset.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

class QSqlQuery;

namespace lumora::db {
class Connection;
}

// The count preparation sheet of a warehouse (PDD_FB) without a window: the rows as the dialog
// edits them, every change pending until Save, and the two missed-item lists' statements.
namespace lumora::inventory {

// How FindAndFillDrug looks for the drug and where it goes.
enum class SheetFind {
    Picked = 1,      // a code from the picker, into the current row
    Typed = 2,       // text typed into the drug cell, into the current row
    ScannedText = 3, // a scanned code that YP_YPDM does not know: added to the drug's row
    ScannedCode = 4, // a drug code YP_YPDM gave for a scan: added to the drug's row
};

enum class SheetFound { Filled, NotFound, Cancelled };

// Chooses among several drugs: leaves `found` on the chosen row and returns true, false when the
// operator cancelled. Empty: core::PickDrugRow.
using SheetDrugPicker = std::function<bool(db::Dataset &found)>;

struct DeviceImportResult
{
    int rows = 0;  // file rows taken
    QString stop;  // why the import stopped: an unknown barcode, or a count the sheet cannot hold
    QString error; // a file that could not be read
};

class CountSheet
{
public:
    // department: the stock-owning department (locations and book totals); warehouse: the key.
    CountSheet(db::Connection &connection, const QString &department, const QString &warehouse);

    // The stored rows of the warehouse, with cached updates.
    void Open();
    db::Dataset &Rows() { return m_rows; }
    const QString &Department() const { return m_department; }
    const QString &Warehouse() const { return m_warehouse; }

    // Finds an enabled drug ("无符合条件的药品！" is the caller's on NotFound) and writes it.
    SheetFound FindAndFillDrug(const QString &text, SheetFind mode, const SheetDrugPicker &pick = {});
    // A scanned barcode: the drug YP_YPDM names, else the text as a scanned code; adds 1.
    SheetFound Scan(const QString &barcode, const SheetDrugPicker &pick = {});
    // The quantity box left: the current row's count becomes count − remembered + typed. False
    // (after the message) when the typed text or the result is refused; the row is unchanged.
    bool CorrectCount(double remembered, const QString &typed);

    // Drops rows without drug, renumbers NB 1.., sets CKBM and writes everything in one
    // transaction. Throws db::DbError, also naming a row whose count SPSL cannot hold; the
    // pending rows stay then.
    void Save();
    // Deletes every row (pending until Save).
    void Clear();
    // Replaces the rows with the device file's Sheet1 (heading skipped; column A barcode, B
    // quantity). Disabled drugs are taken; an unknown barcode, or a count (or a drug's sum of
    // counts) beyond SPSL, stops it naming the file's row, keeping what was read before.
    DeviceImportResult ImportDeviceFile(const QString &path);
    // After the generic import: every row with a drug code or barcode completed from BM_YP.
    // Rows after `before` (the count the sheet had) are the imported ones: they keep the book
    // total of now.
    void CompleteImportedRows(int before);

    // The drug's book quantity in the warehouse: KCSL summed over its stock rows.
    double BookTotal(const QString &drug) const;

private:
    using DrugValue = std::function<QVariant(const QString &column)>;
    void rowInserted();
    void keepBook();
    // Writes the drug into the current row (in edit).
    void fillRow(const DrugValue &drug);
    SheetFound fillFound(db::Dataset &found, SheetFind mode);
    // Runs the statement, whose "%1" is a list of marks, over the values in parts.
    void readIn(const QString &sql, const QStringList &values, const std::function<void(QSqlQuery &)> &row) const;

    db::Connection &m_connection;
    QString m_department, m_warehouse;
    db::Dataset m_rows;
    // Book totals read once for a bulk change (the device import), else null.
    const QHash<QString, double> *m_books = nullptr;
    // The keys the sheet's rows hold (deleted ones too), for new rows' keys.
    QSet<int> m_keys;
};

// "漏盘药品明细表" of the sheet: the warehouse's drugs with stock rows but no stored sheet row,
// per drug and stock location. Arguments "department", "warehouse", "category" (a code and its
// sub-categories; "%" all) and "location" (a prefix of the stock row's location).
forms::ListWindowDef MissedDrugsList(const QString &warehouse);
// The same for a count: the warehouse's stock batches without a line of the same drug and batch
// in the stored count `number`; "location" is a prefix of the drug's own location.
forms::ListWindowDef MissedBatchesList(const QString &number);

} // namespace lumora::inventory
