/*
 * Shows the VIP members as an editable, paged list beside a category tree, with buttons for cards,
 * recharges, redemptions, printing and export. build() hangs the rules for new rows, saving and
 * deleting on the list editor, and ListCondition joins the tree node, department, birthday and
 * dialog filters into one condition for each load. AfterLoad keeps a copy of the members' figures
 * when the administrator is at work. On saving, checkInTransaction compares that copy with the
 * stored rows and repeats the checks for deleted members, so work done elsewhere in the meantime
 * stops the save. The point of sale uses the same form, maximized, and reaches cards, recharges
 * and redemptions through the functions set in RegisterLinks.
 */
#include "members/register.h"

#include "core/dm.h"
#include "core/lists/query_conditions.h"
#include "core/text/lunar.h"
#include "core/trade/line_lookups.h"
#include "masterdata/lists/import_data.h"
#include "masterdata/partners/partners.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"
#include "sales/slip/side_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <cmath>

namespace lumora::members {

namespace {

const QString kHintCaption = QStringLiteral("提示：");
const QString kRootCaption = QStringLiteral("VIP会员类别");
// The columns totalled in the grid footer when CheckBox2 is ticked.
const QString kSumColumns = QStringLiteral("LJJF,DXJF,SYJF,CARD_CZ,CARD_XF,CARD_YE,YUSYE,YINSYE");

// Shows each row's name and keeps its code as the item's data, which is what ListCondition reads
// back. Signals are held so that clearing and filling cannot set off a reload, and a closed
// dataset leaves the combo empty.
void fillCodeCombo(QComboBox *combo, db::Dataset &rows)
{
    QSignalBlocker block(combo);
    combo->clear();
    if (!rows.Active())
        return;
    const db::Field &code = rows.FieldByName(QStringLiteral("BM"));
    const db::Field &name = rows.FieldByName(QStringLiteral("MC"));
    for (int row = 0; row < rows.RecordCount(); ++row)
        combo->addItem(rows.ValueAt(row, name).toString(), rows.ValueAt(row, code));
}

// Rounds to two decimals to remove the noise of binary fractions: 0.3 - 0.1 gives
// 0.19999999999999998, which becomes 0.2.
double cents(double value) { return std::round(value * 100.0) / 100.0; }

// Two figures are the same when they differ by less than half a cent: 10.00 and 10.004 match,
// 10.00 and 10.01 do not.
bool sameFigure(const QVariant &a, const QVariant &b)
{
    return std::fabs(db::convert::toFloat(a) - db::convert::toFloat(b)) < 0.005;
}

} // namespace

// The order matters: AfterLoad stores each member's values in this order and checkInTransaction
// reads them back by position. The same list decides which columns the administrator may edit, so
// a column added here becomes editable and is checked on saving.
const QStringList kMemberFigureColumns{QStringLiteral("LJXF"),    QStringLiteral("LJJF"),    QStringLiteral("DXJF"),
                                       QStringLiteral("SYJF"),    QStringLiteral("CARD_CZ"), QStringLiteral("CARD_XF"),
                                       QStringLiteral("CARD_YE")};

// One set of links for the whole program, made at the first call. It is returned by reference so
// that other modules can fill it in; a link left unset makes its button say that the feature is
// unavailable.
MemberRegisterLinks &RegisterLinks()
{
    static MemberRegisterLinks links;
    return links;
}

// ---- TFormHY ----------------------------------------------------------------------------------

TFormHY::TFormHY(QWidget *parent) : TFormHY(false, parent) {}

TFormHY::TFormHY(bool pointOfSale, QWidget *parent)
    : MasterListForm(QStringLiteral("FormHY"), QStringLiteral("VIP会员管理"), pointOfSale, parent),
      m_pointOfSale(pointOfSale), m_filterDepartments(core::FormDM->MainConnection.get()),
      m_departments(core::FormDM->MainConnection.get()), m_levels(core::FormDM->MainConnection.get())
{
    // Runs inside the constructor, so virtual calls made from it reach TFormHY's own versions, and
    // m_pointOfSale has to be set before it. The body of TFormHY_POS's constructor comes later,
    // when the list has already been started.
    build();
}

TFormHY::~TFormHY() = default;

void TFormHY::build()
{
    setTable(QStringLiteral("BM_WLDW"));
    core::ListEditor &e = Editor();
    e.CodePattern = QStringLiteral("0001");
    e.CodeFilterKind = QStringLiteral("lb");
    e.InitialsColumn = QStringLiteral("JP");
    // The code is named when both are missing.
    e.addRequired(QStringLiteral("LB"), QStringLiteral("类别"));
    e.addRequired(QStringLiteral("BM"), QStringLiteral("编码"));
    e.NewRowDefaults = [this](db::Dataset &ds) { newRowDefaults(ds); };
    // Imported rows take the category of the selected tree node, unless the node stands for all
    // rows. DWLX 3 and QY_FLAG T are the values ListCondition asks for, without which the imported
    // members would not appear in this list.
    e.ImportRowDefaults = [this](db::Dataset &ds) {
        if (NodeCode() != core::kNodeAllRows)
            ds.FieldByName(QStringLiteral("LB")).SetAsString(NodeCode());
        ds.FieldByName(QStringLiteral("DWLX")).SetAsInteger(3);
        ds.FieldByName(QStringLiteral("QY_FLAG")).SetAsString(QStringLiteral("T"));
    };
    // CheckSpecialRight is true when the right is missing. Here it gets the window, so the
    // operator is told; the next line asks quietly, so that nobody is offered a save that would
    // then be refused.
    e.RefuseSave = [this] { return core::CheckSpecialRight(this, QStringLiteral("HY_BJ")); };
    e.OfferSaveOnReload = [] { return !core::CheckSpecialRight(nullptr, QStringLiteral("HY_BJ")); };
    e.RefuseDelete = [this](db::Dataset &ds) { return refuseDelete(ds); };
    // The throw in checkInTransaction is what stops a save whose stored rows have changed.
    e.WriteFirst = [this](db::Connection &conn) { checkInTransaction(conn); };
    e.AfterSave = [this] {
        m_deletedCodes.clear();
        // What was written is what the next correction starts from.
        AfterLoad();
    };

    QString price, doubled, upgrade;
    double discount = 100;
    // Only the level's code is kept, for newRowDefaults. The price, discount and flags of a level
    // are taken from m_levels in levelChanged.
    core::GetDefaultMemberLevel(m_defaultLevel, price, doubled, upgrade, discount);

    m_levels.SetSQL(QStringLiteral("select BM,MC,JG,ZK,SB_FLAG,SJ_FLAG from BM_HYJB order by BM"));
    m_levels.SetReadOnly(true);
    m_levels.Open();
    core::OpenDepartmentList(m_departments, false, true, QString());
    // HYJBMC and BMMC take their names from the two lists opened above; the member rows themselves
    // hold only the codes.
    List().AddLookupField(QStringLiteral("HYJBMC"), QStringLiteral("HYJB"), &m_levels, QStringLiteral("BM"),
                          QStringLiteral("MC"));
    List().AddLookupField(QStringLiteral("BMMC"), QStringLiteral("LLBM"), &m_departments, QStringLiteral("BM"),
                          QStringLiteral("MC"));
    // Remembers the sex and level of the row last visited as defaults for the next new member. A
    // row being inserted is passed over, since its unfinished values would replace the remembered
    // ones.
    List().AfterScroll = [this](db::Dataset &ds) {
        if (ds.State() == db::DatasetState::Insert || ds.IsEmpty())
            return;
        m_lastSex = ds.FieldByName(QStringLiteral("XB")).AsString();
        m_lastLevel = ds.FieldByName(QStringLiteral("HYJB")).AsString();
    };
    // Notes the code before the edit, because BeforePost sees only the new one and needs the old
    // to find the member's loaded figures.
    List().BeforeEdit = [this](db::Dataset &ds) { m_editingCode = ds.FieldByName(QStringLiteral("BM")).AsString(); };
    List().BeforePost = [this](db::Dataset &ds) {
        // A corrected member whose code changes keeps the figures it was loaded with.
        if (ds.State() != db::DatasetState::Edit)
            return;
        const QString code = ds.FieldByName(QStringLiteral("BM")).AsString();
        // The figures are keyed by code, and checkInTransaction skips a code it finds no figures
        // for. When 0005 becomes 0012, the entry therefore moves from the first key to the second.
        if (code != m_editingCode && m_loadedFigures.contains(m_editingCode))
            m_loadedFigures.insert(code, m_loadedFigures.take(m_editingCode));
        m_editingCode = code;
    };

    // The column choices and the condition built from them are given the same kind, 2; change both
    // together or the captions will no longer fit the condition.
    enablePaging(core::Settings().ListPageSize[5], [](QComboBox *combo) { core::FillPartnerFilterColumns(combo, 2); },
                 [](const QString &caption, const QString &text) {
                     return core::BuildPartnerFilter(caption, text, QString(), 2);
                 });

    // "部门：" with every department of the operator's scope and "%" 全部, set without a reload.
    core::OpenDepartmentList(m_filterDepartments, false, true, QStringLiteral("ALL"));
    DBLookupComboboxEh_BM = new QComboBox(this);
    DBLookupComboboxEh_BM->setObjectName(QStringLiteral("DBLookupComboboxEh_BM"));
    fillCodeCombo(DBLookupComboboxEh_BM, m_filterDepartments);
    // findData gives -1 when the entry for all departments is absent; qMax then selects the first
    // entry. The choice is made before the signal is connected, so it causes no reload.
    DBLookupComboboxEh_BM->setCurrentIndex(qMax(0, DBLookupComboboxEh_BM->findData(QStringLiteral("%"))));
    // The label and the combo are placed directly after the filter text, wherever that stands in
    // the bar.
    const int at = TopBar()->indexOf(FilterText()) + 1;
    TopBar()->insertWidget(at, new QLabel(QStringLiteral("部门："), this));
    TopBar()->insertWidget(at + 1, DBLookupComboboxEh_BM);
    connect(DBLookupComboboxEh_BM, &QComboBox::currentIndexChanged, this, [this] { Reload(); });

    ini::IniFile *ini = core::FormDM->DefaultIni.get();
    CheckBox1 = new QCheckBox(QStringLiteral("过生日的会员(提前"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Edit_Birthdy_Alert_Dates = new QLineEdit(this);
    Edit_Birthdy_Alert_Dates->setObjectName(QStringLiteral("Edit_Birthdy_Alert_Dates"));
    Edit_Birthdy_Alert_Dates->setMaximumWidth(40);
    // The number of days comes from the ini file, or is 0 without one; FormClose writes it back.
    Edit_Birthdy_Alert_Dates->setText(
        ini ? ini->ReadString(QStringLiteral("Public"), QStringLiteral("Birthdy_Alert_Days"), QStringLiteral("0"))
            : QStringLiteral("0"));
    CheckBox2 = new QCheckBox(QStringLiteral("显示合计"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    // Uses clicked, which only the user causes, not a change made by code. The totals box also
    // reloads the list, since AfterLoad is where the footer is set up and shown or hidden.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { tbHZClick(); });
    connect(CheckBox2, &QCheckBox::clicked, this, [this] { tbHZClick(); });
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(CheckBox1);
    boxes->addWidget(Edit_Birthdy_Alert_Dates);
    boxes->addWidget(new QLabel(QStringLiteral("天)"), this));
    boxes->addWidget(CheckBox2);
    boxes->addStretch();
    DetailArea()->addLayout(boxes);

    addToolButtons(masterdata::TB_SAVE | masterdata::TB_IMPORT | masterdata::TB_LAYOUT | masterdata::TB_EXIT);
    addToolButton(QStringLiteral("导出[&O]"), [this] { tbExcelClick(); });
    addToolButton(QStringLiteral("打印[&P]"), [this] { tbPrintHYClick(); });
    addToolButton(QStringLiteral("条件[&T]"), [this] { tbTJClick(); });
    addToolButton(QStringLiteral("汇总[&H]"), [this] { tbHZClick(); });
    addToolButton(QStringLiteral("发卡[&F]"), [this] { tbCardSaleClick(); });
    addToolButton(QStringLiteral("充值[&C]"), [this] { tbCZClick(); });
    addToolButton(QStringLiteral("兑分[&D]"), [this] { tbDFClick(); });
    addToolButton(QStringLiteral("清单[&L]"), [this] { tbCardListClick(); });
    setPrintPaper(9, true);
    setApplyDecimals(true);

    // The columns must exist before a layout can be applied to them. start() comes last, once the
    // filters, editor rules and tree are in place.
    defineColumns();
    applyGridLayout();
    Grid()->setToolTip(QStringLiteral("双击－查询客户消费记录"));
    connect(Grid(), &QAbstractItemView::doubleClicked, this, [this] { GridDblClick(); });

    setTree(masterdata::TreeMode::Rows, QStringLiteral("BM_DWLB"), kRootCaption, true, {}, QStringLiteral("LB"));
    start();
}

void TFormHY::defineColumns()
{
    ui::DataGrid *g = Grid();
    // Lives until the end of the method, so all the columns are added within one layout update.
    ui::DataGrid::LayoutUpdate update(*g);
    // Adds a column that starts out invisible but is still part of the grid.
    const auto hidden = [g](const char *field, const char *title, int width) {
        g->addColumn(QString::fromLatin1(field), QString::fromUtf8(title), width).setVisible(false);
    };
    g->addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 80);
    g->addColumn(QStringLiteral("MC"), QStringLiteral("名称"), 100);
    g->addColumn(QStringLiteral("DZ"), QStringLiteral("地址"), 150);
    g->addColumn(QStringLiteral("DH"), QStringLiteral("电话"), 90);
    hidden("SJ", "手机", 90);
    hidden("CZ", "传真", 90);
    hidden("XB", "性别", 40);
    g->addColumn(QStringLiteral("SR"), QStringLiteral("生日"), 80);
    hidden("SFZ", "身份证", 140);
    hidden("DWZY", "单位职业", 100);
    g->addColumn(QStringLiteral("JWBS"), QStringLiteral("既往病史"), 120);
    // The code columns keep showing the code; their drop-downs name what each code stands for.
    g->addColumn(QStringLiteral("HYJB"), QStringLiteral("会员级别|编码"), 50)
        .setPickList(&m_levels, QStringLiteral("BM"), QStringLiteral("BM;MC"));
    g->addColumn(QStringLiteral("HYJBMC"), QStringLiteral("会员级别|名称"), 80).setReadOnly(true);
    // The price names arrive as one comma-separated text; empty parts are dropped so that they
    // make no blank choices.
    g->addColumn(QStringLiteral("SYJG"), QStringLiteral("适用价格"), 70)
        .setPickItems(core::GetPriceKindNames(false).split(QLatin1Char(','), Qt::SkipEmptyParts), true);
    g->addColumn(QStringLiteral("SYZK"), QStringLiteral("适用折扣(%)"), 70);
    const bool admin = core::IsBuiltInAdministrator();
    const struct
    {
        const char *field;
        const char *title;
    } figures[] = {{"LJXF", "累计消费"},         {"LJJF", "累计积分"},         {"DXJF", "兑现积分"},
                   {"SYJF", "剩余积分"},         {"CARD_CZ", "会员卡|累计充值"}, {"CARD_XF", "会员卡|累计消费"},
                   {"CARD_YE", "会员卡|当前余额"}, {"YUSYE", "往来余额|预收账款"}, {"YINSYE", "往来余额|应收账款"}};
    // Moved by the documents; the administrator alone may correct the member's own figures.
    for (const auto &f : figures) {
        const QString field = QString::fromLatin1(f.field);
        ui::DataGridColumn &c = g->addColumn(field, QString::fromUtf8(f.title), 80);
        c.setDisplayFormat(QStringLiteral("0.00"));
        // Editable only for the administrator and only for the columns in kMemberFigureColumns.
        // YUSYE and YINSYE are not among them and stay read-only for everyone.
        c.setReadOnly(!(admin && kMemberFigureColumns.contains(field)));
    }
    g->addColumn(QStringLiteral("ZJXFRQ"), QStringLiteral("最近一次消费日期"), 90).setReadOnly(true);
    hidden("DJRQ", "登记日期", 80);
    g->addColumn(QStringLiteral("SB_FLAG"), QStringLiteral("双倍积分"), 50).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    g->addColumn(QStringLiteral("SJ_FLAG"), QStringLiteral("自动升级"), 50).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    g->addColumn(QStringLiteral("LLBM"), QStringLiteral("所在部门|编码"), 60)
        .setPickList(&m_departments, QStringLiteral("BM"), QStringLiteral("BM;MC"));
    g->addColumn(QStringLiteral("BMMC"), QStringLiteral("所在部门|名称"), 80).setReadOnly(true);
    g->addColumn(QStringLiteral("LB"), QStringLiteral("类别"), 60);
    g->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用"), 40).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
}

// Joins the filters with "and", starting from the enabled members of DWLX 3. The controls are
// tested for null because the condition may be asked for before build() has made them.
core::SqlCondition TFormHY::ListCondition() const
{
    core::SqlCondition c(QStringLiteral("DWLX=3 and QY_FLAG=?"), {QStringLiteral("T")});
    c.andAlso(core::CategoryCondition(NodeCode(), QStringLiteral("LB")));
    const QString department = DBLookupComboboxEh_BM ? DBLookupComboboxEh_BM->currentData().toString() : QString();
    // A chosen department limits the list by itself. With all departments, the operator's data
    // scope applies instead, and only when the settings restrict members.
    if (!department.isEmpty() && department != core::kNodeAllRows)
        c.andAlso(core::CategoryCondition(department, QStringLiteral("LLBM")));
    else if (core::Settings().MembersRestricted)
        c.andAlso(core::DataScopeCondition(QStringLiteral("LLBM")));
    if (CheckBox1 && CheckBox1->isChecked()) {
        bool ok = false;
        // Text that is not a whole number counts as 0 days. With a current date of 10 March, "3"
        // passes 13 March to the birthday test and "abc" passes 10 March.
        const int days = Edit_Birthdy_Alert_Dates->text().trimmed().toInt(&ok);
        c.andAlso(core::MemberBirthdayTest(QStringLiteral("SR"), core::Session().CurrentRQ.addDays(ok ? days : 0)));
    }
    if (!m_condition.isEmpty())
        c.andAlso(m_condition);
    // Without HY_SEE nothing is listed; the refresh says why.
    if (core::CheckSpecialRight(nullptr, QStringLiteral("HY_SEE")))
        c.andAlso(QStringLiteral("1=0"));
    return c;
}

// Reloads the list and tells whether it worked. The right is checked with the window here, so the
// refusal is shown, whereas ListCondition only empties the list. A failing query ends in a message
// box and false instead of an exception leaving a click handler.
bool TFormHY::tbHZClick()
{
    if (core::CheckSpecialRight(this, QStringLiteral("HY_SEE")))
        return false;
    bool done = false;
    try {
        done = Pager()->reload();
    } catch (const std::exception &e) {
        core::ShowMsgBox(this, QString::fromUtf8(e.what()), core::Session().ProgramTitle, core::MB_OK | core::MB_ICONERROR);
    }
    return done;
}

void TFormHY::tbTJClick()
{
    core::TFormCX_TJ dialog(this, &List(), QStringLiteral("HYGL"));
    // Cancelling keeps the former condition. An accepted one is only stored here and takes part
    // from the next load, through ListCondition; the card list receives it as well.
    if (ui::runModal(dialog) == QDialog::Accepted)
        m_condition = dialog.Condition();
}

bool TFormHY::tbExcelClick()
{
    // Export and print share the right HY_DY_DC. It is tested first, so an operator without it is
    // told so even when no list is open.
    if (core::CheckSpecialRight(this, QStringLiteral("HY_DY_DC")) || !List().Active())
        return false;
    return core::ExportToExcel(*Grid(), QStringLiteral("会员清单"), QStringLiteral("黑体"), 18, this);
}

void TFormHY::tbPrintHYClick()
{
    if (core::CheckSpecialRight(this, QStringLiteral("HY_DY_DC")) || !List().Active())
        return;
    core::PrintDataSet(QStringLiteral("会员清单"), QString(), QString(), List(), 9, true, 0, 0, this);
}

// Gives an empty text when the list is closed or has no rows, so callers need not test for that
// themselves.
QString TFormHY::currentCode() const
{
    if (!List().Active() || List().IsEmpty())
        return {};
    return List().FieldByName(QStringLiteral("BM")).AsString();
}

// Runs a linked function with this window and the current member's code, or says that the feature
// is unavailable. The code is empty when no member is selected, so a link has to cope with that.
void TFormHY::openLink(const std::function<void(QWidget *, const QString &)> &link, const QString &caption)
{
    if (!link) {
        core::ShowMsgBox(this, core::UnavailableFeatureText(caption), kHintCaption, core::MB_OK | core::MB_ICONINFORMATION);
        return;
    }
    link(this, currentCode());
}

void TFormHY::tbCardSaleClick()
{
    // The right comes before the link, so an operator without it gets the refusal and not the
    // notice about an unavailable feature.
    if (!core::CheckSpecialRight(this, QStringLiteral("HY_FK")))
        openLink(RegisterLinks().issueCard, QStringLiteral("发卡"));
}

void TFormHY::tbCZClick()
{
    if (!core::CheckSpecialRight(this, QStringLiteral("HY_CZ")))
        openLink(RegisterLinks().recharge, QStringLiteral("充值"));
}

void TFormHY::tbDFClick()
{
    if (!core::CheckSpecialRight(this, QStringLiteral("HY_DXJF")))
        openLink(RegisterLinks().redeem, QStringLiteral("兑分"));
}

void TFormHY::tbCardListClick()
{
    if (core::CheckSpecialRight(this, QStringLiteral("HY_FK")))
        return;
    const auto &link = RegisterLinks().cardList;
    if (!link) {
        core::ShowMsgBox(this, core::UnavailableFeatureText(QStringLiteral("清单")), kHintCaption,
                         core::MB_OK | core::MB_ICONINFORMATION);
        return;
    }
    // Unlike the other links, this one gets the stored filter condition instead of a member's
    // code, which is why it does not go through openLink.
    link(this, m_condition);
}

void TFormHY::GridDblClick()
{
    const QString code = currentCode();
    // A double click on an empty list opens nothing.
    if (code.isEmpty())
        return;
    sales::TFormCX_XFJL history(this, code);
    ui::runModal(history);
}

void TFormHY::BuildTree()
{
    // The last argument is 2 at the point of sale and 1 in the back office. ExpandNode has to pass
    // the same values, or the nodes it adds would not match the tree built here.
    core::BuildPartnerCategoryTree(Tree(), kRootCaption, 3, m_pointOfSale ? 2 : 1);
}

void TFormHY::ExpandNode(QObject *sender)
{
    const QString code = NodeCode();
    // Only real categories are expanded. The nodes for all rows, for no category and for the
    // percent category are left alone, as is a node without a parent, the root.
    if (code.isEmpty() || code == core::kNodeAllRows || code == core::kNodeNoCategory
        || code == core::kNodePercentCategory || !CurrentTreeNode() || !CurrentTreeNode()->parent())
        return;
    core::ExpandPartnerCategoryNode(sender, Tree(), 3, code, m_pointOfSale ? 2 : 1);
}

void TFormHY::ImportRows()
{
    if (!List().Active())
        return;
    // Must be a named variable: it keeps the editor in import mode until Execute returns, while a
    // temporary would end that mode before the import began.
    core::ListEditor::ImportScope import(Editor());
    masterdata::TFormImportData::Execute(this, Grid(), QStringLiteral("WLDW"));
}

void TFormHY::ShowCategoryWindow()
{
    // At the point of sale the request does nothing; categories are kept in the back office.
    if (!m_pointOfSale)
        masterdata::ShowForm<masterdata::TFormZL_DWLB>();
}

void TFormHY::FormClose()
{
    // Saves the text as typed, even if it is not a number; ListCondition then reads it as 0 days.
    // Both the data module and its ini file may be absent, and then nothing is written.
    if (ini::IniFile *ini = core::FormDM ? core::FormDM->DefaultIni.get() : nullptr)
        ini->WriteString(QStringLiteral("Public"), QStringLiteral("Birthdy_Alert_Days"), Edit_Birthdy_Alert_Dates->text());
}

// Runs after a load and, through AfterSave, after a save. It starts the next round of corrections
// from the rows now in the list and forgets the deletes already dealt with.
void TFormHY::AfterLoad()
{
    installFieldRules();
    // The totals are set up only when wanted, but the visibility is set either way, so unticking
    // the box hides a footer shown earlier.
    if (CheckBox2->isChecked())
        core::SetupGridFooter(*Grid(), QStringLiteral("MC"), kSumColumns);
    Grid()->setFooterVisible(CheckBox2->isChecked());
    m_deletedCodes.clear();
    m_loadedFigures.clear();
    // Only the administrator can change these figures. For others the copy stays empty, and
    // checkInTransaction ends after the deleted members.
    if (!core::IsBuiltInAdministrator() || !List().Active())
        return;
    const db::Field &code = List().FieldByName(QStringLiteral("BM"));
    // The fields are looked up once, not for each row, and in the order of kMemberFigureColumns,
    // which fixes the position of each value in the copy.
    QList<const db::Field *> fields;
    for (const QString &column : kMemberFigureColumns)
        fields << &List().FieldByName(column);
    for (int row = 0; row < List().RecordCount(); ++row) {
        QVariantList values;
        for (const db::Field *f : fields)
            values << List().ValueAt(row, *f);
        m_loadedFigures.insert(List().ValueAt(row, code).toString(), values);
    }
}

void TFormHY::installFieldRules()
{
    // AfterLoad calls this every time, so the flag keeps the rules from being attached twice. A
    // closed list leaves the flag unset, and the next load tries again.
    if (m_fieldRules || !List().Active())
        return;
    m_fieldRules = true;
    core::AttachBcdSetText(List());
    db::Dataset &ds = List();
    ds.FieldByName(QStringLiteral("HYJB")).OnChange = [this](db::Field &f) { levelChanged(f); };
    // Remaining points are the points earned less those redeemed: 250.50 - 100.25 gives 150.25.
    // The handler reaches the row through the field it is given, so it serves both columns.
    const auto points = [](db::Field &f) {
        db::Dataset &d = f.DataSet();
        d.FieldByName(QStringLiteral("SYJF"))
            .SetAsFloat(cents(d.FieldByName(QStringLiteral("LJJF")).AsFloat() - d.FieldByName(QStringLiteral("DXJF")).AsFloat()));
    };
    // The card balance follows in the same way from what was paid in and what was spent: 500.00 -
    // 120.50 gives 379.50.
    const auto stored = [](db::Field &f) {
        db::Dataset &d = f.DataSet();
        d.FieldByName(QStringLiteral("CARD_YE"))
            .SetAsFloat(cents(d.FieldByName(QStringLiteral("CARD_CZ")).AsFloat()
                              - d.FieldByName(QStringLiteral("CARD_XF")).AsFloat()));
    };
    ds.FieldByName(QStringLiteral("LJJF")).OnChange = points;
    ds.FieldByName(QStringLiteral("DXJF")).OnChange = points;
    ds.FieldByName(QStringLiteral("CARD_CZ")).OnChange = stored;
    ds.FieldByName(QStringLiteral("CARD_XF")).OnChange = stored;
}

// Copies the price, discount and both flags of the chosen level into the member, replacing what
// was there. They can still be changed afterwards, until the level changes again.
void TFormHY::levelChanged(db::Field &level)
{
    const QString code = level.AsString();
    if (code.isEmpty() || !m_levels.Active())
        return;
    // The values come back in the order of the field names, which the assignments below rely on.
    // An unknown level does not give four values, and the member then keeps the former terms.
    const QVariantList values =
        m_levels.Lookup(QStringLiteral("BM"), {code}, QStringLiteral("JG;ZK;SB_FLAG;SJ_FLAG")).toList();
    if (values.size() != 4)
        return;
    db::Dataset &ds = level.DataSet();
    ds.FieldByName(QStringLiteral("SYJG")).SetValue(values.at(0));
    ds.FieldByName(QStringLiteral("SYZK")).SetValue(values.at(1));
    ds.FieldByName(QStringLiteral("SB_FLAG")).SetValue(values.at(2));
    ds.FieldByName(QStringLiteral("SJ_FLAG")).SetValue(values.at(3));
}

void TFormHY::newRowDefaults(db::Dataset &ds)
{
    ds.FieldByName(QStringLiteral("XB")).SetAsString(m_lastSex);
    ds.FieldByName(QStringLiteral("DH")).SetAsString(QString());
    ds.FieldByName(QStringLiteral("SJ")).SetAsString(QString());
    ds.FieldByName(QStringLiteral("LLBM")).SetAsString(core::Session().OperatorDept);
    ds.FieldByName(QStringLiteral("DWLX")).SetAsInteger(3);
    // The level of the row last visited comes first, and the default level serves when none has
    // been remembered yet.
    ds.FieldByName(QStringLiteral("HYJB")).SetAsString(m_lastLevel.isEmpty() ? m_defaultLevel : m_lastLevel);
    ds.FieldByName(QStringLiteral("XYTS")).SetAsInteger(360);
    // The registration date is the session's current date at midnight, not the time of entry.
    ds.FieldByName(QStringLiteral("DJRQ")).SetAsDateTime(core::Session().CurrentRQ.startOfDay());
}

namespace {

// The message of a member that may not go, read from its stored row; empty when it may.
QString deleteRefusal(db::Connection &conn, const QString &code)
{
    // Each balance is coalesced by itself, because in SQL a single null would make the whole sum
    // null.
    const QVariant sum = conn.scalar(QStringLiteral("select coalesce(YUSYE,0)+coalesce(YUFYE,0)+coalesce(YINSYE,0)"
                                                    "+coalesce(YINFYE,0) from BM_WLDW where BM=?"),
                                     {code});
    // Leaves room for rounding remainders: 0.003 does not block the delete, 0.01 does. The balance
    // is tested before the use of the code, so its message is the one shown when both apply.
    if (db::convert::toFloat(sum) > 0.004)
        return QStringLiteral("当前行VIP会员往来金额不为零，不能删除！");
    return core::CodeInUseText(conn, QStringLiteral("DWBM"), code, QStringLiteral("VIP会员"));
}

} // namespace

// True refuses the delete, after telling the operator why. This first check gives an answer at
// once; codes that pass are remembered and checked again when the save writes.
bool TFormHY::refuseDelete(db::Dataset &ds)
{
    if (core::CheckSpecialRight(this, QStringLiteral("HY_Delete")))
        return true;
    // A row still being inserted has nothing stored under its code, so there is no balance or use
    // to look up.
    if (ds.State() == db::DatasetState::Insert)
        return false;
    const QString code = ds.FieldByName(QStringLiteral("BM")).AsString();
    if (code.isEmpty())
        return false;
    const QString refusal = deleteRefusal(core::MainDb(), code);
    if (!refusal.isEmpty()) {
        core::ShowMsgBox(this, refusal, kHintCaption, core::MB_OK | core::MB_ICONWARNING);
        return true;
    }
    // Remembered only after the checks have passed, so a refused member is not tested again on
    // saving.
    m_deletedCodes << code;
    return false;
}

// Runs ahead of the batch's own writes and on the connection it is given, not on MainDb, so that
// its reads and locks belong to the same transaction. An exception from here stops the save.
void TFormHY::checkInTransaction(db::Connection &conn)
{
    // A document may have moved the member's balances or named it since the delete was allowed.
    for (const QString &code : std::as_const(m_deletedCodes)) {
        const QString refusal = deleteRefusal(conn, code);
        if (!refusal.isEmpty())
            throw db::DbError(QStringLiteral("会员[") + code + QStringLiteral("]：") + refusal);
    }
    if (m_loadedFigures.isEmpty())
        return;
    db::Dataset &ds = List();
    const db::Field &codeField = ds.FieldByName(QStringLiteral("BM"));
    QList<const db::Field *> fields;
    for (const QString &column : kMemberFigureColumns)
        fields << &ds.FieldByName(column);
    for (int row = 0; row < ds.RecordCount(); ++row) {
        const QString code = ds.ValueAt(row, codeField).toString();
        const auto loaded = m_loadedFigures.constFind(code);
        // A row without loaded figures, such as a new member, has nothing to compare with.
        if (loaded == m_loadedFigures.cend())
            continue;
        bool corrected = false;
        // Stops at the first figure that differs; one is enough to need the check. Rows with
        // unchanged figures cause no query.
        for (int i = 0; i < fields.size() && !corrected; ++i)
            corrected = !sameFigure(ds.ValueAt(row, *fields[i]), loaded->value(i));
        if (!corrected)
            continue;
        // Holds the row for the batch's update and proves the stored figures are still those
        // the correction was typed over; a sale or recharge in between fails the save.
        QStringList tests;
        QVariantList params;
        for (int i = 0; i < fields.size(); ++i) {
            // Each stored figure must lie within half a cent of the loaded one, with null counted
            // as 0. An exact comparison could fail on binary fractions alone.
            tests << QStringLiteral("abs(coalesce(%1,0)-?)<0.005").arg(db::Dialect::quote(kMemberFigureColumns[i]));
            params << db::convert::toFloat(loaded->value(i));
        }
        // The code goes in front because its placeholder stands first in the statement, ahead of
        // the figures.
        params.prepend(code);
        // Setting BM to itself changes no value but still locks the row and counts it. If 100
        // points were loaded and corrected to 80 while a sale made the stored figure 110, the test
        // of 110 against 100 fails and no row is hit.
        const int hit = conn.execute(QStringLiteral("update BM_WLDW set BM=BM where BM=? and ") + tests.join(QStringLiteral(" and ")),
                                     params);
        if (hit == 0)
            throw db::DbError(QStringLiteral("会员[") + code + QStringLiteral("]的积分或储值已被其它单据改变，请刷新后再改！"));
    }
}

// ---- TFormHY_POS --------------------------------------------------------------------------------

TFormHY_POS::TFormHY_POS(QWidget *parent) : TFormHY(true, parent)
{
    // Set after the base has been built. The name is the one the back-office form has, so whatever
    // goes by the object name finds both alike.
    setObjectName(QStringLiteral("FormHY"));
    setWindowState(windowState() | Qt::WindowMaximized);
}

// Registers one entry or the other, never both: the back office opens the register as a menu form,
// the point of sale as a dialog. The dialog is created with the given owner and handed back for
// the caller to show.
void RegisterMemberRegister(forms::ModuleRegistry &modules)
{
    if (modules.backOffice()) {
        modules.addCommand({QStringLiteral("FZ_HY"), [](QWidget *o) { return core::MenuForm<TFormHY>(o); }, {}});
        return;
    }
    modules.addCommand({QStringLiteral("QT_HYGL"), {}, [](QWidget *o) -> QDialog * { return new TFormHY_POS(o); }});
}

} // namespace lumora::members
