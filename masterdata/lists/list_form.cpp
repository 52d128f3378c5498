/*
 * Runs a window that edits one table through a dataset holding changes back until a save, with a
 * grid, an optional category tree, and either a filter over loaded rows or paging. Selecting a
 * tree node leads through SelectNode to ExpandNode and loadList, which either opens the list
 * itself or hands the load to the pager; AfterLoad follows in both cases. m_nodeCode remembers the
 * node whose rows are listed, so that a refused selection can go back to it. Editor, binder and
 * pager work on the same dataset and call back into the form for the node, the condition and the
 * save. Table, tree, filter and buttons must be set up before start() does the first load.
 */
#include "masterdata/lists/list_form.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::masterdata {

namespace {

const QString kHintCaption = QStringLiteral("提示：");

struct ToolButtonEntry
{
    ToolButtonFlag flag;
    const char *caption;
};

// The order on screen comes from the flag values in placeToolButton, not from the order of this
// table. Captions are UTF-8 bytes and are decoded when a button is made.
const ToolButtonEntry kToolButtons[] = {
    {TB_SAVE, "保存[&S]"},   {TB_IMPORT, "导入[&I]"}, {TB_EXPORT, "导出[&O]"}, {TB_PRINT, "打印[&P]"},
    {TB_PINYIN, "简拼[&J]"}, {TB_LAYOUT, "表栏[&B]"}, {TB_EXIT, "退出[&E]"},
};

// Nodes that stand for an action. SelectNode moves the selection back before running one, so their
// code never ends up in m_nodeCode.
bool isCommandNode(const QString &code)
{
    return code == core::kNodeAddCategory || code == core::kNodeRefreshTree;
}

// Nodes under which ExpandNode loads no children and for which CurrentNode gives the root's
// caption. The codes used for the root are not among them, so the root still expands.
bool isPseudoNode(const QString &code)
{
    return code == core::kNodeNoCategory || code == core::kNodePercentCategory || isCommandNode(code);
}

// Errors must not unwind through Qt's signal delivery; they end as the message an unhandled
// error of a form shows.
template <class Action>
void guarded(QWidget *window, Action action)
{
    // An Abort ends the action silently, any other std::exception with a message. Callers that
    // return a result set it inside the action and start it at false, so a throw reads as "not
    // done".
    try {
        action();
    } catch (const db::Abort &) {
    } catch (const std::exception &e) {
        core::ShowMsgBox(window, QString::fromUtf8(e.what()), core::Session().ProgramTitle,
                         core::MB_OK | core::MB_ICONERROR);
    }
}

} // namespace

// The dataset comes first because editor and binder are built on it, and buildLayout comes last
// because it uses both dataset and editor.
MasterListForm::MasterListForm(const QString &formName, const QString &caption, bool modal, QWidget *parent)
    : QDialog(parent), m_modal(modal)
{
    setObjectName(formName);
    setWindowTitle(caption);
    // QDialog makes itself a top-level window; resetting the flags lets a non-modal list be
    // embedded in another widget.
    if (!modal)
        setWindowFlags(Qt::Widget);
    m_list = std::make_unique<db::Dataset>(core::FormDM ? core::FormDM->MainConnection.get() : nullptr);
    m_list->SetCachedUpdates(true);
    // Set before the editor, which chains it behind its own.
    m_list->AfterOpen = [this](db::Dataset &ds) {
        // Checked at open time, so a derived constructor can still switch it on after this one has
        // run. The decimals are applied on one open only; later opens skip them.
        if (m_applyDecimals && !m_decimalsApplied) {
            core::ApplyFieldDecimals(ds);
            m_decimalsApplied = true;
        }
    };
    m_editor = std::make_unique<core::ListEditor>(*m_list, this);
    m_binder = std::make_unique<core::FieldBinder>(*m_list, this);
    // Passed as a callback so the editor sees the node selected at the moment it asks, not the one
    // at construction.
    m_editor->CurrentNode = [this] { return CurrentNode(); };
    m_editor->FilterDropped = [this] { dropFilterText(); };
    buildLayout();
}

MasterListForm::~MasterListForm()
{
    // The editor gives the dataset its own handlers back before both go.
    m_editor.reset();
    m_binder.reset();
}

