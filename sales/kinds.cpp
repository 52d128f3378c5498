#include "sales/kinds.h"

#include "core/forms/form_commands.h"
#include "core/forms/hotkeys.h"
#include "sales/order/order_form.h"
#include "sales/replenishment/replenishment_form.h"
#include "sales/return/return_form.h"
#include "forms/documents/kinds.h"
#include "platform/ui/messages.h"
#include "purchasing/receiving/settlement_split.h"
#include "sales/order/order_hooks.h"
#include "sales/slip/slip_form.h"
#include "sales/replenishment/replenishment.h"
#include "sales/return/return_hooks.h"
#include "sales/slip/slip_hooks.h"

#include <stdexcept>

namespace lumora::sales {

using documents::DocumentKind;
namespace HotKey = core::HotKey;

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
    xdd.partnerEntry.approvalType = 2;
    xdd.partnerEntry.fillsDepartmentAndPerson = true;
    xdd.partnerEntry.cancelTakesCurrentRow = true;
    xdd.personLabel = QStringLiteral("业务员");
    xdd.exportTitle = documents::ExportTitle::CaptionAndPartner;
    xdd.stockDrugPicker = true;
    xdd.offerNewDrug = false;
    xdd.iniSection = QStringLiteral("XDD");
    xdd.hotKeys.commands = {
        HotKey::FocusNumber,     HotKey::PrintFormatSetup, HotKey::PriorDocument,   HotKey::NextDocument,
        HotKey::DrugPicture,     HotKey::FindDrug,         HotKey::FocusDate,       HotKey::FocusDepartment,
        HotKey::FocusPartner,    HotKey::FocusPerson,      HotKey::FocusSalesKind,  HotKey::FocusAdvance,
        HotKey::FocusSettlement, HotKey::FocusRemark,      HotKey::FocusDrugColumn, HotKey::PickPartner,
        HotKey::PickDrug,        HotKey::WholeDiscount,    HotKey::Audit,           HotKey::CancelAudit,
        HotKey::DeleteLine,
    };
    xdd.hooks = [] { return std::make_unique<SalesOrderHooks>(); };
    xdd.advanceLabel = QStringLiteral("预收");

    DocumentKind bhd = kindRow("BHD", "TFormXS_BHD", "销售补货单", false, "");
    bhd.barcodeCaption = QStringLiteral("药品条码：");
    bhd.modal = true;
    bhd.cancelAudit = true;
    bhd.iniSection = QStringLiteral("BHD");
    bhd.personLabel = QStringLiteral("经办人");
    bhd.importLines = false;
    // Drugs by the stock picker (drugs without stock too), and no offer to add one.
    bhd.stockDrugPicker = true;
    bhd.offerNewDrug = false;
    bhd.hooks = [] { return std::make_unique<ReplenishmentHooks>(); };
    bhd.hotKeys.commands = {
        HotKey::FocusNumber,    HotKey::PrintFormatSetup, HotKey::PriorDocument, HotKey::NextDocument,
        HotKey::DrugPicture,    HotKey::FindDrug,         HotKey::FocusDate,     HotKey::FocusDepartment,
        HotKey::FocusPerson,    HotKey::FocusBarcode,     HotKey::FocusRemark,   HotKey::FocusDrugColumn,
        HotKey::PickDrug,       HotKey::Audit,            HotKey::DeleteLine,
    };

    DocumentKind xsd = kindRow("XSD", "TFormXS_XSD", "销售出库单", true, "复核");
    xsd.settlementRows = xsd.settlementSplit = xsd.settlementHistory = true;
    xsd.stateRecheck = xsd.wholeDiscount = xsd.importLines = xsd.warehouses = true;
    xsd.codeDirection = QStringLiteral("2");
    xsd.roundLines = true;
    xsd.hooks = [] { return std::make_unique<SlipHooks>(); };
    // Hot key 406 is the form's own (it needs "SJTZ"), and "+n" types the quantity of one dose.
    xsd.wholeDiscount = false;
    xsd.typedQuantity = QStringLiteral("XS");
    xsd.iniSection = QStringLiteral("XSD");
    xsd.lineReview = xsd.stockDrugPicker = xsd.noDrugNamesText = true;
    xsd.offerNewDrug = false;
    xsd.partnerEntry.fillsDepartmentAndPerson = true;
    xsd.personLabel = QStringLiteral("业务员");
    xsd.settlement.footer = true;
    xsd.settlement.cashAndBankOnly = false;
    xsd.settlement.dueLabel = QStringLiteral("应收");
    xsd.settlement.settledNowLabel = QStringLiteral("本次现收");
    xsd.settlement.termColumn = QStringLiteral("SKQX");
    xsd.settlement.termDueColumn = QStringLiteral("SKQZ");
    xsd.settlement.termLabel = QStringLiteral("收款期限");
    xsd.settlement.termHotKey = HotKey::FocusCollectionTerm;
    xsd.settlement.settledNowHotKey = HotKey::None;
    xsd.settlement.split = [](QWidget *owner, db::Dataset &, db::Dataset &, db::Dataset &) {
        if (auto *form = qobject_cast<TFormXS_XSD *>(owner))
            form->AssignSettlement();
    };
    xsd.hotKeys.commands = {
        HotKey::FocusNumber,     HotKey::PrintFormatSetup,   HotKey::PriorDocument,  HotKey::NextDocument,
        HotKey::DrugPicture,     HotKey::FindDrug,           HotKey::FocusDate,      HotKey::FocusDepartment,
        HotKey::FocusPartner,    HotKey::FocusPerson,        HotKey::FocusInvoiceKind, HotKey::FocusInvoiceNumber,
        HotKey::FocusBarcode,    HotKey::FocusReduction,     HotKey::FocusSettlement, HotKey::FocusRemark,
        HotKey::FocusDrugColumn, HotKey::PickPartner,        HotKey::PickDrug,       HotKey::SupervisionCode,
        HotKey::Audit,           HotKey::CancelAudit,        HotKey::DeleteLine,     HotKey::WholeDiscount,
        HotKey::FocusSalesKind,  HotKey::FocusCollectionTerm, HotKey::FocusReceived, HotKey::PickBatch,
        HotKey::Doses,           HotKey::MemberCard,         HotKey::StockDistribution, HotKey::ManagerDiscount,
        HotKey::PriceAnalysis,
    };

