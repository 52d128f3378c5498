/*
 * Lets the user pick an account from BM_KM, and edit that table, through a tree of one account
 * class and a grid holding the children of the current tree node. The tabs choose the class and
 * BuildTree refills the tree; selecting a node runs TreeViewChange, which offers to save, records
 * the node and has loadNode refill the grid. The node's ID, code, name and side stay in members
 * that the editor's callbacks read when rows are added, checked and completed. A choice from tree
 * or grid ends in a result of ID and full name, plus the kind of auxiliary accounting.
 */
#include "core/choice_account.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabBar>
#include <QTreeWidget>

namespace lumora::core {

namespace {

// Position and text both matter: BuildTree takes index + 1 as the class digit and cuts the first
// three characters, such as "&1.", off the caption.
const char *const kClassTabs[] = {"&1.资产类", "&2.负债类", "&3.权益类", "&4.成本类", "&5.损益类"};
const char *const kAccountTypes[] = {"流动资产", "长期资产",   "流动负债",       "长期负债", "所有者权益",
                                     "成本",     "营业收入",   "营业成本及税金", "期间费用", "其它收益",
                                     "其它损失", "所得税",     "其它类型"};
// Flag columns holding "T" or "F". New rows, drawn rows, column visibility and the one-kind rule
// loop over this array, but the grid columns and auxKindOf name the three themselves, so a further
// column has to be added there too.
const QString kAuxColumns[] = {QStringLiteral("FZ_DW"), QStringLiteral("FZ_BM"), QStringLiteral("FZ_YG")};

// A run of the class digits in ascending order: "1", "23", "345".
bool isClassRun(const QString &code)
{
    // A substring test, so "1" and "234" pass while "13" and "21" do not. The empty string is
    // ruled out first because contains() would accept it.
    return !code.isEmpty() && QStringLiteral("12345").contains(code);
}

// Builds an in-memory list of one column with one row per value, in the given order, for a grid
// column to use as its pick list. Values have to fit the field size of 20.
void fillPickList(db::Dataset &list, const QString &field, const QStringList &values)
{
    list.AddField(field, db::FieldType::String, 20);
    list.CreateDataSet();
    for (const QString &v : values) {
        list.Append();
        list.FieldByName(field).SetAsString(v);
        list.Post();
    }
}

QString str(db::Dataset &row, const char *column)
{
    return row.FieldByName(QString::fromLatin1(column)).AsString();
}

} // namespace

TFormChoiceKM::TFormChoiceKM(QWidget *owner, const QString &accountClass, const QString &preselect)
    : PickerDialog(owner), m_preselect(preselect), m_editor(List())
{
    setObjectName(QStringLiteral("FormChoiceKM"));
    setWindowTitle(QStringLiteral("<<会计科目>>选择"));
    setPlusChooses(false);

    m_tabs = new QTabBar(this);
    for (const char *caption : kClassTabs)
        m_tabs->addTab(QString::fromUtf8(caption));
    TopBar()->addWidget(m_tabs);
    TopBar()->addStretch();
    // A run such as "23" passes the first test but lies above 5, so the first tab stays current.
    // The tab signal is not connected yet, so this does not call BuildTree before the tree exists.
    if (isClassRun(accountClass) && accountClass.toInt() >= 1 && accountClass.toInt() <= 5)
        m_tabs->setCurrentIndex(accountClass.toInt() - 1);

    QTreeWidget *tree = addTree();
    tree->setToolTip(QStringLiteral("双击选中"));
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *refresh = new QAction(QStringLiteral("刷新(&R)"), tree);
    tree->addAction(refresh);
    connect(refresh, &QAction::triggered, this, [this] { RunGuarded(this, [this] { BuildTree(); }); });

    // The tree's choice needs the tree to keep the focus while the button is pressed.
    ChooseButton()->setFocusPolicy(Qt::NoFocus);
    // Drops whatever connections the button already had to this dialog, so that one click does not
    // also run an earlier handler beside the one below.
    disconnect(ChooseButton(), nullptr, this, nullptr);
    connect(ChooseButton(), &QPushButton::clicked, this, [this] {
        RunGuarded(this, [this] {
            if (Tree()->hasFocus())
                ChooseTreeNode();
            else
                btOKClick();
        });
    });

    // The pick lists have no database connection and get the dialog as parent, since the grid
    // columns go on using them after the constructor returns.
    auto *sides = new db::Dataset(nullptr, this);
    fillPickList(*sides, QStringLiteral("FX"), {QStringLiteral("借"), QStringLiteral("贷")});
    auto *types = new db::Dataset(nullptr, this);
    QStringList typeNames;
    for (const char *t : kAccountTypes)
        typeNames << QString::fromUtf8(t);
    fillPickList(*types, QStringLiteral("LX"), typeNames);
    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
        Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
        Grid()->addColumn(QStringLiteral("FX"), QStringLiteral("余额方向")).setPickList(sides, QStringLiteral("FX"), QStringLiteral("FX"));
        Grid()->addColumn(QStringLiteral("LX"), QStringLiteral("科目类型")).setPickList(types, QStringLiteral("LX"), QStringLiteral("LX"));
        Grid()->addColumn(QStringLiteral("FZ_DW"), QStringLiteral("辅助核算|往来单位"))
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        Grid()->addColumn(QStringLiteral("FZ_BM"), QStringLiteral("辅助核算|部门"))
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        Grid()->addColumn(QStringLiteral("FZ_YG"), QStringLiteral("辅助核算|员工"))
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"))
            .setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    }

