/*
 * Builds the dialog frame that pickers share: a grid over a dataset, to which a picker adds a
 * tree, a filter row, paging or editing by calling the add and attach methods. An application-wide
 * event filter catches keys and double clicks first; these and the choose button lead to
 * btOKClick, which stores the current row's code and name and then accepts. Closing, by choice or
 * cancel, passes through done, where canClose may refuse. The parts share m_list and m_pager, so
 * setListDataset comes before addPagedList, and addPagedList before attachEditor.
 */
#include "core/pickers/picker.h"

#include "core/dm.h"
#include "core/forms/form_frame.h"
#include "core/lists/grid_layout.h"
#include "core/lists/list_editing.h"
#include "core/session/messages.h"
#include "core/lists/paging.h"
#include "platform/ui/data_grid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace lumora::core {

namespace {

QPushButton *makeButton(const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    // Enter belongs to the picker's own rules, never to a default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Qt reports the main key as Key_Return and the keypad's as Key_Enter; both count.
bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

PickerDialog::PickerDialog(QWidget *parent) : QDialog(parent)
{
    // Without a data module or main connection the dataset starts unconnected; openList sets the
    // connection later.
    m_ownList = std::make_unique<db::Dataset>(FormDM && FormDM->MainConnection ? FormDM->MainConnection.get()
                                                                                : nullptr);
    m_list = m_ownList.get();
    setModal(true);
    resize(760, 480);

    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setDataset(m_list);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->addWidget(m_grid);

    // These bars stay empty, and take no room for controls, until the add methods fill them.
    m_topBar = new QHBoxLayout;
    m_filterBar = new QHBoxLayout;
    m_footerBar = new QHBoxLayout;
    m_extraButtons = new QHBoxLayout;

    m_status = new QLabel(this);
    m_status->setVisible(false);
    m_choose = makeButton(QStringLiteral("选中[&O]"), this);
    m_exit = makeButton(QStringLiteral("退出[&E]"), this);
    // Choosing can throw, for instance from a dataset; RunGuarded turns that into a message box
    // instead of letting it escape from the slot.
    connect(m_choose, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btOKClick(); }); });
    connect(m_exit, &QPushButton::clicked, this, [this] { btExitClick(); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_status);
    buttons->addStretch();
    buttons->addLayout(m_extraButtons);
    buttons->addWidget(m_choose);
    buttons->addWidget(m_exit);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_topBar);
    layout->addLayout(m_filterBar);
    layout->addWidget(m_splitter, 1);
    layout->addLayout(m_footerBar);
    layout->addLayout(buttons);

    // Form-level key preview: the dialog sees keys and double clicks before its controls do,
    // including cell editors the grid creates later.
    qApp->installEventFilter(this);
}

// Members are destroyed before child widgets: m_ownList goes with the members, while the grid
// lives on until the QWidget base destructor deletes it.
PickerDialog::~PickerDialog()
{
    qApp->removeEventFilter(this);
    // The grid must let go of the dataset before the dataset goes.
    m_grid->setDataset(nullptr);
}

// Null returns to the dialog's own dataset. A caller's dataset is not owned and must outlive its
// use here. Only the grid is rebound: a pager keeps the dataset it was built with.
void PickerDialog::setListDataset(db::Dataset *dataset)
{
    m_list = dataset ? dataset : m_ownList.get();
    m_grid->setDataset(m_list);
}

void PickerDialog::setResultFields(const QString &codeField, const QString &nameField)
{
    m_codeField = codeField;
    m_nameField = nameField;
}

void PickerDialog::setButtonCaptions(const QString &choose, const QString &exit)
{
    m_choose->setText(choose);
    m_exit->setText(exit);
}

QTreeWidget *PickerDialog::addTree()
{
    if (!m_tree) {
        m_tree = new QTreeWidget(this);
        m_tree->setObjectName(QStringLiteral("TreeView1"));
        m_tree->setHeaderHidden(true);
        m_tree->setColumnCount(1);
        // Index 0 puts the tree left of the grid. The stretch factors give extra width to the grid
        // alone, and 180 + 580 matches the dialog's initial width of 760.
        m_splitter->insertWidget(0, m_tree);
        m_splitter->setStretchFactor(0, 0);
        m_splitter->setStretchFactor(1, 1);
        m_splitter->setSizes({180, 580});
    }
    return m_tree;
}

