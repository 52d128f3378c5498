#pragma once

#include "inventory/frame/inventory_form.h"

#include <QString>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace lumora::inventory {

// "调拨单": drugs out of the sending department's warehouse into the receiving one. The inventory
// layer gives the issuing line entry (stock drugs, earliest batch, the spread of a typed quantity);
// the engine runs the transfer's rules (inventory/transfer/transfer_hooks.h). The form adds the price kind of
// the transfer, the receiving department's business scope, the whole warehouse at once, the copies
// of a receiving note, another transfer or a replenishment request, the near-expiry questions
// before an audit and the state label of the receiving side.
class TFormKC_DBD : public InventoryDocumentForm
{
    Q_OBJECT

public:
    explicit TFormKC_DBD(QWidget *parent = nullptr);
    ~TFormKC_DBD() override;
    // The approval centre's review form ("复核") of the stored transfer.
    static std::unique_ptr<TFormKC_DBD> CreateForReview(QWidget *owner, const QString &number);

    QComboBox *DBComboBox_JG = nullptr;  // 适用价格
    QLabel *lbMessage = nullptr;         // 【待收货】…
    QComboBox *ComboBox_LB = nullptr;    // 药品类别
    QPushButton *btALL = nullptr;        // 全部调拨(&V)
    QPushButton *btScan = nullptr;       // 扫码复核(&F), in the review panel

    // The price kind's column of the lines' DJ: CBJJ for "成本价".
    QString PriceColumn() const { return m_priceColumn; }
    // "适用价格：" chosen by the user: every line priced again by the kind, CBJJ kept.
    void DBComboBox_JGClick();
    // "全部调拨(&V)": every available batch of the sending warehouse (of the category) as a line.
    void btALLClick();
    // "扫码复核(&F)": the reviewer finds each line by code or barcode and types its checked count.
    void btScanClick();
    void SQL_MXSLSetText(db::Field &field, const QString &text);
    // Lines from a receiving note, another transfer or a replenishment request.
    void CopyReceivingNote(const QString &number);
    void CopyTransferLines(const QString &table, const QString &number);

protected:
    void ReadSettings() override;
    void WriteSettings() override;
    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    bool LineEntryRefused() override { return SidesMissing(false); }
    bool DrugPickerRefused() override { return SidesMissing(false); }
    bool DrugRefused(const db::Dataset &drug) override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    void DocumentLoaded() override;
    void DocumentClosed() override;
    bool BeforeAudit(documents::AuditDirection direction) override;
    void AfterAudit(documents::AuditDirection direction, bool done) override;
    QList<documents::ReferenceSource> ReferenceSources() override;
    std::optional<QString> PrintVariable(const QString &name) override;
    double PrintAmount() const override;
    QString PrintTitle() const override;
    QString ExtraCostColumns() const override { return QStringLiteral("[DJ][JE][DBCB][DBCE]"); }
    QString DrugPriceColumn() const override { return m_priceColumn; }
    void SupervisionCodeEntered(const QString &code) override;
    void GridEditButtonClicked(const QString &field) override;
    bool HandleHotKey(int command) override;
    bool event(QEvent *event) override;

private:
    TFormKC_DBD(QWidget *parent, const QString &reviewNumber);
    void buildControls();
    void addLineColumns();
    // "请先填写[调出部门|调出仓库|调入部门]！" (and "调入仓库" for the copies), the focus on the box.
    bool SidesMissing(bool receivingWarehouse);
    void receivingDepartmentChosen();
    // 【待收货】, 【已收货】 or 【已验收】 of the open header; with `stored`, of the transfer as stored
    // now, since the receiving side confirms in its own windows.
    void showState(bool stored = false);
    // The current line priced: CBJJ := cost, DJ := the price kind's price (the cost for 成本价).
    void priceLine(double cost);
    QString receivingOwner() const;
    // A batch taken by the layer priced the line at its cost: that is CBJJ, and DJ follows the kind.
    void batchTaken(const std::function<void()> &take);

    QString m_priceKind = QStringLiteral("成本价");
    QString m_priceColumn = QStringLiteral("CBJJ");
    QString m_scope;
    QLabel *m_categoryLabel = nullptr;
};

// The transfer's factories in its kind: the opener's form and the approval centre's review.
void RegisterTransferForms();

} // namespace lumora::inventory
