#include "shell/admin/restore.h"

#include "core/figures/numbering.h"
#include "core/printing/print_format.h"
#include "core/session/errors.h"
#include "core/session/version.h"
#include "schema/catalog.h"
#include "shell/account_sets/account_set_builder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>
#include <QThread>

#include <sqlite3.h>

#include <future>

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

// The tables a backup of the set must hold: every account-set table the program declares, and
// every table the set has now (so a restore never loses one a backup would have kept).
QStringList requiredTables(const db::Connection &set)
{
    QStringList tables;
    for (const schema::Table *t : schema::catalog().tables(schema::Scope::AccountSet))
        tables << t->name.toLower();
    for (const QString &table : SetTableNames(set))
        if (!tables.contains(table))
            tables << table;
    return tables;
}

// The account-set row of a backup: there, and not written by a newer program.
void checkSettingsRow(QSqlQuery &row, const QString &shownName)
{
    if (!row.next())
        fail(QStringLiteral("文件%1不是账套的备份（账套设置表GG_XTBL是空的）").arg(shownName));
    const int version = row.record().indexOf(QStringLiteral("SoftVersion"));
    const QString softVersion = version >= 0 ? row.value(version).toString() : QString();
    if (BackupIsNewer(softVersion))
        fail(QStringLiteral("备份文件%1的账套版本[%2]高于当前程序版本[%3]，请先升级程序！")
                 .arg(shownName, softVersion, QLatin1String(core::ProgramVersion)));
}

QString reasonOf(const std::exception &e)
{
    if (const auto *business = dynamic_cast<const core::BusinessError *>(&e))
        return business->message();
    return QString::fromUtf8(e.what());
}

// One line in the restored set's operation log (GG_LOG holds 250 characters).
void logRestore(const QString &backup, const QString &kept)
{
    core::WriteSystemLog(QStringLiteral("数据恢复：恢复备份文件[%1]，恢复前的数据保留为[%2]").arg(backup, kept).left(250));
}

// ---- SQLite ---------------------------------------------------------------------------------

// The chosen file copied into a new private file beside the set, as a rollback-journal database
// so that reading it makes nothing beside it.
QString copyBesideSet(const QString &backup, const QString &setFile)
{
    QFile from(backup);
    if (!from.open(QIODevice::ReadOnly))
        fail(QStringLiteral("无法读取备份文件%1：%2").arg(backup, from.errorString()));
    const QFileInfo set(setFile);
    QTemporaryFile to(set.absolutePath() + QStringLiteral("/.") + set.fileName() + QStringLiteral(".XXXXXX.restore"));
    to.setAutoRemove(false);
    if (!to.open() || to.fileName().isEmpty())
        fail(QStringLiteral("无法在[%1]中建立文件：%2").arg(set.absolutePath(), to.errorString()));
    const QString copy = to.fileName();
    auto giveUp = [&](const QString &why) {
        to.close();
        QFile::remove(copy);
        fail(QStringLiteral("无法复制备份文件%1：%2").arg(backup, why));
    };
    QByteArray chunk;
    while (!(chunk = from.read(1 << 20)).isEmpty())
        if (to.write(chunk) != chunk.size())
            giveUp(to.errorString());
    if (from.error() != QFileDevice::NoError)
        giveUp(from.errorString());
    if (!to.flush())
        giveUp(to.errorString());
    to.close();
    if (!MarkRollbackJournal(copy))
        giveUp(QStringLiteral("无法写入文件%1").arg(copy));
    return copy;
}

