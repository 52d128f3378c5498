/*
 * Exercises spreadsheet export and import from both ends. Exports are checked twice, by looking
 * for markup inside the zipped parts and by reading the file back as typed values. Import is also
 * fed an .xls fixture and workbooks put together by hand from XML parts, which cover cell kinds,
 * number formats and both date systems. The later tests hand the reader damaged, oversized or
 * malformed files and expect no rows, a message that says why and, in two of them, bounded memory.
 * Helpers build and open the archives, run a read under a time limit and measure peak memory.
 */
#include "platform/files/spreadsheet.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

using namespace lumora;
using files::SheetColumn;

namespace {

// Returns the unpacked bytes of one part, or an empty array when the archive does not open or has
// no such entry.
QByteArray zipEntry(const QString &zipPath, const QString &entry)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entry))
        return {};
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Stored (uncompressed) entries keep their text visible in the archive, for tests that damage it.
void writeZip(const QString &zipPath, const QMap<QString, QByteArray> &parts, bool stored = false)
{
    QuaZip zip(zipPath);
    // ASSERT macros need a void function and return from this helper alone; the calling test goes
    // on after a failure here.
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        QuaZipFile file(&zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(it.key()), nullptr, 0, stored ? 0 : Z_DEFLATED));
        file.write(it.value());
        // An archive takes one open entry at a time, so each is closed before the next one starts.
        file.close();
    }
    // Closing writes the zip directory, without which the archive cannot be opened again.
    zip.close();
}

// Counting from 1899-12-30 matches Excel's serial numbers from 1900-03-01 on, because Excel counts
// a 29 February 1900 that never was. So 1900-03-01 gives 61 and 2026-03-01 gives 46082; dates
// before March 1900 would come out one too high.
qint64 serialOf(const QDate &date)
{
    return QDate(1899, 12, 30).daysTo(date);
}

// Names the type in failure messages, where a number and its text would otherwise print alike.
QString typeName(const QVariant &v)
{
    return v.isNull() ? QStringLiteral("null") : QString::fromLatin1(v.typeName());
}

class SpreadsheetTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Lists hidden files as well, so that a temporary file left by a writer is noticed whatever
    // its name.
    QStringList leftovers() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

private:
    QTemporaryDir m_dir;
};

// Six columns, so a merged title spans A1:F1. The third value is the number of decimals: 2 for the
// price leads to the format 0.00 that the export test looks for.
const QList<SheetColumn> kColumns{
    {QStringLiteral("编码"), SheetColumn::Text, 0, 8},
    {QStringLiteral("名称"), SheetColumn::Text, 0, 30},
    {QStringLiteral("数量"), SheetColumn::Number, 0, 0},
    {QStringLiteral("单价"), SheetColumn::Number, 2, 0},
    {QStringLiteral("有效期"), SheetColumn::Date, 0, 0},
    {QStringLiteral("入库时间"), SheetColumn::DateTime, 0, 0},
};

TEST_F(SpreadsheetTest, ExportWritesTypedCellsUnderAMergedTitle)
{
    const QString file = path("out.xlsx");
    // The first record holds native types and the second the same kinds as text or null. The third
    // has one value for six columns, which is allowed: the remaining cells stay empty.
    const QList<QVariantList> rows{
        {"0001", QStringLiteral("阿莫西林胶囊"), 12, 3.456, QDate(2026, 3, 1), QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9))},
        // As SQLite hands them back: numbers and dates as text.
        {"0002", QVariant(), "7.5", QStringLiteral("待定"), "2026-12-31 00:00:00", "2026-01-02 03:04:05"},
        {"00123"},
    };
    files::writeXlsx(file, QStringLiteral("药品目录"), kColumns, rows);

    const QString sheetXml = QString::fromUtf8(zipEntry(file, "xl/worksheets/sheet1.xml"));
    ASSERT_FALSE(sheetXml.isEmpty());
    // The trailing space in the pattern keeps the enclosing mergeCells element out of the count.
    EXPECT_EQ(sheetXml.count(QStringLiteral("<mergeCell ")), 1);
    EXPECT_TRUE(sheetXml.contains(QStringLiteral("<mergeCell ref=\"A1:F1\"/>"))) << qPrintable(sheetXml);
    // Codes are text (written inline, since rows go out one at a time), quantities plain numbers,
    // dates serial numbers.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<c r=\"A3\"[^>]* t=\"inlineStr\"")).match(sheetXml).hasMatch());
    // The title is row 1 and the labels row 2, so the first record is row 3. The lookahead rejects
    // a cell tag with a t attribute, since a plain number carries none.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<c r=\"C3\"(?![^>]*t=)[^>]*><v>12</v>")).match(sheetXml).hasMatch());
    // The date is stored as the bare number 46082; its style alone makes it a date.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<c r=\"E3\"(?![^>]*t=)[^>]*><v>%1</v>").arg(serialOf(QDate(2026, 3, 1))))
                    .match(sheetXml).hasMatch());
    const QString styles = QString::fromUtf8(zipEntry(file, "xl/styles.xml"));
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"yyyy-mm-dd\"")));
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"0.00\"")));
    // No options were passed, so size 18 and this font are the defaults for the title.
    EXPECT_TRUE(styles.contains(QStringLiteral("<sz val=\"18\"/>")));
    EXPECT_TRUE(styles.contains(QStringLiteral("黑体")));

    QString error;
    const QList<QVariantList> back = files::readSheet(file, QStringLiteral("Sheet1"), &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    // Title, labels and three records.
    ASSERT_EQ(back.size(), 5);
    // The merged title is held by its first cell; the other five read as null because rows are
    // padded to the width of the sheet.
    EXPECT_EQ(back.at(0), (QVariantList{QStringLiteral("药品目录"), {}, {}, {}, {}, {}}));
    EXPECT_EQ(back.at(1), (QVariantList{QStringLiteral("编码"), QStringLiteral("名称"), QStringLiteral("数量"),
                                        QStringLiteral("单价"), QStringLiteral("有效期"), QStringLiteral("入库时间")}));

    const QVariantList &first = back.at(2);
    EXPECT_EQ(first.at(0), QVariant(QStringLiteral("0001")));
    // A number without a fraction reads back as long long, any other as double.
    EXPECT_EQ(first.at(2), QVariant(qlonglong(12)));
    EXPECT_EQ(first.at(3).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(first.at(3).toDouble(), 3.456) << "the format shows two places, the cell keeps the value";
    EXPECT_EQ(first.at(4), QVariant(QDate(2026, 3, 1)));
    EXPECT_EQ(first.at(5), QVariant(QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9))));

    const QVariantList &second = back.at(3);
    EXPECT_TRUE(second.at(1).isNull());
    // The text "7.5" was turned into a number on export because its column is a number column.
    EXPECT_EQ(second.at(2).typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(second.at(2).toDouble(), 7.5);
    EXPECT_EQ(second.at(3), QVariant(QStringLiteral("待定"))) << "text a number column cannot read stays text";
    // The midnight time in the source text is dropped, as the column holds dates only.
    EXPECT_EQ(second.at(4), QVariant(QDate(2026, 12, 31)));
    EXPECT_EQ(second.at(5), QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))));

    EXPECT_EQ(back.at(4), (QVariantList{QStringLiteral("00123"), {}, {}, {}, {}, {}}));
    EXPECT_EQ(leftovers(), QStringList{"out.xlsx"});
}

