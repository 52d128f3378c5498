#pragma once

#include "forms/documents/frame.h"
#include "settlement/income_expense.h"

#include <QList>

class QLabel;
class QLineEdit;

namespace lumora::settlement {

// The income slip (收入单) and the expense slip (支出单): one window over the document frame, told
// apart by the kind. Each line names an account of the kind's classes and an amount; the partner
// is optional; what is not received (paid) now stays open for a later receipt (payment).
class TIncomeExpenseForm : public documents::TDocumentForm
{
    Q_OBJECT

public:
    TIncomeExpenseForm(const QString &kind, QWidget *parent);
    ~TIncomeExpenseForm() override;

    QLineEdit *DBEdit_XS = nullptr; // 本次现收 (本次现付 on the expense slip)
    QLabel *Label_YUSYE = nullptr, *Label_YUFYE = nullptr, *Label_YINSYE = nullptr, *Label_YINFYE = nullptr;

    bool Income() const { return m_income; }
    const QList<SlipAccount> &Accounts() const { return m_accounts; }
    // A typed account: its code or its path, the first of the list that has it.
    void SQL_MXKMBMSetText(const QString &text);

protected:
    QString SettlementMethodSql() const override;
    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    void WriteHeaderTotals(const documents::DocumentLineSums &sums) override;
    void SettlementMethodChanged() override;
    void ShowPartnerBalances() override;
    // A slip starts without a partner.
    void EnterDefaultPartner() override {}
    void DocumentClosed() override;
    void DocumentLoaded() override;
    double PrintAmount() const override;

private:
    // Received now changed: what stays open and the settlement row follow.
    void settledNowChanged();
    bool m_income;
    QList<SlipAccount> m_accounts;
    // Off while a stored slip is shown, so that its stored amount received now stays.
    bool m_recalcSettlement = true;
};

class TFormJS_SRD : public TIncomeExpenseForm
{
    Q_OBJECT
public:
    explicit TFormJS_SRD(QWidget *parent = nullptr);
};

class TFormJS_ZCD : public TIncomeExpenseForm
{
    Q_OBJECT
public:
    explicit TFormJS_ZCD(QWidget *parent = nullptr);
};

// The kinds get their windows for the document opener; later calls change nothing.
void RegisterIncomeExpenseForms();

} // namespace lumora::settlement
