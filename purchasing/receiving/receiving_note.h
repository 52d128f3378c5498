#pragma once

#include "forms/documents/frame.h"
#include "purchasing/receiving/receiving_generated.h"
#include "purchasing/receiving/receiving_hooks.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::purchasing {

// "采购入库单": books drugs bought from a supplier into the department's warehouses. The frame
// gives the document's life and the engine runs the note's rules (purchasing/receiving/receiving_hooks.h);
// this form adds the repricing a new supplier brings (the amounts, settlement rows and balances are
// the frame's settlement footer), the line look-up with its GSP checks, prices and warehouses, and
// what the audit takes from the form (the sale-price mark, the price option, the GSP switches).
class TFormCG_RKD : public documents::TDocumentForm
{
    Q_OBJECT

public:
    // The documents the "参考[&K]" menu takes lines from.
    enum class DocumentSource { Order, Acceptance, ReceivingNote };

    explicit TFormCG_RKD(QWidget *parent = nullptr);
    ~TFormCG_RKD() override;

    QCheckBox *CheckBox_Price1 = nullptr; // 使用当前供货商最近一次供货价格
    QCheckBox *CheckBox_Price2 = nullptr; // 分部门填写售价

    // The supplier code typed into the header.
    void SQL_ZBDWBMSetText(const QString &text);
    // Either price option changed: the supplier entry again with the current code.
    void CheckBox_Price1Click();
    // The references: a purchase order, an acceptance or an earlier note chosen in the document
    // picker; a distributor's outbound bill; an upstream enterprise's bill at the regulator.
    void PopupMenu1_DHDClick(DocumentSource source);
    void PopupMenu1_SK_CKDClick();
    void PopupMenu1_UP_CKDClick();

    // The note's sale prices were typed (or filled from a reference): the audit writes them.
    bool SalePricesMarked() const { return m_salePricesMarked; }

protected:
    void ReadSettings() override;
    void WriteSettings() override;
    void InstallLineFieldHandlers() override;
    void PartnerApplied() override;
    void DocumentClosed() override;
    void FillPostingInput(documents::PostingInput &input, documents::AuditDirection direction) override;
    bool LineEntryRefused() override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    void SupervisionCodeEntered(const QString &code) override;
    void ImportLines() override;
    void GridEditButtonClicked(const QString &field) override;
    QList<documents::ReferenceSource> ReferenceSources() override;
    void CompleteUpstreamLine(const db::Dataset &drug) override;

private:
    void buildControls();
    void addLineColumns();
    void fillSalePrices(const db::Dataset &drug);
    void fillPurchasePrice(const db::Dataset &drug);
    void fillReferenceWarehouse(const db::Dataset &drug, const QString &sourceCode, const QString &sourceName);
    void fillReferencedLine(DocumentSource source, const db::Dataset &row);
    void batchTyped(db::Field &field, const QString &text);
    void marketingClassTyped(db::Field &field, const QString &text);

    bool m_salePricesMarked = false;
};

} // namespace lumora::purchasing
