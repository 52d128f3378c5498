#pragma once

#include "gsp/frame/register.h"

// The registers of unfit and missing drugs: destruction, loss approval, handling, visible foreign
// matter checks and the shortage list.
namespace lumora::gsp {

RegisterDef DestructionRegister();
RegisterDef LossApprovalRegister();
RegisterDef HandlingRegister();
RegisterDef ForeignMatterRegister();
RegisterDef ShortageRegister();

// 签字 of a loss report: a responsible person of its department signs with his password.
void SignLossReport(RegisterDialog &dialog);

// "报废药品销毁表".
class TFormGSP_BFYPXHB_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_BFYPXHB_List(QWidget *owner = nullptr) : RegisterWindow(owner, DestructionRegister()) {}
};

// "不合格药品报损审批表".
class TFormGSP_BHGYPBSSPB_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_BHGYPBSSPB_List(QWidget *owner = nullptr) : RegisterWindow(owner, LossApprovalRegister()) {}
};

// "不合格药品处理记录".
class TFormGSP_BHGYPCLJL_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_BHGYPCLJL_List(QWidget *owner = nullptr) : RegisterWindow(owner, HandlingRegister()) {}
};

// "可见异物检查记录".
class TFormGSP_KJYWJCJL_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_KJYWJCJL_List(QWidget *owner = nullptr) : RegisterWindow(owner, ForeignMatterRegister()) {}
};

// "缺货登记记录".
class TFormGSP_QHDJJL_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_QHDJJL_List(QWidget *owner = nullptr) : RegisterWindow(owner, ShortageRegister()) {}
};

} // namespace lumora::gsp
