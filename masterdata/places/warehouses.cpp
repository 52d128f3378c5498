/*
 * Builds a master-data form that pairs a department tree with an editable warehouse grid. The
 * constructor configures table, code rules, tree and columns, then starts the form. The data scope
 * is applied twice: to the tree through BM and to the rows through BMBM.
 */
#include "masterdata/places/warehouses.h"

#include "core/dm.h"
#include "masterdata/places/departments.h"
#include "masterdata/lists/list_helpers.h"
#include "platform/ui/data_grid.h"

#include <QTreeWidget>

namespace lumora::masterdata {

core::SqlCondition WarehouseTreeCondition()
{
    core::SqlCondition condition = core::DataScopeCondition(QStringLiteral("BM"));
    // In SQL a NULL LX also fails this comparison, so a department without a type is left out too.
    condition.andAlso(QStringLiteral("LX<>?"), {kClinic});
    return condition;
}

TFormZL_CK::TFormZL_CK(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_CK"), QStringLiteral("仓库资料"), false, parent)
{
    setTable(QStringLiteral("BM_CK"), QStringLiteral("BMBM,BM"));
    core::ListEditor &e = Editor();
    e.CodePattern = QStringLiteral("01");
    e.CodeFilterKind = QStringLiteral("bmbm");
    e.addRequired(QStringLiteral("BM"), QStringLiteral("编码"), core::kRowNotFilledShort);
    setTree(TreeMode::Rows, QStringLiteral("BM_BM"), QStringLiteral("部门"), true, WarehouseTreeCondition(),
            QStringLiteral("BMBM"));
    Tree()->setObjectName(QStringLiteral("tv_bm"));
    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_EXIT);

    core::FillPickList(m_conditions,
                 {QStringLiteral("常温"), QStringLiteral("阴凉"), QStringLiteral("冷藏"), QStringLiteral("冷冻")});
    {
        // The braces end this object's lifetime once the columns are added, before start() runs.
        ui::DataGrid::LayoutUpdate update(*Grid());
        AddContactColumns(*Grid());
        Grid()->addColumn(QStringLiteral("CCTJ"), QStringLiteral("存储条件"))
            .setPickList(&m_conditions, QStringLiteral("MC"), QStringLiteral("MC"));
        Grid()->addColumn(QStringLiteral("BMBM"), QStringLiteral("所属部门"));
        AddEnabledColumn(*Grid());
    }
    setApplyDecimals(true);
    // Comes last because it relies on the setup above; virtual calls made from here already reach
    // this class's ListCondition().
    start();
}

core::SqlCondition TFormZL_CK::ListCondition() const
{
    // The scope stays in force at the root, where no category narrows the rows.
    core::SqlCondition condition = core::DataScopeCondition(QStringLiteral("BMBM"));
    if (!AtRoot())
        condition.andAlso(core::CategoryCondition(NodeCode(), QStringLiteral("BMBM")));
    return condition;
}

} // namespace lumora::masterdata
