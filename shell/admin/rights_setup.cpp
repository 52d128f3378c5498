/*
 * Edits the rights of one employee or one permission group as four key lists: menus, documents,
 * departments and others. Choosing a node in the left tree loads that row into SQL_ZB, and
 * fillPages turns its stored strings into ticks; saving joins the ticks back into strings and
 * applies the row. m_subject links the steps: while it is empty, the save and the group update do
 * nothing. btUpdateClick is a separate step that copies a group's stored rights to its employees,
 * so the group must be saved first. The second dialog maintains the list of groups itself.
 */
#include "shell/admin/rights_setup.h"

#include "core/session/texts.h"
#include "shell/admin/tool_buttons.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "platform/ui/tree_view.h"
#include "shell/main/main_window.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSplitter>
#include <QSqlQuery>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::shell {

namespace {

using core::JoinRightsKeys;
using core::RightsContain;
using ui::TMyTreeView;

// Item data of the subject tree: a group code, a department code, or an employee code behind
// kEmployeePrefix.
constexpr int kKeyRole = Qt::UserRole;
// Set on a department node once its children have been loaded, so that they are added a single
// time.
constexpr int kExpandedRole = Qt::UserRole + 1;
// Departments and employees share one tree and may have equal codes. The prefix keeps the keys
// apart: employee 01 has the key "@@01", department 01 has "01".
const QString kEmployeePrefix = QStringLiteral("@@");
const QString kCaption = QStringLiteral("提示");

// Kinds that have no catalogued header table, or whose rights predate it.
const DocumentKindRow kFixedKinds[] = {
    {QStringLiteral("QCKCD"), QStringLiteral("期初库存单")},
    {QStringLiteral("QCWLD"), QStringLiteral("期初往来单")},
    {QStringLiteral("QCKMD"), QStringLiteral("期初科目单")},
    {QStringLiteral("JZPZ"), QStringLiteral("记帐凭证(单)")},
    {QStringLiteral("SYQYSPB"), QStringLiteral("首营企业审批表")},
    {QStringLiteral("SYPZSPB"), QStringLiteral("首营品种审批表")},
    {QStringLiteral("GHFZZSPB"), QStringLiteral("购货方资质审批表")},
    {QStringLiteral("TSTZD"), QStringLiteral("药品停售通知单")},
    {QStringLiteral("JTTZD"), QStringLiteral("药品解除停售通知单")},
    {QStringLiteral("YPYSD"), QStringLiteral("药品运输单")},
};

// The position gives the digit stored in a document right: title i belongs to digit i + 1. 审核权
// stands at index 5, so it is digit 6, field QX6 and, for the kind JZPZ, the key "JZPZ6".
// Reordering the titles would relabel rights that are already stored.
const char *const kActionTitles[] = {"查看权", "新增权", "删除权", "导出权", "打印权", "审核权", "反审权"};

// The tick field for one action: digit 3 gives "QX3". The document grid's columns and
// ClientDataSet1's fields both take their names from here, so they stay matched.
QString flagField(int digit)
{
    return QStringLiteral("QX%1").arg(digit);
}

QString textOf(const QSqlQuery &q, int column)
{
    return q.value(column).toString();
}

QString fieldText(const db::Dataset &ds, const char *name)
{
    return ds.FieldByName(QLatin1String(name)).AsString();
}

// Tests each node by itself: a ticked child is collected even when its parent is not ticked, and a
// ticked parent does not bring in its children.
QStringList checkedKeys(const TMyTreeView &tree)
{
    QStringList keys;
    for (QTreeWidgetItem *node : tree.AllNodes())
        if (TMyTreeView::IsNodeChecked(node))
            keys << TMyTreeView::NodeKey(node);
    return keys;
}


} // namespace

// The entries shown under the "POS" node of the menu page. Their keys are stored in QX_CD next to
// the menu object names, so they must differ from those names, and a changed key no longer matches
// rights saved earlier.
const std::vector<CounterMenuEntry> &CounterMenuEntries()
{
    static const std::vector<CounterMenuEntry> entries = {
        {"QT_XS", "前台销售"},   {"QT_TH", "前台退货"},   {"QT_JB", "前台交班"},   {"QT_XSMX", "销售明细"},
        {"QT_HYGL", "会员管理"}, {"QT_XGMM", "修改密码"}, {"QT_SCXZ", "上传下载"}, {"QT_CSPZ", "参数配置"},
    };
    return entries;
}

// Cuts a trailing accelerator: "文件(&F)" becomes "文件". A caption without "(&" gives -1, and one
// that starts with it gives 0; both come back whole, so the node text never ends up empty through
// the cut.
QString MenuNodeText(const QString &caption)
{
    const qsizetype accelerator = caption.indexOf(QStringLiteral("(&"));
    return accelerator > 0 ? caption.left(accelerator) : caption;
}

// Builds the rows of the document page: first the catalogued header tables in ID order, then those
// fixed kinds the catalogue did not supply. The kind is the table name without its "_ZB" ending,
// and it becomes the first part of each document right's key.
QList<DocumentKindRow> DocumentKindRows(db::Connection &conn)
{
    QList<DocumentKindRow> rows;
    QSet<QString> kinds;
    // A non-null empty text: a null one binds as NULL and "<>" would match nothing.
    QSqlQuery q = conn.query(QStringLiteral("select TableName,BillName from GG_TB_ZB where BillName<>? order by ID"),
                             {QStringLiteral("")});
    while (q.next()) {
        QString kind = textOf(q, 0);
        // "ABC_ZB" and "abc_zb" both lose three characters; a name without the ending is used as
        // it is.
        if (kind.endsWith(QLatin1String("_ZB"), Qt::CaseInsensitive))
            kind.chop(3);
        // Kinds are compared in upper case, so "ABC" and "abc" count as one and the row with the
        // lower ID wins. The winner keeps its own spelling. A table named just "_ZB" leaves an
        // empty kind and is passed over.
        if (kind.isEmpty() || kinds.contains(kind.toUpper()))
            continue;
        kinds.insert(kind.toUpper());
        rows << DocumentKindRow{kind, textOf(q, 1)};
    }
    // The set holds upper-case kinds and the fixed ones are looked up unchanged, so new entries in
    // kFixedKinds must be written in upper case or they could appear twice.
    for (const DocumentKindRow &fixed : kFixedKinds)
        if (!kinds.contains(fixed.kind))
            rows << fixed;
    return rows;
}

