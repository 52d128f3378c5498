/*
 * Lets the user pick drugs from a paged list, or find one among the lines of a document. The
 * picker base ties the category tree, the marketing class and the filter to one pager, whose
 * reload asks the derived dialog for its condition and then lets it add data of its own. Ticks
 * live in the caller's code list and are mirrored in a small dataset that feeds the check column,
 * so both must change together. The search dialog works on the caller's line dataset instead: it
 * resolves the typed text to a drug code, moves the dataset to the matching line and, in the
 * counting modes, writes the quantity into it.
 */
#include "core/pickers/choice_yp.h"

#include "core/dm.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/session/messages.h"
#include "core/lists/paging.h"
#include "core/lists/typed_lookups.h"
#include "core/session/session.h"
#include "core/session/texts.h"

#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::core {

namespace {

const char *const kHelpText = "热键：[F1过滤][F2明细][F3药品类别]\r\r成本核算方式：M-移动加权；A-先进先出或批次法；N-不核算";

QPushButton *makeButton(const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one; in the pickers Enter belongs to the picker's enter rule.
    button->setAutoDefault(false);
    return button;
}

// Errors of a reload started by the dialog's own controls end as the message an unhandled error
// would show; they must not unwind through Qt's signal delivery.
template <class Action>
void guarded(QWidget *window, Action action)
{
    try {
        action();
    } catch (const std::exception &e) {
        ShowMsgBox(window, QString::fromUtf8(e.what()), Session().ProgramTitle, MB_OK | MB_ICONERROR);
    }
}

// The order here is the order in the grid. The third value hides a column at first and the fourth
// makes it a check box: YB_FLAG with true, true starts hidden and is checked, while JJ with a
// single true is a hidden plain column.
const DrugGridColumn kStockColumns[] = {
    {"XZ", "选择", false, true},      {"BM", "药品编码"},           {"TM", "药品条码"},
    {"MC", "药品名称"},               {"TYMC", "通用名称"},         {"GG", "规格"},
    {"JXMC", "剂型"},                 {"CDMC", "产地"},             {"SCCJ", "生产厂家"},
    {"PZWH", "批准文号"},             {"JLDW", "单位"},             {"SL", "数量"},
    {"JJ", "进价", true},             {"PFJ", "批发价"},            {"LSJ", "零售价"},
    {"HYJ", "会员价"},                {"P1", "售价一", true},       {"P2", "售价二", true},
    {"P3", "售价三", true},           {"P4", "售价四", true},       {"P5", "售价五", true},
    {"YXFL", "营销分类"},             {"CB_FLAG", "成本核算方式", true},
    {"YB_FLAG", "医保", true, true},  {"SY_FLAG", "首营", true, true},
    {"ZP_FLAG", "赠品", false, true}, {"DZ_FLAG", "打折", false, true},
    {"JF_FLAG", "积分", false, true}, {"JG_FLAG", "监管", true, true},
    {"HWBH", "货位编号", true},       {"JP", "简拼"},
};

} // namespace

// ---- DrugPickerBase --------------------------------------------------------------------------

DrugPickerBase::DrugPickerBase(QWidget *owner, QStringList &codes, bool singleChoice)
    : PickerDialog(owner), m_codes(codes), m_single(singleChoice)
{
}

DrugPickerBase::~DrugPickerBase()
{
    // The list's look-up field reads the ticks; the list goes with the base, after them.
    List().Close();
}

