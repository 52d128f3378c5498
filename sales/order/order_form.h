#pragma once

#include "sales/sales_form.h"

#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::sales {

// "销售订货单": what a customer orders before anything leaves stock. The frame gives the
// document's life and the engine runs the order's rules (its audit reserves the ordered
// quantities); this form adds the customer entry with the member's price kind and discount, the
// sales kind, the advance with its one settlement row, the customer's balances, the lines priced
// by promotion or department price, the customer's last sales of the current drug, lines copied
// from a purchase order or another sales order or a spreadsheet, and the replenishment slip of an
// audited order.
class TFormXS_DHD : public SalesKindForm
{
    Q_OBJECT

public:
    explicit TFormXS_DHD(QWidget *parent = nullptr);
    ~TFormXS_DHD() override;
    // The approval centre's form ("审核") of the stored order: read-only and modal, its 审核通过
    // audits also under strict GSP operation.
    static std::unique_ptr<TFormXS_DHD> CreateForReview(QWidget *owner, const QString &number);

    QLineEdit *DBEdit_YJS = nullptr; // 预收
    QLabel *Label_YUSYE = nullptr, *Label_YINSYE = nullptr, *Label_YINFYE = nullptr;
    QPushButton *btGenerate = nullptr; // 生成补货单(&B)
    QCheckBox *CheckBox_XSJL = nullptr; // 显示历史销售记录
    ui::DataGrid *DBGridEh2 = nullptr;  // 销售记录
    db::Dataset SQL_XSJL;

    // A customer typed (code, initials, telephone, mobile).
    void SQL_ZBDWBMSetText(const QString &text);
    // The sales kind changed: the lines priced again for the customer.
    void SQL_ZBLXChange();
    // The customer's last ten sales of the current line's drug, while the box is ticked.
    void DBEdit_YPBMChange();
    // "采购订货单(&C)": the lines of a purchase order, priced anew; "销售订货单(&D)": those of
    // another order of the customer, prices kept.
    void PopupMenu1_DHDClick();
    void PopupMenu1_XDDClick();
    // "生成补货单(&B)" of an audited order.
    void btGenerateClick();

    // The BM_YP column new lines are priced from: a member's price kind, else by the sales kind.
    QString PriceColumn() const { return m_priceColumn; }
    // The order's price of a drug: a promotion in force, else the department's price (the
    // drug's `fallback`, or its own column when 0).
    double SalePrice(const QString &drug, double fallback) const;

protected:
    void ReadSettings() override;
    void WriteSettings() override;
    QString SettlementMethodSql() const override;
    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    void OpenPartnerRows(db::Dataset &p, const QString &code, bool typed) override;
    void PartnerEntered(const QString &code, bool typed) override;
    void ShowPartnerBalances() override;
    void DocumentClosed() override;
    void DocumentLoaded() override;
    void AfterAudit(documents::AuditDirection direction, bool done) override;
    bool LineEntryRefused() override { return DepartmentMissing(); }
    bool DrugPickerRefused() override { return DepartmentMissing(); }
    core::SqlCondition DrugLookupStatement(documents::DrugLookup mode, const QString &text) const override;
    bool DrugRefused(const db::Dataset &drug) override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    QString DrugPriceColumn() const override { return m_priceColumn; }
    void ApplyWholeDiscount(double discount) override;
    void ImportLines() override;
    void CompleteImportedLine(const db::Dataset &drug, bool packSizeTaken, double discount) override;
    QList<documents::ReferenceSource> ReferenceSources() override;
    QString PrintTitle() const override;
    double PrintAmount() const override;

private:
    TFormXS_DHD(QWidget *parent, const QString &reviewNumber);
    void buildControls();
    void addLineColumns();
    // The price column and the whole-order discount from the header's customer.
    void chooseCustomerTerms();
    // Every line at its drug's sale price, discounts kept; then the totals.
    void repriceLines();
    void lineArithmetic(const QString &field);
    // The drug's flags, retail and lowest price, tax rate and discount into the current line.
    void takeDrugTerms(const db::Dataset &drug);
    void refreshOrderControls();

    QString m_priceColumn = QStringLiteral("LSJ");
    // The sales kind a new order takes: the setting, then the last one chosen.
    QString m_salesKind = kRetailSale;
    QString m_historyKey;
};

} // namespace lumora::sales
