#pragma once

#include "reports/report_frame.h"

#include <QList>
#include <QString>

class QComboBox;

// The money received and paid in a period from the settlement rows of twelve kinds of audited
// documents: summed per group (JS101), per settlement method (JS102) and listed per document
// (JS107). Direction comes from the kind alone; amounts are summed as stored.
namespace lumora::reports {

// A kind of the three reports: its name, tables, JS101/JS102 column and JS107 order.
struct MoneyFlowKind
{
    QString name;       // "销售订货单"
    QString header;     // "XDD_ZB"
    QString settlement; // "XDD_JS"
    QString column;     // "SK_XDD"
    int sort = 0;       // JS107's order within a date
    bool in = true;     // money in (增加) or out (减少)
    bool partner = true; // the header has DWMC
};

// In the column order of the summary (six receipts, then six payments).
const QList<MoneyFlowKind> &MoneyFlowKinds();

// Arguments of the analysis: the settlement method ("%" all) and the kind's name ("全部").
inline const QString kMethodArgument = QStringLiteral("method");
inline const QString kKindArgument = QStringLiteral("kind");

ReportDef MoneyFlowSummaryDef();  // JS101
ReportDef MoneyFlowMethodsDef();  // JS102
ReportDef MoneyFlowDocumentsDef(); // JS107

// "收款付款情况汇总表".
class TFormJS101 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormJS101(QWidget *owner = nullptr);
    ~TFormJS101() override;
};

// "收款付款情况明细表": a double click on a method opens the analysis on it.
class TFormJS102 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormJS102(QWidget *owner = nullptr);
    ~TFormJS102() override;
};

// "收款付款情况分析表": a double click opens the document.
class TFormJS107 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormJS107(QWidget *owner = nullptr);
    ~TFormJS107() override;

    QComboBox *DBLookupComboBox_JSFS = nullptr; // 结算方式：
    QComboBox *ComboBox_DJLX = nullptr;         // 单据类型：

    // The method chosen by code; one no longer offered (gone from BM_JSFS) is added for the run.
    void SetMethod(const QString &code, const QString &name);

protected:
    void collectArguments() override;
};

} // namespace lumora::reports
