#pragma once

#include "gsp/trade/approval.h"

// The buyer qualification approval: the supplier approval's dialog applied to customers, with
// their own certificates, roles and opinion.
namespace lumora::gsp {

ApprovalDef BuyerApprovalDef();

// "购货方资质审批表"
class TFormGSP_Customer : public TFormGSP_Approval
{
    Q_OBJECT

public:
    explicit TFormGSP_Customer(QWidget *owner = nullptr, const QString &code = {});
};

// "购货方资质审批记录"
class TFormGSP_Customer_List : public TFormGSP_ApprovalList
{
    Q_OBJECT

public:
    explicit TFormGSP_Customer_List(QWidget *owner = nullptr);

protected:
    void runEntry(const QString &code) override;
};

} // namespace lumora::gsp
