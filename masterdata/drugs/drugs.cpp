/*
 * Builds the window that maintains the drug table BM_YP: a paged grid narrowed by a category tree
 * and filters, attribute tabs below it, and a second dataset, m_side, for the current drug's row
 * in YP_FB. The constructor hangs the drug rules on the dataset hooks and the ListEditor
 * callbacks, builds the controls and then starts the list. AfterLoad installs the field handlers,
 * through which typed values pass. Row changes lead to showRowControls and to a deferred
 * SideRecordChange. m_storedCodes, m_renamed and m_deleted track how codes on screen differ from
 * stored ones, so that writeSideRecordKeys can move or delete side records once the list is
 * written.
 */
#include "masterdata/drugs/drugs.h"

#include "core/pickers/choice_lists.h"
#include "core/dm.h"
#include "core/pickers/drug_entry_aids.h"
#include "core/pickers/picker.h"
#include "core/session/texts.h"
#include "masterdata/categories/drug_categories.h"
#include "masterdata/drugs/drug_check.h"
#include "masterdata/drugs/drug_relation.h"
#include "masterdata/drugs/drug_settings.h"
#include "masterdata/drugs/drug_upload.h"
#include "masterdata/lists/import_data.h"
#include "masterdata/drugs/insurance_code_picker.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora::masterdata {

namespace {

// The function-local static is created on first use, so SetDrugSplitDialog can assign through this
// reference at whatever point of start-up it is called.
DrugSplitDialog &splitDialog()
{
    static DrugSplitDialog dialog;
    return dialog;
}

const QString kHintCaption = QStringLiteral("提示：");
const QString kTable = QStringLiteral("BM_YP");
// Calculated: the initials of MC followed by TYMC, cut to JP's width, which is what JP gets on a
// change of the name and what "简拼[&J]" regenerates it from.
const QString kInitials = QStringLiteral("YP_JP");
// Calculated from LSJ and JJ by OnCalcFields and not a column of BM_YP, which is why its grid
// column is Locked.
const QString kMargin = QStringLiteral("MLL");
// Width of the calculated field, and the cut that applies when JP reports no size of its own.
constexpr int kInitialsWidth = 20;

// For Chinese captions, which need UTF-8 decoding; f below is for field and right names in plain
// ASCII.
QString u(const char *text) { return QString::fromUtf8(text); }
QString f(const char *name) { return QString::fromLatin1(name); }

// Bits to be combined with |, for example Hidden | Button for a column that starts hidden but has
// a picker button once shown.
enum ColumnFlag : unsigned { Hidden = 0x1, Button = 0x2, Check = 0x4, Locked = 0x8 };

struct GridColumn
{
    const char *field;
    const char *title;
    unsigned flags = 0;
};

// defineColumns adds the columns in this order and then freezes the first four, so moving an entry
// near the top changes which columns stay in place.
const GridColumn kColumns[] = {
    {"BM", "药品编码"}, {"TM", "药品条码"}, {"ID", "药品电子监管码", Hidden},
    {"MC", "药品名称"}, {"TYMC", "通用名称"}, {"GG", "规格"},
    {"JXMC", "剂型", Button}, {"CDMC", "产地", Button}, {"SCCJ", "生产厂家", Button},
    {"PZWH", "批准文号"}, {"SSXK", "上市许可持有人"}, {"YXQX", "有效期(天)"},
    {"JXQX", "近效期(天)"}, {"JLDW", "单位", Button}, {"MJSL", "每件数量", Hidden},
    {"MIN_KC", "最低库存", Hidden}, {"MAX_KC", "最高库存", Hidden}, {"RT", "税率(%)", Hidden},
    {"JJ", "进价"}, {"PFJ", "批发价"}, {"LSJ", "零售价"},
    {"HYJ", "会员价"}, {"P1", "售价一", Hidden}, {"P2", "售价二", Hidden},
    {"P3", "售价三", Hidden}, {"P4", "售价四", Hidden}, {"P5", "售价五", Hidden},
    {"bargain_price", "特价", Hidden}, {"ZDJ", "最低价"}, {"ZGJ", "最高价"},
    {"GZJ", "跟踪价", Hidden}, {"MLL", "毛利率(%)", Locked}, {"YFYL", "用法用量", Hidden},
    {"YBBM", "医保编码", Hidden | Button}, {"SKBM", "时空编码", Hidden | Button}, {"YJBM", "药品本位码", Hidden},
    {"BZGG", "包装规格", Hidden}, {"JFGZ", "积分规则", Hidden}, {"bargain_quantity", "特价数量", Hidden},
    {"XGSL", "限购数量"}, {"YXFL", "营销分类"}, {"YWLX", "药物类型", Hidden},
    {"JG_FLAG", "监管", Check}, {"YB_FLAG", "医保", Hidden | Check}, {"SY_FLAG", "首营", Check},
    {"ZP_FLAG", "赠品", Check}, {"DZ_FLAG", "打折", Check}, {"JF_FLAG", "积分", Check},
    {"CB_FLAG", "成本核算方式", Hidden}, {"HWBH", "货位编号"}, {"BJ", "隐藏标记", Hidden},
    {"JP", "简拼"}, {"LB", "类别"}, {"QY_FLAG", "启用", Check},
};

struct OfferedValues
{
    const char *field;
    const char *label;
    QStringList values;
};

// The side record's fields and their labels on the pages.
const char *const kSideEdits[][2] = {
    {"XZ", "产品性状："}, {"BZ_N", "内："}, {"BZ_Z", "中："}, {"BZ_W", "外："},
};

// "&1.药品售价设置" .. "&6.一品多码设置" and the menu items that allow them.
const struct
{
    // An entry's position plus one is the number given to btDrugSettingClick, so reordering the
    // entries means reordering the branches and the attribute array there as well.
    const char *caption;
    const char *right;
} kDrugSettings[] = {
    {"&1.药品售价设置", "ZQ_YPSJ"}, {"&2.货位编号设置", "ZQ_HWBH"}, {"&3.库存预警设置", "ZQ_KCYJ"},
    {"&4.捆绑销售设置", "ZQ_KBXS"}, {"&5.药品图片设置", "ZQ_YPTP"}, {"&6.一品多码设置", "ZQ_YPDM"},
};

// Repeats for the user rules that live in code, such as the grey of disabled drugs in
// defineColumns; a change of such a rule needs a change here too.
const char *const kOperatingNotes =
    "1.新增药品：先在左侧选择最下一级的药品类别，再按导航条上的[+]；药品编码由类别编码加四位流水号自动生成。\n"
    "2.药品条码：输入13位条码时，自动从条码库补充空着的药品信息；条码重复时会提示。\n"
    "3.简拼：修改药品名称时按[药品名称]和[通用名称]自动生成；按[简拼]可重新生成当前列表全部药品的简拼。\n"
    "4.有效期和近效期以天为单位；有效期为空或0的药品在单据中不录入有效期。\n"
    "5.积分规则：空为按系统设置；1-xxx 每消费xxx元积1分；2-xxx 每购买一个单位积xxx分；"
    "3-xxx 按金额的xxx%积分；4-xxx 按毛利的xxx%积分。\n"
    "6.成本核算方式：N不核算；M移动加权；A先进先出或批次法（只有A的药品录入批号）。\n"
    "7.监管：有电子监管码；医保：可以医保结算；首营：首营品种；赠品：赠送的商品；打折：允许打折；"
    "积分：会员购买时积分；启用：不启用的药品以灰色显示。\n"
    "8.所有修改在按[保存]后才写入数据库；附加资料（产品性状、包装情况、功能主治）填写后随即保存。";

// The built-in administrator passes before the session's menu rights are looked at.
bool menuAllowed(const char *item)
{
    return core::IsBuiltInAdministrator() || core::RightsContain(core::Session().MenuRights, f(item));
}

// Null, empty and white space count as blank but "0" does not, so newRowDefaults carries a shelf
// life of 0 over to the next drug.
bool isBlank(const QVariant &value)
{
    return value.isNull() || db::convert::toText(value).trimmed().isEmpty();
}

} // namespace

