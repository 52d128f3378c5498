#pragma once

#include "forms/lists/list_window.h"

class QComboBox;
class QLineEdit;

namespace lumora::ui {
class DataGrid;
}

// The sales flow of one drug: every audited sales line of it in the period within the
// operator's data scope, newest first, with the customer's address and telephones, so its buyers
// (or those of one batch) can be traced.
namespace lumora::reports {

forms::ListWindowDef SalesFlowDef();
// "drug" and "batch" (empty or "全部": every batch), the scope for "department".
forms::ListArguments SalesFlowArguments(const QString &drug, const QString &batch);

// "药品销售流向表": the drug list on the left, the flow of its current drug on the right.
class TFormXS106 : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormXS106(QWidget *owner = nullptr);
    ~TFormXS106() override;

    ui::DataGrid *DBGridEh1 = nullptr; // the drug list
    QComboBox *ComboBox_FilterItems = nullptr;
    QLineEdit *Edit_FilterContent = nullptr;
    QComboBox *ComboBox2 = nullptr; // the batch
    db::Dataset &Drugs() { return SQL_BM_YP; }

    // The flow of the drug list's current drug; the batch box then lists that drug's batches.
    void tbHZClick() override;
    void ComboBox_FilterItemsChange();
    void Edit_FilterContentChange();

private:
    void buildControls();
    void fillBatches(const QString &drug);

    db::Dataset SQL_BM_YP;
};

} // namespace lumora::reports
