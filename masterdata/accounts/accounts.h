#pragma once

#include "core/trade/chart_rules.h"
#include "masterdata/lists/list_form.h"
#include "platform/db/dataset.h"

class QMenu;
class QTabBar;

namespace lumora::masterdata {

// "会计科目": the chart of one account class per tab as a tree, the sub-accounts of the selected
// node in the grid.
class TFormZL_KM : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_KM(QWidget *parent = nullptr);

    QTabBar *Tabs() const { return m_tabs; }
    QMenu *GridMenu() const { return m_gridMenu; }
    QMenu *TreeMenu() const { return m_treeMenu; }
    // The selected node's row: the parent of the listed accounts.
    const core::AccountNode &Node() const { return m_node; }

    // A tab change and "刷新(&R)": the tree of the tab's class, after the save offer. False when
    // a chosen save failed (the tab stays).
    bool TabChange(int index);
    bool RefreshTree();
    // The grid's context menu: "提取供货商(&G)" … and "清空科目(&Q)".
    bool DrawAccounts(core::AccountSource source);
    bool ClearAccounts();

protected:
    void BuildTree() override;
    void ExpandNode(QObject *sender) override;
    void AfterLoad() override;

private:
    QString classDigit() const;
    bool refuseDelete(db::Dataset &row);

    QTabBar *m_tabs = nullptr;
    QMenu *m_gridMenu = nullptr;
    QMenu *m_treeMenu = nullptr;
    db::Dataset m_sides;
    db::Dataset m_types;
    core::AccountNode m_node;
    bool m_fieldRules = false;
    int m_shownTab = 0;
};

} // namespace lumora::masterdata
