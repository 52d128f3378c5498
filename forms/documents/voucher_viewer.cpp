/*
 * Keeps one process-wide callback that a program may install, so document windows can ask for
 * vouchers without depending on the code that shows them.
 */
#include "forms/documents/voucher_viewer.h"

namespace lumora::documents {

namespace {

VoucherViewer &slot()
{
    static VoucherViewer viewer;
    return viewer;
}

} // namespace

void SetVoucherViewer(VoucherViewer viewer)
{
    slot() = std::move(viewer);
}

bool ShowVoucher(QWidget *owner, const QString &voucherNumber)
{
    const VoucherViewer &viewer = slot();
    if (!viewer)
        return false;
    viewer(owner, voucherNumber);
    return true;
}

} // namespace lumora::documents
