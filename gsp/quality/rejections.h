#pragma once

#include "gsp/frame/register.h"

// The drug rejection reports of purchasing, listed among the GSP registers and entered in
// purchasing's own report dialog.
namespace lumora::gsp {

RegisterDef RejectionReportRegister();

// "药品拒收报告单".
class TFormGSP_YPJSBGD_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YPJSBGD_List(QWidget *owner = nullptr) : RegisterWindow(owner, RejectionReportRegister()) {}

protected:
    // The report writes itself in its own transaction; the list only searches again.
    void runEntry(db::Dataset *rows) override;
};

} // namespace lumora::gsp