// Runs from the derived constructor's body and not from the base constructor, so that the virtual
// calls made through the pager reach the derived class. Nothing is loaded here on purpose; the
// derived class adds its columns first and then calls loadTree.
void DrugPickerBase::buildCommon()
{
    setWindowState(windowState() | Qt::WindowMaximized);
    setEnterRule(PickerEnter::ChooseWhenFiltered);

    QTreeWidget *tree = addTree();
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *node, QTreeWidgetItem *previous) { treeNodeChanged(node, previous); });

    TopBar()->addWidget(new QLabel(QStringLiteral("营销分类："), this));
    m_class = new QComboBox(this);
    m_class->setObjectName(QStringLiteral("ComboBox_YXFL"));
    FillCategoryFilterCombo(m_class, QStringLiteral("药品营销分类"));
    TopBar()->addWidget(m_class);
    TopBar()->addStretch();
    // Connected after the combo is filled, so that filling it does not start a reload before the
    // paged list below is set up.
    connect(m_class, &QComboBox::currentIndexChanged, this, [this](int index) {
        guarded(this, [this, index] {
            // A failed save of pending changes keeps the list, and with it the class it shows.
            if (ReloadList())
                m_classIndex = index;
            else {
                // Without the blocker, putting the old index back would fire this handler again
                // and start a second reload.
                const QSignalBlocker block(m_class);
                m_class->setCurrentIndex(m_classIndex);
            }
        });
    });

    addPagedList(QStringLiteral("BM_YP"), Settings().ListPageSize[2]);
    FillDrugFilterColumns(FilterColumns());
    Pager()->BuildCondition = [this] { return listCondition(); };
    Pager()->BuildFilter = [](const QString &caption, const QString &text) { return BuildDrugFilter(caption, text); };
    Pager()->AfterReload = [this] { afterReload(); };

    // A row is ticked while its code is in the caller's list; the check column reads it from
    // this mirror of the list.
    m_ticks.AddField(QStringLiteral("YPBM"), db::FieldType::String, 20);
    // XZ holds "T" for each ticked code and there is no row for the others. The look-up matches
    // the list's BM against YPBM here, so a drug shows its check mark exactly while its row exists
    // in this dataset.
    m_ticks.AddField(QStringLiteral("XZ"), db::FieldType::String, 1);
    m_ticks.CreateDataSet();
    // The look-up field is added while the list is closed; the first reload opens the list with it
    // in place.
    List().Close();
    List().AddLookupField(QStringLiteral("XZ"), QStringLiteral("BM"), &m_ticks, QStringLiteral("YPBM"),
                          QStringLiteral("XZ"));

    m_selectAll = makeButton(QStringLiteral("全选(&C)"), this);
    m_clearAll = makeButton(QStringLiteral("全撤(&R)"), this);
    m_selectAll->setEnabled(!m_single);
    m_clearAll->setEnabled(!m_single);
    ButtonBar()->addWidget(m_selectAll);
    ButtonBar()->addWidget(m_clearAll);
    connect(m_selectAll, &QPushButton::clicked, this, [this] { btSelectAllClick(); });
    connect(m_clearAll, &QPushButton::clicked, this, [this] { btClearAllClick(); });
    addLayoutButton();
    addHelpButton(QStringLiteral("帮助[&H]"), QString::fromUtf8(kHelpText), QStringLiteral("提示："));

    ui::DataGrid &grid = *Grid();
    grid.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) { showContextMenu(pos); });
    // ToggleCurrentRow works on the dataset's current record and not on the index received here,
    // so it counts on the click having already made that row current.
    const auto checkClick = [this](const QModelIndex &index) {
        if (!index.isValid() || index.column() >= Grid()->columnCount())
            return;
        if (Grid()->column(index.column()).fieldName().compare(QLatin1String("XZ"), Qt::CaseInsensitive) == 0)
            ToggleCurrentRow();
    };
    connect(&grid, &QAbstractItemView::clicked, this, checkClick);
    // The frozen columns are a view of their own with their own signal, so a check column placed
    // there needs this second connection.
    if (grid.frozenView())
        connect(grid.frozenView(), &QAbstractItemView::clicked, this, checkClick);
}

void DrugPickerBase::addColumns(const DrugGridColumn *columns, int count)
{
    ui::DataGrid &grid = *Grid();
    ui::DataGrid::LayoutUpdate update(grid);
    for (int i = 0; i < count; ++i) {
        const DrugGridColumn &c = columns[i];
        ui::DataGridColumn &column = grid.addColumn(QString::fromLatin1(c.field), QString::fromUtf8(c.title));
        column.setVisible(!c.hidden);
        // These values have to match the "T" that tick() writes into the mirror, or a ticked row
        // would not show as checked.
        if (c.check)
            column.setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }
    if (ui::DataGridColumn *check = grid.columnByField(QStringLiteral("XZ")))
        check->setReadOnly(true); // ticked by a click, never typed
}