// The whole copy: a sound SQLite file with every table the set needs and its GG_XTBL row.
// Messages name the file the operator chose.
void checkSqliteBackup(const QString &copy, const QString &shownName, const QStringList &wanted)
{
    SqliteFileReader reader(copy, shownName);
    reader.requireIntact();
    const QStringList tables = reader.tableNames();
    if (!tables.contains(QStringLiteral("gg_xtbl")))
        fail(QStringLiteral("文件%1不是账套的备份（其中没有账套设置表GG_XTBL）").arg(shownName));
    RequireTables(wanted, tables, shownName);
    QSqlQuery row = reader.query(QStringLiteral("select * from GG_XTBL"));
    checkSettingsRow(row, shownName);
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

// Every page of `from` into the set file through the online backup API, in one step: one write
// transaction under the set's own lock, waiting for other writers as the set's connections do.
// It commits whole or, failing, rolls back whole.
void writeIntoSet(const QString &from, const QString &setFile, int busyMs)
{
    sqlite3 *source = nullptr;
    sqlite3 *target = nullptr;
    auto closeBoth = [&] {
        sqlite3_close(source);
        sqlite3_close(target);
    };
    if (sqlite3_open_v2(QFile::encodeName(from).constData(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_open_v2(QFile::encodeName(setFile).constData(), &target, SQLITE_OPEN_READWRITE, nullptr)
               != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(target ? target : source));
        closeBoth();
        fail(QStringLiteral("无法打开数据库：%1").arg(why));
    }
    sqlite3_busy_timeout(target, busyMs);
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
    const int rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(target);
    sqlite3_backup_finish(backup);
    closeBoth();
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        fail(QStringLiteral("账套数据库正被其他程序写入，请稍后再试"));
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("写入账套数据库失败：%1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

RestoreOutcome restoreSqlite(db::Connection &set, const RestoreRequest &request)
{
    const QString setFile = set.params().file;
    const int busyMs = qMax(1, set.params().connectTimeoutSec) * 1000;
    const QStringList wanted = requiredTables(set);
    RestoreOutcome outcome;
    QString copy;
    // The chosen file is copied and checked while the set is written to its safety backup: they
    // touch different files. The set itself is written only once both are done.
    auto checked = std::async(std::launch::async, [&] {
        copy = copyBesideSet(request.backupFile, setFile);
        checkSqliteBackup(copy, request.backupFile, wanted);
    });
    try {
        try {
            QDir().mkpath(request.safetyFolder);
            const QString safety = uniqueSafetyFile(request.safetyFolder, request.setName);
            WriteBackupFile(set, safety);
            outcome.safetyCopy = safety;
        } catch (...) {
            // A refused file says more than a failure beside it.
            checked.get();
            throw;
        }
        checked.get();
        writeIntoSet(copy, setFile, busyMs);
    } catch (const std::exception &e) {
        if (checked.valid())
            checked.wait();
        if (!copy.isEmpty())
            QFile::remove(copy);
        // The safety backup stays: it is the set as it was, whatever happened after it.
        throw RestoreError(reasonOf(e), outcome.safetyCopy);
    }
    QFile::remove(copy);
    // The pages came in under this connection: it starts afresh on them.
    set.reopen();
    // The restore stands even when its notes in the logs cannot be written.
    try {
        LogBackup(set, outcome.safetyCopy, request.computer, request.operatorCode);
    } catch (const std::exception &) {
    }
    logRestore(request.backupFile, outcome.safetyCopy);
    return outcome;
}

// ---- PostgreSQL -----------------------------------------------------------------------------

// The server's longest name, and the digits of stamp().
constexpr qsizetype kMaxDatabaseName = 63;
constexpr qsizetype kStampLength = 14;

// `base` cut so that "_" + tag + a stamp and a "_n" still fit, then "_" + tag.
QString datedStem(const QString &base, const QString &tag)
{
    return base.left(kMaxDatabaseName - (1 + tag.size() + kStampLength) - 3) + QLatin1Char('_') + tag;
}

// A name for a new database beside `base`, within the server's 63 characters.
QString freeDatabaseName(const db::Connection &server, const QString &base, const QString &tag)
{
    const QString first = datedStem(base, tag) + stamp();
    QString name = first;
    for (int n = 2; databaseExists(server, name); ++n)
        name = first + QLatin1Char('_') + QString::number(n);
    return name;
}

QString damagedDump(const QString &file, const QString &toolText)
{
    return QStringLiteral("备份文件%1已损坏或不完整，不能恢复。\n详细信息：%2").arg(file, toolText);
}

// The dump before anything is made of it: a custom-format file whose table list holds every table
// the set needs.
void checkServerBackupFile(const QString &file, const QStringList &wanted, const ServerTools &tools)
{
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly))
        fail(QStringLiteral("无法读取备份文件%1").arg(file));
    if (probe.read(5) != "PGDMP")
        fail(QStringLiteral("文件%1不是PostgreSQL账套的备份文件").arg(file));
    probe.close();
    QString listing;
    try {
        listing = RunServerTool(tools.pgRestore, {QStringLiteral("--list"), file}, QString(), tools);
    } catch (const ServerToolError &e) {
        fail(damagedDump(file, e.message()));
    }
    const QStringList tables = DumpedTables(listing);
    if (!tables.contains(QStringLiteral("gg_xtbl")))
        fail(QStringLiteral("文件%1不是账套的备份（其中没有账套设置表GG_XTBL）").arg(file));
    RequireTables(wanted, tables, file);
}

// pg_restore into the fresh database. When it fails, reading the whole dump without a server
// tells a damaged file from a failure of the server.
void restoreDump(const db::ConnectionParams &login, const QString &fresh, const QString &owner,
                 const QString &file, const ServerTools &tools)
{
    QStringList args = ServerToolArguments(login, fresh);
    args << QStringLiteral("--exit-on-error") << QStringLiteral("--single-transaction") << QStringLiteral("--no-owner")
         << QStringLiteral("--no-privileges") << QStringLiteral("--role=") + owner << file;
    try {
        RunServerTool(tools.pgRestore, args, login.password, tools);
    } catch (const ServerToolError &e) {
        try {
            RunServerTool(tools.pgRestore, {QStringLiteral("--file=") + QProcess::nullDevice(), file}, QString(),
                          tools);
        } catch (const ServerToolError &) {
            fail(damagedDump(file, e.message()));
        }
        fail(QStringLiteral("备份文件%1未能恢复到数据库中。\n详细信息：%2").arg(file, e.message()));
    }
}

void checkRestoredDatabase(const db::ConnectionParams &login, const QString &database, const QStringList &wanted,
                           const QString &file)
{
    db::ConnectionParams p = login;
    p.database = database;
    auto restored = db::Connection::open(p);
    RequireTables(wanted, SetTableNames(*restored), file);
    QSqlQuery row = restored->query(QStringLiteral("select * from GG_XTBL"));
    checkSettingsRow(row, file);
}

RestoreOutcome restorePostgres(db::Connection &set, const RestoreRequest &request, const ServerTools &tools)
{
    const QStringList wanted = requiredTables(set);
    checkServerBackupFile(request.backupFile, wanted, tools);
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
        restoreDump(login, fresh, owner, request.backupFile, tools);
        checkRestoredDatabase(login, fresh, wanted, request.backupFile);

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
        const QString kept = freeDatabaseName(*server, database, QString());
        db::Transaction tx(*server);
        server->execute(QStringLiteral("alter database %1 rename to %2").arg(quotedSet, quotedDatabaseName(kept)));
        server->execute(QStringLiteral("alter database %1 rename to %2").arg(quotedDatabaseName(fresh), quotedSet));
        tx.commit();
        outcome.safetyCopy = kept;
    } catch (const std::exception &e) {
        server->tryExecute(QStringLiteral("drop database if exists %1 with (force)").arg(quotedDatabaseName(fresh)));
        if (!set.isOpen())
            set.reopen();
        throw RestoreError(reasonOf(e), QString());
    }
    set.reopen();
    logRestore(request.backupFile, outcome.safetyCopy);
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
    try {
        if (!QFileInfo(request.backupFile).isFile())
            fail(QStringLiteral("备件文件[") + request.backupFile + QStringLiteral("]不存在！"));
        if (set.inTransaction())
            fail(QStringLiteral("账套数据库正在写入，请稍后再试"));
        return set.dialect().isSQLite() ? restoreSqlite(set, request) : restorePostgres(set, request, tools);
    } catch (const RestoreError &) {
        throw;
    } catch (const std::exception &e) {
        throw RestoreError(reasonOf(e), QString());
    }
}

QStringList KeptDatabases(const db::Connection &set)
{
    if (!set.dialect().isPostgres())
        return {};
    const QRegularExpression kept(QLatin1Char('^') + QRegularExpression::escape(datedStem(set.params().database, {}))
                                  + QStringLiteral("\\d{%1}(_\\d+)?$").arg(kStampLength));
    QStringList names;
    // The set's owner owns what a restore kept; a set of another owner is never listed.
    QSqlQuery q = set.query(QStringLiteral("select datname from pg_database where datname<>current_database() and "
                                           "datdba=(select datdba from pg_database where datname=current_database()) "
                                           "order by datname"));
    while (q.next())
        if (const QString name = q.value(0).toString(); kept.match(name).hasMatch())
            names << name;
    return names;
}

void DropKeptDatabase(const db::Connection &set, const db::ConnectionParams &login, const QString &name)
{
    if (!KeptDatabases(set).contains(name))
        fail(QStringLiteral("数据库[%1]不是恢复时保留的数据库，不能删除！").arg(name));
    try {
        db::ConnectionParams p = login;
        p.database = QStringLiteral("postgres");
        auto server = db::Connection::open(p);
        server->execute(QStringLiteral("drop database %1").arg(quotedDatabaseName(name)));
    } catch (const db::DbError &e) {
        fail(QStringLiteral("删除数据库[%1]失败：%2").arg(name, e.driverText()));
    }
}

} // namespace lumora::shell
