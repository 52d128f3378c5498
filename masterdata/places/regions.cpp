/*
 * Edits the region tree one level at a time: the tree picks the parent, the grid lists its direct
 * children, and the base form handles codes, saving and tree refresh. The constructor supplies the
 * settings for this, a delete check and a help line below the grid, and calls start() once they
 * are in place.
 */
#include "masterdata/places/regions.h"

#include "masterdata/lists/list_helpers.h"
#include "platform/ui/data_grid.h"

#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumora::masterdata {

TFormZL_DQ::TFormZL_DQ(QWidget *parent)
    : MasterListForm(QStringLiteral("FormZL_DQ"), QStringLiteral("地区资料"), false, parent)
{
    setTable(QStringLiteral("BM_DQ"));
    core::ListEditor &e = Editor();
    // Three digits a level: the first region below "002" is "002001".
    e.CodePattern = QStringLiteral("001");
    e.CodeFilterKind = QStringLiteral("fl");
    e.ExitQuestion = QStringLiteral("数据没有保存，您确信要退出吗");
    // Manufacturers of a region do not hold it back; only its sub-regions do.
    e.RefuseDelete = [this](db::Dataset &ds) {
        return RefuseDeleteWithChildren(this, QStringLiteral("BM_DQ"), ds.FieldByName(QStringLiteral("BM")).AsString(),
                                        QStringLiteral("请先删除该地区所属的子类！"));
    };
    // On save these refuse an empty code, one that lacks the parent's prefix, and "*", which rows
    // of the top level hold in FL as their parent.
    addOwnTreeCodeRules();
    setTree(TreeMode::OwnTable, QStringLiteral("BM_DQ"), QStringLiteral("地区资料"), false);
    Tree()->setObjectName(QStringLiteral("tv_dq"));
    addToolButtons(TB_SAVE | TB_EXPORT | TB_PRINT | TB_EXIT);

    m_help = new QLabel(QStringLiteral("操作方法：在左侧选择上级地区，右侧列出它的下级地区；"
                                       "按[+]或Insert键新增地区，编码自动生成；修改完毕后按[保存]。"),
                        this);
    m_help->setObjectName(QStringLiteral("Label_Help"));
    m_help->setWordWrap(true);
    DetailArea()->addWidget(m_help);

    Grid()->addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
    Grid()->addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
    AddEnabledColumn(*Grid());
    setApplyDecimals(true);
    start();
}

} // namespace lumora::masterdata