    m_gridMenu = new QMenu(this);
    const struct
    {
        const char *caption;
        DrawSource source;
    } draws[] = {{"提取仓库或库房(&C)", DrawSource::Warehouses},
                 {"提取供货商(&G)", DrawSource::Suppliers},
                 {"提取客户(&K)", DrawSource::Customers},
                 {"提取员工(&Y)", DrawSource::Employees}};
    for (const auto &d : draws) {
        // Copied for the lambda to capture by value: the draws array is gone once the constructor
        // returns, while the menu action runs later.
        const DrawSource source = d.source;
        connect(m_gridMenu->addAction(QString::fromUtf8(d.caption)), &QAction::triggered, this,
                [this, source] { RunGuarded(this, [=, this] { DrawAccounts(source); }); });
    }
    m_gridMenu->addSeparator();
    connect(m_gridMenu->addAction(QStringLiteral("清空科目(&Q)")), &QAction::triggered, this, [this] { RunGuarded(this, [this] { ClearAccounts(); }); });
    Grid()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_gridMenu->exec(Grid()->viewport()->mapToGlobal(pos)); });

    // The editor is set up once for all nodes. Its callbacks capture the dialog and read m_nodeId,
    // m_parentCode and m_parentSide when they run, so they follow the current node without being
    // assigned again.
    m_editor.Table = QStringLiteral("BM_KM");
    m_editor.CodePattern = QStringLiteral("001");
    m_editor.CodeFilterKind = QStringLiteral("fl");
    m_editor.CodeParent = [this] { return m_parentCode; };
    m_editor.ParentColumn = QStringLiteral("FL");
    m_editor.RefuseExistingCode = false;
    m_editor.CurrentNode = [this] {
        ListNode node;
        node.code = m_nodeId;
        node.caption = Tree()->currentItem() ? Tree()->currentItem()->text(0) : QString();
        return node;
    };
    // The chart has at most three levels of accounts.
    m_editor.RefuseInsert = [this] {
        // The level of the selected node is one less than that of the rows under it: at the root
        // (0) first-level accounts are added, at level 2 third-level ones, and at level 3 adding
        // is refused.
        if (NodeLevel() < 3)
            return false;
        ShowMsgBox(this, QStringLiteral("科目编码不能超过三级！"), QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return true;
    };
    m_editor.NewRowDefaults = [this](db::Dataset &row) {
        row.FieldByName(QStringLiteral("FX")).SetAsString(m_parentSide);
        for (const QString &c : kAuxColumns)
            row.FieldByName(c).SetAsString(QStringLiteral("F"));
    };
    // While m_clearing is set the check is skipped, because ClearAccounts has already put every
    // row through refuseDelete.
    m_editor.RefuseDelete = [this](db::Dataset &row) { return !m_clearing && refuseDelete(row); };
    m_editor.CompleteRow = [this](db::Dataset &row) { completeRow(row); };
    m_editor.AfterSave = [this] {
        if (QTreeWidgetItem *node = Tree()->currentItem()) {
            // The children are removed before being read again, since fillNodeChildren only
            // appends. The node itself stays current, so the grid keeps its place; the new child
            // items get their own children when clicked.
            qDeleteAll(node->takeChildren());
            fillNodeChildren(node);
            node->setExpanded(true);
        }
    };
    // A row reports the last of these that applies.
    m_editor.addRule([](db::Dataset &row) {
        return str(row, "FX").trimmed().isEmpty() ? QStringLiteral("当前行[余额方向]还没有填呢！") : QString();
    });
    // A first-level row takes its code as its ID, and ChooseTreeNode treats the IDs "1" to "5" as
    // class roots, so such an account could not be chosen from the tree.
    m_editor.addRule([](db::Dataset &row) {
        const QString code = str(row, "BM");
        return isClassRun(code) ? QStringLiteral("当前行[编码]不能为[") + code + QStringLiteral("]！") : QString();
    });
    // Under parent code "1001" the code "100101" passes and "100201" is refused. With an empty
    // parent code the prefix has length 0 and every code passes.
    m_editor.addRule([this](db::Dataset &row) {
        const QString code = str(row, "BM");
        if (code.left(m_parentCode.size()) == m_parentCode)
            return QString();
        return QStringLiteral("当前行[编码]的前") + QString::number(m_parentCode.size()) + QStringLiteral("位必须是[")
               + m_parentCode + QStringLiteral("]！");
    });
    // Stands last on purpose: an empty code under "1001" breaks the prefix rule as well, and the
    // user should then read that the code is missing.
    m_editor.addRule([](db::Dataset &row) {
        return str(row, "BM").isEmpty() ? QStringLiteral("当前行[编码]还没有填呢！") : QString();
    });
    attachEditor(&m_editor);
    // With cached updates, posted rows wait in the list until they are saved, which is why
    // TreeViewChange offers a save before the list is reloaded.
    List().SetCachedUpdates(true);

    // Connected before the BuildTree call below, whose final selection has to reach TreeViewChange
    // for the grid to get its first rows.
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { RunGuarded(this, [=, this] { TreeViewChange(current); }); });
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *node) { RunGuarded(this, [=, this] { TreeViewClick(node); }); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { RunGuarded(this, [this] { ChooseTreeNode(); }); });
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { RunGuarded(this, [this] { BuildTree(); }); });
    BuildTree();
}