// The margin is a share of the retail price, not a mark-up on the purchase price: retail 10 and
// purchase 8 give 20, retail 8 and purchase 10 give -25. A missing or zero price gives a null
// value, which leaves the cell empty and avoids dividing by zero.
QVariant DrugMarginPercent(double retail, double purchase)
{
    if (retail <= 0 || purchase <= 0)
        return {};
    return core::roundHalfAway((retail - purchase) / retail * 100, 2);
}

// The position tells which package size a prefix belongs to, so empty places keep their commas:
// "81234567890", "" and "8234567" become "8123456,,8234567". Three empty places become an empty
// string, which callers take as no supervision code. A shorter list is padded with empty places,
// and showRowControls splits the result again.
QString JoinSupervisionPrefixes(const QStringList &prefixes)
{
    QStringList parts;
    for (int i = 0; i < 3; ++i)
        parts << prefixes.value(i).left(7);
    const QString joined = parts.join(QLatin1Char(','));
    return joined == QLatin1String(",,") ? QString() : joined;
}

// ---- TFormZL_YP ------------------------------------------------------------------------------

TFormZL_YP::TFormZL_YP(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_YP"), u("药品资料"), false, parent),
      m_side(core::FormDM ? core::FormDM->MainConnection.get() : nullptr)
{
    setTable(kTable);
    db::Dataset &list = List();
    // The calculated fields are added before the list is first opened; kInitials stays out of
    // sight because it only feeds JP.
    list.AddCalculatedField(kInitials, db::FieldType::String, kInitialsWidth).SetVisible(false);
    list.AddCalculatedField(kMargin, db::FieldType::Float).SetDisplayLabel(u("毛利率(%)"));
    list.OnCalcFields = [](db::Dataset &ds) {
        const db::Field &jp = ds.FieldByName(QStringLiteral("JP"));
        const QString names = ds.FieldByName(QStringLiteral("MC")).AsString() + ds.FieldByName(QStringLiteral("TYMC")).AsString();
        // The initials are cut to JP's width so that copying them into JP, and comparing them with
        // it, works on the text JP can hold.
        ds.FieldByName(kInitials).SetAsString(core::GetPinyinInitials(names).left(jp.Size() > 0 ? jp.Size() : kInitialsWidth));
        ds.FieldByName(kMargin).SetValue(
            DrugMarginPercent(ds.FieldByName(QStringLiteral("LSJ")).AsFloat(), ds.FieldByName(QStringLiteral("JJ")).AsFloat()));
    };
    // Keeps the costing method and shelf lives of the row last visited as the pattern for a new
    // drug. The Browse test keeps half-typed values out, and RecNo counts from one while
    // rememberRow counts from zero.
    list.AfterScroll = [this](db::Dataset &ds) {
        if (ds.State() == db::DatasetState::Browse && ds.RecNo() > 0)
            rememberRow(ds.RecNo() - 1);
    };
    // codeChanged sees only the new value of BM, so the code that the row had before the edit has
    // to be kept here.
    list.BeforeEdit = [this](db::Dataset &ds) {
        const db::Field *code = ds.FindField(QStringLiteral("BM"));
        m_editCode = code && !ds.IsEmpty() ? code->AsString() : QString();
    };
    // A cancelled edit puts the old code back: its rename is forgotten.
    list.AfterCancel = [this](db::Dataset &ds) {
        // The keys of m_renamed are new codes; an entry whose new code is no longer found in the
        // list was undone by the cancel. erase returns the next iterator, so the loop header has
        // no increment.
        for (auto it = m_renamed.begin(); it != m_renamed.end();)
            it = ds.Lookup(QStringLiteral("BM"), {it.key()}, QStringLiteral("BM")).isValid() ? std::next(it) : m_renamed.erase(it);
    };

    core::ListEditor &e = Editor();
    // The operating notes promise a code made of the category code and four serial digits, so this
    // pattern and that text belong together.
    e.CodePattern = QStringLiteral("0001");
    e.CodeFilterKind = QStringLiteral("lb");
    // The code is named when both are missing.
    e.addRequired(QStringLiteral("LB"), u("类别"));
    e.addRequired(QStringLiteral("BM"), u("药品编码"));
    // Not a refusal: a new drug copies the last listed drug's costing method and shelf lives.
    e.RefuseInsert = [this] {
        // The last row replaces what AfterScroll remembered from the current one. With an empty
        // list the earlier values stay, or the fixed defaults of newRowDefaults apply.
        if (List().RecordCount() > 0)
            rememberRow(List().RecordCount() - 1);
        return false;
    };
    e.NewRowDefaults = [this](db::Dataset &ds) { newRowDefaults(ds); };
    e.ImportRowDefaults = [this](db::Dataset &ds) {
        // Only a real category node supplies LB; under the root or a pseudo node the imported row
        // keeps what it has.
        const core::ListNode node = CurrentNode();
        if (!node.isRoot && !node.isPseudo && !node.code.isEmpty())
            ds.FieldByName(QStringLiteral("LB")).SetAsString(node.code);
        // Without this flag an imported drug would vanish at the next reload while "不显示停用药品" is
        // ticked, because ListCondition asks for QY_FLAG = T.
        ds.FieldByName(QStringLiteral("QY_FLAG")).SetAsString(QStringLiteral("T"));
    };
    e.RefuseSave = [this] {
        // A true answer here means that the user is held back, so it stops the save before the
        // side record is posted.
        if (core::CheckSpecialRight(this, QStringLiteral("YPTZ")))
            return true;
        try {
            postSideRecord();
        } catch (const std::exception &) {
            // The side record is not part of the list's batch; its failure must not stop the save.
            m_side.Cancel();
        }
        return false;
    };
    e.RefuseDelete = [this](db::Dataset &ds) { return refuseDelete(ds); };
    // The side records are written through the connection that is handed in, so their checks see
    // what the batch has just done to BM_YP.
    e.WriteExtra = [this](db::Connection &conn) { writeSideRecordKeys(conn); };
    e.AfterSave = [this] { listWritten(); };

    // Only a stored drug under its stored code has a side record; its first write makes the row.
    m_sideFields.Available = [this] { return m_side.Active() && !m_sideCode.isEmpty(); };
    m_sideFields.PrepareWrite = [this](db::Dataset &side) {
        if (side.IsEmpty()) {
            side.Append();
            // Without the key the new row would belong to no drug, and the query in
            // SideRecordChange would not find it again.
            side.FieldByName(QStringLiteral("YPBM")).SetAsString(m_sideCode);
        }
        return true;
    };

    setTree(TreeMode::Rows, QStringLiteral("BM_YPLB"), u("药品类别"), true, {}, QStringLiteral("LB"));
    enablePaging(core::Settings().ListPageSize[1], [](QComboBox *combo) { core::FillDrugFilterColumns(combo); },
                 [](const QString &caption, const QString &text) { return core::BuildDrugFilter(caption, text); });
    Footer()->pageSizeEdit()->setToolTip(u("值为[0]时不分页"));
    // The order of these calls matters: defineColumns reads the classes from the combo that
    // buildTopBar makes, and applyRights needs the buttons and tab indexes from buildPages and the
    // columns from defineColumns.
    buildTopBar();
    buildToolButtons();
    buildPages();
    defineColumns();
    applyGridLayout(QStringLiteral("[MLL]"));
    setApplyDecimals(true);
    setPrintPaper(8, true);
    applyRights();

    connect(&list, &db::Dataset::currentRowChanged, this, [this] {
        showRowControls();
        scheduleSideRecordChange();
    });
    connect(&list, &db::Dataset::rowsReset, this, [this] {
        showRowControls();
        scheduleSideRecordChange();
    });
    // A changed value leaves the current drug the same, so the side record is not reloaded here; a
    // changed code schedules that itself in codeChanged.
    connect(&list, &db::Dataset::rowChanged, this, [this] { showRowControls(); });

    ini::IniFile *ini = core::FormDM ? core::FormDM->DefaultIni.get() : nullptr;
    m_moreProperty->setChecked(ini && ini->ReadBool(objectName(), QStringLiteral("MoreProperty"), false));
    // setChecked does not emit clicked, so the handler is called by hand to bring the pages in
    // line with the stored setting.
    cbMorePropertyClick();
    start();
}

TFormZL_YP::~TFormZL_YP()
{
    // The list outlives this part of the window: nothing of it may call back into it.
    List().disconnect(this);
    List().AfterScroll = {};
    List().BeforeEdit = {};
    List().AfterCancel = {};
    List().OnCalcFields = {};
    m_side.Close();
}

void TFormZL_YP::buildTopBar()
{
    // The first item is retitled only if it is a label; qobject_cast gives null for another kind
    // of widget.
    if (auto *label = qobject_cast<QLabel *>(TopBar()->itemAt(0)->widget()))
        label->setText(u("过滤(F1)："));
    auto *copy = new QPushButton(u("整行复制(&F)"), this);
    m_paste = new QPushButton(u("整行粘贴(&N)"), this);
    m_suppliers = new QPushButton(u("供货商(&G)"), this);
    ComboBox_YXFL = new QComboBox(this);
    ComboBox_YXFL->setObjectName(QStringLiteral("ComboBox_YXFL"));
    core::FillCategoryFilterCombo(ComboBox_YXFL, u("药品营销分类"));
    // The last class that was really loaded; ComboBox_YXFLChange goes back to it when a reload
    // does not happen.
    m_classIndex = ComboBox_YXFL->currentIndex();

    FilterText()->setMinimumWidth(120);
    // The new widgets go right behind the filter text, and at++ keeps them in the order in which
    // they are listed.
    int at = TopBar()->indexOf(FilterText()) + 1;
    for (QPushButton *b : {copy, m_paste, m_suppliers}) {
        b->setAutoDefault(false);
        TopBar()->insertWidget(at++, b);
    }
    TopBar()->insertWidget(at++, new QLabel(u("营销分类："), this));
    TopBar()->insertWidget(at, ComboBox_YXFL);

    // There is nothing to paste until sbCopyClick has filled the row buffer.
    m_paste->setEnabled(false);
    connect(m_suppliers, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { spGHSClick(); }); });
    connect(copy, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { sbCopyClick(); }); });
    connect(m_paste, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { sbPasteClick(); }); });
    // Connected after the combo has been filled, so that filling it does not set off a reload
    // while the window is still being built.
    connect(ComboBox_YXFL, &QComboBox::currentIndexChanged, this, [this] { ComboBox_YXFLChange(); });

    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // F1 reacts only while the focus is within this form, so other windows that use the same key
    // do not make the shortcut ambiguous.
    f1->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f1, &QShortcut::activated, this, [this] { FilterText()->setFocus(); });
}

