/*
 * Writes .xlsx workbooks through libxlsxwriter and reads .xls and .xlsx sheets through freexl and
 * QuaZip. An export builds the workbook under a temporary name beside the target, takes records in
 * order and puts the file in place at commit. An import picks a reader by the file's first bytes;
 * the reader hands cells to a CellSink, which builds a padded grid or passes on one row at a time.
 * The .xlsx reader and the grid draw on one MemoryBudget. Shared strings and styles must be read
 * before the sheet, whose cells refer to both by index.
 */
#include "platform/files/spreadsheet.h"

#include "platform/files/decimal_text.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QLocale>
#include <QRandomGenerator>
#include <QTime>
#include <QXmlStreamReader>

#include <freexl.h>
#include <quazip.h>
#include <quazipfile.h>
#include <xlsxwriter.h>

#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace lumora::files {

SpreadsheetError::SpreadsheetError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

namespace {

// Whole numbers up to here are exact in a double, so they come back as integers.
constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53
// An .xlsx sheet holds no more than this. The writer refuses to go beyond it, and both import
// sinks reject a cell outside it as a bad position.
constexpr int kXlsxMaxRows = 1'048'576;
constexpr int kXlsxMaxColumns = 16'384;

// ---------------------------------------------------------------------------------------------
// Export

#define LUMORA_LXW_FUNCTIONS(X) \
    X(workbook_new) \
    X(workbook_new_opt) \
    X(workbook_validate_sheet_name) \
    X(workbook_add_worksheet) \
    X(workbook_add_format) \
    X(workbook_close) \
    X(lxw_workbook_free) \
    X(format_set_font_name) \
    X(format_set_font_size) \
    X(format_set_align) \
    X(format_set_bold) \
    X(format_set_num_format) \
    X(worksheet_merge_range) \
    X(worksheet_write_string) \
    X(worksheet_write_number) \
    X(worksheet_write_datetime) \
    X(worksheet_write_formula_str) \
    X(worksheet_set_row) \
    X(worksheet_set_column) \
    X(worksheet_freeze_panes) \
    X(lxw_strerror)

// libxlsxwriter packs through the system's minizip, and QuaZip exports functions of the same
// names with other layouts. Linked into one process, one library's zip calls land in the other
// (a crash on the first export). So libxlsxwriter is loaded on first use with deep binding,
// which binds it and its minizip to each other first, and is reached through these pointers.
struct XlsxWriterApi
{
    // Empty when the library is usable. Otherwise some or all of the pointers are null, so this
    // must be looked at before any call through them.
    QString loadError;
    // The library's own C library's environment, when it has one (see XlsxWriterLibrary).
    char ***environment = nullptr;
// Expands the list into one pointer per function, each with the type the header gives it.
// decltype() does not evaluate its operand, so no link-time reference to the library arises. A
// name added to the list is declared here and looked up in lxw() without further work.
#define LUMORA_LXW_FUNCTION(name) decltype(&::name) name = nullptr;
    LUMORA_LXW_FUNCTIONS(LUMORA_LXW_FUNCTION)
#undef LUMORA_LXW_FUNCTION
};

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer refuses deep binding. A link-map namespace of its own (with a C library
// of its own) keeps libxlsxwriter and its minizip apart from QuaZip as well; used only there.
// That C library's environment is the one of the moment it was loaded: writeXlsx hands it the
// current one, since a setenv since then may have freed the old.
class XlsxWriterLibrary
{
public:
    bool load()
    {
        m_handle = dlmopen(LM_ID_NEWLM, LUMORA_XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            m_error = QString::fromLocal8Bit(dlerror());
        return m_handle;
    }
    void *resolve(const char *name) const { return dlsym(m_handle, name); }
    char ***environment() const { return static_cast<char ***>(dlsym(m_handle, "environ")); }
    QString errorString() const { return m_error; }
    QString fileName() const { return QStringLiteral(LUMORA_XLSXWRITER_SONAME); }

private:
    void *m_handle = nullptr;
    QString m_error;
};
#else
class XlsxWriterLibrary : public QLibrary
{
public:
    XlsxWriterLibrary()
        : QLibrary(QStringLiteral(LUMORA_XLSXWRITER_SONAME))
    {
        setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::DeepBindHint);
    }
    // Null because the library shares the process's C library here, and so its environment; the
    // writer then has nothing to hand over.
    char ***environment() const { return nullptr; }
};
#endif

// Loads the library on the first call and gives the same table ever after. The initialisation of a
// local static runs once even when threads race for it. A failed load is kept as well, so it is
// not tried again in this process and later exports report the same loadError.
const XlsxWriterApi &lxw()
{
    static const XlsxWriterApi api = [] {
        XlsxWriterApi a;
        // Never unloaded: the library stays for the life of the process.
        XlsxWriterLibrary library;
        if (!library.load()) {
            a.loadError = library.errorString();
            return a;
        }
        QStringList missing;
#define LUMORA_LXW_FUNCTION(name)                                                   \
    a.name = reinterpret_cast<decltype(&::name)>(library.resolve(#name));          \
    if (!a.name)                                                                    \
        missing << QStringLiteral(#name);
        LUMORA_LXW_FUNCTIONS(LUMORA_LXW_FUNCTION)
#undef LUMORA_LXW_FUNCTION
        if (!missing.isEmpty())
            a.loadError = QStringLiteral("%1 lacks %2").arg(library.fileName(), missing.join(QStringLiteral(", ")));
        a.environment = library.environment();
        return a;
    }();
    return api;
}

// The value as a finite number, or nothing, upon which the writer falls back to text. Text may
// carry blanks around it: " 12.50 " gives 12.5, "abc" gives nothing. A bool counts as 1 or 0.
std::optional<double> numberOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool: {
        const double d = value.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The value as a date and time, or nothing, upon which the writer falls back to text. A QDate gets
// midnight.
std::optional<QDateTime> dateTimeOf(const QVariant &value)
{
    QDateTime result;
    switch (value.typeId()) {
    case QMetaType::QDate:
        result = QDateTime(value.toDate(), QTime(0, 0));
        break;
    case QMetaType::QDateTime:
        result = value.toDateTime();
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString().trimmed();
        for (const char *format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm"}) {
            result = QDateTime::fromString(text, QLatin1String(format));
            if (result.isValid())
                break;
        }
        if (!result.isValid()) {
            const QDate day = QDate::fromString(text, Qt::ISODate);
            result = day.isValid() ? QDateTime(day, QTime(0, 0)) : QDateTime::fromString(text, Qt::ISODateWithMs);
        }
        break;
    }
    default:
        break;
    }
    // Excel's serial numbers start in 1900.
    if (!result.isValid() || result.date().year() < 1900 || result.date().year() > 9999)
        return std::nullopt;
    return result;
}

// Dates get one fixed form whatever the locale, with milliseconds only when there are some. Used
// for text columns and for values that did not fit the kind of their column.
QString textOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        return when.toString(when.time().msec() ? QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")
                                                : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    default:
        return value.toString();
    }
}

// A reader turns _xHHHH_ into the character it names, so text holding one literally has its
// underscore escaped as _x005F_.
QString escapeOoxml(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size() + 7);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Six characters must follow the underscore for this to be an escape. "_x0041_" is written
        // as "_x005F_x0041_", which unescapeOoxml() turns back into "_x0041_"; "_x00G1_" is no
        // escape and stays as it is.
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x')
            && text.at(i + 6) == QLatin1Char('_')) {
            bool hex = false;
            text.mid(i + 2, 4).toUShort(&hex, 16);
            if (hex)
                out += QLatin1String("_x005F");
        }
        out += text.at(i);
    }
    return out;
}

// Numbers a cell would not give back as they went in: decimal text beyond the digits a double
// keeps, and doubles that the 16 digits a number cell is written with do not reproduce.
bool roundedByACell(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return significantDigits(value.toString()) > kExactDecimalDigits;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // 0.5 survives the trip through 16 digits; 0.1 + 0.2 needs 17, comes back as 0.3 and is
        // reported as rounded.
        return QByteArray::number(d, 'g', 16).toDouble() != d;
    }
    case QMetaType::Bool:
        return false;
    default:
        // The smallest number caught has 16 digits: 999999999999999 still becomes a number cell,
        // 1000000000000000 does not.
        return value.canConvert<qlonglong>() && std::llabs(value.toLongLong()) >= 1'000'000'000'000'000LL;
    }
}