TFormChoiceKM::~TFormChoiceKM() = default;

QString TFormChoiceKM::NodeId() const
{
    return m_nodeId;
}

// Counts the steps from the current item up to its root: 0 for the class root, 1 for a first-level
// account. Without a current item it is 0 as well.
int TFormChoiceKM::NodeLevel() const
{
    int level = 0;
    for (const QTreeWidgetItem *node = Tree()->currentItem(); node && node->parent(); node = node->parent())
        ++level;
    return level;
}

// Appends one level of accounts below the node, ordered by code, and does not clear it first:
// callers pass a node without children, or they would appear twice.
void TFormChoiceKM::fillNodeChildren(QTreeWidgetItem *node)
{
    QSqlQuery q = MainDb().query(QStringLiteral("select BM,MC,ID from BM_KM where FL=? order by BM"),
                                 {TreeNodeCode(node)});
    while (q.next()) {
        auto *child = new QTreeWidgetItem(QStringList{q.value(0).toString() + QLatin1Char('.') + q.value(1).toString()});
        // The item carries the account's ID, not its BM, because the children's FL column refers
        // to the ID. The code shows only in the label, as "BM.MC".
        child->setData(0, kNodeCodeRole, q.value(2).toString());
        child->setData(0, kNodeImageRole, 3);
        child->setData(0, kNodeSelectedImageRole, 4);
        // The plain name, for the preselection.
        child->setData(0, Qt::UserRole + 3, q.value(1).toString());
        node->addChild(child);
    }
}

