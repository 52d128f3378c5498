/*
 * Edits a chart of accounts as a tree with a grid of sub-accounts. A tab picks the account class:
 * TabChange offers to save, BuildTree fills the tree for the class digit, and selecting the root
 * loads the grid. AfterLoad then reads the selected account into m_node, which the editor's rules,
 * defaults and row completion look up at the time they run, so m_node must match the listed rows.
 * The grid menu fills the list from other master data or empties it. Refusals come from core as
 * texts, where an empty text means there is no objection.
 */
#include "masterdata/accounts/accounts.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"

#include <QMenu>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::masterdata {

namespace {

using core::AccountClass;
using core::AccountSource;
using core::AuxiliaryColumns;

const QString kHintCaption = QStringLiteral("提示：");

// The tree's change handler of the base stays idle while the nodes are replaced.
class TreeRebuild
{
public:
    explicit TreeRebuild(QTreeWidget *tree) : m_tree(tree) { m_tree->setProperty("Tag", 1); }
    // Runs on an exception from the node query too, so the tree does not stay muted. The tag is a
    // plain 1 or 0 and not a count: a second guard inside the first would end the quiet early.
    ~TreeRebuild() { m_tree->setProperty("Tag", 0); }
    TreeRebuild(const TreeRebuild &) = delete;
    TreeRebuild &operator=(const TreeRebuild &) = delete;

private:
    QTreeWidget *m_tree;
};

// MB_DEFBUTTON2 makes No the default, so an Enter pressed by habit does not start a draw or a
// clearing.
bool ask(QWidget *window, const QString &question)
{
    return core::ShowMsgBox(window, question, QStringLiteral("提示"),
                            core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
           == core::IDYES;
}

void warn(QWidget *window, const QString &text)
{
    core::ShowMsgBox(window, text, kHintCaption, core::MB_OK | core::MB_ICONWARNING);
}

bool refuseAccountBelowNode(QWidget *window, const core::AccountNode &node)
{
    const QString refusal = core::AccountInsertRefusal(node);
    if (!refusal.isEmpty())
        warn(window, refusal);
    return !refusal.isEmpty();
}

} // namespace

TFormZL_KM::TFormZL_KM(QWidget *parent) : MasterListForm(QStringLiteral("FormZL_KM"), QStringLiteral("会计科目"), false, parent)
{
    core::EnsureAccountClasses(core::MainDb());

    setTable(QStringLiteral("BM_KM"));
    core::ListEditor &editor = Editor();
    editor.CodePattern = QStringLiteral("001");
    editor.CodeFilterKind = QStringLiteral("fl");
    editor.CodeParent = [this] { return m_node.code; };
    editor.RefuseInsert = [this] { return refuseAccountBelowNode(this, m_node); };
    // A new account takes its parent's balance side, for example 借 below a node with side 借, and
    // starts with the auxiliary flags at F, the unticked value.
    editor.NewRowDefaults = [this](db::Dataset &ds) {
        ds.FieldByName(QStringLiteral("FX")).SetAsString(m_node.side);
        for (const QString &flag : AuxiliaryColumns())
            ds.FieldByName(flag).SetAsString(QStringLiteral("F"));
    };
    editor.addRule([this](db::Dataset &ds) {
        return core::AccountRowProblem(m_node, ds.FieldByName(QStringLiteral("FX")).AsString(),
                                 ds.FieldByName(QStringLiteral("BM")).AsString());
    });
    editor.RefuseDelete = [this](db::Dataset &ds) { return refuseDelete(ds); };

    // An own tree: FL := node, children rebuilt after a save; the row completion is the chart's.
    setTree(TreeMode::OwnTable, QStringLiteral("BM_KM"), QStringLiteral("会计科目"), false);
    editor.CompleteRow = [this](db::Dataset &ds) { core::CompleteAccountRow(ds, m_node); };
    Tree()->setObjectName(QStringLiteral("tv_km"));
    Tree()->setToolTip(QStringLiteral("单击展开下级科目"));
    Tree()->setContextMenuPolicy(Qt::CustomContextMenu);
    m_treeMenu = new QMenu(this);
    m_treeMenu->addAction(QStringLiteral("刷新(&R)"), this, [this] { RefreshTree(); });
    connect(Tree(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_treeMenu->popup(Tree()->viewport()->mapToGlobal(at)); });

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("TabControl1"));
    for (const AccountClass &c : core::AccountClasses())
        m_tabs->addTab(QString::fromUtf8(c.tab));
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->insertWidget(1, m_tabs);
    // Connected after the tabs are in: QTabBar emits currentChanged when the first tab moves the
    // index from -1 to 0, and TabChange would then run on a half-built form.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { TabChange(index); });

    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_EXIT);
    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 100);
        Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"), 160);
        Grid()->addColumn(QStringLiteral("FX"), QStringLiteral("余额方向"), 60)
            .setPickItems({QStringLiteral("借"), QStringLiteral("贷")}, true);
        Grid()->addColumn(QStringLiteral("LX"), QStringLiteral("科目类型"), 110).setPickItems(core::AccountTypes(), true);
        Grid()->addColumn(QStringLiteral("FZ_DW"), QStringLiteral("辅助核算|往来单位"), 70)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        Grid()->addColumn(QStringLiteral("FZ_BM"), QStringLiteral("辅助核算|部门"), 50)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        Grid()->addColumn(QStringLiteral("FZ_YG"), QStringLiteral("辅助核算|员工"), 50)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"), 40)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }
    Grid()->setContextMenuPolicy(Qt::CustomContextMenu);
    m_gridMenu = new QMenu(this);
    const std::pair<const char *, AccountSource> draws[] = {
        {"提取供货商(&G)", AccountSource::Suppliers},
        {"提取客户(&K)", AccountSource::Customers},
        {"提取部门(&B)", AccountSource::Departments},
        {"提取员工(&Y)", AccountSource::Employees},
    };
    for (const auto &[caption, source] : draws)
        m_gridMenu->addAction(QString::fromUtf8(caption), this, [this, source = source] { DrawAccounts(source); });
    m_gridMenu->addSeparator();
    m_gridMenu->addAction(QStringLiteral("清空科目(&Q)"), this, [this] { ClearAccounts(); });
    connect(Grid(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_gridMenu->popup(Grid()->viewport()->mapToGlobal(at)); });

    setApplyDecimals(true);
    // Comes last: BuildTree reads m_tabs and AfterLoad looks up the LX column, so tabs and columns
    // must exist before the first load.
    start();
}

