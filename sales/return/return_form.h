#pragma once

#include "sales/sales_form.h"

#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QToolButton;

namespace lumora::sales {

// "销售退货单": drugs a customer brings back, into the department's stock at their cost. The frame
// gives the document's life, settlement footer and acceptance panel; the return's rules for the
// engine are ReturnSlipHooks (sales/return/return_hooks.h). This form adds the customer entry with its
// price setup, the line entry over all enabled drugs (a return is not bound to stock) with batch,
// warehouse, price and doses, the copy of a sales slip, and the card check before the audit.
class TFormXS_THD : public SalesDocumentForm
{
    Q_OBJECT

public:
    explicit TFormXS_THD(QWidget *parent = nullptr);
    ~TFormXS_THD() override;
    // The approval centre's acceptance form ("验收") of the stored return.
    static std::unique_ptr<TFormXS_THD> CreateForReview(QWidget *owner, const QString &number);

    QToolButton *tbXF = nullptr;         // 消费[&X]
    // The return's insurance record, read for printing; the return's delete leaves it.
    db::Dataset SQL_YB_JSXX;

    // The drug look-up of the modes: 1 chosen in the picker, 2 typed into the code cell, 3 the
    // barcode box, 4 an alternative barcode's drug code, 5 a scanned supervision code. True when a
    // drug was put on a line.
    bool AddReturnLine(const QString &text, int mode);
    // Line costs, margins, totals and points.
    void RecalcReturnTotals();
    void SQL_ZBDWBMSetText(const QString &text);
    void CheckBox_PriceClick() override;
    // "参考[&K]": the lines of a sales slip.
    void tbCKClick();
    // "消费[&X]": the customer's purchase history.
    void tbXFClick();
    // Hot key 403 and the batch column's button.
    void SQL_MXSCPHSetText(db::Field &field, const QString &text) override;

    QString PriceColumn() const { return m_priceColumn; }
    double CustomerDiscount() const { return m_discount; }
    bool MemberCustomer() const { return m_member; }
    // The card read or typed through hot key 408 for this customer; empty otherwise.
    QString MemberCard() const { return m_memberCard; }

protected:
    void ReadSettings() override;
    void WriteSettings() override;
    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    void PartnerEntered(const QString &code, bool typed) override;
    void PartnerApplied() override;
    void DocumentClosed() override;
    void DocumentLoaded() override;
    bool BeforeAudit(documents::AuditDirection direction) override;
    bool LineEntryRefused() override { return DepartmentMissing(); }
    bool DrugPickerRefused() override { return DepartmentMissing(); }
    void FillLineFromDrug(const db::Dataset &drug) override;
    void SupervisionCodeEntered(const QString &code) override;
    void GridEditButtonClicked(const QString &field) override;
    bool HandleHotKey(int command) override;
    void WriteHeaderTotals(const documents::DocumentLineSums &sums) override;
    QString DrugPriceColumn() const override { return m_priceColumn; }
    QList<documents::ReferenceSource> ReferenceSources() override;
    // "HYKH" the card entered through 408, else the customer's first member card; "YB#" + column that column of the insurance record.
    std::optional<QString> PrintVariable(const QString &name) override;

private:
    TFormXS_THD(QWidget *parent, const QString &reviewNumber);
    void buildControls();
    void addLineColumns();
    void applyRights();
    void customerTerms();
    void repriceLines();
    void priceNewLine();
    void wholeDiscountChanged();
    void warehouseNameChanged() override;
    void fillSlipLine(const db::Dataset &row, bool otherDepartment);

    bool m_member = false;
    QString m_memberCard;
    QString m_priceColumn = QStringLiteral("LSJ");
    double m_discount = 100;
};

} // namespace lumora::sales
