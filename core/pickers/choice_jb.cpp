/*
 * Lets the user pick a disease and edit the disease table in the same dialog: a category tree
 * decides which BM_JB rows are open, and a ListEditor works on those rows. A tree selection
 * reaches TreeViewChange, which offers to save pending changes, records the category and has load
 * reopen the list. The constructor therefore sets up grid, editor and signals before it builds the
 * tree, whose root selection causes the first load. ChooseDisease runs the dialog for callers.
 */
#include "core/pickers/choice_jb.h"

#include "core/dm.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"

#include <QTreeWidget>

namespace lumora::core {

TFormChoiceJB::TFormChoiceJB(QWidget *owner, const QString &filter) : PickerDialog(owner), m_editor(List())
{
    setObjectName(QStringLiteral("FormChoiceJB"));
    setWindowTitle(QStringLiteral("<<疾病>>选择"));
    setEnterRule(PickerEnter::ChooseWhenFiltered);
    QTreeWidget *tree = addTree();
    addLocalFilter({{QStringLiteral("全部"),
                     {{QStringLiteral("BM"), true}, {QStringLiteral("MC"), false}, {QStringLiteral("JP"), false}}}},
                   false);
    addDoubleClickBox();
    addLayoutButton();
    addHelpButton(QStringLiteral("热键[&H]"), QStringLiteral("热键：[F1过滤][F2明细][F3疾病类别]"), QStringLiteral("提示："));

    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
        Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
        Grid()->addColumn(QStringLiteral("JP"), QStringLiteral("简拼"));
        Grid()->addColumn(QStringLiteral("LB"), QStringLiteral("类别")).setVisible(false);
        Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"))
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }
    applyGridLayout();

    m_editor.Table = QStringLiteral("BM_JB");
    m_editor.CodePattern = QStringLiteral("0001");
    m_editor.CodeFilterKind = QStringLiteral("lb");
    m_editor.ParentColumn = QStringLiteral("LB");
    m_editor.RequireLeafNode = true;
    m_editor.CurrentNode = [this] { return currentNode(); };
    m_editor.InitialsColumn = QStringLiteral("JP");
    m_editor.addRequired(QStringLiteral("LB"), QStringLiteral("类别"));
    m_editor.addRequired(QStringLiteral("BM"), QStringLiteral("编码"));
    m_editor.RefuseDelete = [](db::Dataset &row) {
        return CheckCodeInUse(QStringLiteral("JBBM"), row.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("疾病"));
    };
    attachEditor(&m_editor, true);
    List().SetCachedUpdates(true);

    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { RunGuarded(this, [=, this] { TreeViewChange(current); }); });
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) { RunGuarded(this, [=, this] { TreeViewClick(node); }); });
    // Set before the tree is built, so the filter text is already in place when the first load
    // runs.
    setInitialFilter(filter);
    // Selecting the root after the build loads the list.
    BuildCodeTree(tree, kNodeAllRows, QStringLiteral("疾病类别"), kNodeTopLevel, true, false, QStringLiteral("BM_JBLB"));
}

TFormChoiceJB::~TFormChoiceJB() = default;

ListNode TFormChoiceJB::currentNode() const
{
    // The test is true only when BM_JBLB holds this FL with QY_FLAG "T"; a disabled or deleted
    // category gives false.
    return currentTreeNode([](const QString &code) {
        return MainDb().query(QStringLiteral("select 1 from BM_JBLB where FL=? and QY_FLAG=?"), {code, QStringLiteral("T")}).next();
    });
}

void TFormChoiceJB::TreeViewChange(QTreeWidgetItem *node)
{
    // The signal also comes with null when the tree loses its current item, and a rebuild moves
    // the selection by itself; neither may reload the list.
    if (!node || TreeRebuilding(Tree()))
        return;
    if (!offerSaveBeforeReload()) {
        // The save failed: the list and its changes stay with the category they belong to.
        reselectTreeNode(m_category);
        return;
    }
    // Assigned only after the save offer, because the failure branch needs the old code to move
    // the selection back.
    m_category = TreeNodeCode(node);
    load();
}

void TFormChoiceJB::TreeViewClick(QTreeWidgetItem *node)
{
    if (!node || !node->parent())
        return;
    ExpandCodeTreeNode(Tree(), Tree(), TreeNodeCode(node), true, QStringLiteral("BM_JBLB"));
}

void TFormChoiceJB::load()
{
    // The root drops the LB test altogether, so diseases with a null LB are listed too. A category
    // "01" becomes a prefix test that accepts LB "01" as well as "0102".
    if (m_category == kNodeAllRows) {
        openList(QStringLiteral("select * from BM_JB order by LB,BM"));
        return;
    }
    openList(QStringLiteral("select * from BM_JB where ") + MainDb().dialect().likeTest(QStringLiteral("LB"))
                 + QStringLiteral(" order by LB,BM"),
             {db::LikePrefix(m_category)});
}

bool ChooseDisease(QString &code, QString &name, const QString &filter)
{
    // The dialog does not outlive this statement, so the results are copied out inside the
    // callback.
    return RunPicker<TFormChoiceJB>(std::make_unique<TFormChoiceJB>(PickerOwner(), filter), [&](TFormChoiceJB &dialog) {
        code = dialog.ResultCode();
        name = dialog.ResultName();
    });
}

} // namespace lumora::core
