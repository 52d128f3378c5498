// TFormChoiceYP: the general drug picker, which is also an editor of the drug rows.
#include "core/pickers/choice_yp.h"

#include "core/pickers/choice_lists.h"
#include "core/text/codes.h"
#include "core/dm.h"
#include "core/pickers/drug_entry_aids.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/lists/list_editing.h"
#include "core/session/messages.h"
#include "core/figures/numeric.h"
#include "core/lists/paging.h"
#include "core/pickers/pickers.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "core/trade/supervision.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>

namespace lumora::core {

namespace {

// The source of the pinyin initials: the name followed by the generic name.
const QString kPinyinSource = QStringLiteral("YP_JP_SOURCE");

// Columns in the order they are handed to addColumns. The constructor freezes five columns and
// then looks up YXFL, CB_FLAG, SKBM and the DrugNameColumns entries by field name, using the
// result at once, so an entry for each of those must remain here.
const DrugGridColumn kDrugColumns[] = {
    {"XZ", "选择", false, true},      {"BM", "药品编码"},           {"TM", "药品条码"},
    {"ID", "药品监管码", true},       {"MC", "药品名称"},           {"TYMC", "通用名称"},
    {"GG", "规格"},                   {"JXMC", "剂型"},             {"CDMC", "产地"},
    {"SCCJ", "生产厂家"},             {"PZWH", "批准文号"},         {"YXQX", "有效期(天)"},
    {"JXQX", "近效期(天)"},           {"JLDW", "单位"},             {"MJSL", "每件数量", true},
    {"MIN_KC", "最低库存", true},     {"MAX_KC", "最高库存", true}, {"RT", "税率(%)", true},
    {"JJ", "进价"},                   {"PFJ", "批发价"},            {"LSJ", "零售价"},
    {"HYJ", "会员价"},                {"P1", "售价一", true},       {"P2", "售价二", true},
    {"P3", "售价三", true},           {"P4", "售价四", true},       {"P5", "售价五", true},
    {"ZDJ", "最低价"},                {"YXFL", "营销分类"},         {"YWLX", "药物类型", true},
    {"SKBM", "时空编码", true},       {"JG_FLAG", "监管", false, true},
    {"YB_FLAG", "医保", true, true},  {"SY_FLAG", "首营", false, true},
    {"ZP_FLAG", "赠品", false, true}, {"DZ_FLAG", "打折", false, true},
    {"JF_FLAG", "积分", false, true}, {"CB_FLAG", "成本核算方式", true},
    {"HWBH", "货位编号", true},       {"JP", "简拼"},               {"LB", "类别"},
    {"QY_FLAG", "启用", false, true},
};

} // namespace

// The codes list arrives holding the caller's parameters. It is parsed twice, once for the base,
// which is constructed before any member, and once for m_items, so nothing may change it until
// both initialisers have run.
TFormChoiceYP::TFormChoiceYP(QWidget *owner, QStringList &codes)
    : DrugPickerBase(owner, codes, ReadDrugChoiceItems(codes).singleChoice), m_items(ReadDrugChoiceItems(codes))
{
    setObjectName(QStringLiteral("FormChoiceYP"));
    setWindowTitle(QStringLiteral("<<药品资料>>选择"));
    // Both parses are done by now. The list is a reference to the caller's own, so clearing it
    // here removes the parameters from what the caller gets back.
    codes.clear();
    buildCommon();
    addDoubleClickBox();

    db::Dataset &list = List();
    // Edits, inserts and deletes stay in the dataset until the editor saves them; afterReload
    // tests UpdatesPending on that basis.
    list.SetCachedUpdates(true);
    // The field is calculated, not stored, so DrugRowBuffer, which takes data fields alone, leaves
    // it out of a copied row. The two names are joined without a separator: AB and CD give ABCD.
    list.AddCalculatedField(kPinyinSource, db::FieldType::String, 100).SetVisible(false);
    list.OnCalcFields = [](db::Dataset &ds) {
        ds.FieldByName(kPinyinSource)
            .SetAsString(ds.FieldByName(QStringLiteral("MC")).AsString() + ds.FieldByName(QStringLiteral("TYMC")).AsString());
    };
    addColumns(kDrugColumns, int(std::size(kDrugColumns)));

    ui::DataGrid &grid = *Grid();
    QStringList classes;
    // Starts at 1, so the combo's first item is not offered as a class for a drug: items x, y, z
    // give a pick list of y and z.
    for (int i = 1; i < MarketingClassCombo()->count(); ++i)
        classes << MarketingClassCombo()->itemText(i);
    FillPickList(m_classes, classes);
    FillPickList(m_costMethods, {QStringLiteral("M"), QStringLiteral("A"), QStringLiteral("N")});
    grid.columnByField(QStringLiteral("YXFL"))->setPickList(&m_classes, QStringLiteral("MC"), QStringLiteral("MC"));
    grid.columnByField(QStringLiteral("CB_FLAG"))->setPickList(&m_costMethods, QStringLiteral("MC"), QStringLiteral("MC"));
    // These buttons, and the one for SKBM, which has no name table, lead to ColumnButtonClick
    // through the connection below.
    for (const QString &column : DrugNameColumns())
        grid.columnByField(column)->setAlwaysShowEditButton(true);
    grid.columnByField(QStringLiteral("SKBM"))->setAlwaysShowEditButton(true);
    // The click reports a column position; it is turned into a field name at once, so the handler
    // does not depend on the order of the columns.
    connect(&grid, &ui::DataGrid::editButtonClicked, this, [this](int, int column) {
        ColumnButtonClick(Grid()->column(column).fieldName());
    });
    grid.setFrozenColumnCount(5);
    // Only the exact text T counts as enabled; a null flag turns the row gray too. listCondition
    // already asks for QY_FLAG=T, so a gray row is normally one switched off since the list was
    // loaded. An invalid QColor means the row gets no colour of its own.
    SetPickerRowColors(grid, [this](int row) {
        const db::Field *enabled = List().FindField(QStringLiteral("QY_FLAG"));
        const bool on = enabled && db::convert::toText(List().ValueAt(row, *enabled)) == QLatin1String("T");
        return on ? QColor() : QColor(Qt::gray);
    });

    buildEditor();

    applyGridLayout();
    // A true answer restricts: the code column becomes read-only. RefuseSave in buildEditor uses
    // the same sense, where true refuses the save.
    if (CheckSpecialRight(nullptr, QStringLiteral("YPBMTZ")))
        SetGridColumnsReadOnly(grid, QStringLiteral("BM"), true, QColor());
    hideCheckColumnWhenSingle();
    if (m_items.addNewMode)
        Footer()->setVisible(false);

    auto *copy = new QPushButton(QStringLiteral("整行复制(&F)"), this);
    m_paste = new QPushButton(QStringLiteral("整行粘贴(&N)"), this);
    auto *pinyin = new QPushButton(QStringLiteral("简拼[&J]"), this);
    // Each button is inserted at position 0 and pushes the earlier ones to the right, so the bar
    // reads pinyin, paste, copy from the left.
    for (QPushButton *b : {copy, m_paste, pinyin}) {
        // Keeps Enter in the dialog from pressing one of these buttons, which would overwrite or
        // copy a row while the user is typing.
        b->setAutoDefault(false);
        ButtonBar()->insertWidget(0, b);
    }
    // Nothing can be pasted until btCopyRowClick has filled the buffer once.
    m_paste->setEnabled(false);
    connect(copy, &QPushButton::clicked, this, [this] { btCopyRowClick(); });
    connect(m_paste, &QPushButton::clicked, this, [this] { btPasteRowClick(); });
    connect(pinyin, &QPushButton::clicked, this, [this] { btRegeneratePinyinClick(); });

    // Comes last, so that columns, editor hooks and layout are in place before a category's rows
    // can be loaded.
    loadTree();
}

// The dataset belongs to the base part and its handlers capture this. Members of this class are
// destroyed after this body but before the base, so the list is closed while everything its
// handlers use still exists.
TFormChoiceYP::~TFormChoiceYP()
{
    List().Close();
}

// Connects the dataset to a ListEditor through hooks. The tree node supplies the category of a new
// row, newRowDefaults fills it, and codes of deleted drugs travel from RefuseDelete through
// m_deleted to WriteExtra, until AfterSave empties the list.
void TFormChoiceYP::buildEditor()
{
    db::Dataset &list = List();
    // A new row copies the costing method and shelf lives of the last listed drug, as the insert
    // moves to the last row first.
    list.BeforeInsert = [this](db::Dataset &ds) {
        // Rows are counted from 0 here, so with 10 records the last is row 9. In an empty list the
        // values remembered earlier stay in force.
        if (ds.RecordCount() > 0)
            rememberRow(ds.RecordCount() - 1);
    };
    list.AfterScroll = [this](db::Dataset &ds) {
        // Only browsing updates the remembered values; otherwise a half-filled new row could
        // replace them. RecNo counts from 1 and ValueAt from 0, so record 3 is row 2, and RecNo 0
        // has no row to read.
        if (ds.State() == db::DatasetState::Browse && ds.RecNo() > 0)
            rememberRow(ds.RecNo() - 1);
    };

    m_editor = std::make_unique<ListEditor>(list, this);
    ListEditor &e = *m_editor;
    e.Table = QStringLiteral("BM_YP");
    e.CodePattern = QStringLiteral("0001");
    e.CodeFilterKind = QStringLiteral("lb");
    e.ParentColumn = QStringLiteral("LB");
    e.RequireLeafNode = true;
    // No selection is treated like the all-rows node. Children already in the tree answer
    // hasChildren without a query; otherwise a single enabled sub-category in BM_YPLB is enough,
    // hence the limit of 1, and no row gives an invalid value.
    e.CurrentNode = [this] {
        QTreeWidgetItem *node = Tree()->currentItem();
        ListNode n;
        n.code = TreeNodeCode(node);
        n.caption = node ? node->text(0) : QString();
        n.isRoot = !node || n.code == kNodeAllRows;
        // A node not expanded yet may still have sub-categories.
        n.hasChildren = node && (node->childCount() > 0
                                 || MainDb()
                                        .scalar(QStringLiteral("select 1 from BM_YPLB where FL=? and QY_FLAG=?")
                                                    + MainDb().dialect().limit(1),
                                                {n.code, QStringLiteral("T")})
                                        .isValid());
        return n;
    };
    e.NewRowDefaults = [this](db::Dataset &ds) { newRowDefaults(ds); };
    e.InitialsColumn = QStringLiteral("JP");
    e.InitialsSources = {QStringLiteral("MC"), QStringLiteral("TYMC")};
    e.RefuseSave = [this] { return CheckSpecialRight(this, QStringLiteral("YPTZ")); };
    e.addRequired(QStringLiteral("LB"), QStringLiteral("类别"));
    e.addRequired(QStringLiteral("BM"), QStringLiteral("编码"));
    // True stops the delete. A row that passes leaves its code in m_deleted for deleteSideRows; a
    // new row without a code has neither uses to check nor side rows to remove.
    e.RefuseDelete = [this](db::Dataset &ds) {
        const QString code = ds.FieldByName(QStringLiteral("BM")).AsString();
        if (!code.isEmpty() && CheckCodeInUse(QStringLiteral("YPBM"), code, QStringLiteral("药品"),
                                                 {QStringLiteral("YP_FB")}))
            return true;
        if (!code.isEmpty())
            m_deleted << code;
        return false;
    };
    e.WriteExtra = [this](db::Connection &conn) { deleteSideRows(conn); };
    // The codes are dropped here and not in deleteSideRows, so they are still at hand if the save
    // has to be repeated.
    e.AfterSave = [this] { m_deleted.clear(); };
    attachEditor(&e);
}

// Reached through WriteExtra. It must write through conn, the connection it is given, and not
// MainDb(), to remain part of the same transaction. A database without the YP_FB table is accepted
// and nothing is deleted.
void TFormChoiceYP::deleteSideRows(db::Connection &conn)
{
    // The side record goes with its drug, in the save's transaction, so an unsaved delete keeps it.
    if (m_deleted.isEmpty() || !conn.tableExists(QStringLiteral("YP_FB")))
        return;
    for (const QString &code : m_deleted)
        conn.execute(QStringLiteral("delete from YP_FB where YPBM=?"), {code});
}

SqlCondition TFormChoiceYP::listCondition()
{
    SqlCondition condition = DrugChoiceCondition(CurrentCategory(), m_items, MarketingClassCombo()->currentText());
    if (!m_items.addNewMode)
        return condition;
    // Add-a-drug mode: the category's last drug alone, as the template of a new one.
    SqlCondition last(QStringLiteral("BM=(select max(BM) from BM_YP where ") + condition.sql + QLatin1Char(')'),
                      condition.params);
    // The category condition stands both in the outer query and inside the subselect, so its
    // parameters are bound twice: a condition with values T and X ends up with T, X, T, X. An
    // empty category makes max(BM) null and lists nothing.
    return condition.andAlso(last);
}

// With no update pending, no delete is waiting either. Codes left in m_deleted would make a later
// save remove the side rows of drugs that still exist.
void TFormChoiceYP::afterReload()
{
    // Reloaded after a save or after pending changes were dropped.
    if (!List().UpdatesPending())
        m_deleted.clear();
    installFieldHandlers();
}

void TFormChoiceYP::installFieldHandlers()
{
    db::Dataset &list = List();
    if (!list.Active())
        return;
    // Runs first, so that any handler it sets on a column named below is replaced by that column's
    // own.
    AttachBcdSetText(list);
    list.FieldByName(QStringLiteral("YXQX")).OnSetText = [](db::Field &f, const QString &text) {
        SetIntegerFieldText(f, text);
    };
    list.FieldByName(QStringLiteral("TM")).OnSetText = [this](db::Field &f, const QString &text) {
        DrugBarcodeTyped(f, text, QStringLiteral("BM_YP"), this);
    };
    list.FieldByName(QStringLiteral("PZWH")).OnSetText = [this](db::Field &f, const QString &text) {
        DrugApprovalNoTyped(f, text, QStringLiteral("BM_YP"), this);
    };
    list.FieldByName(QStringLiteral("ID")).OnSetText = [this](db::Field &f, const QString &text) {
        supervisionCodeTyped(f, text);
    };
    // An emptied unit keeps its value here.
    for (const QString &column : DrugNameColumns())
        list.FieldByName(column).OnSetText = [](db::Field &f, const QString &text) {
            DrugNameTyped(f, text, EmptiedUnit::Kept);
        };
    // GZJ follows every change of JJ, null included, so a value put into GZJ lasts only until JJ
    // next changes.
    list.FieldByName(QStringLiteral("JJ")).OnChange = [](db::Field &f) {
        f.DataSet().FieldByName(QStringLiteral("GZJ")).SetValue(f.Value());
    };
}

// Reads by row index without moving the cursor, which matters because it runs inside the dataset's
// own scroll and insert events. The row counts from 0 and the caller must make sure it exists.
void TFormChoiceYP::rememberRow(int row)
{
    db::Dataset &list = List();
    const auto value = [&](const char *name) { return list.ValueAt(row, list.FieldByName(QString::fromLatin1(name))); };
    m_lastCostMethod = db::convert::toText(value("CB_FLAG"));
    m_lastShelfLife = value("YXQX");
    m_lastNearExpiry = value("JXQX");
}

// Shelf lives are filled only for method A. After an A drug with 720 days and no near-expiry
// value, a new row gets A, 720 and 30; with nothing remembered it gets A, 360 and 30; after an M
// drug it gets M and no shelf lives.
void TFormChoiceYP::newRowDefaults(db::Dataset &ds)
{
    ds.FieldByName(QStringLiteral("YWLX")).SetAsInteger(0);
    for (const char *flag : {"ZP_FLAG", "YB_FLAG", "JG_FLAG"})
        ds.FieldByName(QString::fromLatin1(flag)).SetAsString(QStringLiteral("F"));
    for (const char *flag : {"SY_FLAG", "DZ_FLAG", "JF_FLAG", "QY_FLAG"})
        ds.FieldByName(QString::fromLatin1(flag)).SetAsString(QStringLiteral("T"));
    const QString method = m_lastCostMethod.isEmpty() ? QStringLiteral("A") : m_lastCostMethod;
    ds.FieldByName(QStringLiteral("CB_FLAG")).SetAsString(method);
    if (method == QLatin1String("A")) {
        // Null and empty text both fall back, but a remembered 0 is a real value and is kept.
        const auto orDefault = [](const QVariant &v, int fallback) {
            return v.isNull() || db::convert::toText(v).isEmpty() ? QVariant(fallback) : v;
        };
        ds.FieldByName(QStringLiteral("YXQX")).SetValue(orDefault(m_lastShelfLife, 360));
        ds.FieldByName(QStringLiteral("JXQX")).SetValue(orDefault(m_lastNearExpiry, 30));
    }
}

// The code also drives JG_FLAG: F once emptied, T for any text. Typing 81234567890123 stores
// 8123456 and looks the drug up; 8123456,8765432 is stored whole without a lookup. Text shorter
// than seven characters stays as it is.
void TFormChoiceYP::supervisionCodeTyped(db::Field &field, const QString &text)
{
    db::Dataset &ds = field.DataSet();
    db::Field &supervised = ds.FieldByName(QStringLiteral("JG_FLAG"));
    if (text.isEmpty()) {
        field.Clear();
        supervised.SetAsString(QStringLiteral("F"));
        return;
    }
    supervised.SetAsString(QStringLiteral("T"));
    // Several prefixes are kept as typed; one prefix is its first seven characters.
    if (text.contains(QLatin1Char(','))) {
        field.SetAsString(text);
        return;
    }
    const QString prefix = text.left(7);
    field.SetAsString(prefix);
    FillDrugFromSupervision(ds, prefix);
}

// SKBM opens its own picker, seeded with the drug's name. Any other column goes to PickDrugName,
// which returns false for one without a code table, so nothing is written.
void TFormChoiceYP::ColumnButtonClick(const QString &column)
{
    db::Dataset &list = List();
    if (!list.Active())
        return;
    if (column.compare(QLatin1String("SKBM"), Qt::CaseInsensitive) == 0) {
        QString spid;
        const bool chosen = RunPicker<TFormChoiceSkCode>(
            std::make_unique<TFormChoiceSkCode>(this, list.FieldByName(QStringLiteral("MC")).AsString()),
            [&spid](TFormChoiceSkCode &d) { spid = d.spid(); });
        // Cancelling differs from choosing an empty spid: a cancel leaves SKBM alone, while an
        // empty choice clears it and skips the update of SK_YPXX.
        if (!chosen)
            return;
        list.FieldByName(QStringLiteral("SKBM")).SetAsString(spid);
        if (!spid.isEmpty()) {
            // The distributor's table learns the drug at once; a failure there changes nothing here.
            QString error;
            ExecuteCatch(QStringLiteral("update SK_YPXX set ypbm=? where spid=?"), error,
                         {list.FieldByName(QStringLiteral("BM")).AsString(), spid});
        }
        return;
    }
    QString name;
    // SetAsString stores the name directly and does not pass through OnSetText again;
    // DrugNameTyped depends on the same thing when it stores its result from inside that handler.
    if (PickDrugName(column, {}, name))
        list.FieldByName(column).SetAsString(name);
}

void TFormChoiceYP::btCopyRowClick()
{
    // A failed copy leaves the button as it was, since an earlier copy is still in the buffer.
    if (m_rowBuffer.Copy(List()))
        m_paste->setEnabled(true);
}

void TFormChoiceYP::btPasteRowClick()
{
    m_rowBuffer.Paste(List());
}

bool TFormChoiceYP::btRegeneratePinyinClick()
{
    return RegeneratePinyinInitials(kPinyinSource, QStringLiteral("JP"), List(), this);
}

} // namespace lumora::core
