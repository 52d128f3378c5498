#pragma once

#include "forms/documents/frame.h"
#include "settlement/amortisation.h"

#include <QList>

class QComboBox;
class QLineEdit;

namespace lumora::settlement {

// "待摊费用摊销单": the department's open prepaid items, each with the amount charged now to the
// expense account of the header (settlement/amortisation.h). Lines come only from the department:
// choosing it fills them anew; the operator types the amounts and may drop lines.
class TFormJS_TXD : public documents::TDocumentForm
{
    Q_OBJECT

public:
    explicit TFormJS_TXD(QWidget *parent = nullptr);
    ~TFormJS_TXD() override;

    QComboBox *DBLookupComboboxEh_KM = nullptr; // 摊销帐户
    QLineEdit *Edit_KMQC = nullptr;

    // The accounts offered, read when the form was created.
    const QList<LedgerAccount> &Accounts() const { return m_accounts; }

    // The department of an open, unapproved document changed: the lines anew.
    void FillLines();
    // The expense account chosen: its full name and level codes into the header.
    void SQL_ZBKMBMChange();

protected:
    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    void DocumentLoaded() override;
    void WriteHeaderTotals(const documents::DocumentLineSums &sums) override;
    double PrintAmount() const override;
    QString PrintTitle() const override { return QStringLiteral("待摊费用摊销单"); }
    QString ExtraCostColumns() const override { return {}; }

private:
    QList<LedgerAccount> m_accounts;
    db::Dataset m_accountList;
};

void RegisterAmortisationForm();

} // namespace lumora::settlement
