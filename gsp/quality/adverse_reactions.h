#pragma once

#include "gsp/frame/register.h"

class QTabWidget;

// The adverse drug reaction or event reports: one official report form per row, all free text
// but its report and event dates.
namespace lumora::gsp {

RegisterDef AdverseReactionRegister();

// "药品不良反应/事件报告": the form's groups on pages, the suspected and the concomitant drugs on
// two sets of three tabs.
class TFormGSP_YPBLFYBG_Add : public RegisterDialog
{
    Q_OBJECT

public:
    TFormGSP_YPBLFYBG_Add(QWidget *owner, db::Dataset *rows);

    QTabWidget *Groups() const { return m_groups; }
    // The tabs of the suspected (KYYP) or concomitant (BYYP) drugs.
    QTabWidget *DrugTabs(const QString &prefix) const;

private:
    QTabWidget *m_groups = nullptr, *m_suspected = nullptr, *m_concomitant = nullptr;
};

class TFormGSP_YPBLFYBG_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YPBLFYBG_List(QWidget *owner = nullptr) : RegisterWindow(owner, AdverseReactionRegister()) {}

protected:
    void runEntry(db::Dataset *rows) override;
};

} // namespace lumora::gsp
