/*
 * Edits employee master data in a grid, narrowed by a department tree, with a check list for the
 * posts of the current row. OpenList reads the rows, AfterLoad installs the field rules and fills
 * the check list, and the dataset's row signals refill it later. Ticks travel the other way:
 * postTicked writes them into the row's GW field. m_showingPosts keeps these two directions from
 * setting each other off. Rights and fingerprints take paths of their own: the first runs a menu
 * command, the second updates the database directly and so needs a saved row.
 */
#include "masterdata/accounts/employees.h"

#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/signoff/fingerprint.h"
#include "masterdata/lists/list_helpers.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "schema/catalog.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::masterdata {

namespace {

const QString kTable = QStringLiteral("BM_YG");
const QString kRightsCommand = QStringLiteral("XT_QX");

// Secrets and rights have windows of their own; the list never loads them, so no grid, export
// or print can show them and no save can overwrite them.
const QStringList &unlistedColumns()
{
    static const QStringList columns{QStringLiteral("MM"),    QStringLiteral("Fingerprint"), QStringLiteral("QX_CD"),
                                     QStringLiteral("QX_DJ"), QStringLiteral("QX_BM"),       QStringLiteral("QX_QT")};
    return columns;
}

// Builds the select list from the schema catalog, so a column added there is loaded without a
// change here unless unlistedColumns names it. Names are compared without regard to case. The
// catalog must hold the table.
QString listedColumns()
{
    QStringList columns;
    const schema::Table *table = schema::catalog().find(kTable);
    for (const schema::Column &c : table->columns)
        if (!unlistedColumns().contains(c.name, Qt::CaseInsensitive))
            columns << db::Dialect::quote(c.name);
    return columns.join(QLatin1Char(','));
}

// Gives 0 for a column the catalog does not have, which installFieldRules takes as no limit.
int declaredWidth(const QString &column)
{
    const schema::Column *c = schema::catalog().find(kTable)->column(column);
    return c ? c->width : 0;
}

// Field and caption of each print format. The new-row defaults and the grid columns both run over
// this table, so a further format needs a line here and its field in BM_YG.
const char *const kPrintFormats[][2] = {
    {"PrintFormatDJ", "单据格式"},
    {"PrintFormatBB", "业务报表格式"},
    {"PrintFormatGSP", "GSP报表格式"},
};

} // namespace

// The examples in brackets use commas, so the entries are parted by semicolons. GW stores the
// names before the brackets, joined by commas, so a name must hold neither a comma nor an opening
// bracket. Renaming a post unties the rows that already store it.
const QStringList &EmployeePosts()
{
    static const QStringList posts = QString::fromUtf8(
                                         "负责人(经理,店长等);采购岗(采购人);收货岗(收货人);验收岗(验收人);质管岗(质管员);"
                                         "复核岗(复核人);库管岗(入库人,退货人,养护人,库管员等);定价岗(调价人);"
                                         "销售岗(销售员,营业员,导购员,业务员等);结算岗(收银员,收款人,付款人,核销人等);"
                                         "处方调配岗(调配人员);处方开据岗(处方医师);处方审核岗(审方药师)")
                                         .split(QLatin1Char(';'));
    return posts;
}

// 库管岗(入库人,退货人,养护人,库管员等) gives 库管岗; an entry without a bracket comes back whole.
QString StoredPostName(const QString &listItem)
{
    return listItem.section(QLatin1Char('('), 0, 0);
}

