#pragma once

#include "reports/report_frame.h"

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QRadioButton;

// The customer flow per day or handler: audited slips less audited returns counted and summed,
// with the average ticket, the members' share and the margin rate.
namespace lumora::reports {

// "按日期汇总" and "按经办人汇总".
QString CustomerFlowByDate();
QString CustomerFlowByHandler();
// The caption of XM under a grouping: "销售日期" or "经办人".
QString CustomerFlowGroupCaption(const QString &grouping);

ReportDef CustomerFlowDef();

// Runs the report with XM captioned by the grouping.
QString RunCustomerFlow(db::Connection &connection, const forms::ListArguments &arguments, const forms::ListRun &run,
                        const QString &grouping, db::Dataset &rows);

// "销售客流分析表".
class TFormXS110 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS110(QWidget *owner = nullptr);
    ~TFormXS110() override;

    QLabel *lbSumType = nullptr;
    QRadioButton *RB1 = nullptr; // 按日期汇总
    QRadioButton *RB2 = nullptr; // 按经办人汇总
    QPlainTextEdit *Memo1 = nullptr;

    QString Grouping() const override;
    // A grouping choice: the rows emptied, XM captioned.
    void RB1Click();

private:
    QButtonGroup *m_groupings = nullptr;
};

} // namespace lumora::reports
