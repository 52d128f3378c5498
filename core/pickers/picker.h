#pragma once

#include "core/lists/list_editing.h"
#include "platform/db/dataset.h"
#include "platform/ui/messages.h"

#include <QCoreApplication>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QSplitter;
class QTreeWidget;

namespace lumora::ui {
class DataGrid;
} // namespace lumora::ui

namespace lumora::core {

class ListEditor;
struct ListNode;
class PagedList;
class PagingFooter;

// Runs a handler the user started in `window`: while the window is shown a database error is
// reported (as an unhandled error would be) instead of unwinding through the event loop; before
// that, while a constructor loads, it reaches the caller.
void RunGuarded(QWidget *window, const std::function<void()> &action);

// What Enter does in a picker's filter text (and, for the choosing rules, in its grid).
enum class PickerEnter {
    // The shared Enter rule: the filter text and the grid keep the key, other controls move on.
    NextControl,
    // Not paged: chooses when a filter text is typed, else moves to the next control. Paged:
    // reloads page 1 with the new filter.
    ChooseWhenFiltered,
    // Chooses from the filter text and from the grid.
    Choose,
    // Chooses wherever the focus is.
    ChooseAnywhere,
};

using PickerFilterTest = RowFilterTest;

// A filter column: its caption in the column combo and the tests it runs, joined with "or".
struct PickerFilterColumn
{
    QString caption;
    QList<PickerFilterTest> tests;
};

// The behaviour every picker shares: a modal dialog over one list with form-level key preview.
//
//  - Esc closes without a choice. A typed "+" chooses the current row (setPlusChooses) and never
//    reaches a cell or the filter text. With a tree, F1 focuses the filter text, F2 the grid and
//    F3 the tree. Up and Down in the filter text move the grid's row; the focus stays.
//  - Enter follows setEnterRule. Double click on a row chooses it, only while "双击选中" is
//    ticked when the dialog shows that box.
//  - Choosing takes the current row's code and name (setResultFields) and closes with OK only
//    when the code is not empty; an empty list chooses nothing and the dialog stays open.
//  - The filter is either over loaded rows (addLocalFilter: a dataset predicate, refreshed on
//    every change of the text) or in SQL through a PagedList (addPagedList), whose page size is
//    read from and written back to the PageSize key of the form's own Default.ini section.
//  - Grid layout under the form's name ("表栏[&B]") and a hot-key help box ("热键[&H]").
//
// A derived dialog sets its object name (the form name, e.g. "FormChoiceWldw") first, adds the
// parts it has, defines its columns, then loads. Closing goes through canClose() for any result.
class PickerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PickerDialog(QWidget *parent = nullptr);
    ~PickerDialog() override;

    // The code and name chosen (empty until a choice).
    const QString &ResultCode() const { return m_code; }
    const QString &ResultName() const { return m_name; }

    // The listed rows: the dialog's own dataset on the main connection, or the caller's
    // (setListDataset).
    db::Dataset &List() const { return *m_list; }
    ui::DataGrid *Grid() const { return m_grid; }
    // Edit_FilterContent and ComboBox_FilterItems; nullptr without a filter.
    QLineEdit *FilterText() const { return m_filterText; }
    QComboBox *FilterColumns() const { return m_filterColumns; }
    QTreeWidget *Tree() const { return m_tree; }
    QCheckBox *DoubleClickBox() const { return m_doubleClickBox; }
    PagingFooter *Footer() const { return m_footer; }
    PagedList *Pager() const { return m_pager; }
    QPushButton *ChooseButton() const { return m_choose; }
    QPushButton *ExitButton() const { return m_exit; }
    QPushButton *HelpButton() const { return m_help; }
    QPushButton *LayoutButton() const { return m_layout; }
    // With an editor: "保存[&S]", "简拼[&J]" (when asked for) and the navigator's insert and delete.
    QPushButton *SaveButton() const { return m_save; }
    QPushButton *PinyinButton() const { return m_pinyin; }
    QToolButton *InsertButton() const { return m_insert; }
    QToolButton *DeleteButton() const { return m_delete; }
    ListEditor *Editor() const { return m_editor; }
    QLabel *StatusLabel() const { return m_status; }
    // Rows for the dialog's own controls: above the filter, and beside the buttons (left of help).
    QHBoxLayout *TopBar() const { return m_topBar; }
    QHBoxLayout *ButtonBar() const { return m_extraButtons; }

    // Handlers.
    // "选中": true when the dialog closed with OK.
    bool btOKClick();
    void btExitClick();
    void btHelpClick();
    void btLayoutClick();
    // A double click on the grid's current row.
    bool GridDblClick();
    // With an editor: "保存[&S]" (true when saved), "简拼[&J]", and the navigator's insert and
    // delete (false when refused).
    bool btSaveClick();
    bool btPinyinClick();
    bool NavigatorInsert();
    bool NavigatorDelete();

    PickerEnter EnterRule() const { return m_enterRule; }
    bool PlusChooses() const { return m_plusChooses; }