void TFormChoiceKM::BuildTree()
{
    const int index = qMax(0, m_tabs->currentIndex());
    QTreeWidgetItem *select = nullptr;
    // Clearing and refilling can change the current item. The flag makes TreeViewChange ignore
    // that, so the grid is loaded once, for the final selection.
    m_building = true;
    {
        Tree()->clear();
        auto *root = new QTreeWidgetItem(
            QStringList{QStringLiteral("全部(") + m_tabs->tabText(index).mid(3) + QLatin1Char(')')});
        // The class digit serves as the root's ID: first-level accounts of the first tab have FL
        // "1".
        root->setData(0, kNodeCodeRole, QString::number(index + 1));
        Tree()->addTopLevelItem(root);
        fillNodeChildren(root);
        root->setExpanded(true);
        select = root;
        // Compares plain names among the first-level accounts only. If several share the name, the
        // one with the lowest code is taken; if none matches, the root stays selected.
        if (!m_preselect.isEmpty())
            for (int i = 0; i < root->childCount(); ++i)
                if (root->child(i)->data(0, Qt::UserRole + 3).toString() == m_preselect) {
                    select = root->child(i);
                    break;
                }
    }
    m_building = false;
    // Done after m_building is reset, so that this change gets through to TreeViewChange and loads
    // the grid.
    Tree()->setCurrentItem(select);
}

void TFormChoiceKM::TreeViewChange(QTreeWidgetItem *node)
{
    if (m_building || !node)
        return;
    // When the user does not let the reload go on, m_nodeId still names the node whose rows are in
    // the grid, and the selection is put back to it.
    if (!offerSaveBeforeReload()) {
        reselectTreeNode(m_nodeId);
        return;
    }
    // Has to be set before loadNode, which uses it both to find the node's own row and to select
    // its children.
    m_nodeId = TreeNodeCode(node);
    loadNode();
}

void TFormChoiceKM::loadNode()
{
    db::Connection &conn = MainDb();
    // The node's own row supplies what its children inherit: code prefix, full name and balance
    // side. If BM_KM has no row with this ID, all three become empty, so new codes need no prefix
    // and new rows start without a side.
    QSqlQuery own = conn.query(QStringLiteral("select BM,QC,FX from BM_KM where ID=?"), {m_nodeId});
    const bool found = own.next();
    m_parentCode = found ? own.value(0).toString() : QString();
    m_parentName = found ? own.value(1).toString() : QString();
    m_parentSide = found ? own.value(2).toString() : QString();

    openList(QStringLiteral("select * from BM_KM where FL=? order by BM"), {m_nodeId});
    // Follows openList because the rules are attached to fields of the opened list.
    installFieldRules();

    const int level = NodeLevel();
    // The account type is shown for first-level accounts only, the rows listed under a class root.
    Grid()->columnByField(QStringLiteral("LX"))->setVisible(level == 0);
    // Only accounts of the first two levels carry auxiliary accounting.
    for (const QString &c : kAuxColumns)
        Grid()->columnByField(c)->setVisible(level < 2);
}