// The first call decides whether there is a column box: once the row exists, a later call with
// withColumns true adds nothing and m_filterColumns stays null.
QLineEdit *PickerDialog::ensureFilterRow(bool withColumns)
{
    if (!m_filterText) {
        m_filterBar->addWidget(new QLabel(QStringLiteral("过滤："), this));
        if (withColumns) {
            m_filterColumns = new QComboBox(this);
            m_filterColumns->setObjectName(QStringLiteral("ComboBox_FilterItems"));
            m_filterBar->addWidget(m_filterColumns);
        }
        m_filterText = new QLineEdit(this);
        m_filterText->setObjectName(QStringLiteral("Edit_FilterContent"));
        // Tag 8: the shared Enter rule leaves the filter text alone.
        SetControlTag(m_filterText, 8);
        m_filterBar->addWidget(m_filterText, 1);
    }
    return m_filterText;
}

void PickerDialog::addLocalFilter(const QList<PickerFilterColumn> &columns, bool showColumns)
{
    m_localFilter = columns;
    ensureFilterRow(showColumns);
    if (m_filterColumns) {
        // Captions are added in the order of m_localFilter, so the box's index is also the index
        // of the column's tests.
        for (const PickerFilterColumn &c : columns)
            m_filterColumns->addItem(c.caption);
        m_filterColumns->setCurrentIndex(0);
        connect(m_filterColumns, &QComboBox::currentIndexChanged, this, [this] {
            // Clearing fires textChanged, which filters, but only if there was text; the explicit
            // call below covers a column change with an empty field.
            m_filterText->clear();
            applyLocalFilter();
        });
    }
    connect(m_filterText, &QLineEdit::textChanged, this, [this] { applyLocalFilter(); });
}

void PickerDialog::applyLocalFilter()
{
    if (!m_filterText || m_localFilter.isEmpty())
        return;
    const QString text = m_filterText->text();
    // No column box, or a box with nothing selected (-1), falls back to the first column.
    const int index = m_filterColumns ? qMax(0, m_filterColumns->currentIndex()) : 0;
    FilterLoadedRows(*m_list, m_localFilter.value(index).tests, text);
}

// The object name must be set before this call: the page size is read under it here and written
// back under it by done.
void PickerDialog::addPagedList(const QString &table, int forcedSize, const QString &key)
{
    ensureFilterRow(true);
    m_footer = new PagingFooter(this);
    m_footer->setObjectName(QStringLiteral("Panel_Page"));
    m_footerBar->addWidget(m_footer);
    m_pager = new PagedList(*m_list, table, this);
    m_pager->setKey(key);
    m_pager->setPageSize(ReadListPageSize(objectName(), forcedSize));
    m_pager->attachFooter(m_footer);
    // Runs after ensureFilterRow, which creates both controls. The column box is null if the row
    // was made earlier without one.
    m_pager->attachFilter(m_filterColumns, m_filterText);
    m_pager->EnterAction = [this] { enterInFilterText(); };
}

// The box starts checked, so adding it changes nothing until the user clears it. Without a box a
// double click chooses.
QCheckBox *PickerDialog::addDoubleClickBox()
{
    if (!m_doubleClickBox) {
        m_doubleClickBox = new QCheckBox(QStringLiteral("双击选中"), this);
        m_doubleClickBox->setObjectName(QStringLiteral("CheckBox_DblClick"));
        m_doubleClickBox->setChecked(true);
        m_filterBar->addWidget(m_doubleClickBox);
    }
    return m_doubleClickBox;
}

QPushButton *PickerDialog::addLayoutButton()
{
    if (!m_layout) {
        m_layout = makeButton(QStringLiteral("表栏[&B]"), this);
        m_extraButtons->addWidget(m_layout);
        connect(m_layout, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btLayoutClick(); }); });
    }
    return m_layout;
}

// The click handler reads the text and title from the members, so a repeated call changes them
// without a second button or connection.
QPushButton *PickerDialog::addHelpButton(const QString &caption, const QString &text, const QString &boxCaption)
{
    m_helpText = text;
    m_helpCaption = boxCaption;
    if (!m_help) {
        m_help = makeButton(caption, this);
        m_extraButtons->addWidget(m_help);
        connect(m_help, &QPushButton::clicked, this, [this] { btHelpClick(); });
    }
    m_help->setText(caption);
    return m_help;
}

