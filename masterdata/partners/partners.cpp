/*
 * Implements the partner list and the window for the partners' categories, both split into four
 * kinds. The kind in m_kind steers the tree, the list condition, the defaults of new rows and the
 * export title, so it has to be set before the tree is rebuilt and start() loads the rows. RBClick
 * and TabChange do that switch, after pending changes were offered for saving. In the partner list
 * the current row feeds the detail pages, and its department decides which employees the contact
 * combo offers. Edits stay in the dataset until the save.
 */
#include "masterdata/partners/partners.h"

#include "core/dm.h"
#include "core/session/date_format.h"
#include "masterdata/lists/import_data.h"
#include "masterdata/partners/jyfw.h"
#include "masterdata/lists/list_helpers.h"
#include "platform/ui/data_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::masterdata {

namespace {

const QString kHintCaption = QStringLiteral("提示：");
// These are the five balance fields defineColumns adds; a balance column added there needs its
// name here too to be summed.
const QString kBalanceColumns = QStringLiteral("YUSYE,YUFYE,YINSYE,YINFYE,WLYE");

QString u(const char *text) { return QString::fromUtf8(text); }

// Shows the name and keeps the code as item data, so bound fields and filters work with codes. A
// closed dataset gives an empty combo. The previous selection is lost, so the caller has to set or
// refresh it afterwards.
void fillCodeCombo(QComboBox *combo, db::Dataset &rows)
{
    // Clearing and filling would send index changes, and for the department filter each of them
    // means a reload.
    QSignalBlocker block(combo);
    combo->clear();
    if (!rows.Active())
        return;
    const db::Field &code = rows.FieldByName(QStringLiteral("BM"));
    const db::Field &name = rows.FieldByName(QStringLiteral("MC"));
    for (int row = 0; row < rows.RecordCount(); ++row)
        combo->addItem(rows.ValueAt(row, name).toString(), rows.ValueAt(row, code));
}

const char *const kOperatingNotes =
    "1.先在左侧选择往来单位的最下一级类别，再按导航条上的[+]新增往来单位；编码自动生成，也可以修改。\n"
    "2.[简拼]根据名称自动生成；按[简拼]可重新生成全部往来单位的简拼。\n"
    "3.往来余额由单据审核自动计算，不能修改。\n"
    "4.所有修改在按[保存]后才写入数据库。";

} // namespace

// Kinds count from 1 and the array from 0: kind 3 reads names[2], "VIP会员". Values outside 1 to 4
// give an empty string.
QString PartnerKindName(int kind)
{
    static const char *const names[] = {"供货商", "经销商", "VIP会员", "普通客户"};
    return kind >= 1 && kind <= 4 ? QString::fromUtf8(names[kind - 1]) : QString();
}

// ---- TFormZL_WLDW ---------------------------------------------------------------------------

