/*
 * Gives each of the three registers a window class of its own, whose constructor passes the
 * matching definition to RegisterWindow and adds no other behaviour.
 */
#pragma once

#include "gsp/frame/register.h"

// The staff training plans and records and the rules inspections.
namespace lumora::gsp {

// Each call builds a new definition, so changing a returned one does not reach a window that is
// already open.
RegisterDef TrainingPlanRegister();
RegisterDef TrainingRecordRegister();
RegisterDef RulesInspectionRegister();

// "员工培训计划一览表".
class TFormGSP_YGPXJHYLB_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YGPXJHYLB_List(QWidget *owner = nullptr) : RegisterWindow(owner, TrainingPlanRegister()) {}
};

// "员工培训记录".
class TFormGSP_YGPXJL_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YGPXJL_List(QWidget *owner = nullptr) : RegisterWindow(owner, TrainingRecordRegister()) {}
};

// "制度检查考核记录".
class TFormGSP_ZDJCKHJL_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_ZDJCKHJL_List(QWidget *owner = nullptr) : RegisterWindow(owner, RulesInspectionRegister()) {}
};

} // namespace lumora::gsp
