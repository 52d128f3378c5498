#pragma once

#include "forms/documents/frame.h"

#include <QString>

// What the goods receipt (采购收货单) and the acceptance (采购验收单) share: the hand entry of drug
// lines with the GSP flow lock and checks, code-shaped text that finds a drug and its batch
// without keeping the code, the batch cell of batch-tracked drugs, the purchase-order reference,
// the upstream bills (the regulator's and the distributor's) and the spreadsheet import.
namespace lumora::purchasing {

class ArrivalForm : public documents::TDocumentForm
{
    Q_OBJECT

public:
    // `flowMessage` refuses hand entry under strict GSP operation until a reference was taken.
    ArrivalForm(const documents::DocumentKind &kind, const QString &flowMessage, QWidget *parent);
    ~ArrivalForm() override;

    // The supplier code typed into the header.
    void SQL_ZBDWBMSetText(const QString &text);
    // "采购订货单(&D)": the lines of an audited order nobody cites yet.
    void PopupMenu1_DHDClick();
    void PopupMenu1_SK_CKDClick();
    void PopupMenu1_UP_CKDClick();

protected:
    bool LineEntryRefused() override;
    bool DrugPickerRefused() override;
    void InstallLineFieldHandlers() override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    void SupervisionCodeEntered(const QString &code) override;
    void ImportLines() override;
    QList<documents::ReferenceSource> ReferenceSources() override;
    double PrintAmount() const override;

    // The picker of a referenced document (mode 4: audited, not cited yet); empty when none was
    // chosen.
    QString PickReference(const QString &headerTable, const QString &caption);
    // One order line (DHD_MX) into the current line; `orderDate` is the order's RQ.
    virtual void FillOrderLine(const db::Dataset &row, const QVariant &orderDate) = 0;
    // The acceptance stamps its arrival date on lines entered by hand and from the regulator's bill.
    virtual bool StampsArrivalDate() const { return false; }

private:
    bool supplierMissing();

    QString m_flowMessage;
};

} // namespace lumora::purchasing
