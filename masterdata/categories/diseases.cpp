/*
 * Sets up the disease list and two category tree windows almost wholly by configuration; the list,
 * tree and delete behaviour comes from the base classes. The disease constructor declares table,
 * rules, tree, filter and columns, and calls start last. The two tree windows differ only in the
 * names and messages passed through a shared helper.
 */
#include "masterdata/categories/diseases.h"

#include "core/dm.h"
#include "platform/ui/data_grid.h"

#include <QLineEdit>
#include <QShortcut>

namespace lumora::masterdata {

using namespace lumora::core;

TFormZL_JB::TFormZL_JB(QWidget *parent) : MasterListForm(QStringLiteral("FormZL_JB"), QStringLiteral("疾病资料"), false, parent)
{
    setTable(QStringLiteral("BM_JB"), QStringLiteral("LB,BM"));
    Editor().CodePattern = QStringLiteral("01");
    Editor().CodeFilterKind = QStringLiteral("lb");
    Editor().InitialsColumn = QStringLiteral("JP");
    // Both empty: the code is named.
    Editor().addRequired(QStringLiteral("LB"), QStringLiteral("类别"), kRowNotFilledShort);
    Editor().addRequired(QStringLiteral("BM"), QStringLiteral("编码"), kRowNotFilledShort);
    // Returning true keeps the row. The check looks for the disease's code in columns named JBBM
    // and puts the given word into its message.
    Editor().RefuseDelete = [](db::Dataset &row) {
        return CheckCodeInUse(QStringLiteral("JBBM"), row.FieldByName(QStringLiteral("BM")).AsString(),
                              QStringLiteral("疾病"));
    };
    setTree(TreeMode::Rows, QStringLiteral("BM_JBLB"), QStringLiteral("疾病类别"), true, {}, QStringLiteral("LB"));
    // The flag marks a column matched from its start; the others match anywhere. With code 0102,
    // the text "0102" finds the row but "102" does not.
    addRowFilter({{QStringLiteral("全部"),
                   {{QStringLiteral("BM"), true}, {QStringLiteral("MC"), false}, {QStringLiteral("JP"), false}}}},
                 QStringLiteral("过滤(F1)："));
    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_LAYOUT | TB_EXIT);
    setPrintPaper(9, true);
    auto *focusFilter = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // Limits F1 to the time the focus is in this window or one of its children.
    focusFilter->setContext(Qt::WidgetWithChildrenShortcut);
    connect(focusFilter, &QShortcut::activated, this, [this] {
        FilterText()->setFocus();
        FilterText()->selectAll();
    });

    Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
    Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
    Grid()->addColumn(QStringLiteral("JP"), QStringLiteral("简拼"));
    Grid()->addColumn(QStringLiteral("LB"), QStringLiteral("类别")).setVisible(false);
    Grid()->addColumn(QStringLiteral("QY_FLAG"), QStringLiteral("启用")).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    applyGridLayout();
    start();
}

namespace {

// Called in the constructors' initialiser lists, because the base constructor already needs the
// whole setup. Extra columns and decimals keep their defaults: none and off.
CategoryWindowSetup categoryTree(const char *formName, const char *caption, const char *table, const char *memberTable,
                            const char *memberColumn, const char *memberMessage)
{
    CategoryWindowSetup setup;
    setup.formName = QString::fromUtf8(formName);
    setup.caption = QString::fromUtf8(caption);
    setup.table = QString::fromUtf8(table);
    setup.helpText = CategoryHelpText(setup.caption);
    setup.memberTable = QString::fromUtf8(memberTable);
    setup.memberColumn = QString::fromUtf8(memberColumn);
    setup.memberMessage = QString::fromUtf8(memberMessage);
    return setup;
}

} // namespace

TFormZL_JBLB::TFormZL_JBLB(QWidget *parent)
    : TCategoryTreeForm(categoryTree("FormZL_JBLB", "疾病类别", "BM_JBLB", "BM_JB", "LB", "请先删除该疾病类别所属的疾病资料！"),
                        parent)
{
}

// When the account set has no CF_YPXX table, only sub-categories can block a delete here.
TFormZL_CFLB::TFormZL_CFLB(QWidget *parent)
    : TCategoryTreeForm(categoryTree("FormZL_CFLB", "处方类别", "BM_CFLB", "CF_YPXX", "CFLB", "请先删除该处方类别所属的药品信息！"),
                        parent)
{
}

} // namespace lumora::masterdata
