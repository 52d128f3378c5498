#pragma once

#include "reports/report_frame.h"

// What audited sales replenishment documents requested in a period, drug by drug.
namespace lumora::reports {

ReportDef ReplenishmentDef();

// "销售补货明细表".
class TFormXS111 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS111(QWidget *owner = nullptr);
    ~TFormXS111() override;
};

} // namespace lumora::reports