TFormZL_WLDW::TFormZL_WLDW(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_WLDW"), u("往来单位"), false, parent),
      m_filterDepartments(core::FormDM->MainConnection.get()), m_departments(core::FormDM->MainConnection.get()),
      m_employees(core::FormDM->MainConnection.get())
{
    setTable(QStringLiteral("BM_WLDW"));
    core::ListEditor &e = Editor();
    e.CodePattern = QStringLiteral("0001");
    e.CodeFilterKind = QStringLiteral("lb");
    e.InitialsColumn = QStringLiteral("JP");
    // The code is named when both are missing.
    e.addRequired(QStringLiteral("LB"), u("类别"));
    e.addRequired(QStringLiteral("BM"), u("编码"));
    e.NewRowDefaults = [this](db::Dataset &ds) { newRowDefaults(ds); };
    e.ImportRowDefaults = [this](db::Dataset &ds) {
        // With a real node selected, imported rows go into that category. At the root there is
        // none to assign, so LB is left as the import delivers it.
        if (NodeCode() != core::kNodeAllRows)
            ds.FieldByName(QStringLiteral("LB")).SetAsString(NodeCode());
        ds.FieldByName(QStringLiteral("DWLX")).SetAsInteger(m_kind);
        ds.FieldByName(QStringLiteral("QY_FLAG")).SetAsString(QStringLiteral("T"));
    };
    // CheckSpecialRight returns true when the right is missing, so true refuses the save. The &&
    // keeps the right from being checked for the other kinds.
    e.RefuseSave = [this] { return membersKind() && core::CheckSpecialRight(this, QStringLiteral("HY_BJ")); };
    // The mirror of RefuseSave: asking to save on a reload makes no sense if the save would then
    // be refused.
    e.OfferSaveOnReload = [this] { return !membersKind() || !core::CheckSpecialRight(nullptr, QStringLiteral("HY_BJ")); };
    e.RefuseDelete = [this](db::Dataset &ds) { return refuseDelete(ds); };

    // Read once per window; newRowDefaults copies these values into new rows of kind 3.
    core::GetDefaultMemberLevel(m_levelCode, m_levelPrice, m_levelDouble, m_levelUpgrade, m_levelDiscount);

    enablePaging(core::Settings().ListPageSize[3], [](QComboBox *combo) { core::FillPartnerFilterColumns(combo, 0); },
                 [](const QString &caption, const QString &text) {
                     return core::BuildPartnerFilter(caption, text, QString(), 0);
                 });
    buildKindButtons();

    // "部门：" with every department of the operator's scope and "%" 全部, set without a reload.
    core::OpenDepartmentList(m_filterDepartments, false, true, QStringLiteral("ALL"));
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    fillCodeCombo(DBLookupComboboxEh_BM, m_filterDepartments);
    // findData returns -1 without a "%" entry; qMax then falls back to the first one.
    DBLookupComboboxEh_BM->setCurrentIndex(qMax(0, DBLookupComboboxEh_BM->findData(QStringLiteral("%"))));
    // Looked up after buildKindButtons has put its box at position 0, so the label and the combo
    // land directly behind the filter text.
    const int at = TopBar()->indexOf(FilterText()) + 1;
    TopBar()->insertWidget(at, new QLabel(u("部门："), this));
    TopBar()->insertWidget(at + 1, DBLookupComboboxEh_BM);
    connect(DBLookupComboboxEh_BM, &QComboBox::currentIndexChanged, this, [this] { DepartmentFilterChange(); });

    // Has to be open before buildDetailPages, which fills its department combos from this dataset.
    core::OpenDepartmentList(m_departments, false, true, QString());
    buildDetailPages();
    defineColumns();
    addToolButtons(TB_SAVE | TB_IMPORT | TB_EXPORT | TB_PRINT | TB_PINYIN | TB_LAYOUT | TB_EXIT);
    applyGridLayout();
    setApplyDecimals(true);

    // Moving to another row and editing the current one can both change the department. The
    // signals may come often; reopenContacts returns early while the department is the same.
    connect(&List(), &db::Dataset::currentRowChanged, this, [this] { reopenContacts(); });
    connect(&List(), &db::Dataset::rowChanged, this, [this] { reopenContacts(); });

    ini::IniFile *ini = core::FormDM->DefaultIni.get();
    // Without a stored setting the sums are off and the extra properties on. setChecked does not
    // emit clicked, so the handler for the pages is called by hand below; the one for the sums
    // runs in AfterLoad.
    m_showSum->setChecked(ini && ini->ReadBool(objectName(), QStringLiteral("ShowSum"), false));
    m_moreProperty->setChecked(!ini || ini->ReadBool(objectName(), QStringLiteral("MoreProperty"), true));
    cbMorePropertyClick();

    // Without SEE_GHS no suppliers, without HY_SEE no distributors and members.
    const bool suppliers = !core::CheckSpecialRight(nullptr, QStringLiteral("SEE_GHS"));
    const bool members = !core::CheckSpecialRight(nullptr, QStringLiteral("HY_SEE"));
    m_kinds[0]->setEnabled(suppliers);
    m_kinds[1]->setEnabled(members);
    m_kinds[2]->setEnabled(members);
    // Picks the first kind the operator may see: suppliers, else members, else kind 4, whose
    // button no right disables. With HY_SEE but not SEE_GHS the window opens on kind 3.
    const int kind = suppliers ? 1 : members ? 3 : 4;
    setTree(TreeMode::Rows, QStringLiteral("BM_DWLB"), PartnerKindName(kind) + u("类别"), true, {},
            QStringLiteral("LB"));
    // Performs the first load through the same path as a click.
    RBClick(kind);
}

TFormZL_WLDW::~TFormZL_WLDW() = default;

// The buttons share one parent box, which makes them exclusive among themselves. They are
// connected to clicked and not to toggled, so the setChecked calls in RBClick don't call it again.
void TFormZL_WLDW::buildKindButtons()
{
    auto *box = new QWidget(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    for (int kind = 1; kind <= 4; ++kind) {
        auto *b = new QRadioButton(PartnerKindName(kind), box);
        b->setObjectName(QStringLiteral("RB%1").arg(kind));
        m_kinds[kind - 1] = b;
        row->addWidget(b);
        connect(b, &QRadioButton::clicked, this, [this, kind] { RBClick(kind); });
    }
    TopBar()->insertWidget(0, box);
}

// Gives null for a kind outside 1 to 4, so callers have to check.
QRadioButton *TFormZL_WLDW::KindButton(int kind) const
{
    return kind >= 1 && kind <= 4 ? m_kinds[kind - 1] : nullptr;
}

void TFormZL_WLDW::buildDetailPages()
{
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    // The label goes into `col` and the editor into the next column, which is why the calls use
    // columns 0 and 2.
    const auto edit = [this](QGridLayout *grid, int row, int col, const char *label, const char *field) {
        auto *e = new QLineEdit(this);
        grid->addWidget(new QLabel(u(label), this), row, col);
        grid->addWidget(e, row, col + 1);
        bindField(e, QString::fromLatin1(field));
        return e;
    };
    const auto departmentCombo = [this](QGridLayout *grid, int row, int col) {
        auto *c = new QComboBox(this);
        fillCodeCombo(c, m_departments);
        grid->addWidget(new QLabel(u("所在部门："), this), row, col);
        grid->addWidget(c, row, col + 1);
        bindField(c, QStringLiteral("LLBM"));
        // Both pages get such a combo, bound to the same field; they are collected so that the
        // loop further down can connect them alike.
        m_departmentCombos << c;
        return c;
    };

    // Suppliers and distributors.
    auto *company = new QWidget(this);
    auto *cg = new QGridLayout(company);
    edit(cg, 0, 0, "税号：", "NSBH");
    edit(cg, 0, 2, "联系人：", "LXR");
    edit(cg, 1, 0, "开户银行：", "KHYH");
    edit(cg, 1, 2, "银行帐号：", "YHZH");
    edit(cg, 2, 0, "网址：", "WEBSITE");
    m_contact = new QComboBox(this);
    m_contact->setObjectName(QStringLiteral("DBLookupComboboxEh_LLR"));
    cg->addWidget(new QLabel(u("联络人："), this), 2, 2);
    cg->addWidget(m_contact, 2, 3);
    bindField(m_contact, QStringLiteral("LLR"));
    departmentCombo(cg, 3, 0);
    edit(cg, 3, 2, "单位编号：", "DWBH");
    m_dwbhButton = new QPushButton(u("从中国药品电子监管网中提取单位编号"), this);
    m_dwbhButton->setAutoDefault(false);
    cg->addWidget(m_dwbhButton, 3, 4);
    connect(m_dwbhButton, &QPushButton::clicked, this, [this] { btDWBHClick(); });
    auto *scope = new QPlainTextEdit(this);
    scope->setObjectName(QStringLiteral("DBMemo_JYFW"));
    scope->setMaximumHeight(60);
    cg->addWidget(new QLabel(u("经营范围："), this), 4, 0);
    cg->addWidget(scope, 4, 1, 1, 3);
    bindField(scope, QStringLiteral("JYFW"));
    m_scopeButton = new QPushButton(QStringLiteral("..."), this);
    m_scopeButton->setAutoDefault(false);
    cg->addWidget(m_scopeButton, 4, 4);
    connect(m_scopeButton, &QPushButton::clicked, this, [this] { btJYFWClick(); });
    // The tab index is kept because showKindPages hides, renames and selects the pages by it.
    m_companyPage = m_pages->addTab(company, u("企业详细信息"));

    // Members and ordinary customers.
    auto *member = new QWidget(this);
    auto *mg = new QGridLayout(member);
    edit(mg, 0, 0, "单位职业：", "DWZY");
    edit(mg, 0, 2, "既往病史：", "JWBS");
    auto *sex = new QComboBox(this);
    sex->addItems({u("男"), u("女")});
    mg->addWidget(new QLabel(u("性别："), this), 1, 0);
    mg->addWidget(sex, 1, 1);
    bindField(sex, QStringLiteral("XB"));
    mg->addWidget(new QLabel(u("农历生日只写数字：19800312、800312 或 0312"), this), 2, 2, 1, 2);
    mg->addWidget(new QLabel(u("阳历生日带横线：1980-03-12、80-03-12 或 03-12"), this), 3, 2, 1, 2);
    edit(mg, 1, 2, "生日：", "SR");
    edit(mg, 2, 0, "身份证号：", "SFZ");
    departmentCombo(mg, 3, 0);
    m_autoUpgrade = new QCheckBox(u("根据累计积分的多少自动升级"), this);
    m_doublePoints = new QCheckBox(u("双倍积分"), this);
    mg->addWidget(m_autoUpgrade, 4, 0, 1, 2);
    mg->addWidget(m_doublePoints, 4, 2, 1, 2);
    bindField(m_autoUpgrade, QStringLiteral("SJ_FLAG"));
    bindField(m_doublePoints, QStringLiteral("SB_FLAG"));
    m_memberPage = m_pages->addTab(member, u("VIP会员详细信息"));

    auto *remarks = new QPlainTextEdit(this);
    bindField(remarks, QStringLiteral("BZ"));
    m_pages->addTab(remarks, u("备注信息"));
    auto *notes = new QPlainTextEdit(u(kOperatingNotes), this);
    notes->setReadOnly(true);
    m_pages->addTab(notes, u("操作方法"));
    DetailArea()->addWidget(m_pages);

    for (QComboBox *c : m_departmentCombos)
        connect(c, &QComboBox::activated, this, [this] { reopenContacts(); });

    m_moreProperty = new QCheckBox(u("显示更多属性"), this);
    m_showSum = new QCheckBox(u("显示合计"), this);
    connect(m_moreProperty, &QCheckBox::clicked, this, [this] { cbMorePropertyClick(); });
    connect(m_showSum, &QCheckBox::clicked, this, [this] { cbShowSumClick(); });
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(m_moreProperty);
    boxes->addWidget(m_showSum);
    boxes->addStretch();
    DetailArea()->addLayout(boxes);
}

void TFormZL_WLDW::defineColumns()
{
    ui::DataGrid *g = Grid();
    // The guard lives to the end of the function and so spans the adding of all columns.
    ui::DataGrid::LayoutUpdate update(*g);
    g->addColumn(QStringLiteral("BM"), u("编码"), 90);
    g->addColumn(QStringLiteral("MC"), u("名称"), 180);
    g->addColumn(QStringLiteral("DZ"), u("地址"), 180);
    g->addColumn(QStringLiteral("DH"), u("电话"), 90);
    g->addColumn(QStringLiteral("SJ"), u("手机"), 90);
    g->addColumn(QStringLiteral("CZ"), u("传真"), 90);
    g->addColumn(QStringLiteral("EMAIL"), u("邮箱"), 100);
    const bool admin = core::IsBuiltInAdministrator();
    const struct
    {
        const char *field;
        const char *title;
    } balances[] = {{"YUSYE", "往来余额|预收账款"}, {"YUFYE", "往来余额|预付账款"}, {"YINSYE", "往来余额|应收账款"},
                    {"YINFYE", "往来余额|应付账款"}, {"WLYE", "往来余额|合计"}};
    // Moved by the audits of documents; only the administrator may type them.
    for (const auto &b : balances) {
        ui::DataGridColumn &c = g->addColumn(QString::fromLatin1(b.field), u(b.title), 80);
        c.setDisplayFormat(QStringLiteral("0.00"));
        c.setReadOnly(!admin);
    }
    g->addColumn(QStringLiteral("XYTS"), u("信用天数"), 60);
    g->addColumn(QStringLiteral("XYJE"), u("信用金额"), 80);
    g->addColumn(QStringLiteral("DJRQ"), u("登记日期"), 80).setDisplayFormat(core::DateFormat());
    g->addColumn(QStringLiteral("DWLX"), u("单位类型")).setVisible(false);
    g->addColumn(QStringLiteral("JP"), u("简拼"), 70);
    g->addColumn(QStringLiteral("LB"), u("类别"), 60);
    g->addColumn(QStringLiteral("QY_FLAG"), u("启用"), 40).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
}

// Returns true if `kind` is the current one afterwards. A refused switch leaves kind, tree and
// rows as they were.
bool TFormZL_WLDW::RBClick(int kind)
{
    if (kind < 1 || kind > 4)
        return false;
    if (kind == m_kind) {
        // Clicking the current kind neither asks nor reloads; the button is just kept checked.
        m_kinds[kind - 1]->setChecked(true);
        return true;
    }
    bool allowed = true;
    try {
        // Kind 0 means none has been chosen yet, so there is nothing to save on the first call. An
        // exception from the save counts as a refusal and is shown here, since it must not travel
        // on into Qt's event handling.
        allowed = m_kind == 0 || Editor().offerSave();
    } catch (const std::exception &e) {
        allowed = false;
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), core::Session().ProgramTitle, core::MB_OK | core::MB_ICONERROR);
    }
    if (!allowed) {
        // The click has already moved the mark, so it goes back to the old button. The index is
        // valid: with m_kind 0 `allowed` stays true and this branch is not reached.
        m_kinds[m_kind - 1]->setChecked(true);
        return false;
    }
    // Set before the calls below, because showKindPages, BuildTree and ListCondition read it.
    m_kind = kind;
    m_kinds[kind - 1]->setChecked(true);
    showKindPages();
    // The employees offered depend on the kind as well as the department, so the list has to be
    // opened again even if the department stays the same.
    m_contactsOpen = false;
    setTree(TreeMode::Rows, QStringLiteral("BM_DWLB"), PartnerKindName(kind) + u("类别"), true, {},
            QStringLiteral("LB"));
    // Selecting the new root loads page 1.
    start();
    return true;
}

