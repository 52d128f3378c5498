#pragma once

// The prepaid expense incurred (FSD) without a window: each line is a prepaid item, a
// sub-account of the prepaid-expense account with its amount to amortise (DTX), amortised so far
// (ETX) and remaining (WTX). The approval only marks the document; amortisation documents then
// move ETX and WTX of its items, and while one of them stands approved the approval stays.
#include <QList>
#include <QString>

#include <optional>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

namespace lumora::documents {
class DocumentEngine;
struct DocumentKind;
} // namespace lumora::documents

namespace lumora::settlement {

inline const QString kPrepaidKind = QStringLiteral("FSD");

inline const QString kPrepaidDuplicateRefusal = QStringLiteral("该单中有重复的[费用(科目)编码]！");
inline const QString kPrepaidUnbalancedRefusal = QStringLiteral("[结算金额]与[待摊销金额]合计不平！");
inline const QString kPrepaidAmortisedRefusal = QStringLiteral("该单已有其它相关摊销记录，不能取消审核！");

// Registers the kind with the document engine; later calls change nothing.
void RegisterPrepaidExpenseKind();
const documents::DocumentKind &PrepaidExpenseKind();

// ZJE of the lines: their DTX summed, lines without an account left out.
double PrepaidTotal(const db::Dataset &lines);
// Why the stored, saved document may not be approved (an account twice, ZJE not the lines'
// DTX), empty when it may; the engine's approval checks it again under the header's lock.
QString PrepaidAuditRefusal(db::Connection &connection, const QString &number);
// Why its approval may not be cancelled: an item amortised (ETX adding up to something other
// than 0) or named by an approved amortisation line, or the totals not balancing.
QString PrepaidCancelRefusal(db::Connection &connection, const QString &number);

// An account a line (or an amortisation header) may name.
struct LedgerAccount
{
    QString id;       // the path of codes, "1006,01"
    QString code;     // BM
    QString name;     // MC, two spaces before it per level
    QString fullName; // QC
};

// The enabled accounts of the subtrees of the business items' mapped codes, item by item in the
// order given, each subtree (the account whose path is the code and the IDs beginning with it and
// ",") in the order of ID; an item without a mapped code brings nothing.
QList<LedgerAccount> MappedAccounts(db::Connection &connection, const QStringList &items);
// The accounts a prepaid line offers: the subtree of the code mapped to "待摊费用", every
// enabled account when none is mapped.
QList<LedgerAccount> PrepaidAccounts(db::Connection &connection);

// The current row of `engine`'s lines (or header, with `header`) takes the account into
// prefix + KMBM, KMQC (the full name without surrounding blanks) and KM1BM..KM3BM (the parts of
// its path, missing parts empty).
void SetAccountColumns(documents::DocumentEngine &engine, const LedgerAccount &account, bool header = false,
                       const QString &prefix = {});
// The amount column summed over the lines that name an account (KMBM); the save drops the others.
double AccountLinesSum(const db::Dataset &lines, const QString &amountColumn);

// A prepaid item: the document and the item's three account codes, matched exactly (an empty
// code matches only an empty one).
struct PrepaidItemKey
{
    QString document;
    QString km1, km2, km3;
};

struct PrepaidItem
{
    double dtx = 0, etx = 0, wtx = 0;
};

// Inside the caller's transaction: the item of an approved FSD, its header row locked first and
// then its own row read for update (the cancel of the FSD locks the same header, so an
// amortisation and that cancel never both land). Nothing when the document is not approved or has
// no such item.
std::optional<PrepaidItem> LockPrepaidItem(db::Connection &connection, const PrepaidItemKey &key);
// Inside the caller's transaction, on an item locked by LockPrepaidItem: ETX += amount and
// WTX −= amount (amortising; the reverse when not), rounded to the cent.
void MovePrepaidItem(db::Connection &connection, const PrepaidItemKey &key, const PrepaidItem &locked, double amount,
                     bool amortising);

} // namespace lumora::settlement
