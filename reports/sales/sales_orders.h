#pragma once

#include "reports/report_frame.h"

// The sales order summary (by a grouping, with a chart) and detail (by drug): what customers
// ordered on audited orders, what of it has been delivered and what is still open.
namespace lumora::reports {

ReportDef SalesOrderSummaryDef();
ReportDef SalesOrderDetailDef();

// "销售订单汇总表"; no print template.
class TFormXS001 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS001(QWidget *owner = nullptr);
    ~TFormXS001() override;
};

// "销售订单明细表"; no print template.
class TFormXS002 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS002(QWidget *owner = nullptr);
    ~TFormXS002() override;
};

} // namespace lumora::reports