// ---- TFormSetupQX ------------------------------------------------------------------------------

TFormSetupQX::TFormSetupQX(QWidget *owner)
    : QWidget(owner), SQL_ZB(core::FormDM->MainConnection.get()), SQL_GG_QX(core::FormDM->MainConnection.get()),
      SQL_BM_QXZ(core::FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("FormSetupQX"));
    setWindowTitle(QStringLiteral("操作权限设置"));
    // The owner may be the main window itself or something inside another window; the second
    // attempt goes through the application's main window. m_main can still be null afterwards, so
    // its users test it.
    m_main = qobject_cast<TFormMain *>(owner);
    if (!m_main && core::MainWindow)
        m_main = qobject_cast<TFormMain *>(core::MainWindow->window());

    // Ticks and chosen groups stay in memory until the save names what it writes.
    for (db::Dataset *ds : {&SQL_ZB, &SQL_GG_QX, &SQL_BM_QXZ})
        ds->SetCachedUpdates(true);
    SQL_GG_QX.SetSQL(QStringLiteral("select * from GG_QX order by BM"));
    // The rows are the fixed list of other rights, and this page may only tick them. Aborting here
    // and in BeforeDelete keeps the grid from adding or removing rows.
    SQL_GG_QX.BeforeInsert = [](db::Dataset &) { throw db::Abort(); };
    SQL_GG_QX.BeforeDelete = [](db::Dataset &) { throw db::Abort(); };
    SQL_GG_QX.Open();
    SQL_GG_QX.FieldByName(QStringLiteral("MC")).SetReadOnly(true);
    buildDocumentList();

    // Left: the mode and the subjects.
    auto *modeBox = new QGroupBox(QStringLiteral("操作类型"), this);
    modeBox->setObjectName(QStringLiteral("RadioGroup1"));
    RadioEmployees = new QRadioButton(QStringLiteral("设置员工权限"), modeBox);
    RadioGroups = new QRadioButton(QStringLiteral("设置权限组权限"), modeBox);
    m_modes = new QButtonGroup(this);
    // The button ids are the Mode values.
    m_modes->addButton(RadioEmployees, Employees);
    m_modes->addButton(RadioGroups, Groups);
    RadioEmployees->setChecked(true);
    auto *modeLayout = new QVBoxLayout(modeBox);
    modeLayout->addWidget(RadioEmployees);
    modeLayout->addWidget(RadioGroups);

    tv = new QTreeWidget(this);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderHidden(true);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(modeBox);
    leftLayout->addWidget(tv, 1);

    // Right: the pages and what acts on them.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    MyTreeView1 = new TMyTreeView(PageControl1);
    MyTreeView1->setObjectName(QStringLiteral("MyTreeView1"));
    DBGridEh1 = new ui::DataGrid(PageControl1);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    MyTreeView2 = new TMyTreeView(PageControl1);
    MyTreeView2->setObjectName(QStringLiteral("MyTreeView2"));
    DBGridEh2 = new ui::DataGrid(PageControl1);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    PageControl1->addTab(MyTreeView1, QStringLiteral("菜单"));
    PageControl1->addTab(DBGridEh1, QStringLiteral("单据"));
    PageControl1->addTab(MyTreeView2, QStringLiteral("部门"));
    PageControl1->addTab(DBGridEh2, QStringLiteral("其它"));
    {
        ui::DataGrid::LayoutUpdate update(*DBGridEh1);
        DBGridEh1->addColumn(QStringLiteral("DJMC"), QStringLiteral("单据类型"), 160).setReadOnly(true);
        // Column and title come from the same digit, so QX1 stands under 查看权 and QX7 under 反审权.
        for (int digit = 1; digit <= 7; ++digit)
            DBGridEh1->addColumn(flagField(digit), QString::fromUtf8(kActionTitles[digit - 1]), 56)
                .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }
    {
        ui::DataGrid::LayoutUpdate update(*DBGridEh2);
        DBGridEh2->addColumn(QStringLiteral("XZ"), QStringLiteral("选择"), 40)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        DBGridEh2->addColumn(QStringLiteral("MC"), QStringLiteral("名称"), 240).setReadOnly(true);
    }

    Label_QXZ = new QLabel(QStringLiteral("当前员工所属权限组："), this);
    DBLookupComboboxEh_QXZ = new QComboBox(this);
    DBLookupComboboxEh_QXZ->setObjectName(QStringLiteral("DBLookupComboboxEh_QXZ"));
    DBLookupComboboxEh_QXZ->setMinimumWidth(160);
    btUpdate = new QPushButton(QStringLiteral("更新当前权限组所属员工权限[&G]"), this);
    btUpdate->setObjectName(QStringLiteral("btUpdate"));
    CheckBox1 = new QCheckBox(QStringLiteral("同时更新部门权限"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    btSelectALL = new QPushButton(QStringLiteral("全选"), this);
    btSelectALL->setObjectName(QStringLiteral("btSelectALL"));
    btUnSelect = new QPushButton(QStringLiteral("全撤"), this);
    btUnSelect->setObjectName(QStringLiteral("btUnSelect"));
    core::SetControlTag(btSelectALL, 1);
    core::SetControlTag(btUnSelect, 2);

    auto *groupRow = new QHBoxLayout;
    groupRow->addWidget(Label_QXZ);
    groupRow->addWidget(DBLookupComboboxEh_QXZ);
    groupRow->addWidget(btUpdate);
    // Hidden widgets take no room, so the check box stands 30 pixels after whichever is shown.
    groupRow->addSpacing(30);
    groupRow->addWidget(CheckBox1);
    groupRow->addStretch();
    groupRow->addWidget(btSelectALL);
    groupRow->addWidget(btUnSelect);

    tbSave = textToolButton(this, QStringLiteral("保存[&S]"), "tbSave");
    tbQXZ = textToolButton(this, QStringLiteral("权限组"), "tbQXZ");
    tbExit = textToolButton(this, QStringLiteral("退出[&E]"), "tbExit");
    auto *tools = new QHBoxLayout;
    tools->addWidget(tbSave);
    tools->addWidget(tbQXZ);
    tools->addWidget(tbExit);
    tools->addStretch();

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(PageControl1, 1);
    rightLayout->addLayout(groupRow);

    auto *splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(splitter, 1);

    // idClicked comes from clicks and not from setChecked, which is why SetMode and the end of
    // this constructor call RadioGroup1Click themselves.
    connect(m_modes, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
    connect(tv, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) { tvChange(current); });
    // A click anywhere on a node opens it, not just one on the arrow. For a department this leads
    // to itemExpanded below and so to the loading of its children.
    connect(tv, &QTreeWidget::itemClicked, this, [](QTreeWidgetItem *node) { node->setExpanded(true); });
    // Group nodes and employee nodes have no children to load; only department keys get through.
    connect(tv, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *node) {
        if (CurrentMode() != Groups && !node->data(0, kKeyRole).toString().startsWith(kEmployeePrefix))
            core::RunGuarded(this, [&] { addDepartmentChildren(node); });
    });
    // activated: the user's choices only, never the combo being set from a row.
    connect(DBLookupComboboxEh_QXZ, &QComboBox::activated, this,
            [this](int index) { DBLookupComboboxEh_QXZKeyValueChanged(index); });
    connect(btUpdate, &QPushButton::clicked, this, [this] { btUpdateClick(); });
    connect(btSelectALL, &QPushButton::clicked, this, [this] { btSelectALLClick(true); });
    connect(btUnSelect, &QPushButton::clicked, this, [this] { btSelectALLClick(false); });
    connect(tbSave, &QToolButton::clicked, this, [this] { tbSaveClick(); });
    connect(tbQXZ, &QToolButton::clicked, this, [this] { tbQXZClick(); });
    connect(tbExit, &QToolButton::clicked, this, &QWidget::close);

    core::PlaceForm(this, QStringLiteral("F"), QString());
    PageControl1->setCurrentIndex(0);
    // Has to come last: it uses the combo, the tree, the pages and the group dataset, all of which
    // must exist by now. It fills the tree for the employee mode and leaves the pages empty.
    RadioGroup1Click();
}