// Only ever hides: with multiple choice the column keeps the visibility its layout gave it.
void DrugPickerBase::hideCheckColumnWhenSingle()
{
    if (ui::DataGridColumn *check = Grid()->columnByField(QStringLiteral("XZ"))) {
        if (m_single)
            check->setVisible(false);
    }
}

// An edited layout may have made the check column visible again, which single choice does not
// allow.
void DrugPickerBase::afterLayoutEdited()
{
    hideCheckColumnWhenSingle();
}

// The tree comes first because the list condition reads the category from its current node. The
// reload is explicit since treeNodeChanged ignores selections made while the tree is being
// rebuilt.
void DrugPickerBase::loadTree()
{
    BuildCodeTree(Tree(), kNodeAllRows, QStringLiteral("药品类别"), kNodeTopLevel, true, false,
                  QStringLiteral("BM_YPLB"));
    ReloadList();
}

// No current node, or one without a code, counts as all categories.
QString DrugPickerBase::CurrentCategory() const
{
    const QString code = TreeNodeCode(Tree() ? Tree()->currentItem() : nullptr);
    return code.isEmpty() ? kNodeAllRows : code;
}

void DrugPickerBase::treeNodeChanged(QTreeWidgetItem *node, QTreeWidgetItem *previous)
{
    if (!node || TreeRebuilding(Tree()))
        return;
    // The previous category is kept as a code and not as a pointer, so going back to it does not
    // depend on the tree item surviving the expansion below.
    const QString before = TreeNodeCode(previous);
    guarded(this, [this, node, before] {
        ExpandCodeTreeNode(Tree(), Tree(), TreeNodeCode(node), true, QStringLiteral("BM_YPLB"));
        // When the reload is refused the old rows stay, so the tree goes back to the node they
        // belong to. The first selection has no previous node and nothing to return to.
        if (!ReloadList() && !before.isEmpty())
            reselectTreeNode(before);
    });
}

// False means the old rows are still listed. The tree and the class combo rely on this to restore
// the selection that matches them.
bool DrugPickerBase::ReloadList()
{
    return Pager()->reloadFirstPage();
}

// The caller's list decides what is ticked; the mirror dataset only serves the display.
bool DrugPickerBase::isTicked(const QString &code) const
{
    return m_codes.contains(code);
}

void DrugPickerBase::tick(const QString &code)
{
    // Skipping codes already present keeps the caller's list free of duplicates and leaves a
    // ticked drug at its first position.
    if (code.isEmpty() || isTicked(code))
        return;
    m_codes.append(code);
    m_ticks.Append();
    m_ticks.FieldByName(QStringLiteral("YPBM")).SetAsString(code);
    m_ticks.FieldByName(QStringLiteral("XZ")).SetAsString(QStringLiteral("T"));
    m_ticks.Post();
}

// Locate and Delete repeat until no row matches, so no leftover mirror row can keep the box
// checked.
void DrugPickerBase::untick(const QString &code)
{
    m_codes.removeAll(code);
    while (m_ticks.Locate(QStringLiteral("YPBM"), {code}))
        m_ticks.Delete();
}

// A tick changes the mirror and not the list's own rows, so the grid has to be told to redraw. The
// frozen view has a separate viewport and needs its own update.
void DrugPickerBase::repaintGrid()
{
    Grid()->viewport()->update();
    if (Grid()->frozenView())
        Grid()->frozenView()->viewport()->update();
}

void DrugPickerBase::ToggleCurrentRow()
{
    db::Dataset &list = List();
    if (m_single || !list.Active() || list.IsEmpty())
        return;
    const QString code = list.FieldByName(QStringLiteral("BM")).AsString();
    if (isTicked(code))
        untick(code);
    else
        tick(code);
    repaintGrid();
}

// Walks the loaded rows by index, so the current record plays no part, and redraws once at the
// end. Ticks on drugs outside the loaded rows are not touched.
void DrugPickerBase::forEachListedCode(const std::function<void(const QString &)> &action)
{
    db::Dataset &list = List();
    if (!list.Active())
        return;
    const db::Field &code = list.FieldByName(QStringLiteral("BM"));
    for (int row = 0; row < list.RecordCount(); ++row)
        action(db::convert::toText(list.ValueAt(row, code)));
    repaintGrid();
}

