#pragma once

#include "core/forms/field_binder.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_frame.h"
#include "core/lists/list_editing.h"
#include "core/lists/paging.h"
#include "core/pickers/picker.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace lumora::ui {
class DataGrid;
} // namespace lumora::ui

// The list pattern every master-data editor shares: a window with an optional category tree on
// the left, an editable grid of one table with a navigator, changes held until "保存[&S]" and
// written in one transaction (core::ListEditor), codes from NextCode, "T"/"F" in QY_FLAG, pinyin
// initials in JP, filters, paging, export and print.
namespace lumora::masterdata {

// How the tree relates to the grid.
enum class TreeMode {
    None,
    // Root "*": the tree is the edited table itself; the grid lists the selected node's children
    // (FL = node) and new rows hang under it (FL := node, CC := its level).
    OwnTable,
    // Root "%": the tree is a category table; the grid lists the rows of the selected node and of
    // everything below it (CategoryCondition on the parent column).
    Rows,
};

// Toolbar buttons, in the order they stand.
enum ToolButtonFlag : unsigned {
    TB_SAVE = 0x01,   // "保存[&S]"
    TB_IMPORT = 0x02, // "导入[&I]"
    TB_EXPORT = 0x04, // "导出[&O]"
    TB_PRINT = 0x08,  // "打印[&P]"
    TB_PINYIN = 0x10, // "简拼[&J]"
    TB_LAYOUT = 0x20, // "表栏[&B]"
    TB_EXIT = 0x40,   // "退出[&E]"
};

// A filter of the loaded rows: one caption of the column combo and its tests, joined by "or".
using RowFilterColumn = core::PickerFilterColumn;

// A derived editor's constructor, in this order:
//   1. MasterListForm(formName, caption, modal, parent);
//   2. configure List() (SQL is built by the base unless OpenList is overridden) and Editor()
//      (Table, CodePattern, CodeFilterKind, ParentColumn, defaults, rules, refusals);
//   3. setTree(...) / addRowFilter(...) / enablePaging(...) / addToolButtons(...) and its own
//      widgets (TopBar(), DetailArea(), addToolButton);
//   4. defineColumns: Grid()->addColumn(...), then applyGridLayout() where the editor has "表栏";
//   5. start(): builds the tree (selecting its root loads the list) or loads the list.
// Overrides: ListCondition, OpenList, BuildTree, ExpandNode, ExportTitle, ImportRows,
// ShowCategoryWindow, FormClose, AfterLoad. Everything else goes through Editor()'s hooks: the
// editor owns List()'s BeforeInsert, OnNewRecord, BeforeDelete and AfterOpen, which an editor
// therefore never assigns (other events, such as AfterScroll, are free).
class MasterListForm : public QDialog
{
    Q_OBJECT

public:
    ~MasterListForm() override;

    db::Dataset &List() const { return *m_list; }
    core::ListEditor &Editor() const { return *m_editor; }
    ui::DataGrid *Grid() const { return m_grid; }
    QTreeWidget *Tree() const { return m_tree; }
    QLineEdit *FilterText() const { return m_filterText; }
    QComboBox *FilterColumns() const { return m_filterColumns; }
    core::PagingFooter *Footer() const { return m_footer; }
    core::PagedList *Pager() const { return m_pager; }
    QToolButton *ToolButton(ToolButtonFlag which) const;
    // The navigator: first, prior, next, last, insert, delete.
    QToolButton *FirstButton() const { return m_navFirst; }
    QToolButton *PriorButton() const { return m_navPrior; }
    QToolButton *NextButton() const { return m_navNext; }
    QToolButton *LastButton() const { return m_navLast; }
    QToolButton *InsertButton() const { return m_navInsert; }
    QToolButton *DeleteButton() const { return m_navDelete; }
    // Rows for an editor's own controls: beside the filter above the grid, and below the grid.
    QHBoxLayout *TopBar() const { return m_topBar; }
    QVBoxLayout *DetailArea() const { return m_detailArea; }
    bool IsModal() const { return m_modal; }

    // The selected tree node: its code ("%"/"*" at the root, "" without a tree), text, level
    // (root 0) and whether it is the root.
    QTreeWidgetItem *CurrentTreeNode() const;
    QString NodeCode() const;
    QString NodeCaption() const;
    int NodeLevel() const;
    bool AtRoot() const;
    // The node as the new-row rule sees it: the root's caption for the root and pseudo nodes.
    core::ListNode CurrentNode() const;

    // Handlers.
    bool tbSaveClick();
    void tbImportClick();
    bool tbExportClick();
    void tbPrintClick();
    bool tbJPClick();
    void tbBLClick();
    void tbExitClick();
    // Navigator insert (before the current row) and append; false when refused or closed.
    bool InsertRow();
    bool AppendRow();
    bool DeleteRow();
    // M8 then the load of the list; false (the list unchanged) when a chosen save failed.
    bool Reload();
    // A node was selected: command nodes run their command; otherwise M8, its children are
    // added once and the list is loaded. False when the selection was refused (the previous node
    // is selected again).
    bool SelectNode(QTreeWidgetItem *node);
    // M11: true when the window may close.
    bool FormCloseQuery();

protected:
    MasterListForm(const QString &formName, const QString &caption, bool modal, QWidget *parent = nullptr);