void PickerDialog::setStatusText(const QString &text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

void PickerDialog::applyGridLayout()
{
    ApplyGridLayout(*m_grid, objectName());
}

// Does nothing before the filter row exists. Setting a new text fires textChanged, so a local
// filter that is already connected applies at once.
void PickerDialog::setInitialFilter(const QString &text)
{
    if (m_filterText)
        m_filterText->setText(text);
}

void PickerDialog::setResult(const QString &code, const QString &name)
{
    m_code = code;
    m_name = name;
}

// Only the code field is required; a missing name field gives an empty name. An empty code refuses
// the choice, although the stored code and name have been overwritten by then.
bool PickerDialog::takeChoice(db::Dataset &list)
{
    const db::Field *code = list.FindField(m_codeField);
    const db::Field *name = list.FindField(m_nameField);
    if (!code)
        return false;
    setResult(code->AsString(), name ? name->AsString() : QString());
    return !m_code.isEmpty();
}

// The close result is ignored, so an editor is asked on a choice as well as on a cancel.
bool PickerDialog::canClose(int)
{
    return !m_editor || m_editor->confirmClose();
}

// Call it once the list is set up: the pager hooks at the end are made only if addPagedList has
// run. The editor is not owned, and the buttons and hooks keep using it.
void PickerDialog::attachEditor(ListEditor *editor, bool withPinyinButton)
{
    m_editor = editor;
    editor->setWindow(this);
    editor->setView(m_grid);
    m_grid->setReadOnly(false);

    auto *navigator = new QHBoxLayout;
    // Tool buttons take the width their short captions need, whatever padding the skin gives
    // push buttons.
    const auto navButton = [this, navigator](const QString &caption, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setText(caption);
        b->setToolTip(tip);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        navigator->addWidget(b);
        return b;
    };
    connect(navButton(QStringLiteral("|<"), QStringLiteral("首条")), &QToolButton::clicked, this,
            [this] { RunGuarded(this, [this] { m_list->First(); }); });
    connect(navButton(QStringLiteral("<"), QStringLiteral("上一条")), &QToolButton::clicked, this,
            [this] { RunGuarded(this, [this] { m_list->Prior(); }); });
    connect(navButton(QStringLiteral(">"), QStringLiteral("下一条")), &QToolButton::clicked, this,
            [this] { RunGuarded(this, [this] { m_list->Next(); }); });
    connect(navButton(QStringLiteral(">|"), QStringLiteral("末条")), &QToolButton::clicked, this,
            [this] { RunGuarded(this, [this] { m_list->Last(); }); });
    m_insert = navButton(QStringLiteral("+"), QStringLiteral("插入"));
    m_delete = navButton(QStringLiteral("-"), QStringLiteral("删除"));
    connect(m_insert, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { NavigatorInsert(); }); });
    connect(m_delete, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { NavigatorDelete(); }); });
    // The grid's insert and delete keys share the buttons' handlers, so both ways obey the same
    // checks.
    connect(m_grid, &ui::DataGrid::insertKeyPressed, this, [this] { RunGuarded(this, [this] { NavigatorInsert(); }); });
    connect(m_grid, &ui::DataGrid::deleteKeyPressed, this, [this] { RunGuarded(this, [this] { NavigatorDelete(); }); });
    m_footerBar->insertLayout(0, navigator);

    if (withPinyinButton) {
        m_pinyin = makeButton(QStringLiteral("简拼[&J]"), this);
        m_extraButtons->insertWidget(0, m_pinyin);
        connect(m_pinyin, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btPinyinClick(); }); });
    }
    m_save = makeButton(QStringLiteral("保存[&S]"), this);
    // Also inserted at index 0, after the pinyin button, so the order from the left is save,
    // pinyin, then the other extra buttons.
    m_extraButtons->insertWidget(0, m_save);
    connect(m_save, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btSaveClick(); }); });

    if (m_pager) {
        m_pager->Save = [editor] { return editor->save(); };
        // An unset OfferSaveOnReload counts as yes. When it returns false, the pager is told that
        // nothing is pending, even if the editor holds changes.
        m_pager->HasPendingChanges = [editor] {
            return (!editor->OfferSaveOnReload || editor->OfferSaveOnReload()) && editor->hasPendingChanges();
        };
    }
}

// Without an editor there is nothing to save, so the answer is true.
bool PickerDialog::offerSaveBeforeReload()
{
    return !m_editor || m_editor->offerSave();
}

