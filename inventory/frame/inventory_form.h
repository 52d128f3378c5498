#pragma once

#include "forms/documents/frame.h"
#include "inventory/frame/quantity_spread.h"

#include <QString>

// The layer the inventory document forms share on the document form: stock-owning department and
// warehouse of the header, the drug entry of issuing kinds (from the warehouse's stock rows, the
// earliest-expiring batch, its cost) and of receiving kinds (from the catalogue at the purchase
// price, new batches accepted), the batch entry, the spread of a typed quantity over batches and
// the shelf location. The engine's save, audit and cancel run the kind's InventoryHooks
// (inventory/frame/inventory_posting.h), whose posting signs are the kind's data.
namespace lumora::inventory {

// How a kind's lines are entered beyond issuing or receiving (the kind's stockDrugPicker).
struct InventoryLineEntry
{
    // A typed batch is looked up in the warehouse's stock (its dates, cost and location); off, a
    // batch-managed line stores the text as typed (the last part of a scanned address).
    bool batchLookup = true;
    // Batch-managed lines: the batch picker (hot key 403, the ellipsis of the batch cell).
    bool batchPicker = true;
    // GetGoodsLocation's mode for a line's shelf location HWBH; 0 where lines have none.
    int locationMode = 0;
    // "+n" in the barcode box goes through the typed-quantity rule (else stored unchanged).
    bool plusSpreads = false;
    // A quantity of 0 or below typed on a batch-managed line of an issuing kind is stored (else it
    // is dropped and nothing changes).
    bool keepsNonPositive = true;
};

class InventoryDocumentForm : public documents::TDocumentForm
{
    Q_OBJECT

public:
    InventoryDocumentForm(const documents::DocumentKind &kind, InventoryLineEntry entry, QWidget *parent = nullptr);
    InventoryDocumentForm(const documents::DocumentKind &kind, const documents::DocumentWindowKind &window,
                          InventoryLineEntry entry, QWidget *parent = nullptr);
    ~InventoryDocumentForm() override;

    const InventoryLineEntry &LineEntry() const { return m_entry; }
    // Lines come out of the warehouse's stock (ChooseStockDrugs, batches by earliest expiry).
    bool Issuing() const { return Window().stockDrugPicker; }
    // The header's warehouse (CKBM, a transfer's DCCKBM): the warehouse of every stock query and
    // posting.
    QString HeaderWarehouse() const;

    // The batch picker of the current line (hot key 403, the batch cell's ellipsis).
    void BatchButtonClick();
    void SQL_MXSCPHSetText(db::Field &field, const QString &text);
    void SQL_MXSLSetText(db::Field &field, const QString &text);
    // The typed quantity of the current line spread over the warehouse's batches, earliest
    // expiry first; the line events are off meanwhile and the totals follow.
    void SpreadTypedQuantity(double quantity);
    // GetGoodsLocation for the owning department, the header's warehouse and the current line's
    // drug and batch, with `defaultLocation` (the drug's HWBH) when none is kept.
    QString LookupShelfLocation(const QString &defaultLocation) const;

protected:
    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    bool DrugPickerRefused() override;
    QString DrugPickerWarehouse() const override { return HeaderWarehouse(); }
    bool LineEntryRefused() override { return DepartmentOrWarehouseMissing(); }
    core::SqlCondition DrugLookupStatement(documents::DrugLookup mode, const QString &text) const override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    void GridEditButtonClicked(const QString &field) override;
    bool HandleHotKey(int command) override;
    void PlusQuantityEntered(const QString &quantity) override;
    // The printed amount in words is the document's total.
    double PrintAmount() const override;
    // Price and amount are hidden from operators without the cost right.
    QString ExtraCostColumns() const override { return QStringLiteral("[DJ][JE]"); }
    // The kinds without a default partner (every inventory kind) enter none.
    void EnterDefaultPartner() override {}
    // A new document of a kind without a partner starts in the operator's department with the
    // operator in charge (a partner's kind takes both from the partner).
    void DocumentLoaded() override;

    // True after "请先填写[部门]！" or "请先填写[仓库]！" (the focus on the empty box).
    bool DepartmentOrWarehouseMissing();
    // The batch row's dates, batch and location into the current line (line events off).
    void TakeBatch(const documents::BatchRow &row);

private:
    // SL or DJ changed (JE follows), or JE typed: the totals, while the line events are on.
    void lineFigureChanged(bool amount);
    void takeSplit(const documents::LineSplit &split);
    // The department chosen: its only warehouse into the header.
    void takeOnlyWarehouse();

    InventoryLineEntry m_entry;
};

} // namespace lumora::inventory
