#pragma once

// The prepaid expense amortisation (TXD) without a window: its lines are a department's open
// prepaid items (lines of approved FSD documents with something left to amortise), each with the
// amount charged now; the approval moves that amount from each item's remaining amount (WTX) to
// its amortised amount (ETX) and the cancel moves it back, all in one transaction.
#include "settlement/prepaid_expense.h"

#include <QList>
#include <QString>

namespace lumora::db {
class Connection;
class Dataset;
}

namespace lumora::documents {
class DocumentEngine;
struct DocumentKind;
} // namespace lumora::documents

namespace lumora::settlement {

inline const QString kAmortisationKind = QStringLiteral("TXD");

inline const QString kAmortisationExceedsMessage = QStringLiteral("当前行的[本次摊销金额]大于[未摊销金额]！");

// Inside the approval, against the item's row as it stands now.
QString AmortisationShortMessage(const QString &document);
QString AmortisationItemGoneMessage(const QString &document);

// Registers the kind with the document engine; later calls change nothing.
void RegisterAmortisationKind();
const documents::DocumentKind &AmortisationKind();

// The accounts the amortisation may charge: for "营业费用", "管理费用" and "财务费用" in that
// order, the mapped account with its enabled subtree; an item without a mapped account adds
// nothing. The header takes one through SetAccountColumns (settlement/prepaid_expense.h).
QList<LedgerAccount> ExpenseAccounts(db::Connection &connection);

// Every line of the open, unapproved document replaced by the open items of the header's
// department, oldest prepaid document first; none without a department.
void FillAmortisationLines(documents::DocumentEngine &engine);

// The sum of the lines' XTX, as money.
double AmortisationTotal(const db::Dataset &lines);

} // namespace lumora::settlement
