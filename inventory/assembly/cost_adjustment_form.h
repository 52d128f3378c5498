#pragma once

#include "inventory/frame/inventory_form.h"

#include <QDate>
#include <QString>

namespace lumora::inventory {

// "库存成本差额调整单": the value left on a warehouse's stock rows without quantity, one line per
// row, cleared by the audit. Choosing the warehouse generates the lines
// (inventory/assembly/cost_adjustment.h); nothing is entered by hand: every cell is read-only, and lines
// are neither added nor removed but by the generation.
class TFormKC_TZD : public InventoryDocumentForm
{
    Q_OBJECT

public:
    explicit TFormKC_TZD(QWidget *parent = nullptr);
    ~TFormKC_TZD() override;

    // The warehouse chosen on an unaudited document: every line anew from its stock rows.
    void DBLookupComboboxEh_CKKeyValueChanged();

protected:
    void InstallHeaderFieldHandlers() override;
    void DocumentClosed() override;
    void DocumentLoaded() override;
    // Neither price nor cost columns are hidden: the difference is what the document shows.
    QString ExtraCostColumns() const override { return {}; }
    QString PrintTitle() const override { return QStringLiteral("库存成本差异调整单"); }

private:
    // The date the box showed when the last document was left: a new document keeps it.
    QDate m_shownDate;
};

void RegisterCostAdjustmentForms();

} // namespace lumora::inventory