TFormSetupQX::~TFormSetupQX() = default;

TFormSetupQX::Mode TFormSetupQX::CurrentMode() const
{
    return RadioGroups->isChecked() ? Groups : Employees;
}

// Does from code what a click on a radio button does, including the reload, even when the mode is
// already the chosen one.
void TFormSetupQX::SetMode(Mode mode)
{
    (mode == Groups ? RadioGroups : RadioEmployees)->setChecked(true);
    RadioGroup1Click();
}

// Creates the in-memory table behind the document page, one row per kind and one T/F field per
// action. The rows are made once per window; choosing another subject rewrites the flags and
// leaves the rows alone.
void TFormSetupQX::buildDocumentList()
{
    ClientDataSet1.AddField(QStringLiteral("DJLX"), db::FieldType::String, 20).SetVisible(false);
    ClientDataSet1.AddField(QStringLiteral("DJMC"), db::FieldType::String, 50).SetDisplayLabel(QStringLiteral("单据类型"));
    for (int digit = 1; digit <= 7; ++digit)
        ClientDataSet1.AddField(flagField(digit), db::FieldType::String, 1)
            .SetDisplayLabel(QString::fromUtf8(kActionTitles[digit - 1]));
    ClientDataSet1.CreateDataSet();
    for (const DocumentKindRow &row : DocumentKindRows(core::MainDb())) {
        ClientDataSet1.Append();
        ClientDataSet1.FieldByName(QStringLiteral("DJLX")).SetAsString(row.kind);
        ClientDataSet1.FieldByName(QStringLiteral("DJMC")).SetAsString(row.name);
        for (int digit = 1; digit <= 7; ++digit)
            ClientDataSet1.FieldByName(flagField(digit)).SetAsString(QStringLiteral("F"));
        ClientDataSet1.Post();
    }
    ClientDataSet1.First();
    // Set after the loop because the loop fills this field. The change handler below is attached
    // late too, so the initial "F" values do not run it.
    ClientDataSet1.FieldByName(QStringLiteral("DJMC")).SetReadOnly(true);
    // The view right carries the row: ticking or clearing it sets the other six the same.
    ClientDataSet1.FieldByName(flagField(1)).OnChange = [](db::Field &view) {
        db::Dataset &ds = view.DataSet();
        // The copying goes one way. Setting QX1 to "T" sets QX2 to QX7 to "T", but clearing QX4
        // afterwards leaves QX1 as it is, so single actions can be taken away from a row that may
        // be viewed.
        for (int digit = 2; digit <= 7; ++digit)
            ds.FieldByName(flagField(digit)).SetAsString(view.AsString());
    };
}

// Switching the mode reloads the groups and the subjects and then drops the current subject.
// Without clearPages, the ticks of an employee could remain on screen beside a tree of groups,
// with SQL_ZB still on the employee's row.
void TFormSetupQX::RadioGroup1Click()
{
    const bool groups = CurrentMode() == Groups;
    Label_QXZ->setVisible(!groups);
    DBLookupComboboxEh_QXZ->setVisible(!groups);
    btUpdate->setVisible(groups);
    reopenGroups(true);
    rebuildSubjects();
    clearPages();
}