void MasterListForm::buildLayout()
{
    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setDataset(m_list.get());
    m_grid->setToolTip(QStringLiteral("Ctrl+C 复制 ；Ctrl+V 粘贴"));
    m_editor->setView(m_grid);
    // The Insert key takes the same route as the "+" button, so errors are caught there too.
    connect(m_grid, &ui::DataGrid::insertKeyPressed, this, [this] { InsertRow(); });

    m_toolBar = new QHBoxLayout;
    m_toolBar->setSpacing(2);
    // The stretch stays last: placeToolButton inserts at 0, 1, 2 and so on, which keeps the
    // buttons on the left.
    m_toolBar->addStretch();

    m_topBar = new QHBoxLayout;
    m_navBar = new QHBoxLayout;
    m_navBar->setSpacing(0);
    const auto nav = [this](const char *text, const char *tip, const std::function<void()> &handler) {
        QToolButton *b = makeButton(QString::fromUtf8(text), handler);
        b->setToolTip(QString::fromUtf8(tip));
        m_navBar->addWidget(b);
        return b;
    };
    // The navigator can be clicked while the list is closed, hence the Active test before each
    // move.
    m_navFirst = nav("|<", "首记录", [this] { guarded(this, [this] { if (m_list->Active()) m_list->First(); }); });
    m_navPrior = nav("<", "上一记录", [this] { guarded(this, [this] { if (m_list->Active()) m_list->Prior(); }); });
    m_navNext = nav(">", "下一记录", [this] { guarded(this, [this] { if (m_list->Active()) m_list->Next(); }); });
    m_navLast = nav(">|", "末记录", [this] { guarded(this, [this] { if (m_list->Active()) m_list->Last(); }); });
    m_navInsert = nav("+", "插入记录", [this] { InsertRow(); });
    m_navDelete = nav("-", "删除记录", [this] { DeleteRow(); });
    // Filter controls are later inserted from index 0, in front of this stretch, which keeps the
    // navigator at the right edge.
    m_topBar->addStretch();
    m_topBar->addLayout(m_navBar);

    m_detailArea = new QVBoxLayout;
    m_footerArea = new QVBoxLayout;

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(m_topBar);
    rightLayout->addWidget(m_grid, 1);
    rightLayout->addLayout(m_detailArea);
    rightLayout->addLayout(m_footerArea);

    // Holds only the grid side for now; setTree puts the tree in at index 0.
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->addWidget(right);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_toolBar);
    layout->addWidget(m_splitter, 1);
}

// Adds no error handling of its own: a handler passed here must not let an exception out.
// addToolButton wraps its handler in guarded for that reason.
QToolButton *MasterListForm::makeButton(const QString &caption, const std::function<void()> &handler)
{
    auto *b = new QToolButton(this);
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(b, &QToolButton::clicked, this, [handler] { handler(); });
    return b;
}

// Call it before enablePaging, which passes m_table to the pager. OpenList quotes the table name
// but puts the order into the SQL as it is, so it may hold several columns or a direction.
void MasterListForm::setTable(const QString &table, const QString &order)
{
    m_table = table;
    m_order = order;
    m_editor->Table = table;
    m_list->SetUpdateTable(table);
}

