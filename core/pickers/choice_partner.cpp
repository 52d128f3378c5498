/*
 * Offers partners in two ways: a paged, editable picker over BM_WLDW, and a read-only list over a
 * dataset that the caller supplies. In the picker a kind button leads to KindClick, which rebuilds
 * the category tree; the tree selection leads to TreeViewChange, which reloads the first page with
 * the condition from listCondition. m_kind is the kind asked for and m_listKind the kind of the
 * rows loaded last, and the checks on saving and deleting go by the second. The constructor
 * connects pager, editor and signals before its final KindClick, because that call starts the
 * whole chain.
 */
#include "core/pickers/choice_partner.h"

#include "core/dm.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace lumora::core {

namespace {

// Indexed by kind minus 1, where the kind is the value stored in DWLX: kind 1 is entry 0 and kind
// 4 is entry 3.
const char *const kKindCaptions[] = {"供货商", "经销商", "VIP会员", "普通客户"};

bool isMemberKind(int kind)
{
    // The kinds whose editing and deletion depend on the HY_ rights; 1 and 4 do not.
    return kind == 2 || kind == 3;
}

} // namespace

// ---- the partner picker ------------------------------------------------------------------------

TFormChoiceWldw::TFormChoiceWldw(QWidget *owner, const QString &kind)
    : PickerDialog(owner), m_departments(&MainDb()), m_editor(List())
{
    setObjectName(QStringLiteral("FormChoiceWldw"));
    setWindowTitle(QStringLiteral("<<往来单位>>选择"));
    setEnterRule(PickerEnter::ChooseWhenFiltered);

    auto *group = new QButtonGroup(this);
    for (int k = 1; k <= 4; ++k) {
        m_kinds[k - 1] = new QRadioButton(QString::fromUtf8(kKindCaptions[k - 1]), this);
        // The button's id is the kind itself, so idClicked can hand its argument straight to
        // KindClick.
        group->addButton(m_kinds[k - 1], k);
        TopBar()->addWidget(m_kinds[k - 1]);
    }
    TopBar()->addSpacing(16);
    TopBar()->addWidget(new QLabel(QStringLiteral("部门："), this));
    m_department = new QComboBox(this);
    m_department->setObjectName(QStringLiteral("DBLookupComboBox_BM"));
    TopBar()->addWidget(m_department);
    TopBar()->addStretch();

    QTreeWidget *tree = addTree();
    addPagedList(QStringLiteral("BM_WLDW"), Settings().ListPageSize[4]);
    FillPartnerFilterColumns(FilterColumns(), 0);
    addDoubleClickBox();
    addLayoutButton();
    addHelpButton(QStringLiteral("热键[&H]"), QStringLiteral("[F1过滤][F2明细][F3单位类别]"),
                  QStringLiteral("[热键]提示："));
    // Read once here and used by newRowDefaults for each new row of kind 3.
    GetDefaultMemberLevel(m_levelCode, m_levelPriceKind, m_levelDoublePoints, m_levelAutoUpgrade, m_levelDiscount);

    OpenDepartmentList(m_departments, false, true, QStringLiteral("ALL"));
    {
        const QSignalBlocker block(m_department);
        for (m_departments.First(); !m_departments.Eof(); m_departments.Next())
            m_department->addItem(m_departments.FieldByName(QStringLiteral("MC")).AsString(),
                                  m_departments.FieldByName(QStringLiteral("BM")).AsString());
        // findData gives -1 when there is no entry for all rows; qMax turns that into 0, so the
        // first department is selected instead of none.
        m_department->setCurrentIndex(qMax(0, m_department->findData(kNodeAllRows)));
    }

    // A two-row table in memory that serves as the pick list of the XB column. The column is given
    // its address, so it has to be a member and not a local.
    m_sexes.AddField(QStringLiteral("XB"), db::FieldType::String, 2);
    m_sexes.CreateDataSet();
    for (const char *sex : {"男", "女"}) {
        m_sexes.Append();
        m_sexes.FieldByName(QStringLiteral("XB")).SetAsString(QString::fromUtf8(sex));
        m_sexes.Post();
    }
    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
        Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称")).setCharacters(24);
        Grid()->addColumn(QStringLiteral("XB"), QStringLiteral("性别"))
            .setPickList(&m_sexes, QStringLiteral("XB"), QStringLiteral("XB"));
        Grid()->addColumn(QStringLiteral("SR"), QStringLiteral("生日"));
        Grid()->addColumn(QStringLiteral("DZ"), QStringLiteral("地址")).setCharacters(24);
        Grid()->addColumn(QStringLiteral("DH"), QStringLiteral("电话"));
        Grid()->addColumn(QStringLiteral("SJ"), QStringLiteral("手机"));
        Grid()->addColumn(QStringLiteral("CZ"), QStringLiteral("传真"));
        Grid()->addColumn(QStringLiteral("EMAIL"), QStringLiteral("邮箱"));
        Grid()->addColumn(QStringLiteral("XYTS"), QStringLiteral("信用天数"));
        Grid()->addColumn(QStringLiteral("XYJE"), QStringLiteral("信用金额"));
        Grid()->addColumn(QStringLiteral("DJRQ"), QStringLiteral("登记日期")).setVisible(false);
        Grid()->addColumn(QStringLiteral("DWLX"), QStringLiteral("单位类型")).setVisible(false);
        Grid()->addColumn(QStringLiteral("JP"), QStringLiteral("简拼"));
        Grid()->addColumn(QStringLiteral("LB"), QStringLiteral("类别"));
        Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"))
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }
    applyGridLayout();

    m_editor.Table = QStringLiteral("BM_WLDW");
    m_editor.CodePattern = QStringLiteral("0001");
    m_editor.CodeFilterKind = QStringLiteral("lb");
    m_editor.ParentColumn = QStringLiteral("LB");
    m_editor.RequireLeafNode = true;
    m_editor.CurrentNode = [this] { return currentNode(); };
    m_editor.NewRowDefaults = [this](db::Dataset &row) { newRowDefaults(row); };
    m_editor.RefuseDelete = [this](db::Dataset &row) { return refuseDelete(row); };
    // CheckSpecialRight returns true when the right is missing, so true refuses the save. For
    // kinds 1 and 4 the right is not asked for at all.
    m_editor.RefuseSave = [this] { return isMemberKind(m_listKind) && CheckSpecialRight(this, QStringLiteral("HY_BJ")); };
    // Without the right to edit members their changes could never be saved: they are dropped.
    m_editor.OfferSaveOnReload = [this] { return !editingNeedsMemberRight(); };
    m_editor.InitialsColumn = QStringLiteral("JP");
    m_editor.addRequired(QStringLiteral("LB"), QStringLiteral("类别"));
    m_editor.addRequired(QStringLiteral("BM"), QStringLiteral("编码"));
    attachEditor(&m_editor, true);
    List().SetCachedUpdates(true);

    // Called by the pager rather than evaluated here, so the condition reflects the kind, category
    // and department at that moment.
    Pager()->BuildCondition = [this] { return listCondition(); };
    // Until the reload is done, the rows on screen still belong to the former kind. On a change
    // from 3 to 1, m_kind is already 1 while pending edits are still to members, and those must be
    // checked against HY_BJ; hence the separate m_listKind.
    Pager()->AfterReload = [this] { m_listKind = m_kind; };
    Pager()->BuildFilter = [](const QString &caption, const QString &text) {
        return BuildPartnerFilter(caption, text, QString(), 0);
    };
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { RunGuarded(this, [=, this] { TreeViewChange(current); }); });
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) { RunGuarded(this, [=, this] { TreeViewClick(node); }); });
    connect(m_department, &QComboBox::currentIndexChanged, this, [this] { RunGuarded(this, [this] { DepartmentChange(); }); });
    connect(group, &QButtonGroup::idClicked, this, [this](int k) { RunGuarded(this, [=, this] { KindClick(k); }); });

    // Silent checks: the buttons the operator may not use are disabled.
    const bool suppliers = !CheckSpecialRight(nullptr, QStringLiteral("SEE_GHS"));
    const bool members = !CheckSpecialRight(nullptr, QStringLiteral("HY_SEE"));
    m_kinds[0]->setEnabled(suppliers);
    m_kinds[1]->setEnabled(members);
    m_kinds[2]->setEnabled(members);
    // Kind 4 is the fallback because its button is not disabled above. "GHS" opens on 1 with the
    // supplier right, on 3 with only the member right, and on 4 with neither; "KH" opens on 3 or
    // 4, and any other text on 4.
    int first = 4;
    if (kind == QLatin1String("GHS"))
        first = suppliers ? 1 : members ? 3 : 4;
    else if (kind == QLatin1String("KH"))
        first = members ? 3 : 4;
    KindClick(first);
}