void TFormChoiceKM::installFieldRules()
{
    if (m_fieldRules)
        return;
    m_fieldRules = true;
    // At most one kind of auxiliary accounting per account.
    for (const QString &column : kAuxColumns)
        List().FieldByName(column).OnChange = [this, column](db::Field &field) {
            if (field.AsString() != QLatin1String("T"))
                return;
            for (const QString &other : kAuxColumns)
                if (other != column)
                    List().FieldByName(other).SetAsString(QStringLiteral("F"));
        };
}

// Loads deeper levels when they are first needed: BuildTree reads just the first level, and a
// click adds the next. A node that has children is not read again; one without any is queried at
// each click.
void TFormChoiceKM::TreeViewClick(QTreeWidgetItem *node)
{
    if (!node)
        return;
    if (node->childCount() == 0)
        fillNodeChildren(node);
    node->setExpanded(true);
}

// True means the row must stay, and the reason has been shown. An account is kept when an
// opening-balance line refers to it by KMID or when other accounts have it as FL; the first reason
// found is the one reported.
bool TFormChoiceKM::refuseDelete(db::Dataset &row)
{
    const QString id = str(row, "ID");
    db::Connection &conn = MainDb();
    if (conn.query(QStringLiteral("select 1 from QCKMD_MX where KMID=?"), {id}).next()) {
        ShowMsgBox(this, QStringLiteral("当前科目在[期初科目余额单]中已使用，不能删除！"), QStringLiteral("提示："),
                   MB_OK | MB_ICONWARNING);
        return true;
    }
    if (conn.query(QStringLiteral("select 1 from BM_KM where FL=?"), {id}).next()) {
        ShowMsgBox(this, QStringLiteral("请先删除当前科目所属的子科目(明细科目)！"), QStringLiteral("提示："),
                   MB_OK | MB_ICONWARNING);
        return true;
    }
    return false;
}

// Derives the columns the user does not type. At the root, code "1001" gives ID "1001" and QC
// equal to the name; under the node with ID "1001", code "100101" gives ID "1001,100101" and QC
// "parent name - name". CC gets the level of the parent node, so first-level accounts have 0.
void TFormChoiceKM::completeRow(db::Dataset &row)
{
    const int level = NodeLevel();
    const QString code = str(row, "BM");
    if (level == 0) {
        row.FieldByName(QStringLiteral("ID")).SetAsString(code);
        row.FieldByName(QStringLiteral("QC")).SetAsString(str(row, "MC"));
    } else {
        row.FieldByName(QStringLiteral("ID")).SetAsString(m_nodeId + QLatin1Char(',') + code);
        row.FieldByName(QStringLiteral("QC")).SetAsString(m_parentName + QStringLiteral(" - ") + str(row, "MC"));
    }
    row.FieldByName(QStringLiteral("CC")).SetAsInteger(level);
}

