// Export and replacing import of RKD_MX with 1 000 000 lines as a Dat row file, per engine, against
// the plainest loops that do the same work: streaming "select *" into row-file lines, and one
// prepared insert per row of the file in one transaction. Each step's peak memory growth is read
// from /proc/self/status after the peak was reset. Prints "transfer ratio" lines.
#include "platform/db/connection.h"
#include "platform/files/row_file.h"
#include "schema/build.h"
#include "shell/data/table_transfer.h"
#include "testing/database.h"

#include "bench/bench_sql.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

using namespace lumora;

namespace {

// With n running from 1, fill puts ten lines under each ID, so a million lines make 100 000 IDs
// with XH and NB from 1 to 10.
constexpr int kLines = 1000000;

// Takes the first line that starts with field and returns the number after it, in kB: "VmRSS:
// 2048 kB" gives 2048. The field must include its colon, or the colon would stay in front of the
// number. An unreadable file or a missing field gives 0.
long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// ok stays false until the work has returned normally, so a step that threw or never ran is
// reported as failed. The time and the growth are filled in for a failed step too.
struct Step
{
    double ms = 0;
    double growthMb = 0;
    bool ok = false;
};
// Keyed by engine and step, such as "SQLite/export". runEngine writes it and main reads it once
// the benchmarks have finished; a repeated step overwrites its earlier result.
std::map<std::string, Step> steps;

// Runs the step with the peak resident size reset first, so its growth is its own.
Step measure(const std::function<void()> &work)
{
    {
        // Writing 5 to clear_refs sets the kernel's peak (VmHWM) back to the current resident
        // size. The inner block closes the file, and so flushes the write, before the starting
        // size is read. If the file can't be opened, the peak still includes earlier steps.
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
    }
    const long before = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    Step s;
    // An exception ends this step only; the steps after it still run, and report names the failed
    // one.
    try {
        work();
        s.ok = true;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "step failed: %s\n", e.what());
    }
    // The time is taken before /proc is read again, so that reading isn't counted.
    s.ms = t.nsecsElapsed() / 1e6;
    // Peak minus starting size, in MB: 204800 kB before and a peak of 256000 kB give 50.
    s.growthMb = (statusKb("VmHWM:") - before) / 1024.0;
    return s;
}

// Each row is computed from n alone, so both engines get the same data. For n = 12 the ID's number
// is 11 / 10 = 1 by integer division, XH and NB are 2, SL is 13.2345 and JE is 13 * 3.25 = 42.25.
void fill(db::Connection &c, db::Engine engine)
{
    using bench::padded;
    using bench::series;
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into RKD_MX (ID,XH,NB,YPBM,YPMC,YPGG,SCPH,SCRQ,YXQZ,SL,DJ,JE,CKBM,BZ) ")
              + series(engine, kLines,
                       QStringLiteral("select 'R' || ") + padded(engine, QStringLiteral("(n - 1) / 10"), 9)
                           + QStringLiteral(", (n - 1) % 10 + 1, (n - 1) % 10 + 1, 'D' || ")
                           + padded(engine, QStringLiteral("n % 300000 + 1"), 7)
                           + QStringLiteral(", '测试药品\"甲\"', '10mg*24片', 'P' || ")
                           + padded(engine, QStringLiteral("n % 1000"), 4)
                           + (engine == db::Engine::SQLite ? QStringLiteral(", '2026-03-01 08:00:00', null")
                                                           : QStringLiteral(", timestamp '2026-03-01 08:00:00', null"))
                           + QStringLiteral(", n % 50 + 1.2345, 3.25, (n % 50 + 1) * 3.25, '0101', '备注'")));
    tx.commit();
    // PostgreSQL plans from stored statistics; gathering them here keeps the timed steps from
    // running on a freshly filled table that has none.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
}

// Condenses the table into one line of nine aggregates joined by "|", to compare it before and
// after the import. YXQZ is null in every filled row, so its count is 0 and would rise if the
// import stored something else there. It is a summary, not a comparison row by row.
QString digest(const db::Connection &c)
{
    QSqlQuery q = c.query(QStringLiteral("select count(*), sum(SL), sum(JE), sum(XH), min(ID), max(ID), max(YPBM), "
                                         "count(SCRQ), count(YXQZ) from RKD_MX"));
    QStringList values;
    if (q.next())
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
    return values.join(QLatin1Char('|'));
}

const char *name(db::Engine e)
{
    return e == db::Engine::SQLite ? "SQLite" : "PostgreSQL";
}