// Reads the enabled groups again and refills the combo from them. With withNone, one more row with
// an empty code is added in memory, which gives an employee without a group an entry to match.
void TFormSetupQX::reopenGroups(bool withNone)
{
    SQL_BM_QXZ.Close();
    SQL_BM_QXZ.SetSQL(QStringLiteral("select * from BM_QXZ where QY_FLAG=? order by BM"));
    SQL_BM_QXZ.SetParams({QStringLiteral("T")});
    SQL_BM_QXZ.Open();
    if (withNone) {
        // Offered by the combo only; the dataset is never applied.
        SQL_BM_QXZ.Append();
        SQL_BM_QXZ.FieldByName(QStringLiteral("BM")).SetAsString(QString());
        SQL_BM_QXZ.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("未分配权限组"));
        SQL_BM_QXZ.Post();
    }
    fillGroupCombo();
}

// Shows the group name and keeps its code as item data. The rows are read by number, so the
// dataset's current row does not move.
void TFormSetupQX::fillGroupCombo()
{
    const QSignalBlocker block(DBLookupComboboxEh_QXZ);
    DBLookupComboboxEh_QXZ->clear();
    const db::Field &code = SQL_BM_QXZ.FieldByName(QStringLiteral("BM"));
    const db::Field &name = SQL_BM_QXZ.FieldByName(QStringLiteral("MC"));
    for (int row = 0; row < SQL_BM_QXZ.RecordCount(); ++row)
        DBLookupComboboxEh_QXZ->addItem(SQL_BM_QXZ.ValueAt(row, name).toString(),
                                        SQL_BM_QXZ.ValueAt(row, code).toString());
    // clear() has lost the selection; this finds m_chosenGroup again among the new items and keeps
    // the combo enabled or disabled as it was.
    showChosenGroup(DBLookupComboboxEh_QXZ->isEnabled());
}

// Selects the item whose code equals m_chosenGroup. The combo is blank when it is disabled or when
// the code is not among the enabled groups. In that last case m_chosenGroup keeps the code, so
// saving the employee writes the same group back.
void TFormSetupQX::showChosenGroup(bool enabled)
{
    const QSignalBlocker block(DBLookupComboboxEh_QXZ);
    DBLookupComboboxEh_QXZ->setEnabled(enabled);
    int index = -1;
    if (enabled)
        for (int i = 0; i < DBLookupComboboxEh_QXZ->count(); ++i)
            if (DBLookupComboboxEh_QXZ->itemData(i).toString() == m_chosenGroup)
                index = i;
    DBLookupComboboxEh_QXZ->setCurrentIndex(index);
}

void TFormSetupQX::rebuildSubjects()
{
    // Clearing the tree can change its current item and so call tvChange, which must not load or
    // clear anything while the nodes are being replaced.
    m_rebuilding = true;
    tv->clear();
    db::Connection &c = core::MainDb();
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    if (CurrentMode() == Groups) {
        QSqlQuery q = c.query(QStringLiteral("select BM,MC from BM_QXZ where QY_FLAG=? order by BM"), {QStringLiteral("T")});
        while (q.next()) {
            auto *node = new QTreeWidgetItem(tv, {textOf(q, 1)});
            node->setData(0, kKeyRole, textOf(q, 0));
            node->setToolTip(0, textOf(q, 1));
        }
    } else {
        // The top level: enabled departments within the operator's data scope whose parent code is
        // "*". The condition's text and its parameters travel together, so each question mark
        // keeps its value.
        core::SqlCondition where(QStringLiteral("QY_FLAG=?"), {QStringLiteral("T")});
        where.andAlso(core::DataScopeCondition(QStringLiteral("BM")));
        where.andAlso(QStringLiteral("FL=?"), {QStringLiteral("*")});
        QSqlQuery q = c.query(QStringLiteral("select BM,MC from BM_BM where ") + where.sql + QStringLiteral(" order by BM"),
                              where.params);
        while (q.next()) {
            auto *node = new QTreeWidgetItem(tv, {textOf(q, 1)});
            node->setData(0, kKeyRole, textOf(q, 0));
            node->setIcon(0, closed);
            node->setToolTip(0, textOf(q, 1));
            // Its children load when it is first opened; until then it shows that it has some.
            node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        }
    }
    m_rebuilding = false;
}

