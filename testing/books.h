#pragma once

#include <gtest/gtest.h>

#include <QMap>
#include <QString>

namespace lumora::db {
class Connection;
}

// The books as the audited documents explain them: each stock row's quantity against the sum of
// what the audited documents moved on its key, and each partner's balances against the unsettled
// amounts of its audited open items.
namespace lumora::testing {

// What the audited documents do not explain, by stock key ("BMBM/CKBM/YPBM/SCPH: KCSL") and by
// partner balance ("DWBM: YINSYE"); what a test seeded directly, such as a stock row inserted
// before the first document.
struct Books
{
    QMap<QString, double> stock;
    QMap<QString, double> balances;
};

// The books of the connection's account set as now stored.
Books UnexplainedBooks(db::Connection &connection);

// Passes when the stored books differ from what the audited documents explain by exactly what
// `seeded` (UnexplainedBooks after seeding, before the first posting) held; with nothing seeded,
// every stock quantity and balance must come from audited documents. Stock moves are rebuilt for
// the purchase receipt and return, the sales slip (and counter sale) and return, the loss,
// overage, stocktaking, split, assembly and transfer; balances for the receivable, payable and
// advance families the receipt, payment and write-off settle (members' stored value aside), and
// WLYE as their net, for the partners in the master data.
::testing::AssertionResult CheckBooks(db::Connection &connection, const Books &seeded = {});

} // namespace lumora::testing