void runEngine(benchmark::State &state, db::Engine engine)
{
    // Leaves before any step is stored, so main finds no export for this engine and prints no
    // ratios for it.
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    auto database = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = database->connection();
    QTemporaryDir dir;
    const QString folder = shell::TransferFolder(dir.path());
    const QString floorFile = dir.filePath(QStringLiteral("floor.dat"));
    QElapsedTimer built;
    built.start();
    fill(c, engine);
    std::printf("%s: set built in %.1f s\n", name(engine), built.nsecsElapsed() / 1e9);
    const QString original = digest(c);
    const std::string key = name(engine);
    bool equal = false;
    for (auto _ : state) {
        steps[key + "/export"] = measure([&] { shell::ExportTable(c, QStringLiteral("RKD_MX"), folder, shell::TransferFormat::Dat); });
        steps[key + "/export-floor"] = measure([&] {
            QSqlQuery q(c.database());
            // Must be set before exec. A result that can be scrolled back may keep the rows
            // already passed, and the floor's memory would then grow with the table.
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("select * from RKD_MX")))
                throw db::DbError(q.lastError().text());
            QStringList names;
            for (int i = 0; i < q.record().count(); ++i)
                names << q.record().fieldName(i);
            files::RowFileWriter writer(floorFile);
            // One list serves all rows; each value overwrites the place of its column, so names
            // and values stay aligned.
            QVariantList values;
            values.resize(names.size());
            while (q.next()) {
                for (int i = 0; i < names.size(); ++i)
                    values[i] = q.value(i);
                writer.write(names, values);
            }
            writer.commit();
        });
        // Declared outside the step because the plan made by the counting step is the input of the
        // import step.
        QList<shell::ImportItem> items;
        steps[key + "/count"] = measure([&] {
            items = shell::PlanImport(c, {QStringLiteral("RKD_MX")}, folder, shell::TransferFormat::Dat);
        });
        // Spoils SL in the 100 000 rows with XH = 1, so sum(SL) no longer matches. Without this,
        // an import that changed nothing would still pass the comparison.
        c.execute(QStringLiteral("update RKD_MX set SL=0 where XH=1"));
        steps[key + "/import"] = measure([&] { shell::ImportTables(c, items, shell::TransferFormat::Dat, true); });
        // Compared before the floor's import, which rewrites the same table and would hide a wrong
        // result.
        equal = digest(c) == original;
        steps[key + "/import-floor"] = measure([&] {
            db::Transaction tx(c);
            c.execute(QStringLiteral("delete from RKD_MX"));
            // Reads the file the program's export wrote, not floor.dat, so both imports work from
            // the same input. The name is appended directly, so folder has to end with a
            // separator.
            files::RowFileReader reader(folder + QStringLiteral("RKD_MX.dat"));
            QVariantMap row;
            std::unique_ptr<db::PreparedStatement> insert;
            while (reader.next(row)) {
                // The column names are known only from the first row, so the statement is prepared
                // there and reused for the rest.
                if (!insert) {
                    QStringList marks;
                    for (qsizetype i = 0; i < row.size(); ++i)
                        marks << QStringLiteral("?");
                    insert = std::make_unique<db::PreparedStatement>(
                        c, QStringLiteral("insert into RKD_MX(%1) values(%2)")
                               .arg(row.keys().join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
                }
                // QVariantMap returns keys and values in the same key order, so the values match
                // the column list as long as each row has the same columns.
                insert->exec(row.values());
            }
            tx.commit();
        });
        // Only the program's export becomes the benchmark's own time; the other steps appear in
        // the printed lines.
        state.SetIterationTime(steps[key + "/export"].ms / 1000);
    }
    std::printf("%s: the imported table %s the original\n", name(engine), equal ? "equals" : "DIFFERS FROM");
    if (!equal)
        state.SkipWithError("the imported table differs");
}

// Prints program time divided by floor time: 1800 ms against 1200 ms gives 1.50. With either step
// failed there is no ratio to give, so it says which one failed.
void report(db::Engine engine, const char *what, const char *floorName)
{
    const std::string key = name(engine);
    const Step &p = steps[key + "/" + what];
    const Step &f = steps[key + "/" + floorName];
    if (!p.ok || !f.ok) {
        std::printf("transfer ratio %s %s: a step failed (program %s, floor %s)\n", what, name(engine),
                    p.ok ? "ok" : "FAILED", f.ok ? "ok" : "FAILED");
        return;
    }
    std::printf("transfer ratio %s %s: %.2f (program %.0f ms, floor %.0f ms); peak growth program %.1f MB, floor %.1f MB\n",
                what, name(engine), p.ms / f.ms, p.ms, f.ms, p.growthMb, f.growthMb);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // UseManualTime makes the library take the time from SetIterationTime. With one fixed
    // iteration the function is entered once, so the million lines are built once per engine.
    benchmark::RegisterBenchmark("TableTransfer/SQLite", runEngine, db::Engine::SQLite)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TableTransfer/PostgreSQL", runEngine, db::Engine::PostgreSQL)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (db::Engine e : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const std::string key = name(e);
        // count looks the key up without creating it, unlike operator[], so an engine that was
        // skipped stays absent.
        if (steps.count(key + "/export") == 0)
            continue;
        report(e, "export", "export-floor");
        report(e, "import", "import-floor");
        const Step &count = steps[key + "/count"];
        std::printf("transfer ratio counting %s: the question's count of the file's lines %.0f ms, peak growth %.1f MB\n",
                    name(e), count.ms, count.growthMb);
    }
    benchmark::Shutdown();
    return 0;
}