// Loads one level: the enabled sub-departments in the operator's scope, then the department's
// enabled employees. Deeper levels wait until their own node is opened or chosen.
void TFormSetupQX::addDepartmentChildren(QTreeWidgetItem *node)
{
    // One click can lead here twice, through tvChange when the node becomes current and through
    // itemExpanded when it opens. The mark makes the second call do nothing.
    if (node->data(0, kExpandedRole).toBool())
        return;
    node->setData(0, kExpandedRole, true);
    const QString department = node->data(0, kKeyRole).toString();
    db::Connection &c = core::MainDb();
    core::SqlCondition where(QStringLiteral("FL=? and QY_FLAG=?"), {department, QStringLiteral("T")});
    where.andAlso(core::DataScopeCondition(QStringLiteral("BM")));
    QSqlQuery sub = c.query(QStringLiteral("select BM,MC from BM_BM where ") + where.sql + QStringLiteral(" order by BM"),
                            where.params);
    while (sub.next()) {
        auto *child = new QTreeWidgetItem(node, {textOf(sub, 0) + QLatin1Char('.') + textOf(sub, 1)});
        child->setData(0, kKeyRole, textOf(sub, 0));
        child->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    QSqlQuery staff = c.query(QStringLiteral("select BM,MC from BM_YG where BMBM=? and QY_FLAG=? order by BM"),
                              {department, QStringLiteral("T")});
    while (staff.next()) {
        auto *child = new QTreeWidgetItem(node, {textOf(staff, 0) + QLatin1Char('.') + textOf(staff, 1)});
        // Employee 0007 gets the key "@@0007", which tvChange recognises as a subject with rights
        // of its own.
        child->setData(0, kKeyRole, kEmployeePrefix + textOf(staff, 0));
        child->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    }
    // The arrow was shown before anyone knew whether there were children. From now on it
    // disappears when the department turned out to be empty.
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Searches level by level and returns the first match or null. It loads nothing, so an employee is
// found only after the department has been opened, and the key must carry the "@@" prefix.
QTreeWidgetItem *TFormSetupQX::SubjectNode(const QString &key) const
{
    QList<QTreeWidgetItem *> pending;
    for (int i = 0; i < tv->topLevelItemCount(); ++i)
        pending << tv->topLevelItem(i);
    while (!pending.isEmpty()) {
        QTreeWidgetItem *node = pending.takeFirst();
        if (node->data(0, kKeyRole).toString() == key)
            return node;
        for (int i = 0; i < node->childCount(); ++i)
            pending << node->child(i);
    }
    return nullptr;
}

// Puts the window into the state without a subject. The two grids are detached rather than
// emptied: ClientDataSet1 and SQL_GG_QX keep their rows and old ticks, which fillPages overwrites
// for the next subject.
void TFormSetupQX::clearPages()
{
    DBGridEh1->setDataset(nullptr);
    DBGridEh2->setDataset(nullptr);
    MyTreeView1->clear();
    MyTreeView2->clear();
    // Nothing shown, nothing to save.
    m_subject.clear();
    SQL_ZB.Close();
    m_chosenGroup.clear();
    showChosenGroup(false);
}

// The counterpart of the detaching in clearPages, needed before a subject's rights can be seen in
// the grids.
void TFormSetupQX::attachPages()
{
    DBGridEh1->setDataset(&ClientDataSet1);
    DBGridEh2->setDataset(&SQL_GG_QX);
}

// Loads the chosen group or employee. A department has no rights here, so choosing one clears the
// pages and loads its children instead.
void TFormSetupQX::tvChange(QTreeWidgetItem *node)
{
    if (m_rebuilding || !node)
        return;
    const QString key = node->data(0, kKeyRole).toString();
    const bool groups = CurrentMode() == Groups;
    if (!groups && !key.startsWith(kEmployeePrefix)) {
        clearPages();
        addDepartmentChildren(node);
        return;
    }
    // A group's key is its code; an employee's loses the two prefix characters, "@@0007" giving
    // "0007".
    const QString subject = groups ? key : key.mid(kEmployeePrefix.size());
    core::BusyCursor busy;
    SQL_ZB.Close();
    // QXZ, the employee's group, is read for employees alone. Code that touches this field has to
    // check the mode first, as the save does.
    SQL_ZB.SetSQL(groups ? QStringLiteral("select BM,MC,QX_CD,QX_DJ,QX_BM,QX_QT from BM_QXZ where BM=?")
                         : QStringLiteral("select BM,MC,QX_CD,QX_DJ,QX_BM,QX_QT,QXZ from BM_YG where BM=?"));
    SQL_ZB.SetParams({subject});
    SQL_ZB.Open();
    if (SQL_ZB.IsEmpty()) {
        // Gone since the tree was built.
        clearPages();
        return;
    }
    // Assigned once the row is known to exist, so a filled m_subject goes with a loaded row in
    // SQL_ZB.
    m_subject = subject;
    attachPages();
    // Must be set before showChosenGroup, which looks for this code in the combo.
    m_chosenGroup = groups ? QString() : fieldText(SQL_ZB, "QXZ");
    showChosenGroup(!groups);
    fillPages();
}

// Shows the values SQL_ZB holds at this moment, whether they were just read from the database or
// copied in from a group and not saved yet. All four pages are rewritten, so ticks not yet in
// SQL_ZB are replaced.
void TFormSetupQX::fillPages()
{
    fillMenuTree(fieldText(SQL_ZB, "QX_CD"));

    const QString documents = fieldText(SQL_ZB, "QX_DJ");
    for (ClientDataSet1.First(); !ClientDataSet1.Eof(); ClientDataSet1.Next()) {
        // With "JZPZ1" and "JZPZ3" stored, writing QX1 first turns all seven flags on; then QX2 is
        // cleared, QX3 set and QX4 to QX7 cleared. In the opposite order QX1 would overwrite the
        // other six.
        const QString kind = fieldText(ClientDataSet1, "DJLX");
        // The view flag first: its copy to the row is then put right by the others.
        for (int digit = 1; digit <= 7; ++digit)
            ClientDataSet1.FieldByName(flagField(digit))
                .SetAsBoolean(RightsContain(documents, kind + QString::number(digit)));
        ClientDataSet1.Post();
    }
    ClientDataSet1.First();

    fillDepartmentTree(fieldText(SQL_ZB, "QX_BM"));

    const QString others = fieldText(SQL_ZB, "QX_QT");
    for (SQL_GG_QX.First(); !SQL_GG_QX.Eof(); SQL_GG_QX.Next()) {
        // Both results are written, true and false, so no tick of the previous subject survives.
        SQL_GG_QX.FieldByName(QStringLiteral("XZ")).SetAsBoolean(RightsContain(others, fieldText(SQL_GG_QX, "ZJF")));
        SQL_GG_QX.Post();
    }
    SQL_GG_QX.First();
}

// Null when no main window was found; the menu page then has just the counter branch.
QMenuBar *TFormSetupQX::liveMenu() const
{
    return m_main ? m_main->menuBar() : nullptr;
}

// Mirrors the main window's menu as it is now, one node per entry, and ticks the keys contained in
// rights. The counter entries follow in a branch of their own, because they are not part of this
// menu.
void TFormSetupQX::fillMenuTree(const QString &rights)
{
    MyTreeView1->clear();
    // Separators and hidden items get no node, so they cannot be granted here.
    std::function<void(QTreeWidgetItem *, const QList<QAction *> &)> add = [&](QTreeWidgetItem *parent,
                                                                               const QList<QAction *> &actions) {
        for (QAction *action : actions) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            QMenu *menu = action->menu();
            // A submenu is known by the object name of its QMenu, a plain entry by that of its
            // action. These names are what gets stored, so renaming one in the main window
            // detaches it from rights already granted.
            const QString key = menu ? menu->objectName() : action->objectName();
            // An entry without a name cannot be stored. For a submenu this also leaves out
            // everything below it, since the recursion comes later.
            if (key.isEmpty())
                continue;
            QTreeWidgetItem *node = MyTreeView1->AddNode(parent, MenuNodeText(action->text()), key);
            TMyTreeView::SetNodeChecked(node, RightsContain(rights, key));
            if (menu)
                add(node, menu->actions());
        }
    };
    if (QMenuBar *bar = liveMenu())
        add(nullptr, bar->actions());
    QTreeWidgetItem *counter = MyTreeView1->AddNode(nullptr, QStringLiteral("前台"), QStringLiteral("POS"));
    TMyTreeView::SetNodeChecked(counter, RightsContain(rights, QStringLiteral("POS")));
    for (const CounterMenuEntry &entry : CounterMenuEntries()) {
        const QString key = QLatin1String(entry.key);
        QTreeWidgetItem *node = MyTreeView1->AddNode(counter, QString::fromUtf8(entry.caption), key);
        TMyTreeView::SetNodeChecked(node, RightsContain(rights, key));
    }
}

// Builds the whole tree at once, from the root code "*" down through FL, unlike the subject tree,
// which loads level by level.
void TFormSetupQX::fillDepartmentTree(const QString &rights)
{
    MyTreeView2->clear();
    QSet<QString> seen;
    std::function<void(QTreeWidgetItem *, const QString &)> add = [&](QTreeWidgetItem *parent, const QString &code) {
        // Every department, enabled or not and whatever the operator's scope.
        QSqlQuery q = core::MainDb().query(QStringLiteral("select BM,MC from BM_BM where FL=? order by BM"), {code});
        // The level is read to its end before going deeper, so the nested queries do not run while
        // this one is half read.
        QList<std::pair<QString, QString>> children;
        while (q.next())
            children << std::make_pair(textOf(q, 0), textOf(q, 1));
        for (const auto &[bm, mc] : children) {
            // A department named as its own ancestor would never end.
            if (seen.contains(bm))
                continue;
            seen.insert(bm);
            QTreeWidgetItem *node = MyTreeView2->AddNode(parent, mc, bm);
            TMyTreeView::SetNodeChecked(node, RightsContain(rights, bm));
            add(node, bm);
        }
    };
    add(nullptr, QStringLiteral("*"));
    MyTreeView2->expandAll();
}

// Copies the chosen group's rights into the employee's row in memory and shows them. The database
// changes with the save and not before.
void TFormSetupQX::DBLookupComboboxEh_QXZKeyValueChanged(int index)
{
    if (CurrentMode() != Employees || m_subject.isEmpty() || !SQL_ZB.Active() || SQL_ZB.IsEmpty() || index < 0)
        return;
    // Recorded before the early returns: choosing the entry with the empty code leaves the ticks
    // alone, but the next save stores the empty group.
    m_chosenGroup = DBLookupComboboxEh_QXZ->itemData(index).toString();
    if (m_chosenGroup.isEmpty())
        return;
    const QVariant found = SQL_BM_QXZ.Lookup(QStringLiteral("BM"), {m_chosenGroup},
                                             QStringLiteral("QX_CD;QX_DJ;QX_BM;QX_QT"));
    if (found.isNull())
        return;
    // The values come in the order of the field list above: 0 menus, 1 documents, 2 departments, 3
    // others. Department rights are taken over only when the check box is ticked.
    const QVariantList values = found.toList();
    SQL_ZB.FieldByName(QStringLiteral("QX_CD")).SetAsString(values.value(0).toString());
    SQL_ZB.FieldByName(QStringLiteral("QX_DJ")).SetAsString(values.value(1).toString());
    if (CheckBox1->isChecked())
        SQL_ZB.FieldByName(QStringLiteral("QX_BM")).SetAsString(values.value(2).toString());
    SQL_ZB.FieldByName(QStringLiteral("QX_QT")).SetAsString(values.value(3).toString());
    SQL_ZB.Post();
    fillPages();
}

// Acts on the visible page only. Trees change node by node; grids change through their dataset,
// which needs a subject because the datasets still hold rows while the grids are detached.
void TFormSetupQX::btSelectALLClick(bool select)
{
    QWidget *page = PageControl1->currentWidget();
    if (page == MyTreeView1 || page == MyTreeView2) {
        for (QTreeWidgetItem *node : static_cast<TMyTreeView *>(page)->AllNodes())
            TMyTreeView::SetNodeChecked(node, select);
        return;
    }
    if (m_subject.isEmpty())
        return;
    db::Dataset &rows = page == DBGridEh1 ? ClientDataSet1 : SQL_GG_QX;
    // On the document page it is enough to write QX1, as its change handler copies the value to
    // the other six flags.
    const QString field = page == DBGridEh1 ? flagField(1) : QStringLiteral("XZ");
    // The loop walks through the rows, so the row the user was on is remembered and restored.
    const int recNo = rows.RecNo();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        rows.FieldByName(field).SetAsBoolean(select);
        rows.Post();
    }
    rows.SetRecNo(recNo);
}