// Drugs already ticked keep their place: with B ticked and A, B, C listed, the caller's list
// becomes B, A, C.
void DrugPickerBase::btSelectAllClick()
{
    forEachListedCode([this](const QString &code) { tick(code); });
}

// Only listed codes go: with X, A, B ticked and A, B listed, X remains.
void DrugPickerBase::btClearAllClick()
{
    forEachListedCode([this](const QString &code) { untick(code); });
}

// With single choice the toggle does nothing and the two buttons are disabled, so the current row
// normally supplies the one code. It is added to the caller's list, which is where callers find
// the choice. An empty code gives false.
bool DrugPickerBase::takeChoice(db::Dataset &list)
{
    // Ticked rows are the choice; the current row counts only when nothing is ticked.
    if (m_codes.isEmpty()) {
        const QString code = list.FieldByName(QStringLiteral("BM")).AsString();
        if (!code.isEmpty())
            m_codes.append(code);
    }
    if (m_codes.isEmpty())
        return false;
    // The picker's result carries just the first code; several choices are read from the caller's
    // list.
    setResult(m_codes.first(), {});
    return true;
}

void DrugPickerBase::showContextMenu(const QPoint &pos)
{
    db::Dataset &list = List();
    if (!list.Active() || list.IsEmpty() || list.FieldByName(QStringLiteral("BM")).AsString().isEmpty())
        return;
    QMenu menu(this);
    const struct
    {
        const char *caption;
        DrugHistory which;
    } items[] = {
        {"采购记录(&J)", DrugHistory::Purchases},   {"销售记录(&X)", DrugHistory::Sales},
        {"借出记录(&C)", DrugHistory::LentOut},     {"借入记录(&R)", DrugHistory::BorrowedIn},
        {"库存分布(&F)", DrugHistory::StockDistribution},
    };
    for (const auto &item : items) {
        const DrugHistory which = item.which;
        menu.addAction(QString::fromUtf8(item.caption), this, [this, which] { ShowHistory(which); });
    }
    // For a scroll area the requested position is in viewport coordinates, hence the mapping
    // through the viewport. The call blocks until the menu closes, so the menu can live on the
    // stack.
    menu.exec(Grid()->viewport()->mapToGlobal(pos));
}

void DrugPickerBase::ShowHistory(DrugHistory which)
{
    db::Dataset &list = List();
    if (!list.Active() || list.IsEmpty())
        return;
    const QString code = list.FieldByName(QStringLiteral("BM")).AsString();
    if (code.isEmpty())
        return;
    // Tested here and not in the menu, so that a direct call obeys it too; the menu entry stays
    // visible and does nothing.
    if (which == DrugHistory::Purchases && Settings().CostHidden)
        return;
    // Capturing by reference is fine because guarded runs the action before it returns.
    guarded(this, [&] { OpenDrugHistory(which, code, list.FieldByName(QStringLiteral("MC")).AsString()); });
}

namespace {

// Holds the one factory for the whole program. Being a local static it is created on first use, so
// installing a factory does not depend on the order of static initialisation.
DrugHistoryWindowFactory &drugHistoryFactory()
{
    static DrugHistoryWindowFactory factory;
    return factory;
}

} // namespace

// Replaces any earlier factory; an empty one brings back the message that the feature is
// unavailable.
void SetDrugHistoryWindowFactory(DrugHistoryWindowFactory factory)
{
    drugHistoryFactory() = std::move(factory);
}

