#pragma once

#include "masterdata/lists/list_form.h"
#include "platform/db/dataset.h"

// "配伍禁忌", MDI child: the pairs of drugs that must not be dispensed together (GG_PWJJ), listed
// under the categories of both drugs.
namespace lumora::masterdata {

class TFormPwjj : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormPwjj(QWidget *parent = nullptr);

    // The column buttons of YPBM (second = false) and JPBM: the drug picker, single choice.
    bool btChooseClick(bool second);

protected:
    core::SqlCondition ListCondition() const override;
    void AfterLoad() override;

private:
    void takeDrug(bool second);
    // Rows without either drug go before the save checks the others.
    void dropEmptyPairs();

    db::Dataset m_found;
    bool m_handlersInstalled = false;
};

} // namespace lumora::masterdata