// Kinds 1 and 2 share the company page, 3 and 4 the member page, and the visible one is named
// after the kind. For kind 4 that is the member page titled "普通客户详细信息", without the two check
// boxes for points.
void TFormZL_WLDW::showKindPages()
{
    const bool company = m_kind == 1 || m_kind == 2;
    m_pages->setTabVisible(m_companyPage, company);
    m_pages->setTabVisible(m_memberPage, !company);
    m_pages->setTabText(company ? m_companyPage : m_memberPage, PartnerKindName(m_kind) + u("详细信息"));
    m_pages->setCurrentIndex(company ? m_companyPage : m_memberPage);
    m_autoUpgrade->setVisible(m_kind == 3);
    m_doublePoints->setVisible(m_kind == 3);
}

void TFormZL_WLDW::BuildTree()
{
    core::BuildPartnerCategoryTree(Tree(), PartnerKindName(m_kind) + u("类别"), m_kind, 1);
}

// The root and the special nodes carry no category code whose children could be read, so they are
// passed over.
void TFormZL_WLDW::ExpandNode(QObject *sender)
{
    const QString code = NodeCode();
    if (code.isEmpty() || code == core::kNodeAllRows || code == core::kNodeNoCategory
        || code == core::kNodePercentCategory || !CurrentTreeNode() || !CurrentTreeNode()->parent())
        return;
    core::ExpandPartnerCategoryNode(sender, Tree(), m_kind, code, 1);
}

