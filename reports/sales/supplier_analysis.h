#pragma once

#include "reports/report_frame.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace lumora::ui {
class DataGrid;
}

// For the drugs whose default supplier is one supplier: net receipts, net sales with cost and
// margin over the period, and the current stock.
namespace lumora::reports {

// The settlement method ("%" all) a run binds besides the supplier (kSupplierArgument).
inline const QString kSettlementMethodArgument = QStringLiteral("settlementMethod");

ReportDef SupplierAnalysisDef();

// Shows only the rows whose net sales quantity is above 0 (the total row by its own total);
// false shows every row.
void ShowSoldRowsOnly(db::Dataset &rows, bool on);

// "供货商销售分析表", with the supplier list beside the grid.
class TFormXS104 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS104(QWidget *owner = nullptr);
    ~TFormXS104() override;

    ui::DataGrid *DBGridEh_Left = nullptr;          // the suppliers; a double click runs
    QComboBox *DBLookupComboBox_JSFS = nullptr;     // 结算方式：
    QComboBox *ComboBox_FilterItems = nullptr;      // 过    滤：
    QLineEdit *Edit_FilterContent = nullptr;
    QCheckBox *CheckBox1 = nullptr;                 // 不显示销售数量零的药品
    db::Dataset &Suppliers() { return m_suppliers; }
    // The supplier of the last run, for the print variables.
    QString SupplierCode() const { return m_supplierCode; }
    QString SupplierName() const { return m_supplierName; }

    void tbHZClick() override;
    void CheckBox1Click();
    void ComboBox_FilterItemsChange();
    void Edit_FilterContentChange();

protected:
    void collectArguments() override;

private:
    db::Dataset m_suppliers;
    QString m_supplierCode, m_supplierName;
};

} // namespace lumora::reports