TEST_F(SpreadsheetTest, ExportDateColumnKeepsTheDayOnly)
{
    const QString file = path("days.xlsx");
    // The first value has a time of 18:30 that a date column must cut off. The second lies before
    // the dates Excel can show, so it is written as text instead of a wrong serial.
    files::writeXlsx(file, "t", {{"D", SheetColumn::Date}, {"X", SheetColumn::Text}},
                     {{QDateTime(QDate(2026, 3, 1), QTime(18, 30)), "x"}, {"1899-12-31", "before Excel's dates"}});
    const QList<QVariantList> back = files::readSheet(file);
    ASSERT_EQ(back.size(), 4);
    EXPECT_EQ(back.at(2).at(0), QVariant(QDate(2026, 3, 1)));
    EXPECT_EQ(back.at(3).at(0), QVariant(QStringLiteral("1899-12-31")));
}

TEST_F(SpreadsheetTest, EmptyExportHasTitleAndLabelsOnly)
{
    const QString file = path("empty.xlsx");
    files::writeXlsx(file, QStringLiteral("空表"), kColumns.mid(0, 3), {});
    const QString sheetXml = QString::fromUtf8(zipEntry(file, "xl/worksheets/sheet1.xml"));
    // Three columns make the range A1:C1, and a first record would have been row 3.
    EXPECT_TRUE(sheetXml.contains(QStringLiteral("<mergeCell ref=\"A1:C1\"/>")));
    EXPECT_FALSE(sheetXml.contains(QStringLiteral("<row r=\"3\"")));
    const QList<QVariantList> back = files::readSheet(file);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(1), (QVariantList{QStringLiteral("编码"), QStringLiteral("名称"), QStringLiteral("数量")}));
}

TEST_F(SpreadsheetTest, SingleColumnTitleIsNotMerged)
{
    const QString file = path("one.xlsx");
    // Changes the sheet name and the title font. The sheet then has to be asked for by name when
    // reading, since the reader looks for Sheet1 by default.
    files::XlsxOptions options;
    options.sheetName = QStringLiteral("库存");
    options.titleFontName = QStringLiteral("宋体");
    options.titleFontSize = 12;
    // The column gives a label only; its default type is text, as the zeros of 0001 survive.
    files::writeXlsx(file, QStringLiteral("标题"), {{QStringLiteral("编码")}}, {{"0001"}}, options);
    EXPECT_FALSE(QString::fromUtf8(zipEntry(file, "xl/worksheets/sheet1.xml")).contains(QStringLiteral("mergeCell")));
    EXPECT_TRUE(QString::fromUtf8(zipEntry(file, "xl/styles.xml")).contains(QStringLiteral("宋体")));
    EXPECT_EQ(files::readSheet(file, QStringLiteral("库存")),
              (QList<QVariantList>{{QStringLiteral("标题")}, {QStringLiteral("编码")}, {QStringLiteral("0001")}}));
}