// Narrows by kind, then category, then department. A chosen department replaces the operator's
// data scope, as the combo offers departments of that scope only. Without one, the scope applies
// if MembersRestricted is set and the kind is not 1, so suppliers are not cut down by it.
core::SqlCondition TFormZL_WLDW::ListCondition() const
{
    core::SqlCondition c(QStringLiteral("DWLX=?"), {m_kind});
    c.andAlso(core::CategoryCondition(NodeCode(), QStringLiteral("LB")));
    // The combo may not exist yet when a condition is asked for; that counts as no department
    // chosen.
    const QString department = DBLookupComboboxEh_BM ? DBLookupComboboxEh_BM->currentData().toString() : QString();
    if (!department.isEmpty() && department != core::kNodeAllRows)
        c.andAlso(core::CategoryCondition(department, QStringLiteral("LLBM")));
    else if (m_kind != 1 && core::Settings().MembersRestricted)
        c.andAlso(core::DataScopeCondition(QStringLiteral("LLBM")));
    return c;
}

void TFormZL_WLDW::DepartmentFilterChange()
{
    Reload();
}

// DWLX takes the current kind, which the list condition filters on; a row with another value would
// be gone after the next load.
void TFormZL_WLDW::newRowDefaults(db::Dataset &ds)
{
    ds.FieldByName(QStringLiteral("DH")).SetAsString(QString());
    ds.FieldByName(QStringLiteral("SJ")).SetAsString(QString());
    ds.FieldByName(QStringLiteral("LLBM")).SetAsString(core::Session().OperatorDept);
    ds.FieldByName(QStringLiteral("DWLX")).SetAsInteger(m_kind);
    ds.FieldByName(QStringLiteral("XYTS")).SetAsInteger(360);
    ds.FieldByName(QStringLiteral("DJRQ")).SetAsDateTime(core::Session().CurrentRQ.startOfDay());
    // Members take price, discount and flags from the default level read in the constructor, and
    // return before the "F" values below could overwrite those flags.
    if (m_kind == 3) {
        ds.FieldByName(QStringLiteral("HYJB")).SetAsString(m_levelCode);
        ds.FieldByName(QStringLiteral("SYJG")).SetAsString(m_levelPrice);
        ds.FieldByName(QStringLiteral("SYZK")).SetAsFloat(m_levelDiscount);
        ds.FieldByName(QStringLiteral("SB_FLAG")).SetAsString(m_levelDouble);
        ds.FieldByName(QStringLiteral("SJ_FLAG")).SetAsString(m_levelUpgrade);
        return;
    }
    ds.FieldByName(QStringLiteral("SB_FLAG")).SetAsString(QStringLiteral("F"));
    ds.FieldByName(QStringLiteral("SJ_FLAG")).SetAsString(QStringLiteral("F"));
    // Ordinary customers get the retail price at 100. For kinds 1 and 2 these two fields are left
    // alone.
    if (m_kind == 4) {
        ds.FieldByName(QStringLiteral("SYZK")).SetAsFloat(100);
        ds.FieldByName(QStringLiteral("SYJG")).SetAsString(u("零售价"));
    }
}

