#pragma once

#include "reports/report_frame.h"

// The sales of one business day by hour: audited slips less audited returns, each in the hour of
// its own document.
namespace lumora::reports {

ReportDef HourlySalesDef();

// "销售开单日报表".
class TFormXS108 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS108(QWidget *owner = nullptr);
    ~TFormXS108() override;
};

} // namespace lumora::reports
