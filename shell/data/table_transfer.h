#pragma once

#include "shell/data/table_tick_list.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumora::db {
class Connection;
}

// Moving whole tables of the account set to files in a folder and back.
namespace lumora::shell {

// The file types in the order the dialog offers them.
enum class TransferFormat { Dbf, Xls, Dat };

// GG_TB_ZB in id order, the tables the system declares.
QList<TickTable> TransferTables(const db::Connection &set);

// The folder with one trailing separator.
QString TransferFolder(const QString &folder);
// The file export writes: folder + table + ".dbf", ".xlsx" or ".dat".
QString ExportFileName(const QString &folder, const QString &table, TransferFormat format);
// The file import reads (for Excel the .xlsx, else the .xls); empty when there is none.
QString ImportFileName(const QString &folder, const QString &table, TransferFormat format);

// Why the format cannot hold the table without loss, from its declared columns (and for Excel
// its row count); empty when it can. An undeclared table is refused too.
QString TransferRefusal(const db::Connection &set, const QString &table, TransferFormat format);

// What the format would not bring back as it is in the tables' rows, to be said before the
// export; empty when they hold nothing of the kind. dBASE pads text with blanks, so it loses
// empty text (which comes back as null, except in key columns) and blanks at the end of text.
// A table's rows are searched only for what its format loses. Throws DbError.
QString TransferLoss(const db::Connection &set, const QStringList &tables, TransferFormat format);

// Writes the table's declared columns in key order, one row at a time, to a temporary file that
// then replaces the target; the rows written. Values go as they are stored: numerics with all
// their digits, date-times to the millisecond, text with its blanks and empty text apart from
// null, as far as the format holds them (see TransferLoss). A refused table writes no file. Throws DbError.
qint64 ExportTable(const db::Connection &set, const QString &table, const QString &folder, TransferFormat format);
// Every table's refusal is looked for before the first file is written; `written` hears each
// table's index once its file is in place. The rows written.
qint64 ExportTables(const db::Connection &set, const QStringList &tables, const QString &folder, TransferFormat format,
                    const std::function<void(int)> &written = {});

// The rows a file holds (one pass through it). Throws DbError.
qint64 FileRowCount(const QString &file, TransferFormat format);

struct ImportItem
{
    QString table;
    QString file;
    qint64 fileRows = 0;
    // The rows in the table now: those a replacing import deletes.
    qint64 tableRows = 0;
};

// The tables with a file to import, in the order given, with their counts; a table whose file
// is missing is left out.
QList<ImportItem> PlanImport(const db::Connection &set, const QStringList &tables, const QString &folder,
                             TransferFormat format);

// Appends the file's rows (after deleting the table's when replacing), each value typed by its
// column; a file column the table lacks is skipped, a table column the file lacks takes its
// default. Blank dBASE text is null outside key columns. A value that does not fit names the table, the file's line and the column. Identity
// columns continue past the values imported. Joins the caller's transaction. Throws DbError.
qint64 ImportTable(db::Connection &set, const ImportItem &item, TransferFormat format, bool replace);
// All items in one transaction: on any failure nothing is imported and nothing deleted.
// `imported` hears each item's index once its rows are in. The rows imported.
qint64 ImportTables(db::Connection &set, const QList<ImportItem> &items, TransferFormat format, bool replace,
                    const std::function<void(int)> &imported = {});

} // namespace lumora::shell
