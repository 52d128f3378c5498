#pragma once

#include "inventory/frame/inventory_form.h"
#include "inventory/stocktaking/stocktaking.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace lumora::inventory {

// "盘点单": counts a warehouse from its preparation sheet or from its book stock; approval adds
// each selected line's difference to its stock row.
class TFormKC_PDD : public InventoryDocumentForm
{
    Q_OBJECT

public:
    explicit TFormKC_PDD(QWidget *parent = nullptr);
    ~TFormKC_PDD() override;

    // 盘点方式一
    QPushButton *btPdzbb = nullptr;     // <1> 登记盘点准备表
    QPushButton *btGenerate1 = nullptr; // <2> 根据盘点准备表生成盘点单明细
    // 盘点方式二
    QComboBox *ComboBox_LB = nullptr;   // <1> 药品类别：
    QLineEdit *Edit_HWBH = nullptr;     // 货位编号：
    QCheckBox *CheckBox_FKC = nullptr;  // 含负库存药品
    QPushButton *btGenerate2 = nullptr; // <2> 根据库存帐面数据生成盘点单明细
    QToolButton *BitBtn1 = nullptr;     // 全选
    QToolButton *BitBtn2 = nullptr;     // 全撤
    QToolButton *BitBtn3 = nullptr;     // 实盘数量置为零
    QToolButton *sbLPYP = nullptr;      // 漏盘药品[&L]
    QCheckBox *CheckBox_Veryfy = nullptr; // [审核通过]时先验证[帐面数量]是否变化

    void btPdzbbClick();
    void btGenerate1Click();
    void btGenerate2Click();
    // 全选 / 全撤
    void Choice(bool selected);
    void BitBtn3Click();
    void sbLPYPClick();

    // Where the count reads stock and its price column.
    CountPlace Place() const;
    QString PriceColumn() const { return m_priceColumn; }

protected:
    void ReadSettings() override;
    void WriteSettings() override;
    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    core::SqlCondition DrugLookupStatement(documents::DrugLookup mode, const QString &text) const override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    void GridEditButtonClicked(const QString &field) override;
    bool HandleHotKey(int command) override;
    void FindDrugInLines() override;
    void WriteHeaderTotals(const documents::DocumentLineSums &) override {}
    void FillPostingInput(documents::PostingInput &input, documents::AuditDirection direction) override;
    QString DrugPriceColumn() const override { return m_priceColumn; }

private:
    // True (after its message) when lines may not be generated now.
    bool CheckCanGenerate();
    // Totals over the selected lines in the footers of 盈亏数量 and 盈亏金额.
    void countTotals();
    void batchTyped(const QString &batch);
    void chooseBatch();
    void clearLines();

    QString m_priceColumn = QStringLiteral("CBJJ");
};

} // namespace lumora::inventory