void TFormZL_YP::buildToolButtons()
{
    // "表栏[&B]" is the editor's own so that it stands after the drug buttons and knows the margin.
    addToolButtons(TB_SAVE | TB_IMPORT | TB_EXPORT | TB_PRINT | TB_EXIT);
    m_ownButtons << addToolButton(u("简拼[&J]"), [this] { tbJPClick(); });
    QToolButton *split = addToolButton(u("拆零[&L]"), [this] { tbSplitClick(); });
    // Decided once, while the window is being built; a dialog registered later does not enable the
    // button of a window that is already open.
    if (!splitDialog()) {
        split->setEnabled(false);
        split->setToolTip(u("[拆零]功能尚未提供，请等待后续版本。"));
    }
    m_ownButtons << split;
    m_ownButtons << addToolButton(u("组装[&A]"), [this] { tbAssembleClick(); });
    m_ownButtons << addToolButton(u("检测[&C]"), [this] { rbJCClick(); });
    m_ownButtons << addToolButton(u("同步[&T]"), [this] { tbSyncClick(); });
    // Synchronising needs a configured service application id; without one the button is hidden
    // rather than greyed.
    OwnToolButton(u("同步[&T]"))->setVisible(!core::Settings().ServiceAppId.isEmpty());
    m_ownButtons << addToolButton(u("表栏[&B]"), [this] { tbBLClick(); });
}

// Compares the full button text, mnemonic ampersand and brackets included, and gives null when no
// own button carries it.
QToolButton *TFormZL_YP::OwnToolButton(const QString &caption) const
{
    for (QToolButton *b : m_ownButtons)
        if (b->text() == caption)
            return b;
    return nullptr;
}

