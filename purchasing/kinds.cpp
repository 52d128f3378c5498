/*
 * Builds the descriptor pairs for the purchasing documents and hands them to the document engine.
 * kindRow gives each pair its common defaults, and purchasingKinds then adjusts labels,
 * settlement, citations, hot keys, hooks and form factories for each kind. The pairs are copied
 * into the list it returns, so a setting has to be made before that return to take effect.
 * Registration runs once through a function-local static, and PurchasingKind triggers it before
 * its look-up, so callers need no set-up order of their own.
 */
#include "purchasing/kinds.h"

#include "core/forms/form_commands.h"
#include "forms/documents/window_kinds.h"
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
using documents::DocumentWindowKind;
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

// Takes the list by value, so the shared constant stays as it is. The remaining commands keep
// their order, and a command that is not in the list is passed over silently.
QList<int> without(QList<int> commands, std::initializer_list<int> left)
{
    for (int c : left)
        commands.removeAll(c);
    return commands;
}

// Returns the engine half and fills the window half through kW, so the caller declares the window
// object first. What is set here is a default that the caller may overwrite afterwards: THD, for
// one, turns gspDrugChecks off and sets approvalType to 0.
DocumentKind kindRow(const char *kind, const char *formClass, const char *caption, const char *post,
                     const char *reviewWord, DocumentWindowKind &kW)
{
    DocumentKind k;
    // The codes and class names are plain ASCII, while the captions, posts and review words hold
    // Chinese text and have to be decoded as UTF-8.
    k.kind = QString::fromLatin1(kind);
    k.formClass = QString::fromLatin1(formClass);
    k.caption = QString::fromUtf8(caption);
    k.partnerKind = QStringLiteral("GHS");
    k.partnerLabel = QStringLiteral("供货商");
    kW.personPost = QString::fromUtf8(post);
    k.personLabel = QStringLiteral("经办人");
    kW.reviewWord = QString::fromUtf8(reviewWord);
    kW.gspDrugChecks = true;
    kW.partnerEntry.approvalType = 1;
    return k;
}

// The settlement split dialog of the kinds whose footer the frame builds.
std::function<void(QWidget *, db::Dataset &, db::Dataset &, db::Dataset &)> splitDialog(const QString &kind)
{
    // The kind is captured by value because the function is stored in a descriptor and runs long
    // after this call has returned. The dialog lives for one modal run and works on the caller's
    // datasets by reference.
    return [kind](QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods) {
        TFormAssignJE1 dialog(owner, header, rows, methods, kind);
        ui::runModal(dialog);
    };
}