TEST_F(SpreadsheetTest, ExportFailuresLeaveTheOldFileAlone)
{
    const QString file = path("keep.xlsx");
    files::writeXlsx(file, QStringLiteral("旧"), {{"A"}}, {{"old"}});
    // Reads the bytes in a lambda so that the file is closed again before the exports below try to
    // replace it.
    const QByteArray before = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    files::XlsxOptions badSheet;
    // Excel does not allow a slash in a sheet name.
    badSheet.sheetName = QStringLiteral("a/b");
    // Each case must throw before the target is touched. Messages count in two ways: the wide
    // record is number 1 among the records, while the long text is reported by its place in the
    // sheet, row 4, after title, labels and the record "ok". Its 40000 characters exceed the 32767
    // a cell can hold.
    struct Case
    {
        const char *name;
        QString path;
        QList<SheetColumn> columns;
        QList<QVariantList> rows;
        files::XlsxOptions options;
        QString expected;
    } cases[] = {
        {"no columns", file, {}, {}, {}, QStringLiteral("没有要导出的列")},
        {"record wider than the columns", file, {{"A"}}, {{"1", "2"}}, {}, QStringLiteral("第1条记录有2个值")},
        {"text too long for a cell", file, {{"A"}}, {{"ok"}, {QString(40000, QLatin1Char('x'))}}, {}, QStringLiteral("第4行第1列")},
        {"bad sheet name", file, {{"A"}}, {}, badSheet, QStringLiteral("工作表名“a/b”无效")},
        {"missing folder", path("no/such/dir.xlsx"), {{"A"}}, {}, {}, QStringLiteral("不存在")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            files::writeXlsx(c.path, "t", c.columns, c.rows, c.options);
            ADD_FAILURE() << "no error";
        } catch (const files::SpreadsheetError &e) {
            EXPECT_TRUE(e.message().contains(c.expected)) << qPrintable(e.message());
            // The plain exception text is the same message in UTF-8.
            EXPECT_EQ(QString::fromUtf8(e.what()), e.message());
        }
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte after all the failed exports, so even a rewrite with equal content
    // would be likely to show.
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(leftovers(), QStringList{"keep.xlsx"}) << "no half-written files stay behind";

    files::writeXlsx(file, QStringLiteral("新"), {{"A"}}, {{"new"}});
    // Index 2 is the first record, after title and labels.
    EXPECT_EQ(files::readSheet(file).value(2), QVariantList{"new"}) << "a later export replaces the file";
}

TEST_F(SpreadsheetTest, StreamingWriterAndReaderGoARowAtATime)
{
    const QString file = path("s.xlsx");
    const QList<SheetColumn> columns{{"BM", SheetColumn::Text}, {"SL", SheetColumn::Number, 4}};
    files::XlsxOptions options;
    // Without a title row the labels move up to the first row, and the title text passed to the
    // writer is left empty.
    options.titleRow = false;
    // A sheet has 1048576 rows. The labels take one, and the title, when there is one, takes
    // another.
    EXPECT_EQ(files::XlsxWriter::maxRecords(options), 1048575);
    EXPECT_EQ(files::XlsxWriter::maxRecords(), 1048574);
    {
        files::XlsxWriter writer(file, QString(), columns, options);
        writer.write({"001", 1.2345});
        // An empty record still uses up a sheet row, so the next one lands at index 3.
        writer.write({});
        writer.write({"003", 3});
        writer.commit();
    }
    {
        // Dropped uncommitted: the finished file stays as it was.
        files::XlsxWriter writer(file, QString(), columns, options);
        writer.write({"999"});
    }
    EXPECT_EQ(leftovers(), QStringList{"s.xlsx"});

    QList<int> rows;
    QList<QVariantList> cells;
    QString error;
    // The callback gets the zero-based sheet row with its cells and returns true to go on.
    ASSERT_TRUE(files::readSheetRows(file, QString(), [&](int row, const QVariantList &values) {
        rows << row;
        cells << values;
        return true;
    }, &error)) << qPrintable(error);
    // The labels are the first row; the blank row is not handed on.
    EXPECT_EQ(rows, (QList<int>{0, 1, 3}));
    EXPECT_EQ(cells.value(0), (QVariantList{"BM", "SL"}));
    EXPECT_EQ(cells.value(1), (QVariantList{"001", 1.2345}));
    EXPECT_EQ(cells.value(2), (QVariantList{"003", 3LL}));

    int heard = 0;
    // Returning false ends the read early, which still counts as success: the first call gives 1 <
    // 2 and goes on, the second gives 2 < 2 and stops.
    EXPECT_TRUE(files::readSheetRows(file, QString(), [&](int, const QVariantList &) { return ++heard < 2; }));
    EXPECT_EQ(heard, 2);
    // A missing file returns false with the reason in the error text, unlike a read that the
    // callback stopped.
    EXPECT_FALSE(files::readSheetRows(path("none.xlsx"), QString(), [](int, const QVariantList &) { return true; }, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("文件不存在"))) << qPrintable(error);
}

TEST_F(SpreadsheetTest, ExactColumnsComeBackAsTheyWentIn)
{
    const QString file = path("exact.xlsx");
    QList<SheetColumn> columns{
        {"T", SheetColumn::Text}, {"N", SheetColumn::Number, 4}, {"D", SheetColumn::DateTime}, {"P", SheetColumn::Text}};
    // P stays a plain column, to show next to the exact ones where the two differ.
    for (SheetColumn &c : columns)
        c.exact = c.label != QLatin1String("P");
    // The milliseconds must survive in an exact column.
    const QDateTime withMsecs(QDate(2026, 3, 1), QTime(8, 9, 10, 123));
    // The sum is 0.30000000000000004, which takes 17 significant digits to write down. The exact
    // column hands it back as text, so no digit is lost.
    const double notIn16Digits = 0.1 + 0.2;
    // What is read can be shorter than what was written, because this reader does not pad empty
    // cells at the end of a row. Text such as _x0041_ looks like the escape that stands for A in a
    // workbook, so it must be escaped on the way out to come back unchanged. A number given as
    // text with 18 digits stays text, while "-98765.4321" fits a cell and comes back as a number.
    struct Case
    {
        QVariantList written;
        QVariantList read;
    } const cases[] = {
        // Empty text in an exact column stays text; in a plain one it is no cell, as before.
        {{QStringLiteral(""), 1.5, withMsecs, QStringLiteral("")}, {QStringLiteral(""), 1.5, withMsecs}},
        {{QStringLiteral(" 前后 空格  "), QStringLiteral("12345678901234.5678"), QVariant(), QStringLiteral("_x0041_")},
         {QStringLiteral(" 前后 空格  "), QStringLiteral("12345678901234.5678"), QVariant(), QStringLiteral("_x0041_")}},
        {{QStringLiteral("_x005F_"), notIn16Digits, QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 999)), QVariant()},
         {QStringLiteral("_x005F_"), QStringLiteral("0.30000000000000004"), QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 999))}},
        {{QStringLiteral("0012"), QStringLiteral("-98765432109876.5432"), QDateTime(QDate(2026, 3, 1), QTime(0, 0))},
         {QStringLiteral("0012"), QStringLiteral("-98765432109876.5432"), QDateTime(QDate(2026, 3, 1), QTime(0, 0))}},
        // Numbers a cell keeps stay numbers.
        {{QStringLiteral("x"), -98765.4321}, {QStringLiteral("x"), -98765.4321}},
        {{QStringLiteral("y"), QStringLiteral("-98765.4321")}, {QStringLiteral("y"), -98765.4321}},
    };
    files::XlsxOptions options;
    options.titleRow = false;
    files::XlsxWriter writer(file, QString(), columns, options);
    for (const Case &c : cases)
        writer.write(c.written);
    // The file must be committed before the read below, because the writer is still alive at that
    // point.
    writer.commit();

    QList<QVariantList> rows;
    QString error;
    ASSERT_TRUE(files::readSheetRows(file, QString(), [&](int, const QVariantList &cells) {
        rows << cells;
        return true;
    }, &error)) << qPrintable(error);
    // One row of labels comes before the cases, so case i is found at row i + 1.
    ASSERT_EQ(rows.size(), 1 + qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const QVariantList &got = rows.at(qsizetype(i) + 1);
        // Stops here on a different width, since the loop below indexes both lists with the same
        // column.
        ASSERT_EQ(got.size(), cases[i].read.size());
        for (qsizetype c = 0; c < got.size(); ++c) {
            EXPECT_EQ(got.at(c), cases[i].read.at(c)) << c << ": got " << qPrintable(typeName(got.at(c))) << " "
                                                      << qPrintable(got.at(c).toString());
            EXPECT_EQ(got.at(c).isNull(), cases[i].read.at(c).isNull()) << c;
        }
    }
    // What Excel is shown: empty text as Excel's own ="", milliseconds in the format.
    const QString sheetXml = QString::fromUtf8(zipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml")));
    EXPECT_TRUE(sheetXml.contains(QStringLiteral("<f>\"\"</f>"))) << qPrintable(sheetXml);
    EXPECT_TRUE(QString::fromUtf8(zipEntry(file, QStringLiteral("xl/styles.xml"))).contains(QStringLiteral("hh:mm:ss.000")));
}

