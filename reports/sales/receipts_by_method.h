#pragma once

#include "reports/report_frame.h"

class QButtonGroup;
class QCloseEvent;
class QRadioButton;

// The money taken per settlement method: audited slips and recharges and receipts of money less
// returns, per handler, maker, auditor or department. The method columns are those enabled when
// the window opens.
namespace lumora::reports {

// A settlement method given a column: its code and name.
struct ReceiptMethod
{
    QString code;
    QString name;
};

// The enabled methods below kind 9, in code order.
QList<ReceiptMethod> ReceiptMethods(db::Connection &connection);

// MC (the group's name), HJ, "J" + code per method and QT "其他" for what has no column.
ReportDef ReceiptsByMethodDef(const QList<ReceiptMethod> &methods);

// The caption of MC under a grouping ("经办人" for "按经办人汇总").
QString ReceiptGroupCaption(const QString &grouping);

// Runs the report and finishes it as the window shows it: MC captioned by the grouping, "其他"
// shown only when a row holds an amount there.
QString RunReceiptsByMethod(db::Connection &connection, const ReportDef &def, const forms::ListArguments &arguments,
                            const forms::ListRun &run, const QString &grouping, db::Dataset &rows);
void FinishReceiptsByMethod(db::Dataset &rows, const QString &grouping);

// "销售收款明细表". [XS109] SumType of Default.ini keeps whether it groups by handler.
class TFormXS109 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS109(QWidget *owner = nullptr);
    ~TFormXS109() override;

    QRadioButton *RB1 = nullptr; // 按经办人汇总
    QRadioButton *RB2 = nullptr; // 按制单人汇总
    QRadioButton *RB3 = nullptr; // 按审核人汇总
    QRadioButton *RB4 = nullptr; // 按部门汇总

    QString Grouping() const override;
    // A grouping choice: the rows emptied, MC captioned.
    void RB1Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QButtonGroup *m_groupings = nullptr;
};

} // namespace lumora::reports