    DocumentKind xtd = kindRow("XTD", "TFormXS_THD", "销售退货单", true, "验收");
    xtd.settlementRows = xtd.settlementSplit = xtd.settlementHistory = true;
    xtd.stateRecheck = xtd.wholeDiscount = xtd.warehouses = true;
    xtd.codeDirection = QStringLiteral("1");
    xtd.codeDataType = QStringLiteral("ReturnWareHouseIn");
    xtd.hooks = [] { return std::make_unique<ReturnSlipHooks>(); };
    // As on the slip: 406 needs "SJTZ", and a typed quantity is one dose's.
    xtd.wholeDiscount = false;
    xtd.typedQuantity = QStringLiteral("XS");
    xtd.offerNewDrug = false;
    xtd.noDrugNamesText = true;
    xtd.partnerEntry.fillsDepartmentAndPerson = true;
    xtd.partnerEntry.paymentTerm = 30;
    xtd.personLabel = QStringLiteral("业务员");
    xtd.settlement.footer = true;
    xtd.settlement.cashAndBankOnly = false;
    xtd.settlement.split = [](QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods) {
        purchasing::TFormAssignJE1 dialog(owner, header, rows, methods, QStringLiteral("XTD"));
        ui::runModal(dialog);
    };
    xtd.lineReview = true;
    xtd.lineReviewPrefix = QStringLiteral("YS");
    xtd.lineReviewWord = QStringLiteral("验收");
    xtd.hotKeys.commands = {
        HotKey::FocusNumber,     HotKey::PrintFormatSetup,  HotKey::PriorDocument,   HotKey::NextDocument,
        HotKey::DrugPicture,     HotKey::FindDrug,          HotKey::FocusDate,       HotKey::FocusDepartment,
        HotKey::FocusPartner,    HotKey::FocusPerson,       HotKey::FocusInvoiceKind, HotKey::FocusInvoiceNumber,
        HotKey::FocusBarcode,    HotKey::FocusReduction,    HotKey::FocusSettlement, HotKey::FocusRemark,
        HotKey::FocusDrugColumn, HotKey::PickPartner,       HotKey::PickDrug,        HotKey::SupervisionCode,
        HotKey::Audit,           HotKey::CancelAudit,       HotKey::DeleteLine,      HotKey::WholeDiscount,
        HotKey::FocusSalesKind,  HotKey::FocusPaymentTerm,  HotKey::FocusPaidNow,    HotKey::PickBatch,
        HotKey::Doses,           HotKey::MemberCard,
    };

    // Under strict GSP operation these are audited only from the approval centre.
    xdd.auditOnlyInReview = xsd.auditOnlyInReview = xtd.auditOnlyInReview = true;

    xdd.openForm = [] { return core::ShowForm<TFormXS_DHD>(); };
    xsd.openForm = [] { return core::ShowForm<TFormXS_XSD>(); };
    xtd.openForm = [] { return core::ShowForm<TFormXS_THD>(); };
    xdd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormXS_DHD>(owner); };
    xsd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormXS_XSD>(owner); };
    xtd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormXS_THD>(owner); };
    bhd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormXS_BHD::CreateForDocument(owner, QString(), QString());
    };
    xdd.review = [](QWidget *owner, const QString &number) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormXS_DHD::CreateForReview(owner, number);
    };
    xsd.review = [](QWidget *owner, const QString &number) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormXS_XSD::CreateForReview(owner, number);
    };
    xtd.review = [](QWidget *owner, const QString &number) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormXS_THD::CreateForReview(owner, number);
    };
    bhd.openModal = [](QWidget *owner, const QString &number) {
        TFormXS_BHD::CreateForDocument(owner, number, QString())->ShowModal();
    };

    return {xdd, bhd, xsd, xtd};
}

} // namespace

const DocumentKind &SalesKind(const QString &kind)
{
    RegisterSalesKinds();
    const DocumentKind *k = documents::FindDocumentKind(kind);
    if (!k)
        throw std::invalid_argument("not a sales document kind: " + kind.toStdString());
    return *k;
}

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