TFormZL_YG::TFormZL_YG(QWidget *parent) : MasterListForm(QStringLiteral("FormZL_YG"), QStringLiteral("员工资料"), false, parent)
{
    setTable(kTable, QStringLiteral("BMBM,BM"));
    core::ListEditor &editor = Editor();
    editor.CodePattern = QStringLiteral("01");
    editor.CodeFilterKind = QStringLiteral("bmbm");
    editor.InitialsColumn = QStringLiteral("DLMC");
    // "2" is the value that ticks the 全局 column, so a new employee starts on that mode for each
    // format.
    editor.NewRowDefaults = [](db::Dataset &ds) {
        for (const auto &family : kPrintFormats)
            ds.FieldByName(QLatin1String(family[0])).SetAsString(QStringLiteral("2"));
    };
    editor.addRequired(QStringLiteral("DLMC"), QStringLiteral("登录名称"), core::kRowNotFilledShort);
    editor.addRequired(QStringLiteral("BM"), QStringLiteral("编码"), core::kRowNotFilledShort);

    // Clinics included: their staff are employees too.
    setTree(TreeMode::Rows, QStringLiteral("BM_BM"), QStringLiteral("部门"), true, core::DataScopeCondition(QStringLiteral("BM")),
            QStringLiteral("BMBM"));
    Tree()->setObjectName(QStringLiteral("tv_bm"));

    QList<core::RowFilterTest> tests{{QStringLiteral("BM"), true}};
    for (const char *column : {"MC", "SR", "XB", "DZ", "DH", "ZC", "GW", "DLMC"})
        tests << core::RowFilterTest{QLatin1String(column), false};
    addRowFilter({{QStringLiteral("全部"), tests}}, QStringLiteral("过滤(F1)："));

    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_LAYOUT | TB_EXIT);
    m_rightsButton = addToolButton(QStringLiteral("权限[&Q]"), [this] { tbQXClick(); });
    m_fingerprintButton = addToolButton(QStringLiteral("指纹[&F]"), [this] { tbFingerprintClick(); });
    // The rights window belongs to the shell: without it (a list opened on its own) the button
    // says it is not there.
    if (!core::IsCommandAvailable(kRightsCommand)) {
        m_rightsButton->setToolTip(core::UnavailableFeatureText(QStringLiteral("权限设置")));
        m_rightsButton->setEnabled(false);
    }

    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        ui::DataGrid &g = *Grid();
        g.addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 70);
        g.addColumn(QStringLiteral("ID"), QStringLiteral("标识"), 40).setVisible(false);
        g.addColumn(QStringLiteral("MC"), QStringLiteral("名称"), 80);
        g.addColumn(QStringLiteral("XB"), QStringLiteral("性别"), 40).setPickItems({QStringLiteral("男"), QStringLiteral("女")}, true);
        g.addColumn(QStringLiteral("SR"), QStringLiteral("生日"), 80);
        g.addColumn(QStringLiteral("DH"), QStringLiteral("电话"), 100);
        g.addColumn(QStringLiteral("DZ"), QStringLiteral("住址"), 160);
        g.addColumn(QStringLiteral("XL"), QStringLiteral("学历"), 60)
            .setPickItems(QString::fromUtf8("小学,初中,高中,中专,大专,本科").split(QLatin1Char(',')));
        g.addColumn(QStringLiteral("ZC"), QStringLiteral("职称"), 80)
            .setPickItems({QStringLiteral("执业药师"), QStringLiteral("执业中药师")});
        g.addColumn(QStringLiteral("SFZH"), QStringLiteral("身份证号"), 140);
        g.addColumn(QStringLiteral("SGSJ"), QStringLiteral("上岗时间"), 80);
        g.addColumn(QStringLiteral("GW"), QStringLiteral("工作岗位"), 140);
        g.addColumn(QStringLiteral("DLMC"), QStringLiteral("登录名称"), 70);
        g.addColumn(QStringLiteral("TCL_LR"), QStringLiteral("提成率(额)|利润(%)"), 70);
        g.addColumn(QStringLiteral("TCL_JE"), QStringLiteral("提成率(额)|销售额(%)"), 70);
        g.addColumn(QStringLiteral("TCL_SL"), QStringLiteral("提成率(额)|数量"), 60);
        // One column per mode over the same field: ticking one puts its mode in.
        for (const auto &family : kPrintFormats) {
            const QString field = QLatin1String(family[0]);
            const QString caption = QString::fromUtf8(family[1]);
            g.addColumn(field, caption + QStringLiteral("|自定义"), 50).setCheckValues(QStringLiteral("1"), QStringLiteral("2"));
            g.addColumn(field, caption + QStringLiteral("|全局"), 40).setCheckValues(QStringLiteral("2"), QStringLiteral("1"));
        }
        for (const char *hidden : {"COMPUTER_NAME", "COMPUTER_IP", "LIMIT", "CSJE", "MRKH"})
            g.addColumn(QLatin1String(hidden)).setVisible(false);
        g.columnByField(QStringLiteral("CSJE"))->setTitle(QStringLiteral("钱箱初始金额"));
        g.columnByField(QStringLiteral("MRKH"))->setTitle(QStringLiteral("默认客户"));
        g.addColumn(QStringLiteral("BMBM"), QStringLiteral("所属部门"), 70);
        g.addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"), 40).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
        // Only the administrator sets a cashier's float here.
        g.columnByField(QStringLiteral("CSJE"))->setReadOnly(!core::IsBuiltInAdministrator());
    }
    applyGridLayout();

    m_postPanel = new QGroupBox(QStringLiteral("当前行员工岗位："), this);
    m_postPanel->setObjectName(QStringLiteral("GroupBox_GW"));
    auto *panelLayout = new QVBoxLayout(m_postPanel);
    m_posts = new QListWidget(m_postPanel);
    m_posts->setObjectName(QStringLiteral("CheckListBox_GW"));
    for (const QString &post : EmployeePosts()) {
        auto *item = new QListWidgetItem(post, m_posts);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    panelLayout->addWidget(m_posts);
    if (auto *splitter = findChild<QSplitter *>())
        splitter->addWidget(m_postPanel);
    else
        DetailArea()->addWidget(m_postPanel);
    // Connected once the list is filled, because setting the check states above can emit
    // itemChanged too.
    connect(m_posts, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) { postTicked(item); });
    connect(&List(), &db::Dataset::currentRowChanged, this, [this] { showPosts(); });
    // The signal counts rows from 0 and RecNo from 1: row 4 is the current one when RecNo is 5.
    // This catches a name or posts changed in the grid while the current row stays the same.
    connect(&List(), &db::Dataset::rowChanged, this, [this](int row) {
        if (row == List().RecNo() - 1)
            showPosts();
    });

    setApplyDecimals(true);
    start();
}

