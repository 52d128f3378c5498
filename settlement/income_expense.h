#pragma once

// The income (SRD) and expense (ZCD) slips without a window: one set of rules for both, told
// apart by their kind. The part not received (not paid) at entry becomes the partner's
// receivable (payable) on audit, an open item for a later receipt (payment).
#include <QList>
#include <QString>

namespace lumora::db {
class Connection;
}

namespace lumora::documents {
class DocumentEngine;
struct DocumentKind;
} // namespace lumora::documents

namespace lumora::settlement {

inline const QString kIncomeKind = QStringLiteral("SRD");
inline const QString kExpenseKind = QStringLiteral("ZCD");

// Registers both kinds with the document engine; later calls change nothing.
void RegisterIncomeExpenseKinds();
// SRD or ZCD, registered first; std::invalid_argument for another code.
const documents::DocumentKind &IncomeExpenseKind(const QString &kind);

// An account a slip's line may name.
struct SlipAccount
{
    QString id;       // the path of codes, "5101,01"
    QString code;     // BM
    QString name;     // MC, two spaces before it per level
    QString fullName; // QC
};

// The accounts the kind's lines offer: every enabled top-level account of the income classes
// ("营业收入", "其它收益") or of the expense classes ("期间费用", "其它损失") with its enabled
// subtree (the account and the IDs beginning with its ID and ","), in the order of ID. An account
// of those classes below another class's top-level account is not offered.
QList<SlipAccount> SlipAccounts(db::Connection &connection, const QString &kind);

// The current line takes the account: KMBM, KMQC (the full name without surrounding blanks) and
// KM1BM, KM2BM, KM3BM from the parts of its path (missing parts empty).
void SetLineAccount(documents::DocumentEngine &engine, const SlipAccount &account);

} // namespace lumora::settlement
