#pragma once

#include "forms/documents/frame.h"

#include <functional>

class QLineEdit;

namespace lumora::settlement {

// "待摊费用发生单": prepaid items of a department, each a sub-account of the prepaid-expense
// account with its amount to amortise, paid by one settlement method. The rules are the engine's
// (settlement/prepaid_expense.h); the form offers the accounts and keeps each line's remaining
// amount and the header's total with its settlement row in step.
class TFormJS_FSD : public documents::TDocumentForm
{
    Q_OBJECT

public:
    explicit TFormJS_FSD(QWidget *parent = nullptr);
    ~TFormJS_FSD() override;

    QLineEdit *DBEdit_ZJE = nullptr; // 结算金额, read-only

    // The accounts the lines offer, ID, BM, MC (indented by level) and QC.
    db::Dataset SQL_KM;

    // The current line's account chosen: its full name and level codes follow.
    void SQL_MXKMBMChange();
    // The current line's amount changed: its remaining amount follows, then the totals.
    void SQL_MXDTXChange();
    // 摊销历程(&C): the amortisation history of the current line of an approved document.
    void btJSLCClick();

protected:
    QString SettlementMethodSql() const override;
    void InstallLineFieldHandlers() override;
    void WriteHeaderTotals(const documents::DocumentLineSums &sums) override;
    void SettlementMethodChanged() override;
    bool BeforeAudit(documents::AuditDirection direction) override;
    void DocumentLoaded() override;
    double PrintAmount() const override;
    QString PrintTitle() const override;
};

// A new money document starts in the operator's department with the operator in charge (the
// department's choice empties the person first, as choosing one does).
void TakeOperatorDepartment(documents::TDocumentForm &form);

// The amortisation history dialog of a prepaid item, given by the module that builds it: the
// owner and the prepaid document's lines, the item current. Until then the button says the
// window is not available yet.
void SetPrepaidHistoryOpener(std::function<void(QWidget *owner, db::Dataset &lines)> open);

// The document opener's way to the kind; later calls change nothing.
void RegisterPrepaidForms();

} // namespace lumora::settlement
