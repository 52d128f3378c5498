#pragma once

#include "reports/report_frame.h"

// The purchase order summary (by a grouping, with a chart) and detail (by drug): what audited
// orders asked of suppliers, what of it has arrived and what is still open.
namespace lumora::reports {

ReportDef PurchaseOrderSummaryDef();
ReportDef PurchaseOrderDetailDef();

// "采购订单汇总表".
class TFormCG001 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormCG001(QWidget *owner = nullptr);
    ~TFormCG001() override;
};

// "采购订单明细表": the ordered amounts are cost figures here.
class TFormCG002 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormCG002(QWidget *owner = nullptr);
    ~TFormCG002() override;
};

} // namespace lumora::reports
