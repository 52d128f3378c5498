/*
 * Builds the descriptions of the inventory documents and registers them with the document engine.
 * A kind is a pair: a DocumentKind with the header, labels and posting hooks, and a
 * DocumentWindowKind with the hot keys, pickers and form factories. InventoryKindRow fills the
 * common part of both halves, and its callers then change single fields, so it has to run first.
 * InventoryKind passes through RegisterInventoryKinds before it looks a kind up, so a form
 * constructor can ask for its kind before anyone else has registered it.
 */
#include "inventory/frame/kinds.h"

#include "core/forms/form_commands.h"
#include "core/forms/hotkeys.h"
#include "inventory/assembly/assembly.h"
#include "inventory/assembly/cost_adjustment.h"
#include "inventory/frame/inventory_posting.h"
#include "inventory/frame/loan_forms.h"
#include "inventory/frame/loss_form.h"
#include "inventory/frame/overage_form.h"
#include "inventory/stocktaking/stocktaking_form.h"

#include <stdexcept>

namespace lumora::inventory {

using documents::DocumentKind;
using documents::DocumentWindowKind;
namespace HotKey = core::HotKey;

// Returns one half of the pair and writes the other into `w`, so a caller must keep the two
// together up to registration. Fields of `w` that are not set here keep what they held, which is
// why callers pass a fresh one.
DocumentKind InventoryKindRow(const QString &kind, const char *formClass, const char *caption, bool issuing, documents::DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = kind;
    k.formClass = QString::fromLatin1(formClass);
    k.caption = QString::fromUtf8(caption);
    k.header = documents::HeaderSection::DepartmentWarehouse;
    w.personPost = QStringLiteral("库管岗");
    k.personLabel = QStringLiteral("库管员");
    w.barcodeCaption = QStringLiteral("药品条码：");
    // Issuing kinds pick from the warehouse's stock, receiving kinds from the catalogue; neither
    // offers to add a drug.
    w.stockDrugPicker = issuing;
    w.offerNewDrug = false;
    // Two windows on one document never post it twice.
    k.stateRecheck = true;
    // Assigned, not appended: keys added or removed by a caller, as for the loan kinds, must come
    // after this call or they are lost.
    w.hotKeys.commands = {
        HotKey::FocusNumber,   HotKey::PrintFormatSetup, HotKey::PriorDocument,   HotKey::NextDocument,
        HotKey::DrugPicture,   HotKey::FindDrug,         HotKey::CancelAudit,     HotKey::FocusDate,
        HotKey::FocusDepartment, HotKey::FocusPerson,    HotKey::FocusBarcode,    HotKey::FocusRemark,
        HotKey::FocusDrugColumn, HotKey::PickDrug,       HotKey::PickBatch,       HotKey::Audit,
        HotKey::DeleteLine,
    };
    return k;
}

namespace {

// The borrowing and lending documents: a partner beside the department, whose contact department
// and person fill the header, and a handler in place of the storekeeper.
void loanKind(DocumentKind &k, DocumentWindowKind &w)
{
    k.partnerKind = QStringLiteral("GHS");
    k.partnerLabel = QStringLiteral("往来单位");
    // Overwrites the storekeeper label from InventoryKindRow, so the order of the two calls
    // matters.
    k.personLabel = QStringLiteral("经办人");
    w.partnerEntry.fillsDepartmentAndPerson = true;
    w.partnerEntry.cancelTakesCurrentRow = true;
    w.hotKeys.commands << HotKey::FocusPartner << HotKey::FocusLoanDepartment << HotKey::PickPartner;
}

QList<std::pair<DocumentKind, DocumentWindowKind>> inventoryKinds()
{
    DocumentWindowKind bsdW;
    DocumentKind bsd = InventoryKindRow(kLossKind, "TFormKC_BSD", "报损单", true, bsdW);
    // A factory, not an object: each call makes new hooks with their own copy of the signs.
    bsd.hooks = [] { return std::make_unique<InventoryHooks>(LossSigns()); };

    DocumentWindowKind bydW;
    DocumentKind byd = InventoryKindRow(kOverageKind, "TFormKC_BYD", "报溢单", false, bydW);
    byd.hooks = [] { return std::make_unique<InventoryHooks>(OverageSigns()); };

    DocumentWindowKind ordW;
    DocumentKind ord = InventoryKindRow(kGoodsInKind, "TFormKC_ORD", "其它入库单", false, ordW);
    loanKind(ord, ordW);
    // Goods-in has no batch picker.
    ordW.hotKeys.commands.removeAll(HotKey::PickBatch);
    // The texts stand in the order of LX, "0" then "1", and repeat the radio items of TFormKC_ORD.
    // Change both together, or the summary and the window will name the same entry differently.
    ord.hooks = [] {
        return std::make_unique<InventoryHooks>(GoodsInSigns(), QStringList{QStringLiteral("借入"), QStringLiteral("还回")});
    };

    DocumentWindowKind ocdW;
    DocumentKind ocd = InventoryKindRow(kGoodsOutKind, "TFormKC_OCD", "其它出库单", true, ocdW);
    loanKind(ocd, ocdW);
    // These texts pair with the radio items of TFormKC_OCD in the same way.
    ocd.hooks = [] {
        return std::make_unique<InventoryHooks>(GoodsOutSigns(), QStringList{QStringLiteral("借出"), QStringLiteral("归还")});
    };

    // The forms are named only inside lambdas, so building the kinds creates no window. This
    // matters because the form constructors themselves call InventoryKind.
    bsdW.openForm = [] { return core::ShowForm<TFormKC_BSD>(); };
    bydW.openForm = [] { return core::ShowForm<TFormKC_BYD>(); };
    ordW.openForm = [] { return core::ShowForm<TFormKC_ORD>(); };
    ocdW.openForm = [] { return core::ShowForm<TFormKC_OCD>(); };
    // The template designer prints a stored document through a form of its own.
    bsdW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormKC_BSD>(owner); };
    bydW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormKC_BYD>(owner); };
    ordW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormKC_ORD>(owner); };
    ocdW.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormKC_OCD>(owner); };

    return {{bsd, bsdW}, {byd, bydW}, {ord, ordW}, {ocd, ocdW}};
}

} // namespace

