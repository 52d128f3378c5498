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
namespace HotKey = core::HotKey;

DocumentKind InventoryKindRow(const QString &kind, const char *formClass, const char *caption, bool issuing)
{
    DocumentKind k;
    k.kind = kind;
    k.formClass = QString::fromLatin1(formClass);
    k.caption = QString::fromUtf8(caption);
    k.header = documents::HeaderSection::DepartmentWarehouse;
    k.personPost = QStringLiteral("库管岗");
    k.personLabel = QStringLiteral("库管员");
    k.barcodeCaption = QStringLiteral("药品条码：");
    // Issuing kinds pick from the warehouse's stock, receiving kinds from the catalogue; neither
    // offers to add a drug.
    k.stockDrugPicker = issuing;
    k.offerNewDrug = false;
    // Two windows on one document never post it twice.
    k.stateRecheck = true;
    k.hotKeys.commands = {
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
void loanKind(DocumentKind &k)
{
    k.partnerKind = QStringLiteral("GHS");
    k.partnerLabel = QStringLiteral("往来单位");
    k.personLabel = QStringLiteral("经办人");
    k.partnerEntry.fillsDepartmentAndPerson = true;
    k.partnerEntry.cancelTakesCurrentRow = true;
    k.hotKeys.commands << HotKey::FocusPartner << HotKey::FocusLoanDepartment << HotKey::PickPartner;
}

QList<DocumentKind> inventoryKinds()
{
    DocumentKind bsd = InventoryKindRow(kLossKind, "TFormKC_BSD", "报损单", true);
    bsd.hooks = [] { return std::make_unique<InventoryHooks>(LossSigns()); };

    DocumentKind byd = InventoryKindRow(kOverageKind, "TFormKC_BYD", "报溢单", false);
    byd.hooks = [] { return std::make_unique<InventoryHooks>(OverageSigns()); };

    DocumentKind ord = InventoryKindRow(kGoodsInKind, "TFormKC_ORD", "其它入库单", false);
    loanKind(ord);
    // Goods-in has no batch picker.
    ord.hotKeys.commands.removeAll(HotKey::PickBatch);
    ord.hooks = [] {
        return std::make_unique<InventoryHooks>(GoodsInSigns(), QStringList{QStringLiteral("借入"), QStringLiteral("还回")});
    };

    DocumentKind ocd = InventoryKindRow(kGoodsOutKind, "TFormKC_OCD", "其它出库单", true);
    loanKind(ocd);
    ocd.hooks = [] {
        return std::make_unique<InventoryHooks>(GoodsOutSigns(), QStringList{QStringLiteral("借出"), QStringLiteral("归还")});
    };

    bsd.openForm = [] { return core::ShowForm<TFormKC_BSD>(); };
    byd.openForm = [] { return core::ShowForm<TFormKC_BYD>(); };
    ord.openForm = [] { return core::ShowForm<TFormKC_ORD>(); };
    ocd.openForm = [] { return core::ShowForm<TFormKC_OCD>(); };
    // The template designer prints a stored document through a form of its own.
    bsd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormKC_BSD>(owner); };
    byd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormKC_BYD>(owner); };
    ord.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormKC_ORD>(owner); };
    ocd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> { return std::make_unique<TFormKC_OCD>(owner); };

    return {bsd, byd, ord, ocd};
}

} // namespace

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
    static const bool registered = [] {
        for (const DocumentKind &k : inventoryKinds())
            documents::RegisterDocumentKind(k);
        documents::RegisterDocumentKind(AssemblyKind());
        documents::RegisterDocumentKind(CostAdjustmentKind());
        DocumentKind pdd = StocktakingKind();
        pdd.openForm = [] { return core::ShowForm<TFormKC_PDD>(); };
        pdd.makeForm = [](QWidget *owner) -> std::unique_ptr<documents::TDocumentForm> {
            return std::make_unique<TFormKC_PDD>(owner);
        };
        documents::RegisterDocumentKind(pdd);
        return true;
    }();
    (void)registered;
}

} // namespace lumora::inventory
