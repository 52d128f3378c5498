#pragma once

#include "gsp/trade/approval.h"

// The first-business supplier approval: the approval of one supplier with its licences, quality
// staff and pictures, beside the partner's master row.
namespace lumora::gsp {

ApprovalDef SupplierApprovalDef();

// "首营企业审批表"
class TFormGSP_FirstEnterPrise : public TFormGSP_Approval
{
    Q_OBJECT

public:
    // With a code the supplier is loaded at once (exact code only).
    explicit TFormGSP_FirstEnterPrise(QWidget *owner = nullptr, const QString &code = {});
};

// "首营企业审批记录"
class TFormGSP_FirstEnterPrise_List : public TFormGSP_ApprovalList
{
    Q_OBJECT

public:
    explicit TFormGSP_FirstEnterPrise_List(QWidget *owner = nullptr);

protected:
    void runEntry(const QString &code) override;
};

} // namespace lumora::gsp