// Built from the nodes alone: a stored key that has no node in the tree is not part of the result.
QString TFormSetupQX::MenuRightsShown() const
{
    return JoinRightsKeys(checkedKeys(*MyTreeView1));
}

// One key per ticked cell, kind plus digit: a row JZPZ with QX1 and QX6 ticked gives "JZPZ1" and
// "JZPZ6", the form fillPages looks for. Reading by row number leaves the grid's current row where
// it is.
QString TFormSetupQX::DocumentRightsShown() const
{
    QStringList keys;
    const db::Field &kind = ClientDataSet1.FieldByName(QStringLiteral("DJLX"));
    for (int row = 0; row < ClientDataSet1.RecordCount(); ++row)
        for (int digit = 1; digit <= 7; ++digit)
            if (db::convert::toBoolean(ClientDataSet1.ValueAt(row, ClientDataSet1.FieldByName(flagField(digit)))))
                keys << ClientDataSet1.ValueAt(row, kind).toString() + QString::number(digit);
    return JoinRightsKeys(keys);
}

QString TFormSetupQX::DepartmentRightsShown() const
{
    return JoinRightsKeys(checkedKeys(*MyTreeView2));
}

// Collects the ZJF of each ticked row, the same field fillPages compares with the stored string.
QString TFormSetupQX::OtherRightsShown() const
{
    QStringList keys;
    const db::Field &tick = SQL_GG_QX.FieldByName(QStringLiteral("XZ"));
    const db::Field &key = SQL_GG_QX.FieldByName(QStringLiteral("ZJF"));
    for (int row = 0; row < SQL_GG_QX.RecordCount(); ++row)
        if (db::convert::toBoolean(SQL_GG_QX.ValueAt(row, tick)))
            keys << SQL_GG_QX.ValueAt(row, key).toString();
    return JoinRightsKeys(keys);
}

