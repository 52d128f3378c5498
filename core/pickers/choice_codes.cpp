/*
 * Provides two pickers over code tables, each with a filtered grid whose rows can be edited
 * through a ListEditor on a list with cached updates. The small-table picker opens its whole table
 * once, in the constructor, and then takes the column widths from the catalogue. The manufacturer
 * picker adds a region tree: selecting a node runs TreeViewChange, which stores the region in
 * m_region and calls load to open the matching rows. Its constructor opens no list directly, so
 * building the tree has to come after everything the first load uses.
 */
#include "core/pickers/choice_codes.h"

#include "core/dm.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"

#include <QSqlQuery>
#include <QTreeWidget>

namespace lumora::core {

namespace {

// The widths the account set's catalogue gives the table's columns.
void applyCatalogueSizes(db::Dataset &list, const QString &table)
{
    QSqlQuery q = MainDb().query(QStringLiteral("select MC,KD from GG_TB_MX where TableName=?"), {table});
    while (q.next()) {
        // A catalogue row naming a column that the list lacks is skipped. A width that is null,
        // zero or not a number converts to 0 and leaves the field's size alone.
        db::Field *field = list.FindField(q.value(0).toString());
        if (field && q.value(1).toInt() > 0)
            field->SetSize(q.value(1).toInt());
    }
}

} // namespace

// ---- small code tables -------------------------------------------------------------------------

TFormChoiceCode::TFormChoiceCode(QWidget *owner, const QString &captionWord, const QString &table,
                                 const QString &filter)
    : PickerDialog(owner), m_table(table), m_editor(List())
{
    setObjectName(QStringLiteral("FormChoiceCode"));
    setWindowTitle(QStringLiteral("<<") + captionWord + QStringLiteral(">>选择"));
    setEnterRule(PickerEnter::ChooseWhenFiltered);
    setStatusText(QStringLiteral("双击或+ => 选中；Ctrl+C => 复制 ；Ctrl+V => 粘贴"));
    addLocalFilter({
        {QStringLiteral("全部"), {{QStringLiteral("BM"), true}, {QStringLiteral("MC"), false}, {QStringLiteral("JP"), false}}},
        {QStringLiteral("编码"), {{QStringLiteral("BM"), true}}},
        {QStringLiteral("名称"), {{QStringLiteral("MC"), false}}},
        {QStringLiteral("简拼"), {{QStringLiteral("JP"), false}}},
    });
    addDoubleClickBox();

    Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
    Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
    Grid()->addColumn(QStringLiteral("JP"), QStringLiteral("简拼"));
    Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用")).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));

    m_editor.Table = table;
    m_editor.CodePattern = QStringLiteral("01");
    // This table has no tree beside it, so there is no parent code for new codes to build on.
    m_editor.CodeParent = [] { return QString(); };
    m_editor.InitialsColumn = QStringLiteral("JP");
    m_editor.addRequired(QStringLiteral("MC"), QStringLiteral("名称"));
    m_editor.addRequired(QStringLiteral("BM"), QStringLiteral("编码"));
    attachEditor(&m_editor);

    List().SetCachedUpdates(true);
    // A table name cannot be bound as a query parameter, so it is quoted by the dialect and put
    // into the text.
    openList(QStringLiteral("select * from %1 order by BM").arg(db::Dialect::quote(table)));
    // Has to follow openList, because the widths are set on fields looked up in the opened list.
    applyCatalogueSizes(List(), table);
    setInitialFilter(filter);
}

TFormChoiceCode::~TFormChoiceCode() = default;

// ---- manufacturers -----------------------------------------------------------------------------

const QList<PickerFilterColumn> &ManufacturerFilterColumns()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference. The first entry covers five columns at once, the others one each. The
    // region column DQ is not among them; the tree narrows the list by region.
    static const QList<PickerFilterColumn> columns{
        {QStringLiteral("全部"),
         {{QStringLiteral("BM"), true},
          {QStringLiteral("MC"), false},
          {QStringLiteral("DZ"), false},
          {QStringLiteral("DH"), false},
          {QStringLiteral("JP"), false}}},
        {QStringLiteral("编码"), {{QStringLiteral("BM"), true}}},
        {QStringLiteral("名称"), {{QStringLiteral("MC"), false}}},
        {QStringLiteral("地址"), {{QStringLiteral("DZ"), false}}},
        {QStringLiteral("电话"), {{QStringLiteral("DH"), false}}},
        {QStringLiteral("简拼"), {{QStringLiteral("JP"), false}}},
    };
    return columns;
}

