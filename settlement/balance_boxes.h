#pragma once

#include <QString>

#include <array>

class QHBoxLayout;
class QLineEdit;
class QWidget;

namespace lumora::db {
class Dataset;
}

// The partner's four balances in the header of a receipt, a payment and a write-off.
namespace lumora::settlement {

// Four read-only boxes out of the tab order, side by side in the order 预收, 预付, 应收, 应付; each
// hint names its balance while the box is empty. The caller places the layout.
QHBoxLayout *CreatePartnerBalanceBoxes(QWidget *parent, std::array<QLineEdit *, 4> &boxes);
// The boxes in the order 预收, 预付, 应收, 应付 (YUSYE, YUFYE, YINSYE, YINFYE): each shows its
// balance of the partner row when it is not zero, and stays empty otherwise or without a row.
void ShowPartnerBalances(const std::array<QLineEdit *, 4> &boxes, const db::Dataset *partner);

} // namespace lumora::settlement