QString writeErrorText(lxw_error error)
{
    return QString::fromUtf8(lxw().lxw_strerror(error));
}

// Names a file in the target's own directory, since a rename replaces a file in one step only
// within one file system. "report.xlsx" becomes something like ".report.xlsx.0a1b2c3d.part"; the
// random part keeps two exports to the same target from writing into one file.
QString temporarySibling(const QString &path)
{
    const QFileInfo info(path);
    return info.absoluteDir().filePath(QStringLiteral(".%1.%2.part")
                                           .arg(info.fileName())
                                           .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

// Owns the workbook until it is closed, and the half-written file until it is renamed.
class WorkbookGuard
{
public:
    explicit WorkbookGuard(const QString &tempPath)
        : m_tempPath(tempPath)
    {
        // Constant memory: each row goes to disk once the next begins, so a sheet of any length
        // costs the same.
        lxw_workbook_options options{};
        // The price of this mode is order: once a later row is begun, an earlier one can no longer
        // be written. The writer keeps to it by writing the title, then the labels, then the
        // records one below the other.
        options.constant_memory = LXW_TRUE;
        m_book = lxw().workbook_new_opt(QFile::encodeName(tempPath).constData(), &options);
    }
    ~WorkbookGuard()
    {
        // A workbook is left here only when it was not closed, after an exception or when the
        // writer was dropped without commit(). The path is set until release(), so an unfinished
        // or unrenamed file is removed as well.
        if (m_book)
            lxw().lxw_workbook_free(m_book);
        if (!m_tempPath.isEmpty())
            QFile::remove(m_tempPath);
    }
    WorkbookGuard(const WorkbookGuard &) = delete;
    WorkbookGuard &operator=(const WorkbookGuard &) = delete;

    lxw_workbook *book() const { return m_book; }

    lxw_error close()
    {
        // workbook_close frees the workbook whatever it returns.
        lxw_workbook *book = m_book;
        // Cleared before the call so that the destructor does not free it a second time.
        m_book = nullptr;
        return lxw().workbook_close(book);
    }
    // To be called once the rename has succeeded: the file is then the finished export and no
    // longer this guard's to delete.
    void release() { m_tempPath.clear(); }

private:
    lxw_workbook *m_book = nullptr;
    QString m_tempPath;
};

} // namespace

// What one export carries from the constructor through write() to commit(). The sheet and the
// formats belong to the workbook and die with it, so they must not be used after the guard has
// closed the book.
struct XlsxWriter::State
{
    QString path;
    QString fail;
    QString tempPath;
    std::unique_ptr<WorkbookGuard> guard;
    lxw_worksheet *sheet = nullptr;
    lxw_format *dateFormat = nullptr;
    lxw_format *dateTimeFormat = nullptr;
    lxw_format *msecFormat = nullptr;
    // By number of decimals, so a workbook gets one format per count instead of one per cell.
    QHash<int, lxw_format *> numberFormats;
    QList<SheetColumn> columns;
    int firstDataRow = 0;
    int records = 0;

    // Turns a library error code into an exception. Row and column come in 0-based and are shown
    // 1-based, the way Excel numbers its rows.
    void check(lxw_error e, int row, int column) const
    {
        if (e != LXW_NO_ERROR)
            throw SpreadsheetError(fail + QStringLiteral("第%1行第%2列：%3").arg(row + 1).arg(column + 1).arg(writeErrorText(e)));
    }
    // The format for a count of decimals: 2 gives "0.00", 0 gives "0". A negative count gives
    // null, which leaves the cell in the General format. Counts above 15 are treated as 15.
    lxw_format *numberFormat(int decimals)
    {
        if (decimals < 0)
            return nullptr;
        decimals = std::min(decimals, 15);
        lxw_format *&format = numberFormats[decimals];
        if (!format) {
            format = lxw().workbook_add_format(guard->book());
            const QByteArray code = decimals == 0 ? QByteArray("0") : "0." + QByteArray(decimals, '0');
            lxw().format_set_num_format(format, code.constData());
        }
        return format;
    }
};

// Checks the columns, the library and the target before the guard creates a file, then sets up
// formats, column widths, title and labels, so that write() has only records to add. When a later
// step throws, d is destroyed and its guard frees the workbook and removes the temporary file.
XlsxWriter::XlsxWriter(const QString &path, const QString &title, const QList<SheetColumn> &columns,
                       const XlsxOptions &options)
    : d(std::make_unique<State>())
{
    d->path = path;
    d->columns = columns;
    d->fail = QStringLiteral("导出Excel文件%1失败：").arg(path);
    const QString &fail = d->fail;
    if (columns.isEmpty())
        throw SpreadsheetError(fail + QStringLiteral("没有要导出的列"));
    if (columns.size() > kXlsxMaxColumns)
        throw SpreadsheetError(fail + QStringLiteral("列数超过Excel的上限%1").arg(kXlsxMaxColumns));
    if (!lxw().loadError.isEmpty())
        throw SpreadsheetError(fail + QStringLiteral("无法加载libxlsxwriter（%1）").arg(lxw().loadError));
    if (lxw().environment)
        *lxw().environment = environ;
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        throw SpreadsheetError(fail + QStringLiteral("目录%1不存在").arg(target.absolutePath()));
    if (target.isDir())
        throw SpreadsheetError(fail + QStringLiteral("同名目录已存在"));

    d->tempPath = temporarySibling(path);
    d->guard = std::make_unique<WorkbookGuard>(d->tempPath);
    lxw_workbook *book = d->guard->book();
    if (!book)
        throw SpreadsheetError(fail + QStringLiteral("无法创建工作簿"));

    const QByteArray sheetName = options.sheetName.toUtf8();
    if (const lxw_error e = lxw().workbook_validate_sheet_name(book, sheetName.constData()); e != LXW_NO_ERROR)
        throw SpreadsheetError(fail + QStringLiteral("工作表名“%1”无效（%2）").arg(options.sheetName, writeErrorText(e)));
    lxw_worksheet *sheet = lxw().workbook_add_worksheet(book, sheetName.constData());
    if (!sheet)
        throw SpreadsheetError(fail + QStringLiteral("无法创建工作表"));
    d->sheet = sheet;

    lxw_format *labelFormat = lxw().workbook_add_format(book);
    lxw().format_set_bold(labelFormat);
    lxw().format_set_align(labelFormat, LXW_ALIGN_CENTER);

    d->dateFormat = lxw().workbook_add_format(book);
    lxw().format_set_num_format(d->dateFormat, "yyyy-mm-dd");
    d->dateTimeFormat = lxw().workbook_add_format(book);
    lxw().format_set_num_format(d->dateTimeFormat, "yyyy-mm-dd hh:mm:ss");
    d->msecFormat = lxw().workbook_add_format(book);
    lxw().format_set_num_format(d->msecFormat, "yyyy-mm-dd hh:mm:ss.000");

    const int lastColumn = int(columns.size()) - 1;
    for (int c = 0; c <= lastColumn; ++c) {
        const SheetColumn &column = columns.at(c);
        // A width given by the caller wins. Without one, dates get room for their format, since
        // Excel shows "####" for a date that does not fit its column; other kinds keep the default
        // width.
        double width = column.width;
        if (width <= 0 && column.kind == SheetColumn::Date)
            width = 11;
        if (width <= 0 && column.kind == SheetColumn::DateTime)
            width = 19;
        if (width > 0)
            d->check(lxw().worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr), 0, c);
    }

    int labelRow = 0;
    if (options.titleRow) {
        lxw_format *titleFormat = lxw().workbook_add_format(book);
        lxw().format_set_font_name(titleFormat, options.titleFontName.toUtf8().constData());
        lxw().format_set_font_size(titleFormat, options.titleFontSize);
        lxw().format_set_align(titleFormat, LXW_ALIGN_CENTER);
        lxw().format_set_align(titleFormat, LXW_ALIGN_VERTICAL_CENTER);
        const QByteArray titleText = title.toUtf8();
        // Rows keep Excel's default height unless told, which would clip a large title.
        if (options.titleFontSize > 11)
            d->check(lxw().worksheet_set_row(sheet, 0, options.titleFontSize * 1.6, nullptr), 0, 0);
        // The library refuses to merge a single cell, so a one-column sheet gets a plain title
        // cell.
        if (lastColumn > 0)
            d->check(lxw().worksheet_merge_range(sheet, 0, 0, 0, lxw_col_t(lastColumn), titleText.constData(), titleFormat), 0, 0);
        else
            d->check(lxw().worksheet_write_string(sheet, 0, 0, titleText.constData(), titleFormat), 0, 0);
        labelRow = 1;
    }
    for (int c = 0; c <= lastColumn; ++c)
        d->check(lxw().worksheet_write_string(sheet, lxw_row_t(labelRow), lxw_col_t(c), columns.at(c).label.toUtf8().constData(),
                                              labelFormat),
                 labelRow, c);
    lxw().worksheet_freeze_panes(sheet, lxw_row_t(labelRow + 1), 0);
    d->firstDataRow = labelRow + 1;
}

