#pragma once

#include "reports/report_frame.h"

#include <QDate>

class QPushButton;

// Employee commission: per handler of audited slips less returns, and the lines behind one
// handler's figures. The rates are the employee's or the drug's, as the installation chooses.
namespace lumora::reports {

// [Public] TC of Default.ini: 0 the handler's rates (BM_YG), anything else the drug's (BM_YP).
int CommissionMode();

// Per handler: SL, JE, LR, the three commissions and their sum, ranked by the sum. An operator
// without "SEE_ALL_TC" (checked when the description is made) sees his own documents only.
ReportDef CommissionDef(int mode);

// One handler's sales lines (SORT 1) and return lines (SORT 2, negated), the total row first.
forms::ListWindowDef CommissionAnalysisDef(int mode);
// "employee" and "department" (a code or "%").
forms::ListArguments CommissionAnalysisArguments(const QString &employee, const QString &department);

// "员工提成明细表".
class TFormXS107 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS107(QWidget *owner = nullptr);
    ~TFormXS107() override;

    QPushButton *BitBtn_FX = nullptr; // 提成分析[&F]

    // The current handler's lines for the pickers' dates and the department of the last run.
    void BitBtn_FXClick();
    void DBGridEh1DblClick() override;

protected:
    void collectArguments() override;

private:
    QString m_lastDepartment;
};

// "提成分析": modal and maximised, listed at once. The caller shows it and frees it.
class TFormCX_TCFX : public forms::ListWindow
{
    Q_OBJECT

public:
    TFormCX_TCFX(QWidget *owner, const QString &employee, const QDate &from, const QDate &to,
                 const QString &department);
    ~TFormCX_TCFX() override;
};

} // namespace lumora::reports
