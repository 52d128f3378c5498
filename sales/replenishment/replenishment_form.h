#pragma once

#include "forms/documents/frame.h"

#include <QString>

#include <memory>

class QCheckBox;
class QPushButton;

namespace lumora::sales {

// "销售补货单": a department's request for goods, modal. The frame gives the document's life and
// the engine the kind's checks (sales/replenishment/replenishment.h); this form adds the lines made from an
// audited order's shortfall, the stock source (the stock department, or the head office's with
// "库存数量从总店取值"), the scanner's refusal of a drug already on the slip, and the generator.
class TFormXS_BHD : public documents::TDocumentForm
{
    Q_OBJECT

public:
    // Either may be empty: the stored slip `number`, or a new slip made for the audited `order`.
    static std::unique_ptr<TFormXS_BHD> CreateForDocument(QWidget *owner, const QString &number, const QString &order);
    ~TFormXS_BHD() override;

    // The slip number the form shows.
    QString CurrentNumber() const;
    // Shows the form modally over its owner until it closes.
    void ShowModal();

    QPushButton *btGenerate = nullptr;    // 根据库存设置生成补货单
    QCheckBox *CheckBox_KCSL = nullptr;   // 库存数量从总店取值

    // 审核通过 (btOK) and 取消审核 (btNotOK) by the button pressed.
    using TDocumentForm::btOKClick;
    void btOKClick(QObject *sender);
    // The generator for the stock department; its proposals become lines.
    void btGenerateClick();

    // The department whose stock the lines are weighed against.
    QString StockDepartment() const { return OwningDepartment(); }
    // Whose stock the drug look-ups and the picker show.
    QString StockSource() const;

protected:
    void ReadSettings() override;
    void WriteSettings() override;
    void InstallLineFieldHandlers() override;
    void DocumentLoaded() override;
    core::SqlCondition DrugLookupStatement(documents::DrugLookup mode, const QString &text) const override;
    QString DrugPriceColumn() const override { return QStringLiteral("LSJ"); }
    QString DrugPickerDepartment() const override { return StockSource(); }
    bool DrugRefused(const db::Dataset &drug) override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    double PrintAmount() const override;
    void closeEvent(QCloseEvent *event) override;

private:
    explicit TFormXS_BHD(QWidget *owner);
    void buildControls();
    void quantityOrPriceChanged();
    void fillFromOrder(const QString &order);

    QWidget *m_owner = nullptr;
    QString m_order; // the order the new slip is filled from, forgotten once it is
    QString m_orderDept;
    // The look-up mode being run: a scanned drug already on the slip is refused.
    mutable documents::DrugLookup m_lookupMode = documents::DrugLookup::Chosen;
    QWidget *m_host = nullptr;
};

// "生成补货单(&B)" of an audited order: the slip made for it (BHD_ZB.ID_XDD), else a new one from
// its shortfall; shown modally.
void OpenReplenishmentForOrder(QWidget *owner, const QString &order);
// The "补货" buttons of the sales slip and the counter: the slip of [XSD] ID_BHD (an empty form when
// none), shown modally; the number it shows is written back to [XSD] ID_BHD.
void OpenRememberedReplenishment(QWidget *owner);

} // namespace lumora::sales
