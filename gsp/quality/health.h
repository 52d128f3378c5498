#pragma once

#include "gsp/frame/register.h"

// The staff health checks: the summary by department and the personal health file of one name.
namespace lumora::gsp {

RegisterDef HealthCheckRegister();
RegisterDef HealthFileRegister();

// "企业员工健康检查汇总表".
class TFormGSP_YGJKJC_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YGJKJC_List(QWidget *owner = nullptr) : RegisterWindow(owner, HealthCheckRegister()) {}
};

// "企业员工个人健康档案".
class TFormGSP_YGJKDA_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YGJKDA_List(QWidget *owner = nullptr) : RegisterWindow(owner, HealthFileRegister()) {}
};

} // namespace lumora::gsp
