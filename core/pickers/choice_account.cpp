/*
 * Shows the accounts of one class as a tree and edits the sub-accounts of the selected node in a
 * grid. BuildTree fills the tree and then selects a node; that selection runs TreeViewChange,
 * which stores the node in m_node and has loadNode open its rows. The editor callbacks set up in
 * the constructor read m_node when they are called, so it must match the rows in the list. A
 * choice comes from the tree through takeAccount or from the grid through takeChoice, and both
 * leave an ID, a full name and an auxiliary kind.
 */
#include "core/pickers/choice_account.h"

#include "core/trade/chart_rules.h"
#include "core/dm.h"
#include "platform/ui/data_grid.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

namespace lumora::core {

namespace {

// The length test narrows the run test to a single character, so "3" can pass while "33" cannot.
bool isClassDigit(const QString &code)
{
    return code.size() == 1 && IsClassDigitRun(code);
}

QString str(db::Dataset &row, const char *column)
{
    return row.FieldByName(QString::fromLatin1(column)).AsString();
}

} // namespace

TFormChoiceKM::TFormChoiceKM(QWidget *owner, const QString &accountClass, const QString &preselect)
    : PickerDialog(owner), m_preselect(preselect), m_editor(List())
{
    setObjectName(QStringLiteral("FormChoiceKM"));
    setWindowTitle(QStringLiteral("<<会计科目>>选择"));
    setPlusChooses(false);

    m_tabs = new QTabBar(this);
    for (const AccountClass &c : AccountClasses())
        m_tabs->addTab(QString::fromUtf8(c.tab));
    TopBar()->addWidget(m_tabs);
    TopBar()->addStretch();
    // Class "1" selects tab 0. With any value that is not a single class digit, the first tab
    // stays current. The tab signal is connected further down, so this does not start a build.
    if (isClassDigit(accountClass))
        m_tabs->setCurrentIndex(accountClass.toInt() - 1);

    QTreeWidget *tree = addTree();
    tree->setToolTip(QStringLiteral("双击选中"));
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *refresh = new QAction(QStringLiteral("刷新(&R)"), tree);
    tree->addAction(refresh);
    connect(refresh, &QAction::triggered, this, [this] { RunGuarded(this, [this] { BuildTree(); }); });

    // The tree's choice needs the tree to keep the focus while the button is pressed.
    ChooseButton()->setFocusPolicy(Qt::NoFocus);
    // Drops whatever connections the button already has to this dialog. Otherwise one press would
    // run both the earlier handler and the one below.
    disconnect(ChooseButton(), nullptr, this, nullptr);
    connect(ChooseButton(), &QPushButton::clicked, this, [this] {
        RunGuarded(this, [this] {
            if (Tree()->hasFocus())
                ChooseTreeNode();
            else
                btOKClick();
        });
    });

    auto *sides = new db::Dataset(nullptr, this);
    FillPickList(*sides, {QStringLiteral("借"), QStringLiteral("贷")}, QStringLiteral("FX"));
    auto *types = new db::Dataset(nullptr, this);
    FillPickList(*types, AccountTypes(), QStringLiteral("LX"));
    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
        Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
        Grid()->addColumn(QStringLiteral("FX"), QStringLiteral("余额方向")).setPickList(sides, QStringLiteral("FX"), QStringLiteral("FX"));
        Grid()->addColumn(QStringLiteral("LX"), QStringLiteral("科目类型")).setPickList(types, QStringLiteral("LX"), QStringLiteral("LX"));
        Grid()->addColumn(QStringLiteral("FZ_DW"), QStringLiteral("辅助核算|往来单位"))
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        Grid()->addColumn(QStringLiteral("FZ_BM"), QStringLiteral("辅助核算|部门"))
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        Grid()->addColumn(QStringLiteral("FZ_YG"), QStringLiteral("辅助核算|员工"))
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"))
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }

    m_gridMenu = new QMenu(this);
    const struct
    {
        const char *caption;
        AccountSource source;
    } draws[] = {{"提取仓库或库房(&C)", AccountSource::Warehouses},
                 {"提取供货商(&G)", AccountSource::Suppliers},
                 {"提取客户(&K)", AccountSource::Customers},
                 {"提取员工(&Y)", AccountSource::Employees}};
    for (const auto &d : draws) {
        // The handler runs long after the local array is gone, so it captures this copy and not
        // the loop reference.
        const AccountSource source = d.source;
        connect(m_gridMenu->addAction(QString::fromUtf8(d.caption)), &QAction::triggered, this,
                [this, source] { RunGuarded(this, [=, this] { DrawAccounts(source); }); });
    }
    m_gridMenu->addSeparator();
    connect(m_gridMenu->addAction(QStringLiteral("清空科目(&Q)")), &QAction::triggered, this, [this] { RunGuarded(this, [this] { ClearAccounts(); }); });
    Grid()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_gridMenu->exec(Grid()->viewport()->mapToGlobal(pos)); });

    m_editor.Table = QStringLiteral("BM_KM");
    m_editor.CodePattern = QStringLiteral("001");
    m_editor.CodeFilterKind = QStringLiteral("fl");
    m_editor.CodeParent = [this] { return m_node.code; };
    m_editor.ParentColumn = QStringLiteral("FL");
    m_editor.RefuseExistingCode = false;
    // The node code handed over here is the ID, not m_node.code, because loadNode finds rows by
    // comparing FL with m_node.id.
    m_editor.CurrentNode = [this] {
        ListNode node;
        node.code = m_node.id;
        node.caption = Tree()->currentItem() ? Tree()->currentItem()->text(0) : QString();
        return node;
    };
    m_editor.RefuseInsert = [this] { return refuseAccountBelowNode(); };
    // A new account starts with the balance side of the selected node. The auxiliary flags get
    // "F", the unchecked value of their grid columns, so they do not start out empty.
    m_editor.NewRowDefaults = [this](db::Dataset &row) {
        row.FieldByName(QStringLiteral("FX")).SetAsString(m_node.side);
        for (const QString &c : AuxiliaryColumns())
            row.FieldByName(c).SetAsString(QStringLiteral("F"));
    };
    // ClearAccounts tests the rows itself before it deletes, so its flag switches this check off
    // and no row is tested twice.
    m_editor.RefuseDelete = [this](db::Dataset &row) { return !m_clearing && refuseDelete(row); };
    m_editor.CompleteRow = [this](db::Dataset &row) { CompleteAccountRow(row, m_node); };
    // Rebuilds the children from the database so that the tree follows the saved rows.
    // takeChildren hands ownership to the caller, hence qDeleteAll. The node itself stays current,
    // so the list is not loaded again.
    m_editor.AfterSave = [this] {
        if (QTreeWidgetItem *node = Tree()->currentItem()) {
            qDeleteAll(node->takeChildren());
            fillNodeChildren(node);
            node->setExpanded(true);
        }
    };
    m_editor.addRule([this](db::Dataset &row) { return AccountRowProblem(m_node, str(row, "FX"), str(row, "BM")); });
    attachEditor(&m_editor);
    List().SetCachedUpdates(true);

    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { RunGuarded(this, [=, this] { TreeViewChange(current); }); });
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) { RunGuarded(this, [=, this] { TreeViewClick(node); }); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { RunGuarded(this, [this] { ChooseTreeNode(); }); });
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { RunGuarded(this, [this] { BuildTree(); }); });
    // Has to come last: it selects a node, and that opens the list through the connections,
    // columns and editor callbacks set up above.
    BuildTree();
}

TFormChoiceKM::~TFormChoiceKM() = default;

QString TFormChoiceKM::NodeId() const
{
    return m_node.id;
}

// Counts the steps up to the top item: the class root gives 0, its children 1, their children 2.
// With nothing selected the result is 0 as well, the same as at the root.
int TFormChoiceKM::NodeLevel() const
{
    int level = 0;
    for (const QTreeWidgetItem *node = Tree()->currentItem(); node && node->parent(); node = node->parent())
        ++level;
    return level;
}

// Each caller passes a node without children: a new root, a node just emptied after a save, or one
// whose child count is zero.
void TFormChoiceKM::fillNodeChildren(QTreeWidgetItem *node)
{
    AddAccountNodes(node, MainDb(), TreeNodeCode(node));
}

void TFormChoiceKM::BuildTree()
{
    // currentIndex is -1 when the bar has no current tab; the lower bound turns that into the
    // first class.
    const int index = qMax(0, m_tabs->currentIndex());
    QTreeWidgetItem *select = nullptr;
    // Clearing and refilling can move the current item. The flag makes TreeViewChange ignore those
    // moves, so no list is loaded for a half-built tree.
    m_building = true;
    {
        Tree()->clear();
        // The first three characters of the tab caption are left out of the root's text; a caption
        // no longer than that leaves the parentheses empty.
        auto *root = new QTreeWidgetItem(
            QStringList{QStringLiteral("全部(") + m_tabs->tabText(index).mid(3) + QLatin1Char(')')});
        // Tab 0 gives the root the code "1". ChooseTreeNode recognises the root by this single
        // digit and refuses it.
        root->setData(0, kNodeCodeRole, QString::number(index + 1));
        Tree()->addTopLevelItem(root);
        fillNodeChildren(root);
        root->setExpanded(true);
        select = root;
        // Only the root's direct children are compared, and the first match wins. Without a match
        // the root stays selected. The name is kept, so it applies again after a tab change or a
        // refresh.
        if (!m_preselect.isEmpty())
            for (int i = 0; i < root->childCount(); ++i)
                if (root->child(i)->data(0, kAccountNameRole).toString() == m_preselect) {
                    select = root->child(i);
                    break;
                }
    }
    m_building = false;
    // The flag is down again, so this selection gets through to TreeViewChange and loads the list.
    Tree()->setCurrentItem(select);
}

