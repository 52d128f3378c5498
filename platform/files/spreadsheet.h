#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <stdexcept>

// Spreadsheets of generic columns and rows: .xlsx export, .xls and .xlsx import.
namespace lumora::files {

// A spreadsheet that cannot be written. what() is the message (UTF-8), fit to show the user.
class SpreadsheetError : public std::runtime_error
{
public:
    explicit SpreadsheetError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

struct SheetColumn
{
    enum Kind { Text, Number, Date, DateTime };

    QString label;
    Kind kind = Text;
    // Places shown for Number columns; negative leaves Excel's general format.
    int decimals = 0;
    // Excel's character width; 0 or less keeps the default (date columns get room for their format).
    double width = 0;
    // Every value as it is, for a copy that is read back: empty text as the formula ="" rather
    // than no cell, and in Number columns a number a cell would round (decimal text of more than
    // 15 significant digits, a double 16 digits do not reproduce) as its text.
    bool exact = false;
};

struct XlsxOptions
{
    QString titleFontName = QStringLiteral("黑体");
    double titleFontSize = 18;
    QString sheetName = QStringLiteral("Sheet1");
    // Row 1 the title merged across the columns; without it the labels are row 1.
    bool titleRow = true;
};

// Writes one sheet a record at a time, as writeXlsx lays it out, holding one row in memory at a
// time. The workbook goes to a temporary file beside the target, which commit() renames over it;
// a writer dropped uncommitted leaves the old file as it was. Throws SpreadsheetError.
class XlsxWriter
{
public:
    XlsxWriter(const QString &path, const QString &title, const QList<SheetColumn> &columns,
               const XlsxOptions &options = {});
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter &) = delete;
    XlsxWriter &operator=(const XlsxWriter &) = delete;

    void write(const QVariantList &record);
    void commit();
    // The records a sheet laid out with these options holds.
    static int maxRecords(const XlsxOptions &options = {});

private:
    struct State;
    std::unique_ptr<State> d;
};

// Writes one sheet: row 1 the title merged across the columns, row 2 the labels, then one row per
// record, cell i of a record under column i (missing cells stay empty, extra cells are an error).
// Number columns take numbers and numeric text as numbers; Date and DateTime columns take QDate,
// QDateTime and ISO text ("yyyy-MM-dd[ hh:mm:ss[.zzz]]") as Excel dates shown yyyy-mm-dd (Date keeps
// the day only) or yyyy-mm-dd hh:mm:ss, with .000 when there are milliseconds. Anything those
// columns cannot read, and every Text cell, is written as text, so codes keep their leading zeros
// and text its blanks. Null cells, and empty text unless the column is exact, stay empty.
// The file is replaced only once it is complete. Throws SpreadsheetError.
void writeXlsx(const QString &path, const QString &title, const QList<SheetColumn> &columns,
               const QList<QVariantList> &rows, const XlsxOptions &options = {});

// What a sheet read into memory may hold; a file beyond it is refused with a message rather than
// read until memory runs out (a few kilobytes of .xlsx can unpack to gigabytes).
struct SheetLimits
{
    // Characters of one cell's text; Excel's own limit.
    qsizetype cellChars = 32767;
    // Memory the sheet may take as it is read: its cells padded to its width, and their texts
    // (shared strings included). Rows end at Excel's 1 048 576 in any case.
    qint64 bytes = 256LL * 1024 * 1024;
};

// Every row of the named sheet of an .xls or .xlsx file (told apart by content, not by name); an
// empty sheet name means the first sheet. Rows are padded to the sheet's width; trailing blank
// rows and columns are dropped, blank rows between are kept, so index + 1 is the sheet's row.
// Cells: QString for text, qlonglong for whole numbers below 2^53, double for other numbers, bool
// (.xlsx only; freexl gives an .xls boolean as 1 or 0), and for cells whose style is a date or
// time format a QDate, QDateTime or QTime to the millisecond rather than the serial number (a
// serial outside Excel's dates stays a number). Error cells give their text ("#N/A"), formulas their cached value, empty
// cells a null QVariant.
// On failure (a damaged file, or one beyond the limits) returns no rows and, when error is given,
// sets it to a message fit to show the user.
QList<QVariantList> readSheet(const QString &path, const QString &sheetName = QStringLiteral("Sheet1"),
                              QString *error = nullptr, const SheetLimits &limits = {});

// Hears one row of a sheet: its 0-based row and its cells up to the last one holding something.
// Returns false to stop the reading.
using SheetRowHandler = std::function<bool(int row, const QVariantList &cells)>;

// The named sheet as readSheet reads it, handed on one row at a time in the file's order, so
// that only one row and the shared strings are in memory at once. Unlike readSheet, a cell holding
// empty text (="" and the like) is handed on as an empty QString, not as no value, so that a copy
// reads back what was written; rows without any value are not handed on.
// False on failure, with error set as readSheet sets it (rows before the fault were handed on).
bool readSheetRows(const QString &path, const QString &sheetName, const SheetRowHandler &onRow,
                   QString *error = nullptr, const SheetLimits &limits = {});

// A sheet whose first row names the columns.
struct SheetTable
{
    // The first row's cells as trimmed text.
    QStringList columns;
    // The rows after the first, as readSheet gives them.
    QList<QVariantList> rows;

    // The column's index by name (case-insensitive, trimmed), or -1.
    int indexOf(const QString &column) const;
};

// readSheet with the first row taken as column names; an empty sheet gives an empty table.
SheetTable readSheetTable(const QString &path, const QString &sheetName = QStringLiteral("Sheet1"),
                          QString *error = nullptr);

} // namespace lumora::files
