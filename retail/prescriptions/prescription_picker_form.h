#pragma once

#include "platform/db/dataset.h"
#include "retail/prescriptions/prescription_picker.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lumora::core {
class PeriodPanel;
}
namespace lumora::ui {
class DataGrid;
}

namespace lumora::retail {

// Opens the prescription window on a number (empty: a new one for the partner) in edit mode,
// with the incompatibility query; registered by the prescription window's part.
using PrescriptionWindowOpener =
    std::function<void(QWidget *owner, const QString &number, const QString &partner, const QString &incompatibility)>;
void SetPrescriptionWindowOpener(PrescriptionWindowOpener opener);

// The slips' "处方[&I]": this picker chooses the prescription and the registered window shows a
// linked one. Called once with the retail commands, after the window registered.
void RegisterPrescriptionLinks();

// "处方选择": the prescriptions of a period, recorded, edited, deleted or fetched from the online
// service here; accepted with the chosen passed prescription in Chosen().
class TFormXS_CF_Choice : public QDialog
{
    Q_OBJECT

public:
    TFormXS_CF_Choice(QWidget *owner, const QString &incompatibilityQuery, const QString &partnerCode);
    ~TFormXS_CF_Choice() override;

    const ChosenPrescription &Chosen() const { return m_chosen; }

    db::Dataset SQL_CFD;
    core::PeriodPanel *Period = nullptr;
    QComboBox *DBLookupComboboxEh_BM = nullptr;
    QList<QRadioButton *> RadioStates; // 全部, 处方登记 … 审方退回 (0-5)
    QLineEdit *Edit_Filter = nullptr;  // 过滤(F1)：
    ui::DataGrid *DBGridEh1 = nullptr;
    QPushButton *btRetrieve = nullptr, *btChoice = nullptr, *btAdd = nullptr, *btModify = nullptr,
                *btDelete = nullptr, *btExit = nullptr, *btLoad = nullptr;

    void btRetrieveClick();
    void btChoiceClick();
    void btAddClick();
    void btModifyClick();
    void btDeleteClick();
    void btLoadClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateButtons();
    void openWindow(const QString &number, QPushButton *button);

    QString m_incompatibility, m_partner;
    db::Dataset m_departments;
    ChosenPrescription m_chosen;
};

} // namespace lumora::retail