// The scope is tested on BMBM, the employee's department, where the tree tests it on the
// department's own BM. The base's condition is added to it, so picking a node narrows the list but
// does not widen it beyond the scope.
core::SqlCondition TFormZL_YG::ListCondition() const
{
    core::SqlCondition condition = core::DataScopeCondition(QStringLiteral("BMBM"));
    condition.andAlso(MasterListForm::ListCondition());
    return condition;
}

// Text and parameters come from one condition, so the placeholders and their values stay in step.
// The sort order repeats the one given to setTable; change both together.
void TFormZL_YG::OpenList()
{
    const core::SqlCondition condition = ListCondition();
    db::Dataset &list = List();
    list.Close();
    list.SetSQL(QStringLiteral("select ") + listedColumns() + QStringLiteral(" from BM_YG")
                + core::PrependWhere(condition.sql) + QStringLiteral(" order by BMBM,BM"));
    list.SetParams(condition.params);
    list.Open();
}

void TFormZL_YG::AfterLoad()
{
    installFieldRules();
    showPosts();
}

// Does its work once, at the first load that leaves the list open. The flag is set only past the
// test, so a load without an open list is followed by another try.
void TFormZL_YG::installFieldRules()
{
    if (m_fieldRules || !List().Active())
        return;
    m_fieldRules = true;
    // Initials of a long name are cut to what the login name holds.
    const int width = declaredWidth(QStringLiteral("DLMC"));
    // With a width of 10, a name of 12 characters keeps its first 10. Should the inner assignment
    // raise OnChange again, the cut text no longer exceeds the width and the handler ends there.
    List().FieldByName(QStringLiteral("DLMC")).OnChange = [width](db::Field &field) {
        if (width > 0 && field.AsString().size() > width)
            field.SetAsString(field.AsString().left(width));
    };
    List().FieldByName(QStringLiteral("CSJE")).SetReadOnly(!core::IsBuiltInAdministrator());
}

