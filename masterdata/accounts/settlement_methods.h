#pragma once

#include "masterdata/lists/list_form.h"
#include "platform/db/dataset.h"

namespace lumora::masterdata {

// "结算方式": the settlement methods with their payment kind and default settlement account.
class TFormZL_JSFS : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_JSFS(QWidget *parent = nullptr);

    // The accounts offered in the account column (class rows left out).
    db::Dataset &Accounts() { return m_accounts; }

    // A double click on the grid: the account picker for the current method.
    bool GridDblClick();

protected:
    void AfterLoad() override;

private:
    void accountCodeChanged(db::Field &code);

    db::Dataset m_accounts;
    bool m_fieldRules = false;
    bool m_settingAccount = false;
};

} // namespace lumora::masterdata
