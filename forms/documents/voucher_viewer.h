#pragma once

#include <QString>

#include <functional>

class QWidget;

// The voucher viewer belongs to accounting, above the document windows whose "调阅凭证(&L)" opens
// it with their header's PZH: the back-office program installs it; the point of sale, which links
// no accounting, keeps the unavailable notice.
namespace lumora::documents {

using VoucherViewer = std::function<void(QWidget *owner, const QString &voucherNumber)>;
void SetVoucherViewer(VoucherViewer viewer);
// Shows the vouchers made under the number; false, showing nothing, while no viewer is installed.
bool ShowVoucher(QWidget *owner, const QString &voucherNumber);

} // namespace lumora::documents
