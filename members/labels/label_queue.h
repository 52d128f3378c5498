#pragma once

#include "platform/db/dataset.h"

#include <QList>
#include <QString>

#include <functional>

namespace lumora::db {
class Connection;
}

// The operator's queues of drugs to print barcode labels (YP_TMDY) and shelf price tags (YP_JQDY)
// for, without a window: filling them by code, scan, stock or a receiving note, the store's own
// barcodes, the save, and the copies a print lays out.
namespace lumora::members {

// "20", the drug code's first ten characters padded with "0" on the right, and the EAN-13 check
// digit of those twelve; the drug code itself when one of the twelve is not a digit.
QString InternalBarcode(const QString &drugCode);

enum class QueueKind { Labels, Tags };

enum class QueueFound { Filled, NotFound, Cancelled };

// Chooses among several drugs: leaves `found` on the chosen row and returns true, false when the
// operator cancelled. Empty: core::PickDrugRow.
using QueueDrugPicker = std::function<bool(db::Dataset &found)>;

// A barcode generated for a drug that another drug already carries (its TM or a YP_YPDM code):
// nothing was written for it.
struct BarcodeClash
{
    QString drug;
    QString barcode;
    QString holder;
};

class LabelQueue
{
public:
    LabelQueue(db::Connection &connection, QueueKind kind, const QString &operatorCode);

    QueueKind Kind() const { return m_kind; }
    // YP_TMDY or YP_JQDY.
    QString Table() const;
    const QString &OperatorCode() const { return m_operator; }
    // Whose prices (YP_PRICE), stock and shelf locations the queue takes.
    void SetDepartment(const QString &department) { m_department = department; }
    const QString &Department() const { return m_department; }

    // The operator's stored queue in print order, with cached updates.
    void Open();
    db::Dataset &Rows() { return m_rows; }

    // Text typed into the drug cell: the enabled drugs whose code or barcode is the text, or
    // whose initials or approval number hold it; one is chosen among several. Filled into the
    // current row (a first row is appended to an empty queue).
    QueueFound FillTyped(const QString &text, const QueueDrugPicker &pick = {});
    // A code the drug picker chose, looked up exactly, into the current row.
    QueueFound FillPicked(const QString &code);
    // A scanned barcode (tags): the drug YP_YPDM names for it, else the text as a typed code; a
    // new row unless the current row has no drug yet.
    QueueFound Scan(const QString &barcode, const QueueDrugPicker &pick = {});

    // "根据条件从库存中提取药品": labels append one row per drug with stock rows in the
    // department, SL its summed available quantity (0 and below too), `limited` keeping drugs
    // without a barcode or with one beginning with 20; tags append every enabled drug, SL 1,
    // `limited` keeping drugs with available stock. `category` "%" is every category, else a
    // code and its sub-categories. Returns the rows added.
    int AddFromStock(const QString &category, bool limited);
    // The ticked lines of a receiving note, in line order: labels SL the received quantity, tags 1.
    int AddFromReceivingNote(const QString &number);

    // A barcode typed into the label row's barcode cell goes to the catalogue at once, on its own.
    void WriteTypedBarcode(const QString &drug, const QString &barcode);
    // "生成": every row from the last to the first gets its drug's internal barcode, written to
    // the catalogue at once, each on its own, unless another drug carries it; then the queue is
    // saved. The clashes, in the order met. Throws db::DbError when the save fails.
    QList<BarcodeClash> GenerateBarcodes();

    // Rows without a drug dropped, the rest numbered 1 … n in their order under the operator,
    // and every change written in one transaction. Throws db::DbError; the pending rows stay then.
    void Save();
    // Deletes the operator's stored queue in one transaction and empties the rows. Throws
    // db::DbError, leaving the queue as it was.
    void DeleteAll();

    // A memory dataset with the queue's columns holding each row SL times in order (a row with SL
    // 0 or below gives none).
    void FillCopies(db::Dataset &copies);

    // The drug's shelf location in the department: its first non-empty YP_HWBH row by warehouse,
    // else the catalogue's HWBH.
    QString ShelfLocation(const QString &drug) const;

private:
    void rowInserted();
    // Writes the drug row (the price-rule statement's columns) into the current row, in edit.
    void fillRow(db::Dataset &drug, int quantity);
    // The drug by code through the price rule, for the current row (appended when asked or when
    // the queue is empty). False when the code finds no enabled drug.
    bool takeDrug(const QString &code, bool newRow);
    QueueFound findAndTake(const QString &text, bool exact, bool newRow, const QueueDrugPicker &pick);
    int appendDrugs(const QString &sql, const QVariantList &params);
    int quantityForTyped(const QString &drug) const;

    db::Connection &m_connection;
    QueueKind m_kind;
    QString m_operator;
    QString m_department;
    db::Dataset m_rows;
};

} // namespace lumora::members