TFormChoiceWldw::~TFormChoiceWldw() = default;

QRadioButton *TFormChoiceWldw::KindButton(int kind) const
{
    return kind >= 1 && kind <= 4 ? m_kinds[kind - 1] : nullptr;
}

bool TFormChoiceWldw::editingNeedsMemberRight() const
{
    // Passing nullptr keeps this check silent; RefuseSave asks for the same right with the dialog
    // as owner.
    return isMemberKind(m_listKind) && CheckSpecialRight(nullptr, QStringLiteral("HY_BJ"));
}

void TFormChoiceWldw::KindClick(int kind)
{
    if (kind < 1 || kind > 4)
        return;
    // idClicked is emitted for user clicks only, so checking the button from code does not call
    // this method again.
    m_kinds[kind - 1]->setChecked(true);
    // Kind and category are set before the tree is rebuilt, since selecting its root runs the list
    // query with them. A category code of the former kind's tree would not fit the new tree.
    m_kind = kind;
    m_category = kNodeAllRows;
    BuildPartnerCategoryTree(Tree(), QString::fromUtf8(kKindCaptions[kind - 1]) + QStringLiteral("类别"), kind, 2);
}

void TFormChoiceWldw::TreeViewChange(QTreeWidgetItem *node)
{
    if (!node || TreeRebuilding(Tree()))
        return;
    // listCondition reads m_category during the reload, so it has to change first; the old code is
    // kept to restore both the member and the selection if the reload does not go through.
    const QString before = m_category;
    m_category = TreeNodeCode(node);
    if (!Pager()->reloadFirstPage()) {
        m_category = before;
        reselectTreeNode(before);
        return;
    }
    // Done only after a successful reload, so the visible columns match the rows shown.
    showPersonColumns();
}

