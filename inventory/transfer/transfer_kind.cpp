/*
 * Describes the transfer to the document engine and registers that description once. One builder
 * fills both halves, the rules the engine works by and the window's own wording and options, so
 * the two are registered together; asking for the kind registers it first if needed.
 */
#include "inventory/transfer/transfer_kind.h"

#include "forms/documents/window_kinds.h"
#include "core/session/session.h"
#include "inventory/transfer/transfer_hooks.h"

namespace lumora::inventory {

namespace {

documents::DocumentKind transferKind(documents::DocumentWindowKind &w)
{
    documents::DocumentKind k;
    k.kind = kTransferKind;
    k.formClass = QStringLiteral("TFormKC_DBD");
    k.caption = QStringLiteral("调拨单");
    k.header = documents::HeaderSection::Transfer;
    w.personPost = QStringLiteral("库管岗");
    k.personLabel = QStringLiteral("库管员");
    w.reviewWord = QStringLiteral("复核");
    k.stateRecheck = true;
    k.codeDirection = QStringLiteral("2");
    k.codeKind = kSendingCodes;
    w.lineReview = true;
    w.stockDrugPicker = true;
    w.offerNewDrug = false;
    w.barcodeCaption = QStringLiteral("药品条码：");
    w.iniSection = QStringLiteral("DBD");
    // Where a second person must check what leaves, or every line is scanned again, only the
    // approval centre's review form audits a transfer.
    k.auditOnlyInReview = true;
    // A function rather than a value, so each call reads the settings as they then stand, not as
    // they were at registration; either setting alone is enough.
    k.reviewOnlyWhen = [] { return core::Settings().StrictGspFlow || core::Settings().TransferNeedsScanCheck; };
    k.reviewOnlyRefusal = QStringLiteral("调拨单须经[调拨出库复核]审核！");
    k.hooks = [] { return std::make_unique<TransferHooks>(); };
    return k;
}

} // namespace

void RegisterTransferKind()
{
    static const bool registered = [] {
        documents::DocumentWindowKind window;
        const documents::DocumentKind kind = transferKind(window);
        documents::RegisterDocumentKind(kind, window);
        return true;
    }();
    (void)registered;
}

const documents::DocumentKind &TransferKind()
{
    // Registration comes first, since the pointer the lookup returns is dereferenced at once.
    RegisterTransferKind();
    return *documents::FindDocumentKind(kTransferKind);
}

} // namespace lumora::inventory