TFormChoiceSCCJ::TFormChoiceSCCJ(QWidget *owner, const QString &filter) : PickerDialog(owner), m_editor(List())
{
    setObjectName(QStringLiteral("FormChoiceSCCJ"));
    setWindowTitle(QStringLiteral("<<生产厂家>>选择"));
    setEnterRule(PickerEnter::ChooseWhenFiltered);
    QTreeWidget *tree = addTree();
    addLocalFilter(ManufacturerFilterColumns());
    addDoubleClickBox();
    addLayoutButton();
    addHelpButton(QStringLiteral("热键[&H]"), QStringLiteral("热键：[F1过滤][F2明细][F3地区]"), QStringLiteral("提示："));

    {
        // The inner block ends this guard once all columns are in place, before applyGridLayout
        // runs.
        ui::DataGrid::LayoutUpdate update(*Grid());
        Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
        Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
        Grid()->addColumn(QStringLiteral("DZ"), QStringLiteral("地址"));
        Grid()->addColumn(QStringLiteral("DH"), QStringLiteral("电话"));
        Grid()->addColumn(QStringLiteral("LXR"), QStringLiteral("联系人"));
        Grid()->addColumn(QStringLiteral("WEBSITE"), QStringLiteral("网址")).setVisible(false);
        Grid()->addColumn(QStringLiteral("EMAIL"), QStringLiteral("邮箱")).setVisible(false);
        Grid()->addColumn(QStringLiteral("JP"), QStringLiteral("简拼"));
        Grid()->addColumn(QStringLiteral("DQ"), QStringLiteral("地区"));
        Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"))
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        // Keeps the code and the name in view while the wide remainder scrolls sideways.
        Grid()->setFrozenColumnCount(2);
    }
    applyGridLayout();

    m_editor.Table = QStringLiteral("BM_SCCJ");
    m_editor.CodePattern = QStringLiteral("001");
    m_editor.CodeFilterKind = QStringLiteral("dq");
    m_editor.ParentColumn = QStringLiteral("DQ");
    // Goes together with currentNode, whose query tells whether the selected region still has
    // regions below it.
    m_editor.RequireLeafNode = true;
    m_editor.CurrentNode = [this] { return currentNode(); };
    m_editor.InitialsColumn = QStringLiteral("JP");
    m_editor.ExitQuestion = QStringLiteral("数据没有保存，您确信要退出吗");
    m_editor.addRequired(QStringLiteral("DQ"), QStringLiteral("地区"));
    m_editor.addRequired(QStringLiteral("BM"), QStringLiteral("编码"));
    attachEditor(&m_editor);
    List().SetCachedUpdates(true);

    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { RunGuarded(this, [=, this] { TreeViewChange(current); }); });
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) { RunGuarded(this, [=, this] { TreeViewClick(node); }); });
    // Set before the tree is built, so the filter text is already there when the first selection
    // loads the list.
    setInitialFilter(filter);
    // Selecting the root after the build loads the list.
    BuildCodeTree(tree, kNodeAllRows, QStringLiteral("地区资料"), kNodeTopLevel, true, false, QStringLiteral("BM_DQ"));
}

TFormChoiceSCCJ::~TFormChoiceSCCJ() = default;

ListNode TFormChoiceSCCJ::currentNode() const
{
    // The test asks whether at least one enabled region lies directly below the code, so fetching
    // a single row is enough. A region whose sub-regions are all disabled counts as having none.
    // The answer comes from the table and not from the tree items, so it does not depend on which
    // branches have been opened.
    return currentTreeNode([](const QString &code) {
        return MainDb().query(QStringLiteral("select 1 from BM_DQ where FL=? and QY_FLAG=?"), {code, QStringLiteral("T")}).next();
    });
}

void TFormChoiceSCCJ::TreeViewChange(QTreeWidgetItem *node)
{
    // Selection changes during a rebuild are ignored; they come from the tree being refilled, not
    // from the user.
    if (!node || TreeRebuilding(Tree()))
        return;
    if (!offerSaveBeforeReload()) {
        // The save failed: the list and its changes stay with the region they belong to.
        reselectTreeNode(m_region);
        return;
    }
    // Changes only after the save offer has gone through, because the branch above needs the old
    // region to put the selection back. load reads the new value.
    m_region = TreeNodeCode(node);
    load();
}

// Only opens the branch; the rows follow the selection signal instead. Clicking the region that is
// already current therefore expands it without loading the list again. The root has no parent and
// is passed over.
void TFormChoiceSCCJ::TreeViewClick(QTreeWidgetItem *node)
{
    if (!node || !node->parent())
        return;
    ExpandCodeTreeNode(Tree(), Tree(), TreeNodeCode(node), true, QStringLiteral("BM_DQ"));
}

// One statement serves both cases through its LIKE parameter. At the root, kNodeAllRows is itself
// the pattern; a maker whose region is null matches no pattern and stays out. Any other node is
// turned into a prefix pattern, so region "01" also lists the makers filed under "0102".
void TFormChoiceSCCJ::load()
{
    // The root lists every maker with a region.
    openList(QStringLiteral("select * from BM_SCCJ where ") + MainDb().dialect().likeTest(QStringLiteral("DQ"))
                 + QStringLiteral(" order by BM"),
             {m_region == kNodeAllRows ? kNodeAllRows : db::LikePrefix(m_region)});
}

} // namespace lumora::core
