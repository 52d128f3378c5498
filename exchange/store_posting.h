#pragma once

#include "platform/db/error.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lumora::db {
class Connection;
} // namespace lumora::db

// The head office's booking of a store's audited documents: the documents found on a source
// connection (an exchange file opened as a database, or a store's set) are copied to the head
// office's connection and booked there as the store booked them — partner balances and member
// figures, stock rows, the settled state of what a receipt, payment or write-off settles, and the
// amortised part of prepaid items — with the store's new partners and member cards after them.
// One call is one transaction on the target: everything lands, or nothing does.
namespace lumora::exchange {

// The document headers that travel up and are booked here, in the order they are taken; each
// travels with its lines (prefix + "MX") and settlement rows (prefix + "JS") where the catalogue
// declares them.
const QStringList &StoreDocumentTables();

struct StoreReceiptOptions
{
    // The ticked headers among StoreDocumentTables(); empty: all of them. A header the source
    // lacks is passed over without a word.
    QStringList tables;
    // Take the source's new partners (BM_WLDW) and member cards (HY_CARD) after the documents.
    bool partnersAndCards = true;
    // Average costs are rounded to these decimals; negative: the session's PriceDecimals.
    int priceDecimals = -1;
    // Remaining points are rounded to these decimals; negative: the session's PointsDecimals.
    int pointsDecimals = -1;
};

struct StoreReceiptTable
{
    QString table;
    QString displayName; // the catalogue's bill name, else its display name
    int documents = 0;   // newly copied and booked
};

struct StoreReceipt
{
    QList<StoreReceiptTable> tables; // the headers the source had, in processing order
    int partners = 0;                // new partners copied
    int cards = 0;                   // new member cards copied
    // "单据[" + ID + "]总店已接收，内容已改变，未重新接收！" for each repeat whose header differs.
    QStringList changedRepeats;
    // The stock poster's warnings (an average cost too large for its column, stored as 0), for
    // the caller to show.
    QStringList warnings;

    // The log lines: DisplayName + ": " + N + " 条" for each table that moved documents, then
    // "往来单位: " and "会员卡: " counts when above 0, then the changed repeats.
    QStringList log() const;
};

// "单据[" + id + "]与总店已有单据编号重复，不能接收！"
QString DocumentCollisionMessage(const QString &id);
// "单据[" + id + "]总店已接收，内容已改变，未重新接收！"
QString ChangedRepeatMessage(const QString &id);
// "往来单位编码[" + code + "]与总店已有往来单位重复，不能接收！"
QString PartnerCollisionMessage(const QString &code);
// "会员卡号[" + card + "]与总店已有会员卡重复，不能接收！"
QString CardCollisionMessage(const QString &card);

// A database failure of ApplyStoreDocuments, with the step it failed in: a header table (its
// display name), or the new partners or cards. The target was rolled back.
class StorePostingError : public db::DbError
{
public:
    enum class Step { Table, Partners, Cards };
    StorePostingError(const db::DbError &cause, Step step, const QString &displayName)
        : db::DbError(cause.driverText(), cause.sql(), cause.connectionLost(), cause.code()), m_step(step),
          m_displayName(displayName)
    {
    }
    Step step() const { return m_step; }
    QString displayName() const { return m_displayName; } // of the header table; empty otherwise

private:
    Step m_step;
    QString m_displayName;
};

// Copies and books every audited document of the source that the target lacks, then the new
// partners and cards, in one transaction on `target` (which must have none open). A document the
// target already holds is skipped with its lines, settlement rows and postings, so a second
// apply changes nothing. Raises, with the target unchanged:
//  - core::BusinessError with DocumentCollisionMessage when a number is held at the target under
//    another department (a transfer's sending department), PartnerCollisionMessage when a partner
//    code is held under another LLBM or DJRQ, CardCollisionMessage when a card number is held for
//    another member (KHBM);
//  - StorePostingError (a db::DbError) for database failures, a lost link included. Locks taken
//    for the whole source before the first posting count as the first table's.
// Rows are locked in the document engine's order for the whole source before the first posting:
// the settled headers and prepaid items, stock rows in key order, card rows, partner rows last.
StoreReceipt ApplyStoreDocuments(db::Connection &source, db::Connection &target,
                                 const StoreReceiptOptions &options = {});

} // namespace lumora::exchange
