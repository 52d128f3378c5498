/*
 * Makes, checks, logs and deletes backup files of an account set. A backup is first written under
 * a temporary name beside its destination, by SQLite's backup API or by pg_dump, and its table
 * list is compared with that of the live set. Only a copy that passes is renamed to its final
 * name, so a failed run does not leave a half-written file there. BackupAccountSet adds an
 * optional second copy and a log row, holding the renames inside the row's transaction. Reasons
 * for the user are thrown as exceptions, and each step that owns a temporary file removes it
 * before passing the exception on.
 */
#include "shell/admin/backup.h"

#include "core/dm.h"
#include "core/session/errors.h"
#include "platform/sys/launcher.h"
#include "platform/sys/program_folder.h"
#include "schema/catalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <future>

#include <fcntl.h>
#include <unistd.h>

namespace lumora::shell {

namespace {

// Being noreturn, this lets callers go straight on after a failed test without a return of their
// own.
[[noreturn]] void fail(const QString &reason)
{
    throw core::BusinessError(reason);
}

// What a backup's temporary name adds to its file name: "." before, ".XXXXXX.part" after.
constexpr int kTemporaryNameExtra = 13;

// A new, empty file (mode 0600) beside `path`, under a name no backup list shows.
QString temporaryBeside(const QString &path)
{
    // The file has to be in the destination's own folder: rename replaces in one step only within
    // one file system and fails across two.
    const QFileInfo info(path);
    RequireFileNameFits(info.absolutePath(), info.fileName());
    QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX.part"));
    // The file must outlive this QTemporaryFile object. From here on the caller owns it and has to
    // rename or remove it.
    file.setAutoRemove(false);
    // An empty name would send a tool's output to its standard output instead of a file.
    if (!file.open() || file.fileName().isEmpty())
        fail(QStringLiteral("无法在[%1]中建立文件：%2").arg(info.absolutePath(), file.errorString()));
    file.close();
    return file.fileName();
}

// Replaces whatever is at `to`, in one step.
void renameOver(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(QStringLiteral("无法建立文件%1：%2").arg(to, QString::fromLocal8Bit(std::strerror(errno))));
}

// The set's pages copied into `temp` by the online backup API, under one read transaction of the
// set: a consistent snapshot while other programs write, without rebuilding every table as VACUUM
// INTO does. The copy needs no journal of its own (it is thrown away when anything fails) and is
// flushed once by the caller.
void copySetPages(const db::Connection &set, const QString &temp)
{
    sqlite3 *source = nullptr;
    sqlite3 *target = nullptr;
    // SQLite usually hands back a handle even when opening fails, so both are closed on each path;
    // closing a null handle does nothing.
    auto closeBoth = [&] {
        sqlite3_close(source);
        sqlite3_close(target);
    };
    if (sqlite3_open_v2(QFile::encodeName(set.params().file).constData(), &source, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK
        || sqlite3_open_v2(QFile::encodeName(temp).constData(), &target, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // The second open runs only if the first succeeded, so a null target means the source
        // failed and holds the message.
        const QString why = QString::fromUtf8(sqlite3_errmsg(target ? target : source));
        closeBoth();
        fail(QStringLiteral("无法打开数据库：%1").arg(why));
    }
    // At least one second is allowed: a setting of 0 gives 1000 ms, a setting of 5 gives 5000 ms.
    sqlite3_busy_timeout(source, qMax(1, set.params().connectTimeoutSec) * 1000);
    sqlite3_exec(target, "pragma journal_mode=off; pragma synchronous=off", nullptr, nullptr, nullptr);
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
    // A page count of -1 copies everything in one step, which keeps the whole copy under a single
    // read transaction. Success is SQLITE_DONE, not SQLITE_OK. When the backup could not start,
    // the reason is on the target connection.
    const int step = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(target);
    sqlite3_backup_finish(backup);
    const QString why = QString::fromUtf8(sqlite3_errstr(step));
    // Both connections are closed before the header is edited below, since that edit writes to the
    // file behind SQLite's back.
    closeBoth();
    if (step != SQLITE_DONE)
        fail(QStringLiteral("备份数据库失败：%1").arg(why));
    // The pages carry the set's WAL marks; a backup file is a plain rollback-journal database.
    if (!MarkRollbackJournal(temp))
        fail(QStringLiteral("备份数据库失败：无法写入文件%1").arg(temp));
}

void writeSqliteCopy(const db::Connection &set, const QString &temp)
{
    // The list is read before the copy starts. A table created in between is merely extra in the
    // copy, and extra tables are accepted.
    const QStringList tables = SetTableNames(set);
    copySetPages(set, temp);
    // Flushing to the disk and checking the cached pages do not wait for each other. The
    // descriptor stays open until the check's connection is gone: closing it would drop that
    // connection's file locks.
    const int fd = ::open(QFile::encodeName(temp).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("无法写入文件%1：%2").arg(temp, QString::fromLocal8Bit(std::strerror(errno))));
    // errno belongs to a thread, so the task returns its value instead of leaving it for the
    // caller to read. The async policy makes the flush start at once; a deferred task would wait
    // until get().
    auto synced = std::async(std::launch::async, [fd] { return ::fsync(fd) == 0 ? 0 : errno; });
    try {
        SqliteFileReader copy(temp);
        copy.requireSound();
        RequireTables(tables, copy.tableNames(), temp);
    } catch (...) {
        // The flush may still be using the descriptor, so it has to finish before the close.
        synced.wait();
        ::close(fd);
        throw;
    }
    const int error = synced.get();
    ::close(fd);
    if (error != 0)
        fail(QStringLiteral("无法写入文件%1：%2").arg(temp, QString::fromLocal8Bit(std::strerror(error))));
}

void writeServerCopy(const db::Connection &set, const QString &temp, const ServerTools &tools)
{
    const QStringList tables = SetTableNames(set);
    const db::ConnectionParams &p = set.params();
    QStringList args = ServerToolArguments(p, p.database);
    // The custom format is what pg_restore can list; a plain SQL dump would make the check below
    // fail.
    args << QStringLiteral("--format=custom") << QStringLiteral("--file=") + temp;
    RunServerTool(tools.pgDump, args, p.password, tools);
    // Listing reads only the archive's table of contents and needs no server, hence the empty
    // password.
    const QString listing = RunServerTool(tools.pgRestore, {QStringLiteral("--list"), temp}, QString(), tools);
    RequireTables(tables, DumpedTables(listing), temp);
}

// The checked copy under a temporary name beside `path`; nothing is left when it fails.
QString writeCheckedCopy(const db::Connection &set, const QString &path, const ServerTools &tools)
{
    // On success the caller takes over the temporary file and must rename or remove it.
    const QString temp = temporaryBeside(path);
    try {
        if (set.dialect().isSQLite())
            writeSqliteCopy(set, temp);
        else
            writeServerCopy(set, temp, tools);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    return temp;
}

} // namespace

// The object's address makes the connection name unique among living readers, and the destructor
// finds the connection by that name. The shown name lets messages speak of another file than the
// one actually read.
SqliteFileReader::SqliteFileReader(const QString &file, const QString &shownName)
    : m_name(QStringLiteral("lumora-read-%1").arg(quintptr(this), 0, 16)), m_shown(shownName.isEmpty() ? file : shownName)
{
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly))
        fail(QStringLiteral("无法读取文件%1").arg(m_shown));
    // SQLite looks at the header only on its first real read, so a foreign file would otherwise
    // open without complaint and fail later. The length is given because the sixteenth byte is a
    // zero.
    if (probe.read(16) != QByteArray("SQLite format 3\0", 16))
        fail(QStringLiteral("文件%1不是SQLite数据库").arg(m_shown));
    probe.close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(file);
    // Read-only: no journal is changed and nothing is written beside the file.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        fail(QStringLiteral("无法打开数据库文件%1：%2").arg(m_shown, db.lastError().text()));
}

SqliteFileReader::~SqliteFileReader()
{
    {
        // The handle must be gone before removeDatabase, or Qt warns that the connection is still
        // in use; the inner block sees to that. Passing false avoids reopening a closed
        // connection.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

// Values are bound by position. Any failure to prepare or run is reported as a damaged file, so
// the SQL passed in must itself be correct.
QSqlQuery SqliteFileReader::query(const QString &sql, const QVariantList &params) const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        failDamaged(q.lastError().text());
    for (const QVariant &v : params)
        q.addBindValue(v);
    if (!q.exec())
        failDamaged(q.lastError().text());
    return q;
}

// The engine's own words, in English, are only the detail of the reason.
void SqliteFileReader::failDamaged(const QString &detail) const
{
    fail(QStringLiteral("数据库文件%1已损坏或不完整。\n详细信息：%2").arg(m_shown, detail));
}

void SqliteFileReader::requireOk(const char *pragma) const
{
    QSqlQuery q = query(QStringLiteral("pragma ") + QLatin1String(pragma));
    QStringList faults;
    // The first few faults say enough.
    while (q.next() && faults.size() < 5)
        faults << q.value(0).toString();
    // A sound file gives exactly one row, "ok". Comparing the whole list makes an empty result
    // count as damage too.
    if (faults != QStringList{QStringLiteral("ok")})
        failDamaged(faults.join(QLatin1Char('\n')));
}

void SqliteFileReader::requireSound() const
{
    // quick_check leaves out comparing index contents with their tables, so it is much faster than
    // integrity_check; a fresh backup is checked this way.
    requireOk("quick_check");
}

void SqliteFileReader::requireIntact() const
{
    requireOk("integrity_check");
}

QStringList SqliteFileReader::tableNames() const
{
    QStringList tables;
    // In LIKE an underscore matches any character, so it is escaped to exclude just SQLite's own
    // sqlite_ tables.
    QSqlQuery q = query(QStringLiteral("select name from sqlite_master where type='table' and name not like 'sqlite!_%' "
                                       "escape '!'"));
    while (q.next())
        tables << q.value(0).toString().toLower();
    return tables;
}

// Names are compared exactly, so both lists must be in lower case, as the functions here that
// collect table names return them.
void RequireTables(const QStringList &wanted, const QStringList &present, const QString &file)
{
    const QSet<QString> have(present.cbegin(), present.cend());
    QStringList missing;
    for (const QString &table : wanted)
        if (!have.contains(table))
            missing << table.toUpper();
    if (missing.isEmpty())
        return;
    // A foreign file misses most of them: the first few name it well enough.
    constexpr qsizetype kNamed = 5;
    QString names = missing.mid(0, kNamed).join(QStringLiteral("、"));
    // The number is the total, not the remainder: with 7 tables missing, five names are followed
    // by 等7个.
    if (missing.size() > kNamed)
        names += QStringLiteral("等%1个").arg(missing.size());
    fail(QStringLiteral("备份文件%1中缺少数据表%2").arg(file, names));
}

void RequireFileNameFits(const QString &folder, const QString &name)
{
    const QByteArray encodedFolder = QFile::encodeName(folder);
    // The limit belongs to the file system of the folder. pathconf gives -1 when it has no answer,
    // and the system constant is used then.
    long nameMax = ::pathconf(encodedFolder.constData(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    // The limit counts encoded bytes, not characters. With a limit of 255 the name may take 242
    // bytes, and a Chinese character takes three of them in UTF-8.
    if (QFile::encodeName(name).size() + kTemporaryNameExtra > nameMax)
        fail(QStringLiteral("备份文件名称太长，请改短一些！"));
}

bool MarkRollbackJournal(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(18))
        return false;
    // Offsets 18 and 19 of the SQLite header are the write and read versions, 2 for WAL and 1 for
    // a rollback journal. Any other pair is left alone and counts as success.
    if (f.read(2) != QByteArray("\x02\x02", 2))
        return true;
    // Reading moved the position to 20, so it is set back before writing.
    return f.seek(18) && f.write(QByteArray("\x01\x01", 2)) == 2 && f.flush();
}

// The tables whose rows a custom-format dump holds, lower-cased.
QStringList DumpedTables(const QString &listing)
{
    // A listing line such as "3456; 0 16389 TABLE DATA public gg_czy postgres" yields gg_czy.
    // Plain TABLE entries do not match, so a table dumped without its data entry counts as
    // missing.
    static const QRegularExpression entry(QStringLiteral("^\\d+; \\d+ \\d+ TABLE DATA \\S+ (\\S+) "),
                                          QRegularExpression::MultilineOption);
    QStringList tables;
    for (auto it = entry.globalMatch(listing); it.hasNext();)
        tables << it.next().captured(1).toLower();
    return tables;
}

ServerTools ConfiguredServerTools()
{
    ServerTools tools;
    if (core::FormDM && core::FormDM->DefaultIni) {
        const ini::IniFile &ini = *core::FormDM->DefaultIni;
        // The struct's current value is passed as the default, so a missing setting keeps the
        // built-in program name.
        tools.pgDump = ini.ReadString(QStringLiteral("Programs"), QStringLiteral("PgDump"), tools.pgDump);
        tools.pgRestore = ini.ReadString(QStringLiteral("Programs"), QStringLiteral("PgRestore"), tools.pgRestore);
    }
    return tools;
}

// The time goes down to the minute, so two backups of a set within one minute get the same name,
// and the later one replaces the earlier in the same folder.
QString BackupFileName(const QString &setName, const QDateTime &serverTime)
{
    return core::PlainPathName(setName) + QLatin1Char('(') + serverTime.toString(QStringLiteral("yyyyMMddhhmm"))
           + QStringLiteral(").bak");
}

QString DefaultBackupFolder()
{
    return sys::programPath(QStringLiteral("backup/"));
}

QString BackupAccountSet(db::Connection &set, const BackupRequest &request, const ServerTools &tools)
{
    const QString name = request.fileName.trimmed();
    if (name.isEmpty() || name != core::PlainPathName(name))
        fail(QStringLiteral("备份文件名称[%1]不合法！").arg(request.fileName));
    // The main folder must already exist, whereas the folder for the second copy is created when
    // needed.
    if (!QFileInfo(request.folder).isDir())
        fail(QStringLiteral("备份文件存放位置[") + request.folder + QStringLiteral("]不存在。"));
    // Before any tool runs: pg_dump given no usable file would write to its standard output.
    RequireFileNameFits(request.folder, name);
    if (!request.copyFolder.isEmpty())
        RequireFileNameFits(request.copyFolder, name);
    const QString path = QDir(request.folder).absoluteFilePath(name);
    // The log keeps the whole path.
    const int logWidth = schema::columnInfo(QStringLiteral("GG_LOG_BF"), QStringLiteral("BF_FILE")).width;
    // A width of zero or less sets no limit. Checking here avoids a long copy that the log row
    // could not record.
    if (logWidth > 0 && path.size() > logWidth)
        fail(QStringLiteral("备份文件的路径太长（最多%1个字符），请改短一些！").arg(logWidth));
    const QString temp = writeCheckedCopy(set, path, tools);
    QString copyPath, copyTemp;
    try {
        if (!request.copyFolder.isEmpty()) {
            QDir().mkpath(request.copyFolder);
            copyPath = QDir(request.copyFolder).absoluteFilePath(name);
            copyTemp = temporaryBeside(copyPath);
            // QFile::copy refuses to overwrite, so the empty placeholder is removed and just its
            // unused name is kept.
            QFile::remove(copyTemp);
            if (!QFile::copy(temp, copyTemp))
                fail(QStringLiteral("无法复制备份文件到%1").arg(copyPath));
        }
        // The row and the file come together: a failed rename writes no row.
        db::Transaction tx(set);
        // The copy was taken before this row is inserted, so a backup does not contain its own log
        // entry.
        LogBackup(set, path, request.computer, request.operatorCode);
        renameOver(temp, path);
        if (!copyTemp.isEmpty())
            renameOver(copyTemp, copyPath);
        tx.commit();
    } catch (...) {
        QFile::remove(temp);
        if (!copyTemp.isEmpty())
            QFile::remove(copyTemp);
        throw;
    }
    return path;
}

// Makes the same checked copy as BackupAccountSet but writes no log row and checks no path width.
void WriteBackupFile(const db::Connection &set, const QString &path, const ServerTools &tools)
{
    const QString temp = writeCheckedCopy(set, path, tools);
    try {
        renameOver(temp, path);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

void LogBackup(const db::Connection &set, const QString &path, const QString &computer, const QString &operatorCode,
               const QDateTime &when)
{
    // No transaction is opened here; BackupAccountSet calls this inside its own, so the row stands
    // or falls with the renames.
    set.execute(QStringLiteral("insert into GG_LOG_BF (BF_TIME,BF_FILE,JQH,CZY,XZ) values (?,?,?,?,?)"),
                {when, path, computer, operatorCode, QStringLiteral("F")});
}

// Files go first, then the rows of the removed files in one transaction. If that transaction
// fails, a repeat works, because a file already gone counts as deleted. The result lists the paths
// whose rows stay.
QStringList DeleteBackups(const db::Connection &set, const QVariantList &ids)
{
    QStringList kept;
    QVariantList gone;
    for (const QVariant &id : ids) {
        const QString file = set.scalar(QStringLiteral("select BF_FILE from GG_LOG_BF where ID=?"), {id}).toString();
        const bool backupFile = file.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive);
        // Only paths ending in .bak are ever deleted. An unknown ID gives an empty path, which
        // fails that test and is returned as kept.
        if (!backupFile || (QFileInfo::exists(file) && !QFile::remove(file))) {
            kept << file;
            continue;
        }
        gone << id;
    }
    db::Transaction tx(const_cast<db::Connection &>(set));
    for (const QVariant &id : gone)
        set.execute(QStringLiteral("delete from GG_LOG_BF where ID=?"), {id});
    tx.commit();
    return kept;
}

QStringList SetTableNames(const db::Connection &set)
{
    // On the server only the connection's current schema is listed, so tables in other schemas are
    // not demanded of a backup.
    const QString sql = set.dialect().isSQLite()
                            ? QStringLiteral("select name from sqlite_master where type='table' "
                                             "and name not like 'sqlite!_%' escape '!'")
                            : QStringLiteral("select tablename from pg_tables where schemaname=current_schema()");
    QStringList tables;
    QSqlQuery q = set.query(sql);
    while (q.next())
        tables << q.value(0).toString().toLower();
    return tables;
}

QStringList ServerToolArguments(const db::ConnectionParams &params, const QString &database)
{
    QStringList args;
    if (!params.host.isEmpty())
        args << QStringLiteral("--host=") + params.host;
    args << QStringLiteral("--port=%1").arg(params.port);
    if (!params.user.isEmpty())
        args << QStringLiteral("--username=") + params.user;
    // Without a console nobody could answer a prompt, so --no-password makes the tool fail at once
    // if a password is missing.
    args << QStringLiteral("--no-password") << QStringLiteral("--dbname=") + database;
    return args;
}

QString RunServerTool(const QString &program, const QStringList &args, const QString &password,
                      const ServerTools &tools)
{
    sys::RunOptions options;
    options.timeoutMs = tools.timeoutMs;
    options.cancelled = tools.cancelled;
    options.userInput = tools.userInput;
    // The password travels in the environment because command-line arguments show up in process
    // listings.
    if (!password.isEmpty())
        options.environment.insert(QStringLiteral("PGPASSWORD"), password);
    options.environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("15"));
    QString output, error;
    const int code = sys::runAndWait(program, args, options, &output, &error);
    if (code != 0) {
        // The tool's own error text is preferred. If it wrote none, the message names the program
        // and the code it returned.
        const QString why = error.trimmed();
        const QString text = why.isEmpty() ? QStringLiteral("程序“%1”运行失败（返回%2）").arg(program).arg(code) : why;
        // A positive code is passed on in ServerToolError so that callers can tell it apart; a
        // negative one becomes an ordinary business error.
        if (code > 0)
            throw ServerToolError(text, code);
        fail(text);
    }
    return output;
}

} // namespace lumora::shell
