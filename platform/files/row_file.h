#pragma once

#include "platform/db/connection.h"
#include "platform/db/error.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

// Row files: UTF-8 JSON Lines, one object per row keyed by column name. Values are JSON strings,
// numbers, true/false and null; binary data is written as {"base64": "..."}. Dates are strings
// ("yyyy-MM-dd hh:mm:ss", with ".zzz" when there are milliseconds). Blank lines are skipped.
namespace lumora::files {

// A row file that cannot be read, written or loaded. Derives from DbError so that a handler of
// database failures also reports it; what() names the file and, when known, the line.
class RowFileError : public db::DbError
{
public:
    // line is 1-based; 0 when the fault concerns the file as a whole.
    RowFileError(const QString &path, int line, const QString &reason);

    QString path() const { return m_path; }
    int line() const { return m_line; }
    QString reason() const { return m_reason; }

private:
    QString m_path;
    int m_line = 0;
    QString m_reason;
};

// Writes a row file one row at a time. The rows go to a temporary file beside the target, which
// commit() renames over it; a writer dropped uncommitted leaves the old file as it was.
class RowFileWriter
{
public:
    explicit RowFileWriter(const QString &path);
    ~RowFileWriter();
    RowFileWriter(const RowFileWriter &) = delete;
    RowFileWriter &operator=(const RowFileWriter &) = delete;

    void write(const QVariantMap &row);
    // Value i under column i.
    void write(const QStringList &columns, const QVariantList &values);
    void commit();
    qint64 rows() const { return m_rows; }

private:
    QString m_path;
    std::unique_ptr<QSaveFile> m_file;
    QByteArray m_line;
    qint64 m_rows = 0;
};

// Reads a row file one row at a time, in file order.
class RowFileReader
{
public:
    explicit RowFileReader(const QString &path);

    // The next row; false at the end of the file.
    bool next(QVariantMap &row);
    // The 1-based line of the row last given.
    int line() const { return m_line; }
    QString path() const { return m_path; }

private:
    QString m_path;
    QFile m_file;
    int m_line = 0;
};

// Every row of the file, in file order.
QList<QVariantMap> readRowFile(const QString &path);

// Writes the rows, replacing the file only once all of it is written.
void writeRowFile(const QString &path, const QList<QVariantMap> &rows);

// Inserts every row of the file into the table in one transaction and returns how many. Each key
// goes into the table's column of the same name (case-insensitive); keys the table lacks are
// skipped. A row that names no column of the table is an error. On any error nothing is inserted.
// Identity columns are best left out of the rows: PostgreSQL does not move an identity past
// values given explicitly.
int loadRowFile(db::Connection &conn, const QString &table, const QString &path);

} // namespace lumora::files