void MasterListForm::setTree(TreeMode mode, const QString &treeTable, const QString &rootCaption, bool enabledOnly,
                             const core::SqlCondition &condition, const QString &parentColumn)
{
    m_treeMode = mode;
    m_treeTable = treeTable;
    m_rootCaption = rootCaption;
    m_treeEnabledOnly = enabledOnly;
    m_treeCondition = condition;
    m_parentColumn = parentColumn;
    if (mode == TreeMode::None)
        return;
    // A second call keeps the existing tree and its connection and only changes the settings
    // above.
    if (!m_tree) {
        m_tree = new QTreeWidget(this);
        m_tree->setObjectName(QStringLiteral("tv_lb"));
        m_tree->setHeaderHidden(true);
        m_splitter->insertWidget(0, m_tree);
        m_splitter->setStretchFactor(1, 1);
        m_treeGuard = m_tree;
        connect(m_tree, &QTreeWidget::currentItemChanged, this,
                [this](QTreeWidgetItem *current, QTreeWidgetItem *previous) { onCurrentNodeChanged(current, previous); });
    }
    if (mode == TreeMode::OwnTable) {
        m_editor->ParentColumn = QStringLiteral("FL");
        // CC is written only when it is null or differs, so a row that is already right is not
        // touched. With a node two steps below the root selected, CC becomes 2.
        m_editor->CompleteRow = [this](db::Dataset &ds) {
            if (db::Field *level = ds.FindField(QStringLiteral("CC")); level && (level->IsNull() || level->AsInteger() != NodeLevel()))
                level->SetAsInteger(NodeLevel());
        };
        // Guarded here so that an error while refreshing the tree is shown but does not reach the
        // save that has just finished.
        m_editor->AfterSave = [this] { guarded(this, [this] { ExpandNode(nullptr); }); };
    } else {
        m_editor->RequireLeafNode = true;
        // An empty parentColumn leaves the editor's ParentColumn as it was, while ListCondition
        // falls back to "LB".
        if (!parentColumn.isEmpty())
            m_editor->ParentColumn = parentColumn;
    }
}

void MasterListForm::addOwnTreeCodeRules()
{
    // The rules get a function, not a value, because the selected node changes during the life of
    // the form.
    m_editor->addTreeCodeRules([this] { return NodeCode(); });
}

void MasterListForm::addRowFilter(const QList<RowFilterColumn> &columns, const QString &label)
{
    m_rowFilter = columns;
    m_filterLabel = new QLabel(label, this);
    m_filterText = new QLineEdit(this);
    m_filterText->setObjectName(QStringLiteral("Edit_FilterContent"));
    core::SetControlTag(m_filterText, 8);
    m_topBar->insertWidget(0, m_filterLabel);
    int at = 1;
    // With a single column no combo is made and m_filterColumns stays null, which applyRowFilter
    // reads as index 0. The text box then stands at position 1 instead of 2.
    if (columns.size() > 1) {
        m_filterColumns = new QComboBox(this);
        m_filterColumns->setObjectName(QStringLiteral("ComboBox_FilterItems"));
        for (const RowFilterColumn &c : columns)
            m_filterColumns->addItem(c.caption);
        m_topBar->insertWidget(at++, m_filterColumns);
        connect(m_filterColumns, &QComboBox::currentIndexChanged, this, [this] {
            // clear() signals a change only if there was text. The call after it covers the case
            // of an already empty box.
            m_filterText->clear();
            applyRowFilter();
        });
    }
    m_topBar->insertWidget(at, m_filterText, 1);
    connect(m_filterText, &QLineEdit::textChanged, this, [this] { applyRowFilter(); });
}

void MasterListForm::applyRowFilter()
{
    if (!m_filterText || m_rowFilter.isEmpty())
        return;
    // A combo without a selection reports -1, which is raised to 0 here.
    const int index = m_filterColumns ? qMax(0, m_filterColumns->currentIndex()) : 0;
    core::FilterLoadedRows(*m_list, m_rowFilter.value(index).tests, m_filterText->text());
}

void MasterListForm::dropFilterText()
{
    if (!m_filterText)
        return;
    // The save turned the filter off to show a failing row; the text follows without refiltering.
    QSignalBlocker block(m_filterText);
    m_filterText->clear();
}

