#pragma once

#include "core/lists/list_editing.h"
#include "core/session/messages.h"
#include "core/lists/paging.h"
#include "core/session/rights.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace lumora::db {
class Dataset;
}

namespace lumora::ui {
class DataGrid;
}

// Small helpers the master-data lists share.
namespace lumora::masterdata {

class MasterListForm;

using core::FillPickList;

// The columns 编码 BM, 名称 MC, 地址 DZ, 电话 DH, 联系人 LXR that the lists of places and
// partners begin with.
void AddContactColumns(ui::DataGrid &grid);
// 启用 QY_FLAG as a "T"/"F" check box.
void AddEnabledColumn(ui::DataGrid &grid);

// True, after `message` (caption "提示：", warning), when a stored row of `table` has `code` as
// its parent FL: a node of a code tree goes only after its children.
bool RefuseDeleteWithChildren(QWidget *window, const QString &table, const QString &code, const QString &message);

// "更新[&U]" of a code list: the question (Yes/No, default No), then the push with the grid's
// painting suspended; "更新成功！", or "更新失败！" with the reason. True when it ran through.
bool RunListPush(MasterListForm &form, const QString &question, const std::function<int()> &push);

using core::DataScopeCondition;

} // namespace lumora::masterdata
