/*
 * Describes the four sales documents, order (XDD), replenishment (BHD), outgoing slip (XSD) and
 * return (XTD), and enters them in the shared document registry. Each is a pair: a DocumentKind
 * for the document itself and a DocumentWindowKind for its window. kindRow fills what they have in
 * common, salesKinds sets the differences and attaches hooks and window factories, and
 * RegisterSalesKinds hands the pairs over once. SalesKind makes sure of that registration before
 * it looks a kind up.
 */
#include "sales/kinds.h"

#include "forms/documents/window_kinds.h"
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
using documents::DocumentWindowKind;
namespace HotKey = core::HotKey;

namespace {

// Returns the document half and fills the window half through kW, so the caller has to pass the
// window that will be paired with the result. Codes are read as Latin-1 and captions as UTF-8,
// because the captions are Chinese. Without a customer the partner fields keep their defaults.
DocumentKind kindRow(const char *kind, const char *formClass, const char *caption, bool customer,
                     const char *reviewWord, DocumentWindowKind &kW)
{
    DocumentKind k;
    k.kind = QString::fromLatin1(kind);
    k.formClass = QString::fromLatin1(formClass);
    k.caption = QString::fromUtf8(caption);
    if (customer) {
        k.partnerKind = QStringLiteral("KH");
        k.partnerLabel = QStringLiteral("客户");
    }
    kW.personPost = QStringLiteral("销售岗");
    k.personLabel = QStringLiteral("经办人");
    kW.reviewWord = QString::fromUtf8(reviewWord);
    kW.iniSection = QString::fromLatin1(kind);
    return k;
}

// Builds each pair in local variables and copies them into the list at the end, so a setting has
// to be made before the return to take effect. Where a field is assigned twice, the later value
// stands.
QList<std::pair<DocumentKind, DocumentWindowKind>> salesKinds()
{
    DocumentWindowKind xddW;
    DocumentKind xdd = kindRow("XDD", "TFormXS_DHD", "销售订货单", true, "审核", xddW);
    // One chain sets flags in both halves, so look at the prefix of each name to see where a flag
    // belongs.
    xdd.settlementRows = xddW.settlementHistory = xdd.wholeDiscount = xddW.importLines = true;
    xddW.partnerEntry.approvalType = 2;
    xddW.partnerEntry.fillsDepartmentAndPerson = true;
    xddW.partnerEntry.cancelTakesCurrentRow = true;
    // Replaces the label that kindRow has just set.
    xdd.personLabel = QStringLiteral("业务员");
    xddW.exportTitle = documents::ExportTitle::CaptionAndPartner;
    xddW.stockDrugPicker = true;
    xddW.offerNewDrug = false;
    xddW.iniSection = QStringLiteral("XDD");
    // The keys this window answers to. FocusAdvance is listed for the order alone, which is also
    // the one kind here with a label for an advance.
    xddW.hotKeys.commands = {
        HotKey::FocusNumber,     HotKey::PrintFormatSetup, HotKey::PriorDocument,   HotKey::NextDocument,
        HotKey::DrugPicture,     HotKey::FindDrug,         HotKey::FocusDate,       HotKey::FocusDepartment,
        HotKey::FocusPartner,    HotKey::FocusPerson,      HotKey::FocusSalesKind,  HotKey::FocusAdvance,
        HotKey::FocusSettlement, HotKey::FocusRemark,      HotKey::FocusDrugColumn, HotKey::PickPartner,
        HotKey::PickDrug,        HotKey::WholeDiscount,    HotKey::Audit,           HotKey::CancelAudit,
        HotKey::DeleteLine,
    };
    // A factory, not an object: each call makes new hooks, so two open documents do not share
    // their state.
    xdd.hooks = [] { return std::make_unique<SalesOrderHooks>(); };
    xddW.advanceLabel = QStringLiteral("预收");

    DocumentWindowKind bhdW;
    // Has no customer, so the partner fields stay unset and its key list has neither FocusPartner
    // nor PickPartner.
    DocumentKind bhd = kindRow("BHD", "TFormXS_BHD", "销售补货单", false, "", bhdW);
    bhdW.barcodeCaption = QStringLiteral("药品条码：");
    // Goes with openModal below; this kind gets neither openForm nor review.
    bhdW.modal = true;
    bhd.cancelAudit = true;
    bhdW.iniSection = QStringLiteral("BHD");
    bhd.personLabel = QStringLiteral("经办人");
    bhdW.importLines = false;
    // Drugs by the stock picker (drugs without stock too), and no offer to add one.
    bhdW.stockDrugPicker = true;
    bhdW.offerNewDrug = false;
    bhd.hooks = [] { return std::make_unique<ReplenishmentHooks>(); };
    bhdW.hotKeys.commands = {
        HotKey::FocusNumber,    HotKey::PrintFormatSetup, HotKey::PriorDocument, HotKey::NextDocument,
        HotKey::DrugPicture,    HotKey::FindDrug,         HotKey::FocusDate,     HotKey::FocusDepartment,
        HotKey::FocusPerson,    HotKey::FocusBarcode,     HotKey::FocusRemark,   HotKey::FocusDrugColumn,
        HotKey::PickDrug,       HotKey::Audit,            HotKey::DeleteLine,
    };

    DocumentWindowKind xsdW;
    DocumentKind xsd = kindRow("XSD", "TFormXS_XSD", "销售出库单", true, "复核", xsdW);
    xsd.settlementRows = xsdW.settlementSplit = xsdW.settlementHistory = true;
    // wholeDiscount is switched on here and off again below, and the later value is the one
    // registered.
    xsd.stateRecheck = xsd.wholeDiscount = xsdW.importLines = xsdW.warehouses = true;
    xsd.codeDirection = QStringLiteral("2");
    xsd.roundLines = true;
    xsd.hooks = [] { return std::make_unique<SlipHooks>(); };
    // Hot key 406 is the form's own (it needs "SJTZ"), and "+n" types the quantity of one dose.
    xsd.wholeDiscount = false;
    xsdW.typedQuantity = QStringLiteral("XS");
    xsdW.iniSection = QStringLiteral("XSD");
    xsdW.lineReview = xsdW.stockDrugPicker = xsdW.noDrugNamesText = true;
    xsdW.offerNewDrug = false;
    xsdW.partnerEntry.fillsDepartmentAndPerson = true;
    xsd.personLabel = QStringLiteral("业务员");
    xsdW.settlement.footer = true;
    // Opens the settlement to other methods than cash and bank.
    xsdW.settlement.cashAndBankOnly = false;
    xsdW.settlement.dueLabel = QStringLiteral("应收");
    xsdW.settlement.settledNowLabel = QStringLiteral("本次现收");
    // Column names, label and hot key of the collection term belong together: FocusCollectionTerm
    // also has to be in the key list below.
    xsdW.settlement.termColumn = QStringLiteral("SKQX");
    xsdW.settlement.termDueColumn = QStringLiteral("SKQZ");
    xsdW.settlement.termLabel = QStringLiteral("收款期限");
    xsdW.settlement.termHotKey = HotKey::FocusCollectionTerm;
    // No key is tied to the amount settled now; the list below has FocusReceived for the slip.
    xsdW.settlement.settledNowHotKey = HotKey::None;
    // The slip's form does the split on its own data, so the three datasets go unused. With an
    // owner of another class the cast gives null and nothing happens.
    xsdW.settlement.split = [](QWidget *owner, db::Dataset &, db::Dataset &, db::Dataset &) {
        if (auto *form = qobject_cast<TFormXS_XSD *>(owner))
            form->AssignSettlement();
    };
    // WholeDiscount stays in the list although the flag of the kind is off, since the form handles
    // that key itself.
    xsdW.hotKeys.commands = {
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

    DocumentWindowKind xtdW;
    DocumentKind xtd = kindRow("XTD", "TFormXS_THD", "销售退货单", true, "验收", xtdW);
    xtd.settlementRows = xtdW.settlementSplit = xtdW.settlementHistory = true;
    xtd.stateRecheck = xtd.wholeDiscount = xtdW.warehouses = true;
    // The opposite direction to the slip, which has "2": goods come back in instead of going out.
    xtd.codeDirection = QStringLiteral("1");
    xtd.codeDataType = QStringLiteral("ReturnWareHouseIn");
    xtd.hooks = [] { return std::make_unique<ReturnSlipHooks>(); };
    // As on the slip: 406 needs "SJTZ", and a typed quantity is one dose's.
    xtd.wholeDiscount = false;
    xtdW.typedQuantity = QStringLiteral("XS");
    xtdW.offerNewDrug = false;
    xtdW.noDrugNamesText = true;
    xtdW.partnerEntry.fillsDepartmentAndPerson = true;
    xtdW.partnerEntry.paymentTerm = 30;
    xtd.personLabel = QStringLiteral("业务员");
    xtdW.settlement.footer = true;
    xtdW.settlement.cashAndBankOnly = false;
    // Unlike the slip, the return passes its datasets on to a shared dialog. The dialog lives on
    // the stack and holds up this call until it is closed, so it is gone before the caller goes
    // on.
    xtdW.settlement.split = [](QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods) {
        purchasing::TFormAssignJE1 dialog(owner, header, rows, methods, QStringLiteral("XTD"));
        ui::runModal(dialog);
    };
    // Lines are reviewed under the same word as the document, 验收, which was passed to kindRow
    // above.
    xtdW.lineReview = true;
    xtdW.lineReviewPrefix = QStringLiteral("YS");
    xtdW.lineReviewWord = QStringLiteral("验收");
    // Differs from the slip's list at the end: FocusPaymentTerm and FocusPaidNow replace the
    // collection keys, and StockDistribution, ManagerDiscount and PriceAnalysis are left out.
    xtdW.hotKeys.commands = {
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

    // These lambdas capture nothing, so they stay valid after the local variables here are gone.
    xddW.openForm = [] { return core::ShowForm<TFormXS_DHD>(); };
    xsdW.openForm = [] { return core::ShowForm<TFormXS_XSD>(); };
    xtdW.openForm = [] { return core::ShowForm<TFormXS_THD>(); };
    // The declared return type turns each form into a pointer to the common base, and the caller
    // becomes the owner.
    xddW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormXS_DHD>(owner); };
    xsdW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormXS_XSD>(owner); };
    xtdW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormXS_THD>(owner); };
    // Built through its own factory with an empty number, while openModal below passes the number
    // of the document to show.
    bhdW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormXS_BHD::CreateForDocument(owner, QString(), QString());
    };
    // Makes a window for one given document and leaves it to the caller to show it.
    xddW.review = [](QWidget *owner, const QString &number) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormXS_DHD::CreateForReview(owner, number);
    };
    xsdW.review = [](QWidget *owner, const QString &number) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormXS_XSD::CreateForReview(owner, number);
    };
    xtdW.review = [](QWidget *owner, const QString &number) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormXS_THD::CreateForReview(owner, number);
    };
    bhdW.openModal = [](QWidget *owner, const QString &number) {
        // The factory returns an owning pointer, and that temporary lives until the end of the
        // statement. The form therefore exists for as long as ShowModal runs and is destroyed
        // right after it.
        TFormXS_BHD::CreateForDocument(owner, number, QString())->ShowModal();
    };

    // Each document half has to stand beside its own window half, as the registration takes them
    // as a pair.
    return {{xdd, xddW}, {bhd, bhdW}, {xsd, xsdW}, {xtd, xtdW}};
}

} // namespace

// Registers first, so it works even when called before RegisterSales. An unknown kind throws
// std::invalid_argument instead of returning null, so callers can use the reference without a
// check. The reference is to the registry's own entry, not to a copy.
const DocumentKind &SalesKind(const QString &kind)
{
    RegisterSalesKinds();
    const DocumentKind *k = documents::FindDocumentKind(kind);
    if (!k)
        throw std::invalid_argument("not a sales document kind: " + kind.toStdString());
    return *k;
}

// May be called any number of times; calls after the first successful one do nothing.
void RegisterSalesKinds()
{
    // A local static is initialised once, even with several threads calling. If a registration
    // throws, it stays uninitialised and the next call runs the whole loop again. The returned
    // true only gives the static a value to hold.
    static const bool registered = [] {
        for (const auto &[kind, window] : salesKinds())
            documents::RegisterDocumentKind(kind, window);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::sales