void TFormChoiceWldw::TreeViewClick(QTreeWidgetItem *node)
{
    if (!node || !node->parent())
        return;
    ExpandPartnerCategoryNode(Tree(), Tree(), m_kind, TreeNodeCode(node), 1);
}

void TFormChoiceWldw::DepartmentChange()
{
    Pager()->reloadFirstPage();
}

SqlCondition TFormChoiceWldw::listCondition() const
{
    // The values must stand in the order of the question marks. Kind 3 with category "02" and
    // department "01" asks for DWLX 3, LB starting with "02", QY_FLAG "T" and LLBM starting with
    // "01".
    const db::Dialect &dialect = MainDb().dialect();
    // The root lists every partner with a category.
    SqlCondition condition(QStringLiteral("DWLX=? and ") + dialect.likeTest(QStringLiteral("LB"))
                               + QStringLiteral(" and QY_FLAG=?"),
                           {m_kind, m_category == kNodeAllRows ? kNodeAllRows : db::LikePrefix(m_category),
                            QStringLiteral("T")});
    const QString department = m_department->currentData().toString();
    // A chosen department narrows by its prefix. The operator's data scope is applied only when no
    // single department is chosen, members are restricted and the kind is not 1.
    if (!department.isEmpty() && department != kNodeAllRows) {
        condition.andAlso(dialect.likeTest(QStringLiteral("LLBM")), {db::LikePrefix(department)});
    } else if (m_kind != 1 && Settings().MembersRestricted) {
        condition.andAlso(DataScopeCondition(QStringLiteral("LLBM")));
    }
    return condition;
}

ListNode TFormChoiceWldw::currentNode() const
{
    // A category is looked up by LX and FL together, so a code counts only if it is enabled for
    // the current kind.
    return currentTreeNode([this](const QString &code) {
        return MainDb()
            .query(QStringLiteral("select 1 from BM_DWLB where LX=? and FL=? and QY_FLAG=?"),
                   {m_kind, code, QStringLiteral("T")})
            .next();
    });
}

