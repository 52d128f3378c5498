/*
 * Shows the drugs that are in a promotion scheme, or those that are not, and moves them in or out.
 * Department, scheme, category node, tab and price conditions all feed tbHZClick, which reopens
 * SQL_YP from their current state; the filter text then narrows the open list. A double click or
 * the button for all drugs collects codes and hands them to apply, which writes through the
 * promotion rules and runs tbHZClick again. A change of department refills the schemes first and
 * leaves none chosen, so the list stays closed until one is picked.
 */
#include "members/promotions/promotion_manager.h"

#include "core/dm.h"
#include "members/prices/price_list.h"
#include "members/promotions/promotion_rules.h"
#include "members/promotions/scheme_form.h"
#include "members/promotions/whole_store_form.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSqlQuery>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::members {

namespace {

const QString kFormName = QStringLiteral("FormZpcxManager");
const QString kHint = QStringLiteral("提示：");
const QString kTreeTable = QStringLiteral("BM_YPLB");

// Runs a handler so that no standard exception leaves a Qt slot, since Qt does not support
// exceptions passing through its event loop. db::Abort ends the action without a message and is
// caught first; another std::exception is shown as a warning.
template <class Action>
void guarded(QWidget *window, Action action)
{
    try {
        action();
    } catch (const db::Abort &) {
    } catch (const std::exception &e) {
        core::ShowMsgBox(window, QString::fromUtf8(e.what()), kHint, core::MB_OK | core::MB_ICONWARNING);
    }
}

// No is the default button, and an answer other than Yes counts as a refusal, so a stray Enter
// moves nothing.
bool confirmed(QWidget *window, const QString &question)
{
    return core::ShowMsgBox(window, question, kHint, core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
           == core::IDYES;
}

} // namespace

// The order matters: build creates the grid that defineColumns fills and the tree that
// BuildCodeTree fills. The closing tabChanged stands outside the guarded block, so the button and
// the hint get their texts even when loading fails. No scheme is chosen at that point, so it
// leaves the list closed.
TFormZpcxManager::TFormZpcxManager(QWidget *parent)
    : QWidget(parent), SQL_YP(core::FormDM->MainConnection.get()), m_departments(core::FormDM->MainConnection.get())
{
    setObjectName(kFormName);
    setWindowTitle(QStringLiteral("赠品促销管理"));
    build();
    defineColumns();
    core::PlaceForm(this, QStringLiteral("F"), QStringLiteral("H"));
    if (core::FindFormTab(this) < 0)
        core::AddFormTab(this);
    guarded(this, [this] {
        core::BuildCodeTree(TreeView1, core::kNodeAllRows, QStringLiteral("药品类别"), core::kNodeTopLevel, true, false,
                            kTreeTable);
        ReloadSchemes();
    });
    tabChanged();
}

TFormZpcxManager::~TFormZpcxManager() = default;

void TFormZpcxManager::build()
{
    DBLookupComboboxEh_ZPCX = new QComboBox(this);
    DBLookupComboboxEh_ZPCX->setObjectName(QStringLiteral("DBLookupComboboxEh_ZPCX"));
    DBLookupComboboxEh_ZPCX->setMinimumWidth(180);
    connect(DBLookupComboboxEh_ZPCX, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { tbHZClick(); }); });

    core::OpenDepartmentList(m_departments, false, true, QStringLiteral("ALL"));
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
        DBLookupComboboxEh_BM->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                                       m_departments.FieldByName(QStringLiteral("BM")).AsString());
    // findData returns -1 when there is no "%" entry; qMax turns that into the first department.
    DBLookupComboboxEh_BM->setCurrentIndex(qMax(0, DBLookupComboboxEh_BM->findData(QStringLiteral("%"))));
    // Connected after the list is filled and preset, so that no reload starts while the tree and
    // the price conditions do not exist yet.
    connect(DBLookupComboboxEh_BM, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { ReloadSchemes(); }); });

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("赠品促销方案："), this));
    top->addWidget(DBLookupComboboxEh_ZPCX);
    top->addWidget(new QLabel(QStringLiteral("适用部门："), this));
    top->addWidget(DBLookupComboboxEh_BM);
    // Makes a button, adds it to the row and returns it for callers that keep a pointer. The
    // handler is captured by copy because the click comes long after this call has returned.
    const auto button = [this](QHBoxLayout *row, const QString &caption, const char *name,
                               const std::function<void()> &handler) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        row->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded(this, handler); });
        return b;
    };
    button(top, QStringLiteral("编辑赠品促销方案[&B]"), "bt_ZPCX", [this] { btSchemesClick(); });
    button(top, QStringLiteral("编辑全场打折方案[&B]"), "bt_QCDZ", [this] { btWholeStoreClick(); });
    button(top, QStringLiteral("退出[&E]"), "tb_Exit", [this] { tbExitClick(); });
    top->addStretch();

    TabControl1 = new QTabBar(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    // Adding the first tab makes it current and emits currentChanged. The signal is therefore
    // connected after both tabs are in; tabChanged writes to bt_All and Label_Hint, which are
    // still null here.
    TabControl1->addTab(QStringLiteral("&1.当前方案适用药品"));
    TabControl1->addTab(QStringLiteral("&2.待添加药品"));
    connect(TabControl1, &QTabBar::currentChanged, this, [this] { guarded(this, [this] { tabChanged(); }); });

    ComboBox_Filter = new QComboBox(this);
    ComboBox_Filter->setObjectName(QStringLiteral("ComboBox_Filter"));
    core::FillDrugFilterColumns(ComboBox_Filter);
    Edit_Filter = new QLineEdit(this);
    Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
    // Text typed for one column makes little sense for another, so it is cleared. If there was
    // any, textChanged then lifts the filter through applyFilter.
    connect(ComboBox_Filter, &QComboBox::currentIndexChanged, this, [this] { Edit_Filter->clear(); });
    connect(Edit_Filter, &QLineEdit::textChanged, this, [this] { guarded(this, [this] { applyFilter(); }); });

    auto *conditions = new QHBoxLayout;
    conditions->addWidget(new QLabel(QStringLiteral("过滤(F1)："), this));
    conditions->addWidget(ComboBox_Filter);
    conditions->addWidget(Edit_Filter);
    // The comparison belongs to the row: equal, greater, less. tbHZClick has the same order in its
    // "=", ">", "<", and the two arrays must be changed together.
    const char *const comparisons[] = {"等于", "大于", "小于"};
    for (int row = 0; row < 3; ++row) {
        auto *box = new QComboBox(this);
        box->setObjectName(QStringLiteral("ComboBox_JG%1").arg(row + 1));
        for (const PriceColumn &c : PriceColumns())
            box->addItem(c.caption, c.column);
        box->setCurrentIndex(box->findText(QStringLiteral("零售价")));
        auto *value = new QLineEdit(this);
        value->setObjectName(QStringLiteral("Edit_JG%1").arg(row + 1));
        value->setMaximumWidth(70);
        m_conditionPrice << box;
        m_conditionValue << value;
        conditions->addWidget(box);
        conditions->addWidget(new QLabel(QString::fromUtf8(comparisons[row]), this));
        conditions->addWidget(value);
    }
    button(conditions, QStringLiteral("汇总[&H]"), "tb_HZ", [this] { tbHZClick(); });
    bt_All = button(conditions, QStringLiteral("全部移出[&Y]"), "bt_All", [this] { btAllClick(); });
    conditions->addStretch();

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    // The current item also changes while the tree is being cleared or refilled. Those signals are
    // passed over, as they would reopen the list for nodes that nobody chose.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] {
        guarded(this, [this] {
            QTreeWidgetItem *node = TreeView1->currentItem();
            if (!node || core::TreeRebuilding(TreeView1))
                return;
            core::ExpandCodeTreeNode(TreeView1, TreeView1, core::TreeNodeCode(node), true, kTreeTable);
            tbHZClick();
        });
    });

    DBGridEh1 = new ui::DataGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(&SQL_YP);
    DBGridEh1->setReadOnly(true);
    connect(DBGridEh1, &QAbstractItemView::doubleClicked, this, [this] { guarded(this, [this] { GridDblClick(); }); });
    Label_Hint = new QLabel(this);
    Label_Hint->setObjectName(QStringLiteral("Label_Hint"));

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(DBGridEh1, 1);
    rightLayout->addWidget(Label_Hint);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(TreeView1);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(TabControl1);
    layout->addLayout(conditions);
    layout->addWidget(splitter, 1);
}