// The index is held within 0 to 4, so the -1 of a tab bar without tabs gives the first class.
QString TFormZL_KM::classDigit() const
{
    return QString::fromLatin1(core::AccountClasses().at(std::size_t(qBound(0, m_tabs->currentIndex(), 4))).digit);
}

// mid(3) below drops the access mark, the digit and the dot, so a tab caption must start with
// exactly three such characters. The grid is not loaded here; TabChange selects the root
// afterwards.
void TFormZL_KM::BuildTree()
{
    QTreeWidget *tree = Tree();
    QTreeWidgetItem *root = nullptr;
    {
        TreeRebuild rebuild(tree);
        tree->clear();
        // "&1.资产类" → "全部(资产类)"
        root = new QTreeWidgetItem({QStringLiteral("全部(") + m_tabs->tabText(m_tabs->currentIndex()).mid(3)
                                    + QLatin1Char(')')});
        root->setData(0, core::kNodeCodeRole, classDigit());
        tree->addTopLevelItem(root);
        core::AddAccountNodes(root, core::MainDb(), classDigit());
        root->setExpanded(true);
        // Still under the guard, so this choice of the root does not set off the base's handler.
        tree->setCurrentItem(root);
    }
}

// With a sender, a node that already has children is left as it is, so opening it again does not
// double them. With a null sender the children are deleted and read again, which brings in saved
// changes.
void TFormZL_KM::ExpandNode(QObject *sender)
{
    QTreeWidgetItem *node = Tree()->currentItem();
    if (!node || (sender && node->childCount() > 0))
        return;
    if (!sender)
        qDeleteAll(node->takeChildren());
    core::AddAccountNodes(node, core::MainDb(), core::TreeNodeCode(node));
    node->setExpanded(true);
}