// The tab indexes of the margin and commission pages are kept because applyRights hides those tabs
// by index; inserting a tab in front of them later would make the indexes point elsewhere.
void TFormZL_YP::buildPages()
{
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PC"));

    // 1, 2. Price margins and commissions, as the bulk window of drug attributes shows them.
    m_marginPage = m_pages->addTab(MakePriceMarginPage(m_pages, Binder()), u("价格生成幅度(%)"));
    m_commissionPage = m_pages->addTab(MakeCommissionPage(m_pages, Binder()), u("提成率(额)"));

    // 3. Quality-practice attributes, with the side record's fields among them.
    auto *gsp = new QWidget(this);
    auto *gg = new QGridLayout(gsp);
    // Two helpers fill the same grid: fields binds its controls to the drug list and side binds to
    // YP_FB. A control added through the wrong one would look for its field in the other table.
    core::LabelledFields fields(gg, this, &Binder());
    core::LabelledFields side(gg, this, &m_sideFields);
    const OfferedValues offered[] = {
        {"YPLX", "药品类型：", {u("处方药"), u("单轨制处方药"), u("双轨制处方药"), u("非处方药"), u("甲类非处方药"),
                                 u("乙类非处方药"), u("非药品"), QString()}},
        {"BYFS", "养护类型：", {u("不需要养护"), u("常规养护"), u("重点养护")}},
        {"YSSX", "验收属性：", {u("进口药品"), u("特殊药品"), u("一般药品"), u("医疗器械"), u("中药饮片"), u("中药材"),
                                 u("保健品 "), u("非药品")}},
        {"CCTJ", "存储条件：", {u("常温"), u("阴凉"), u("冷藏"), u("冷冻")}},
    };
    int row = 0;
    for (const OfferedValues &o : offered)
        fields.combo(row++, 0, u(o.label), f(o.field), o.values, true);
    fields.edit(0, 2, u("注册证号："), QStringLiteral("ZCZH"));
    fields.edit(1, 2, u("注册商标："), QStringLiteral("ZCSB"));
    fields.edit(2, 2, u("产品标准："), QStringLiteral("CPBZ"));
    // The edits are filed under their field names, which SideRecordEdit uses to find them.
    m_sideEdits.insert(f(kSideEdits[0][0]), side.edit(3, 2, u(kSideEdits[0][1]), f(kSideEdits[0][0])));
    const char *const categories[][3] = {
        {"GNFL", "药品功能分类：", "药品功能分类"},
        {"JYFL", "经营范围分类：", "经营范围分类"},
        {"TSFL", "特殊药品分类：", "特殊药品分类"},
    };
    // Each entry gives the field, the label and the kind of category that fills the combo; the
    // three combos take rows 0 to 2 of the third label column.
    for (int i = 0; i < 3; ++i) {
        auto *combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("DBComboBox_") + f(categories[i][0]));
        core::FillCategoryDBCombo(combo, u(categories[i][2]));
        fields.place(i, 4, u(categories[i][1]), combo);
        bindField(combo, f(categories[i][0]));
    }
    fields.edit(3, 4, u("批准文件效期："), QStringLiteral("PWXQ"));
    auto *packing = new QGroupBox(u("包装情况"), this);
    core::LabelledFields packages(new QGridLayout(packing), this, &m_sideFields);
    // Starts at 1 because entry 0 (XZ) already stands on the page itself. Each field takes a label
    // and an edit, so the three start at columns 0, 2 and 4.
    for (int i = 1; i < 4; ++i)
        m_sideEdits.insert(f(kSideEdits[i][0]), packages.edit(0, (i - 1) * 2, u(kSideEdits[i][1]), f(kSideEdits[i][0])));
    gg->addWidget(packing, 4, 0, 1, 6);
    const int gspPage = m_pages->addTab(gsp, u("GSP属性"));

    // 4. Supervision-code prefixes.
    auto *supervision = new QWidget(this);
    auto *sg = new QGridLayout(supervision);
    sg->addWidget(new QLabel(u("可直接扫描不同包装单位对应的电子监管码，软件会自动截取前7位。"), this), 0, 0, 1, 2);
    sg->addWidget(new QLabel(u("主要用于入库和出库时在扫描不同包装单位的电子监管码后匹配药品资料。"), this), 1, 0, 1, 2);
    const char *const prefixes[] = {"小包装电子监管码前7位(&X)：", "中包装电子监管码前7位(&Z)：", "大包装电子监管码前7位(&D)："};
    // No binder is passed, since none of these edits stands for a whole field.
    core::LabelledFields prefixRows(sg, this);
    for (int i = 0; i < 3; ++i) {
        // The three edits make up one field (ID), so they are kept in step by the form itself.
        QLineEdit *edit = prefixRows.place(i + 2, 0, u(prefixes[i]), new QLineEdit(this));
        m_supervisionEdits << edit;
        // editingFinished also fires when the focus leaves an untouched edit, so only text the
        // user has modified is taken on. The flag is reset before the handler runs, so Enter
        // followed by a loss of focus does not process the same text twice.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, i] {
            if (!edit->isModified())
                return;
            edit->setModified(false);
            core::RunGuarded(this, [this, i] { SupervisionEditExit(i); });
        });
    }
    m_pages->addTab(supervision, u("电子监管码"));

    // 5. Indications.
    m_indications = new QPlainTextEdit(this);
    m_indications->setObjectName(QStringLiteral("DBMemo_YT"));
    m_sideFields.bind(m_indications, QStringLiteral("YT"));
    m_pages->addTab(m_indications, u("功能主治"));

    // 6. Costing method, per-drug settings and the last supplier.
    auto *more = new QWidget(this);
    auto *og = new QGridLayout(more);
    auto *methods = new QGroupBox(u("成本核算方式"), this);
    auto *methodRow = new QVBoxLayout(methods);
    auto *methodGroup = new QButtonGroup(this);
    const char *const methodCaptions[][2] = {{"&N.不核算", "N"}, {"&M.移动加权", "M"}, {"&A.先进先出或批次法", "A"}};
    for (const auto &m : methodCaptions) {
        auto *radio = new QRadioButton(u(m[0]), methods);
        // The property holds the letter stored in CB_FLAG; showRowControls compares the current
        // row with it to pick the button.
        radio->setProperty("value", f(m[1]));
        methodGroup->addButton(radio);
        methodRow->addWidget(radio);
        m_costMethods << radio;
        connect(radio, &QRadioButton::toggled, this, [this, radio](bool checked) {
            // toggled fires for the button going off as well as the one going on, and only the
            // latter may write. m_showingRow tells a click from showRowControls merely displaying
            // another row.
            if (m_showingRow || !checked || !List().Active() || List().IsEmpty())
                return;
            core::RunGuarded(this, [this, radio] {
                db::Field &method = List().FieldByName(QStringLiteral("CB_FLAG"));
                // An unchanged method is not written, so the row is not put into edit for nothing.
                if (method.AsString() != radio->property("value").toString())
                    method.SetText(radio->property("value").toString());
            });
        });
    }
    og->addWidget(methods, 0, 0, 3, 1);
    for (int i = 0; i < 6; ++i) {
        auto *b = new QPushButton(u(kDrugSettings[i].caption), this);
        b->setAutoDefault(false);
        // Fills downwards in two columns: buttons 1 to 3 in column 1, buttons 4 to 6 in column 2.
        // Button 5, for example, has i = 4 and lands in row 1, column 2.
        og->addWidget(b, i % 3, 1 + i / 3);
        m_settingButtons << b;
    }
    for (int i = 0; i < 6; ++i)
        connect(m_settingButtons[i], &QPushButton::clicked, this,
                [this, i] { core::RunGuarded(this, [this, i] { btDrugSettingClick(i + 1); }); });
    core::LabelledFields(og, this, &Binder()).edit(3, 0, u("最近一次供货商："), QStringLiteral("GHSBM"));
    auto *pick = new QPushButton(QStringLiteral("..."), this);
    pick->setAutoDefault(false);
    pick->setFixedWidth(pick->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 12);
    og->addWidget(pick, 3, 2);
    connect(pick, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { btGHSClick(); }); });
    auto *supplierName = new QLineEdit(this);
    supplierName->setObjectName(QStringLiteral("DBEdit_GHSMC"));
    // The name follows the code: supplierTyped and btGHSClick set GHSMC together with GHSBM, so it
    // is not typed here.
    supplierName->setReadOnly(true);
    bindField(supplierName, QStringLiteral("GHSMC"));
    og->addWidget(supplierName, 3, 3);
    m_pages->addTab(more, u("增强属性"));

    // 7. Operating notes.
    auto *notes = new QPlainTextEdit(u(kOperatingNotes), this);
    notes->setReadOnly(true);
    m_pages->addTab(notes, u("操作方法"));

    m_pages->setCurrentIndex(gspPage);
    DetailArea()->addWidget(m_pages);

    m_moreProperty = new QCheckBox(u("显示更多属性"), this);
    m_hideDisabled = new QCheckBox(u("不显示停用药品"), this);
    // Ticked at every opening, so the first load already leaves disabled drugs out; unlike
    // "显示更多属性" this choice is not kept in the ini file.
    m_hideDisabled->setChecked(true);
    connect(m_moreProperty, &QCheckBox::clicked, this, [this] { cbMorePropertyClick(); });
    connect(m_hideDisabled, &QCheckBox::clicked, this, [this] { cbHideDisabledClick(); });
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(m_moreProperty);
    boxes->addWidget(m_hideDisabled);
    boxes->addStretch();
    DetailArea()->addLayout(boxes);
    // m_side is not open and m_sideCode is empty at this point, so Available answers false for
    // this first refresh.
    m_sideFields.refresh();
}

