#pragma once

#include "sales/sales_form.h"
#include "sales/lines/prescriptions.h"
#include "sales/lines/pricing.h"
#include "sales/lines/promotions.h"

#include <QString>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;

namespace lumora::documents {
struct LineSplit;
} // namespace lumora::documents

namespace lumora::sales {

// "销售出库单": drugs leave the department's stock for a customer. The frame gives the document's
// life, settlement footer and check panel; the slip's rules for the engine are SlipHooks
// (sales/slip/slip_hooks.h). This form adds the customer entry with its fallbacks and gates, the line
// entry from the department's saleable batches (a typed quantity spread first-expiry first),
// prices and discounts for the customer, the payment received with its change, doses, and the
// questions asked before the audit.
class TFormXS_XSD : public SalesDocumentForm
{
    Q_OBJECT

public:
    explicit TFormXS_XSD(QWidget *parent = nullptr);
    ~TFormXS_XSD() override;
    // The approval centre's review form ("复核") of the stored slip.
    static std::unique_ptr<TFormXS_XSD> CreateForReview(QWidget *owner, const QString &number);

    QCheckBox *CheckBox_Class = nullptr;  // 分类打印
    QLineEdit *DBEdit_SK = nullptr;       // 收款
    QLineEdit *DBEdit_ZL = nullptr;       // 找零
    QToolButton *tbCF = nullptr;          // 处方[&I]
    QToolButton *tbBH = nullptr;          // 补货[&H]
    QToolButton *tbCL = nullptr;          // 拆零[&C]
    QToolButton *tbXF = nullptr;          // 消费[&X]
    // The slip's insurance settlement record, saved with the slip.
    db::Dataset *SQL_YB_JSXX = nullptr;
    // The incompatible pairs, both ways round.
    db::Dataset SQL_PWJJ;

    // Customer typed (code, initials, telephone) or given by the form.
    void SQL_ZBDWBMSetText(const QString &text);
    // Either check box: the same customer entered again, which re-prices the lines.
    void CheckBox_PriceClick() override;
    // The quantity of a batch-managed line is spread over the saleable batches first-expiry first.
    void SQL_MXXSSetText(db::Field &field, const QString &text);
    void SQL_MXSCPHSetText(db::Field &field, const QString &text) override;
    void SQL_ZBSKSetText(db::Field &field, const QString &text);
    // Hot key 403 and the batch column's button.
    // "结算金额分配(&F)": the sales split dialog over the settlement rows.
    void AssignSettlement();

    // The two items of "参考[&K]": lines from a sales order (its open quantities; the slip then
    // delivers against it) or from an earlier slip, spread over the saleable batches.
    enum class SlipReference { Order, Slip };
    void PopupMenu1_DHDClick(SlipReference source);
    // "消费[&X]": the customer's purchase history.
    void tbXFClick();
    // 补货[&H]: the replenishment slip last shown from here.
    void tbBHClick();
    // 处方[&I]: an audited slip shows its prescription; an open one links a passed prescription
    // chosen in the picker, whose drugs replace the prescription-drug lines.
    void tbCFClick();
    // 拆零[&C]: the counter split slip on the current line (disabled while no program registered
    // it); an audited split puts its loose drug and batch onto a line of the slip.
    void tbCLClick();

    // The totals after a line edit: the rules that follow the lines (promotions, limits) on the
    // current line, then the sums.
    void FullTotals();

    // Form state the rules read.
    QString PriceColumn() const { return m_priceColumn; }
    double CustomerDiscount() const { return m_customerDiscount; }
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
    void FillPostingInput(documents::PostingInput &input, documents::AuditDirection direction) override;
    bool BeforeAudit(documents::AuditDirection direction) override;
    void AfterAudit(documents::AuditDirection direction, bool done) override;
    void SettlementMethodChanged() override;
    bool LineEntryRefused() override { return DepartmentMissing(); }
    bool DrugPickerRefused() override { return DepartmentMissing(); }
    core::SqlCondition DrugLookupStatement(documents::DrugLookup mode, const QString &text) const override;
    bool DrugRefused(const db::Dataset &drug) override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    void SupervisionCodeEntered(const QString &code) override;
    void GridEditButtonClicked(const QString &field) override;
    bool HandleHotKey(int command) override;
    void WriteHeaderTotals(const documents::DocumentLineSums &sums) override;
    QString DrugPriceColumn() const override { return m_priceColumn; }
    void LineTotals() override { FullTotals(); }
    // Lines from a spreadsheet, completed with the slip's quantities, batch and prices.
    void ImportLines() override;
    void CompleteImportedLine(const db::Dataset &drug, bool packSizeTaken, double discount) override;
    QList<documents::ReferenceSource> ReferenceSources() override;
    std::optional<QString> PrintVariable(const QString &name) override;
    // With "分类打印" checked: the lines of each top drug category, each after its question.
    bool PrintOwnWay() override;
    // A line's gift lines go with it.
    void LineDeleting() override;

private:
    TFormXS_XSD(QWidget *parent, const QString &reviewNumber);
    void buildControls();
    void addLineColumns();
    void applyRights();
    // The customer's price column and discount, then every line priced again (unaudited only).
    void customerTermsChanged(bool reprice);
    void repriceLines();
    void priceNewLine();
    void readStorewide();
    void readSchemes();
    // The slip as the promotion steps see it.
    PromotionSlip promotionSlip();
    // Over its limit the current line loses its quantity, with the message.
    void checkPurchaseLimit();
    void warehouseNameChanged() override;
    void applySlipDiscount(double discount);
    // The slip's print, reference, import and history actions (slip_actions.cpp).
    void buildActionControls();
    void fillReferenceLine(const db::Dataset &source, const documents::LineSplit &split, const db::Dataset &drug);

    bool m_canLowPrice = true, m_canAdjustDue = true;
    bool m_member = false, m_insured = false;
    QString m_priceColumn = QStringLiteral("LSJ");
    QString m_memberCard;
    double m_customerDiscount = 100;
    Storewide m_storewide;
    // The gift promotions in force for the department.
    QList<PromotionScheme> m_schemes;
    // The linked prescription's surcharge (percent) and the one each line's price carries.
    double m_surcharge = 0;
    LineSurcharges m_lineSurcharges;
};

} // namespace lumora::sales
