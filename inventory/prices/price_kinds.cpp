/*
 * Describes two document kinds to the document engine and looks them up by code. One helper fills
 * the settings both share, in an engine description and a window description; each kind then gets
 * its own hooks factory and the pair is registered together. A look-up registers first, so callers
 * need no set-up order.
 */
#include "inventory/prices/price_kinds.h"

#include "forms/documents/window_kinds.h"
#include "inventory/prices/price_hooks.h"

#include <stdexcept>

namespace lumora::inventory {

using documents::DocumentKind;

namespace {

DocumentKind priceKind(const QString &kind, const char *formClass, const char *caption, const char *personLabel,
                       const char *personPost, documents::DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = kind;
    k.formClass = QString::fromLatin1(formClass);
    k.caption = QString::fromUtf8(caption);
    k.header = documents::HeaderSection::Department;
    w.personPost = QString::fromUtf8(personPost);
    k.personLabel = QString::fromUtf8(personLabel);
    w.barcodeCaption = QStringLiteral("药品条码：");
    w.offerNewDrug = false;
    // Two windows on one document never write its prices twice.
    k.stateRecheck = true;
    return k;
}

} // namespace

void RegisterPriceKinds()
{
    // The initializer of a local static runs once, and concurrent first callers wait for it, so
    // repeated calls register nothing twice.
    static const bool registered = [] {
        documents::DocumentWindowKind tjdW;
        DocumentKind tjd = priceKind(kPriceAdjustmentKind, "TFormKC_TJD", "调价单", "调价人", "定价岗", tjdW);
        // Each call makes a new hooks object, so the posting statements one holds are not shared
        // with another.
        tjd.hooks = [] { return std::make_unique<PriceAdjustmentHooks>(); };
        documents::DocumentWindowKind cxdW;
        DocumentKind cxd = priceKind(kPromotionKind, "TFormKC_CXD", "促销单", "经办人", "定价岗", cxdW);
        cxd.hooks = [] { return std::make_unique<PromotionHooks>(); };
        documents::RegisterDocumentKind(tjd, tjdW);
        documents::RegisterDocumentKind(cxd, cxdW);
        return true;
    }();
    (void)registered;
}

const DocumentKind &PriceKind(const QString &kind)
{
    RegisterPriceKinds();
    const DocumentKind *k = documents::FindDocumentKind(kind);
    // The result is a reference, so an unknown code throws instead of yielding null.
    if (!k)
        throw std::invalid_argument("not a price document kind: " + kind.toStdString());
    return *k;
}

} // namespace lumora::inventory
