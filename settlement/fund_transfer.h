#pragma once

// The fund transfer (ZZD) without a window: money moved between two of the company's own money
// accounts, a header alone. Its approval changes nothing outside its own row; the vouchers post
// the two accounts later.
#include "settlement/prepaid_expense.h"

#include <QList>
#include <QString>

namespace lumora::db {
class Connection;
}

namespace lumora::documents {
struct DocumentKind;
}

namespace lumora::settlement {

inline const QString kTransferKind = QStringLiteral("ZZD");

inline const QString kTransferSameAccountRefusal = QStringLiteral("[付款帐户]与[收款款帐户]不能相同！");
inline const QString kTransferZeroRefusal = QStringLiteral("[金额]不能为零！");

// Registers the kind with the document engine; later calls change nothing.
void RegisterFundTransferKind();
const documents::DocumentKind &FundTransferKind();

// The money accounts both sides offer: the subtrees of the codes mapped to "现金" and then to
// "银行存款"; none when neither is mapped.
QList<LedgerAccount> MoneyAccounts(db::Connection &connection);

} // namespace lumora::settlement