QList<std::pair<DocumentKind, DocumentWindowKind>> purchasingKinds()
{
    DocumentWindowKind dhdW;
    DocumentKind dhd = kindRow("DHD", "TFormCG_DHD", "采购订货单", "采购岗", "审核", dhdW);
    // The chain sets flags in both halves: settlementRows belongs to the engine's descriptor,
    // settlementHistory to the window's.
    dhd.settlementRows = dhdW.settlementHistory = true;
    dhdW.iniSection = QStringLiteral("DHD");
    dhdW.advanceLabel = QStringLiteral("预付");
    // Starts from the 26 receiving commands, drops eight and gains the prepayment key below: 26 -
    // 8 + 1 = 19. The order form ties that added key to its prepayment box.
    dhdW.hotKeys.commands = without(kReceivingHotKeys, {HotKey::FocusPaymentTerm, HotKey::FocusInvoiceKind,
                                                       HotKey::FocusInvoiceNumber, HotKey::FocusBarcode,
                                                       HotKey::FocusReduction, HotKey::FocusPaidNow,
                                                       HotKey::SupervisionCode, HotKey::WholeDiscount});
    dhdW.hotKeys.commands << HotKey::FocusPrepayment;
    dhdW.exportTitle = documents::ExportTitle::CaptionAndPartner;
    // Lines come from the look-up, the copies and the generators; the order has no barcode box.
    dhdW.barcodeBox = false;
    dhdW.partnerEntry.fillsDepartmentAndPerson = dhdW.partnerEntry.keepOnNoMatch = true;
    dhd.auditOnlyInReview = true;
    // The hooks are given as a factory, so each call makes a fresh object and no state is shared
    // between them through the descriptor.
    dhd.hooks = [] { return std::make_unique<OrderHooks>(); };

    DocumentWindowKind shdW;
    DocumentKind shd = kindRow("SHD", "TFormCG_SHD", "采购收货单", "收货岗", "", shdW);
    shdW.importLines = true;
    shd.personLabel = QStringLiteral("收货人");
    shdW.codeLookup = true;
    shdW.barcodeBox = false;
    shdW.partnerEntry.fallbackSupplier = shdW.partnerEntry.fillsDepartmentAndPerson = true;
    shdW.partnerEntry.keepOnNoMatch = true;
    // The order a receipt's lines came from is taken for that receipt alone.
    shd.citations = {{QStringLiteral("ID_DHD"), QStringLiteral("DHD_ZB")}};
    // Receipt and acceptance share one hook class and differ in this flag: false here, true for
    // YSD.
    shd.hooks = [] { return std::make_unique<ArrivalHooks>(false); };
    // Receipt and acceptance have no settlement, invoice or supervision codes.
    shdW.hotKeys.commands = {HotKey::FocusNumber, HotKey::PrintFormatSetup, HotKey::PriorDocument,
                            HotKey::NextDocument, HotKey::DrugPicture, HotKey::FindDrug, HotKey::FocusDate,
                            HotKey::FocusDepartment, HotKey::FocusPartner, HotKey::FocusPerson,
                            HotKey::FocusRemark, HotKey::FocusDrugColumn, HotKey::PickPartner, HotKey::PickDrug,
                            HotKey::Audit, HotKey::CancelAudit, HotKey::DeleteLine};

    DocumentWindowKind ysdW;
    DocumentKind ysd = kindRow("YSD", "TFormCG_YSD", "采购验收单", "验收岗", "", ysdW);
    ysdW.importLines = true;
    ysd.personLabel = QStringLiteral("验收人");
    ysdW.codeLookup = true;
    // Copies what SHD holds at this point, as does the hot key line below. Both SHD settings must
    // be complete by now; a later change to shdW would not reach YSD.
    ysdW.partnerEntry = shdW.partnerEntry;
    ysdW.hotKeys.commands = shdW.hotKeys.commands;
    // Each pair joins a line's reference column with the header table it points to. An acceptance
    // cites both the order and the receipt, where a receipt cites the order alone.
    ysd.citations = {{QStringLiteral("ID_DHD"), QStringLiteral("DHD_ZB")},
                     {QStringLiteral("ID_SHD"), QStringLiteral("SHD_ZB")}};
    ysd.hooks = [] { return std::make_unique<ArrivalHooks>(true); };

    DocumentWindowKind rkdW;
    DocumentKind rkd = kindRow("RKD", "TFormCG_RKD", "采购入库单", "库管岗", "", rkdW);
    rkd.settlementRows = rkdW.settlementSplit = rkdW.settlementHistory = true;
    rkd.stateRecheck = rkd.wholeDiscount = rkdW.importLines = rkdW.logEntryExit = rkdW.warehouses = true;
    rkd.codeDirection = QStringLiteral("1");
    rkd.codeDataType = QStringLiteral("PurchaseWareHouseIn");
    rkdW.iniSection = QStringLiteral("RKD");
    rkd.personLabel = QStringLiteral("入库人");
    rkdW.partnerEntry.fallbackSupplier = rkdW.partnerEntry.fillsDepartmentAndPerson = true;
    rkdW.partnerEntry.paymentTerm = 30;
    rkdW.hotKeys.commands = kReceivingHotKeys;
    rkd.roundLines = true;
    rkdW.settlement.footer = true;
    // Uses the kind code that kindRow has already stored, so this has to follow the kindRow call.
    rkdW.settlement.split = splitDialog(rkd.kind);
    // The order and the acceptance a note's lines came from are taken for that note alone.
    rkd.citations = {{QStringLiteral("ID_DHD"), QStringLiteral("DHD_ZB")},
                     {QStringLiteral("ID_YSD"), QStringLiteral("YSD_ZB")}};
    rkd.hooks = [] { return std::make_unique<ReceivingHooks>(); };

    DocumentWindowKind thdW;
    DocumentKind thd = kindRow("THD", "TFormCG_THD", "采购退货单", "库管岗", "复核", thdW);
    thd.settlementRows = thdW.settlementSplit = thdW.settlementHistory = true;
    thd.stateRecheck = thd.wholeDiscount = thdW.warehouses = true;
    // The return carries direction 2 against the receiving note's 1, and leaves codeDataType at
    // its default.
    thd.codeDirection = QStringLiteral("2");
    thdW.iniSection = QStringLiteral("THD");
    // These two lines undo defaults from kindRow and therefore have to come after it.
    thdW.gspDrugChecks = false;
    thdW.partnerEntry.approvalType = 0;
    thdW.partnerEntry.fillsDepartmentAndPerson = true;
    thd.auditOnlyInReview = true;
    thd.personLabel = QStringLiteral("退货人");
    thdW.settlement.footer = true;
    // A return brings money in, so the footer's labels, term columns and hot keys are those of
    // collecting instead of paying.
    thdW.settlement.dueLabel = QStringLiteral("应收");
    thdW.settlement.settledNowLabel = QStringLiteral("本次现收");
    thdW.settlement.termColumn = QStringLiteral("SKQX");
    thdW.settlement.termDueColumn = QStringLiteral("SKQZ");
    thdW.settlement.termLabel = QStringLiteral("收款期限");
    thdW.settlement.termHotKey = HotKey::FocusCollectionTerm;
    thdW.settlement.settledNowHotKey = HotKey::FocusReceivedNow;
    thdW.settlement.split = splitDialog(thd.kind);
    thdW.lineReview = true;
    thdW.offerNewDrug = false;
    thdW.stockDrugPicker = true;
    // The two payment keys give way to the collecting keys named in the settlement settings above,
    // and PickBatch comes on top: 26 - 2 + 3 = 27 commands. Changing termHotKey or
    // settledNowHotKey means changing this list too.
    thdW.hotKeys.commands = without(kReceivingHotKeys, {HotKey::FocusPaymentTerm, HotKey::FocusPaidNow});
    thdW.hotKeys.commands << HotKey::FocusCollectionTerm << HotKey::FocusReceivedNow << HotKey::PickBatch;
    thd.hooks = [] { return std::make_unique<ReturnHooks>(); };

    dhdW.openForm = [] { return core::ShowForm<TFormCG_DHD>(); };
    shdW.openForm = [] { return core::ShowForm<TFormCG_SHD>(); };
    ysdW.openForm = [] { return core::ShowForm<TFormCG_YSD>(); };
    rkdW.openForm = [] { return core::ShowForm<TFormCG_RKD>(); };
    thdW.openForm = [] { return core::ShowForm<TFormCG_THD>(); };
    // The explicit return type turns the concrete form into the base pointer inside the lambda, so
    // these factories all yield the same type.
    dhdW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormCG_DHD>(owner); };
    shdW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormCG_SHD>(owner); };
    ysdW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormCG_YSD>(owner); };
    rkdW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormCG_RKD>(owner); };
    thdW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormCG_THD>(owner); };
    // DHD and THD alone get a review factory; they are also the two kinds that set
    // auditOnlyInReview.
    dhdW.review = [](QWidget *owner, const QString &number) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormCG_DHD::CreateForReview(owner, number);
    };
    thdW.review = [](QWidget *owner, const QString &number) -> std::unique_ptr<documents::TDocumentForm> {
        return TFormCG_THD::CreateForReview(owner, number);
    };

    return {{dhd, dhdW}, {shd, shdW}, {ysd, ysdW}, {rkd, rkdW}, {thd, thdW}};
}

} // namespace

void RegisterPurchasingKinds()
{
    // The initialiser runs on the first call, and simultaneous first callers wait for it to
    // finish. Should a registration throw, the static stays uninitialised and the next call starts
    // again with the first kind.
    static const bool registered = [] {
        for (const auto &[kind, window] : purchasingKinds())
            documents::RegisterDocumentKind(kind, window);
        return true;
    }();
    (void)registered;
}

// Returns a reference to the engine's entry, not a copy, and throws std::invalid_argument for an
// unknown code. A caller can therefore use the result directly, as the order form does in its
// constructor's initialiser list.
const DocumentKind &PurchasingKind(const QString &kind)
{
    RegisterPurchasingKinds();
    const DocumentKind *k = documents::FindDocumentKind(kind);
    if (!k)
        throw std::invalid_argument("not a purchasing document kind: " + kind.toStdString());
    return *k;
}

} // namespace lumora::purchasing
