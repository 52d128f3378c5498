#pragma once

#include "core/lists/paging.h"
#include "platform/db/dataset.h"

#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// Small reads the list and picker tests share.
namespace lumora::coretest {

// BM of every listed row, in list order; empty for a closed dataset.
inline QStringList codesOf(db::Dataset &ds)
{
    QStringList out;
    if (!ds.Active())
        return out;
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

} // namespace lumora::coretest
