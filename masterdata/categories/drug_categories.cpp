/*
 * Builds the category tree windows and the marketing class list, and pushes their default values
 * onto the drugs in BM_YP. Both pushes share one template that turns each listed row into an
 * update of just the columns it has values for; they differ in column list, key field and
 * condition. The tree form is driven by a setup structure, which it keeps because the delete check
 * needs the member table long after construction.
 */
#include "masterdata/categories/drug_categories.h"

#include "masterdata/lists/list_helpers.h"

#include "core/dm.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <functional>

namespace lumora::masterdata {

using namespace lumora::core;

namespace {

const QString kCaption = QStringLiteral("提示：");

// One name serves both to read the listed row and to set the drug's column, so the two tables must
// call it the same. The text flag chooses between binding the value as text and as a number.
struct PushColumn
{
    const char *name;
    bool text;
};

const PushColumn kCategoryPush[] = {
    {"FD_PFJ", false}, {"FD_LSJ", false}, {"FD_HYJ", false}, {"FD1", false},    {"FD2", false},    {"FD3", false},
    {"FD4", false},    {"FD5", false},    {"TCL_LR", false}, {"TCL_JE", false}, {"TCL_SL", false}, {"JFGZ", true},
};
const PushColumn kClassPush[] = {{"TCL_LR", false}, {"TCL_JE", false}, {"TCL_SL", false}, {"JFGZ", true}};

const QString kMargin = QStringLiteral("所属药品价格生成幅度(%)|");
const QString kCommission = QStringLiteral("所属药品提成率(额)|");

// Shown by both the drug category and the marketing class window. A column added only here is
// displayed but not pushed; it also has to go into the push lists above.
QList<CategoryColumn> commissionColumns()
{
    return {{QStringLiteral("TCL_LR"), kCommission + QStringLiteral("毛利(%)")},
            {QStringLiteral("TCL_JE"), kCommission + QStringLiteral("销售额(%)")},
            {QStringLiteral("TCL_SL"), kCommission + QStringLiteral("数量")},
            {QStringLiteral("JFGZ"), QStringLiteral("所属药品积分规则")}};
}

// Builds "update BM_YP set …" for every listed row from the last to the first; `where` gives
// the condition and its parameter for a row's key, or nothing for a key that reaches no drug.
template <std::size_t N>
int pushDefaults(db::Dataset &rows, const PushColumn (&columns)[N], const QString &keyField,
                 const std::function<QString(db::Connection &)> &where)
{
    if (!rows.Active())
        return 0;
    // Posts an edit still open, so that a value just typed is read below. This changes the dataset
    // only; the category's own table is not written. If the post is refused, nothing is pushed.
    if (rows.State() != db::DatasetState::Browse && !rows.Post())
        return 0;
    const db::Field &key = rows.FieldByName(keyField);
    db::Connection &conn = MainDb();
    // Built once for all rows. It must hold exactly one placeholder, which the key fills.
    const QString condition = where(conn);
    int statements = 0;
    // Covers all rows: when a statement throws, commit is not reached and the updates already run
    // are undone.
    db::Transaction tx(conn);
    // If two listed rows reach the same drug, the one higher in the list runs later, and its
    // values win in the columns both fill.
    for (int r = rows.RecordCount() - 1; r >= 0; --r) {
        // An empty code would reach every drug.
        const QString keyValue = db::convert::toText(rows.ValueAt(r, key)).trimmed();
        if (keyValue.isEmpty())
            continue;
        QStringList assignments;
        QVariantList params;
        for (const PushColumn &column : columns) {
            // A column the listed table does not have is passed over; the others are still pushed.
            const db::Field *field = rows.FindField(QLatin1String(column.name));
            if (!field)
                continue;
            const QVariant value = rows.ValueAt(r, *field);
            // Null means no default. A zero is a value and does overwrite the drug's.
            if (value.isNull() || !value.isValid())
                continue;
            if (column.text) {
                const QString text = db::convert::toText(value);
                // Blank text counts as empty, but text with content is passed on untrimmed.
                if (text.trimmed().isEmpty())
                    continue;
                params << text;
            } else {
                params << db::convert::toFloat(value);
            }
            // Grows in step with params, so the placeholders and the values keep the same order.
            assignments << QLatin1String(column.name) + QStringLiteral("=?");
        }
        // Without this, a row with no values would yield an update with an empty set list, which
        // is not valid SQL.
        if (assignments.isEmpty())
            continue;
        // Goes last because the condition follows the set list. A key read from BM is matched as a
        // prefix, with wildcard characters in it taken literally; any other key is matched whole.
        // A new caller keyed by BM must therefore supply a like condition.
        params << (keyField == QLatin1String("BM") ? db::LikePrefix(keyValue) : keyValue);
        // For category 02 with only FD_PFJ filled with 7, this sets that one column and binds 7,
        // then the prefix for 02.
        conn.execute(QStringLiteral("update BM_YP set ") + assignments.join(QLatin1Char(',')) + condition, params);
        ++statements;
    }
    tx.commit();
    return statements;
}

} // namespace

int PushCategoryDefaults(db::Dataset &categories)
{
    return pushDefaults(categories, kCategoryPush, QStringLiteral("BM"), [](db::Connection &conn) {
        return QStringLiteral(" where ") + conn.dialect().likeTest(QStringLiteral("LB"));
    });
}

int PushMarketingClassDefaults(db::Dataset &classes)
{
    // Drugs carry the class name, not its code, so a class renamed but not yet saved reaches the
    // drugs that hold the new name.
    return pushDefaults(classes, kClassPush, QStringLiteral("MC"),
                        [](db::Connection &) { return QStringLiteral(" where YXFL=?"); });
}

// ---- category trees -------------------------------------------------------------------------

TCategoryTreeForm::TCategoryTreeForm(const CategoryWindowSetup &setup, QWidget *parent)
    : MasterListForm(setup.formName, setup.caption, false, parent), m_setup(setup)
{
    setTable(setup.table);
    Editor().CodePattern = QStringLiteral("01");
    Editor().CodeFilterKind = QStringLiteral("fl");
    // Runs at delete time and reads m_setup, not the constructor's argument, which may be gone by
    // then.
    Editor().RefuseDelete = [this](db::Dataset &row) { return refuseDelete(row); };
    setTree(TreeMode::OwnTable, setup.table, setup.caption, false);
    addOwnTreeCodeRules();
    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_EXIT);
    setApplyDecimals(setup.decimals);
    setPrintPaper(9, true);

    Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
    Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
    // The extra columns go between the name and the enabled flag, in setup order.
    for (const CategoryColumn &column : setup.extraColumns)
        Grid()->addColumn(column.field, column.title);
    Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用")).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));

