#pragma once

// The prepaid expense amortisation (TXD) without a window: its lines are a department's open
// prepaid items (lines of approved FSD documents with something left to amortise), each with the
// amount charged now; the approval moves that amount from each item's remaining amount (WTX) to
// its amortised amount (ETX) and the cancel moves it back, all in one transaction.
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

// An account the amortisation may charge.
struct ExpenseAccount
{
    QString id;       // the path of codes, "5004,500401"
    QString code;     // BM
    QString name;     // MC, two spaces before it per level
    QString fullName; // QC
};

// For "营业费用", "管理费用" and "财务费用" in that order, the mapped account with its enabled
// subtree (the account and the IDs beginning with its ID and ","), in the order of ID; an item
// without a mapped account adds nothing.
QList<ExpenseAccount> ExpenseAccounts(db::Connection &connection);

// The header takes the account: KMBM, KMQC (the full name without surrounding blanks) and KM1BM,
// KM2BM, KM3BM from the parts of its path (missing parts empty).
void SetExpenseAccount(documents::DocumentEngine &engine, const ExpenseAccount &account);

// Every line of the open, unapproved document replaced by the open items of the header's
// department, oldest prepaid document first; none without a department.
void FillAmortisationLines(documents::DocumentEngine &engine);

// The sum of the lines' XTX, as money.
double AmortisationTotal(const db::Dataset &lines);

} // namespace lumora::settlement
