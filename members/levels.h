#pragma once

#include "forms/lists/module_registry.h"
#include "masterdata/lists/list_form.h"
#include "platform/db/dataset.h"

// The member scheme's two code tables: levels (BM_HYJB) and recharge types (BM_CZLX).
namespace lumora::members {

// "会员级别", modal: the levels with their price kind, discount, points band and flags.
class TFormZL_HYJB : public masterdata::MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_HYJB(QWidget *parent = nullptr);

    // "更新[&U]": every level's settings, as the grid shows them, into the partners of that level.
    bool tbUpdateClick();
};

// "充值类型", modal: the recharge amounts and their bonus offered by the recharge.
class TFormZL_CZLX : public masterdata::MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_CZLX(QWidget *parent = nullptr);
};

// One statement per level row, last row first, each on its own (no transaction): the partners
// whose HYJB is the level's code take its ZK, JG, SB_FLAG and SJ_FLAG. Returns the statements run;
// a failing one throws and those before it stay written.
int PushMemberLevels(db::Dataset &levels);

void RegisterLevelWindows(forms::ModuleRegistry &modules);

} // namespace lumora::members