void TFormZL_YP::defineColumns()
{
    ui::DataGrid *g = Grid();
    {
        ui::DataGrid::LayoutUpdate update(*g);
        for (const GridColumn &c : kColumns) {
            ui::DataGridColumn &column = g->addColumn(f(c.field), u(c.title));
            column.setVisible(!(c.flags & Hidden));
            if (c.flags & Button)
                column.setAlwaysShowEditButton(true);
            if (c.flags & Check)
                column.setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
            if (c.flags & Locked)
                column.setReadOnly(true);
        }
        g->columnByField(QStringLiteral("CB_FLAG"))->setPickItems({QStringLiteral("M"), QStringLiteral("A"), QStringLiteral("N")}, true);
        // Entry 0 of the combo is skipped because it stands for no class filter, as ListCondition
        // also treats it, and is not a value to store in YXFL.
        QStringList classes;
        for (int i = 1; i < ComboBox_YXFL->count(); ++i)
            classes << ComboBox_YXFL->itemText(i);
        g->columnByField(QStringLiteral("YXFL"))->setPickItems(classes);
        g->setFrozenColumnCount(4);
    }
    g->setToolTip(u("Ctrl+C=> 复制 ；Ctrl+V=> 粘贴 "));
    // The column number is turned into a field name at once, so ColumnButtonClick does not depend
    // on the order of the columns.
    connect(g, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        const QString field = Grid()->column(column).fieldName();
        core::RunGuarded(this, [this, field] { ColumnButtonClick(field); });
    });
    connect(g, &ui::DataGrid::titleClicked, this, [this](int column) {
        core::RunGuarded(this, [this, column] { core::SortGridByColumn(List(), *Grid(), column); });
    });
    // Disabled drugs in the grey of a button's shadow.
    const QColor grey = palette().color(QPalette::Dark);
    // An invalid QColor leaves the row in its normal colour. Whatever is not exactly T counts as
    // disabled, an empty flag included.
    core::SetPickerRowColors(*g, [this, grey](int row) {
        const db::Field *enabled = List().FindField(QStringLiteral("QY_FLAG"));
        const bool on = enabled && db::convert::toText(List().ValueAt(row, *enabled)) == QLatin1String("T");
        return on ? QColor() : grey;
    });
}

// Rights are applied once, from the constructor, so a change of rights does not reach a window
// that is already open. Setting buttons are greyed, while the two price pages disappear as whole
// tabs.
void TFormZL_YP::applyRights()
{
    // A true answer from CheckSpecialRight restricts the user: the code column then becomes
    // read-only.
    if (core::CheckSpecialRight(nullptr, QStringLiteral("YPBMTZ")))
        core::SetGridColumnsReadOnly(*Grid(), QStringLiteral("BM"), true, QColor());
    for (int i = 0; i < 6; ++i)
        m_settingButtons[i]->setEnabled(menuAllowed(kDrugSettings[i].right));
    m_pages->setTabVisible(m_marginPage, menuAllowed("ZQ_JGFD"));
    m_pages->setTabVisible(m_commissionPage, menuAllowed("ZQ_TCLE"));
}

// Counts from one, like the captions and btDrugSettingClick; a number out of range gives null.
QPushButton *TFormZL_YP::DrugSettingButton(int number) const
{
    return number >= 1 && number <= m_settingButtons.size() ? m_settingButtons[number - 1] : nullptr;
}

// Counts from zero, in the order small, middle, large package; an index out of range gives null.
QLineEdit *TFormZL_YP::SupervisionEdit(int which) const
{
    return m_supervisionEdits.value(which);
}

// The keys are upper-case field names, so the name is raised first; an unknown field gives null.
QLineEdit *TFormZL_YP::SideRecordEdit(const QString &field) const
{
    return m_sideEdits.value(field.toUpper());
}

// ---- loading ---------------------------------------------------------------------------------

void TFormZL_YP::BuildTree()
{
    core::BuildCodeTree(Tree(), core::kNodeAllRows, RootCaption(), core::kNodeTopLevel, true, true,
                        QStringLiteral("BM_YPLB"));
}

