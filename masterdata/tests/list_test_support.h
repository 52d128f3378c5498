#pragma once

#include "core/paging.h"
#include "platform/db/dataset.h"

#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// Small reads the master-data list tests share.
namespace lumora::masterdata::testing {

// BM of every listed row, in list order.
inline QStringList codesOf(db::Dataset &ds)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(QStringLiteral("BM")).AsString();
    return out;
}

// The first node of the tree carrying the code; nullptr when there is none (yet: children come
// in as their parent is selected).
inline QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &code)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (core::TreeNodeCode(*it) == code)
            return *it;
    return nullptr;
}

} // namespace lumora::masterdata::testing
