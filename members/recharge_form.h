#pragma once

#include "forms/documents/modal_header_form.h"

#include <memory>

class QComboBox;
class QLineEdit;

namespace lumora::members {

// "充值单": one member's stored-value recharge, a header alone, shown modally. The rules are the
// engine's (members/recharge.h); the form sets the amounts from the recharge type and offers
// cash and bank methods only.
class TFormJS_CZD : public documents::ModalHeaderForm
{
    Q_OBJECT

public:
    // A new recharge for the member of `code`.
    static std::unique_ptr<TFormJS_CZD> CreateForMember(QWidget *owner, const QString &code);
    // The stored recharge of `number` (or a new one under it); a new number when it is empty.
    static std::unique_ptr<TFormJS_CZD> CreateForDocument(QWidget *owner, const QString &number);
    ~TFormJS_CZD() override;

    QComboBox *DBLookupComboboxEh_LX = nullptr; // 充值类型
    QLineEdit *DBEdit_JE = nullptr;              // 充值金额
    QLineEdit *DBEdit_ZS = nullptr;              // 赠送金额, from the type

    // The enabled recharge types, by code.
    db::Dataset SQL_BM_CZLX;

    // The type chosen: its amounts; the amount is typed only for a type without a bonus.
    void SQL_ZBLXBMChange();

protected:
    QString SettlementMethodSql() const override;
    void InstallHeaderFieldHandlers() override;
    void OpenPartnerRows(db::Dataset &p, const QString &code, bool typed) override;
    void EnterDefaultPartner() override {}
    void HeaderLoaded() override;
    documents::Outcome PostDocument(documents::AuditDirection direction,
                                    const documents::PostingInput &input) override;
    double PrintAmount() const override;
    QString PrintTitle() const override;

private:
    explicit TFormJS_CZD(QWidget *owner);
    // The amount box is read-only while the type gives a bonus.
    void lockAmountToType();

    QString m_firstType;
};

} // namespace lumora::members
