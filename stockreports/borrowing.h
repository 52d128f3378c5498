#pragma once

#include "reports/report_frame.h"

// Drugs borrowed from and lent to other parties, per drug: what moved in the period, what moved
// up to its end and what is still owed, from the audited other-receipt and other-issue notes.
namespace lumora::stockreports {

// "借入药品明细表": borrowed in (ORD "0") and given back (OCD "1").
reports::ReportDef BorrowedDrugsDef();
// "借出药品明细表": lent out (OCD "0") and taken back (ORD "1").
reports::ReportDef LentDrugsDef();

class TFormKc101 : public reports::ReportWindow
{
    Q_OBJECT

public:
    explicit TFormKc101(QWidget *owner = nullptr);
    ~TFormKc101() override;
};

class TFormKc102 : public reports::ReportWindow
{
    Q_OBJECT

public:
    explicit TFormKc102(QWidget *owner = nullptr);
    ~TFormKc102() override;
};

} // namespace lumora::stockreports