void TFormChoiceKM::TreeViewChange(QTreeWidgetItem *node)
{
    if (m_building || !node)
        return;
    // m_node still names the node whose rows are in the list, so the tree can be put back on it
    // when the save offer does not go through.
    if (!offerSaveBeforeReload()) {
        reselectTreeNode(m_node.id);
        return;
    }
    // Must be set before loadNode, which takes both the query parameter and the column visibility
    // from it.
    m_node = ReadAccountNode(MainDb(), TreeNodeCode(node));
    loadNode();
}

void TFormChoiceKM::loadNode()
{
    openList(QStringLiteral("select * from BM_KM where FL=? order by BM"), {m_node.id});
    // The rule is installed once, after the first open; the flag keeps later selections from
    // adding it again to the same list.
    if (!m_fieldRules) {
        m_fieldRules = true;
        InstallOneAuxiliaryKind(List());
    }

    // The type column shows only at a class root. For the loop below, nodes of level 0 and 1 list
    // accounts of level 1 and 2 and show the auxiliary columns; a node of level 2 hides them.
    Grid()->columnByField(QStringLiteral("LX"))->setVisible(m_node.isClass());
    // Only accounts of the first two levels carry auxiliary accounting.
    for (const QString &c : AuxiliaryColumns())
        Grid()->columnByField(c)->setVisible(m_node.level < 2);
}

void TFormChoiceKM::TreeViewClick(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // Children are fetched on demand. A node that has none is queried again on each click, while
    // one already filled is only expanded.
    if (node->childCount() == 0)
        fillNodeChildren(node);
    node->setExpanded(true);
}

// True means the row must stay, and the user has already been told why, so callers just stop. An
// empty refusal text means that nothing stands in the way.
bool TFormChoiceKM::refuseDelete(db::Dataset &row)
{
    const QString refusal = AccountDeleteRefusal(MainDb(), str(row, "ID"));
    if (refusal.isEmpty())
        return false;
    ShowMsgBox(this, refusal, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    return true;
}

// Tests the selected node, not a row, so the answer is the same for every row that would be added
// below it.
bool TFormChoiceKM::refuseAccountBelowNode()
{
    const QString refusal = AccountInsertRefusal(m_node);
    if (refusal.isEmpty())
        return false;
    ShowMsgBox(this, refusal, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
    return true;
}

bool TFormChoiceKM::DrawAccounts(DrawSource source)
{
    if (!List().Active()
        || ShowMsgBox(this, QStringLiteral("您确信要提取") + AccountSourceName(source) + QStringLiteral("吗?"),
                      QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return false;
    // Drawn rows skip the new-row rules (no generated code), but not the limit of three levels.
    if (refuseAccountBelowNode())
        return false;
    // Must exist before the first row is drawn; its scope ends when the function is left, also by
    // an exception.
    ListEditor::ImportScope drawing(m_editor);
    DrawSubAccounts(List(), m_node, source);
    return true;
}

bool TFormChoiceKM::ClearAccounts()
{
    if (!List().Active()
        || ShowMsgBox(this, QStringLiteral("您确信要清空科目吗?"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return false;
    // Tests every row before the first deletion, so one refusal leaves the whole list as it was.
    for (List().First(); !List().Eof(); List().Next())
        if (refuseDelete(List()))
            return false;
    m_clearing = true;
    // Deleting shortens the list, so the loop takes the first row each time until none is left. A
    // failed deletion ends it, since the same row would otherwise come up forever.
    while (List().Active() && !List().IsEmpty()) {
        List().First();
        if (!List().Delete())
            break;
    }
    m_clearing = false;
    return true;
}

// Reads the row afresh because a tree node may outlive its account. If the ID is no longer found,
// the result stays untouched and the caller does not close the dialog.
bool TFormChoiceKM::takeAccount(const QString &id)
{
    db::Dataset row(&MainDb());
    row.SetSQL(QStringLiteral("select * from BM_KM where ID=?"));
    row.SetParams({id});
    row.Open();
    if (row.IsEmpty())
        return false;
    setResult(id, str(row, "QC"));
    m_auxKind = AuxiliaryKind(row);
    return true;
}

bool TFormChoiceKM::ChooseTreeNode()
{
    const QTreeWidgetItem *node = Tree()->currentItem();
    if (!node)
        return false;
    const QString id = TreeNodeCode(node);
    // A class root is no account.
    if (id.isEmpty() || isClassDigit(id) || !takeAccount(id))
        return false;
    accept();
    // accept() is not assumed to have closed the dialog; the dialog's own result decides what is
    // returned.
    return result() == QDialog::Accepted;
}

// The grid's counterpart of takeAccount: the row is already loaded, so no query is needed.
bool TFormChoiceKM::takeChoice(db::Dataset &list)
{
    // A row not saved yet has no ID and cannot be chosen.
    const QString id = str(list, "ID");
    if (id.isEmpty())
        return false;
    setResult(id, str(list, "QC"));
    m_auxKind = AuxiliaryKind(list);
    return true;
}

} // namespace lumora::core