bool TFormChoiceKM::DrawAccounts(DrawSource source)
{
    struct Source
    {
        const char *what;
        const char *sql;
    };
    // Indexed by the value of DrawSource, so the entries must keep the enum's order. Each query
    // ends in a where clause, if need be "where 1=1", because the filter on QY_FLAG is appended
    // with "and".
    static const Source sources[] = {
        {"仓库或库房", "select BM,MC from BM_CK where 1=1"},
        {"供货商", "select BM,MC from BM_WLDW where DWLX=1"},
        {"客户", "select BM,MC from BM_WLDW where DWLX>1"},
        {"员工", "select BM,MC from BM_YG where 1=1"},
    };
    const Source &s = sources[int(source)];
    if (!List().Active()
        || ShowMsgBox(this, QStringLiteral("您确信要提取") + QString::fromUtf8(s.what) + QStringLiteral("吗?"),
                      QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return false;
    QSqlQuery rows = MainDb().query(QString::fromLatin1(s.sql) + QStringLiteral(" and QY_FLAG=? order by BM"),
                                    {QStringLiteral("T")});
    // Drawn rows are not typed ones: no level limit and no generated code.
    ListEditor::ImportScope drawing(m_editor);
    while (rows.next()) {
        // The source's code is put behind the parent's: under "1122", customer "0001" becomes
        // account "11220001", which also satisfies the prefix rule.
        const QString code = m_parentCode + rows.value(0).toString();
        // Codes already in the list are skipped, so drawing the same source again adds just the
        // missing ones and leaves existing rows as they are.
        if (List().Locate(QStringLiteral("BM"), {code}))
            continue;
        List().Append();
        List().FieldByName(QStringLiteral("BM")).SetAsString(code);
        List().FieldByName(QStringLiteral("MC")).SetAsString(rows.value(1).toString());
        List().FieldByName(QStringLiteral("FL")).SetAsString(m_nodeId);
        List().FieldByName(QStringLiteral("FX")).SetAsString(m_parentSide);
        for (const QString &c : kAuxColumns)
            List().FieldByName(c).SetAsString(QStringLiteral("F"));
        List().FieldByName(QStringLiteral("QY_FLAG")).SetAsString(QStringLiteral("T"));
        List().Post();
    }
    return true;
}

bool TFormChoiceKM::ClearAccounts()
{
    if (!List().Active()
        || ShowMsgBox(this, QStringLiteral("您确信要清空科目吗?"), QStringLiteral("提示"),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               != IDYES)
        return false;
    // Checks all rows before the first one is deleted, so a single account in use leaves the whole
    // list untouched.
    for (List().First(); !List().Eof(); List().Next())
        if (refuseDelete(List()))
            return false;
    m_clearing = true;
    // Deletes from the top until the list is empty. The break on a refused delete is needed, as
    // the loop would otherwise try the same row for ever.
    while (List().Active() && !List().IsEmpty()) {
        List().First();
        if (!List().Delete())
            break;
    }
    m_clearing = false;
    return true;
}

// The field rules keep at most one flag at "T" while editing. Should a stored row have several,
// the last test wins: FZ_DW and FZ_YG together give "YG". With none set the result is empty.
QString TFormChoiceKM::auxKindOf(db::Dataset &row) const
{
    QString kind;
    if (str(row, "FZ_DW") == QLatin1String("T"))
        kind = QStringLiteral("DW");
    if (str(row, "FZ_BM") == QLatin1String("T"))
        kind = QStringLiteral("BM");
    if (str(row, "FZ_YG") == QLatin1String("T"))
        kind = QStringLiteral("YG");
    return kind;
}

// Reads the account afresh by ID, since a tree item holds neither its full name nor its flags. If
// the row no longer exists it returns false and leaves the earlier result and m_auxKind alone.
bool TFormChoiceKM::takeAccount(const QString &id)
{
    db::Dataset row(&MainDb());
    row.SetSQL(QStringLiteral("select * from BM_KM where ID=?"));
    row.SetParams({id});
    row.Open();
    if (row.IsEmpty())
        return false;
    setResult(id, str(row, "QC"));
    m_auxKind = auxKindOf(row);
    return true;
}

bool TFormChoiceKM::ChooseTreeNode()
{
    const QTreeWidgetItem *node = Tree()->currentItem();
    if (!node)
        return false;
    // The order of the tests matters: takeAccount sets the dialog's result, so it may run only
    // after the class roots "1" to "5" have been ruled out.
    const QString id = TreeNodeCode(node);
    // A class root is no account.
    if (id.isEmpty() || QStringLiteral("1,2,3,4,5").contains(id) || !takeAccount(id))
        return false;
    accept();
    return result() == QDialog::Accepted;
}

// Grid counterpart of takeAccount: the row is already loaded, so full name and auxiliary kind come
// from it without a query.
bool TFormChoiceKM::takeChoice(db::Dataset &list)
{
    // A row not saved yet has no ID and cannot be chosen.
    const QString id = str(list, "ID");
    if (id.isEmpty())
        return false;
    setResult(id, str(list, "QC"));
    m_auxKind = auxKindOf(list);
    return true;
}

} // namespace lumora::core