bool TFormZL_KM::TabChange(int index)
{
    bool done = false;
    try {
        if (!Editor().offerSave()) {
            // The save failed: the tab of the unsaved rows stays.
            QSignalBlocker block(m_tabs);
            // With signals on, setCurrentIndex would call TabChange again and repeat the save
            // offer.
            m_tabs->setCurrentIndex(m_shownTab);
            return false;
        }
        // Moves on only once the old rows are settled; until then it names the tab to return to.
        m_shownTab = index;
        BuildTree();
        done = SelectNode(Tree()->currentItem());
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), core::Session().ProgramTitle, core::MB_OK | core::MB_ICONERROR);
    }
    return done;
}

bool TFormZL_KM::RefreshTree()
{
    return TabChange(m_tabs->currentIndex());
}

// m_node is read before the columns are set, as both visibility tests use it. The field rules need
// an active list and go in once; a load without one leaves m_fieldRules false, so the next load
// tries again.
void TFormZL_KM::AfterLoad()
{
    m_node = core::ReadAccountNode(core::MainDb(), NodeCode());
    if (!m_fieldRules && List().Active()) {
        m_fieldRules = true;
        core::InstallOneAuxiliaryKind(List());
    }
    ui::DataGrid::LayoutUpdate update(*Grid());
    Grid()->columnByField(QStringLiteral("LX"))->setVisible(m_node.isClass());
    // Auxiliary accounting stays on the first two levels.
    for (const QString &flag : AuxiliaryColumns())
        for (int i = 0; i < Grid()->columnCount(); ++i)
            if (Grid()->column(i).fieldName() == flag)
                Grid()->column(i).setVisible(m_node.level < 2);
}

// True stops the delete, and the user has then been told why.
bool TFormZL_KM::refuseDelete(db::Dataset &row)
{
    const QString refusal = core::AccountDeleteRefusal(*row.GetConnection(), row.FieldByName(QStringLiteral("ID")).AsString());
    if (refusal.isEmpty())
        return false;
    warn(this, refusal);
    return true;
}

bool TFormZL_KM::DrawAccounts(AccountSource source)
{
    if (!List().Active())
        return false;
    if (!ask(this, QStringLiteral("您确信要提取") + core::AccountSourceName(source) + QStringLiteral("吗?")))
        return false;
    // Drawn rows skip the new-row rules, but not the limit of three levels.
    if (refuseAccountBelowNode(this, m_node))
        return false;
    bool drawn = false;
    try {
        core::ListEditor::ImportScope scope(Editor());
        core::DrawSubAccounts(List(), m_node, source);
        drawn = true;
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), core::Session().ProgramTitle, core::MB_OK | core::MB_ICONERROR);
    }
    return drawn;
}

// Works in two passes: the rows are all tested before the first is deleted, so a refusal for the
// third of five leaves all five in the list, with the refused one current.
bool TFormZL_KM::ClearAccounts()
{
    if (!List().Active() || !ask(this, QStringLiteral("您确信要清空科目吗?")))
        return false;
    db::Dataset &rows = List();
    try {
        // Settles an open edit before the walk below moves the current row.
        if (!rows.Post())
            return false;
        for (int recNo = 1; recNo <= rows.RecordCount(); ++recNo) {
            rows.SetRecNo(recNo);
            const QString refusal =
                core::AccountDeleteRefusal(*rows.GetConnection(), rows.FieldByName(QStringLiteral("ID")).AsString());
            if (!refusal.isEmpty()) {
                warn(this, refusal);
                return false;
            }
        }
        // Takes the first row until none is left, so shifting record numbers do not matter. A
        // failed Delete stops the loop, and rows already removed stay removed.
        while (!rows.IsEmpty()) {
            rows.First();
            if (!rows.Delete())
                return false;
        }
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), core::Session().ProgramTitle, core::MB_OK | core::MB_ICONERROR);
        return false;
    }
    return true;
}

} // namespace lumora::masterdata