// True keeps the row. The right is checked before the search for documents that use the code; a
// row without a code can't be referred to and may go.
bool TFormZL_WLDW::refuseDelete(db::Dataset &ds)
{
    if (membersKind() && core::CheckSpecialRight(this, QStringLiteral("HY_Delete")))
        return true;
    // Documents name partners of every kind: none is deleted while one refers to it.
    const QString code = ds.FieldByName(QStringLiteral("BM")).AsString();
    return !code.isEmpty() && core::CheckCodeInUse(QStringLiteral("DWBM"), code, u("往来单位"));
}

// Refills the contact combo for the current row's department and skips the work if that department
// is already loaded. An empty list counts as an empty department.
void TFormZL_WLDW::reopenContacts()
{
    // The combo is null until the detail pages are built.
    if (!m_contact || !List().Active())
        return;
    const QString department = List().IsEmpty() ? QString() : List().FieldByName(QStringLiteral("LLBM")).AsString();
    if (m_contactsOpen && department == m_contactDepartment)
        return;
    // Noted before the query runs: if it fails, the following row signals for the same department
    // don't repeat it.
    m_contactDepartment = department;
    m_contactsOpen = true;
    try {
        core::OpenEmployeeList(m_employees, department, m_kind == 1 ? u("采购岗") : u("销售岗"), QString());
    } catch (const std::exception &) {
        // A closed dataset makes fillCodeCombo leave the combo empty, so employees of the previous
        // department don't remain on offer.
        m_employees.Close();
    }
    fillCodeCombo(m_contact, m_employees);
    // Filling the combo leaves its first entry selected. This shows the row's own LLR again.
    refreshBoundFields();
}