    m_help = new QPlainTextEdit(setup.helpText, this);
    m_help->setObjectName(QStringLiteral("Memo1"));
    m_help->setReadOnly(true);
    m_help->setMaximumHeight(120);
    DetailArea()->addWidget(m_help);

    start();
    if (setup.decimals)
        AttachBcdSetText(List());
}

bool TCategoryTreeForm::refuseDelete(db::Dataset &row) const
{
    const QString code = row.FieldByName(QStringLiteral("BM")).AsString();
    // A row never saved has nothing below it yet.
    if (code.trimmed().isEmpty())
        return false;
    // The window only serves as parent for the message boxes; the check itself changes nothing, so
    // the method can stay const.
    QWidget *window = const_cast<TCategoryTreeForm *>(this);
    // Asked before the member rows, so a category with both sub-categories and members reports the
    // sub-categories.
    if (RefuseDeleteWithChildren(window, m_setup.table, code, QStringLiteral("请先删除该类别的下级类别！")))
        return true;
    db::Connection &conn = MainDb();
    // A table not created in this account set holds nothing.
    if (m_setup.memberTable.isEmpty() || !conn.tableExists(m_setup.memberTable))
        return false;
    // The prefix also finds rows filed deeper: one at 0201 blocks the delete of 02. The first
    // match is enough, and a result that is not valid means there is none.
    if (conn.scalar(QStringLiteral("select 1 from ") + db::Dialect::quote(m_setup.memberTable) + QStringLiteral(" where ")
                        + conn.dialect().likeTest(db::Dialect::quote(m_setup.memberColumn)) + conn.dialect().limit(1),
                    {db::LikePrefix(code)})
            .isValid()) {
        ShowMsgBox(window, m_setup.memberMessage, kCaption, MB_OK | MB_ICONWARNING);
        return true;
    }
    return false;
}

