#include "purchasing/kinds.h"

#include "core/forms/form_commands.h"
#include "core/forms/hotkeys.h"
#include "purchasing/arrival/acceptance.h"
#include "purchasing/arrival/goods_receipt.h"
#include "purchasing/order/order_form.h"
#include "purchasing/return/purchase_return.h"
#include "purchasing/receiving/receiving_note.h"
#include "purchasing/arrival/arrival_hooks.h"
#include "purchasing/order/order_hooks.h"
#include "platform/ui/messages.h"
#include "purchasing/receiving/receiving_hooks.h"
#include "purchasing/return/return_hooks.h"
#include "purchasing/receiving/settlement_split.h"

#include <stdexcept>

namespace lumora::purchasing {

using documents::DocumentKind;
namespace HotKey = core::HotKey;

namespace {

// The receiving note's hot keys: the frame's whole table; the other kinds leave some out.
const QList<int> kReceivingHotKeys = {
    HotKey::FocusNumber,     HotKey::PrintFormatSetup, HotKey::PriorDocument,      HotKey::NextDocument,
    HotKey::DrugPicture,     HotKey::FindDrug,         HotKey::FocusDate,          HotKey::FocusDepartment,
    HotKey::FocusPartner,    HotKey::FocusPerson,      HotKey::FocusPaymentTerm,   HotKey::FocusInvoiceKind,
    HotKey::FocusInvoiceNumber, HotKey::FocusBarcode,  HotKey::FocusReduction,     HotKey::FocusPaidNow,
    HotKey::FocusSettlement, HotKey::FocusRemark,      HotKey::FocusDrugColumn,    HotKey::PickPartner,
    HotKey::PickDrug,        HotKey::SupervisionCode,  HotKey::WholeDiscount,      HotKey::Audit,
    HotKey::CancelAudit,     HotKey::DeleteLine,
};

QList<int> without(QList<int> commands, std::initializer_list<int> left)
{
    for (int c : left)
        commands.removeAll(c);
    return commands;
}

DocumentKind kindRow(const char *kind, const char *formClass, const char *caption, const char *post,
                     const char *reviewWord)
{
    DocumentKind k;
    k.kind = QString::fromLatin1(kind);
    k.formClass = QString::fromLatin1(formClass);
    k.caption = QString::fromUtf8(caption);
    k.partnerKind = QStringLiteral("GHS");
    k.partnerLabel = QStringLiteral("供货商");
    k.personPost = QString::fromUtf8(post);
    k.personLabel = QStringLiteral("经办人");
    k.reviewWord = QString::fromUtf8(reviewWord);
    k.gspDrugChecks = true;
    k.partnerEntry.approvalType = 1;
    return k;
}

// The settlement split dialog of the kinds whose footer the frame builds.
std::function<void(QWidget *, db::Dataset &, db::Dataset &, db::Dataset &)> splitDialog(const QString &kind)
{
    return [kind](QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods) {
        TFormAssignJE1 dialog(owner, header, rows, methods, kind);
        ui::runModal(dialog);
    };
}

QList<DocumentKind> purchasingKinds()
{
    DocumentKind dhd = kindRow("DHD", "TFormCG_DHD", "采购订货单", "采购岗", "审核");
    dhd.settlementRows = dhd.settlementHistory = true;
    dhd.iniSection = QStringLiteral("DHD");
    dhd.advanceLabel = QStringLiteral("预付");
    dhd.hotKeys.commands = without(kReceivingHotKeys, {HotKey::FocusPaymentTerm, HotKey::FocusInvoiceKind,
                                                       HotKey::FocusInvoiceNumber, HotKey::FocusBarcode,
                                                       HotKey::FocusReduction, HotKey::FocusPaidNow,
                                                       HotKey::SupervisionCode, HotKey::WholeDiscount});
    dhd.hotKeys.commands << HotKey::FocusPrepayment;
    dhd.exportTitle = documents::ExportTitle::CaptionAndPartner;
    // Lines come from the look-up, the copies and the generators; the order has no barcode box.
    dhd.barcodeBox = false;
    dhd.partnerEntry.fillsDepartmentAndPerson = dhd.partnerEntry.keepOnNoMatch = true;
    dhd.auditOnlyInReview = true;
    dhd.hooks = [] { return std::make_unique<OrderHooks>(); };

    DocumentKind shd = kindRow("SHD", "TFormCG_SHD", "采购收货单", "收货岗", "");
    shd.importLines = true;
    shd.personLabel = QStringLiteral("收货人");
    shd.codeLookup = true;
    shd.barcodeBox = false;
    shd.partnerEntry.fallbackSupplier = shd.partnerEntry.fillsDepartmentAndPerson = true;
    shd.partnerEntry.keepOnNoMatch = true;
    // The order a receipt's lines came from is taken for that receipt alone.
    shd.citations = {{QStringLiteral("ID_DHD"), QStringLiteral("DHD_ZB")}};
    shd.hooks = [] { return std::make_unique<ArrivalHooks>(false); };
    // Receipt and acceptance have no settlement, invoice or supervision codes.
    shd.hotKeys.commands = {HotKey::FocusNumber, HotKey::PrintFormatSetup, HotKey::PriorDocument,
                            HotKey::NextDocument, HotKey::DrugPicture, HotKey::FindDrug, HotKey::FocusDate,
                            HotKey::FocusDepartment, HotKey::FocusPartner, HotKey::FocusPerson,
                            HotKey::FocusRemark, HotKey::FocusDrugColumn, HotKey::PickPartner, HotKey::PickDrug,
                            HotKey::Audit, HotKey::CancelAudit, HotKey::DeleteLine};

    DocumentKind ysd = kindRow("YSD", "TFormCG_YSD", "采购验收单", "验收岗", "");
    ysd.importLines = true;
    ysd.personLabel = QStringLiteral("验收人");
    ysd.codeLookup = true;
    ysd.partnerEntry = shd.partnerEntry;
    ysd.hotKeys.commands = shd.hotKeys.commands;
    ysd.citations = {{QStringLiteral("ID_DHD"), QStringLiteral("DHD_ZB")},
                     {QStringLiteral("ID_SHD"), QStringLiteral("SHD_ZB")}};
    ysd.hooks = [] { return std::make_unique<ArrivalHooks>(true); };

    DocumentKind rkd = kindRow("RKD", "TFormCG_RKD", "采购入库单", "库管岗", "");
    rkd.settlementRows = rkd.settlementSplit = rkd.settlementHistory = true;
    rkd.stateRecheck = rkd.wholeDiscount = rkd.importLines = rkd.logEntryExit = rkd.warehouses = true;
    rkd.codeDirection = QStringLiteral("1");
    rkd.codeDataType = QStringLiteral("PurchaseWareHouseIn");
    rkd.iniSection = QStringLiteral("RKD");
    rkd.personLabel = QStringLiteral("入库人");
    rkd.partnerEntry.fallbackSupplier = rkd.partnerEntry.fillsDepartmentAndPerson = true;
    rkd.partnerEntry.paymentTerm = 30;
    rkd.hotKeys.commands = kReceivingHotKeys;
    rkd.roundLines = true;
    rkd.settlement.footer = true;
    rkd.settlement.split = splitDialog(rkd.kind);
    // The order and the acceptance a note's lines came from are taken for that note alone.
    rkd.citations = {{QStringLiteral("ID_DHD"), QStringLiteral("DHD_ZB")},
                     {QStringLiteral("ID_YSD"), QStringLiteral("YSD_ZB")}};
    rkd.hooks = [] { return std::make_unique<ReceivingHooks>(); };

    DocumentKind thd = kindRow("THD", "TFormCG_THD", "采购退货单", "库管岗", "复核");
    thd.settlementRows = thd.settlementSplit = thd.settlementHistory = true;
    thd.stateRecheck = thd.wholeDiscount = thd.warehouses = true;
    thd.codeDirection = QStringLiteral("2");
    thd.iniSection = QStringLiteral("THD");
    thd.gspDrugChecks = false;
    thd.partnerEntry.approvalType = 0;
    thd.partnerEntry.fillsDepartmentAndPerson = true;
    thd.auditOnlyInReview = true;
    thd.personLabel = QStringLiteral("退货人");
    thd.settlement.footer = true;
    thd.settlement.dueLabel = QStringLiteral("应收");
    thd.settlement.settledNowLabel = QStringLiteral("本次现收");
    thd.settlement.termColumn = QStringLiteral("SKQX");
    thd.settlement.termDueColumn = QStringLiteral("SKQZ");
    thd.settlement.termLabel = QStringLiteral("收款期限");
    thd.settlement.termHotKey = HotKey::FocusCollectionTerm;
    thd.settlement.settledNowHotKey = HotKey::FocusReceivedNow;
    thd.settlement.split = splitDialog(thd.kind);
    thd.lineReview = true;
    thd.offerNewDrug = false;
    thd.stockDrugPicker = true;
    thd.hotKeys.commands = without(kReceivingHotKeys, {HotKey::FocusPaymentTerm, HotKey::FocusPaidNow});
    thd.hotKeys.commands << HotKey::FocusCollectionTerm << HotKey::FocusReceivedNow << HotKey::PickBatch;
    thd.hooks = [] { return std::make_unique<ReturnHooks>(); };

    dhd.openForm = [] { return core::ShowForm<TFormCG_DHD>(); };
    shd.openForm = [] { return core::ShowForm<TFormCG_SHD>(); };
    ysd.openForm = [] { return core::ShowForm<TFormCG_YSD>(); };
    rkd.openForm = [] { return core::ShowForm<TFormCG_RKD>(); };
    thd.openForm = [] { return core::ShowForm<TFormCG_THD>(); };
    dhd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormCG_DHD>(owner); };
    shd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormCG_SHD>(owner); };
    ysd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormCG_YSD>(owner); };
    rkd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormCG_RKD>(owner); };
    thd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormCG_THD>(owner); };
    dhd.review = [](QWidget *owner, const QString &number) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormCG_DHD::CreateForReview(owner, number);
    };
    thd.review = [](QWidget *owner, const QString &number) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormCG_THD::CreateForReview(owner, number);
    };

    return {dhd, shd, ysd, rkd, thd};
}

} // namespace

void RegisterPurchasingKinds()
{
    static const bool registered = [] {
        for (const DocumentKind &k : purchasingKinds())
            documents::RegisterDocumentKind(k);
        return true;
    }();
    (void)registered;
}

const DocumentKind &PurchasingKind(const QString &kind)
{
    RegisterPurchasingKinds();
    const DocumentKind *k = documents::FindDocumentKind(kind);
    if (!k)
        throw std::invalid_argument("not a purchasing document kind: " + kind.toStdString());
    return *k;
}

} // namespace lumora::purchasing
