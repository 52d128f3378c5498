#pragma once

#include "forms/documents/modal_header_form.h"
#include "forms/lists/list_window.h"

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lumora::members {

// "兑现积分单": a member's points redeemed for goods or services, a header alone, shown modally.
// The rules are the engine's (members/redemption.h); the form shows the member's remaining points
// and refuses an entry above them.
class TFormHY_DFD : public documents::ModalHeaderForm
{
    Q_OBJECT

public:
    static std::unique_ptr<TFormHY_DFD> CreateForMember(QWidget *owner, const QString &code);
    static std::unique_ptr<TFormHY_DFD> CreateForDocument(QWidget *owner, const QString &number);
    ~TFormHY_DFD() override;

    QLineEdit *Edit_SYJF = nullptr;        // 剩余积分, the member's
    QLineEdit *DBEdit_DXJF = nullptr;      // 兑现积分
    QComboBox *DBComboBox_DXNR = nullptr;  // 兑现内容, any text
    QPushButton *btDXLC = nullptr;         // 兑现历程(&H)

    // The member's history of points spent.
    void btDXLCClick();

protected:
    void InstallHeaderFieldHandlers() override;
    void OpenPartnerRows(db::Dataset &p, const QString &code, bool typed) override;
    void EnterDefaultPartner() override {}
    void PartnerApplied() override;
    void PartnerCleared() override;
    void HeaderLoaded() override;
    void AfterAudit(documents::AuditDirection direction, bool done) override;
    QString PrintTitle() const override;
    double PrintAmount() const override { return 0; }

private:
    explicit TFormHY_DFD(QWidget *owner);
    // The remaining points shown and the choices of 兑现内容 for the department.
    void showRemaining();
    void fillContents();
    double remaining() const;

    QString m_contentsDepartment;
};

// The redemption history of a member: sales and returns that spent points as cash and the
// redemptions, by date and number, with the total row last.
forms::ListWindowDef RedemptionHistoryWindow(const QString &memberName, const QString &memberCode);

// "兑现积分历程 - " + the member's name; shown modally and freed by the caller.
class TFormHY_Dxjf : public forms::ListWindow
{
    Q_OBJECT

public:
    TFormHY_Dxjf(QWidget *owner, const QString &memberName, const QString &memberCode);
    ~TFormHY_Dxjf() override;

    static std::unique_ptr<TFormHY_Dxjf> CreateForMember(QWidget *owner, const QString &memberName,
                                                         const QString &memberCode);

    ui::DataGrid *DBGridEh1 = nullptr;
};

} // namespace lumora::members
