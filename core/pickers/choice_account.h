#pragma once

#include "core/trade/chart_rules.h"
#include "core/lists/list_editing.h"
#include "core/pickers/picker.h"

#include <QString>

class QMenu;
class QTabBar;
class QTreeWidgetItem;

// The account picker, which is also an editor of the chart of accounts.
namespace lumora::core {

// "<<会计科目>>选择": the chart of one account class as a tree, the sub-accounts of the selected
// account in the grid. The result code is the chosen account's ID path, the name its full name.
class TFormChoiceKM : public PickerDialog
{
    Q_OBJECT

public:
    // Sources of accounts drawn into the grid (its context menu: warehouses, suppliers,
    // customers, employees).
    using DrawSource = AccountSource;

    // accountClass "1".."5" selects that tab; a name preselects the top-level account of that name.
    TFormChoiceKM(QWidget *owner, const QString &accountClass, const QString &preselect);
    ~TFormChoiceKM() override;

    QTabBar *Tabs() const { return m_tabs; }
    // "DW", "BM", "YG" or empty, with the result.
    const QString &AuxKind() const { return m_auxKind; }
    // The selected node's ID ("1".."5" at the class root) and level (0 at the root).
    QString NodeId() const;
    int NodeLevel() const;

    // Building the tree (creation, tab change, "刷新(&R)").
    void BuildTree();
    // Selecting a node: the save offer, then its sub-accounts.
    void TreeViewChange(QTreeWidgetItem *node);
    // A click adds the node's sub-accounts when it has none yet.
    void TreeViewClick(QTreeWidgetItem *node);
    // "选中" with the tree focused, and a double click on a node.
    bool ChooseTreeNode();
    // The grid's context menu.
    bool DrawAccounts(DrawSource source);
    bool ClearAccounts();
    QMenu *GridMenu() const { return m_gridMenu; }

protected:
    bool takeChoice(db::Dataset &list) override;

private:
    void loadNode();
    void fillNodeChildren(QTreeWidgetItem *node);
    bool refuseDelete(db::Dataset &row);
    bool refuseAccountBelowNode();
    bool takeAccount(const QString &id);

    QTabBar *m_tabs = nullptr;
    QMenu *m_gridMenu = nullptr;
    bool m_building = false;
    bool m_fieldRules = false;
    bool m_clearing = false;
    QString m_preselect;
    // The selected node and its own row.
    AccountNode m_node;
    QString m_auxKind;
    ListEditor m_editor;
};

} // namespace lumora::core
