#pragma once

#include "reports/report_frame.h"

// The sales summary (by a grouping) and the sales detail (by drug): audited slips less audited
// returns, with cost, margin and margin rate.
namespace lumora::reports {

ReportDef SalesSummaryDef();
ReportDef SalesDetailDef();

// "销售开单汇总表".
class TFormXS101 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS101(QWidget *owner = nullptr);
    ~TFormXS101() override;
};

// "销售开单明细表": per drug, with the chosen department's own available stock.
class TFormXS102 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS102(QWidget *owner = nullptr);
    ~TFormXS102() override;
};

} // namespace lumora::reports
