#pragma once

#include "inventory/frame/inventory_form.h"

#include <QString>

class QLabel;
class QLineEdit;
class QToolButton;

namespace lumora::inventory {

// "组装单": units of a kit drug made in a warehouse out of the parts its definition lists. The kit,
// its batch, the units made and the fee are header boxes; choosing the kit or changing the units
// builds the part lines over the parts' batches (inventory/assembly/assembly.h), which the inventory layer
// then lets the operator edit as issuing lines.
class TFormKC_ZZD : public InventoryDocumentForm
{
    Q_OBJECT

public:
    explicit TFormKC_ZZD(QWidget *parent = nullptr);
    ~TFormKC_ZZD() override;

    QLineEdit *DBEdit_BM = nullptr;       // 组装药品
    QLabel *Label_KitName = nullptr;      // its name
    QLabel *Label_JXMC = nullptr, *Label_YPGG = nullptr, *Label_JLDW = nullptr, *Label_SCCJ = nullptr;
    QLineEdit *DBEdit_PH = nullptr;       // 生产批号
    QLineEdit *DBEdit_YXQZ = nullptr;     // 有效期至
    QLineEdit *DBEdit_SL = nullptr;       // 组装数量
    QLineEdit *DBEdit_DJ = nullptr;       // 组装单价, read-only
    QLineEdit *DBEdit_FY = nullptr;       // 组装费用
    QLineEdit *DBEdit_JE = nullptr;       // 组装金额, read-only
    QToolButton *tbZZ = nullptr;          // 定义[&C]

    // The kit picker beside the kit box (the partner button of the frame, which this kind has not).
    void btTSClick();
    // Text typed into the kit box: a search by barcode, code, initials or approval number.
    void SQL_ZBYPBMSetText(const QString &text);
    // "定义[&C]": the kit's assembly definition, modal.
    void tbZZClick();
    // The batch box is typed into only for a batch-managed kit.
    void DBEdit_CBChange();

protected:
    void InstallHeaderFieldHandlers() override;
    void WriteHeaderTotals(const documents::DocumentLineSums &sums) override;
    void DocumentLoaded() override;
    double PrintAmount() const override { return 0; }

private:
    void buildControls();
    // The kit row found (BM_YP) into the header; the units become 1, which builds the lines.
    void takeKit(const db::Dataset &drug);
    // A kit search; false when nothing was taken (said, the focus back on the kit box).
    bool findKit(const QString &text, bool exactCode);
    // SL changed: the fee from the units, then the lines anew.
    void kitQuantityChanged();
    void refreshKitLabels();
};

// The assembly's factories in its kind: the opener's form and the designer's.
void RegisterAssemblyForms();

} // namespace lumora::inventory