    // ---- building ----
    // Table of the grid: the list's update table, the editor's Table, the default statement.
    void setTable(const QString &table, const QString &order = QStringLiteral("BM"));
    // The tree on the left over `treeTable` (the edited table itself for OwnTable). OwnTable also
    // sets the editor's ParentColumn "FL", CC := the node's level for every saved row and the
    // rebuild of the node's children after a save; Rows sets the leaf rule for new rows.
    void setTree(TreeMode mode, const QString &treeTable, const QString &rootCaption, bool enabledOnly,
                 const core::SqlCondition &condition = {}, const QString &parentColumn = {});
    // The prefix, empty-code and "*" rules of an own tree (call after the rules that lose to them).
    void addOwnTreeCodeRules();
    // The filter of loaded rows ("过滤：" unless given): the combo shows the captions (hidden for
    // one), the text filters at every change, an empty text removes it.
    void addRowFilter(const QList<RowFilterColumn> &columns, const QString &label = QStringLiteral("过滤："));
    // Key-set paging through core's PagedList with an SQL filter: the page size of the form's own
    // Default.ini section (forcedSize: the ListPageSizeN setting). fillColumns fills the combo;
    // build gives the clause of a caption and text (BuildPartnerFilter, BuildDrugFilter).
    void enablePaging(int forcedSize, const std::function<void(QComboBox *)> &fillColumns,
                      std::function<core::SqlCondition(const QString &, const QString &)> build);
    void addToolButtons(unsigned flags);
    // An editor's own tool button, placed before "退出[&E]".
    QToolButton *addToolButton(const QString &caption, const std::function<void()> &handler);
    // The operator's column layout under the window's name (M2), after the columns.
    void applyGridLayout(const QString &extraCostColumns = {});
    // Decimals of GG_TB_XS on every open (M2).
    void setApplyDecimals(bool apply) { m_applyDecimals = apply; }
    // Paper of "打印[&P]": 9 A4 (default), 8 A3.
    void setPrintPaper(int paperSize, bool landscape);
    // Builds the tree or loads the list; the end of a derived constructor.
    void start();

    // Detail controls kept in step with a field of the current row (core::FieldBinder): shown on
    // every move and change, written back as the user edits, disabled while the list is closed
    // or empty.
    template <class Control>
    void bindField(Control *control, const QString &field)
    {
        m_binder->bind(control, field);
    }
    core::FieldBinder &Binder() const { return *m_binder; }
    // Shows the current row in every bound control again.
    void refreshBoundFields();

    // ---- hooks ----
    // The list's condition for the selected node (default by tree mode: OwnTable "FL=node",
    // Rows CategoryCondition(node, parent column), None nothing).
    virtual core::SqlCondition ListCondition() const;
    // Opens List() (default: "select * from <table>" + where + " order by <order>").
    virtual void OpenList();
    // Default BuildCodeTree / ExpandCodeTreeNode with the setTree arguments.
    virtual void BuildTree();
    virtual void ExpandNode(QObject *sender);
    // Title of export and print (default: the caption).
    virtual QString ExportTitle() const;
    // "导入[&I]" (default: nothing; editors wire the spreadsheet import).
    virtual void ImportRows() {}
    // The tree's "新增类别" after its question.
    virtual void ShowCategoryWindow() {}
    // On close, after the question passed: write the window's settings.
    virtual void FormClose() {}
    // After every load of the list.
    virtual void AfterLoad() {}

    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void reject() override;

    const QString &TableName() const { return m_table; }
    TreeMode Mode() const { return m_treeMode; }
    QString TreeTable() const { return m_treeTable; }
    QString RootCaption() const { return m_rootCaption; }

private:
    void buildLayout();
    void onCurrentNodeChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    bool loadList(bool offerSave);
    void applyRowFilter();
    QToolButton *makeButton(const QString &caption, const std::function<void()> &handler);
    void placeToolButton(int order, ToolButtonFlag flag, QToolButton *button);
    void dropFilterText();

    QString m_table;
    QString m_order = QStringLiteral("BM");
    bool m_modal = false;
    bool m_placed = false;
    bool m_applyDecimals = false;
    bool m_decimalsApplied = false;
    int m_paperSize = 9;
    bool m_landscape = false;

    std::unique_ptr<db::Dataset> m_list;
    std::unique_ptr<core::ListEditor> m_editor;
    ui::DataGrid *m_grid = nullptr;

    TreeMode m_treeMode = TreeMode::None;
    QString m_treeTable, m_rootCaption, m_parentColumn;
    bool m_treeEnabledOnly = false;
    core::SqlCondition m_treeCondition;
    QTreeWidget *m_tree = nullptr;
    QPointer<QTreeWidget> m_treeGuard;
    // The code of the node whose rows are listed (items go when the tree is rebuilt).
    QString m_nodeCode;
    bool m_revertingNode = false;

    QList<RowFilterColumn> m_rowFilter;
    QLabel *m_filterLabel = nullptr;
    QComboBox *m_filterColumns = nullptr;
    QLineEdit *m_filterText = nullptr;
    core::PagingFooter *m_footer = nullptr;
    core::PagedList *m_pager = nullptr;

    QSplitter *m_splitter = nullptr;
    QHBoxLayout *m_toolBar = nullptr;
    QHBoxLayout *m_topBar = nullptr;
    QHBoxLayout *m_navBar = nullptr;
    QVBoxLayout *m_detailArea = nullptr;
    QVBoxLayout *m_footerArea = nullptr;
    struct ToolEntry
    {
        int order;
        ToolButtonFlag flag;
        QToolButton *button;
    };
    QList<ToolEntry> m_toolButtons;
    std::unique_ptr<core::FieldBinder> m_binder;
    QToolButton *m_navFirst = nullptr, *m_navPrior = nullptr, *m_navNext = nullptr, *m_navLast = nullptr,
                *m_navInsert = nullptr, *m_navDelete = nullptr;
};

using core::FormInstance;
using core::MenuForm;
using core::ShowForm;

} // namespace lumora::masterdata
