#pragma once

#include "gsp/frame/register.h"

// The audited sales of ephedrine-type compound preparations, line by line with the buyer's
// identity the slips carry. Read only: it has no table of its own.
namespace lumora::gsp {

RegisterDef SpecialSalesRegister();

// "含特殊药品复方制剂销售登记表".
class TFormGSP_HMHJLFFZJXSDJB_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_HMHJLFFZJXSDJB_List(QWidget *owner = nullptr) : RegisterWindow(owner, SpecialSalesRegister()) {}
};

} // namespace lumora::gsp
