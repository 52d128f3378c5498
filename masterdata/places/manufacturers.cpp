/*
 * Lists manufacturers beside a tree of regions, and the selected node decides both what is shown
 * and what a new row receives. ListCondition turns the node into the row condition, while typed
 * and imported rows pass the same node check before they get a code and region. Required columns
 * are checked on save.
 */
#include "masterdata/places/manufacturers.h"

#include "core/pickers/choice_codes.h"
#include "core/dm.h"
#include "masterdata/lists/import_data.h"
#include "masterdata/lists/list_helpers.h"
#include "platform/ui/data_grid.h"

#include <QTreeWidget>

namespace lumora::masterdata {

TFormZL_SCCJ::TFormZL_SCCJ(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_SCCJ"), QStringLiteral("生产厂家"), false, parent)
{
    setTable(QStringLiteral("BM_SCCJ"));
    core::ListEditor &e = Editor();
    e.CodePattern = QStringLiteral("001");
    e.CodeFilterKind = QStringLiteral("dq");
    e.InitialsColumn = QStringLiteral("JP");
    e.ExitQuestion = QStringLiteral("数据没有保存，您确信要退出吗");
    // The order matters: when both columns are empty, the later rule's message is shown, here the
    // one for the code.
    e.addRequired(QStringLiteral("DQ"), QStringLiteral("地区"));
    e.addRequired(QStringLiteral("BM"), QStringLiteral("编码"));
    setTree(TreeMode::Rows, QStringLiteral("BM_DQ"), QStringLiteral("地区资料"), true, {}, QStringLiteral("DQ"));
    Tree()->setObjectName(QStringLiteral("tv_dq"));

    addRowFilter(core::ManufacturerFilterColumns());
    addToolButtons(TB_SAVE | TB_IMPORT | TB_EXPORT | TB_PRINT | TB_PINYIN | TB_LAYOUT | TB_EXIT);

    {
        ui::DataGrid::LayoutUpdate update(*Grid());
        AddContactColumns(*Grid());
        Grid()->addColumn(QStringLiteral("WEBSITE"), QStringLiteral("网址"));
        Grid()->addColumn(QStringLiteral("EMAIL"), QStringLiteral("邮箱"));
        Grid()->addColumn(QStringLiteral("JP"), QStringLiteral("简拼"));
        Grid()->addColumn(QStringLiteral("DQ"), QStringLiteral("地区"));
        AddEnabledColumn(*Grid());
    }
    applyGridLayout();
    start();
}

// In SQL a comparison with NULL is not true, so "DQ<>''" drops rows with a NULL region as well as
// those with an empty one. Below the root the condition also takes in sub-regions: node "001"
// lists a manufacturer whose DQ is "001001".
core::SqlCondition TFormZL_SCCJ::ListCondition() const
{
    // Every manufacturer with a region at the root; one without a region is listed nowhere.
    if (AtRoot())
        return core::SqlCondition(QStringLiteral("DQ<>?"), {QStringLiteral("")});
    return core::CategoryCondition(NodeCode(), QStringLiteral("DQ"));
}

void TFormZL_SCCJ::OpenList()
{
    // Lives until the function returns, so it covers the whole base call.
    core::BusyCursor wait;
    MasterListForm::OpenList();
}

void TFormZL_SCCJ::ImportRows()
{
    // Without an open list there is nothing to import into, so the command ends without a message.
    if (!List().Active())
        return;
    // Imported rows take the new-row rule of the selected region; refused once, not per row.
    if (Editor().refuseNode(CurrentNode()))
        return;
    TFormImportData::Execute(this, Grid(), objectName());
}

} // namespace lumora::masterdata
