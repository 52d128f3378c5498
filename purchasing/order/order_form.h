#pragma once

#include <functional>

#include "forms/documents/frame.h"
#include "purchasing/order/order_generators.h"

#include <QString>

#include <memory>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace lumora::purchasing {

class OrderGeneratorDialog;

// "采购订货单": what one department orders from one supplier. The frame gives the document's
// life and the engine runs the order's rules (purchasing/order/order_hooks.h); this form adds the
// delivery and contract fields, the prepayment with its settlement row, the supplier's balances
// and contact, the line look-up with the owning department's stock, the side panel of the current
// drug, the 智能订货 generators and the distributor link.
class TFormCG_DHD : public documents::TDocumentForm
{
    Q_OBJECT

public:
    explicit TFormCG_DHD(QWidget *parent = nullptr);
    ~TFormCG_DHD() override;
    // The approval centre's form: the stored order, read-only and modal, whose 审核通过 audits it
    // also under strict GSP operation.
    static std::unique_ptr<TFormCG_DHD> CreateForReview(QWidget *owner, const QString &number);

    QLineEdit *DBEdit_DHDD = nullptr;        // 到货地点
    QDateEdit *DateTimePicker_JHRQ = nullptr; // 交货日期
    QLineEdit *DBEdit_LXR = nullptr, *DBEdit_LXDH = nullptr, *DBEdit_HTH = nullptr;
    QLineEdit *DBEdit_YJS = nullptr;          // 预付
    QCheckBox *CheckBox_ZZ = nullptr;         // 整单终止
    QCheckBox *CheckBox_Price = nullptr;      // 使用当前供货商最近一次供货价格
    QLabel *Label_YUFYE = nullptr, *Label_YINSYE = nullptr, *Label_YINFYE = nullptr;
    // Side panel.
    QLineEdit *Edit_KCSL = nullptr;           // 当前库存数量
    QLineEdit *Edit_XSSL = nullptr;           // 近 N 天销售数量
    QLineEdit *Edit_Days = nullptr;
    QCheckBox *CheckBox_BM = nullptr;         // 分部门显示库存数量与销售数量
    QCheckBox *CheckBox_CGJL = nullptr;       // 显示历史采购记录
    ui::DataGrid *DBGridEh2 = nullptr;        // purchase history
    db::Dataset SQL_CGJL;
    QToolButton *tbZNDH = nullptr;            // 智能订货
    QPushButton *btRemark = nullptr;          // 标注上游企业库存信息
    QPushButton *btCommit = nullptr;          // 向上游企业提交订货信息

    void SQL_ZBDWBMSetText(const QString &text);
    void CheckBox_PriceClick();
    void CheckBox_ZZClick();
    // The side panel for the current line's drug.
    void DBEdit_YPBMChange();
    void MenuItem_StocksClick();
    void MenuItem_ModelClick();
    void MenuItem_SalesClick();
    void MenuItem_BHSLClick();
    void btRemarkClick();
    void btCommitClick();
    // 参考: lines copied from another purchase order (采购订货单), or summed per drug from a
    // replenishment slip (销售补货单) or a transfer (调拨单); none of them runs the look-up's checks.
    enum class CopySource { Order, Replenishment, Transfer };
    void PopupMenu1_DHDClick(CopySource source);
    bool Marking() const { return m_marking; }
    // The font colour of a marked line (0-based row): red without stock, blue without a code.
    QColor LineColor(int row) const;

protected:
    void ReadSettings() override;
    void WriteSettings() override;
    QString SettlementMethodSql() const override;
    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    void PartnerApplied() override;
    void ShowPartnerBalances() override;
    void DocumentClosed() override;
    void DocumentLoaded() override;
    void PrepareHeader(documents::SaveMode mode) override;
    void AfterSave(documents::SaveMode mode) override;
    core::SqlCondition DrugLookupStatement(documents::DrugLookup mode, const QString &text) const override;
    void DrugLookupOpened(db::Dataset &drug) override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    QString PrintTitle() const override;
    QList<documents::ReferenceSource> ReferenceSources() override;
    double PrintAmount() const override;
    // Hot key 402: the picker opens over the drug's name.
    void PickDrugHotKey() override;

private:
    TFormCG_DHD(QWidget *parent, const QString &reviewNumber);
    void buildControls();
    void addLineColumns();
    void quantityChanged();
    void runGenerator(OrderGeneratorDialog &dialog);
    bool generatorRefused();
    void takeProposedRow(const ProposedRow &row);
    void refreshOrderControls();
    // Many lines changed at once (a generator's rows, the distributor's stock): the grid paints
    // nothing and the side panel follows no line meanwhile; both catch up once at the end.
    void withLinesFrozen(const std::function<void()> &change);
    void copyOrderLine(const db::Dataset &row);
    void copySummedLine(const db::Dataset &drug);

    QString m_deliveryPlace;
    QString m_panelDrug;
    bool m_marking = false;
    bool m_linkOn = false;
    bool m_linesFrozen = false;
};

} // namespace lumora::purchasing
