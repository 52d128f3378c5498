#pragma once

#include "inventory/prices/price_form.h"

class QDateEdit;
class QLineEdit;

namespace lumora::inventory {

// "促销单": promotion prices of one department, or of every department ("全部"), over a period.
// Its audit writes no price table: the audited document is the promotion GetPromotionPrice reads.
class TFormKC_CXD : public PriceDocumentForm
{
    Q_OBJECT

public:
    explicit TFormKC_CXD(QWidget *parent = nullptr);
    ~TFormKC_CXD() override;

    QDateEdit *DateTimePicker1 = nullptr; // 生效日期
    QDateEdit *DateTimePicker2 = nullptr; // 至
    QLineEdit *DBEdit_TS = nullptr;       // 特定日期

    QString LinePriceDepartment() const override;

    // Both audit buttons: btOK saves first and then asks for the right, btNotOK asks for the right
    // and cancels.
    void btOKClick(QObject *sender);
    void btOKClick() override;

protected:
    void DocumentLoaded() override;
    void PrepareHeader(documents::SaveMode mode) override;
};

void RegisterPromotionForm();

} // namespace lumora::inventory
