#pragma once

#include "core/forms/field_binder.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumora::purchasing {

// "药品拒收报告单": one drug rejection report of GSP_YPJSBGD, new (no list) or the list's current
// report, with prior and next over the list. The acceptance department, the business department
// and the quality department sign their opinions in that order, each with an employee's own
// password; a step signed by someone else than the operator is locked for him.
class TFormGSP_YPJSBGD_Add : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kSteps = 3;

    // `list` (may be null) holds the reports by ID and outlives the dialog.
    TFormGSP_YPJSBGD_Add(QWidget *owner, db::Dataset *list);
    ~TFormGSP_YPJSBGD_Add() override;

    db::Dataset &Report() { return m_report; }
    db::Dataset &Departments() { return m_departments; }
    QComboBox *DepartmentBox() const { return m_department; }
    QLineEdit *DrugCodeEdit() const { return m_drugCode; }
    QDateEdit *ExpiryEdit() const { return m_expiry; }
    QLineEdit *QuantityEdit() const { return m_quantity; }
    QPlainTextEdit *OpinionEdit(int step) const { return m_opinion[step - 1]; }
    QPushButton *SignButton(int step) const { return m_sign[step - 1]; }
    QPushButton *PriorButton() const { return m_prior; }
    QPushButton *NextButton() const { return m_next; }

    // Loads the report of that number (0: a new one) and sets the signing locks.
    void LoadRecord(int id);
    // "签字" of step 1..3.
    void btQZ1Click(int step);
    // The drug picker.
    void btChoiceClick();
    // True when the report was written.
    bool btSaveClick();
    void btPriorClick();
    void btNextClick();
    void btExitClick();
    // Whether the dialog may close now (asks while the report is being edited).
    bool FormCloseQuery();
    bool Editing() const;

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeDrug(db::Dataset &drug);
    void attachDrugLookup();
    void departmentChanged();

    db::Dataset *m_list = nullptr;
    db::Dataset m_report;
    db::Dataset m_departments;
    db::Dataset m_found;
    core::FieldBinder m_binder;
    QComboBox *m_department = nullptr;
    QLineEdit *m_drugCode = nullptr;
    QPushButton *m_choice = nullptr;
    QDateEdit *m_expiry = nullptr;
    QLineEdit *m_quantity = nullptr;
    QPlainTextEdit *m_opinion[kSteps] = {};
    QPushButton *m_sign[kSteps] = {};
    QPushButton *m_prior = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_exit = nullptr;
};

} // namespace lumora::purchasing