XlsxWriter::~XlsxWriter() = default;

// The sheet's rows less the labels and, if asked for, the title: 1048574 with a title, 1048575
// without.
int XlsxWriter::maxRecords(const XlsxOptions &options)
{
    return kXlsxMaxRows - (options.titleRow ? 2 : 1);
}

// Adds one record as the next row. Each value tries the cell type of its column's kind and, when
// it does not convert, ends as text at the bottom of the loop, so "n/a" in a number column is
// kept. A record may be shorter than the columns, but not longer.
void XlsxWriter::write(const QVariantList &record)
{
    const QString &fail = d->fail;
    const int r = d->records;
    if (d->firstDataRow + r >= kXlsxMaxRows)
        throw SpreadsheetError(fail + QStringLiteral("行数超过Excel的上限%1").arg(kXlsxMaxRows));
    const lxw_row_t row = lxw_row_t(d->firstDataRow + r);
    if (record.size() > d->columns.size())
        throw SpreadsheetError(fail + QStringLiteral("第%1条记录有%2个值，多于%3列")
                                          .arg(r + 1).arg(record.size()).arg(d->columns.size()));
    for (int c = 0; c < record.size(); ++c) {
        const QVariant &value = record.at(c);
        // Null leaves the cell out altogether, so it reads back as a missing value; an empty text
        // is kept apart from it only in exact columns.
        if (value.isNull())
            continue;
        const SheetColumn &column = d->columns.at(c);
        const lxw_col_t col = lxw_col_t(c);
        if (column.exact && value.typeId() == QMetaType::QString && value.toString().isEmpty()) {
            // libxlsxwriter writes no empty text; the formula is Excel's own way of holding it.
            d->check(lxw().worksheet_write_formula_str(d->sheet, row, col, "=\"\"", nullptr, ""), row, c);
            continue;
        }
        if (column.kind == SheetColumn::Number) {
            // Comes before the number branch: an exact column keeps "12345678901234567890" digit
            // for digit as text, while in other number columns it becomes a number cell and is
            // rounded.
            if (column.exact && roundedByACell(value)) {
                const QString text = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
                    ? QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest)
                    : value.toString().trimmed();
                d->check(lxw().worksheet_write_string(d->sheet, row, col, text.toUtf8().constData(), nullptr), row, c);
                continue;
            }
            if (const auto number = numberOf(value)) {
                d->check(lxw().worksheet_write_number(d->sheet, row, col, *number, d->numberFormat(column.decimals)), row, c);
                continue;
            }
        } else if (column.kind == SheetColumn::Date || column.kind == SheetColumn::DateTime) {
            if (const auto when = dateTimeOf(value)) {
                // A date column drops the time of day; a date-time column shows milliseconds only
                // for values that have some.
                const bool dayOnly = column.kind == SheetColumn::Date;
                const QTime time = dayOnly ? QTime(0, 0) : when->time();
                // The seconds field is a double and carries the milliseconds: 5 s and 250 ms give
                // 5.25.
                lxw_datetime dt{when->date().year(), when->date().month(), when->date().day(),
                                time.hour(), time.minute(), double(time.second()) + time.msec() / 1000.0};
                lxw_format *format = dayOnly ? d->dateFormat : time.msec() ? d->msecFormat : d->dateTimeFormat;
                d->check(lxw().worksheet_write_datetime(d->sheet, row, col, &dt, format), row, c);
                continue;
            }
        }
        const QString text = escapeOoxml(textOf(value));
        if (!text.isEmpty())
            d->check(lxw().worksheet_write_string(d->sheet, row, col, text.toUtf8().constData(), nullptr), row, c);
    }
    ++d->records;
}

// The order matters: closing writes the file out, the rename puts it in place, and only then does
// the guard let go of it. An error at either step leaves the old file, and the new one is removed
// with the writer. Nothing can be written afterwards, as the workbook is gone.
void XlsxWriter::commit()
{
    const QString &fail = d->fail;
    if (const lxw_error e = d->guard->close(); e != LXW_NO_ERROR)
        throw SpreadsheetError(fail + writeErrorText(e));
    // rename() replaces the old file in one step, so readers never see half a workbook.
    if (std::rename(QFile::encodeName(d->tempPath).constData(), QFile::encodeName(d->path).constData()) != 0)
        throw SpreadsheetError(fail + QStringLiteral("无法写入文件（%1）").arg(QString::fromLocal8Bit(std::strerror(errno))));
    d->guard->release();
}

void writeXlsx(const QString &path, const QString &title, const QList<SheetColumn> &columns,
               const QList<QVariantList> &rows, const XlsxOptions &options)
{
    // Counted first so that an export too long for one sheet fails before any file is created.
    if (rows.size() > XlsxWriter::maxRecords(options))
        throw SpreadsheetError(QStringLiteral("导出Excel文件%1失败：").arg(path)
                               + QStringLiteral("行数超过Excel的上限%1").arg(kXlsxMaxRows));
    XlsxWriter writer(path, title, columns, options);
    for (const QVariantList &record : rows)
        writer.write(record);
    writer.commit();
}

// ---------------------------------------------------------------------------------------------
// Import

namespace {

// What a number format makes of a cell's number; None leaves it a plain number.
enum class DateKind { None, Date, DateTime, Time };

// Excel serials count days from 1899-12-30 (1904-01-01 in the 1904 system); in the 1900 system
// serial 60 is the 29 February 1900 that never was, so the days before it are one off.
QVariant fromSerial(double serial, DateKind kind, bool date1904)
{
    // Numbers outside the calendar come back unchanged as plain numbers. In the 1900 system
    // 2958465 is 9999-12-31, the last day Excel knows.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return serial;
    qint64 days = qint64(std::floor(serial));
    // To the millisecond, the finest a time cell is shown with.
    qint64 msecs = std::llround((serial - double(days)) * 86400000.0);
    // Rounding can reach a full day: the fraction 0.999999999 is 86399999.91 ms, which rounds to
    // 86400000. That is midnight of the next day, and QTime has no such value.
    if (msecs >= 86400000) {
        ++days;
        msecs -= 86400000;
    }
    QDate date;
    // Serial 61 is 1900-03-01 by the second base. Serial 59 is 1900-02-28 by the third, and 60, a
    // day that does not exist, lands on that same date.
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days >= 60)
        date = QDate(1899, 12, 30).addDays(days);
    else
        date = QDate(1899, 12, 31).addDays(days);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(msecs));
    switch (kind) {
    case DateKind::Date:
        return date;
    case DateKind::DateTime:
        return QDateTime(date, time);
    case DateKind::Time:
        return time;
    case DateKind::None:
        break;
    }
    return serial;
}

QVariant numberValue(double d)
{
    if (std::floor(d) == d && std::fabs(d) < kExactIntegerLimit)
        return qlonglong(d);
    return d;
}