// Fills the check list from the current row. GW is split at its commas and compared by whole
// names, so 采购岗,收货岗 ticks those two entries. Without a row, or with an empty GW, the boxes are
// cleared.
void TFormZL_YG::showPosts()
{
    if (!m_posts || m_showingPosts)
        return;
    m_showingPosts = true;
    db::Dataset &list = List();
    const bool hasRow = list.Active() && !list.IsEmpty();
    const QString name = hasRow ? list.FieldByName(QStringLiteral("MC")).AsString() : QString();
    m_postPanel->setTitle(hasRow ? QStringLiteral("[") + name + QStringLiteral("]工作岗位：")
                                 : QStringLiteral("当前行员工岗位："));
    const QStringList held = hasRow ? list.FieldByName(QStringLiteral("GW")).AsString().split(QLatin1Char(','))
                                    : QStringList();
    {
        QSignalBlocker block(m_posts);
        for (int i = 0; i < m_posts->count(); ++i) {
            QListWidgetItem *item = m_posts->item(i);
            item->setCheckState(held.contains(StoredPostName(item->text())) ? Qt::Checked : Qt::Unchecked);
        }
    }
    m_posts->setEnabled(hasRow);
    m_showingPosts = false;
}

// Rewrites the whole GW field from the boxes, in the order of the list and not of the ticking: 收货岗
// ticked before 采购岗 still stores 采购岗,收货岗.
void TFormZL_YG::postTicked(QListWidgetItem *)
{
    db::Dataset &list = List();
    if (m_showingPosts || !list.Active() || list.IsEmpty())
        return;
    QStringList ticked;
    for (int i = 0; i < m_posts->count(); ++i)
        if (m_posts->item(i)->checkState() == Qt::Checked)
            ticked << StoredPostName(m_posts->item(i)->text());
    try {
        // Setting the field can raise rowChanged, and the flag keeps showPosts from refilling the
        // list in the middle of it.
        m_showingPosts = true;
        list.FieldByName(QStringLiteral("GW")).SetAsString(ticked.join(QLatin1Char(',')));
        m_showingPosts = false;
    } catch (const db::Abort &) {
        // The flag must drop before showPosts, which returns at once while it is set. An Abort
        // brings no message here; the boxes just go back to what the field holds.
        m_showingPosts = false;
        showPosts();
    } catch (const std::exception &e) {
        m_showingPosts = false;
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), core::Session().ProgramTitle, core::MB_OK | core::MB_ICONERROR);
        showPosts();
    }
}

void TFormZL_YG::tbQXClick()
{
    // The menu item's own command, with its rights test.
    if (core::RunMenuCommand(kRightsCommand))
        return;
    core::ShowMsgBox(this, core::UnavailableFeatureText(QStringLiteral("权限设置")), QStringLiteral("提示"),
                     core::MB_OK | core::MB_ICONINFORMATION);
}

void TFormZL_YG::tbFingerprintClick()
{
    // The template is written at once, so only for a row the database already holds as listed.
    db::Dataset &list = List();
    const QString code = list.Active() && !list.IsEmpty() ? list.FieldByName(QStringLiteral("BM")).AsString() : QString();
    auto unsaved = [this] {
        core::ShowMsgBox(this, QStringLiteral("请先保存当前员工资料！"), QStringLiteral("提示："),
                         core::MB_OK | core::MB_ICONWARNING);
    };
    if (code.isEmpty() || list.State() == db::DatasetState::Insert || list.UpdatesPending()) {
        unsaved();
        return;
    }
    // An empty capture leaves the stored template as it is.
    const QString captured = core::RegisterFingerprint(this);
    if (captured.isEmpty())
        return;
    try {
        // No row updated means the database has no employee under this code, so the hint to save
        // first is shown here too.
        if (core::MainDb().execute(QStringLiteral("update BM_YG set Fingerprint=? where BM=?"), {captured, code}) == 0)
            unsaved();
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), core::Session().ProgramTitle, core::MB_OK | core::MB_ICONERROR);
    }
}

void TFormZL_YG::keyPressEvent(QKeyEvent *event)
{
    // F1 ends here when there is a filter box; otherwise it goes to the base like other keys.
    if (event->key() == Qt::Key_F1 && FilterText()) {
        FilterText()->setFocus();
        return;
    }
    MasterListForm::keyPressEvent(event);
}

} // namespace lumora::masterdata
