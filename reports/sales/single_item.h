#pragma once

#include "reports/report_frame.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLineEdit;

namespace lumora::db {
class Connection;
class Dialect;
}

// Single-item sales: audited slips per drug, returns not subtracted. The analysis lists each
// selling department's drugs beside that department's available stock; the summary lists every
// drug with its stock and sales per store.
namespace lumora::reports {

// ---- the analysis, per department and drug ----

ReportDef SingleItemAnalysisDef();
// The analysis for the arguments (department, category, marketing class, employees; "%" all)
// and the period to the end of its last day, bound.
forms::BoundStatement SingleItemAnalysisStatement(const db::Dialect &dialect, const forms::ListArguments &arguments,
                                                  const forms::ListRun &run);
// Gives a closed query of the analysis its calculated average price XSDJ.
void PrepareSingleItemAnalysisRows(db::Dataset &rows);
// "全部", the seven columns and an empty last item.
const QStringList &SingleItemFilterItems();
// The rows whose chosen column contains the text (any of the seven for "全部"); none for the
// empty item or an empty text.
std::function<bool(db::Dataset &)> SingleItemFilter(const QString &item, const QString &text);

// "单品销售分析表".
class TFormXS112 : public ReportWindow
{
    Q_OBJECT

public:
    explicit TFormXS112(QWidget *owner = nullptr);
    ~TFormXS112() override;

    QComboBox *ComboBox_FilterItems = nullptr;
    QLineEdit *Edit_FilterContent = nullptr;

    void tbHZClick() override;
    // The text filter over the open result; the column choice alone changes nothing.
    void Edit_FilterContentChange();
};

// ---- the summary, per drug and store ----

// An enabled top-level department.
struct SingleItemStore
{
    QString code;
    QString name;
};

// Read once when the window opens; its columns stay as they were then.
QList<SingleItemStore> SingleItemStores(db::Connection &connection);

// Argument names of the summary's drug boxes, each a text the column contains.
inline const QString kDrugCodeArgument = QStringLiteral("drugCode");
inline const QString kDrugBarcodeArgument = QStringLiteral("drugBarcode");
inline const QString kDrugNameArgument = QStringLiteral("drugName");
inline const QString kDrugInitialsArgument = QStringLiteral("drugInitials");
inline const QString kDrugMakerArgument = QStringLiteral("drugMaker");

// The drug columns and "KC"/"XS" + code per store.
forms::ListWindowDef SingleItemSummaryDef(const QList<SingleItemStore> &stores);

// A title sort: the column's field and the direction.
struct SingleItemSort
{
    QString field;
    bool descending = false;
};

// The expression a column sorts by; empty for a field that has none (the fixed map of columns).
QString SingleItemSortExpression(const QList<SingleItemStore> &stores, const QString &field);

// The summary's one statement, bound, as RunSingleItemSummary reads it.
forms::BoundStatement SingleItemSummaryStatement(const db::Dialect &dialect, const QList<SingleItemStore> &stores,
                                                 const forms::ListArguments &arguments, const forms::ListRun &run,
                                                 const SingleItemSort &sort);

// The summary into `rows`: one row per drug sold in the period or with a stock row (under the
// drug boxes), whose category has a row; zeros empty; in the sort's order, else by code.
void RunSingleItemSummary(db::Connection &connection, const forms::ListWindowDef &def,
                          const QList<SingleItemStore> &stores, const forms::ListArguments &arguments,
                          const forms::ListRun &run, const SingleItemSort &sort, db::Dataset &rows);

// "单品销售汇总表".
class TFormXS114 : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormXS114(QWidget *owner = nullptr);
    ~TFormXS114() override;

    QLineEdit *Edit_YPBM = nullptr;
    QLineEdit *Edit_YPTM = nullptr;
    QLineEdit *Edit_YPMC = nullptr;
    QLineEdit *Edit_YPJP = nullptr;
    QLineEdit *Edit_SCCJ = nullptr;

    const QList<SingleItemStore> &Stores() const { return m_stores; }
    const SingleItemSort &Sort() const { return m_sort; }

    void tbHZClick() override;
    // Sorts by the column (ascending, or descending when it shows the up marker) and runs again;
    // the order holds for every later run.
    void DBGridEh1TitleClick(int column);
    void DBGridEh1DblClick() override;

private:
    TFormXS114(QWidget *owner, QList<SingleItemStore> stores);

    QList<SingleItemStore> m_stores;
    SingleItemSort m_sort;
};

} // namespace lumora::reports
