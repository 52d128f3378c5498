#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// Statement text and values the receiving note's audit and generated documents share.
namespace lumora::purchasing::detail {

// "insert into TABLE (A,B,...) values (?,?,...)" for the columns.
QString InsertStatement(const QString &table, const QStringList &columns);

// The values of `columns` on the dataset's current row, in order.
QVariantList RowValues(const db::Dataset &dataset, const QStringList &columns);

} // namespace lumora::purchasing::detail
