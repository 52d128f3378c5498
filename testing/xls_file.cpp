/*
 * Builds an .xls file by passing the cells as JSON to a short Python script that uses xlwt.
 * WriteXlsSheet finds an interpreter, sends the rows on its standard input and waits for it to
 * finish. The ASSERT macros end only WriteXlsSheet, so a caller that needs the file has to check
 * HasFatalFailure() itself.
 */
#include "testing/xls_file.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>

#include <gtest/gtest.h>

namespace lumora::testing {

namespace {

// An interpreter that has xlwt (the distribution's python3; a user's own python may lack it).
QString pythonWithXlwt()
{
    // A candidate that cannot start fails waitForFinished, and the next is tried. Empty means none
    // could import xlwt.
    for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import xlwt")});
        if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return candidate;
    }
    return {};
}

// Writes Sheet1 of an .xls with xlwt: the header row, then the rows; a QDate cell gets a date
// format, null stays empty.
} // namespace

void WriteXlsSheet(const QString &path, const QStringList &header, const QList<QVariantList> &rows)
{
    const QString python = pythonWithXlwt();
    ASSERT_FALSE(python.isEmpty()) << "python3-xlwt is missing (scripts/setup.sh installs it)";
    QJsonArray sheet;
    if (!header.isEmpty())
        sheet.append(QJsonArray::fromStringList(header));
    for (const QVariantList &row : rows) {
        QJsonArray cells;
        for (const QVariant &cell : row) {
            // JSON has no date type, so 21 December 2026 travels as "date:2026-12-21"; the script
            // drops the five-character prefix and writes a real date cell.
            if (cell.typeId() == QMetaType::QDate)
                cells.append(QStringLiteral("date:") + cell.toDate().toString(Qt::ISODate));
            else
                cells.append(QJsonValue::fromVariant(cell));
        }
        sheet.append(cells);
    }
    const char *script =
        "import sys, json, datetime, xlwt\n"
        "rows = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
        "book = xlwt.Workbook(encoding='utf-8')\n"
        "sheet = book.add_sheet('Sheet1')\n"
        "date = xlwt.easyxf(num_format_str='yyyy-mm-dd')\n"
        "for r, row in enumerate(rows):\n"
        "    for c, v in enumerate(row):\n"
        "        if v is None: continue\n"
        "        if isinstance(v, str) and v.startswith('date:'):\n"
        "            sheet.write(r, c, datetime.date.fromisoformat(v[5:]), date)\n"
        "        else:\n"
        "            sheet.write(r, c, v)\n"
        "book.save(sys.argv[1])\n";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), path});
    ASSERT_TRUE(process.waitForStarted(20000));
    process.write(QJsonDocument(sheet).toJson(QJsonDocument::Compact));
    // The script reads to the end of its input before doing anything, so without this it would
    // wait until the time-out below.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

} // namespace lumora::testing
