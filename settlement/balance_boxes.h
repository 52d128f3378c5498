#pragma once

#include <QString>

#include <array>

class QLineEdit;
class QWidget;

namespace lumora::db {
class Dataset;
}

// The partner's four balances in the header of a receipt, a payment and a write-off.
namespace lumora::settlement {

// A read-only box out of the tab order; its hint names the balance while it is empty.
QLineEdit *PartnerBalanceBox(QWidget *parent, const QString &hint);
// The boxes in the order 预收, 预付, 应收, 应付 (YUSYE, YUFYE, YINSYE, YINFYE): each shows its
// balance of the partner row when it is not zero, and stays empty otherwise or without a row.
void ShowPartnerBalances(const std::array<QLineEdit *, 4> &boxes, const db::Dataset *partner);

} // namespace lumora::settlement