// Narrows the base class's condition by class, enabled flag and hidden mark. The null tests let it
// be asked for before the controls exist, in which case those filters simply do not apply.
core::SqlCondition TFormZL_YP::ListCondition() const
{
    core::SqlCondition c = MasterListForm::ListCondition();
    if (ComboBox_YXFL && ComboBox_YXFL->currentIndex() > 0)
        c.andAlso(QStringLiteral("YXFL=?"), {ComboBox_YXFL->currentText()});
    if (m_hideDisabled && m_hideDisabled->isChecked())
        c.andAlso(QStringLiteral("QY_FLAG=?"), {QStringLiteral("T")});
    // Here too a true answer restricts: drugs marked "*" in BJ are left out. The null test is
    // needed because in SQL a comparison with null is not true, and drugs without a mark would
    // otherwise drop out as well.
    if (core::CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP")))
        c.andAlso(QStringLiteral("(BJ is null or BJ<>?)"), {QStringLiteral("*")});
    return c;
}

void TFormZL_YP::AfterLoad()
{
    if (List().Active())
        installFieldHandlers();
    // Whatever was pending is written or dropped by now.
    m_deleted.clear();
    m_renamed.clear();
    // Has to follow the load, while the rows still carry the codes that the table holds;
    // SideRecordChange relies on this set.
    rememberStoredCodes();
    showRowControls();
    scheduleSideRecordChange();
}

void TFormZL_YP::installFieldHandlers()
{
    // Fields keep their handlers when the list is reopened; setting them again changes nothing.
    db::Dataset &list = List();
    // Comes first, so that where a handler below is set on the same field, the specific one
    // stands.
    core::AttachBcdSetText(list);
    for (const char *name : {"YXQX", "JXQX"})
        list.FieldByName(f(name)).OnSetText = [](db::Field &field, const QString &text) {
            core::SetIntegerFieldText(field, text);
        };
    // The typed barcode is kept whatever the duplicate question is answered.
    list.FieldByName(QStringLiteral("TM")).OnSetText = [this](db::Field &field, const QString &text) {
        core::DrugBarcodeTyped(field, text, kTable, this);
    };
    list.FieldByName(QStringLiteral("PZWH")).OnSetText = [this](db::Field &field, const QString &text) {
        core::DrugApprovalNoTyped(field, text, kTable, this);
    };
    list.FieldByName(QStringLiteral("ID")).OnSetText = [this](db::Field &field, const QString &text) {
        supervisionCodeTyped(field, text);
    };
    // An emptied unit is cleared as the other names are.
    for (const QString &column : core::DrugNameColumns())
        list.FieldByName(column).OnSetText = [](db::Field &field, const QString &text) {
            core::DrugNameTyped(field, text, core::EmptiedUnit::Cleared);
        };
    list.FieldByName(QStringLiteral("GHSBM")).OnSetText = [this](db::Field &field, const QString &text) {
        supplierTyped(field, text);
    };
    // JP is copied from the calculated kInitials field, so it overwrites an abbreviation typed by
    // hand whenever MC changes. A change of TYMC alone does not come through here.
    list.FieldByName(QStringLiteral("MC")).OnChange = [](db::Field &field) {
        db::Dataset &ds = field.DataSet();
        const QString initials = ds.FieldByName(kInitials).AsString();
        db::Field &jp = ds.FieldByName(QStringLiteral("JP"));
        if (jp.AsString() != initials)
            jp.SetAsString(initials);
    };
    // GZJ follows each change of the purchase price, so a value entered there by hand lasts only
    // until JJ changes again.
    list.FieldByName(QStringLiteral("JJ")).OnChange = [](db::Field &field) {
        field.DataSet().FieldByName(QStringLiteral("GZJ")).SetValue(field.Value());
    };
    list.FieldByName(QStringLiteral("BM")).OnChange = [this](db::Field &field) { codeChanged(field); };
}

void TFormZL_YP::rememberStoredCodes()
{
    // Cleared before the Active test, so a closed list leaves no code behind for which a side
    // record could be opened.
    m_storedCodes.clear();
    db::Dataset &list = List();
    if (!list.Active())
        return;
    const db::Field &code = list.FieldByName(QStringLiteral("BM"));
    for (int row = 0; row < list.RecordCount(); ++row)
        m_storedCodes.insert(list.ValueAt(row, code).toString());
}

// ---- new rows, codes and deletes -------------------------------------------------------------

void TFormZL_YP::rememberRow(int row)
{
    // row counts from zero. The values are copied into members because the insert that uses them
    // takes place on a different row.
    db::Dataset &list = List();
    m_lastCostMethod = db::convert::toText(list.ValueAt(row, list.FieldByName(QStringLiteral("CB_FLAG"))));
    m_lastShelfLife = list.ValueAt(row, list.FieldByName(QStringLiteral("YXQX")));
    m_lastNearExpiry = list.ValueAt(row, list.FieldByName(QStringLiteral("JXQX")));
}

void TFormZL_YP::newRowDefaults(db::Dataset &ds)
{
    for (const char *flag : {"ZP_FLAG", "YB_FLAG", "JG_FLAG"})
        ds.FieldByName(f(flag)).SetAsString(QStringLiteral("F"));
    for (const char *flag : {"SY_FLAG", "DZ_FLAG", "JF_FLAG"})
        ds.FieldByName(f(flag)).SetAsString(QStringLiteral("T"));
    // The very first drug, with nothing to copy, gets method A, 360 days and 30 days. After an A
    // drug with 720 days and no near-expiry value, the new one gets 720 and 30; after an M drug it
    // gets M and no shelf lives.
    const QString method = m_lastCostMethod.isEmpty() ? QStringLiteral("A") : m_lastCostMethod;
    ds.FieldByName(QStringLiteral("CB_FLAG")).SetAsString(method);
    // Only batch-costed drugs carry shelf lives from the start.
    if (method != QLatin1String("A"))
        return;
    ds.FieldByName(QStringLiteral("YXQX")).SetValue(isBlank(m_lastShelfLife) ? QVariant(360) : m_lastShelfLife);
    ds.FieldByName(QStringLiteral("JXQX")).SetValue(isBlank(m_lastNearExpiry) ? QVariant(30) : m_lastNearExpiry);
}

// m_renamed maps the present code to the stored one and follows a chain of changes. From 0001 to
// 0002 it holds 0002 -> 0001; a further change to 0003 takes that entry out and leaves 0003 ->
// 0001. Going back to 0001 leaves no entry, because origin and new code are then equal.
void TFormZL_YP::codeChanged(db::Field &field)
{
    db::Dataset &ds = field.DataSet();
    const QString now = field.AsString();
    // A stored drug's new code: its side record follows when the list is written.
    if (ds.State() == db::DatasetState::Edit && !m_editCode.isEmpty() && m_editCode != now) {
        const QString stored = m_renamed.take(m_editCode);
        const QString origin = stored.isEmpty() ? m_editCode : stored;
        if (origin != now)
            m_renamed.insert(now, origin);
    }
    // The next change within the same edit has to start from this code, not from the one
    // BeforeEdit kept.
    m_editCode = now;
    scheduleSideRecordChange();
}

bool TFormZL_YP::refuseDelete(db::Dataset &ds)
{
    // An unposted new row is referred to by nothing, so it may go without a check or an entry in
    // m_deleted.
    if (ds.State() == db::DatasetState::Insert)
        return false;
    const QString code = ds.FieldByName(QStringLiteral("BM")).AsString();
    // Other tables know a renamed drug by its stored code until the list is written, so the use
    // check must ask for that one.
    const QString stored = m_renamed.value(code, code);
    if (stored.isEmpty())
        return false;
    if (core::CheckCodeInUse(QStringLiteral("YPBM"), stored, u("药品"), {QStringLiteral("YP_FB")}))
        return true;
    // Deleting overrides a pending rename. Nothing leaves YP_FB yet; the stored code only waits in
    // m_deleted for writeSideRecordKeys.
    m_renamed.remove(code);
    m_deleted << stored;
    return false;
}

void TFormZL_YP::writeSideRecordKeys(db::Connection &conn)
{
    // Judged by what the batch left in BM_YP, so a side record never goes with a drug that stayed.
    const auto stored = [&conn](const QString &code) {
        return conn.scalar(QStringLiteral("select 1 from BM_YP where BM=?"), {code}).isValid();
    };
    // A deleted code that another drug has taken over is stored again and therefore skipped here;
    // the rename loop below then clears its old side record.
    for (const QString &code : std::as_const(m_deleted))
        if (!stored(code))
            conn.execute(QStringLiteral("delete from YP_FB where YPBM=?"), {code});
    for (auto it = m_renamed.cbegin(); it != m_renamed.cend(); ++it) {
        // The side record moves only if the old code is gone from BM_YP and the new one is there.
        // Suppose 0001 is deleted and 0002 renamed to 0001: the record left under 0001 is removed
        // first, then the one of 0002 is given the key 0001. Without that removal two records
        // would share one code.
        if (stored(it.value()) || !stored(it.key()))
            continue;
        // A side record under the new code belonged to no drug until now.
        conn.execute(QStringLiteral("delete from YP_FB where YPBM=?"), {it.key()});
        conn.execute(QStringLiteral("update YP_FB set YPBM=? where YPBM=?"), {it.key(), it.value()});
    }
}

// Called once the list and the side record keys are written. What is on screen is now what is
// stored, so the pending changes are forgotten and a newly stored drug can open its side record.
void TFormZL_YP::listWritten()
{
    m_deleted.clear();
    m_renamed.clear();
    rememberStoredCodes();
    scheduleSideRecordChange();
}

// ---- entry aids ------------------------------------------------------------------------------

void TFormZL_YP::supervisionCodeTyped(db::Field &field, const QString &text)
{
    db::Dataset &ds = field.DataSet();
    // An emptied code also takes back the supervision flag, so that ID and JG_FLAG agree.
    if (text.isEmpty()) {
        field.Clear();
        ds.FieldByName(QStringLiteral("JG_FLAG")).SetAsString(QStringLiteral("F"));
        return;
    }
    // Several prefixes are kept as typed; a scanned code stands for its first seven characters.
    if (text.contains(QLatin1Char(','))) {
        field.SetAsString(text);
        return;
    }
    field.SetAsString(text.left(7));
    ds.FieldByName(QStringLiteral("JG_FLAG")).SetAsString(QStringLiteral("T"));
    // The lookup receives the whole scanned text, although only its first seven characters are
    // kept in ID.
    core::FillDrugFromSupervision(ds, text);
}

void TFormZL_YP::supplierTyped(db::Field &field, const QString &text)
{
    // Code and name are always set or cleared together, so the name shown never belongs to another
    // supplier.
    db::Field &name = field.DataSet().FieldByName(QStringLiteral("GHSMC"));
    if (text.trimmed().isEmpty()) {
        field.Clear();
        name.Clear();
        return;
    }
    // Suppliers only, the ones the picker beside offers; an exact code before initials.
    db::Connection &conn = core::MainDb();
    const core::SqlCondition typed =
        core::TypedTextCondition(conn.dialect(), text, core::TypedCode | core::TypedInitials);
    // Initials may match several suppliers; the first row is taken, which is an exact code if
    // there is one and otherwise the lowest code. The parameters must keep the order of the
    // question marks: the kind, the typed condition, then the text for the sort.
    QSqlQuery rows = conn.query(QStringLiteral("select BM,MC from BM_WLDW where DWLX=? and ") + typed.sql
                                    + QStringLiteral(" order by case when BM=? then 0 else 1 end, BM"),
                                QVariantList{1} + typed.params + QVariantList{text});
    // Text that matches nothing is not kept: after the message both fields are emptied.
    if (!rows.next()) {
        core::ShowMsgBox(this, core::NoneMatching(u("供货商")), kHintCaption, core::MB_OK | core::MB_ICONWARNING);
        field.Clear();
        name.Clear();
        return;
    }
    field.SetAsString(rows.value(0).toString());
    name.SetAsString(rows.value(1).toString());
}

// YBBM and SKBM have pickers of their own; other button columns go to PickDrugName, which is told
// by the column name what to offer.
void TFormZL_YP::ColumnButtonClick(const QString &column)
{
    db::Dataset &list = List();
    if (!list.Active() || list.IsEmpty())
        return;
    if (column.compare(QLatin1String("YBBM"), Qt::CaseInsensitive) == 0) {
        // Closing the picker without a choice clears the code.
        QString code;
        ChooseInsuranceCode(list.FieldByName(QStringLiteral("MC")).AsString(), code);
        list.FieldByName(QStringLiteral("YBBM")).SetAsString(code);
        return;
    }
    if (column.compare(QLatin1String("SKBM"), Qt::CaseInsensitive) == 0) {
        QString spid;
        const bool chosen = core::RunPicker<core::TFormChoiceSkCode>(
            std::make_unique<core::TFormChoiceSkCode>(core::PickerOwner(), list.FieldByName(QStringLiteral("MC")).AsString()),
            [&spid](core::TFormChoiceSkCode &d) { spid = d.spid(); });
        // Unlike the insurance code above, leaving this picker without a choice keeps the old
        // SKBM.
        if (!chosen || spid.isEmpty())
            return;
        list.FieldByName(QStringLiteral("SKBM")).SetAsString(spid);
        // The distributor's table learns the drug at once; a failure there changes nothing here.
        QString error;
        core::ExecuteCatch(QStringLiteral("update SK_YPXX set ypbm=? where spid=?"), error,
                           {list.FieldByName(QStringLiteral("BM")).AsString(), spid});
        return;
    }
    QString name;
    if (core::PickDrugName(column, {}, name))
        list.FieldByName(column).SetAsString(name);
}

// Rebuilds ID from the three edits after one of them was changed; which tells the edit just left,
// whose full text may serve for a lookup.
void TFormZL_YP::SupervisionEditExit(int which)
{
    db::Dataset &list = List();
    if (m_showingRow || !list.Active() || list.IsEmpty())
        return;
    QStringList texts;
    for (const QLineEdit *edit : std::as_const(m_supervisionEdits))
        texts << edit->text();
    const QString left = texts.value(which);
    const QString joined = JoinSupervisionPrefixes(texts);
    db::Field &id = list.FieldByName(QStringLiteral("ID"));
    // Read before ID is overwritten below, because the lookup is meant only for a drug that had no
    // supervision code.
    const bool hadNone = id.AsString().isEmpty();
    // A row that is only being browsed must first go into edit; if that is refused, nothing is
    // written.
    if (list.State() == db::DatasetState::Browse && !list.Edit())
        return;
    list.FieldByName(QStringLiteral("JG_FLAG")).SetAsString(joined.isEmpty() ? QStringLiteral("F") : QStringLiteral("T"));
    // More than seven characters means a scanned code and not a typed prefix. Scanning
    // "81234567890" into an empty ID starts the lookup; typing "8123456" does not.
    if (!joined.isEmpty() && hadNone && left.size() > 7)
        core::FillDrugFromSupervision(list, left);
    // Written after the lookup, so the joined prefixes are what stays in ID.
    id.SetAsString(joined);
    // Puts the shortened prefixes back into the edits, so a long scan shrinks to seven characters
    // on screen. This works for the focused edit too, because its modified flag was reset before
    // the call.
    showRowControls();
}

void TFormZL_YP::btGHSClick()
{
    db::Dataset &list = List();
    if (!list.Active() || list.IsEmpty())
        return;
    QString code, name;
    if (!core::ChoosePartner(code, name, QStringLiteral("GHS")))
        return;
    // SetAsString does not pass through OnSetText, as supplierTyped itself relies on, so the name
    // has to be set here as well.
    list.FieldByName(QStringLiteral("GHSBM")).SetAsString(code);
    list.FieldByName(QStringLiteral("GHSMC")).SetAsString(name);
}

// Empty without an open list or a current row, which the button handlers use as their test for
// having a drug. The code may still be unsaved.
QString TFormZL_YP::currentDrugCode() const
{
    return List().Active() && !List().IsEmpty() ? List().FieldByName(QStringLiteral("BM")).AsString() : QString();
}

void TFormZL_YP::btDrugSettingClick(int number)
{
    if (currentDrugCode().isEmpty())
        return;
    // Settings 1 to 4 share one dialog and differ only in the attribute, taken by number - 1; 5
    // and 6 need calls of their own.
    const QString attributes[] = {kAttributePrices, kAttributeLocations, kAttributeStockLimits, kAttributeBundle};
    if (number >= 1 && number <= 4) {
        RunDrugSettingDialog(attributes[number - 1], List());
    } else if (number == 5) {
        core::ShowDrugPicture(currentDrugCode(), QString());
    } else if (number == 6) {
        // The main barcode becomes the drug's TM with the next save of the list.
        QString mainBarcode;
        RunDrugSettingDialog(kAttributeBarcodes, List(), &mainBarcode, false);
        // The list is tested again because the dialog has run in between; an empty barcode leaves
        // TM as it was.
        if (!mainBarcode.isEmpty() && List().Active() && !List().IsEmpty())
            List().FieldByName(QStringLiteral("TM")).SetAsString(mainBarcode);
    }
}

// Takes effect for the whole program. It has to be called before the window is built, because
// buildToolButtons decides then whether the button is enabled.
void SetDrugSplitDialog(DrugSplitDialog dialog)
{
    splitDialog() = std::move(dialog);
}

void TFormZL_YP::tbSplitClick()
{
    if (currentDrugCode().isEmpty() || !splitDialog())
        return;
    splitDialog()(this, currentDrugCode());
}

void TFormZL_YP::tbAssembleClick()
{
    if (currentDrugCode().isEmpty())
        return;
    TFormYPAssemble dialog(this, currentDrugCode());
    ui::runModal(dialog);
}

void TFormZL_YP::rbJCClick()
{
    TFormCheckError dialog(this);
    ui::runModal(dialog);
}

void TFormZL_YP::spGHSClick()
{
    const QString code = currentDrugCode();
    if (code.isEmpty())
        return;
    TFormCX_GHS dialog(this, code, List().FieldByName(QStringLiteral("MC")).AsString());
    ui::runModal(dialog);
}

void TFormZL_YP::tbSyncClick()
{
    SyncDrugCatalogue(this);
}

// Shows the current row in the controls that are not bound to a field: the costing buttons and the
// prefix edits. While m_showingRow is set, their handlers do not write back, and a nested call
// returns at once.
void TFormZL_YP::showRowControls()
{
    if (m_showingRow)
        return;
    m_showingRow = true;
    db::Dataset &list = List();
    const bool hasRow = list.Active() && !list.IsEmpty();
    const QString method = hasRow ? list.FieldByName(QStringLiteral("CB_FLAG")).AsString() : QString();
    if (!m_costMethods.isEmpty()) {
        QButtonGroup *group = m_costMethods.first()->group();
        // An exclusive group does not let its checked button be unchecked, so a row without a
        // costing method would go on showing that of the previous row.
        group->setExclusive(false);
        for (QRadioButton *radio : std::as_const(m_costMethods)) {
            radio->setChecked(radio->property("value").toString() == method);
            radio->setEnabled(hasRow);
        }
        group->setExclusive(true);
    }
    const QStringList prefixes = hasRow ? list.FieldByName(QStringLiteral("ID")).AsString().split(QLatin1Char(','))
                                        : QStringList();
    for (int i = 0; i < m_supervisionEdits.size(); ++i) {
        QLineEdit *edit = m_supervisionEdits[i];
        // A row change is also reported while the user is typing, so the focused edit with
        // unfinished input is left alone. Places missing in ID come out empty.
        if (!(edit->hasFocus() && edit->isModified()))
            edit->setText(prefixes.value(i));
        edit->setEnabled(hasRow);
    }
    m_showingRow = false;
}

// ---- side record -----------------------------------------------------------------------------

void TFormZL_YP::scheduleSideRecordChange()
{
    // Row moves come in bursts (a save walks every row): the side record follows once they settle.
    if (m_sideChangePending)
        return;
    m_sideChangePending = true;
    // The zero timer fires once control is back in the event loop, and it is dropped if the window
    // is destroyed first. Further requests until then are absorbed by the pending flag.
    QTimer::singleShot(0, this, [this] {
        if (m_sideChangePending)
            core::RunGuarded(this, [this] { SideRecordChange(); });
    });
}

// True only if a change was actually posted. Post may throw, and each caller deals with that in
// its own way: the save cancels the record, SideRecordChange reports the reason, and FormClose
// drops it.
bool TFormZL_YP::postSideRecord()
{
    if (!m_side.Active() || m_side.State() == db::DatasetState::Browse)
        return false;
    return m_side.Post();
}

void TFormZL_YP::SideRecordChange()
{
    // Reset first, so that a row change during the steps below can schedule another run.
    m_sideChangePending = false;
    QString failure;
    try {
        postSideRecord();
    } catch (const std::exception &e) {
        // Kept until the end, so the new drug's record is in place before the message box opens
        // and lets other events in.
        failure = QString::fromUtf8(e.what());
    }
    // Only a stored drug under its stored code has a side record to edit.
    db::Dataset &list = List();
    QString code;
    if (list.Active() && !list.IsEmpty() && list.State() != db::DatasetState::Insert) {
        code = list.FieldByName(QStringLiteral("BM")).AsString();
        // Both tests are needed: a drug renamed to the code of a deleted one carries a code that
        // is in m_storedCodes, yet the record under it belongs to the deleted drug.
        if (!m_storedCodes.contains(code) || m_renamed.contains(code))
            code.clear();
    }
    m_side.Close();
    // Set before the refresh, because Available and PrepareWrite decide by this code; empty means
    // that the side fields cannot be edited.
    m_sideCode = code;
    if (!code.isEmpty()) {
        m_side.SetSQL(QStringLiteral("select * from YP_FB where YPBM=?"));
        m_side.SetParams({code});
        m_side.Open();
    }
    m_sideFields.refresh();
    if (!failure.isEmpty())
        core::ShowMsgBoxWithReason(this, core::kSaveFailed, failure, kHintCaption, core::MB_OK | core::MB_ICONWARNING);
}

// ---- buttons ---------------------------------------------------------------------------------

bool TFormZL_YP::tbJPClick()
{
    // Tells the caller whether the abbreviations were regenerated and written; trouble with the
    // side records afterwards does not change the answer.
    if (!List().Active())
        return false;
    if (!core::RegeneratePinyinInitials(kInitials, QStringLiteral("JP"), List(), this))
        return false;
    // The batch is written; the side records of its deleted and renamed drugs follow. Should
    // that fail they are kept for the next write of the list.
    try {
        db::Connection &conn = core::MainDb();
        // Moving a side record takes a delete and an update, which must take effect together.
        // listWritten comes after the commit, since it forgets the changes that would be needed
        // for another attempt.
        db::Transaction tx(conn);
        writeSideRecordKeys(conn);
        tx.commit();
        listWritten();
    } catch (const std::exception &) {
        // The drug rows are already written, so the stored codes are read afresh even though
        // m_renamed and m_deleted stay filled.
        rememberStoredCodes();
        scheduleSideRecordChange();
    }
    return true;
}

void TFormZL_YP::tbBLClick()
{
    core::RunGuarded(this, [this] { core::EditGridColumns(*Grid(), objectName(), QStringLiteral("[MLL]")); });
}

void TFormZL_YP::sbCopyClick()
{
    // Once a row has been copied, pasting stays enabled, as the buffer outlives moves to other
    // rows.
    if (m_rowBuffer.Copy(List()))
        m_paste->setEnabled(true);
}

void TFormZL_YP::sbPasteClick()
{
    m_rowBuffer.Paste(List());
}

void TFormZL_YP::cbMorePropertyClick()
{
    m_pages->setVisible(m_moreProperty->isChecked());
}

void TFormZL_YP::cbHideDisabledClick()
{
    // The box has already changed when clicked arrives, so ListCondition uses the new state. If
    // the reload does not succeed, the box is set back and again matches the rows on screen.
    bool reloaded = false;
    core::RunGuarded(this, [this, &reloaded] { reloaded = Pager()->reload(); });
    if (!reloaded) {
        QSignalBlocker block(m_hideDisabled);
        m_hideDisabled->setChecked(!m_hideDisabled->isChecked());
    }
}

void TFormZL_YP::ComboBox_YXFLChange()
{
    if (Reload()) {
        // Remembered only after a successful reload, so m_classIndex names the class whose rows
        // are shown. The blocker below keeps the way back from starting another reload.
        m_classIndex = ComboBox_YXFL->currentIndex();
        return;
    }
    QSignalBlocker block(ComboBox_YXFL);
    ComboBox_YXFL->setCurrentIndex(m_classIndex);
}

void TFormZL_YP::ImportRows()
{
    if (!List().Active())
        return;
    // The scope object lasts until the method ends and so covers the whole import.
    core::ListEditor::ImportScope import(Editor());
    TFormImportData::Execute(this, Grid(), QStringLiteral("ZL_YP"));
}

void TFormZL_YP::ShowCategoryWindow()
{
    ShowForm<TFormZL_YPLB>();
}

void TFormZL_YP::FormClose()
{
    try {
        // Pending input must be posted before the dataset is closed below, or it would be lost
        // without an attempt to write it.
        postSideRecord();
    } catch (const std::exception &) {
        // Closing cannot ask anything any more; what could not be written is dropped.
    }
    m_side.Close();
    // Uses the same section and key that the constructor reads; without FormDM the setting is not
    // kept.
    if (ini::IniFile *ini = core::FormDM ? core::FormDM->DefaultIni.get() : nullptr)
        ini->WriteBool(objectName(), QStringLiteral("MoreProperty"), m_moreProperty->isChecked());
}

} // namespace lumora::masterdata
