#pragma once

#include "gsp/trade/approval.h"

// The first-business drug approval: the approval of one drug variety beside its master row and
// its side record (the indication).
namespace lumora::gsp {

ApprovalDef DrugApprovalDef();

// "首营品种审批表"
class TFormGSP_FirstMedicine : public TFormGSP_Approval
{
    Q_OBJECT

public:
    // With a code the drug is loaded at once (exact code only).
    explicit TFormGSP_FirstMedicine(QWidget *owner = nullptr, const QString &code = {});
    ~TFormGSP_FirstMedicine() override;

    db::Dataset &SideRow() { return m_side; }

protected:
    bool findRows(db::Dataset &found, const QString &text, bool typed) override;
    bool choose(QString &code) override;
    void fillNewApproval() override;
    void openSideRows(const QString &code) override;
    void closeSideRows() override;
    void writeSideRows() override;
    void commitSideRows() override;
    QVariantMap printVariables() override;

private:
    db::Dataset m_side;
    bool m_sideWritten = false;
};

// "首营品种审批记录"
class TFormGSP_FirstMedicine_List : public TFormGSP_ApprovalList
{
    Q_OBJECT

public:
    explicit TFormGSP_FirstMedicine_List(QWidget *owner = nullptr);

protected:
    void runEntry(const QString &code) override;
};

} // namespace lumora::gsp