TEST_F(SpreadsheetTest, ReadsXlsFixture)
{
    // The folder comes from a macro set by the build and must be a string literal, as it is joined
    // to the file name at compile time.
    const QString fixture = QStringLiteral(LUMORA_FILES_TEST_DATA "/sheet.xls");
    QString error;
    const QList<QVariantList> rows = files::readSheet(fixture, QStringLiteral("Sheet1"), &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    ASSERT_EQ(rows.size(), 5) << "the formatted empty cell beyond the data is dropped";
    for (const QVariantList &row : rows)
        EXPECT_EQ(row.size(), 7);
    EXPECT_EQ(rows.at(0).at(6), QVariant(QStringLiteral("备注")));
    const QVariantList &first = rows.at(1);
    EXPECT_EQ(first.at(0), QVariant(QStringLiteral("0001")));
    EXPECT_EQ(first.at(1), QVariant(QStringLiteral("阿莫西林胶囊 0.25g×24粒")));
    EXPECT_EQ(first.at(2), QVariant(qlonglong(12)));
    EXPECT_EQ(first.at(3), QVariant(3.5));
    EXPECT_EQ(first.at(4), QVariant(QDate(2026, 3, 1)));
    EXPECT_EQ(first.at(5), QVariant(QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9))));
    EXPECT_TRUE(first.at(6).isNull());
    EXPECT_EQ(rows.at(2).at(3), QVariant(-2.25));
    EXPECT_EQ(rows.at(2).at(6), QVariant(QStringLiteral("含税")));
    // Seven null cells: the blank row is padded like the others, so the rows after it keep their
    // positions.
    EXPECT_EQ(rows.at(3), QVariantList(7)) << "a blank row between data rows is kept";
    EXPECT_EQ(rows.at(4).at(0), QVariant(qlonglong(6901234567890))) << "a barcode typed as a number keeps its digits";
    EXPECT_EQ(rows.at(4).at(0).toString(), QStringLiteral("6901234567890"));
    EXPECT_EQ(rows.at(4).at(1), QVariant(qlonglong(1))) << "freexl reads an .xls boolean as a number";

    EXPECT_EQ(files::readSheet(fixture), rows) << "Sheet1 is the default";
    EXPECT_EQ(files::readSheet(fixture, QStringLiteral("sheet1")), rows) << "sheet names ignore case";
    // An empty name selects the first sheet, which in this file is not Sheet1.
    EXPECT_EQ(files::readSheet(fixture, QString()), (QList<QVariantList>{{QStringLiteral("这一页不是数据")}}));

    // An unknown name yields no rows, and the message lists the sheets that do exist.
    EXPECT_TRUE(files::readSheet(fixture, QStringLiteral("库存"), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("没有名为“库存”的工作表（现有：说明、Sheet1）"))) << qPrintable(error);
}

