// Window-free backup and restore of a set with 300 000 KC_KCDTB rows and 1 000 000 RKD_MX lines,
// per engine, against the plainest copies the engine offers: on SQLite one VACUUM INTO and one
// online-backup copy into a scratch set, on PostgreSQL pg_dump -Fc and createdb + pg_restore
// --single-transaction run directly. Every run is a fresh process of this program, so that its
// peak resident memory (which never falls) belongs to that run alone; the run reports its time,
// its own peak growth and the peak of the programs it started. After the restore the set must
// equal the original again. Prints "backup ratio" and "restore ratio" lines.
#include "platform/db/connection.h"
#include "schema/build.h"
#include "shell/account_sets/account_set_builder.h"
#include "shell/admin/backup.h"
#include "shell/account_sets/registry.h"
#include "shell/admin/restore.h"
#include "testing/account_set.h"
#include "testing/database.h"

#include "bench/bench_sql.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace lumora;

namespace {

// Runs one executable in two roles. As the parent, main registers a benchmark per engine, and
// runEngine builds the set with fill, takes its digest, spawns four timed runs and takes the
// digest again. As the child, started with --child, the program performs a single mode and prints
// a RESULT line that spawn parses into a Run. The order of the runs matters: the floor restore
// reads the file the floor backup wrote, and the program's restore reads the program's own backup.
// Results meet in the global runs map, which report reads once the benchmarks have finished.
constexpr int kStockRows = 300000;
constexpr int kLines = 1000000;
// Used on both sides of the process boundary: the parent starts the backup's file name with it,
// and the child puts it into the restore request as the set's name.
const QString kSetName = QStringLiteral("基准账套");

// ---- the child: one run ------------------------------------------------------------------------

long maxRssKb(int who)
{
    // On Linux ru_maxrss is in kilobytes. For RUSAGE_CHILDREN it is the peak of the largest child
    // already waited for, not a sum, so createdb and pg_restore do not add up.
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

db::ConnectionParams setParams(const QString &engine, const QString &where)
{
    if (engine == QLatin1String("sqlite")) {
        db::ConnectionParams p;
        p.engine = db::Engine::SQLite;
        p.file = where;
        p.createIfMissing = false;
        return p;
    }
    // The child looks the server login up itself and replaces just the database name, so no
    // password has to travel in its arguments.
    db::ConnectionParams p = lumora::testing::TestDatabase::postgresServer();
    p.database = where;
    return p;
}

void sqliteCopy(const QString &from, const QString &to)
{
    sqlite3 *source = nullptr, *target = nullptr;
    sqlite3_open_v2(from.toUtf8().constData(), &source, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2(to.toUtf8().constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_backup *copy = sqlite3_backup_init(target, "main", source, "main");
    // A step of -1 copies all pages in one call. When init returned null the result becomes
    // SQLITE_ERROR, so that failure also reaches the throw below. The throw waits until the copy
    // is finished and both handles are closed; closing a handle before finishing its backup would
    // leave it busy.
    const int step = copy ? sqlite3_backup_step(copy, -1) : SQLITE_ERROR;
    sqlite3_backup_finish(copy);
    sqlite3_close(target);
    sqlite3_close(source);
    if (step != SQLITE_DONE)
        throw db::DbError(QStringLiteral("online backup failed"));
}

// argv: --child <mode> <engine> <set file or database> <backup file> <scratch file or database>
int child(const QStringList &a)
{
    // value() gives an empty string for an argument that was not passed. For "restore" the last
    // argument is the folder used as safetyFolder, not a scratch file or database.
    const QString mode = a.value(2), engine = a.value(3), where = a.value(4), file = a.value(5), scratch = a.value(6);
    const db::ConnectionParams p = setParams(engine, where);
    std::unique_ptr<db::Connection> set;
    // Opened before the timer and the memory baseline, so connecting counts in neither figure. The
    // PostgreSQL floors get no connection here, because their tools make their own.
    if (mode == QLatin1String("backup") || mode == QLatin1String("restore") || engine == QLatin1String("sqlite"))
        set = db::Connection::open(p);
    const long before = maxRssKb(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    try {
        if (mode == QLatin1String("backup")) {
            const QFileInfo target(file);
            shell::BackupAccountSet(*set, {target.absolutePath() + QLatin1Char('/'), target.fileName(),
                                           QStringLiteral("BENCH"), QStringLiteral("0000"), {}});
        } else if (mode == QLatin1String("restore")) {
            shell::RestoreRequest r;
            r.backupFile = file;
            r.setName = kSetName;
            r.safetyFolder = scratch;
            r.computer = QStringLiteral("BENCH");
            r.operatorCode = QStringLiteral("0000");
            r.serverLogin = lumora::testing::TestDatabase::postgresServer();
            shell::RestoreAccountSet(*set, r);
        } else if (engine == QLatin1String("sqlite") && mode == QLatin1String("backup-floor")) {
            // VACUUM INTO refuses a target that already has content. The fresh temporary folder
            // and the single iteration guarantee that the floor file does not exist yet.
            set->execute(QStringLiteral("vacuum into ?"), {file});
        } else if (engine == QLatin1String("sqlite")) {
            // The SQLite restore floor: it copies the floor backup's file into the scratch file
            // and never touches the set, so the set's connection is closed first.
            set.reset();
            sqliteCopy(file, scratch);
        } else if (mode == QLatin1String("backup-floor")) {
            QStringList args = shell::ServerToolArguments(p, where);
            args << QStringLiteral("--format=custom") << QStringLiteral("--file=") + file;
            shell::RunServerTool(QStringLiteral("pg_dump"), args, p.password, {});
        } else {
            // Without a host the option is left out and the client library picks its default.
            // --no-password makes the tool fail instead of waiting at a prompt nobody can answer.
            QStringList server;
            if (!p.host.isEmpty())
                server << QStringLiteral("--host=") + p.host;
            server << QStringLiteral("--port=%1").arg(p.port) << QStringLiteral("--username=") + p.user
                   << QStringLiteral("--no-password");
            shell::RunServerTool(QStringLiteral("createdb"),
                                 server + QStringList{QStringLiteral("--template=template0"), scratch}, p.password, {});
            // createdb has just made the scratch database from template0, which carries no local
            // additions that could collide with the dump. By default pg_restore carries on after
            // an error; here the first one ends the run, so a partial restore is not timed as a
            // success.
            QStringList args = shell::ServerToolArguments(p, scratch);
            args << QStringLiteral("--exit-on-error") << QStringLiteral("--single-transaction") << QStringLiteral("--no-owner")
                 << file;
            shell::RunServerTool(QStringLiteral("pg_restore"), args, p.password, {});
        }
    } catch (const std::exception &e) {
        // A failed run prints no RESULT line, which leaves the parent's Run at ok = false.
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(engine), qPrintable(mode), e.what());
        return 1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    // The line spawn parses, split at single spaces: "RESULT 812.3 20480 5120" means 812.3 ms, 20
    // MB of own growth and a 5 MB child peak. The own figure is relative to the baseline, the
    // children's is absolute. Changing the order or the spacing means changing spawn too.
    std::printf("RESULT %.1f %ld %ld\n", ms, maxRssKb(RUSAGE_SELF) - before, maxRssKb(RUSAGE_CHILDREN));
    return 0;
}

// ---- the parent --------------------------------------------------------------------------------

using bench::padded;
using bench::series;

// The set as a user has it, then the two large tables filled by the engine itself.
void fill(db::Connection &c, db::Engine engine, const QString &registryFile)
{
    // The registry is a SQLite file for both engines; only the set itself lives in the engine
    // under test.
    db::ConnectionParams rp;
    rp.engine = db::Engine::SQLite;
    rp.file = registryFile;
    auto registry = db::Connection::open(rp);
    shell::buildRegistry(*registry, QStringLiteral(LUMORA_RESOURCES_DIR "/data"));
    // Answers false to whatever it is asked and prints the question, so an unattended build never
    // waits for a person.
    auto refuse = [](const QString &q) {
        std::fprintf(stderr, "refused: %s\n", qPrintable(q));
        return false;
    };
    if (!shell::CreateCatalogTables(*registry, c, 0, refuse)
        || !shell::LoadSampleRows(*registry, c, true, lumora::testing::shareDataFolder(), refuse))
        throw db::DbError(QStringLiteral("the set could not be built"));
    db::Transaction tx(c);
    // Values follow from n: n = 98 gives batch P0098, quantity 98 % 97 = 1 and amount 2.5.
    // Multiples of 97 give rows with zero stock.
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT) ")
              + series(engine, kStockRows,
                       QStringLiteral("select '01', '0101', '主仓库', 'D' || ") + padded(engine, QStringLiteral("n"), 7)
                           + QStringLiteral(", 'P' || ") + padded(engine, QStringLiteral("n % 1000"), 4)
                           + QStringLiteral(", n % 97, 0, 0, 0, n % 97, (n % 97) * 2.5, 2.5, 0")));
    // Ten lines share an ID: n = 11 gives ID R000000001, XH 1, YPBM D0000012, SL 12 and JE 39.00.
    // The 300000 in the SQL text repeats kStockRows; change both together, or the lines' YPBM no
    // longer spans the same range as the stock rows.
    c.execute(QStringLiteral("insert into RKD_MX (ID,XH,NB,YPBM,YPMC,SL,DJ,JE,CKBM) ")
              + series(engine, kLines,
                       QStringLiteral("select 'R' || ") + padded(engine, QStringLiteral("(n - 1) / 10"), 9)
                           + QStringLiteral(", (n - 1) % 10 + 1, (n - 1) % 10 + 1, 'D' || ")
                           + padded(engine, QStringLiteral("n % 300000 + 1"), 7)
                           + QStringLiteral(", '测试药品', n % 50 + 1, 3.25, (n % 50 + 1) * 3.25, '0101'")));
    tx.commit();
    // Freshly loaded tables have no planner statistics until they are analyzed; doing it here
    // keeps the runs from depending on when autovacuum gets to them.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
}

// What "equal" compares: every small table row by row, the two large ones by aggregates.
QMap<QString, QByteArray> digest(const db::Connection &c)
{
    QMap<QString, QByteArray> sums;
    for (const QString &table : shell::SetTableNames(c)) {
        // A difference in gg_log_bf does not count. The comparison is case-sensitive, so this and
        // the two aggregate queries below rely on SetTableNames giving lower-case names.
        if (table == QLatin1String("gg_log_bf"))
            continue;
        QString sql = QStringLiteral("select * from %1").arg(table);
        if (table == QLatin1String("kc_kcdtb"))
            sql = QStringLiteral("select count(*), sum(KCSL), sum(KCJE), sum(length(YPBM)), max(SCPH) from KC_KCDTB");
        else if (table == QLatin1String("rkd_mx"))
            sql = QStringLiteral("select count(*), sum(SL), sum(JE), sum(XH), min(ID), max(ID), max(YPBM) from RKD_MX");
        QStringList rows;
        QSqlQuery q = c.query(sql);
        while (q.next()) {
            QStringList row;
            // A null is written as a marker so that it does not hash like an empty text. Control
            // characters separate columns and rows, so that text moving from one column to the
            // next changes the hash.
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            rows << row.join(QChar(0x1f));
        }
        // The queries have no order by, and a restored table may return its rows in another order,
        // so they are sorted before hashing.
        rows.sort();
        sums.insert(table, QCryptographicHash::hash(rows.join(QChar(0x1e)).toUtf8(), QCryptographicHash::Sha256));
    }
    return sums;
}

// The defaults describe a failed run; ok turns true only when spawn finds a RESULT line and the
// exit code is 0.
struct Run
{
    double ms = 0;
    long growthKb = 0, childrenKb = 0;
    bool ok = false;
};
// Keyed "<engine>/<mode>", such as "SQLite/backup-floor". The modes are the strings child
// compares, and report builds the same keys.
std::map<std::string, Run> runs;

// Starts this same executable again and waits without a time limit, since the large copies may
// take long. Standard error passes straight through; on standard output, lines other than RESULT
// are ignored.
Run spawn(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    p.waitForFinished(-1);
    Run r;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("RESULT ")) {
            const QList<QByteArray> f = line.split(' ');
            r.ms = f.value(1).toDouble();
            r.growthKb = f.value(2).toLong();
            r.childrenKb = f.value(3).toLong();
            r.ok = p.exitCode() == 0;
        }
    return r;
}

// Lives for one call of runEngine; the temporary folder, with the registry and the backup files in
// it, is deleted when it goes out of scope.
struct EngineSet
{
    std::unique_ptr<lumora::testing::TestDatabase> db;
    QTemporaryDir folder;
    QMap<QString, QByteArray> original;
    bool equalAfterRestore = false;
};

const char *name(db::Engine e)
{
    return e == db::Engine::SQLite ? "SQLite" : "PostgreSQL";
}

void runEngine(benchmark::State &state, db::Engine engine)
{
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    EngineSet s;
    s.db = lumora::testing::TestDatabase::create(engine);
    QElapsedTimer built;
    built.start();
    fill(s.db->connection(), engine, s.folder.filePath(QStringLiteral("zt.db")));
    std::printf("%s: set built in %.1f s\n", name(engine), built.nsecsElapsed() / 1e9);
    s.original = digest(s.db->connection());
    const bool sqlite = engine == db::Engine::SQLite;
    const QString e = sqlite ? QStringLiteral("sqlite") : QStringLiteral("pg");
    // The child takes a file path for SQLite and a database name for PostgreSQL. The scratch name
    // extends the database name, so the prefix query at the end would find it too.
    const QString where = sqlite ? s.db->params().file : s.db->params().database;
    const QString backupFile = s.folder.filePath(kSetName + QStringLiteral("(202612211405).bak"));
    const QString floorFile = s.folder.filePath(QStringLiteral("floor.bak"));
    const QString scratch = sqlite ? s.folder.filePath(QStringLiteral("scratch.db")) : where + QStringLiteral("_scratch");
    // PostgreSQL will not rename or drop a database while other sessions are connected to it, so
    // the parent lets go of the set before the child restores it.
    if (!sqlite)
        s.db->closeConnection();
    // A session on the server's own database, because a database cannot be dropped from within. It
    // stays null on SQLite, and the later checks use that as the engine test.
    std::unique_ptr<db::Connection> server;
    if (!sqlite)
        server = db::Connection::open(lumora::testing::TestDatabase::postgresServer());

    for (auto _ : state) {
        const std::string key = name(engine);
        runs[key + "/backup"] = spawn({QStringLiteral("backup"), e, where, backupFile, scratch});
        runs[key + "/backup-floor"] = spawn({QStringLiteral("backup-floor"), e, where, floorFile, scratch});
        runs[key + "/restore-floor"] = spawn({QStringLiteral("restore-floor"), e, where, floorFile, scratch});
        if (server)
            server->execute(QStringLiteral("drop database if exists \"%1\"").arg(scratch));
        // The set changes before the restore, which must bring the backup back whole.
        {
            // Zero padding makes the text comparisons follow the numbers: the delete takes IDs 0
            // to 999, ten lines each, and the update adds 1 to stock codes 1 to 999. Both must
            // move an aggregate in digest (the line count and the sum of KCSL), or a restore that
            // did nothing would pass. The connection closes with the block, before the restore
            // starts.
            auto c = db::Connection::open(s.db->params());
            c->execute(QStringLiteral("delete from RKD_MX where ID<?"), {QStringLiteral("R000001000")});
            c->execute(QStringLiteral("update KC_KCDTB set KCSL=KCSL+1 where YPBM<?"), {QStringLiteral("D0001000")});
        }
        runs[key + "/restore"] = spawn({QStringLiteral("restore"), e, where, backupFile, s.folder.path()});
        {
            auto c = db::Connection::open(s.db->params());
            s.equalAfterRestore = digest(*c) == s.original;
        }
        // The benchmark's own figure is the program's backup alone; the other three times appear
        // only in what report prints.
        state.SetIterationTime(runs[key + "/backup"].ms / 1000);
    }
    if (server) {
        // The replaced database keeps a dated safety name; it goes with the benchmark.
        QSqlQuery q = server->query(QStringLiteral("select datname from pg_database where datname like ? and datname<>?"),
                                    {where + QStringLiteral("%"), where});
        // The names are collected before the first drop, so the loop does not run statements while
        // still reading the query's result.
        QStringList names;
        while (q.next())
            names << q.value(0).toString();
        for (const QString &n : names)
            server->tryExecute(QStringLiteral("drop database if exists \"%1\" with (force)").arg(n));
    }
    std::printf("%s: the restored set %s the original\n", name(engine), s.equalAfterRestore ? "equals" : "DIFFERS FROM");
    if (!s.equalAfterRestore)
        state.SkipWithError("the restored set differs");
}

void report(db::Engine engine, const char *what, const char *floorName)
{
    const std::string key = name(engine);
    // Indexing creates an empty Run for a missing key, and its ok = false leads to the failure
    // line instead of a division by zero. A ratio above 1 means the program is slower: 900 ms
    // against a 600 ms floor prints 1.50.
    const Run &p = runs[key + "/" + what];
    const Run &f = runs[key + "/" + floorName];
    if (!p.ok || !f.ok) {
        std::printf("%s ratio %s: a run failed (program %s, floor %s)\n", what, name(engine), p.ok ? "ok" : "FAILED",
                    f.ok ? "ok" : "FAILED");
        return;
    }
    std::printf("%s ratio %s: %.2f (program %.0f ms, floor %.0f ms); peak growth program %.1f MB + children %.1f MB, "
                "floor %.1f MB + children %.1f MB\n",
                what, name(engine), p.ms / f.ms, p.ms, f.ms, p.growthKb / 1024.0, p.childrenKb / 1024.0,
                f.growthKb / 1024.0, f.childrenKb / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Must come before the benchmarks are registered and run; otherwise a spawned child would
    // start the whole comparison again.
    if (args.value(1) == QLatin1String("--child"))
        return child(args);
    benchmark::RegisterBenchmark("BackupRestore/SQLite", runEngine, db::Engine::SQLite)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BackupRestore/PostgreSQL", runEngine, db::Engine::PostgreSQL)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (db::Engine e : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        // An engine that was skipped or filtered out on the command line has no entry, and is
        // passed over rather than reported as failed.
        if (runs.count(std::string(name(e)) + "/backup") == 0)
            continue;
        report(e, "backup", "backup-floor");
        report(e, "restore", "restore-floor");
    }
    benchmark::Shutdown();
    return 0;
}
