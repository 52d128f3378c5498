#pragma once

#include "forms/lists/list_window.h"
#include "stockreports/stock_card.h" // kCrossYearMessage, shared with the card

#include <QDate>
#include <QString>

class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

// The stock analysis and the increase/decrease report: each drug's stock movement over a period
// rebuilt from the audited documents alone, by walking the movement-kind table. The analysis also
// sets it against the stock table on the business date.
namespace lumora::stockreports {

struct AnalysisConditions
{
    QDate begin, end;
    // "%": the operator's department scope (no warehouse test then); a code covers its
    // sub-departments.
    QString department = QStringLiteral("%");
    QString warehouse = QStringLiteral("%");
    QString category = QStringLiteral("%");
    QString marketingClass = QStringLiteral("%"); // the class name; the analysis alone tests it
};

inline const QString kUnexplainedStockRemark = QStringLiteral("该编码在业务单据中不存在！");
inline const QString kAmountModeRefusal =
    QStringLiteral("不好意思，您没有[成本查看权],不能查看[按金额汇总]的数据！");

// The columns of the two reports, in order.
QList<forms::ListColumn> StockAnalysisColumns();
QList<forms::ListColumn> IncreaseDecreaseColumns();

// Runs the analysis into `rows` (a memory dataset made from StockAnalysisColumns, total row
// first, data rows by drug code). Returns kCrossYearMessage, the rows emptied, for a period over
// two years while an audited opening document is dated in the end date's year; empty otherwise.
QString RunStockAnalysis(db::Connection &connection, const AnalysisConditions &conditions, db::Dataset &rows);

enum class AnalysisMode { Quantity = 1, Amount = 2 };
// The increase/decrease report likewise, in quantities or in amounts at cost. The cost right is
// the caller's test (kAmountModeRefusal).
QString RunIncreaseDecrease(db::Connection &connection, const AnalysisConditions &conditions, AnalysisMode mode,
                            db::Dataset &rows);

// The analysis' display types: all rows, rows with a closing quantity, rows with a difference.
// The total row passes by the same test; an empty value never does.
void ApplyAnalysisDisplay(db::Dataset &rows, int type);

// Department, warehouse and category boxes of both windows.
class AnalysisWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    AnalysisWindow(QWidget *owner, forms::ListWindowDef def);
    ~AnalysisWindow() override;

    QComboBox *DBLookupComboboxEh_CK = nullptr;
    QComboBox *DBLookupComboboxEh_LB = nullptr;

    // A chosen department lists its warehouses; "全部" leaves the warehouse on "全部", disabled.
    void DBLookupComboboxEh_BMKeyValueChanged();
    AnalysisConditions Conditions() const;

protected:
    QHBoxLayout *m_row = nullptr;

private:
    db::Dataset m_warehouses, m_categories;
};

// "药品库存分析表".
class TFormKc005 : public AnalysisWindow
{
    Q_OBJECT

public:
    explicit TFormKc005(QWidget *owner = nullptr);
    ~TFormKc005() override;

    QPushButton *tbTZ = nullptr; // 台帐[&T]
    QComboBox *ComboBox_YXFL = nullptr;
    QGroupBox *RadioGroup1 = nullptr; // 显示类型
    QRadioButton *rbAll = nullptr, *rbNonZero = nullptr, *rbDifferent = nullptr;

    int DisplayType() const;
    void RadioGroup1Click();
    void tbHZClick() override;
    // The stock card of the current row's drug over this window's period and place, for an
    // operator with "KC_TZ"; nothing on the total row.
    void tbTZClick();
};

// "药品增减变动情况表".
class TFormKc007 : public AnalysisWindow
{
    Q_OBJECT

public:
    explicit TFormKc007(QWidget *owner = nullptr);
    ~TFormKc007() override;

    QGroupBox *RadioGroup1 = nullptr; // 汇总方式
    QRadioButton *rbQuantity = nullptr, *rbAmount = nullptr;

    AnalysisMode Mode() const;
    void RadioGroup1Click();
    void tbHZClick() override;
};

} // namespace lumora::stockreports