void TFormZpcxManager::defineColumns()
{
    struct Column
    {
        const char *field;
        const char *title;
        int width;
    };
    const Column columns[] = {
        {"BM", "药品编码", 80},  {"TM", "药品条码", 110}, {"MC", "药品名称", 140}, {"GG", "规格", 90},
        {"JXMC", "剂型", 50},    {"CDMC", "产地", 50},    {"SCCJ", "生产厂家", 150}, {"PZWH", "批准文号", 120},
        {"JLDW", "单位", 40},    {"JJ", "进价", 60},      {"PFJ", "批发价", 60},    {"LSJ", "零售价", 60},
        {"HYJ", "会员价", 60},
    };
    for (const Column &c : columns)
        DBGridEh1->addColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
    DBGridEh1->columnByField(QStringLiteral("PZWH"))->setVisible(false);
    const std::pair<const char *, const char *> flags[] = {{"ZP_FLAG", "赠品"}, {"DZ_FLAG", "打折"}, {"JF_FLAG", "积分"}};
    for (const auto &[field, title] : flags)
        DBGridEh1->addColumn(QLatin1String(field), QString::fromUtf8(title), 40)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    // Comes after the last addColumn and the hiding of PZWH, so that the layout kept under the
    // form's name meets the full set of columns and has the last word.
    core::ApplyGridLayout(*DBGridEh1, kFormName);
}

