#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// The GSP purchase chain a receiving note's audit can write behind it: an audited purchase order
// (DHD), goods receipt (SHD) and acceptance (YSD) under the note's own number, removed again by
// the cancel. They are marked ZDSC "T"; a genuine document of the same number (numbers are
// counted per kind) is never removed or replaced: its generation is skipped with a warning.
namespace lumora::purchasing {

struct GeneratedGspDocuments
{
    bool purchaseOrder = false;
    int orderDaysBefore = 0; // the order is dated this many days before the note
    bool goodsReceipt = false;
    bool acceptance = false;

    bool any() const { return purchaseOrder || goodsReceipt || acceptance; }
};

// Default.ini [GSP] GenerateDHD, GenerateSHD, GenerateYSD and GenerateDHD_Days (default "0").
// A day count that is not an integer is refused with "[生成采购订货单的日期提前天数]不是合法的整数！"
// over `window`, and the purchase order is then left alone (neither written nor removed); the
// other two stand. Runs before the audit's transaction, since it may show a message.
GeneratedGspDocuments ReadGeneratedGspDocuments(QWidget *window);

// Inside the audit's (or cancel's) transaction, in the order order, receipt, acceptance, each only
// when it is switched on: removes the generated document of the note's number and, on audit,
// writes it anew from the note's stored header (on its current row) and lines (every row).
// Returns the warnings to show once the transaction has ended. Database errors propagate.
QStringList WriteGeneratedGspDocuments(db::Connection &connection, const db::Dataset &header, db::Dataset &lines,
                                       const GeneratedGspDocuments &documents, bool audit);

} // namespace lumora::purchasing