// Fills the same filter members as addRowFilter, so a form uses one or the other. m_rowFilter
// stays empty here and applyRowFilter then does nothing; the filter text is left to the pager.
void MasterListForm::enablePaging(int forcedSize, const std::function<void(QComboBox *)> &fillColumns,
                                  std::function<core::SqlCondition(const QString &, const QString &)> build)
{
    m_filterLabel = new QLabel(QStringLiteral("过滤："), this);
    m_filterColumns = new QComboBox(this);
    m_filterColumns->setObjectName(QStringLiteral("ComboBox_FilterItems"));
    if (fillColumns)
        fillColumns(m_filterColumns);
    m_filterText = new QLineEdit(this);
    m_filterText->setObjectName(QStringLiteral("Edit_FilterContent"));
    core::SetControlTag(m_filterText, 8);
    m_topBar->insertWidget(0, m_filterLabel);
    m_topBar->insertWidget(1, m_filterColumns);
    m_topBar->insertWidget(2, m_filterText, 1);

    m_footer = new core::PagingFooter(this);
    m_footer->setObjectName(QStringLiteral("Panel_Page"));
    m_footerArea->addWidget(m_footer);
    m_pager = new core::PagedList(*m_list, m_table, this);
    m_pager->attachFooter(m_footer);
    m_pager->attachFilter(m_filterColumns, m_filterText);
    m_pager->BuildCondition = [this] { return ListCondition(); };
    m_pager->BuildFilter = std::move(build);
    // When the editor has an OfferSaveOnReload hook and it answers false, the pager is told that
    // nothing is pending, even if there are changes.
    m_pager->HasPendingChanges = [this] {
        if (m_editor->OfferSaveOnReload && !m_editor->OfferSaveOnReload())
            return false;
        return m_editor->hasPendingChanges();
    };
    m_pager->Save = [this] { return m_editor->save(); };
    m_pager->EnterAction = [this] { focusNextChild(); };
    m_pager->AfterReload = [this] { AfterLoad(); };
    // The form's object name is the key here and again in closeEvent, which writes the size back
    // under it.
    m_pager->setPageSize(core::ReadListPageSize(objectName(), forcedSize));
}

void MasterListForm::addToolButtons(unsigned flags)
{
    // Buttons already present are skipped, so repeated calls with overlapping flags add no
    // duplicates.
    for (const ToolButtonEntry &button : kToolButtons) {
        if (!(flags & button.flag) || ToolButton(button.flag))
            continue;
        std::function<void()> handler;
        switch (button.flag) {
        case TB_SAVE: handler = [this] { tbSaveClick(); }; break;
        case TB_IMPORT: handler = [this] { tbImportClick(); }; break;
        case TB_EXPORT: handler = [this] { tbExportClick(); }; break;
        case TB_PRINT: handler = [this] { tbPrintClick(); }; break;
        case TB_PINYIN: handler = [this] { tbJPClick(); }; break;
        case TB_LAYOUT: handler = [this] { tbBLClick(); }; break;
        case TB_EXIT: handler = [this] { tbExitClick(); }; break;
        }
        // The flag times 100 leaves gaps for own buttons: TB_LAYOUT (0x20) gets 3200 and TB_EXIT
        // (0x40) gets 6400.
        placeToolButton(int(button.flag) * 100, button.flag, makeButton(QString::fromUtf8(button.caption), handler));
    }
}

QToolButton *MasterListForm::addToolButton(const QString &caption, const std::function<void()> &handler)
{
    // Own buttons stand after the shared ones and before "退出[&E]", in the order they come.
    QToolButton *b = makeButton(caption, [this, handler] { guarded(this, handler); });
    // With three buttons already placed the order is 3200 + 1 + 3 = 3204, above TB_LAYOUT and
    // below TB_EXIT at 6400. The count grows with each button, so later ones get higher numbers.
    // This holds even if shared buttons are added afterwards.
    placeToolButton(int(TB_LAYOUT) * 100 + 1 + m_toolButtons.size(), ToolButtonFlag(0), b);
    return b;
}

void MasterListForm::placeToolButton(int order, ToolButtonFlag flag, QToolButton *button)
{
    m_toolButtons << ToolEntry{order, flag, button};
    std::stable_sort(m_toolButtons.begin(), m_toolButtons.end(),
                     [](const ToolEntry &a, const ToolEntry &b) { return a.order < b.order; });
    // The buttons are taken out and put back in sorted order, since the new one may belong between
    // two existing ones.
    for (const ToolEntry &entry : m_toolButtons)
        m_toolBar->removeWidget(entry.button);
    for (int i = 0; i < m_toolButtons.size(); ++i)
        m_toolBar->insertWidget(i, m_toolButtons[i].button);
}

QToolButton *MasterListForm::ToolButton(ToolButtonFlag which) const
{
    // Own buttons carry flag 0, so a lookup with 0 must find nothing instead of the first of them.
    for (const ToolEntry &entry : m_toolButtons)
        if (entry.flag == which && which != ToolButtonFlag(0))
            return entry.button;
    return nullptr;
}