QString TFormZpcxManager::DepartmentKey() const
{
    return SchemeDepartmentKey(DBLookupComboboxEh_BM->currentData().toString());
}

// An unknown code leaves the selection as it is. A real change fires the combo's signal, which
// reloads the schemes, so a scheme has to be selected after the department, not before.
void TFormZpcxManager::SelectDepartment(const QString &code)
{
    const int at = DBLookupComboboxEh_BM->findData(code);
    if (at >= 0)
        DBLookupComboboxEh_BM->setCurrentIndex(at);
}

// Unlike SelectDepartment, an unknown code clears the choice: findData gives -1, and the signal
// then closes the list.
void TFormZpcxManager::SelectScheme(const QString &code)
{
    DBLookupComboboxEh_ZPCX->setCurrentIndex(DBLookupComboboxEh_ZPCX->findData(code));
}

void TFormZpcxManager::ReloadSchemes()
{
    {
        // Clearing the combo and adding its first item both move the current index. Without the
        // blocker tbHZClick would run in the middle of the fill, while the scheme query is still
        // being read.
        QSignalBlocker block(DBLookupComboboxEh_ZPCX);
        DBLookupComboboxEh_ZPCX->clear();
        core::FormDM->MainConnection->read(
            QStringLiteral("select BM,MC from BM_ZPCX where BMBM=? and QY_FLAG=? order by BM"),
            {DepartmentKey(), QStringLiteral("T")}, [this](QSqlQuery &q) {
                // The name is shown and the code kept as item data, which is what SelectScheme and
                // tbHZClick look at.
                while (q.next())
                    DBLookupComboboxEh_ZPCX->addItem(db::convert::toText(q.value(1)), db::convert::toText(q.value(0)));
            });
        // Undoes Qt's own choice of the first item, so the user has to pick a scheme deliberately.
        DBLookupComboboxEh_ZPCX->setCurrentIndex(-1);
    }
    // The blocked signals did not reach the list, so it is brought in line by hand; with no scheme
    // chosen this closes it.
    tbHZClick();
}

bool TFormZpcxManager::onFirstTab() const
{
    return TabControl1->currentIndex() == 0;
}

void TFormZpcxManager::tabChanged()
{
    bt_All->setText(onFirstTab() ? QStringLiteral("全部移出[&Y]") : QStringLiteral("全部添加[&T]"));
    Label_Hint->setText(onFirstTab() ? QStringLiteral("双击=>将本品移出当前方案") : QStringLiteral("双击=>将本品添加到当前方案"));
    tbHZClick();
}

// Rebuilds the list from the controls and can be called at any time. Without a node or a scheme it
// closes the dataset, so that the drugs of an earlier choice cannot be moved by mistake.
bool TFormZpcxManager::tbHZClick()
{
    QTreeWidgetItem *node = TreeView1 ? TreeView1->currentItem() : nullptr;
    const QString scheme = DBLookupComboboxEh_ZPCX->currentData().toString();
    if (!node || scheme.isEmpty()) {
        SQL_YP.Close();
        return false;
    }
    PriceListRequest request;
    request.category = core::TreeNodeCode(node);
    const char *const comparisons[] = {"=", ">", "<"};
    // All three rows are handed over as they stand, blank values included; whether a condition
    // counts is left to the code that builds the SQL.
    for (int row = 0; row < 3; ++row)
        request.conditions << PriceCondition{m_conditionPrice.at(row)->currentData().toString(),
                                             QLatin1String(comparisons[row]), m_conditionValue.at(row)->text()};
    request.seeHidden = !core::CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP"));
    core::BusyCursor busy;
    OpenSchemeDrugs(SQL_YP, request, DepartmentKey(), scheme, onFirstTab());
    core::ApplyColumnFormats(*DBGridEh1);
    // The reopened list has to be narrowed again by the text still in the filter box, and the
    // cursor goes to the top after that.
    applyFilter();
    SQL_YP.First();
    return true;
}

