#include "shell/restore.h"

#include "core/printing/print_format.h"
#include "core/session/errors.h"
#include "core/session/version.h"
#include "shell/account_set_builder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>
#include <QThread>

#include <sqlite3.h>

#include <future>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace lumora::shell {

namespace {

[[noreturn]] void fail(const QString &reason)
{
    throw core::BusinessError(reason);
}

QString stamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
}

void refuseNewer(const QString &softVersion)
{
    if (BackupIsNewer(softVersion))
        fail(QStringLiteral("备份文件的账套版本[%1]高于当前程序版本[%2]，请先升级程序！")
                 .arg(softVersion, QLatin1String(core::ProgramVersion)));
}

// ---- SQLite ---------------------------------------------------------------------------------

// The chosen file copied into a new private file beside the set.
QString copyBesideSet(const QString &backup, const QString &setFile)
{
    QFile from(backup);
    if (!from.open(QIODevice::ReadOnly))
        fail(QStringLiteral("无法读取备份文件%1：%2").arg(backup, from.errorString()));
    const QFileInfo set(setFile);
    QTemporaryFile to(set.absolutePath() + QStringLiteral("/.") + set.fileName() + QStringLiteral(".XXXXXX.restore"));
    to.setAutoRemove(false);
    if (!to.open())
        fail(QStringLiteral("无法在[%1]中建立文件：%2").arg(set.absolutePath(), to.errorString()));
    const QString copy = to.fileName();
    QByteArray chunk;
    while (!(chunk = from.read(1 << 20)).isEmpty()) {
        if (to.write(chunk) != chunk.size()) {
            const QString why = to.errorString();
            to.close();
            QFile::remove(copy);
            fail(QStringLiteral("无法复制备份文件：%1").arg(why));
        }
    }
    if (!to.flush()) {
        to.close();
        QFile::remove(copy);
        fail(QStringLiteral("无法复制备份文件：%1").arg(to.errorString()));
    }
    to.close();
    return copy;
}

void checkSqliteBackup(const QString &copy, const QString &shownName)
{
    SqliteFileReader reader(copy);
    reader.requireSound();
    if (!reader.tableNames().contains(QStringLiteral("gg_xtbl")))
        fail(QStringLiteral("文件%1不是账套的备份（其中没有账套设置表GG_XTBL）").arg(shownName));
    QSqlQuery row = reader.query(QStringLiteral("select * from GG_XTBL"));
    if (!row.next())
        fail(QStringLiteral("文件%1不是账套的备份（账套设置表GG_XTBL是空的）").arg(shownName));
    const int version = row.record().indexOf(QStringLiteral("SoftVersion"));
    if (version >= 0)
        refuseNewer(row.value(version).toString());
}

QString uniqueSafetyFile(const QString &folder, const QString &setName)
{
    const QString stem = QDir(folder).absoluteFilePath(core::PlainPathName(setName) + QLatin1Char('(') + stamp()
                                                      + QStringLiteral(")恢复前"));
    QString file = stem + QStringLiteral(".bak");
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".bak");
    return file;
}