// Selects the first node with this code in tree order; if none matches, the selection stays.
void PickerDialog::reselectTreeNode(const QString &code)
{
    if (!m_tree)
        return;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (TreeNodeCode(*it) == code) {
            // Keeps the tree's own change signals quiet, so restoring a selection does not set off
            // the handlers of a user's click.
            const QSignalBlocker block(m_tree);
            m_tree->setCurrentItem(*it);
            return;
        }
}

// Without a tree or a current item the result is a default ListNode, so callers must allow for an
// empty code.
ListNode PickerDialog::currentTreeNode(const std::function<bool(const QString &code)> &storedChildren) const
{
    ListNode node;
    const QTreeWidgetItem *item = m_tree ? m_tree->currentItem() : nullptr;
    if (!item)
        return node;
    node.code = TreeNodeCode(item);
    node.caption = item->text(0);
    node.isRoot = !item->parent();
    // storedChildren is asked only when the tree shows no children, which covers nodes whose
    // children have not been loaded into it.
    node.hasChildren = item->childCount() > 0 || (storedChildren && storedChildren(node.code));
    return node;
}

// Works on whatever m_list points to, so a dataset passed to setListDataset is closed and moved to
// the main connection too. Old parameters are cleared so that none outlives its statement.
void PickerDialog::openList(const QString &sql, const QVariantList &params)
{
    m_list->Close();
    m_list->SetConnection(&MainDb());
    m_list->SetSQL(sql);
    m_list->ClearParams();
    m_list->SetParams(params);
    m_list->Open();
}

bool PickerDialog::btSaveClick()
{
    return m_editor && m_editor->save();
}

bool PickerDialog::btPinyinClick()
{
    return m_editor && m_editor->regeneratePinyin();
}

// Inserting and deleting need an attached editor and an open list; otherwise they return false and
// change nothing.
bool PickerDialog::NavigatorInsert()
{
    return m_editor && m_list->Active() && m_list->Append();
}

bool PickerDialog::NavigatorDelete()
{
    return m_editor && m_list->Active() && !m_list->IsEmpty() && m_list->Delete();
}

bool PickerDialog::btOKClick()
{
    // Comes before the checks on the list, so they see it as prepareChoice leaves it.
    if (!prepareChoice())
        return false;
    if (!m_list->Active() || m_list->IsEmpty())
        return false;
    if (!takeChoice(*m_list))
        return false;
    accept();
    // accept ends in done, where canClose may refuse and leave the dialog open. The result is
    // checked so that true means the choice went through.
    return result() == QDialog::Accepted;
}

void PickerDialog::btExitClick()
{
    reject();
}

void PickerDialog::btHelpClick()
{
    ShowMsgBox(this, m_helpText, m_helpCaption, MB_OK | MB_ICONINFORMATION);
}

void PickerDialog::btLayoutClick()
{
    EditGridColumns(*m_grid, objectName());
    afterLayoutEdited();
}

bool PickerDialog::GridDblClick()
{
    if (m_doubleClickBox && !m_doubleClickBox->isChecked())
        return false;
    return btOKClick();
}

// Text in the field means the user has narrowed the list, so Enter chooses; with an empty field it
// only moves the focus on.
void PickerDialog::enterInFilterText()
{
    if (!m_filterText->text().isEmpty())
        btOKClick();
    else
        focusNextChild();
}

// Both accept and reject arrive here, so this is the one place that can hold the dialog open. A
// refusal returns before the base class hides it.
void PickerDialog::done(int result)
{
    if (m_closing)
        return;
    // A message box asked from canClose may deliver another close request; one at a time.
    m_closing = true;
    const bool allowed = canClose(result);
    m_closing = false;
    if (!allowed)
        return;
    // Stored on a cancel too: the page size is a setting of the user, not part of the choice.
    if (m_pager)
        WriteListPageSize(objectName(), m_pager->pageSize());
    QDialog::done(result);
}

void PickerDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter that no control took ends here, so it never presses a button.
    if (isEnter(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Descendants count as well, so the grid's viewport and the cell editors inside it are covered.
bool PickerDialog::inGrid(const QWidget *widget) const
{
    return widget && (widget == m_grid || m_grid->isAncestorOf(widget));
}

// Only the sign matters: 1 and 5 both go one row forward, and zero or less goes one row back.
void PickerDialog::moveRow(int distance)
{
    if (!m_list->Active() || m_list->IsEmpty())
        return;
    if (distance > 0)
        m_list->Next();
    else
        m_list->Prior();
}

bool PickerDialog::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The filter sits on the application and sees the events of all its objects, so the cheap type
    // test comes first.
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonDblClick)
        return QDialog::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    // Leaves other windows alone, such as a message box or another dialog opened on top of this
    // one.
    if (!widget || widget->window() != this)
        return QDialog::eventFilter(watched, event);

    if (type == QEvent::MouseButtonDblClick) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !inGrid(widget))
            return false;
        // Mouse events reach a view's viewport, whose parent is the view. A cell editor's parent
        // is the viewport instead, so the cast fails there and the double click stays with the
        // editor.
        auto *view = qobject_cast<QAbstractItemView *>(widget->parentWidget());
        if (!view || !view->indexAt(mouse->position().toPoint()).isValid())
            return false;
        if (m_doubleClickBox && !m_doubleClickBox->isChecked())
            return false; // the cell is edited instead
        // The choice is read from the current row, so the clicked cell is made current first.
        view->setCurrentIndex(view->indexAt(mouse->position().toPoint()));
        GridDblClick();
        return true;
    }
    return handleKey(widget, static_cast<QKeyEvent *>(event));
}

// Returns true when the key is used up and must not reach the control. The order of the tests sets
// the priority: Escape, plus, the tree's function keys, arrows in the filter, then Enter by
// m_enterRule.
bool PickerDialog::handleKey(QWidget *target, QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        btExitClick();
        return true;
    }
    // Compares the typed text rather than the key code, so the keypad's plus works too. While this
    // is on, a plus cannot be typed into any field of the dialog.
    if (m_plusChooses && event->text() == QLatin1String("+")) {
        btOKClick();
        return true;
    }
    if (m_tree && event->modifiers() == Qt::NoModifier) {
        // Without a filter row F1 is not used up here and goes on to the control.
        if (key == Qt::Key_F1 && m_filterText) {
            m_filterText->setFocus();
            return true;
        }
        if (key == Qt::Key_F2) {
            m_grid->setFocus();
            return true;
        }
        if (key == Qt::Key_F3) {
            m_tree->setFocus();
            return true;
        }
    }

    const bool inFilter = m_filterText && target == m_filterText;
    // The arrows move the list's row while the focus stays in the filter text, so the user can
    // type and pick without leaving it.
    if (inFilter && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        moveRow(key == Qt::Key_Down ? 1 : -1);
        return true;
    }
    // A key a control let through travels on to its containers; only the control itself counts.
    if (!isEnter(event) || target->focusPolicy() == Qt::NoFocus)
        return false;

    // Tested before the filter and the grid, so under this rule Enter chooses from any focusable
    // control, even a button.
    if (m_enterRule == PickerEnter::ChooseAnywhere) {
        btOKClick();
        return true;
    }
    if (inFilter) {
        switch (m_enterRule) {
        case PickerEnter::ChooseWhenFiltered:
            // The paged list decides: a reload of page 1 when paged, else enterInFilterText.
            if (m_pager)
                Q_EMIT m_filterText->returnPressed();
            else
                enterInFilterText();
            return true;
        case PickerEnter::Choose:
            btOKClick();
            return true;
        default:
            return true;
        }
    }
    // Under the other rules Enter in the grid is left to the grid and its cell editors.
    if (inGrid(target)) {
        if (m_enterRule == PickerEnter::Choose) {
            btOKClick();
            return true;
        }
        return false;
    }
    // EnterToNextControl gets the key as a character. If it comes back null the key was used; if
    // it is still '\r', Enter goes on to the control.
    QChar typed(QLatin1Char('\r'));
    EnterToNextControl(this, target, typed, 0);
    return typed.isNull();
}

// Shows an exception of the action in a message box over the window. With no window, or a hidden
// one, nothing is caught and the exception reaches the caller.
void RunGuarded(QWidget *window, const std::function<void()> &action)
{
    if (!window || !window->isVisible()) {
        action();
        return;
    }
    try {
        action();
    } catch (const std::exception &e) {
        ShowMsgBox(window, QString::fromUtf8(e.what()), Session().ProgramTitle, MB_OK | MB_ICONERROR);
    }
}

// Null before there is a main window, which leaves a picker without a parent. window() gives the
// top-level window.
QWidget *PickerOwner()
{
    return MainWindow ? MainWindow->window() : nullptr;
}

} // namespace lumora::core
