#pragma once

#include "platform/db/dataset.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QVariantList>

// Checks a window's result the way a report is checked: its rows against a table written in the
// test.
namespace lumora::testing {

// The rows the dataset shows, in their order, against `expected`: a first line naming the fields,
// then one line per row, cells separated by "|" and trimmed:
//
//     ID     | DWMC   | SL | JE
//     R2     | 乙医药 | 3  | 6.5
//     合  计 |        | 3  | 6.5
//
// A cell reads as a clerk reads the value: numbers without trailing zeros, dates "yyyy-MM-dd"
// (with the time when it is not midnight), nothing for null. Blank lines are ignored. On a
// difference the message shows both tables.
::testing::AssertionResult RowsMatch(db::Dataset &rows, const QString &expected);

// The rows a statement reads on the connection (its SQL with bound values), against `expected`
// as above: a stored row or table compared whole with one table in the test.
::testing::AssertionResult RowsMatch(db::Connection &connection, const QString &sql, const QVariantList &params,
                                     const QString &expected);

// The rows as such a table (the fields given), for messages and for writing a test.
QString RowsAsTable(db::Dataset &rows, const QStringList &fields);

} // namespace lumora::testing
