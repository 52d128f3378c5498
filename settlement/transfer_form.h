#pragma once

#include "forms/documents/modal_header_form.h"

#include <memory>

class QComboBox;
class QDialog;
class QLineEdit;

namespace lumora::settlement {

// "转帐单": money moved between two of the company's money accounts, a header alone, shown
// modally. The rules are the engine's (settlement/fund_transfer.h); the form offers the money
// accounts on both sides and keeps their codes with the choice.
class TFormJS_ZZD : public documents::ModalHeaderForm
{
    Q_OBJECT

public:
    // The dialog on the stored (or new) `number`; a new number is drawn when it is empty.
    static std::unique_ptr<TFormJS_ZZD> CreateForDocument(QWidget *owner, const QString &number);
    ~TFormJS_ZZD() override;

    QComboBox *DBLookupComboboxEh_ZC = nullptr; // 付款帐户
    QComboBox *DBLookupComboboxEh_ZR = nullptr; // 收款帐户
    QLineEdit *DBEdit_JE = nullptr;             // 金额
    QLineEdit *DBEdit_ZC_KMQC = nullptr, *DBEdit_ZR_KMQC = nullptr; // the accounts' full names
    QLineEdit *DBEdit_ZPH = nullptr;            // 支票号

    // The money accounts, ID, BM, MC (indented by level) and QC, built once.
    db::Dataset SQL_KM;

    // A side's account chosen: its full name and level codes follow.
    void SQL_ZBZC_KMBMChange();
    void SQL_ZBZR_KMBMChange();

protected:
    void InstallHeaderFieldHandlers() override;
    void HeaderLoaded() override;
    double PrintAmount() const override;
    QString PrintTitle() const override;

private:
    explicit TFormJS_ZZD(QWidget *owner);
    void accountChanged(const QString &prefix);
};

// The main menu's JS_ZZD: a new transfer in a modal dialog the caller runs and frees.
QDialog *MakeTransferDialog(QWidget *owner);
// The document opener's way to the kind; later calls change nothing.
void RegisterTransferForms();

} // namespace lumora::settlement