// ---- drug categories ------------------------------------------------------------------------

QString CategoryHelpText(const QString &rootCaption)
{
    return QStringLiteral("操作方法：\n"
                          "1、新增同级类别：在左侧窗口中选中上级类别，然后点击[+]按钮。\n"
                          "2、新增下级类别：在左侧窗口中选中该类别，然后点击[+]按钮。\n"
                          "3、在左侧窗口中选中[%1]时，右侧窗口显示第一级类别。\n"
                          "规则：\n"
                          "1、下级类别的编码必须以上级类别的编码开头。\n"
                          "2、类别编码不能为[*]。\n"
                          "3、上级类别的编码只能在其所有下级类别的编码修改之后才能修改。")
        .arg(rootCaption);
}

namespace {

CategoryWindowSetup drugCategorySetup()
{
    CategoryWindowSetup setup;
    setup.formName = QStringLiteral("FormZL_YPLB");
    setup.caption = QStringLiteral("药品类别");
    setup.table = QStringLiteral("BM_YPLB");
    setup.helpText = CategoryHelpText(setup.caption);
    setup.extraColumns = {{QStringLiteral("FD_PFJ"), kMargin + QStringLiteral("批发价")},
                         {QStringLiteral("FD_LSJ"), kMargin + QStringLiteral("零售价")},
                         {QStringLiteral("FD_HYJ"), kMargin + QStringLiteral("会员价")},
                         {QStringLiteral("FD1"), kMargin + QStringLiteral("售价一")},
                         {QStringLiteral("FD2"), kMargin + QStringLiteral("售价二")},
                         {QStringLiteral("FD3"), kMargin + QStringLiteral("售价三")},
                         {QStringLiteral("FD4"), kMargin + QStringLiteral("售价四")},
                         {QStringLiteral("FD5"), kMargin + QStringLiteral("售价五")}};
    setup.extraColumns << commissionColumns();
    setup.decimals = true;
    // The same table and column that the category push matches on, so a category that can still
    // reach a drug cannot be deleted.
    setup.memberTable = QStringLiteral("BM_YP");
    setup.memberColumn = QStringLiteral("LB");
    setup.memberMessage = QStringLiteral("请先删除该药品类别所属的药品资料！");
    return setup;
}

} // namespace

TFormZL_YPLB::TFormZL_YPLB(QWidget *parent) : TCategoryTreeForm(drugCategorySetup(), parent)
{
    addToolButton(QStringLiteral("更新[&U]"), [this] { tbUpdateClick(); });
}

bool TFormZL_YPLB::tbUpdateClick()
{
    // The push runs only once the question is answered with yes. A refusal and a failed push both
    // return false.
    return RunListPush(*this, QStringLiteral("您确信要更新药品资料中的[价格生成幅度]、[提成率]及[积分规则]吗?"),
                   [this] { return PushCategoryDefaults(List()); });
}

// ---- marketing classes ----------------------------------------------------------------------

TFormZL_YXFL::TFormZL_YXFL(QWidget *parent) : MasterListForm(QStringLiteral("FormZL_YXFL"), QStringLiteral("营销分类"), true, parent)
{
    setTable(QStringLiteral("BM_YXFL"));
    Editor().CodePattern = QStringLiteral("01");
    // Both empty: the code is named.
    Editor().addRequired(QStringLiteral("MC"), QStringLiteral("名称"), kRowNotFilledShort);
    Editor().addRequired(QStringLiteral("BM"), QStringLiteral("编码"), kRowNotFilledShort);
    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_EXIT);
    addToolButton(QStringLiteral("更新[&U]"), [this] { tbUpdateClick(); });
    setApplyDecimals(true);
    setPrintPaper(9, true);

    Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
    Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
    for (const CategoryColumn &column : commissionColumns())
        Grid()->addColumn(column.field, column.title);
    Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用")).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    start();
    AttachBcdSetText(List());
}

bool TFormZL_YXFL::tbUpdateClick()
{
    // The question leaves out the price margins because the class push has no such columns.
    return RunListPush(*this, QStringLiteral("您确信要更新药品资料中的[提成率]及[积分规则]吗?"),
                   [this] { return PushMarketingClassDefaults(List()); });
}

} // namespace lumora::masterdata