void MasterListForm::applyGridLayout(const QString &extraCostColumns)
{
    // The object name is the key of the column layout, and tbBLClick uses the same one. Renaming a
    // form therefore detaches it from its stored layout and page size.
    core::ApplyGridLayout(*m_grid, objectName(), extraCostColumns);
}

void MasterListForm::setPrintPaper(int paperSize, bool landscape)
{
    m_paperSize = paperSize;
    m_landscape = landscape;
}

void MasterListForm::start()
{
    if (m_tree) {
        // Selecting the root after the build loads the list.
        BuildTree();
        // onCurrentNodeChanged ignores selections made while the tree is being rebuilt. If the
        // list is still closed after the build, the current node is loaded here.
        if (!m_list->Active() && m_tree->currentItem())
            SelectNode(m_tree->currentItem());
    } else {
        loadList(false);
    }
}

// ---- bound detail controls -----------------------------------------------------------------

void MasterListForm::refreshBoundFields()
{
    m_binder->refresh();
}

// ---- tree -----------------------------------------------------------------------------------

QTreeWidgetItem *MasterListForm::CurrentTreeNode() const
{
    return m_tree ? m_tree->currentItem() : nullptr;
}

QString MasterListForm::NodeCode() const
{
    return core::TreeNodeCode(CurrentTreeNode());
}

QString MasterListForm::NodeCaption() const
{
    const QTreeWidgetItem *node = CurrentTreeNode();
    return node ? node->text(0) : QString();
}

// Counts the steps up to the top: a top-level node gives 0, its child 1, a grandchild 2. No
// selection also gives 0.
int MasterListForm::NodeLevel() const
{
    int level = 0;
    for (const QTreeWidgetItem *node = CurrentTreeNode(); node && node->parent(); node = node->parent())
        ++level;
    return level;
}

// Only the first top-level item counts. Another item at the top has level 0 too but is not the
// root.
bool MasterListForm::AtRoot() const
{
    const QTreeWidgetItem *node = CurrentTreeNode();
    return node && !node->parent() && m_tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(node)) == 0;
}

core::ListNode MasterListForm::CurrentNode() const
{
    core::ListNode node;
    const QTreeWidgetItem *item = CurrentTreeNode();
    if (!item)
        return node;
    node.code = core::TreeNodeCode(item);
    node.isRoot = AtRoot();
    node.isPseudo = isPseudoNode(node.code);
    node.hasChildren = item->childCount() > 0;
    node.caption = node.isRoot || node.isPseudo ? m_rootCaption : item->text(0);
    return node;
}

void MasterListForm::BuildTree()
{
    // The root's code depends on the mode, and ListCondition later receives it through NodeCode
    // when the root is selected.
    core::BuildCodeTree(m_tree, m_treeMode == TreeMode::OwnTable ? core::kNodeTopLevel : core::kNodeAllRows,
                        m_rootCaption, core::kNodeTopLevel, m_treeEnabledOnly, false, m_treeTable, m_treeCondition);
}

void MasterListForm::ExpandNode(QObject *sender)
{
    const QString code = NodeCode();
    if (code.isEmpty() || isPseudoNode(code))
        return;
    // The all-rows code is the root's own and no parent of categories, so the children are looked
    // up under the top-level code instead.
    core::ExpandCodeTreeNode(sender, m_tree, code == core::kNodeAllRows ? core::kNodeTopLevel : code,
                             m_treeEnabledOnly, m_treeTable, m_treeCondition);
}

void MasterListForm::onCurrentNodeChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    Q_UNUSED(previous);
    // Three changes are not the user's choice: one the form makes itself, one to no item at all,
    // and one during a rebuild. Loading on them would ask about saving or query for the wrong
    // node.
    if (m_revertingNode || !current || core::TreeRebuilding(m_tree))
        return;
    guarded(this, [this, current] { SelectNode(current); });
}