// Returns true only after the row has been written. Saving a group changes the group's row alone;
// its employees keep their rights until btUpdateClick runs.
bool TFormSetupQX::tbSaveClick()
{
    if (m_subject.isEmpty() || !SQL_ZB.Active() || SQL_ZB.IsEmpty())
        return false;
    // A cell being edited in a grid goes in first.
    for (db::Dataset *ds : {&ClientDataSet1, &SQL_GG_QX})
        if (ds->State() != db::DatasetState::Browse)
            ds->Post();
    try {
        SQL_ZB.FieldByName(QStringLiteral("QX_CD")).SetAsString(MenuRightsShown());
        SQL_ZB.FieldByName(QStringLiteral("QX_DJ")).SetAsString(DocumentRightsShown());
        SQL_ZB.FieldByName(QStringLiteral("QX_BM")).SetAsString(DepartmentRightsShown());
        SQL_ZB.FieldByName(QStringLiteral("QX_QT")).SetAsString(OtherRightsShown());
        if (CurrentMode() == Employees)
            SQL_ZB.FieldByName(QStringLiteral("QXZ")).SetAsString(m_chosenGroup);
        // Completes the edit in memory, and ApplyUpdates then sends it. An error from either step,
        // or from collecting the ticks, ends in the message below and a result of false.
        SQL_ZB.Post();
        // Only the rights columns are loaded, and only changed columns are written: whatever
        // else another user changes in the row meanwhile stays.
        SQL_ZB.ApplyUpdates();
    } catch (const std::exception &e) {
        core::ShowMsgBoxWithReason(this, core::kSaveFailed, QString::fromUtf8(e.what()), kCaption,
                                   core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    core::ShowMsgBox(this, QStringLiteral("保存成功！"), kCaption, core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

// Overwrites the rights of the employees whose stored QXZ is this group, including rights set for
// one of them individually. A group chosen in the combo but not saved does not count.
bool TFormSetupQX::btUpdateClick()
{
    if (CurrentMode() != Groups || m_subject.isEmpty())
        return false;
    db::Connection &c = core::MainDb();
    {
        // Reading the group and updating its employees form one transaction; leaving early, when
        // the group no longer exists, commits nothing.
        db::Transaction tx(c);
        // What is stored for the group, not the ticks shown.
        QSqlQuery q = c.query(QStringLiteral("select QX_CD,QX_DJ,QX_BM,QX_QT from BM_QXZ where BM=?"), {m_subject});
        if (!q.next())
            return false;
        // The order has to follow the question marks. Columns 0, 1 and 3 come first; with the
        // check box, column 2 and the group code follow, five values for five marks, and without
        // it the group code alone, four for four.
        QVariantList values{textOf(q, 0), textOf(q, 1), textOf(q, 3)};
        if (CheckBox1->isChecked()) {
            values << textOf(q, 2) << m_subject;
            c.execute(QStringLiteral("update BM_YG set QX_CD=?,QX_DJ=?,QX_QT=?,QX_BM=? where QXZ=?"), values);
        } else {
            values << m_subject;
            c.execute(QStringLiteral("update BM_YG set QX_CD=?,QX_DJ=?,QX_QT=? where QXZ=?"), values);
        }
        tx.commit();
    }
    // Shown after the block above has ended, so the transaction does not stay open while the
    // message waits for an answer.
    core::ShowMsgBox(this, QStringLiteral("更新成功！"), kCaption, core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

// Groups may have been added, renamed or disabled in the dialog, so they are read again. In group
// mode the tree is rebuilt and the pages cleared; in employee mode the subject and the ticks on
// screen stay.
void TFormSetupQX::tbQXZClick()
{
    {
        TFormZL_QXZ groups(this);
        ui::runModal(groups);
    }
    reopenGroups(false);
    if (CurrentMode() == Groups) {
        rebuildSubjects();
        clearPages();
    }
}

// Reads the operator's own rights again, since they may have been changed in this window directly
// or through a group update. Without this, the session would keep the rights read earlier.
void TFormSetupQX::FormClose()
{
    core::SessionVars &s = core::Session();
    QSqlQuery q = core::MainDb().query(QStringLiteral("select QX_CD,QX_DJ,QX_BM,QX_QT from BM_YG where BM=?"),
                                       {s.OperatorCode});
    // When the operator's row is gone, the four strings become empty instead of keeping their old
    // values.
    const bool found = q.next();
    s.MenuRights = found ? textOf(q, 0) : QString();
    s.DocRights = found ? textOf(q, 1) : QString();
    s.DeptRights = found ? textOf(q, 2) : QString();
    s.OtherRights = found ? textOf(q, 3) : QString();
    core::SettingsVars &st = core::Settings();
    // Set after the session strings, so that strings and flags are refreshed together in one step.
    st.CostHidden = core::CheckSpecialRight(nullptr, QStringLiteral("SEE_CB"));
    st.MembersRestricted = core::CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_HY"));
    st.BillDateLocked = core::CheckSpecialRight(nullptr, QStringLiteral("ChangeBillRQ"));
}

void TFormSetupQX::closeEvent(QCloseEvent *event)
{
    // The refresh can fail on the database; the error is caught here so that the remaining steps
    // of closing still run.
    try {
        FormClose();
    } catch (const std::exception &e) {
        // The window still closes; the rights stay as the login read them.
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), QStringLiteral("错误"), core::MB_OK | core::MB_ICONERROR);
    }
    for (db::Dataset *ds : {&SQL_ZB, &SQL_GG_QX, &SQL_BM_QXZ})
        ds->Close();
    core::RemoveFormTab(this);
    // Comes after FormClose, which has put the fresh rights into the session. The event is
    // accepted on every path, and ticks not saved by then are dropped with the datasets.
    if (m_main)
        m_main->ApplyMenuRights();
    event->accept();
}

// ---- TFormZL_QXZ -------------------------------------------------------------------------------

TFormZL_QXZ::TFormZL_QXZ(QWidget *owner) : QDialog(owner), SQL_ZB(core::FormDM->MainConnection.get())
{
    setObjectName(QStringLiteral("FormZL_QXZ"));
    setWindowTitle(QStringLiteral("权限组定义"));

    // Edits in the grid wait in memory until m_editor->save().
    SQL_ZB.SetCachedUpdates(true);
    // The rights columns are the rights window's; new groups start without rights.
    SQL_ZB.SetSQL(QStringLiteral("select BM,MC,QY_FLAG from BM_QXZ order by BM"));
    m_editor = std::make_unique<core::ListEditor>(SQL_ZB, this);
    m_editor->Table = QStringLiteral("BM_QXZ");
    m_editor->CodePattern = QStringLiteral("01");
    m_editor->addRequired(QStringLiteral("BM"), QStringLiteral("编码"), core::kRowNotFilledShort);
    SQL_ZB.Open();

    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setDataset(&SQL_ZB);
    {
        ui::DataGrid::LayoutUpdate update(*m_grid);
        m_grid->addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 60);
        m_grid->addColumn(QStringLiteral("MC"), QStringLiteral("名称"), 200);
        m_grid->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"), 40)
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }
    m_editor->setView(m_grid);
    // The grid's insert key does the same as the "+" button.
    connect(m_grid, &ui::DataGrid::insertKeyPressed, this, [this] { SQL_ZB.Insert(); });

    auto *tools = new QHBoxLayout;
    // Moving and editing act directly on SQL_ZB, which the grid shows, so the buttons need no
    // selection of their own.
    const std::pair<const char *, std::function<void()>> navigator[] = {
        {"|<", [this] { SQL_ZB.First(); }},   {"<", [this] { SQL_ZB.Prior(); }},
        {">", [this] { SQL_ZB.Next(); }},     {">|", [this] { SQL_ZB.Last(); }},
        {"+", [this] { SQL_ZB.Insert(); }},   {"-", [this] { SQL_ZB.Delete(); }},
    };
    for (const auto &[text, run] : navigator) {
        QToolButton *b = textToolButton(this, QLatin1String(text), "");
        connect(b, &QToolButton::clicked, this, run);
        tools->addWidget(b);
        // The two editing buttons are picked out by their text; a changed caption in the table
        // above must be changed here as well, or m_insert and m_delete are not set.
        if (qstrcmp(text, "+") == 0)
            m_insert = b;
        else if (qstrcmp(text, "-") == 0)
            m_delete = b;
    }
    tools->addSpacing(20);
    const std::pair<const char *, std::function<void()>> buttons[] = {
        {"保存[&S]", [this] { tbSaveClick(); }},
        {"导出[&O]", [this] { tbExportClick(); }},
        {"打印[&P]", [this] { tbPrintClick(); }},
        {"退出[&E]", [this] { tbExitClick(); }},
    };
    for (const auto &[text, run] : buttons) {
        QToolButton *b = textToolButton(this, QString::fromUtf8(text), "");
        connect(b, &QToolButton::clicked, this, run);
        tools->addWidget(b);
    }
    tools->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_grid, 1);
    resize(420, 360);
}

TFormZL_QXZ::~TFormZL_QXZ() = default;

bool TFormZL_QXZ::tbSaveClick()
{
    return m_editor->save();
}

bool TFormZL_QXZ::tbExportClick()
{
    return core::ExportToExcel(*m_grid, windowTitle(), QStringLiteral("黑体"), 18, this);
}

void TFormZL_QXZ::tbPrintClick()
{
    core::PrintDataSet(windowTitle(), QString(), QString(), SQL_ZB, 9, false, 0, 0, this);
}

// close() on a visible QDialog calls reject(), so this button gets the same question about unsaved
// edits as the Escape key.
void TFormZL_QXZ::tbExitClick()
{
    close();
}

// The common way out for the exit button, the window's close button and Escape. Returning without
// QDialog::reject() leaves the dialog visible, which makes Qt ignore the close. The dataset is
// closed only after the editor has agreed.
void TFormZL_QXZ::reject()
{
    if (!m_editor->confirmClose())
        return;
    SQL_ZB.Close();
    QDialog::reject();
}

// The shared list keys get the first chance; what they do not handle goes on to QDialog, where
// Escape ends in reject().
void TFormZL_QXZ::keyPressEvent(QKeyEvent *event)
{
    if (!core::ListDialogKey(this, *event))
        QDialog::keyPressEvent(event);
}

} // namespace lumora::shell