void TFormZpcxManager::applyFilter()
{
    core::SearchDrugs(ComboBox_Filter->currentText(), Edit_Filter->text(), SQL_YP, 1);
}

// Writes the given drugs according to the tab: out on the first, into the chosen scheme on the
// second. On failure it returns before the list is reopened, so rows and cursor stay as they were.
bool TFormZpcxManager::apply(const QStringList &drugs)
{
    const QString scheme = DBLookupComboboxEh_ZPCX->currentData().toString();
    try {
        if (onFirstTab())
            RemoveDrugs(*core::FormDM->MainConnection, DepartmentKey(), drugs);
        else
            AssignDrugs(*core::FormDM->MainConnection, DepartmentKey(), scheme, drugs);
    } catch (const std::exception &e) {
        core::ShowMsgBoxWithReason(this, core::kSaveFailed, QString::fromUtf8(e.what()), kHint,
                                   core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    // The drugs moved leave the list; the rest keep their place.
    const int at = SQL_YP.RecNo();
    tbHZClick();
    if (SQL_YP.Active() && !SQL_YP.IsEmpty())
        SQL_YP.SetRecNo(std::min(at, SQL_YP.RecordCount()));
    return true;
}

bool TFormZpcxManager::GridDblClick()
{
    if (!SQL_YP.Active() || SQL_YP.IsEmpty())
        return false;
    if (!confirmed(this, onFirstTab() ? QStringLiteral("您确信要将本品移出当前方案吗?")
                                      : QStringLiteral("您确信要将本品添加到当前方案吗?")))
        return false;
    return apply({SQL_YP.FieldByName(QStringLiteral("BM")).AsString()});
}

bool TFormZpcxManager::btAllClick()
{
    if (!SQL_YP.Active() || SQL_YP.IsEmpty())
        return false;
    if (!confirmed(this, onFirstTab() ? QStringLiteral("您确信要将全部商品移出当前方案吗?")
                                      : QStringLiteral("您确信要将全部商品添加到当前方案吗?")))
        return false;
    QStringList drugs;
    // Codes are read by row number, which leaves the cursor in place for apply to remember. The
    // direction does not matter, as the drugs are written independently of one another.
    const db::Field &code = SQL_YP.FieldByName(QStringLiteral("BM"));
    for (int row = SQL_YP.RecordCount() - 1; row >= 0; --row)
        drugs << SQL_YP.ValueAt(row, code).toString();
    return apply(drugs);
}

void TFormZpcxManager::btSchemesClick()
{
    {
        TFormZL_ZPCX dialog(this);
        ui::runModal(dialog);
    }
    // The dialog may have added, renamed or disabled schemes, so the combo is read again whatever
    // its result. The scheme chosen before is lost.
    ReloadSchemes();
}

void TFormZpcxManager::btWholeStoreClick()
{
    {
        TFormZpcx_All dialog(this);
        ui::runModal(dialog);
    }
    // Read again without asking how the dialog ended, so that the running program works with the
    // stored discount settings.
    core::LoadSystemSettings();
}

void TFormZpcxManager::tbExitClick()
{
    close();
}

// Escape and F1 are dealt with first. The base class gets the key if EnterToNextControl did not
// use it.
void TFormZpcxManager::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        Edit_Filter->setFocus();
        return;
    }
    if (!core::EnterToNextControl(this, *event, 0))
        QWidget::keyPressEvent(event);
}

// Removes the tab that the constructor added; without this the main window would keep an entry for
// a closed form.
void TFormZpcxManager::closeEvent(QCloseEvent *event)
{
    SQL_YP.Close();
    core::RemoveFormTab(this);
    event->accept();
}

// Outside the back office the command is not registered at all, so the window cannot be opened
// there by its name.
void RegisterPromotionWindows(forms::ModuleRegistry &modules)
{
    if (!modules.backOffice())
        return;
    modules.addCommand({QStringLiteral("FZ_ZpcxManager"),
                        [](QWidget *owner) { return core::MenuForm<TFormZpcxManager>(owner); }, {}});
}

} // namespace lumora::members