void OpenDrugHistory(DrugHistory which, const QString &drug, const QString &name)
{
    const DrugHistoryWindowFactory &factory = drugHistoryFactory();
    if (!factory) {
        // Indexed by the enum value, so the order must follow DrugHistory: StockDistribution is 4
        // and takes the fifth caption.
        static const char *const captions[] = {"采购记录", "销售记录", "借出记录", "借入记录", "库存分布"};
        ShowMsgBox(PickerOwner(), UnavailableFeatureText(QString::fromUtf8(captions[int(which)])), QStringLiteral("提示"),
                   MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The factory hands over ownership and the dialog is deleted here after it closes, so it must
    // not delete itself on close. A null result opens nothing.
    std::unique_ptr<QDialog> dialog(factory(which, drug, name));
    if (dialog)
        ui::runModal(*dialog);
}

// ---- TFormChoiceYP_KC ------------------------------------------------------------------------

TFormChoiceYP_KC::TFormChoiceYP_KC(QWidget *owner, const TChoiceYP_KC &choice, QStringList &codes)
    : DrugPickerBase(owner, codes, choice.SingleChoice == QLatin1String("1")), m_choice(choice)
{
    // The order of these steps matters. The object name is the key for the grid layout, and the
    // caller's list is emptied so that it starts in step with the empty tick mirror. Price columns
    // and the check column are settled after the layout, so they have the last word on visibility.
    // Loading comes last because it calls listCondition and afterReload, which use m_choice and
    // m_sums.
    setObjectName(QStringLiteral("FormChoiceYP_KC"));
    setWindowTitle(QStringLiteral("药品选择"));
    codes.clear();
    buildCommon();
    PrepareStockSums(m_sums, List());
    addColumns(kStockColumns, int(std::size(kStockColumns)));
    Grid()->setReadOnly(true);
    ApplyGridLayout(*Grid(), objectName(), StockDrugHiddenColumns(m_choice));
    ShowPriceColumns(*Grid(), StockDrugPriceColumn(m_choice) + QStringLiteral(",LSJ"));
    hideCheckColumnWhenSingle();
    loadTree();
}

// Called for each reload, so it reads the tree and the combo as they stand at that moment.
SqlCondition TFormChoiceYP_KC::listCondition()
{
    return StockDrugCondition(CurrentCategory(), m_choice, MarketingClassCombo()->currentText());
}

// Runs through the pager's AfterReload, so the sums are fetched for the rows just listed.
void TFormChoiceYP_KC::afterReload()
{
    LoadStockSums(m_sums, List(), m_choice);
}

// ---- TFormShowYP -----------------------------------------------------------------------------

TFormShowYP::TFormShowYP(QWidget *owner, db::Dataset &query) : PickerDialog(owner)
{
    setObjectName(QStringLiteral("FormShowYP"));
    setWindowTitle(QStringLiteral("<<药品资料>>选择"));
    setListDataset(&query);
    setEnterRule(PickerEnter::ChooseAnywhere);
    setButtonCaptions(QStringLiteral("选中(&O)"), QStringLiteral("退出(&E)"));
    setStatusText(QStringLiteral(" 双击.回车或+ =>选中  Esc=>退出"));
    Grid()->setReadOnly(true);
    const struct
    {
        const char *field;
        int characters;
    } widths[] = {{"BM", 10}, {"MC", 30}, {"GG", 10}, {"CDMC", 10}, {"SCCJ", 30}, {"JLDW", 4}};
    // A caller's query need not have all of these fields; a missing column is skipped.
    for (const auto &w : widths)
        if (ui::DataGridColumn *column = Grid()->columnByField(QString::fromLatin1(w.field)))
            column->setCharacters(w.characters);
    resize(760, 400);
}

// ---- TFormSearchYP ---------------------------------------------------------------------------

TFormSearchYP::TFormSearchYP(QWidget *owner, db::Dataset &lines, int mode)
    : QDialog(owner), m_lines(lines), m_mode(mode), m_found(FormDM ? FormDM->MainConnection.get() : nullptr)
{
    // Mode 1 counts stock and mode 2 checks scanned goods. In other modes the batch and quantity
    // edits are not created and their pointers stay null, which bind() and the key handling test
    // for.
    setObjectName(QStringLiteral("FormSearchYP"));
    setWindowTitle(mode == 2 ? QStringLiteral("扫码复核") : QStringLiteral("搜索药品"));
    setModal(true);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(mode == 2 ? QStringLiteral("药品条码(F1)：") : QStringLiteral("药品名称(F1)："), this), 0, 0);
    auto *entry = new QHBoxLayout;
    m_drug = new QLineEdit(this);
    m_drug->setObjectName(QStringLiteral("Edit_YP"));
    auto *choose = new QToolButton(this);
    choose->setText(QStringLiteral("…"));
    // Without focus of its own, the button does not pull the focus out of the drug entry, so
    // clicking it does not first look up half-typed text.
    choose->setFocusPolicy(Qt::NoFocus);
    entry->addWidget(m_drug, 1);
    entry->addWidget(choose);
    grid->addLayout(entry, 0, 1);
    m_name = new QLabel(this);
    grid->addWidget(m_name, 1, 1);
    if (mode == 1 || mode == 2) {
        grid->addWidget(new QLabel(QStringLiteral("生产批号："), this), 2, 0);
        m_batch = new QLineEdit(this);
        m_batch->setReadOnly(true);
        m_batch->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(m_batch, 2, 1);
        grid->addWidget(new QLabel(mode == 1 ? QStringLiteral("实盘数量(F2)：") : QStringLiteral("复核数量(F2)："), this),
                        3, 0);
        m_quantity = new QLineEdit(this);
        m_quantity->setObjectName(QStringLiteral("Edit_SL"));
        grid->addWidget(m_quantity, 3, 1);
        bind(false);
    }

    m_search = new QPushButton(QStringLiteral("从开始处搜索[&S]"), this);
    auto *exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    // With auto-default off, Enter on a focused button is passed on to the dialog, where it moves
    // to the next field.
    for (QPushButton *b : {m_search, exit})
        b->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_search);
    buttons->addWidget(exit);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(choose, &QToolButton::clicked, this, [this] { guarded(this, [this] { btChooseClick(); }); });
    connect(m_search, &QPushButton::clicked, this, [this] { btSearchClick(); });
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires for typing but not for setText, so filling in a found code does not reset
    // the search. Typing makes the shown name and the search position obsolete.
    connect(m_drug, &QLineEdit::textEdited, this, [this] {
        m_name->clear();
        m_fromStart = true;
        m_search->setText(QStringLiteral("从开始处搜索[&S]"));
    });
    m_drug->installEventFilter(this);
    if (m_quantity)
        m_quantity->installEventFilter(this);
}