// A workbook as other programs write it: inline and rich strings, booleans, formulas, errors,
// cells without references, a worksheet part with a name of its own and the 1904 date system.
QMap<QString, QByteArray> handMadeWorkbook(bool date1904, const QByteArray &sheetData)
{
    // A sheet is found in steps: its r:id in workbook.xml names a relationship, whose target is
    // the part. The first target is relative to xl/ and the second starts at the root, and both
    // must resolve. A cell's s attribute is an index into cellXfs, counted from 0. The single xf
    // under cellStyleXfs must not be counted along, or each style would shift by one and s="1"
    // would no longer mean format 14.
    return {
        {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
         "</Relationships>"},
        {"xl/workbook.xml",
         QByteArray("<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">")
             + (date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>")
             + "<sheets><sheet name=\"封面\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Sheet1\" sheetId=\"2\" r:id=\"rId7\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/cover.xml\"/>"
         "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"/xl/worksheets/data.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"strings.xml\"/>"
         "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
         "</Relationships>"},
        {"xl/strings.xml",
         "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<si><t>编码</t></si>"
         "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">板蓝根 </t></r><r><t>颗粒</t></r><rPh sb=\"0\" eb=\"1\"><t>ban</t></rPh></si>"
         "<si><t>0001</t></si>"
         "<si><t>第一行_x000D_第二行 a_x005F_x0041_b</t></si>"
         "</sst>"},
        {"xl/styles.xml",
         "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<numFmts count=\"11\">"
         "<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
         "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/>"
         "<numFmt numFmtId=\"166\" formatCode=\"#,##0.00&quot;元&quot;;[Red]\\-#,##0.00&quot;元&quot;\"/>"
         "<numFmt numFmtId=\"167\" formatCode=\"[$-804]yyyy/m/d\\ h:mm\"/>"
         "<numFmt numFmtId=\"168\" formatCode=\"0.00E+00\"/>"
         "<numFmt numFmtId=\"169\" formatCode=\"&quot;day &quot;0\"/>"
         "<numFmt numFmtId=\"170\" formatCode=\"mm:ss\"/>"
         "<numFmt numFmtId=\"171\" formatCode=\"mmm\\-yy\"/>"
         "<numFmt numFmtId=\"172\" formatCode=\"_(* #,##0_);_(* \\(#,##0\\)\"/>"
         "</numFmts>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
         "<cellXfs count=\"13\">"
         "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf numFmtId=\"20\"/><xf numFmtId=\"164\"/>"
         "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/><xf numFmtId=\"169\"/>"
         "<xf numFmtId=\"170\"/><xf numFmtId=\"171\"/><xf numFmtId=\"172\"/><xf numFmtId=\"49\"/><xf numFmtId=\"31\"/>"
         "</cellXfs></styleSheet>"},
        {"xl/worksheets/cover.xml",
         "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>封面</t></is></c></row></sheetData></worksheet>"},
        {"xl/worksheets/data.xml",
         "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
             + sheetData + "</sheetData></worksheet>"},
    };
}

TEST_F(SpreadsheetTest, ReadsXlsxFromOtherPrograms)
{
    const QByteArray sheetData =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>"
        // Cells without references follow one another.
        "<row r=\"2\"><c t=\"s\"><v>2</v></c><c t=\"inlineStr\"><is><r><t>内联</t></r><r><t>文本</t></r></is></c>"
        "<c t=\"b\"><v>1</v></c><c t=\"b\"><v>0</v></c><c t=\"str\"><f>A2&amp;\"x\"</f><v>0001x</v></c>"
        "<c t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c><f>1+1</f><v>2</v></c><c><v>1.25</v></c><c s=\"13\"><v>7</v></c></row>"
        // Row 3 absent; row 4 and the styled empty cells after it carry no value.
        "<row r=\"4\"><c r=\"A4\" s=\"1\"/><c r=\"Z4\" s=\"2\"><v></v></c></row>"
        "<row><c r=\"C5\"><v>-0.5</v></c></row>"
        "<row r=\"9\" spans=\"1:30\"><c r=\"AD9\" s=\"6\"/></row>";
    const QString file = path("other.xlsx");
    writeZip(file, handMadeWorkbook(false, sheetData));

    QString error;
    const QList<QVariantList> rows = files::readSheet(file, QStringLiteral("Sheet1"), &error);
    ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
    ASSERT_EQ(rows.size(), 5);
    // The two runs of the rich string are joined, and its phonetic hint "ban" is left out. In the
    // last string _x000D_ becomes a carriage return, while _x005F_ becomes an underscore, so the
    // characters after it stay literal and the result is _x0041_, not A. C1 is absent and reads as
    // null.
    EXPECT_EQ(rows.at(0), (QVariantList{QStringLiteral("编码"), QStringLiteral("板蓝根 颗粒"), {},
                                        QStringLiteral("第一行\r第二行 a_x0041_b"), {}, {}, {}, {}, {}}));
    // Formulas are not calculated: the stored result is taken, and an error arrives as its text.
    // The last cell has the text format, yet it holds a number and stays one.
    EXPECT_EQ(rows.at(1), (QVariantList{QStringLiteral("0001"), QStringLiteral("内联文本"), true, false,
                                        QStringLiteral("0001x"), QStringLiteral("#DIV/0!"), qlonglong(2), 1.25,
                                        qlonglong(7)}));
    // Sheet row 3 does not exist and row 4 holds no values; both are kept as nulls so that row 5
    // stays at index 4.
    EXPECT_EQ(rows.at(2), QVariantList(9));
    EXPECT_EQ(rows.at(3), QVariantList(9));
    EXPECT_EQ(rows.at(4).at(2), QVariant(-0.5));

    EXPECT_EQ(files::readSheet(file, QString()), (QList<QVariantList>{{QStringLiteral("封面")}}));

    // The table form takes the first row as column names and leaves the other four as data, blank
    // ones included.
    const files::SheetTable table = files::readSheetTable(file, QStringLiteral("Sheet1"), &error);
    ASSERT_TRUE(error.isEmpty());
    EXPECT_EQ(table.columns.size(), 9);
    // Spaces around the name are ignored, and an unknown column gives -1.
    EXPECT_EQ(table.indexOf(QStringLiteral(" 编码 ")), 0);
    EXPECT_EQ(table.indexOf(QStringLiteral("无此列")), -1);
    ASSERT_EQ(table.rows.size(), 4);
    EXPECT_EQ(table.rows.at(0).at(0), QVariant(QStringLiteral("0001")));
}

TEST_F(SpreadsheetTest, CellStylesDecideWhatIsADate)
{
    // 2026-03-01 12:00 as a serial; the same cell under every style of the hand-made workbook.
    const double serial = double(serialOf(QDate(2026, 3, 1))) + 0.5;
    // The styles must be listed from 0 without gaps, because the cells are written in list order
    // and looked up again by style number. The formats hold traps: the d in [Red] and the letters
    // of the quoted "day " must not count as date codes, nor must the locale tag [$-804]. In mm:ss
    // the m means minutes, in mmm-yy it means months.
    struct Case
    {
        int style;
        const char *format;
        QVariant expected;
    } cases[] = {
        {0, "General", serial},
        {1, "built-in 14 (date)", QDate(2026, 3, 1)},
        {2, "built-in 22 (date and time)", QDateTime(QDate(2026, 3, 1), QTime(12, 0))},
        {3, "built-in 20 (h:mm)", QTime(12, 0)},
        {4, "yyyy\"年\"m\"月\"d\"日\"", QDate(2026, 3, 1)},
        {5, "[h]:mm:ss", QTime(12, 0)},
        {6, "amount with quoted 元 and [Red]", serial},
        {7, "[$-804]yyyy/m/d h:mm", QDateTime(QDate(2026, 3, 1), QTime(12, 0))},
        {8, "0.00E+00", serial},
        {9, "\"day \"0", serial},
        {10, "mm:ss", QTime(12, 0)},
        {11, "mmm-yy", QDate(2026, 3, 1)},
        {12, "accounting padding", serial},
        {13, "built-in 49 (text)", serial},
        {14, "built-in 31 (yyyy年m月d日)", QDate(2026, 3, 1)},
    };
    QByteArray row = "<row r=\"1\">";
    for (const Case &c : cases)
        row += "<c s=\"" + QByteArray::number(c.style) + "\"><v>" + QByteArray::number(serial, 'f', 1) + "</v></c>";
    row += "</row>";
    const QString file = path("styles.xlsx");
    writeZip(file, handMadeWorkbook(false, row));
    const QList<QVariantList> rows = files::readSheet(file);
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows.at(0).size(), int(std::size(cases)));
    for (const Case &c : cases) {
        // The cells have no references, so each sits in the column that equals its style number.
        const QVariant &got = rows.at(0).at(c.style);
        EXPECT_EQ(got, c.expected) << c.format << ": got " << qPrintable(typeName(got)) << " " << qPrintable(got.toString());
    }
}

TEST_F(SpreadsheetTest, SerialNumbersFollowTheWorkbookDateSystem)
{
    // In the 1900 system serial 60 is the 29 February that never was. Up to it a serial counts
    // from 1899-12-31, so 58 is 31 + 27, 27 February; after it one day is skipped, so 61 is 1
    // March. The 1904 system starts at 0 and runs 1462 days behind: 44620 and 46082 are the same
    // day.
    struct Case
    {
        bool date1904;
        QByteArray serial;
        QVariant expected;
    } cases[] = {
        {false, "1", QDate(1900, 1, 1)},
        {false, "58", QDate(1900, 2, 27)},
        {false, "61", QDate(1900, 3, 1)},
        {false, "46082", QDate(2026, 3, 1)},
        {true, "0", QDate(1904, 1, 1)},
        {true, "44620", QDate(2026, 3, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serial.constData());
        const QString file = path(QStringLiteral("d%1-%2.xlsx").arg(c.date1904).arg(QString::fromLatin1(c.serial)));
        // The second cell adds .999999999 of a day, which is about 0.09 milliseconds short of
        // midnight, and style 2 shows it as date and time.
        writeZip(file, handMadeWorkbook(c.date1904, "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>" + c.serial + "</v></c>"
                                                    "<c r=\"B1\" s=\"2\"><v>" + c.serial + ".999999999</v></c></row>"));
        const QList<QVariantList> rows = files::readSheet(file);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.at(0).at(0), c.expected);
        EXPECT_EQ(rows.at(0).at(1), QVariant(QDateTime(c.expected.toDate().addDays(1), QTime(0, 0))))
            << "a time within half a millisecond of midnight rounds to the next day";
    }
}

// The result of a read under a time limit. As finished starts out false, a read that ran out of
// time can be told from one that ended without rows.
struct ReadOutcome
{
    bool finished = false;
    QList<QVariantList> rows;
    QString error;
};

// A read that never ends would hang the whole run: it gets a generous while, then the test fails
// and leaves the reading thread behind.
ReadOutcome readWithin(const QString &file, std::chrono::seconds limit = std::chrono::seconds(5))
{
    // The promise is shared with the thread. After a timeout this function returns, and a late
    // reader must still have a live promise to fulfil.
    auto done = std::make_shared<std::promise<ReadOutcome>>();
    std::future<ReadOutcome> result = done->get_future();
    // Everything is captured by value because the detached thread can outlast the caller. A future
    // from std::async would not do: its destructor waits for the task, so a read that hangs would
    // hang the test too.
    std::thread([file, done] {
        ReadOutcome outcome;
        outcome.rows = files::readSheet(file, QStringLiteral("Sheet1"), &outcome.error);
        outcome.finished = true;
        done->set_value(outcome);
    }).detach();
    if (result.wait_for(limit) != std::future_status::ready)
        return {};
    return result.get();
}

TEST_F(SpreadsheetTest, AWorkbookDamagedInTheMiddleEndsWithAMessage)
{
    QList<QVariantList> records;
    // Each record fills all six columns with changing values, and the codes are padded to five
    // digits.
    for (int i = 0; i < 500; ++i)
        records << QVariantList{QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("药品%1").arg(i * 7919),
                                i * 3, i * 0.25, QDate(2026, 1, 1).addDays(i), QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(i * 61)};
    const QString good = path("whole.xlsx");
    files::writeXlsx(good, QStringLiteral("库存"), kColumns, records);
    QFile source(good);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // Shows that the undamaged file reads in full, 500 records with title and labels, so the
    // failures below come from the damage.
    ASSERT_EQ(files::readSheet(good).size(), 502);

    // The middle third overwritten as a bad disk or a broken download leaves it.
    const qsizetype from = bytes.size() / 3;
    const qsizetype length = bytes.size() / 3;
    const struct
    {
        const char *name;
        char fill;
    } damages[] = {{"zeros", '\0'}, {"letters", 'x'}, {"ones", '\xFF'}, {"pattern", 0}};
    for (const auto &damage : damages) {
        SCOPED_TRACE(damage.name);
        QByteArray broken = bytes;
        for (qsizetype i = from; i < from + length; ++i)
            broken[i] = damage.fill ? damage.fill : char((i * 131) ^ (i >> 3));
        const QString file = path(QStringLiteral("damaged-%1.xlsx").arg(QLatin1String(damage.name)));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(broken);
        out.close();

        const ReadOutcome outcome = readWithin(file);
        ASSERT_TRUE(outcome.finished) << "the read never ended";
        // Rows read before the damaged place must not be handed out as if they were the whole
        // sheet.
        EXPECT_TRUE(outcome.rows.isEmpty());
        EXPECT_TRUE(outcome.error.contains(QStringLiteral("文件已损坏"))) << qPrintable(outcome.error);
    }
}

// Peak resident memory from construction on; none where the kernel cannot reset its peak.
class PeakMemory
{
public:
    PeakMemory()
    {
        // On Linux, writing 5 here sets the peak resident size back to the current one. Otherwise
        // the peak of an earlier test in the same process would be counted.
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        m_resettable = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
        m_base = status("VmRSS:");
    }

    // The difference between the peak and the resident size noted at the start. Where the reset
    // file cannot be opened there is no value, and the tests skip their memory check.
    std::optional<qint64> growth() const
    {
        if (!m_resettable || m_base < 0)
            return std::nullopt;
        return status("VmHWM:") - m_base;
    }

private:
    // Reads one field of the process status in bytes. The kernel reports kilobytes: for "VmRSS:
    // 1234 kB" the name is cut off, the first word taken and 1234 * 1024 = 1263616 returned. A
    // missing file or field gives -1.
    static qint64 status(const char *field)
    {
        QFile file(QStringLiteral("/proc/self/status"));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
        return -1;
    }

    bool m_resettable = false;
    qint64 m_base = -1;
};

// Well above what a refused read needs, and well below what full expansion would take: the 100
// million characters of the shared string alone come to 200 MB in a QString.
constexpr qint64 kMemoryAllowance = 64LL * 1024 * 1024;

// The hand-made workbook with shared strings and sheet data of the caller's.
QMap<QString, QByteArray> workbookWith(const QByteArray &sharedItems, const QByteArray &sheetData)
{
    // Replaces the shared strings part only; styles, relationships and the cover sheet stay as
    // they are, so cells can use the same style numbers.
    QMap<QString, QByteArray> parts = handMadeWorkbook(false, sheetData);
    parts["xl/strings.xml"] = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                              + sharedItems + "</sst>";
    return parts;
}

TEST_F(SpreadsheetTest, ASharedStringsBombIsRefusedWithBoundedMemory)
{
    // 100 000 000 characters of one shared string, packed into about a hundred kilobytes.
    const QString file = path("bomb.xlsx");
    {
        QuaZip zip(file);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        for (const auto &[name, content] : workbookWith({}, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>").toStdMap()) {
            // This part is left for last and written in chunks, so the test itself never holds the
            // 100 MB in memory.
            if (name == "xl/strings.xml")
                continue;
            QuaZipFile part(&zip);
            ASSERT_TRUE(part.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
            part.write(content);
            part.close();
        }
        QuaZipFile strings(&zip);
        ASSERT_TRUE(strings.open(QIODevice::WriteOnly, QuaZipNewInfo("xl/strings.xml"), nullptr, 0, Z_DEFLATED, 9));
        strings.write("<?xml version=\"1.0\"?><sst><si><t>");
        // One million characters written a hundred times. Deflate shrinks such a run to almost
        // nothing.
        const QByteArray chunk(1'000'000, 'a');
        for (int i = 0; i < 100; ++i)
            strings.write(chunk);
        strings.write("</t></si></sst>");
        strings.close();
        zip.close();
    }
    // Makes sure the archive really is small, so its size on disk gives no hint of what it unpacks
    // to.
    ASSERT_LT(QFileInfo(file).size(), 200 * 1024);

    // Created after the archive is built, so that building it does not count towards the growth.
    const PeakMemory peak;
    QString error;
    EXPECT_TRUE(files::readSheet(file, QStringLiteral("Sheet1"), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("xl/strings.xml有一段内容超过1024KB"))) << qPrintable(error);
    if (const std::optional<qint64> growth = peak.growth()) {
        EXPECT_LT(*growth, kMemoryAllowance) << "peak memory grew by " << *growth / (1024 * 1024) << " MB";
    }
}

TEST_F(SpreadsheetTest, CellsFarApartAreRefusedBeforeTheyAreAllocated)
{
    // One cell in Excel's last column on each row: padded, 3000 rows are 49 million cells.
    QByteArray sheetData;
    // XFD is column 16384, so padding each row to full width gives 3000 * 16384 = 49152000 cells
    // for 3000 values. The reader has to work out the size and give up before it pads.
    for (int r = 1; r <= 3000; ++r)
        sheetData += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) + "\"><v>1</v></c></row>";
    const QString file = path("far.xlsx");
    writeZip(file, workbookWith({}, sheetData));
    files::SheetLimits limits;
    limits.bytes = 16 * 1024 * 1024;

    const PeakMemory peak;
    QString error;
    EXPECT_TRUE(files::readSheet(file, QStringLiteral("Sheet1"), &error, limits).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("表格过大，无法读入（超过16MB）"))) << qPrintable(error);
    if (const std::optional<qint64> growth = peak.growth()) {
        EXPECT_LT(*growth, kMemoryAllowance) << "peak memory grew by " << *growth / (1024 * 1024) << " MB";
    }
}

TEST_F(SpreadsheetTest, TextsBeyondTheLimitsAreRefused)
{
    // Excel allows 32767 characters in a cell: the first text just fits and the second is one too
    // long.
    const QByteArray longest(32767, 'x');
    const QByteArray tooLong(32768, 'x');
    QByteArray runs; // 40 runs of 1000 characters: each small, together too long
    for (int i = 0; i < 40; ++i)
        runs += "<r><t>" + QByteArray(1000, 'r') + "</t></r>";
    QByteArray many; // 40 strings of 20 000 characters
    for (int i = 0; i < 40; ++i)
        many += "<si><t>" + QByteArray(20000, char('a' + i % 26)) + "</t></si>";
    // The two byte limits are lowered so that small workbooks reach them. The 40 strings of 20000
    // characters are 800000 characters, which at two bytes each is 1.6 million bytes against the
    // 1048576 allowed.
    files::SheetLimits small;
    small.bytes = 1024 * 1024;
    files::SheetLimits fewCells;
    fewCells.bytes = 4096;

    const QByteArray refersToFirst = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    // The limit on a text applies after unescaping: 32667 characters and 100 escapes of seven
    // characters are 33367 in the file but 32767 once read, so that case passes. CW is column 101,
    // so two values padded out make 202 cells. In the last three cases the filler is > or <, which
    // is legal inside an attribute, a comment or CDATA and therefore must not be taken for the end
    // or start of a tag.
    struct Case
    {
        const char *name;
        QByteArray sharedItems;
        QByteArray sheetData;
        files::SheetLimits limits;
        QString expected; // empty: read
    } cases[] = {
        {"a shared string at the limit", "<si><t>" + longest + "</t></si>", refersToFirst, {}, {}},
        {"a shared string at the limit once its escapes are read", "<si><t>" + QByteArray(32667, 'x') + QByteArray("_x000D_").repeated(100) + "</t></si>", refersToFirst, {}, {}},
        {"an inline string at the limit", {}, "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + longest + "</t></is></c></row>", {}, {}},
        {"a shared string over it", "<si><t>" + tooLong + "</t></si>", refersToFirst, {}, QStringLiteral("有单元格的文字超过32767个字符")},
        {"a rich string over it", "<si>" + runs + "</si>", refersToFirst, {}, QStringLiteral("有单元格的文字超过32767个字符")},
        {"an inline string over it", {}, "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + tooLong + "</t></is></c></row>", {}, QStringLiteral("有单元格的文字超过32767个字符")},
        {"a formula text over it", {}, "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>" + tooLong + "</v></c></row>", {}, QStringLiteral("有单元格的文字超过32767个字符")},
        {"shared strings over the sheet's text", many, refersToFirst, small, QStringLiteral("表格过大，无法读入（超过1MB）")},
        {"inline strings over the sheet's text", {}, [] {
             // Each text is within the limit for a cell; only their sum is too much.
             QByteArray row = "<row r=\"1\">";
             for (int i = 0; i < 40; ++i)
                 row += "<c t=\"inlineStr\"><is><t>" + QByteArray(20000, 'i') + "</t></is></c>";
             return row + "</row>";
         }(), small, QStringLiteral("表格过大，无法读入（超过1MB）")},
        {"a sheet over its cells once padded", {}, "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"CW2\"><v>1</v></c></row>", fewCells, QStringLiteral("表格过大，无法读入")},
        {"a tag of two megabytes", {}, "<row r=\"1\" x=\"" + QByteArray(2 * 1024 * 1024, '>') + "\"><c r=\"A1\"><v>1</v></c></row>", {}, QStringLiteral("有一段内容超过1024KB")},
        {"a comment of two megabytes", {}, "<!--" + QByteArray(2 * 1024 * 1024, '>') + "--><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", {}, QStringLiteral("有一段内容超过1024KB")},
        {"text in markup that is not", "<si><t><![CDATA[" + QByteArray(2 * 1024 * 1024, '<') + "]]></t></si>", refersToFirst, {}, QStringLiteral("有一段内容超过1024KB")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("limits.xlsx"));
        QFile::remove(file);
        writeZip(file, workbookWith(c.sharedItems, c.sheetData));
        QString error;
        const QList<QVariantList> rows = files::readSheet(file, QStringLiteral("Sheet1"), &error, c.limits);
        // An empty expectation means the workbook must be read, and each of these cases ends up
        // with a text of exactly 32767 characters.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows.at(0).at(0).toString().size(), 32767);
        } else {
            EXPECT_TRUE(rows.isEmpty());
            EXPECT_TRUE(error.contains(c.expected)) << qPrintable(error);
        }
    }

    const QString withType = path("doctype.xlsx");
    QMap<QString, QByteArray> parts = workbookWith({}, refersToFirst);
    // The entity is declared but not used anywhere: the declaration alone is enough for a refusal.
    parts["xl/workbook.xml"].replace("<?xml version=\"1.0\"?>", "<?xml version=\"1.0\"?><!DOCTYPE workbook [<!ENTITY a \"aaaa\">]>");
    writeZip(withType, parts);
    QString error;
    EXPECT_TRUE(files::readSheet(withType, QStringLiteral("Sheet1"), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("xl/workbook.xml含有文档类型声明"))) << qPrintable(error);
}

TEST_F(SpreadsheetTest, ReadFailuresSayWhy)
{
    const QString text = path("plain.xlsx");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Named .xlsx but plain text inside. The content decides, so the message says it is not an
        // Excel file.
        f.write("编码,名称\n0001,阿莫西林\n");
    }
    const QString truncated = path("truncated.xlsx");
    {
        QFile f(truncated);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Starts with the zip signature and therefore gets past the check of the file type, then
        // fails as an archive. That is why its message differs from the one for plain text.
        f.write("PK\x03\x04 not really a zip");
    }
    const QString badXml = path("badxml.xlsx");
    writeZip(badXml, handMadeWorkbook(false, "<row r=\"1\"><c r=\"A1\"><v>1</v></row>"));
    const QString badIndex = path("badindex.xlsx");
    // The workbook has four shared strings, with indexes 0 to 3, so 99 points at nothing.
    writeZip(badIndex, handMadeWorkbook(false, "<row r=\"1\"><c r=\"B1\" t=\"s\"><v>99</v></c></row>"));
    const QString damaged = path("damaged.xlsx");
    // Stored without compression, so that the text to be changed can be found in the archive
    // bytes.
    writeZip(damaged, handMadeWorkbook(false, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c></row>"), true);
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype at = bytes.indexOf("<t>0001</t>");
        ASSERT_GT(at, 0);
        // Offset 6 is the last digit, after the three characters of the tag and three zeros. 0001
        // becomes 0002 and the XML remains well formed, so only the zip checksum can reveal the
        // change.
        bytes[at + 6] = '2';
        // Reading left the position at the end; without going back the bytes would be appended.
        f.seek(0);
        f.write(bytes);
    }
    const QString badRef = path("badref.xlsx");
    // Columns end at XFD, so four letters cannot name one.
    writeZip(badRef, handMadeWorkbook(false, "<row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row>"));

    // The last case uses the workbook with the bad string index but asks for a sheet it does not
    // have: the missing sheet is reported, not the bad cell in Sheet1.
    struct Case
    {
        QString file;
        QString sheet;
        QString expected;
    } cases[] = {
        {path("missing.xls"), QStringLiteral("Sheet1"), QStringLiteral("文件不存在")},
        {text, QStringLiteral("Sheet1"), QStringLiteral("不是Excel文件")},
        {truncated, QStringLiteral("Sheet1"), QStringLiteral("不是有效的.xlsx文件")},
        {badXml, QStringLiteral("Sheet1"), QStringLiteral("文件已损坏：xl/worksheets/data.xml第1行")},
        {badIndex, QStringLiteral("Sheet1"), QStringLiteral("单元格B1引用的共享字符串不存在")},
        {badRef, QStringLiteral("Sheet1"), QStringLiteral("单元格位置ZZZZ1无效")},
        {damaged, QStringLiteral("Sheet1"), QStringLiteral("文件已损坏：解压xl/strings.xml出错")},
        {badIndex, QStringLiteral("Sheet9"), QStringLiteral("没有名为“Sheet9”的工作表（现有：封面、Sheet1）")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.file));
        // Starts with old text to show that a failed read replaces what the caller's string held.
        QString error = QStringLiteral("stale");
        EXPECT_TRUE(files::readSheet(c.file, c.sheet, &error).isEmpty());
        EXPECT_TRUE(error.contains(c.expected)) << qPrintable(error);
        EXPECT_TRUE(error.contains(c.file)) << "the message names the file";
        // The table form fails the same way, here without an error string, which may be left out.
        EXPECT_TRUE(files::readSheetTable(c.file, c.sheet).columns.isEmpty());
    }
}

} // namespace