void TFormChoiceWldw::newRowDefaults(db::Dataset &row)
{
    const auto set = [&row](const char *column, const QVariant &value) {
        row.FieldByName(QString::fromLatin1(column)).SetValue(value);
    };
    set("DH", QString());
    set("SJ", QString());
    set("LLBM", Session().OperatorDept);
    set("DWLX", m_kind);
    set("XYTS", 360);
    set("DJRQ", QDateTime(Session().CurrentRQ, QTime(0, 0)));
    // Kind 3 copies price kind, discount and both flags from the default level. The other kinds
    // get "F" for the flags, and kind 4 also starts at discount 100 with the retail price.
    if (m_kind == 3) {
        set("HYJB", m_levelCode);
        set("SYJG", m_levelPriceKind);
        set("SYZK", m_levelDiscount);
        set("SB_FLAG", m_levelDoublePoints);
        set("SJ_FLAG", m_levelAutoUpgrade);
    } else {
        set("SB_FLAG", QStringLiteral("F"));
        set("SJ_FLAG", QStringLiteral("F"));
        if (m_kind == 4) {
            set("SYZK", 100);
            set("SYJG", QStringLiteral("零售价"));
        }
    }
    set("LLR", Session().OperatorCode);
}

bool TFormChoiceWldw::refuseDelete(db::Dataset &row)
{
    // True refuses the deletion. For kinds 2 and 3 the HY_Delete right decides; for the others it
    // is whether the code is in use.
    if (isMemberKind(m_listKind))
        return CheckSpecialRight(this, QStringLiteral("HY_Delete"));
    return CheckCodeInUse(QStringLiteral("DWBM"), row.FieldByName(QStringLiteral("BM")).AsString(),
                          QStringLiteral("往来单位"));
}

bool TFormChoiceWldw::prepareChoice()
{
    // A row being typed is saved first, silently; a refused or failed save keeps the dialog open.
    const db::DatasetState state = List().State();
    // An inserted row is saved even if nothing was typed into it, while an existing row is saved
    // only when it was modified.
    if (state == db::DatasetState::Insert || (state == db::DatasetState::Edit && List().Modified()))
        return m_editor.save(false);
    return true;
}

void TFormChoiceWldw::afterLayoutEdited()
{
    // Puts the kind's rule for XB and SR back, whatever visibility the edited layout gave them.
    showPersonColumns();
}

void TFormChoiceWldw::showPersonColumns()
{
    // Not the same set as isMemberKind: sex and birthday belong to kinds 3 and 4, while the member
    // rights cover 2 and 3.
    const bool persons = m_kind == 3 || m_kind == 4;
    for (const char *column : {"XB", "SR"})
        if (ui::DataGridColumn *c = Grid()->columnByField(QString::fromLatin1(column)))
            c->setVisible(persons);
}

// ---- the list over a caller's query ------------------------------------------------------------

TFormShowWLDW::TFormShowWLDW(QWidget *owner, db::Dataset &partners) : PickerDialog(owner)
{
    setObjectName(QStringLiteral("FormShowWLDW"));
    setWindowTitle(QStringLiteral("<<往来单位>>选择"));
    setEnterRule(PickerEnter::ChooseAnywhere);
    setButtonCaptions(QStringLiteral("选中(&O)"), QStringLiteral("退出(&E)"));
    setStatusText(QStringLiteral("双击.回车或+ =>选中  Esc=>退出"));
    // Only the address is passed, so the caller's dataset must outlive the dialog. The columns
    // below name the fields its query has to supply.
    setListDataset(&partners);
    Grid()->setReadOnly(true);
    Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
    Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称")).setCharacters(30);
    Grid()->addColumn(QStringLiteral("DZ"), QStringLiteral("地址")).setCharacters(30);
    Grid()->addColumn(QStringLiteral("DH"), QStringLiteral("电话")).setCharacters(20);
    Grid()->addColumn(QStringLiteral("SJ"), QStringLiteral("手机")).setCharacters(20);
}

} // namespace lumora::core