// The pages of `from` into the set file through the online backup API: one write transaction
// under the set's own lock, waiting for other writers as the set's connections do. All pages but
// the last may be written before the copy is verified: until the last one commits they are an
// open transaction nobody else sees, and giving up rolls them back.
class SetWriter
{
public:
    SetWriter(const QString &from, const QString &setFile, int busyMs)
        : m_setFile(setFile)
    {
        if (sqlite3_open_v2(QFile::encodeName(from).constData(), &m_source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
            || sqlite3_open_v2(QFile::encodeName(setFile).constData(), &m_target, SQLITE_OPEN_READWRITE, nullptr)
                   != SQLITE_OK) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(m_target ? m_target : m_source));
            close();
            fail(QStringLiteral("无法打开数据库：%1").arg(why));
        }
        sqlite3_busy_timeout(m_target, busyMs);
        m_backup = sqlite3_backup_init(m_target, "main", m_source, "main");
        if (!m_backup) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(m_target));
            close();
            fail(why);
        }
    }
    ~SetWriter() { close(); }
    SetWriter(const SetWriter &) = delete;
    SetWriter &operator=(const SetWriter &) = delete;

    // Everything but the last page, uncommitted.
    void writeAllButLast()
    {
        step(1);
        if (const int rest = sqlite3_backup_remaining(m_backup); rest > 1)
            step(rest - 1);
        // The pages went on to the set's WAL. Flushing them now, while the safety backup is still
        // being written, leaves the commit's own flush little to do. Only a head start: the
        // commit flushes all the same, so a failure here is no failure.
        const int fd = ::open(QFile::encodeName(m_setFile + QStringLiteral("-wal")).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    // The rest, and the commit.
    void commit()
    {
        const int rc = sqlite3_backup_step(m_backup, -1);
        if (rc != SQLITE_DONE)
            fail(QStringLiteral("写入账套数据库失败：%1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
        close();
    }

private:
    void step(int pages)
    {
        const int rc = sqlite3_backup_step(m_backup, pages);
        if (rc != SQLITE_OK && rc != SQLITE_DONE)
            fail(QStringLiteral("写入账套数据库失败：%1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
    // Unfinished, the transaction is rolled back.
    void close()
    {
        if (m_backup)
            sqlite3_backup_finish(m_backup);
        m_backup = nullptr;
        sqlite3_close(m_source);
        sqlite3_close(m_target);
        m_source = m_target = nullptr;
    }

    QString m_setFile;
    sqlite3 *m_source = nullptr;
    sqlite3 *m_target = nullptr;
    sqlite3_backup *m_backup = nullptr;
};

RestoreOutcome restoreSqlite(db::Connection &set, const RestoreRequest &request)
{
    const QString setFile = set.params().file;
    const int busyMs = qMax(1, set.params().connectTimeoutSec) * 1000;
    RestoreOutcome outcome;
    QString copy;
    std::optional<SetWriter> writer;
    // The safety copy of the set, the chosen file's copy and check, and the writing of the new
    // pages read different files, so they run side by side; the new pages commit only once all
    // of them are done.
    auto prepared = std::async(std::launch::async, [&] {
        copy = copyBesideSet(request.backupFile, setFile);
        auto checked = std::async(std::launch::async, [&] { checkSqliteBackup(copy, request.backupFile); });
        try {
            writer.emplace(copy, setFile, busyMs);
            writer->writeAllButLast();
        } catch (...) {
            // A refused file says more than a failure beside it.
            checked.get();
            throw;
        }
        checked.get();
    });
    try {
        try {
            QDir().mkpath(request.safetyFolder);
            outcome.safetyCopy = uniqueSafetyFile(request.safetyFolder, request.setName);
            WriteBackupFile(set, outcome.safetyCopy);
        } catch (...) {
            prepared.get();
            throw;
        }
        prepared.get();
        writer->commit();
    } catch (...) {
        if (prepared.valid())
            prepared.wait();
        writer.reset();
        if (!copy.isEmpty())
            QFile::remove(copy);
        if (!outcome.safetyCopy.isEmpty())
            QFile::remove(outcome.safetyCopy);
        throw;
    }
    QFile::remove(copy);
    // The pages came in under this connection: it starts afresh on them.
    set.reopen();
    // The restore stands even when its note in the log cannot be written.
    try {
        LogBackup(set, outcome.safetyCopy, request.computer, request.operatorCode);
    } catch (const std::exception &) {
    }
    return outcome;
}

// ---- PostgreSQL -----------------------------------------------------------------------------

// A name for a new database beside `base`, within the server's 63 characters.
QString freeDatabaseName(const db::Connection &server, const QString &base, const QString &tag)
{
    const QString suffix = QLatin1Char('_') + tag + stamp();
    QString name = base.left(63 - suffix.size() - 3) + suffix;
    for (int n = 2; databaseExists(server, name); ++n)
        name = base.left(63 - suffix.size() - 3) + suffix + QLatin1Char('_') + QString::number(n);
    return name;
}

void checkServerBackupFile(const QString &file, const ServerTools &tools)
{
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly))
        fail(QStringLiteral("无法读取备份文件%1").arg(file));
    if (probe.read(5) != "PGDMP")
        fail(QStringLiteral("文件%1不是PostgreSQL账套的备份文件").arg(file));
    probe.close();
    const QString listing = RunServerTool(tools.pgRestore, {QStringLiteral("--list"), file}, QString(), tools);
    if (!listing.contains(QRegularExpression(QStringLiteral("TABLE DATA \\S+ gg_xtbl "),
                                             QRegularExpression::CaseInsensitiveOption)))
        fail(QStringLiteral("文件%1不是账套的备份（其中没有账套设置表GG_XTBL）").arg(file));
}

void checkRestoredDatabase(const db::ConnectionParams &login, const QString &database)
{
    db::ConnectionParams p = login;
    p.database = database;
    auto restored = db::Connection::open(p);
    QSqlQuery row = restored->query(QStringLiteral("select * from GG_XTBL"));
    if (!row.next())
        fail(QStringLiteral("备份中的账套设置表GG_XTBL是空的"));
    const int version = row.record().indexOf(QStringLiteral("softversion"));
    if (version >= 0)
        refuseNewer(row.value(version).toString());
}

RestoreOutcome restorePostgres(db::Connection &set, const RestoreRequest &request, const ServerTools &tools)
{
    checkServerBackupFile(request.backupFile, tools);
    db::ConnectionParams login = request.serverLogin;
    login.database = QStringLiteral("postgres");
    auto server = db::Connection::open(login);
    if (!isPostgresSuperuser(*server))
        fail(QStringLiteral("恢复数据库需要PostgreSQL超级用户登录！"));
    const QString database = set.params().database;
    const QString quotedSet = quotedDatabaseName(database);
    const QString owner =
        server->scalar(QStringLiteral("select pg_get_userbyid(datdba) from pg_database where datname=?"), {database})
            .toString();
    if (owner.isEmpty())
        fail(QStringLiteral("数据库%1不存在！").arg(database));

    const QString fresh = freeDatabaseName(*server, database, QStringLiteral("new"));
    // Made as set creation makes a database, owned by the role that owns the set.
    server->execute(QStringLiteral("create database %1 owner %2 template template0 encoding 'UTF8' "
                                   "lc_collate 'C' lc_ctype 'C'")
                        .arg(quotedDatabaseName(fresh), quotedDatabaseName(owner)));
    RestoreOutcome outcome;
    try {
        QStringList args = ServerToolArguments(login, fresh);
        args << QStringLiteral("--exit-on-error") << QStringLiteral("--single-transaction")
             << QStringLiteral("--no-owner") << QStringLiteral("--no-privileges") << QStringLiteral("--role=") + owner
             << request.backupFile;
        RunServerTool(tools.pgRestore, args, login.password, tools);
        checkRestoredDatabase(login, fresh);

        set.close();
        // The rename itself refuses other sessions too, but only after waiting for them. The
        // server's own workers (autovacuum) are not users: the rename stops them itself.
        // A closed connection's backend leaves the list a moment later, so a busy server gets a
        // few seconds before the set counts as in use.
        const auto othersNow = [&] {
            return server->scalar(QStringLiteral("select count(*) from pg_stat_activity where datname=? "
                                                 "and pid<>pg_backend_pid() and backend_type='client backend'"),
                                  {database})
                .toInt();
        };
        int others = othersNow();
        for (int wait = 0; others > 0 && wait < 20; ++wait) {
            QThread::msleep(100);
            others = othersNow();
        }
        if (others > 0)
            fail(QStringLiteral("账套数据库[%1]正被其他用户使用，请先让其他电脑退出本账套！").arg(database));
        outcome.safetyCopy = freeDatabaseName(*server, database, QString());
        db::Transaction tx(*server);
        server->execute(QStringLiteral("alter database %1 rename to %2").arg(quotedSet, quotedDatabaseName(outcome.safetyCopy)));
        server->execute(QStringLiteral("alter database %1 rename to %2").arg(quotedDatabaseName(fresh), quotedSet));
        tx.commit();
    } catch (...) {
        server->tryExecute(QStringLiteral("drop database if exists %1 with (force)").arg(quotedDatabaseName(fresh)));
        if (!set.isOpen())
            set.reopen();
        throw;
    }
    set.reopen();
    return outcome;
}

} // namespace

bool BackupIsNewer(const QString &softVersion)
{
    if (!softVersion.contains(QLatin1String("Ver")))
        return false;
    // Byte-wise, as the stamps are compared at login.
    return QString::fromLatin1(core::ProgramVersion).toUtf8() < softVersion.toUtf8();
}

RestoreOutcome RestoreAccountSet(db::Connection &set, const RestoreRequest &request, const ServerTools &tools)
{
    if (!QFileInfo(request.backupFile).isFile())
        fail(QStringLiteral("备件文件[") + request.backupFile + QStringLiteral("]不存在！"));
    if (set.inTransaction())
        fail(QStringLiteral("账套数据库正在写入，请稍后再试"));
    return set.dialect().isSQLite() ? restoreSqlite(set, request) : restorePostgres(set, request, tools);
}

} // namespace lumora::shell
