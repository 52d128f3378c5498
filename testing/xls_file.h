#pragma once
// Old-format .xls workbooks for tests of the readers, written by python3-xlwt.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace lumora::testing {

// Writes Sheet1: the heading row (none when empty), then the rows; a QDate cell gets a date
// format, a null cell stays empty. Fails the test when xlwt is missing or the write fails.
void WriteXlsSheet(const QString &path, const QStringList &heading, const QList<QVariantList> &rows);

} // namespace lumora::testing