void TFormZL_WLDW::btDWBHClick()
{
    const QString address = core::Settings().DrugCodeServerAddr.trimmed();
    // "无" is accepted as a way to say that no address is set.
    if (address.isEmpty() || address == u("无")) {
        core::ShowMsgBox(this, u("请在[GSP管理->电子监管码上传]中设置[<<中国药品电子监管网数据交换平台>>服务地址]"),
                         kHintCaption, core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    if (!List().Active() || List().IsEmpty())
        return;
    const QString name = List().FieldByName(QStringLiteral("MC")).AsString();
    // CheckFilled returns true when the name is missing; without a name there is nothing to query
    // for.
    if (core::CheckFilled(this, name, u("往来单位名称")))
        return;
    try {
        QString code;
        // The field changes only on a successful answer, and only in the dataset; it is stored
        // with the next save.
        if (core::QuerySupervisionPartnerCode(name, code))
            List().FieldByName(QStringLiteral("DWBH")).SetAsString(code);
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), kHintCaption, core::MB_OK | core::MB_ICONWARNING);
    }
}

// The picker works on a copy, so cancelling doesn't write to the field and leaves the row without
// a pending change.
void TFormZL_WLDW::btJYFWClick()
{
    if (!List().Active() || List().IsEmpty())
        return;
    QString scope = List().FieldByName(QStringLiteral("JYFW")).AsString();
    if (ChooseBusinessScope(this, scope))
        List().FieldByName(QStringLiteral("JYFW")).SetAsString(scope);
}