// Turns the entry's text into one drug and replaces it with the drug's code. Typed text may be a
// code, a barcode or initials; after the picker only a code is accepted, so that it cannot match
// another drug's barcode or initials.
void TFormSearchYP::Edit_YPExit(bool codeOnly)
{
    const QString text = m_drug->text().trimmed();
    if (text.isEmpty())
        return;
    // A scan of any length finds nothing rather than failing as a filter text would.
    const SqlCondition found = TypedDrugQuery(
        MainDb().dialect(), text, codeOnly ? unsigned(TypedCode) : unsigned(TypedCode | TypedBarcode | TypedInitials),
        false);
    m_found.Close();
    // The connection may have been null when the dialog was constructed, so it is set at the first
    // lookup if needed.
    if (!m_found.GetConnection())
        m_found.SetConnection(&MainDb());
    m_found.SetSQL(found.sql);
    m_found.ClearParams();
    m_found.SetParams(found.params);
    m_found.Open();
    if (m_found.IsEmpty()) {
        ShowMsgBox(this, NoneMatching(QStringLiteral("药品")), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        m_drug->clear();
        m_name->clear();
        m_drug->setFocus();
        return;
    }
    if (PickDrugRow(m_found))
        return;
    // findLine compares codes, so typed barcodes or initials must be replaced here. setText also
    // clears the modified flag, so leaving the entry again does not repeat the lookup.
    m_drug->setText(m_found.FieldByName(QStringLiteral("BM")).AsString());
    m_name->setText(m_found.FieldByName(QStringLiteral("MC")).AsString());
    m_fromStart = true;
    m_search->setText(QStringLiteral("从开始处搜索[&S]"));
    // Success has already bound the quantity inside the search; this call is what unbinds it on
    // failure, so that a count cannot go into the line of the previous drug.
    if (m_mode == 1 || m_mode == 2)
        bind(btSearchClick());
}

void TFormSearchYP::btChooseClick()
{
    // The list carries the options in and the chosen codes out; the first code is used.
    QStringList items{QString(), QStringLiteral("0")};
    if (!ChooseDrugs(items) || items.isEmpty())
        return;
    m_drug->setText(items.first());
    Edit_YPExit(true);
}

// Returns a 0-based row, or -1 when nothing matches, the lines are closed or they have no YPBM
// field. The match is on the exact code.
int TFormSearchYP::findLine(int from) const
{
    const db::Field *drug = m_lines.FindField(QStringLiteral("YPBM"));
    if (!drug || !m_lines.Active())
        return -1;
    const QString code = m_drug->text().trimmed();
    for (int row = qMax(0, from); row < m_lines.RecordCount(); ++row)
        if (db::convert::toText(m_lines.ValueAt(row, *drug)) == code)
            return row;
    return -1;
}

bool TFormSearchYP::btSearchClick()
{
    if (m_drug->text().trimmed().isEmpty()) {
        ShowMsgBox(this, QStringLiteral("请先选择药品！"), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return false;
    }
    const bool fromStart = m_fromStart;
    // RecNo counts from 1 and findLine from 0, so passing RecNo starts just after the current
    // line: on the third line RecNo is 3, which is the index of the fourth.
    int row = findLine(fromStart ? 0 : m_lines.RecNo());
    if (row < 0 && !fromStart
        && ShowMsgBox(this, QStringLiteral("已到结尾，没有搜索到该药品。是否从开始处搜索？"), QStringLiteral("提示："),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               == IDYES)
        row = findLine(0);
    // A failed search from the top clears the entry for another drug. A failed search onward keeps
    // it, and the next click starts from the top.
    if (row < 0) {
        if (fromStart) {
            ShowMsgBox(this, QStringLiteral("没有搜索到该药品！"), QStringLiteral("提示："), MB_OK | MB_ICONINFORMATION);
            m_drug->clear();
            m_name->clear();
            m_drug->setFocus();
        }
        m_fromStart = true;
        m_search->setText(QStringLiteral("从开始处搜索[&S]"));
        return false;
    }
    // Moves the caller's dataset itself, and has to happen before bind(), which reads batch and
    // quantity from the current line.
    m_lines.SetRecNo(row + 1);
    m_fromStart = false;
    m_search->setText(QStringLiteral("搜索下一处[&N]"));
    if (m_mode == 1 || m_mode == 2)
        bind(true);
    return true;
}

// Ties the quantity edit to SPSL in mode 1 or FHSL in mode 2 of the current line. If the lines
// lack that field, m_bound stays empty and the edit is disabled. Setting the text clears the
// modified flag, so a value merely shown is not written back.
void TFormSearchYP::bind(bool bound)
{
    if (!m_quantity)
        return;
    m_bound = bound ? (m_mode == 1 ? QStringLiteral("SPSL") : QStringLiteral("FHSL")) : QString();
    const db::Field *quantity = bound ? m_lines.FindField(m_bound) : nullptr;
    const db::Field *batch = bound ? m_lines.FindField(QStringLiteral("SCPH")) : nullptr;
    if (bound && !quantity)
        m_bound.clear();
    m_batch->setText(batch ? batch->AsString() : QString());
    m_quantity->setText(quantity ? quantity->DisplayText() : QString());
    m_quantity->setEnabled(!m_bound.isEmpty());
}

void TFormSearchYP::Edit_SLExit()
{
    if (!m_bound.isEmpty() && m_quantity->isModified()) {
        // The line stays in edit; the document posts and saves it.
        guarded(this, [this] { m_lines.FieldByName(m_bound).SetText(m_quantity->text().trimmed()); });
        // Cleared even when the value was rejected, so the same text is not written a second time.
        m_quantity->setModified(false);
    }
    // Returns to the drug entry with its text selected, so the next scan or typed code replaces
    // it.
    m_drug->setFocus();
    m_drug->selectAll();
}

bool TFormSearchYP::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_drug && m_drug->isModified()) {
            // Cleared before the lookup, because a message box or picker opened by it moves the
            // focus again and would otherwise start a second lookup.
            m_drug->setModified(false);
            guarded(this, [this] { Edit_YPExit(false); });
        } else if (watched == m_quantity) {
            Edit_SLExit();
        }
    }
    // The event still goes on to the edit, which needs it for its own focus handling.
    return QDialog::eventFilter(watched, event);
}

void TFormSearchYP::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        m_drug->setFocus();
        return;
    case Qt::Key_F2:
        // Does nothing without a quantity field or while no line is bound.
        if (m_quantity && m_quantity->isEnabled())
            m_quantity->setFocus();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Moving the focus is what triggers the work: the field being left gets a FocusOut, and
        // eventFilter then looks up the drug or writes the quantity.
        focusNextChild();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace lumora::core
