#pragma once

#include "gsp/frame/register.h"

// Expired drugs taken back from customers: which batch, how much and how the customer was
// compensated. Nothing reads it back and no stock moves.
namespace lumora::gsp {

RegisterDef TakeBackRegister();

// "过期药品回收登记表".
class TFormGSP_GQYPHSDJB_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_GQYPHSDJB_List(QWidget *owner = nullptr) : RegisterWindow(owner, TakeBackRegister()) {}
};

} // namespace lumora::gsp