// Works for a click and for a call from code. Command nodes and refused loads put the old
// selection back; m_nodeCode changes only once the new rows are loaded.
bool MasterListForm::SelectNode(QTreeWidgetItem *node)
{
    if (!node || !m_tree)
        return false;
    const QString before = m_nodeCode;
    // NodeCode, ExpandNode and ListCondition read the tree's current item, so it must be this node
    // before they run. The flag keeps the move from entering SelectNode a second time.
    if (m_tree->currentItem() != node) {
        m_revertingNode = true;
        m_tree->setCurrentItem(node);
        m_revertingNode = false;
    }
    // Searches by code and not by a kept pointer, because items are replaced when the tree is
    // rebuilt. Before the first load there is no earlier code, and the selection stays where it
    // is.
    const auto revert = [this, before] {
        if (before.isEmpty() || !m_treeGuard)
            return;
        for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
            if (core::TreeNodeCode(*it) == before) {
                m_revertingNode = true;
                m_tree->setCurrentItem(*it);
                m_revertingNode = false;
                return;
            }
        }
    };

    // Copied now, because a save during the load may replace the tree's items, after which node
    // must not be read.
    const QString code = core::TreeNodeCode(node);
    if (code == core::kNodeAddCategory) {
        // Going back comes before the question, so the command node is not current while the
        // message or the category window is open.
        revert();
        if (core::ShowMsgBox(this, QStringLiteral("您确信要新增类别吗?"), kHintCaption,
                             core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
            == core::IDYES)
            ShowCategoryWindow();
        return false;
    }
    if (code == core::kNodeRefreshTree) {
        revert();
        if (core::ShowMsgBox(this, QStringLiteral("您确信要刷新列表吗?"), kHintCaption,
                             core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
            == core::IDYES) {
            // Pending changes are settled before the tree goes; a refusal leaves tree and list as
            // they are.
            if (!m_editor->offerSave())
                return false;
            // Emptied so that the test after the build can tell whether selecting the new root has
            // already loaded the list. If it has, m_nodeCode is filled again.
            m_nodeCode.clear();
            BuildTree(); // selecting the new root loads the list
            if (m_nodeCode.isEmpty() && m_tree->currentItem())
                return SelectNode(m_tree->currentItem());
        }
        return false;
    }

    // The node's children are there before the new-row rule asks whether it has any.
    ExpandNode(m_tree);
    if (!loadList(true)) {
        revert();
        return false;
    }
    // Set after the load, so it names the node whose rows are in the grid and is the one a later
    // refusal returns to.
    m_nodeCode = code;
    return true;
}

// ---- loading --------------------------------------------------------------------------------

core::SqlCondition MasterListForm::ListCondition() const
{
    // For an own tree, a selected node with code "01" gives "FL=?" with "01" as its parameter,
    // that is, its direct children only.
    switch (m_treeMode) {
    case TreeMode::OwnTable:
        return core::SqlCondition(QStringLiteral("FL=?"), {NodeCode()});
    case TreeMode::Rows:
        return core::CategoryCondition(NodeCode(), m_parentColumn.isEmpty() ? QStringLiteral("LB") : m_parentColumn);
    case TreeMode::None:
        break;
    }
    return {};
}

// Not called when paging is on. An override must leave the list open, with the condition's values
// passed as parameters in the order of their placeholders.
void MasterListForm::OpenList()
{
    const core::SqlCondition condition = ListCondition();
    m_list->Close();
    m_list->SetSQL(QStringLiteral("select * from ") + db::Dialect::quote(m_table) + QLatin1Char('\n')
                   + core::PrependWhere(condition.sql) + QStringLiteral("\norder by ") + m_order);
    m_list->SetParams(condition.params);
    m_list->Open();
}

bool MasterListForm::loadList(bool offerSave)
{
    // offerSave has no effect here: the pager asks through HasPendingChanges and Save, and calls
    // AfterLoad through its AfterReload hook.
    if (m_pager)
        return m_pager->reloadFirstPage();
    if (offerSave && !m_editor->offerSave())
        return false;
    OpenList();
    AfterLoad();
    return true;
}

bool MasterListForm::Reload()
{
    bool done = false;
    guarded(this, [this, &done] { done = loadList(true); });
    return done;
}

// ---- handlers -------------------------------------------------------------------------------

bool MasterListForm::tbSaveClick()
{
    bool saved = false;
    guarded(this, [this, &saved] { saved = m_editor->save(); });
    return saved;
}

void MasterListForm::tbImportClick()
{
    guarded(this, [this] { ImportRows(); });
}

QString MasterListForm::ExportTitle() const
{
    return windowTitle();
}

bool MasterListForm::tbExportClick()
{
    // A closed list is not exported, and the caller gets false as for a failed export.
    if (!m_list->Active())
        return false;
    return core::ExportToExcel(*m_grid, ExportTitle(), QStringLiteral("黑体"), 18, this);
}

void MasterListForm::tbPrintClick()
{
    if (!m_list->Active())
        return;
    core::PrintDataSet(ExportTitle(), QString(), QString(), *m_list, m_paperSize, m_landscape, 0, 0, this);
}

bool MasterListForm::tbJPClick()
{
    bool done = false;
    guarded(this, [this, &done] { done = m_editor->regeneratePinyin(); });
    return done;
}

void MasterListForm::tbBLClick()
{
    guarded(this, [this] { core::EditGridColumns(*m_grid, objectName()); });
}

// Goes through closeEvent, so the question about unsaved changes is asked here as well.
void MasterListForm::tbExitClick()
{
    close();
}

bool MasterListForm::InsertRow()
{
    bool added = false;
    // The Active test comes first, so Insert is never called on a closed list. A refusal and an
    // error both end as false.
    guarded(this, [this, &added] { added = m_list->Active() && m_list->Insert(); });
    return added;
}

bool MasterListForm::AppendRow()
{
    bool added = false;
    guarded(this, [this, &added] { added = m_list->Active() && m_list->Append(); });
    return added;
}

bool MasterListForm::DeleteRow()
{
    bool deleted = false;
    // Tested from left to right: an open list without rows has nothing to delete and gives false.
    guarded(this, [this, &deleted] { deleted = m_list->Active() && !m_list->IsEmpty() && m_list->Delete(); });
    return deleted;
}

// ---- window ---------------------------------------------------------------------------------

bool MasterListForm::FormCloseQuery()
{
    return m_editor->confirmClose();
}

void MasterListForm::keyPressEvent(QKeyEvent *event)
{
    // The list's own keys come first; what they leave goes to QDialog, where Escape ends in
    // reject().
    if (!core::ListDialogKey(this, *event))
        QDialog::keyPressEvent(event);
}

// QDialog's own reject() would hide the window without asking about changes. closeEvent in turn
// must not call QDialog::closeEvent, which calls reject() and would lead back here.
void MasterListForm::reject()
{
    close();
}

void MasterListForm::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Runs while the list is still open, so an override can read it. An error is shown but does
    // not keep the window open.
    guarded(this, [this] { FormClose(); });
    if (m_pager)
        core::WriteListPageSize(objectName(), m_pager->pageSize());
    m_list->Close();
    if (!m_modal)
        core::RemoveFormTab(this);
    // Set directly, because reject() only leads to close() here; a modal exec() then returns
    // Rejected.
    setResult(QDialog::Rejected);
    event->accept();
}

void MasterListForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Size and position are set on the first show only, so hiding and showing again keeps what the
    // user has arranged.
    if (m_placed)
        return;
    m_placed = true;
    if (!m_modal) {
        core::PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
        return;
    }
    // A list shown on its own gets room for its grid, within the screen it opens on.
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // On a 1024x768 area the limit is 922x691, so a hint of 1200x400 first becomes 1200x500 and
    // then 922x500.
    const QSize wanted = sizeHint().expandedTo(QSize(800, 500)).boundedTo(screen.size() * 0.9);
    if (width() >= wanted.width() && height() >= wanted.height())
        return;
    // Grows in either direction but never shrinks. It must come before the move, which needs the
    // new frame size.
    resize(size().expandedTo(wanted));
    // Centred again over the window it belongs to, as it was before it grew.
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QPoint centre = owner ? owner->frameGeometry().center() : screen.center();
    // A frame of 800x500 around the centre (960, 520) gets its top left corner at (560, 270).
    move(centre - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
}

} // namespace lumora::masterdata
