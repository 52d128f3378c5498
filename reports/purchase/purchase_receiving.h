#pragma once

#include "reports/report_frame.h"

// The purchase receiving summary (by a grouping) and detail (by drug): audited receiving notes
// less audited purchase returns.
namespace lumora::reports {

ReportDef PurchaseReceivingSummaryDef();
ReportDef PurchaseReceivingDetailDef();

// "采购开单汇总表".
class TFormCG101 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormCG101(QWidget *owner = nullptr);
    ~TFormCG101() override;
};

// "采购开单明细表".
class TFormCG102 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormCG102(QWidget *owner = nullptr);
    ~TFormCG102() override;
};

} // namespace lumora::reports