// Also called from AfterLoad, so the footer is set up again for freshly loaded rows while the box
// is checked.
void TFormZL_WLDW::cbShowSumClick()
{
    if (m_showSum->isChecked())
        core::SetupGridFooter(*Grid(), QStringLiteral("MC"), kBalanceColumns);
    Grid()->setFooterVisible(m_showSum->isChecked());
}

// Hides the pages only; their editors stay bound and the row signals keep working.
void TFormZL_WLDW::cbMorePropertyClick()
{
    m_pages->setVisible(m_moreProperty->isChecked());
}

QString TFormZL_WLDW::ExportTitle() const
{
    return windowTitle() + QLatin1Char('-') + PartnerKindName(m_kind);
}

void TFormZL_WLDW::ImportRows()
{
    if (!List().Active())
        return;
    // Must stay alive until Execute returns, so that the editor is in its import state for the
    // whole run.
    core::ListEditor::ImportScope import(Editor());
    TFormImportData::Execute(this, Grid(), QStringLiteral("WLDW"));
}

void TFormZL_WLDW::ShowCategoryWindow()
{
    ShowForm<TFormZL_DWLB>();
}

void TFormZL_WLDW::AfterLoad()
{
    // The same dataset object serves every load, so the handlers are attached once, as soon as it
    // is open; the flag prevents a second time.
    if (!m_bcdAttached && List().Active()) {
        core::AttachBcdSetText(List());
        m_bcdAttached = true;
    }
    cbShowSumClick();
    // Forces the contacts to be opened again: the new rows may start with the department that was
    // current before the load.
    m_contactsOpen = false;
    reopenContacts();
}

// Stores both boxes under the keys the constructor reads. Without the data module or its ini file
// nothing is stored and the defaults apply next time.
void TFormZL_WLDW::FormClose()
{
    if (ini::IniFile *ini = core::FormDM ? core::FormDM->DefaultIni.get() : nullptr) {
        ini->WriteBool(objectName(), QStringLiteral("ShowSum"), m_showSum->isChecked());
        ini->WriteBool(objectName(), QStringLiteral("MoreProperty"), m_moreProperty->isChecked());
    }
}

// ---- TFormZL_DWLB ---------------------------------------------------------------------------

