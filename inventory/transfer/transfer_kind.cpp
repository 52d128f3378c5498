#include "inventory/transfer/transfer_kind.h"

#include "core/session/session.h"
#include "inventory/transfer/transfer_hooks.h"

namespace lumora::inventory {

namespace {

documents::DocumentKind transferKind()
{
    documents::DocumentKind k;
    k.kind = kTransferKind;
    k.formClass = QStringLiteral("TFormKC_DBD");
    k.caption = QStringLiteral("调拨单");
    k.header = documents::HeaderSection::Transfer;
    k.personPost = QStringLiteral("库管岗");
    k.personLabel = QStringLiteral("库管员");
    k.reviewWord = QStringLiteral("复核");
    k.stateRecheck = true;
    k.codeDirection = QStringLiteral("2");
    k.codeKind = kSendingCodes;
    k.lineReview = true;
    k.stockDrugPicker = true;
    k.offerNewDrug = false;
    k.barcodeCaption = QStringLiteral("药品条码：");
    k.iniSection = QStringLiteral("DBD");
    // Where a second person must check what leaves, or every line is scanned again, only the
    // approval centre's review form audits a transfer.
    k.auditOnlyInReview = true;
    k.reviewOnlyWhen = [] { return core::Settings().StrictGspFlow || core::Settings().TransferNeedsScanCheck; };
    k.reviewOnlyRefusal = QStringLiteral("调拨单须经[调拨出库复核]审核！");
    k.hooks = [] { return std::make_unique<TransferHooks>(); };
    return k;
}

} // namespace

void RegisterTransferKind()
{
    static const bool registered = [] {
        documents::RegisterDocumentKind(transferKind());
        return true;
    }();
    (void)registered;
}

const documents::DocumentKind &TransferKind()
{
    RegisterTransferKind();
    return *documents::FindDocumentKind(kTransferKind);
}

} // namespace lumora::inventory
