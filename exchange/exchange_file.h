#pragma once

#include "platform/db/connection.h"
#include "schema/table.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <memory>

class QTemporaryDir;
#include <stdexcept>

namespace lumora::exchange {

// The two exchange files: base data down from the head office, business data up from a store.
enum class FileKind { BaseData = 1, BusinessData = 2 };

// Version of the file layout; a receiver refuses any other.
inline constexpr int kFileFormat = 1;

// What the sender states about the file. It travels in the file's JK_MANIFEST (item, value) and
// JK_ROWS (table, rows) tables and is covered by the digest.
struct Manifest
{
    FileKind kind = FileKind::BusinessData;
    int format = kFileFormat;
    int senderKind = 0;  // the sender's account-set kind: 0 head office
    QString department;  // the sender's department (a store's own code)
    QString accountSet;  // the sender's account-set name
    QDate from, to;      // the business dates sent; empty for base data
    QDateTime written;
    QMap<QString, qint64> rows; // rows per table; filled by the writer
};

// The manifest of a file this session sends: its kind, department and set; no range.
Manifest SenderManifest(FileKind kind);

// Messages of a refused file.
QString DamagedFileMessage();  // "[接收数据文件]已损坏或被修改，不能接收！"
QString NoExchangeKeyMessage(); // "[交换密钥]还没有配置！"
QString NotThisStoreMessage(const QString &label); // "<" + label + "> 上传数据文件不属于该门店！"

// A refusal with the text to show or log.
class ExchangeError : public std::runtime_error
{
public:
    explicit ExchangeError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The 32-byte digest key of a typed exchange key; empty for an empty passphrase.
QByteArray ExchangeKeyFromPassphrase(const QString &passphrase);
// The key of Default.ini [JK] ExchangeKey; empty when none is configured.
QByteArray ConfiguredExchangeKey();
// A fresh random key, for a file that never leaves this process (the link's temporary files).
QByteArray TemporaryExchangeKey();
// A folder of its own for such a file ("<prefix>-XXXXXX" in the temporary folder, else beside the
// program), removed with everything in it; null when neither can be made.
std::unique_ptr<QTemporaryDir> TemporaryExchangeFolder(const QString &prefix);

// Writes an exchange file: an SQLite database in rollback-journal mode, its tables created from
// the declarations, filled under a temporary name beside `path` and renamed over it only by
// finish(). A writer dropped unfinished removes its temporary file and leaves `path` as it was.
// Failures throw db::DbError; an empty key throws ExchangeError(NoExchangeKeyMessage()).
class ExchangeFileWriter
{
public:
    ExchangeFileWriter(const QString &path, Manifest manifest, const QByteArray &key);
    ~ExchangeFileWriter();
    ExchangeFileWriter(const ExchangeFileWriter &) = delete;
    ExchangeFileWriter &operator=(const ExchangeFileWriter &) = delete;

    // Creates the declared table in the file (once; an empty table is sent as such).
    void createTable(const schema::Table &table);
    // Copies the rows of the source's namesake table, by the row copy rule: every declared
    // column the source has. `where` is a condition the caller writes with bound values, empty for
    // every row. Creates the table first. -1 when the source has no such table (nothing created).
    qint64 copyRows(const schema::Table &table, const db::Connection &source, const QString &where = {},
                    const QVariantList &params = {});
    // The file's connection, for rows the caller writes itself into created tables.
    db::Connection &connection() { return *m_file; }

    // Counts the rows, writes the manifest and the digest, closes the file and renames it over
    // the path.
    void finish();

private:
    QString m_path;
    QString m_temporary;
    Manifest m_manifest;
    QByteArray m_key;
    std::unique_ptr<db::Connection> m_file;
    std::unique_ptr<db::Transaction> m_transaction;
    QStringList m_tables;
    bool m_finished = false;
};

// A received exchange file, checked before anything reads its rows: opened read-only with the
// schema untrusted, quick_check, no views or triggers, nothing but the manifest's tables (each
// a declared table with the stated row count), the stated kind and format, and the digest under
// the key. Names used in SQL come from the declarations only.
class ReceivedFile
{
public:
    // Null with `error` set when the file is refused: NoExchangeKeyMessage() for an empty key,
    // DamagedFileMessage() for anything cut short, changed, of another kind or another key (and for
    // a missing file: callers that name it check first).
    static std::unique_ptr<ReceivedFile> open(const QString &path, FileKind expected, const QByteArray &key,
                                              QString &error);

    const Manifest &manifest() const { return m_manifest; }
    // Whether the file carries the table (case-insensitive); a table it lacks is no error.
    bool hasTable(const QString &table) const;
    // Read-only.
    db::Connection &connection() { return *m_file; }

private:
    ReceivedFile() = default;
    Manifest m_manifest;
    std::unique_ptr<db::Connection> m_file;
};

// Whether `department` is the store or a department under it in the receiving set's BM_BM.
bool DepartmentWithin(const db::Connection &connection, const QString &department, const QString &store);

// A store's business-data file at the head office: open() and the department check, which
// refuses with NotThisStoreMessage(label).
std::unique_ptr<ReceivedFile> OpenStoreFile(const db::Connection &headOffice, const QString &path,
                                            const QString &storeCode, const QString &label,
                                            const QByteArray &key, QString &error);

} // namespace lumora::exchange