// Throws std::invalid_argument, with the code in its message, when the registry does not know the
// kind; callers therefore never have to test for null.
const DocumentKind &InventoryKind(const QString &kind)
{
    RegisterInventoryKinds();
    const DocumentKind *k = documents::FindDocumentKind(kind);
    if (!k)
        throw std::invalid_argument("not an inventory document kind: " + kind.toStdString());
    return *k;
}

void RegisterInventoryKinds()
{
    // A function-local static runs its initialiser once, and concurrent first callers wait for it.
    // If something in it throws, the static stays unset and the next call starts again from the
    // first kind. No builder called here may lead back to InventoryKind, since re-entering the
    // initialiser on the same thread is undefined.
    static const bool registered = [] {
        for (const auto &[kind, window] : inventoryKinds())
            documents::RegisterDocumentKind(kind, window);
        DocumentWindowKind window;
        DocumentKind kind = AssemblyKind(window);
        documents::RegisterDocumentKind(kind, window);
        // Cleared so that no hot key or factory of the assembly kind carries over into the cost
        // adjustment kind.
        window = {};
        kind = CostAdjustmentKind(window);
        documents::RegisterDocumentKind(kind, window);
        DocumentWindowKind pdd;
        kind = StocktakingKind(pdd);
        // Set after StocktakingKind has returned, so these factories replace any it may have put
        // into the window half.
        pdd.openForm = [] { return core::ShowForm<TFormKC_PDD>(); };
        pdd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> {
            return std::make_unique<TFormKC_PDD>(owner);
        };
        documents::RegisterDocumentKind(kind, pdd);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::inventory
