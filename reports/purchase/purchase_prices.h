#pragma once

#include "forms/lists/list_window.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace lumora::db {
class Connection;
}

// The purchase prices of one drug: its audited receipt lines in the period, cheapest first.
namespace lumora::reports {

// Argument names of the price analysis.
inline const QString kPriceDrugArgument = QStringLiteral("drug");
inline const QString kPriceDrugNameArgument = QStringLiteral("drugName");

// The receipt lines of the drug code, or with `byName` of every line whose stored drug name
// contains the drug's name, in the operator's scope, by price, date and number.
forms::ListQuery PurchasePriceQuery(bool byName);
// The arguments of a run for a drug (an empty code: no drug, nothing found).
forms::ListArguments PurchasePriceArguments(const QString &code, const QString &name);
// The drug's available stock over every department and warehouse as the footer shows it: the
// quantity decimals, empty for none or 0.
QString PurchasePriceStock(db::Connection &connection, const QString &drug);
forms::ListWindowDef PurchasePriceDef();

// "药品进价分析表": a searchable drug list beside the price-ordered receipt lines.
class TFormCG103 : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormCG103(QWidget *owner = nullptr);
    ~TFormCG103() override;

    db::Dataset SQL_BM_YP;
    ui::DataGrid *DBGridEh1 = nullptr; // the drug list; the receipt lines are Grid()
    QComboBox *ComboBox_FilterItems = nullptr;
    QLineEdit *Edit_FilterContent = nullptr;
    QCheckBox *CheckBox1 = nullptr; // 按[药品名称]分析
    QLineEdit *DBEdit1 = nullptr;   // 零售价：

    // The lines of the drug under the drug list's cursor, and its stock in the footer.
    void tbHZClick() override;
    void ComboBox_FilterItemsChange();
    void Edit_FilterContentChange();
    // Enter searches without the enabled-drug condition while typing does not (ForcePaging).
    void Edit_FilterContentKeyDown(int key);

private:
    void drugChanged();
};

} // namespace lumora::reports
