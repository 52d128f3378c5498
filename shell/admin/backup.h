#pragma once

#include "core/session/errors.h"
#include "platform/db/connection.h"

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// Backups of the account set that is logged in, without widgets: the backup dialog, the exit
// question, the restore's safety copy and the benchmark all write them through here.
//
// A backup is written beside its final name under a temporary one, checked, and only then renamed
// over the final name, so a same-minute file is replaced by a complete one or not at all. SQLite
// sets are copied page by page through the online backup API (a consistent snapshot while other
// programs write), PostgreSQL sets with pg_dump in its custom format; both write on this computer.
namespace lumora::shell {

// The outside programs of server backups and how a call waits for them.
struct ServerTools
{
    QString pgDump = QStringLiteral("pg_dump");
    QString pgRestore = QStringLiteral("pg_restore");
    // Asked while a program runs; true ends it and the backup or restore fails as cancelled.
    std::function<bool()> cancelled;
    // A cancel button of the calling dialog stays usable meanwhile.
    bool userInput = false;
    // A copy of a large set takes long, but never forever.
    int timeoutMs = 4 * 60 * 60 * 1000;
};
// Default.ini [Programs] PgDump and PgRestore, else the programs on PATH.
ServerTools ConfiguredServerTools();

// AccountSetName + "(" + the minute "yyyyMMddhhmm" + ").bak", the name made fit for a file.
QString BackupFileName(const QString &setName, const QDateTime &serverTime);
// The program folder's backup/.
QString DefaultBackupFolder();

struct BackupRequest
{
    QString folder;   // an existing folder
    QString fileName; // BackupFileName, as the user may have edited it
    QString computer; // JQH of the log row
    QString operatorCode;
    // Not empty: the file is also copied there (a server backup kept on this computer too).
    QString copyFolder;
};

// "备份[&B]": the backup file, checked and in place, and its GG_LOG_BF row, or nothing new at all.
// Returns the file's path. Throws core::BusinessError or db::DbError with the reason; an older
// file of the same name is then left as it was.
QString BackupAccountSet(db::Connection &set, const BackupRequest &request, const ServerTools &tools = {});

// A checked backup of the set at `path` (replacing a file there only when complete), without a
// log row. Throws as BackupAccountSet.
void WriteBackupFile(const db::Connection &set, const QString &path, const ServerTools &tools = {});

// Appends the GG_LOG_BF row of a backup file.
void LogBackup(const db::Connection &set, const QString &path, const QString &computer,
               const QString &operatorCode, const QDateTime &when = QDateTime::currentDateTime());

// "删除备份日志及文件[&D]" for the log rows with these IDs: each file is removed, then the rows of
// the files that went (or were gone already) leave the log in one transaction. Only ".bak" files
// are removed; the file names that could not go are returned and their rows stay.
QStringList DeleteBackups(const db::Connection &set, const QVariantList &ids);

// A SQLite file opened read-only, so that checking a backup changes nothing in or beside it.
// Throws core::BusinessError when the file is no SQLite database or cannot be opened. Messages
// name `shownName` (a scratch copy's original), else the file.
class SqliteFileReader
{
public:
    explicit SqliteFileReader(const QString &file, const QString &shownName = {});
    ~SqliteFileReader();
    SqliteFileReader(const SqliteFileReader &) = delete;
    SqliteFileReader &operator=(const SqliteFileReader &) = delete;

    // Throws BusinessError ("数据库文件…已损坏或不完整", the engine's text as its detail) when the
    // statement fails.
    QSqlQuery query(const QString &sql, const QVariantList &params = {}) const;
    // quick_check answers "ok", else BusinessError.
    void requireSound() const;
    // The whole integrity_check (every page, row and index) answers "ok", else BusinessError.
    void requireIntact() const;
    QStringList tableNames() const;

private:
    void requireOk(const char *pragma) const;
    [[noreturn]] void failDamaged(const QString &detail) const;

    QString m_name;
    QString m_shown;
};

// Throws BusinessError naming `file` and the tables of `wanted` (lower-cased) missing in `present`.
void RequireTables(const QStringList &wanted, const QStringList &present, const QString &file);

// Throws BusinessError when `name` cannot be a file in `folder`: longer than the file system takes,
// with room for the temporary name a backup is first written under.
void RequireFileNameFits(const QString &folder, const QString &name);

// Marks a SQLite file as a rollback-journal database (header bytes 18 and 19), so that reading
// it never makes -wal or -shm files beside it. False when it cannot be written.
bool MarkRollbackJournal(const QString &file);

// The tables whose rows a custom-format dump holds (pg_restore --list), lower-cased.
QStringList DumpedTables(const QString &listing);

// The set's own tables, lower-cased.
QStringList SetTableNames(const db::Connection &set);

// pg_dump/pg_restore's connection options for the set's server and database, and the password
// for their environment.
QStringList ServerToolArguments(const db::ConnectionParams &params, const QString &database);
// A tool that ran and ended with an exit code above 0; the message is its own error text.
class ServerToolError : public core::BusinessError
{
public:
    ServerToolError(const QString &text, int exitCode) : core::BusinessError(text), m_exitCode(exitCode) {}
    int exitCode() const { return m_exitCode; }

private:
    int m_exitCode = 0;
};

// Runs one of the tools with the login's password in its environment. Returns its standard
// output. Throws ServerToolError when it ends with an error code, BusinessError when it cannot
// start, crashes, times out or is cancelled.
QString RunServerTool(const QString &program, const QStringList &args, const QString &password,
                      const ServerTools &tools);

} // namespace lumora::shell
