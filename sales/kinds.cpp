#include "sales/kinds.h"

#include "forms/documents/kinds.h"
#include "sales/slip_hooks.h"

namespace lumora::sales {

using documents::DocumentKind;

namespace {

DocumentKind kindRow(const char *kind, const char *formClass, const char *caption, bool customer,
                     const char *reviewWord)
{
    DocumentKind k;
    k.kind = QString::fromLatin1(kind);
    k.formClass = QString::fromLatin1(formClass);
    k.caption = QString::fromUtf8(caption);
    if (customer) {
        k.partnerKind = QStringLiteral("KH");
        k.partnerLabel = QStringLiteral("客户");
    }
    k.personPost = QStringLiteral("销售岗");
    k.personLabel = QStringLiteral("经办人");
    k.reviewWord = QString::fromUtf8(reviewWord);
    k.iniSection = k.kind;
    return k;
}

QList<DocumentKind> salesKinds()
{
    DocumentKind xdd = kindRow("XDD", "TFormXS_DHD", "销售订货单", true, "审核");
    xdd.settlementRows = xdd.settlementHistory = xdd.wholeDiscount = xdd.importLines = true;

    DocumentKind bhd = kindRow("BHD", "TFormXS_BHD", "销售补货单", false, "");
    bhd.modal = true;
    bhd.cancelAudit = false;

    DocumentKind xsd = kindRow("XSD", "TFormXS_XSD", "销售出库单", true, "复核");
    xsd.settlementRows = xsd.settlementSplit = xsd.settlementHistory = true;
    xsd.stateRecheck = xsd.wholeDiscount = xsd.importLines = xsd.warehouses = true;
    xsd.codeDirection = QStringLiteral("2");
    xsd.roundLines = true;
    xsd.hooks = [] { return std::make_unique<SlipHooks>(); };

    DocumentKind xtd = kindRow("XTD", "TFormXS_THD", "销售退货单", true, "验收");
    xtd.settlementRows = xtd.settlementSplit = xtd.settlementHistory = true;
    xtd.stateRecheck = xtd.wholeDiscount = xtd.warehouses = true;
    xtd.codeDirection = QStringLiteral("1");
    xtd.codeDataType = QStringLiteral("ReturnWareHouseIn");

    // Under strict GSP operation these are audited only from the approval centre.
    xdd.auditOnlyInReview = xsd.auditOnlyInReview = xtd.auditOnlyInReview = true;

    return {xdd, bhd, xsd, xtd};
}

} // namespace

void RegisterSalesKinds()
{
    static const bool registered = [] {
        for (const DocumentKind &k : salesKinds())
            documents::RegisterDocumentKind(k);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::sales