    void done(int result) override;

protected:
    // ---- building (constructors of derived dialogs) ----
    void setListDataset(db::Dataset *dataset);
    void setEnterRule(PickerEnter rule) { m_enterRule = rule; }
    void setPlusChooses(bool chooses) { m_plusChooses = chooses; }
    void setResultFields(const QString &codeField, const QString &nameField);
    void setButtonCaptions(const QString &choose, const QString &exit);
    // The category tree left of the grid (TreeView1); turns the function keys on.
    QTreeWidget *addTree();
    // A filter over loaded rows. Without showColumns there is one column and no combo.
    void addLocalFilter(const QList<PickerFilterColumn> &columns, bool showColumns = true);
    // The list read from `table` page by page (key-set paging on `key`) and filtered in SQL:
    // the caller fills FilterColumns() and sets Pager()->BuildCondition and BuildFilter. The page
    // size is read now (forcedSize is the ListPageSizeN setting that ForcePaging applies).
    void addPagedList(const QString &table, int forcedSize, const QString &key = QStringLiteral("BM"));
    // "双击选中", ticked.
    QCheckBox *addDoubleClickBox();
    // "表栏[&B]": opens the layout editor for the grid under the form name.
    QPushButton *addLayoutButton();
    // The help button shows `text` in an information box with `boxCaption`.
    QPushButton *addHelpButton(const QString &caption, const QString &text, const QString &boxCaption);
    void setStatusText(const QString &text);
    // The operator's saved column layout under the form name (after the columns are defined).
    void applyGridLayout();
    // Puts the constructor's filter argument into the filter text, which filters at once.
    void setInitialFilter(const QString &text);
    // Applies the filter of loaded rows again (after the list was reopened it applies itself).
    void applyLocalFilter();
    // The picker becomes an editor of its table (the list must hold cached updates): the grid is
    // edited in place, a navigator (first, prior, next, last, insert, delete) and "保存[&S]"
    // appear, a reload of the paged list offers pending changes for saving (unless the editor's
    // OfferSaveOnReload says no: then they are dropped) and closing with pending changes asks
    // the editor's exit question. The editor belongs to the derived dialog and must outlive it.
    void attachEditor(ListEditor *editor, bool withPinyinButton = false);
    // Before the list is reloaded from outside the pager (a tree node): pending changes are
    // offered for saving; false when a chosen save failed, so the list must stay.
    bool offerSaveBeforeReload();
    // Makes the tree node carrying `code` current again without its change handlers (the list
    // stayed with it).
    void reselectTreeNode(const QString &code);
    // The selected tree node for the editor's new-row rule. Sub-nodes are added when a node is
    // clicked, so `storedChildren` tells whether one not opened yet has them.
    ListNode currentTreeNode(const std::function<bool(const QString &code)> &storedChildren) const;
    // (Re)opens List() on the main connection.
    void openList(const QString &sql, const QVariantList &params = {});

    // ---- hooks ----
    // Runs first when choosing; false cancels the choice (e.g. a failed save of the edited row).
    virtual bool prepareChoice() { return true; }
    // Takes the result from the current row; true when it may close with OK.
    virtual bool takeChoice(db::Dataset &list);
    // Asked before the dialog closes with any result; false keeps it open. With an editor:
    // its exit question when changes are pending.
    virtual bool canClose(int result);
    // After the layout editor closed.
    virtual void afterLayoutEdited() {}
    // Enter in the filter text, unpaged, with the ChooseWhenFiltered rule.
    virtual void enterInFilterText();

    void setResult(const QString &code, const QString &name);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *ensureFilterRow(bool withColumns);
    bool handleKey(QWidget *target, QKeyEvent *event);
    bool inGrid(const QWidget *widget) const;
    void moveRow(int distance);

    std::unique_ptr<db::Dataset> m_ownList;
    db::Dataset *m_list = nullptr;
    ui::DataGrid *m_grid = nullptr;
    QSplitter *m_splitter = nullptr;
    QTreeWidget *m_tree = nullptr;
    QHBoxLayout *m_topBar = nullptr;
    QHBoxLayout *m_filterBar = nullptr;
    QHBoxLayout *m_extraButtons = nullptr;
    QHBoxLayout *m_footerBar = nullptr;
    QLineEdit *m_filterText = nullptr;
    QComboBox *m_filterColumns = nullptr;
    QCheckBox *m_doubleClickBox = nullptr;
    PagingFooter *m_footer = nullptr;
    PagedList *m_pager = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_exit = nullptr;
    QPushButton *m_help = nullptr;
    QPushButton *m_layout = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_pinyin = nullptr;
    QToolButton *m_insert = nullptr;
    QToolButton *m_delete = nullptr;
    QLabel *m_status = nullptr;
    ListEditor *m_editor = nullptr;
    QList<PickerFilterColumn> m_localFilter;
    QString m_helpText, m_helpCaption;
    QString m_codeField = QStringLiteral("BM");
    QString m_nameField = QStringLiteral("MC");
    QString m_code, m_name;
    PickerEnter m_enterRule = PickerEnter::NextControl;
    bool m_plusChooses = true;
    bool m_closing = false;
};

// The window a picker is centred over: the main window when there is one.
QWidget *PickerOwner();

// Steps 2 to 5 of every launcher: shows the picker modally (through ui::runModal, so tests
// answer it), lets `copyOut` take the result when it closed with OK, frees the dialog (also
// when an exception passes) and lets the waiting window messages run so the caller repaints.
// True when the dialog closed with OK.
template <class Dialog>
bool RunPicker(std::unique_ptr<Dialog> dialog, const std::function<void(Dialog &)> &copyOut = {})
{
    struct Finish
    {
        std::unique_ptr<Dialog> &dialog;
        ~Finish()
        {
            dialog.reset();
            QCoreApplication::processEvents();
        }
    } finish{dialog};
    const bool chosen = ui::runModal(*dialog) == QDialog::Accepted;
    if (chosen && copyOut)
        copyOut(*dialog);
    return chosen;
}

} // namespace lumora::core