TFormZL_DWLB::TFormZL_DWLB(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_DWLB"), u("往来单位类别"), false, parent)
{
    setTable(QStringLiteral("BM_DWLB"));
    core::ListEditor &e = Editor();
    // Below a category the code continues its children's. At the top it continues the kind's
    // top-level codes only: counting the sub-categories of the kind too would hand out codes
    // such as "10103" at the top, which then collide with the children of "101". The kind digit
    // as "fl" parent matches no stored row, so the highest top-level code passed in is the
    // maximum NextCode counts from (kind + "01" when the kind has none).
    e.MakeCode = [this](const QString &last) {
        // Below a category the new code is its parent's code and a two-digit number: under "101"
        // the first child is "10101".
        if (!AtRoot())
            return core::NextCode(last, NodeCode(), QStringLiteral("01"), QStringLiteral("BM_DWLB"), QStringLiteral("fl"));
        const QString kind = QString::number(m_kind);
        // With no top-level row of this kind the maximum is null and becomes an empty string, so
        // `last` wins the comparison below.
        QString top = core::MainDb()
                          .scalar(QStringLiteral("select max(BM) from BM_DWLB where LX=? and FL=?"), {m_kind, core::kNodeTopLevel})
                          .toString();
        // The higher of the stored maximum and the code passed in counts. Length is compared
        // before content, so "1100" ranks above "199", which a plain text comparison would turn
        // round.
        if (last.size() > top.size() || (last.size() == top.size() && last.toUtf8() > top.toUtf8()))
            top = last;
        // For kind 1 with "102" as the highest code this gives "103"; with no code at all it gives
        // "101".
        return core::NextCode(std::as_const(top), kind, QStringLiteral("01"), QStringLiteral("BM_DWLB"), QStringLiteral("fl"));
    };
    // The list condition filters on LX, so a new category has to carry the kind of the open tab.
    e.NewRowDefaults = [this](db::Dataset &ds) { ds.FieldByName(QStringLiteral("LX")).SetAsInteger(m_kind); };
    // A deleted parent would leave rows whose FL names a code that no longer exists, and no node
    // would lead to them. A row without a code has no children to look for.
    e.RefuseDelete = [this](db::Dataset &ds) {
        const QString code = ds.FieldByName(QStringLiteral("BM")).AsString();
        return !code.isEmpty()
            && RefuseDeleteWithChildren(this, QStringLiteral("BM_DWLB"), code, u("请先删除该类别的下级类别！"));
    };
    addOwnTreeCodeRules();

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("TabControl1"));
    // The tabs are added in the order of the kinds, and TabChange relies on it: index 0 is kind 1.
    // The first tab becomes current while being added, which is before the signal is connected.
    for (int kind = 1; kind <= 4; ++kind)
        m_tabs->addTab(PartnerKindName(kind) + u("类别"));
    TopBar()->insertWidget(0, m_tabs);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { TabChange(index); });

    setTree(TreeMode::OwnTable, QStringLiteral("BM_DWLB"), m_tabs->tabText(0), false);
    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_EXIT);
    Grid()->addColumn(QStringLiteral("BM"), u("编码"), 80);
    Grid()->addColumn(QStringLiteral("MC"), u("名称"), 160);
    Grid()->addColumn(QStringLiteral("QY_FLAG"), u("启用"), 40).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    setPrintPaper(9, false);
    start();
}

// Switches the kind as RBClick does for partners, and returns false if the user or a failing save
// keeps the old one.
bool TFormZL_DWLB::TabChange(int index)
{
    const int kind = index + 1;
    if (kind == m_kind)
        return true;
    // Starts as false so that an exception from offerSave counts as a refusal.
    bool allowed = false;
    try {
        allowed = Editor().offerSave();
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), core::Session().ProgramTitle, core::MB_OK | core::MB_ICONERROR);
    }
    if (!allowed) {
        // The tab bar has already moved to the new tab. Setting it back would send currentChanged
        // again, which the blocker holds off.
        QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(m_kind - 1);
        return false;
    }
    m_kind = kind;
    // True when the method is called directly and not by the tab bar; the bar then has to follow.
    if (m_tabs->currentIndex() != index) {
        QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(index);
    }
    // Comes after m_kind is set, since BuildTree and ListCondition use it for the new tree.
    setTree(TreeMode::OwnTable, QStringLiteral("BM_DWLB"), m_tabs->tabText(index), false);
    start();
    return true;
}

void TFormZL_DWLB::BuildTree()
{
    core::BuildPartnerCategoryTree(Tree(), m_tabs->tabText(m_kind - 1), m_kind, 0);
}

// Without a current node there is no code to read children for.
void TFormZL_DWLB::ExpandNode(QObject *sender)
{
    if (CurrentTreeNode())
        core::ExpandPartnerCategoryNode(sender, Tree(), m_kind, NodeCode(), 0);
}

// Compares the parent column with the node's code, so a node lists its direct children; deeper
// categories appear after their own parent is selected.
core::SqlCondition TFormZL_DWLB::ListCondition() const
{
    return core::SqlCondition(QStringLiteral("LX=? and FL=?"), {m_kind, NodeCode()});
}

QString TFormZL_DWLB::ExportTitle() const
{
    return windowTitle() + QLatin1Char('-') + PartnerKindName(m_kind);
}

} // namespace lumora::masterdata
