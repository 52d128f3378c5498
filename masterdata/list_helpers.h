#pragma once

#include "core/paging.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace lumora::db {
class Dataset;
}

namespace lumora::ui {
class DataGrid;
}

// Small helpers the master-data lists share.
namespace lumora::masterdata {

// Makes `list` a memory dataset of one text column "MC" holding the items, for a grid column's
// pick list keyed and shown by "MC".
void FillPickList(db::Dataset &list, const QStringList &items);

// The columns 编码 BM, 名称 MC, 地址 DZ, 电话 DH, 联系人 LXR that the lists of places and
// partners begin with.
void AddContactColumns(ui::DataGrid &grid);
// 启用 QY_FLAG as a "T"/"F" check box.
void AddEnabledColumn(ui::DataGrid &grid);

// True, after `message` (caption "提示：", warning), when a stored row of `table` has `code` as
// its parent FL: a node of a code tree goes only after its children.
bool RefuseDeleteWithChildren(QWidget *window, const QString &table, const QString &code, const QString &message);

// The operator's department scope on `column` (DataScopeClause) as a condition without its
// leading "and"; empty for the administrator.
core::SqlCondition DataScopeCondition(const QString &column);

// The hourglass for the length of a scope.
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace lumora::masterdata