// Empty text counts as blank for a grid, which returns it as a missing value; RowStream keeps it.
bool isBlank(const QVariant &v)
{
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QString tooLarge(qint64 bytes)
{
    return QStringLiteral("表格过大，无法读入（超过%1MB）").arg(bytes / (1024 * 1024));
}

QString cellTooLong(qsizetype chars)
{
    return QStringLiteral("有单元格的文字超过%1个字符，无法读入").arg(chars);
}

// Counts the memory what was read so far takes, against the sheet's limit.
class MemoryBudget
{
public:
    explicit MemoryBudget(qint64 bytes)
        : m_limit(bytes)
    {
    }

    // False once everything charged together is over the limit.
    bool charge(qint64 bytes)
    {
        // The amount is added even when it breaks the limit, so the budget stays exceeded and
        // later charges fail too.
        m_used += bytes;
        return m_used <= m_limit;
    }
    // A text of 10 characters is charged 52 bytes: two for each UTF-16 unit and 32 on top.
    bool charge(const QString &text)
    {
        // A QString and its list slot cost about this beyond their characters.
        return charge(32 + 2 * qint64(text.size()));
    }
    bool allows(qint64 more) const { return m_used + more <= m_limit; }

private:
    qint64 m_limit;
    qint64 m_used = 0;
};

constexpr qint64 kCellBytes = sizeof(QVariant);

// Where a reader puts the cells it finds, in file order.
class CellSink
{
public:
    // Stored also covers a blank cell that was passed over. BadPosition and Full end the reading
    // as an error; Stopped ends it early as a success.
    enum Outcome { Stored, BadPosition, Full, Stopped };

    virtual ~CellSink() = default;
    // False when a sheet of this size cannot be taken.
    virtual bool reserve(qint64 rows, qint64 columns) = 0;
    // textCounted: the text was charged to the reader's budget already (a shared string).
    virtual Outcome set(qint64 row, qint64 column, const QVariant &value, bool textCounted) = 0;
    // After the last cell.
    virtual Outcome finish() = 0;
};

// Cells as they are found, turned into padded rows at the end. Blank cells are never stored, so
// the rows and columns end at the last one holding something: formatted but empty rows and
// columns at the edge of a sheet are common and never data.
class Grid : public CellSink
{
public:
    Grid(int maxRows, int maxColumns, MemoryBudget &budget)
        : m_maxRows(maxRows)
        , m_maxColumns(maxColumns)
        , m_budget(budget)
    {
    }

    // Asks for the whole announced area at once, before the first cell is read. Nothing is charged
    // yet: set() charges the slots as it allocates them. The .xlsx reader does not call this and
    // relies on set() and finish() alone.
    bool reserve(qint64 rows, qint64 columns) override { return m_budget.allows(rows * columns * kCellBytes); }

    Outcome set(qint64 row, qint64 column, const QVariant &value, bool textCounted) override
    {
        // Tested before any resize, because the position comes from the file and would decide how
        // much is allocated.
        if (row < 0 || column < 0 || row >= m_maxRows || column >= m_maxColumns)
            return BadPosition;
        if (isBlank(value))
            return Stored;
        // A shared string is in memory once however many cells refer to it, so its text is not
        // charged again here.
        if (!textCounted && value.typeId() == QMetaType::QString && !m_budget.charge(value.toString()))
            return Full;
        // Rows skipped by the file are added empty, so an index in the result stays the row in the
        // sheet. Row 4 after row 1 charges for three lists.
        if (row >= m_rows.size()) {
            if (!m_budget.charge((row + 1 - m_rows.size()) * qint64(sizeof(QVariantList))))
                return Full;
            m_rows.resize(row + 1);
        }
        QVariantList &cells = m_rows[row];
        if (column >= cells.size()) {
            // Counted before it is allocated: one far cell per row would otherwise fill memory.
            m_allocated += column + 1 - cells.size();
            if (!m_budget.charge((column + 1 - cells.size()) * kCellBytes))
                return Full;
            cells.resize(column + 1);
        }
        cells[column] = value;
        m_width = std::max(m_width, int(column) + 1);
        return Stored;
    }

    // Checks the padding before take() allocates it. With 1000 rows, one of 50 cells and the
    // others of one, 1049 slots exist and 50000 are needed, so 48951 more must fit the limit.
    Outcome finish() override
    {
        return m_budget.allows((qint64(m_rows.size()) * m_width - m_allocated) * kCellBytes) ? Stored : Full;
    }

    // Gives the rows away, each padded to the common width with invalid values, and leaves the
    // grid empty. To be called once, after finish() has agreed to the padding.
    QList<QVariantList> take()
    {
        for (QVariantList &cells : m_rows)
            cells.resize(m_width);
        return std::move(m_rows);
    }

private:
    int m_maxRows;
    int m_maxColumns;
    MemoryBudget &m_budget;
    qint64 m_allocated = 0;
    int m_width = 0;
    QList<QVariantList> m_rows;
};

// Cells gathered into one row at a time, handed on as the next row begins.
class RowStream : public CellSink
{
public:
    // Keeps a reference to the handler, not a copy; it must outlive the stream.
    RowStream(int maxRows, int maxColumns, const SheetRowHandler &onRow)
        : m_maxRows(maxRows)
        , m_maxColumns(maxColumns)
        , m_onRow(onRow)
    {
    }

    bool reserve(qint64, qint64) override { return true; }

    Outcome set(qint64 row, qint64 column, const QVariant &value, bool) override
    {
        if (row < 0 || column < 0 || row >= m_maxRows || column >= m_maxColumns)
            return BadPosition;
        // A cell of another row means the row in progress is complete. It is handed on before the
        // new cell is stored, and a handler that returns false stops the reading here.
        if (row != m_row) {
            if (flush() == Stopped)
                return Stopped;
            m_row = row;
        }
        // Empty text is a value here, unlike readSheet's, as a copy read back needs it.
        if (value.isNull() || !value.isValid())
            return Stored;
        // Gaps are filled with invalid values; the row ends at its last non-null cell and is not
        // padded to the width of others.
        if (column >= m_cells.size())
            m_cells.resize(column + 1);
        m_cells[column] = value;
        return Stored;
    }

    Outcome finish() override { return flush(); }

private:
    // Hands the gathered row to the handler under its 0-based number. Rows without a value are not
    // reported, so numbers may jump. Clearing the cells keeps finish() from delivering a row
    // twice.
    Outcome flush()
    {
        if (m_cells.isEmpty())
            return Stored;
        const bool more = m_onRow(int(m_row), m_cells);
        m_cells.clear();
        return more ? Stored : Stopped;
    }

    int m_maxRows;
    int m_maxColumns;
    const SheetRowHandler &m_onRow;
    qint64 m_row = -1;
    QVariantList m_cells;
};

QString sheetNotFound(const QString &sheetName, const QStringList &names)
{
    return QStringLiteral("工作簿中没有名为“%1”的工作表（现有：%2）").arg(sheetName, names.join(QStringLiteral("、")));
}

// The index of the wanted sheet, or -1. No name picks the first sheet. An exact match is preferred
// over one that differs only in case or in blanks around the wanted name.
int pickSheet(const QStringList &names, const QString &sheetName)
{
    if (names.isEmpty())
        return -1;
    if (sheetName.isEmpty())
        return 0;
    if (const int exact = int(names.indexOf(sheetName)); exact >= 0)
        return exact;
    // Excel treats sheet names case-insensitively.
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(sheetName.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// --- .xls through freexl

class FreexlHandle
{
public:
    // Closes the file on each way out of readXls(), which has many early returns.
    ~FreexlHandle()
    {
        if (m_handle)
            freexl_close(m_handle);
    }
    const void **out() { return &m_handle; }
    const void *get() const { return m_handle; }

private:
    const void *m_handle = nullptr;
};

QString freexlError(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("文件不存在或无法读取");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("内存不足");
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET:
        return QStringLiteral("文件的字符集无法识别");
    default:
        return QStringLiteral("文件已损坏或格式不受支持（错误码%1）").arg(code);
    }
}

// False with error set on failure; true also when the sink stopped the reading.
bool readXls(const QString &path, const QString &sheetName, const SheetLimits &limits, QString &error, CellSink &sink)
{
    FreexlHandle xls;
    int rc = freexl_open(QFile::encodeName(path).constData(), xls.out());
    if (rc != FREEXL_OK) {
        error = freexlError(rc);
        return false;
    }
    unsigned int info = 0;
    // Asked before the sheets are, so that a protected file gets a message of its own and not a
    // general error code.
    if (freexl_get_info(xls.get(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        error = QStringLiteral("文件设有密码保护，请先在Excel中取消密码");
        return false;
    }
    unsigned int sheetCount = 0;
    if ((rc = freexl_get_info(xls.get(), FREEXL_BIFF_SHEET_COUNT, &sheetCount)) != FREEXL_OK) {
        error = freexlError(rc);
        return false;
    }
    QStringList names;
    for (unsigned int i = 0; i < sheetCount && i < 0xFFFF; ++i) {
        const char *name = nullptr;
        if ((rc = freexl_get_worksheet_name(xls.get(), (unsigned short)i, &name)) != FREEXL_OK) {
            error = freexlError(rc);
            return false;
        }
        names << QString::fromUtf8(name);
    }
    const int index = pickSheet(names, sheetName);
    if (index < 0) {
        error = sheetNotFound(sheetName, names);
        return false;
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if ((rc = freexl_select_active_worksheet(xls.get(), (unsigned short)index)) != FREEXL_OK
        || (rc = freexl_worksheet_dimensions(xls.get(), &rowCount, &columnCount)) != FREEXL_OK) {
        error = freexlError(rc);
        return false;
    }
    // The sheet announces its size, so one too large for the grid is refused before any cell is
    // read.
    if (!sink.reserve(rowCount, columnCount)) {
        error = tooLarge(limits.bytes);
        return false;
    }
    for (unsigned int r = 0; r < rowCount; ++r) {
        for (unsigned short c = 0; c < columnCount; ++c) {
            FreeXL_CellValue cell;
            if ((rc = freexl_get_cell_value(xls.get(), r, c, &cell)) != FREEXL_OK) {
                error = freexlError(rc);
                return false;
            }
            QVariant value;
            switch (cell.type) {
            case FREEXL_CELL_INT:
                value = qlonglong(cell.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                value = numberValue(cell.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT: {
                const QString text = QString::fromUtf8(cell.value.text_value);
                if (text.size() > limits.cellChars) {
                    error = cellTooLong(limits.cellChars);
                    return false;
                }
                value = text;
                break;
            }
            // freexl has already turned serials into text for cells with a date format, so the
            // text is parsed back here.
            case FREEXL_CELL_DATE:
                value = QDate::fromString(QString::fromLatin1(cell.value.text_value), QStringLiteral("yyyy-MM-dd"));
                break;
            case FREEXL_CELL_DATETIME:
                value = QDateTime::fromString(QString::fromLatin1(cell.value.text_value), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
                break;
            case FREEXL_CELL_TIME:
                value = QTime::fromString(QString::fromLatin1(cell.value.text_value), QStringLiteral("hh:mm:ss"));
                break;
            default:
                break;
            }
            switch (sink.set(r, c, value, false)) {
            case CellSink::Stored:
                break;
            case CellSink::Stopped:
                return true;
            case CellSink::BadPosition:
            case CellSink::Full:
                error = tooLarge(limits.bytes);
                return false;
            }
        }
    }
    switch (sink.finish()) {
    case CellSink::Stored:
    case CellSink::Stopped:
        return true;
    default:
        error = tooLarge(limits.bytes);
        return false;
    }
}

// --- .xlsx through QuaZip and QXmlStreamReader

// Excel writes characters XML cannot carry as _xHHHH_ (and a literal "_x" as _x005F_x).
QString unescapeOoxml(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Mirrors escapeOoxml(). Skipping six characters moves past the whole escape, so
        // "_x005F_x0041_" gives "_" and then plain "x0041_", which is not read as a second escape.
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x')
            && text.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// The format's first section decides; quoted text, escapes, fills and colours are not letters.
DateKind classifyFormatCode(const QString &code)
{
    bool year = false, month = false, day = false, hour = false, second = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar ch = code.at(i);
        // Letters in quotes are shown as they are: in 0.0"days" the d, y and s mean nothing.
        if (ch == QLatin1Char('"')) {
            const qsizetype close = code.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0)
                break;
            i = close;
        } else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*')) {
            // After a backslash, an underscore or an asterisk the next character is a literal, a
            // width or a fill, so it is passed over.
            ++i;
        } else if (ch == QLatin1Char('[')) {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0)
                break;
            // A bracket holding one repeated letter h, m or s is elapsed time and sets a time
            // flag; "[Red]" or a locale tag is passed over.
            const QString inner = code.mid(i + 1, close - i - 1).toLower();
            // Elapsed time: [h]:mm:ss.
            if (!inner.isEmpty() && inner.count(inner.at(0)) == inner.size()
                && (inner.at(0) == QLatin1Char('h') || inner.at(0) == QLatin1Char('m') || inner.at(0) == QLatin1Char('s')))
                (inner.at(0) == QLatin1Char('s') ? second : hour) = true;
            i = close;
        } else if (ch == QLatin1Char(';')) {
            break;
        } else {
            switch (ch.toLower().unicode()) {
            case 'y': year = true; break;
            case 'm': month = true; break;
            case 'd': day = true; break;
            case 'h': hour = true; break;
            case 's': second = true; break;
            default: break;
            }
        }
    }
    if (code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return DateKind::None;
    // The letter m is a month or minutes. Next to hours or seconds it is taken as minutes: "mm:ss"
    // is a time, "mmm" alone a date. "yyyy-mm-dd hh:mm" has both sides and is a date with time.
    const bool time = hour || second;
    const bool date = year || day || (month && !time);
    if (date && time)
        return DateKind::DateTime;
    if (date)
        return DateKind::Date;
    if (time)
        return DateKind::Time;
    return DateKind::None;
}

// For format ids whose code the styles part does not spell out. Id 14 is a date and 22 a date with
// time; ids not listed here are plain numbers.
DateKind builtInFormatKind(int id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) || id == 57 || id == 58)
        return DateKind::Date;
    if (id == 22)
        return DateKind::DateTime;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) || id == 55 || id == 56)
        return DateKind::Time;
    return DateKind::None;
}

// Compares the name without its prefix, so "id" finds r:id. An absent attribute gives an empty
// text.
QString attribute(const QXmlStreamReader &xml, QLatin1String name)
{
    for (const QXmlStreamAttribute &a : xml.attributes())
        if (a.name() == name)
            return a.value().toString();
    return {};
}

// The next token; false at the end of the part and on any error, which stream() then reports.
// A read error of the zip entry leaves the reader short of its end for good, so the error, not
// the end, is what stops every loop.
bool advance(QXmlStreamReader &xml)
{
    return !xml.atEnd() && xml.readNext() != QXmlStreamReader::Invalid;
}

// Text of an <si> or <is>: its runs joined, phonetic guides left out. A text longer than a cell
// may hold stops the part with that error.
QString readRichText(QXmlStreamReader &xml, qsizetype maxChars)
{
    QString text;
    // The reader stands just inside the element, so depth 1 is the element itself and the loop
    // ends with its end tag. readElementText() and skipCurrentElement() consume their own end
    // tags, so only other elements, such as runs, count here.
    int depth = 1;
    const auto tooLong = [&] {
        // Raised in the reader itself, so that the loops of the callers end and stream() reports
        // this text as the error.
        xml.raiseError(cellTooLong(maxChars));
        return QString();
    };
    while (depth > 0 && advance(xml)) {
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("t")) {
                text += xml.readElementText();
                // Before the escapes are read, each character may still be one written as seven.
                if (text.size() > maxChars * 7)
                    return tooLong();
            } else if (xml.name() == QLatin1String("rPh") || xml.name() == QLatin1String("phoneticPr")) {
                xml.skipCurrentElement();
            } else {
                ++depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    text = unescapeOoxml(text);
    return text.size() > maxChars ? tooLong() : text;
}

// Passes a zip entry on to the XML reader. The reader holds a whole token (a text, a tag with
// its attributes, a comment) before it reports any of it, so a few kilobytes of hostile zip
// unpacking to one enormous text would be read whole into memory: a token longer than any a
// spreadsheet needs is refused here instead, as is a part larger than its limit. A document
// type declaration is refused too: spreadsheets have none, and it is a token whose inside this
// scan does not follow. A read error of the entry is kept apart from its end.
class XmlSource : public QIODevice
{
public:
    XmlSource(QIODevice &entry, qint64 maxToken, qint64 maxBytes)
        : m_entry(entry)
        , m_maxToken(maxToken)
        , m_maxBytes(maxBytes)
    {
    }

    // The scan keeps its place from byte to byte, so each byte must pass once and in order,
    // without seeking.
    bool isSequential() const override { return true; }
    bool damaged() const { return m_damaged; }
    // Why the entry was refused, or empty.
    QString refusal() const { return m_refusal; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_damaged || !m_refusal.isEmpty())
            return -1;
        const qint64 n = m_entry.read(data, maxSize);
        if (n < 0) {
            m_damaged = true;
            return -1;
        }
        m_total += n;
        if (m_maxBytes >= 0 && m_total > m_maxBytes) {
            m_refusal = QStringLiteral("超过%1MB").arg(m_maxBytes / (1024 * 1024));
            return -1;
        }
        // Scanned before the bytes are handed over, so the reader does not get the block in which
        // a token grows too long.
        for (qint64 i = 0; i < n; ++i) {
            if (!scan(data[i]))
                return -1;
        }
        return n;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class Lexeme { Text, Markup, Quoted, Comment, CData, Instruction };

    // Follows the XML just far enough to know where each token starts and ends.
    bool scan(char c)
    {
        // Bytes of the current token, counted before the state is looked at. In text an opening
        // bracket starts a new count; a quoted value or a comment goes on with that of its markup.
        ++m_run;
        switch (m_lexeme) {
        case Lexeme::Text:
            if (c == '<')
                enter(Lexeme::Markup);
            break;
        case Lexeme::Markup:
            // Its first bytes tell what the markup is, before any quote can occur.
            if (m_run <= 9) {
                // Nine bytes are enough, as the longest opening looked for, the one of CDATA, has
                // nine.
                m_head += c;
                if (m_head == "<?") {
                    enter(Lexeme::Instruction);
                    break;
                }
                if (m_head == "<!--") {
                    enter(Lexeme::Comment);
                    break;
                }
                if (m_head == "<![CDATA[") {
                    enter(Lexeme::CData);
                    break;
                }
                // The third byte settles it: a comment goes on with a dash, CDATA with a square
                // bracket, and anything else after the exclamation mark is a declaration.
                if (m_head.size() == 3 && m_head.startsWith("<!") && c != '-' && c != '[') {
                    m_refusal = QStringLiteral("含有文档类型声明");
                    return false;
                }
            }
            if (c == '"' || c == '\'') {
                // Between quotes a closing bracket does not end the tag, so the state waits for
                // the same quote again; the count goes on over the whole tag.
                m_quote = c;
                m_lexeme = Lexeme::Quoted;
            } else if (c == '>') {
                enter(Lexeme::Text);
            }
            break;
        case Lexeme::Quoted:
            if (c == m_quote)
                m_lexeme = Lexeme::Markup;
            break;
        case Lexeme::Comment:
        case Lexeme::CData:
        case Lexeme::Instruction: {
            // Ends at "-->", "]]>" and "?>".
            const char mark = m_lexeme == Lexeme::Comment ? '-' : m_lexeme == Lexeme::CData ? ']' : '?';
            // At least this many marks in a row must stand before the closing bracket; any other
            // byte sets the count back to 0. Three dashes end a comment as well as two.
            const int needed = m_lexeme == Lexeme::Instruction ? 1 : 2;
            if (c == '>' && m_marks >= needed)
                enter(Lexeme::Text);
            else
                m_marks = c == mark ? m_marks + 1 : 0;
            break;
        }
        }
        if (m_run > m_maxToken) {
            m_refusal = QStringLiteral("有一段内容超过%1KB").arg(m_maxToken / 1024);
            return false;
        }
        return true;
    }

    void enter(Lexeme lexeme)
    {
        m_lexeme = lexeme;
        m_marks = 0;
        // Markup starts at 1 because its opening bracket has been read already; text starts at 0
        // after the closing one. The other states leave the count alone, as they continue a token
        // already begun.
        if (lexeme == Lexeme::Markup) {
            m_run = 1;
            m_head = "<";
        } else if (lexeme == Lexeme::Text) {
            m_run = 0;
        }
    }

    QIODevice &m_entry;
    qint64 m_maxToken;
    qint64 m_maxBytes;
    qint64 m_total = 0;
    Lexeme m_lexeme = Lexeme::Text;
    qint64 m_run = 0;
    QByteArray m_head;
    char m_quote = 0;
    int m_marks = 0;
    bool m_damaged = false;
    QString m_refusal;
};

// Zero-based column of a cell reference ("AB12" -> 27), or -1.
int columnOfReference(const QString &ref)
{
    // Works in base 26 with digits 1 to 26: "AB" is 1 * 26 + 2 = 28, less one gives 27. More than
    // three letters give -1, so the number stays small.
    int column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref.at(i).isLetter(); ++i) {
        const char16_t ch = ref.at(i).toUpper().unicode();
        if (ch < 'A' || ch > 'Z' || i >= 3)
            return -1;
        column = column * 26 + (ch - 'A' + 1);
    }
    return i == 0 ? -1 : column - 1;
}

// No token of a spreadsheet's XML comes near this: a cell's longest text with every character
// escaped is about a third of it.
constexpr qint64 kMaxXmlToken = 1024 * 1024;
// Workbook, relationship and style parts; sheets and shared strings are bounded by what they hold.
constexpr qint64 kMaxSmallPart = 64LL * 1024 * 1024;

// Reads one sheet of one .xlsx file. read() goes from the workbook part, which lists the sheets,
// over its relationships, which name the other parts, to the shared strings and styles, and last
// to the sheet. parse() and stream() open the parts for these steps and turn failures into an
// error text. An object serves for one read(), as strings and styles add up in its lists.
class XlsxReader
{
public:
    XlsxReader(const QString &path, const SheetLimits &limits, MemoryBudget &budget)
        : m_zip(path)
        , m_limits(limits)
        , m_budget(budget)
    {
    }

    // False with error set on failure; true also when the sink stopped the reading.
    bool read(const QString &sheetName, QString &error, CellSink &sink)
    {
        if (!m_zip.open(QuaZip::mdUnzip)) {
            error = QStringLiteral("不是有效的.xlsx文件（无法解压）");
            return false;
        }
        const QString workbookPart = officeDocumentPart();
        // Filled side by side: index i in both lists is the same sheet, in workbook order.
        QStringList names;
        QStringList relationIds;
        bool date1904 = false;
        if (!parse(workbookPart, error, [&](QXmlStreamReader &xml) {
                if (xml.name() == QLatin1String("sheet")) {
                    names << attribute(xml, QLatin1String("name"));
                    relationIds << attribute(xml, QLatin1String("id"));
                } else if (xml.name() == QLatin1String("workbookPr")) {
                    const QString v = attribute(xml, QLatin1String("date1904"));
                    date1904 = v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                }
            }))
            return false;
        const int index = pickSheet(names, sheetName);
        if (index < 0) {
            error = sheetNotFound(sheetName, names);
            return false;
        }

        QHash<QString, QString> targets; // relation id -> part
        QString sharedStringsPart, stylesPart;
        const QString workbookDir = workbookPart.contains(QLatin1Char('/')) ? workbookPart.section(QLatin1Char('/'), 0, -2) : QString();
        const QString relsPart = relationshipsOf(workbookPart);
        if (exists(relsPart)
            && !parse(relsPart, error, [&](QXmlStreamReader &xml) {
                   if (xml.name() != QLatin1String("Relationship"))
                       return;
                   const QString part = resolve(workbookDir, attribute(xml, QLatin1String("Target")));
                   const QString type = attribute(xml, QLatin1String("Type"));
                   targets.insert(attribute(xml, QLatin1String("Id")), part);
                   // Only the end of the type is compared, as the strict and the transitional form
                   // of the format use different prefixes before it.
                   if (type.endsWith(QLatin1String("/sharedStrings")))
                       sharedStringsPart = part;
                   else if (type.endsWith(QLatin1String("/styles")))
                       stylesPart = part;
               }))
            return false;
        // Sheet order and file numbers need not agree, so the relation decides; the numbered name
        // is only the fallback. The second sheet is then looked for in xl/worksheets/sheet2.xml.
        QString sheetPart = targets.value(relationIds.at(index));
        if (sheetPart.isEmpty())
            sheetPart = QStringLiteral("xl/worksheets/sheet%1.xml").arg(index + 1);
        if (sharedStringsPart.isEmpty())
            sharedStringsPart = QStringLiteral("xl/sharedStrings.xml");
        if (stylesPart.isEmpty())
            stylesPart = QStringLiteral("xl/styles.xml");

        // Both parts are optional, but when present they must be read before the sheet: its cells
        // name strings and styles by index.
        if (exists(sharedStringsPart) && !readSharedStrings(sharedStringsPart, error))
            return false;
        if (exists(stylesPart) && !readStyles(stylesPart, error))
            return false;
        if (!exists(sheetPart)) {
            error = QStringLiteral("文件已损坏：缺少工作表“%1”的内容").arg(names.at(index));
            return false;
        }
        return readSheetPart(sheetPart, date1904, error, sink);
    }

private:
    // Not a mere question: setCurrentFile() also makes the part the current entry of the zip,
    // which is what a QuaZipFile opens. The search ignores case.
    bool exists(const QString &part) { return m_zip.setCurrentFile(part, QuaZip::csInsensitive); }

    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". Without a slash the index is -1 and
    // the whole name goes behind "_rels/".
    static QString relationshipsOf(const QString &part)
    {
        const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
        return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
    }

    // A target with a leading slash counts from the root of the package, others from baseDir:
    // "worksheets/sheet1.xml" in "xl" gives "xl/worksheets/sheet1.xml". cleanPath() resolves ".."
    // so that the result matches the names in the zip.
    static QString resolve(const QString &baseDir, const QString &target)
    {
        if (target.startsWith(QLatin1Char('/')))
            return QDir::cleanPath(target.mid(1));
        return QDir::cleanPath(baseDir.isEmpty() ? target : baseDir + QLatin1Char('/') + target);
    }

    // Errors here are dropped: without an answer the usual name is returned, and a missing part is
    // reported when read() opens it.
    QString officeDocumentPart()
    {
        QString part;
        QString ignored;
        if (exists(QStringLiteral("_rels/.rels")))
            parse(QStringLiteral("_rels/.rels"), ignored, [&](QXmlStreamReader &xml) {
                if (xml.name() == QLatin1String("Relationship")
                    && attribute(xml, QLatin1String("Type")).endsWith(QLatin1String("/officeDocument")))
                    part = resolve(QString(), attribute(xml, QLatin1String("Target")));
            });
        return part.isEmpty() ? QStringLiteral("xl/workbook.xml") : part;
    }

    // Calls onStart for every start element of the part; false with error set on failure.
    template<typename OnStart>
    bool parse(const QString &part, QString &error, OnStart onStart)
    {
        return stream(part, error, kMaxSmallPart, [&](QXmlStreamReader &xml) {
            while (advance(xml))
                if (xml.isStartElement())
                    onStart(xml);
            return true;
        });
    }

    // maxBytes < 0: the part's size is not limited.
    template<typename Body>
    bool stream(const QString &part, QString &error, qint64 maxBytes, Body body)
    {
        // Selects the entry as well as testing for it, so nothing may select another part until
        // the file below is open.
        if (!exists(part)) {
            error = QStringLiteral("文件已损坏：缺少%1").arg(part);
            return false;
        }
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("文件已损坏：无法解压%1").arg(part);
            return false;
        }
        XmlSource source(file, kMaxXmlToken, maxBytes);
        source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QXmlStreamReader xml(&source);
        const bool ok = body(xml);
        // The source is asked first: after a refused or failed read the XML reader knows only that
        // its input ended early, and its message would hide the cause.
        if (!source.refusal().isEmpty()) {
            error = QStringLiteral("%1%2，文件已损坏或不是Excel表格").arg(part, source.refusal());
            return false;
        }
        if (source.damaged()) {
            error = QStringLiteral("文件已损坏：解压%1出错").arg(part);
            return false;
        }
        // A body that returns false has already set error.
        if (!ok)
            return false;
        // Raised by the code here through raiseError(), so the text is shown as it is, without a
        // line number.
        if (xml.error() == QXmlStreamReader::CustomError) {
            error = xml.errorString();
            return false;
        }
        if (xml.hasError()) {
            error = QStringLiteral("文件已损坏：%1第%2行：%3").arg(part).arg(xml.lineNumber()).arg(xml.errorString());
            return false;
        }
        // A damaged entry shows only here: closing checks what was read against its checksum.
        file.close();
        if (file.getZipError() != UNZ_OK) {
            error = QStringLiteral("文件已损坏：解压%1出错").arg(part);
            return false;
        }
        return true;
    }

    bool readSharedStrings(const QString &part, QString &error)
    {
        return stream(part, error, -1, [&](QXmlStreamReader &xml) {
            while (advance(xml)) {
                if (!xml.isStartElement() || xml.name() != QLatin1String("si"))
                    continue;
                // An empty item is added as well, because cells refer to strings by their position
                // in this list.
                m_sharedStrings << readRichText(xml, m_limits.cellChars);
                if (!m_budget.charge(m_sharedStrings.constLast()))
                    xml.raiseError(tooLarge(m_limits.bytes));
            }
            return true;
        });
    }

    bool readStyles(const QString &part, QString &error)
    {
        QHash<int, DateKind> customFormats;
        QList<int> cellFormatIds;
        // The styles part has xf elements in other lists too; only those in cellXfs are what cells
        // refer to.
        bool inCellXfs = false;
        return stream(part, error, kMaxSmallPart, [&](QXmlStreamReader &xml) {
            while (advance(xml)) {
                const auto token = xml.tokenType();
                if (token == QXmlStreamReader::StartElement) {
                    if (xml.name() == QLatin1String("numFmt"))
                        customFormats.insert(attribute(xml, QLatin1String("numFmtId")).toInt(),
                                             classifyFormatCode(attribute(xml, QLatin1String("formatCode"))));
                    else if (xml.name() == QLatin1String("cellXfs"))
                        inCellXfs = true;
                    else if (inCellXfs && xml.name() == QLatin1String("xf"))
                        cellFormatIds << attribute(xml, QLatin1String("numFmtId")).toInt();
                } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs")) {
                    inCellXfs = false;
                }
            }
            // Done after the whole part is read, so the order of formats and styles in it does not
            // matter. A code in the file goes before the built-in meaning of its id.
            for (const int id : cellFormatIds)
                m_styleKinds << (customFormats.contains(id) ? customFormats.value(id) : builtInFormatKind(id));
            return true;
        });
    }

    // Walks the rows and cells, gathers each cell's parts, turns them into one value and gives it
    // to the sink. Errors found here are set directly and returned as false; those of the XML
    // reader are left to stream().
    bool readSheetPart(const QString &part, bool date1904, QString &error, CellSink &sink)
    {
        // Set when the sink has had enough. It is kept outside the body because stream() must see
        // that as success, yet finish() must not follow.
        bool stopped = false;
        const auto corrupt = [&](const QString &why) {
            error = QStringLiteral("文件已损坏：%1").arg(why);
            return false;
        };
        const auto refuse = [&](const QString &why) {
            error = why;
            return false;
        };
        const bool ok = stream(part, error, -1, [&](QXmlStreamReader &xml) {
            // Rows and cells may leave out their positions and then follow the one before.
            // Starting at -1 makes the first of them 0.
            qint64 row = -1;
            qint64 column = -1;
            while (advance(xml)) {
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == QLatin1String("row")) {
                    const QString r = attribute(xml, QLatin1String("r"));
                    // Numbers in the file are 1-based: "5" gives 4. A text that is no number gives
                    // 0 and so -1, which the sink rejects.
                    row = r.isEmpty() ? row + 1 : r.toLongLong() - 1;
                    column = -1;
                    continue;
                }
                if (xml.name() != QLatin1String("c"))
                    continue;
                const QString ref = attribute(xml, QLatin1String("r"));
                // Only the letters of the reference are used; the row is that of the enclosing row
                // element. "C7" gives column 2.
                column = ref.isEmpty() ? column + 1 : columnOfReference(ref);
                const QString type = attribute(xml, QLatin1String("t"));
                const QString style = attribute(xml, QLatin1String("s"));
                QString v;
                // Without a value element a shared-string or bool cell stays blank; the empty v
                // alone would read as a bad index or as false.
                bool hasV = false;
                QString inlineText;
                bool hasInline = false;
                // Reads to the end of the cell. Elements other than the value and the inline text,
                // such as the formula, are skipped, so a formula cell gives its stored result.
                while (advance(xml)) {
                    if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                        break;
                    if (!xml.isStartElement())
                        continue;
                    if (xml.name() == QLatin1String("v")) {
                        v = xml.readElementText();
                        hasV = true;
                    } else if (xml.name() == QLatin1String("is")) {
                        inlineText = readRichText(xml, m_limits.cellChars);
                        hasInline = true;
                    } else {
                        xml.skipCurrentElement();
                    }
                }
                // A cell cut short must not reach the sink. The body still returns true, and
                // stream() reports the reader's error.
                if (xml.hasError())
                    break;
                QVariant value;
                if (type == QLatin1String("s")) {
                    if (hasV) {
                        bool isIndex = false;
                        const int index = v.toInt(&isIndex);
                        if (!isIndex || index < 0 || index >= m_sharedStrings.size())
                            return corrupt(QStringLiteral("单元格%1引用的共享字符串不存在").arg(ref));
                        value = m_sharedStrings.at(index);
                    }
                } else if (type == QLatin1String("inlineStr")) {
                    value = hasInline ? inlineText : unescapeOoxml(v);
                } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
                    // Text results of formulas and error cells: "#DIV/0!" comes back as that text.
                    value = unescapeOoxml(v);
                } else if (type == QLatin1String("b")) {
                    if (hasV)
                        value = v.trimmed() == QLatin1String("1") || v.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                } else if (type == QLatin1String("d")) {
                    const QDate day = QDate::fromString(v.trimmed(), Qt::ISODate);
                    value = day.isValid() ? QVariant(day) : QVariant(QDateTime::fromString(v.trimmed(), Qt::ISODateWithMs));
                } else if (hasV && !v.trimmed().isEmpty()) {
                    bool isNumber = false;
                    const double d = v.trimmed().toDouble(&isNumber);
                    if (!isNumber) {
                        value = v;
                    } else {
                        // A cell without a style uses style 0, which may itself be a date format;
                        // a number beyond the list counts as no date format. With a style of kind
                        // Date, 45000 becomes 2023-03-15 in the 1900 system.
                        const int styleIndex = style.isEmpty() ? 0 : style.toInt();
                        const DateKind kind = styleIndex >= 0 && styleIndex < m_styleKinds.size() ? m_styleKinds.at(styleIndex) : DateKind::None;
                        value = kind == DateKind::None ? numberValue(d) : fromSerial(d, kind, date1904);
                    }
                }
                // An empty text cell gives empty text, never the null QString callers take for no value.
                if (value.typeId() == QMetaType::QString && value.toString().isNull())
                    value = QStringLiteral("");
                // Shared strings were counted once as they were read; a cell only refers to one.
                const bool shared = type == QLatin1String("s");
                if (!shared && value.typeId() == QMetaType::QString && value.toString().size() > m_limits.cellChars)
                    return refuse(cellTooLong(m_limits.cellChars));
                switch (sink.set(row, column, value, shared)) {
                case CellSink::Stored:
                    break;
                case CellSink::Stopped:
                    stopped = true;
                    return true;
                case CellSink::BadPosition:
                    return corrupt(QStringLiteral("单元格位置%1无效").arg(ref.isEmpty() ? QStringLiteral("?") : ref));
                case CellSink::Full:
                    return refuse(tooLarge(m_limits.bytes));
                }
            }
            return true;
        });
        if (!ok)
            return false;
        if (stopped)
            return true;
        // The last row has no successor to push it out, so finish() delivers it. A handler that
        // stops at that row is still a success, hence only Full is an error.
        if (sink.finish() == CellSink::Full) {
            error = tooLarge(m_limits.bytes);
            return false;
        }
        return true;
    }

    QuaZip m_zip;
    SheetLimits m_limits;
    MemoryBudget &m_budget;
    QStringList m_sharedStrings;
    QList<DateKind> m_styleKinds;
};

} // namespace

