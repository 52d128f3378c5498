#pragma once

#include "forms/lists/list_window.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The slow movers: enabled drugs in stock in the chosen departments whose audited sales
// quantity over the period (none counting as 0) meets a test. Returns are not subtracted and the
// stock is today's, not the period end's.
namespace lumora::reports {

// Arguments besides "department", "category", "marketingClass" and "hideMarkedDrugs": the
// supplier (kSupplierArgument; empty: any) and the quantity test.
inline const QString kQuantityTestArgument = QStringLiteral("quantityTest"); // "=", "<" or "<="
inline const QString kQuantityArgument = QStringLiteral("quantity");

forms::ListWindowDef SlowMoversDef();
// The one statement of a run, bound; an unknown test is "<=", a quantity that is no number 0.
forms::BoundStatement SlowMoversStatement(const db::Dialect &dialect, const forms::ListArguments &arguments,
                                          const forms::ListRun &run);

// "滞销药品明细表".
class TFormXS105 : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormXS105(QWidget *owner = nullptr);
    ~TFormXS105() override;

    QComboBox *DBLookupComboboxEh_LB = nullptr;
    QComboBox *ComboBox_YXFL = nullptr;
    QLineEdit *Edit_WLDW = nullptr;
    QPushButton *btWLDW = nullptr;
    QLabel *stWLDW = nullptr;
    QRadioButton *rb1 = nullptr; // =
    QRadioButton *rb2 = nullptr; // <
    QRadioButton *rb3 = nullptr; // <=
    QLineEdit *Edit_XL = nullptr;

    void tbHZClick() override;
    void Edit_WLDWChange();
    void Edit_WLDWExit(bool fromUser = true);
    void btWLDWClick();

private:
    void buildControls();

    db::Dataset m_categories;
};

} // namespace lumora::reports