namespace {

// Tells the two formats apart by content and reads into the sink; false with why set on failure.
bool readInto(const QString &path, const QString &sheetName, const SheetLimits &limits, MemoryBudget &budget,
              CellSink &sink, QString &why)
{
    QFile file(path);
    if (!file.exists()) {
        why = QStringLiteral("文件不存在");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("无法打开文件（%1）").arg(file.errorString());
        return false;
    }
    const QByteArray magic = file.read(8);
    // Closed again because both readers open the path themselves.
    file.close();
    if (magic.startsWith("PK\x03\x04"))
        return XlsxReader(path, limits, budget).read(sheetName, why, sink);
    if (magic == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return readXls(path, sheetName, limits, why, sink);
    why = QStringLiteral("不是Excel文件（.xls或.xlsx）");
    return false;
}

} // namespace

// Reads the sheet row by row into onRow. Rows may have been delivered before a failure shows, such
// as a checksum error at the end of the part, so a false result does not mean that onRow was not
// called. A given error text is cleared on success.
bool readSheetRows(const QString &path, const QString &sheetName, const SheetRowHandler &onRow, QString *error,
                   const SheetLimits &limits)
{
    QString why;
    // Only the shared strings stay in memory for the whole sheet.
    MemoryBudget budget(limits.bytes);
    RowStream stream(kXlsxMaxRows, kXlsxMaxColumns, onRow);
    if (!readInto(path, sheetName, limits, budget, stream, why)) {
        if (error)
            *error = QStringLiteral("读取Excel文件%1失败：%2").arg(path, why);
        return false;
    }
    if (error)
        error->clear();
    return true;
}

// Returns the sheet as rows of equal width. A failure and an empty sheet both give an empty list;
// only the error text tells them apart, as it is cleared on success. The error pointer may be
// null.
QList<QVariantList> readSheet(const QString &path, const QString &sheetName, QString *error,
                              const SheetLimits &limits)
{
    QString why;
    MemoryBudget budget(limits.bytes);
    Grid grid(kXlsxMaxRows, kXlsxMaxColumns, budget);
    if (!readInto(path, sheetName, limits, budget, grid, why)) {
        if (error)
            *error = QStringLiteral("读取Excel文件%1失败：%2").arg(path, why);
        return {};
    }
    if (error)
        error->clear();
    return grid.take();
}

// The names were trimmed as they were read, so the wanted one is trimmed too. Of several equal
// names the first is found; -1 means none.
int SheetTable::indexOf(const QString &column) const
{
    const QString wanted = column.trimmed();
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Takes the sheet's first row as column names and the rest as data, so rows.at(0) is the sheet's
// second row. Rows have as many cells as there are columns, since readSheet() pads them. The table
// stays empty after a failure and for an empty sheet.
SheetTable readSheetTable(const QString &path, const QString &sheetName, QString *error)
{
    QList<QVariantList> rows = readSheet(path, sheetName, error);
    SheetTable table;
    if (rows.isEmpty())
        return table;
    for (const QVariant &cell : rows.takeFirst())
        table.columns << cell.toString().trimmed();
    table.rows = std::move(rows);
    return table;
}

} // namespace lumora::files
