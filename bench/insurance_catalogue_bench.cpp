// The insurance catalogue window's two heavy paths, per engine:
// - importing 30 000 sheet rows into a catalogue of 20 000 entries, 10 000 of the rows repeating
//   codes already there, through the window's import against a floor that runs one prepared
//   insert per new row in one transaction (the new rows known beforehand);
// - the catalogue's name filter typed key by key over 50 000 entries in the open window, against
//   a floor that runs the window's filter test in a plain loop over the names and makers held in
//   lists.
#include "bench/bench_sql.h"
#include "bench/generator_bench.h"
#include "core/dm.h"
#include "insurance/office/catalogue_mapping.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "schema/build.h"
#include "testing/database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

// Measures two jobs on the insurance catalogue, importing a sheet and filtering by name, each as a
// pair of benchmarks: the application's own code and a bare floor. Each run stores its
// milliseconds and row counts in global maps under an engine and benchmark name, and `ratio` pairs
// them up once all benchmarks have finished. The benchmarks share one database per engine, so each
// import starts by removing added rows, and the filter pair first grows the catalogue to its
// larger size.
constexpr int kCatalogue = 20000;
constexpr int kSheetRows = 30000;
constexpr int kSharedCodes = 10000;
constexpr int kFilterEntries = 50000;

// Kept for the whole program so that each engine's data is built once. `main` empties it
// explicitly, as a global would otherwise be destroyed only after the application object is gone.
std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> g_databases;
// Keyed by engine name, slash and benchmark name, with one entry per iteration. `ratio` rebuilds
// the same keys, so the names given in `registerAll` must keep their " runner" and " floor"
// endings.
std::map<std::string, std::vector<double>> g_timings;
std::map<std::string, qint64> g_counts;

// Four name stems, so a typed name narrows a quarter of the catalogue and then less.
QString stem()
{
    // The number is appended to the result of the whole case expression, so n = 4 gives 阿莫西林胶囊4
    // and n = 5 gives 布洛芬缓释胶囊5.
    return QStringLiteral("case n%4 when 0 then '阿莫西林胶囊' when 1 then '布洛芬缓释胶囊' when 2 then '板蓝根颗粒' "
                          "else '维生素C片' end || n");
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into YB_YPXX (ID,YbCode,YbName,YbFactory,YbType) ")
              + bench::series(engine, kCatalogue,
                              QStringLiteral("select 'K' || n,'C' || ") + bench::padded(engine, QStringLiteral("n"), 6)
                                  + QLatin1Char(',') + stem() + QStringLiteral(",'制药厂' || (n%200),'甲类'")));
    tx.commit();
    return t;
}

// Also makes this engine's database the main connection, so each benchmark calls it before
// touching any data. The first call per engine builds the data, outside the timed part.
db::Connection &connect(db::Engine engine)
{
    return bench::OpenBenchDatabase(g_databases, engine, makeDatabase);
}

// The sheet: codes C010001..C020000 (already in the catalogue), then N000001..N020000.
void fillSheet(db::Dataset &sheet)
{
    // The field order matters: `importFloor` copies the fields by position into an insert that
    // lists the same columns in this order after the id.
    for (const char *name : {"YbCode", "YbName", "YbForm", "YbUnit", "YbPackage", "YbFactory", "YbType", "YbSpell"})
        sheet.AddField(QString::fromLatin1(name), db::FieldType::String, 200);
    sheet.CreateDataSet();
    for (int i = 0; i < kSheetRows; ++i) {
        const bool shared = i < kSharedCodes;
        // Row 0 gives 20000 - 10000 + 1 + 0 = 10001, so C010001, and row 9999 gives C020000. From
        // row 10000 the numbering restarts at 1 with the letter N, up to N020000 for the last row.
        const int n = shared ? kCatalogue - kSharedCodes + 1 + i : i - kSharedCodes + 1;
        sheet.Append();
        sheet.FieldByName(QStringLiteral("YbCode"))
            .SetValue((shared ? QStringLiteral("C") : QStringLiteral("N")) + QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0')));
        sheet.FieldByName(QStringLiteral("YbName")).SetValue(QStringLiteral("导入药品%1").arg(n));
        sheet.FieldByName(QStringLiteral("YbForm")).SetValue(QStringLiteral("片剂"));
        sheet.FieldByName(QStringLiteral("YbUnit")).SetValue(QStringLiteral("盒"));
        sheet.FieldByName(QStringLiteral("YbPackage")).SetValue(QStringLiteral("0.25g*24"));
        sheet.FieldByName(QStringLiteral("YbFactory")).SetValue(QStringLiteral("制药厂%1").arg(n % 200));
        sheet.FieldByName(QStringLiteral("YbType")).SetValue(QStringLiteral("乙类"));
        sheet.FieldByName(QStringLiteral("YbSpell")).SetValue(QStringLiteral("DRYP"));
        sheet.Post();
    }
}

// Takes the catalogue back to its 20 000 C entries by deleting imported N codes and grown F codes.
// Without it a second import would find its new codes already present and add nothing comparable.
void resetCatalogue(db::Connection &conn)
{
    conn.execute(QStringLiteral("delete from YB_YPXX where YbCode like 'N%' or YbCode like 'F%'"));
}

int catalogueCount(db::Connection &conn)
{
    return conn.scalar(QStringLiteral("select count(*) from YB_YPXX")).toInt();
}

// The sheet is filled once and the reset happens before the timer starts, so only the import is
// measured.
void importRunner(benchmark::State &state, db::Engine engine, const std::string &key)
{
    db::Connection &conn = connect(engine);
    db::Dataset sheet;
    fillSheet(sheet);
    for (auto _ : state) {
        resetCatalogue(conn);
        QElapsedTimer t;
        t.start();
        const int added = insurance::ImportCatalogueRows(conn, sheet);
        const double ms = t.nsecsElapsed() / 1e6;
        g_timings[key].push_back(ms);
        g_counts[key] = added;
        state.SetIterationTime(ms / 1000);
    }
    // Checked after the last iteration: 20 000 + 30 000 - 10 000 = 40 000 entries must remain.
    // This shows that the repeated codes did not add rows of their own, without which the timing
    // would not be comparable with the floor.
    if (catalogueCount(conn) != kCatalogue + kSheetRows - kSharedCodes) {
        state.SkipWithError("the import left another row count");
        return;
    }
    resetCatalogue(conn);
}

// The new rows are picked out and converted to parameter lists before timing, by skipping codes
// that start with C. That leaves 20 000 rows of nine values, the id and the eight sheet fields, so
// the timed part has no lookups.
void importFloor(benchmark::State &state, db::Engine engine, const std::string &key)
{
    db::Connection &conn = connect(engine);
    db::Dataset sheet;
    fillSheet(sheet);
    std::vector<QVariantList> rows;
    for (sheet.First(); !sheet.Eof(); sheet.Next()) {
        if (sheet.FieldByName(QStringLiteral("YbCode")).AsString().startsWith(QLatin1Char('C')))
            continue;
        QVariantList values{QStringLiteral("I") + sheet.FieldByName(QStringLiteral("YbCode")).AsString()};
        for (int i = 0; i < sheet.FieldCount(); ++i)
            values << sheet.Fields(i).Value();
        rows.push_back(values);
    }
    for (auto _ : state) {
        resetCatalogue(conn);
        QElapsedTimer t;
        t.start();
        // Opening the transaction, preparing the statement and committing are all inside the timed
        // part, since the import has to get its rows stored too.
        db::Transaction tx(conn);
        db::PreparedStatement insert(conn, QStringLiteral("insert into YB_YPXX (ID,YbCode,YbName,YbForm,YbUnit,YbPackage,"
                                                          "YbFactory,YbType,YbSpell) values (?,?,?,?,?,?,?,?,?)"));
        for (const QVariantList &values : rows)
            insert.exec(values);
        tx.commit();
        const double ms = t.nsecsElapsed() / 1e6;
        g_timings[key].push_back(ms);
        g_counts[key] = qint64(rows.size());
        state.SetIterationTime(ms / 1000);
    }
    resetCatalogue(conn);
}

// The text as it stands after each keystroke. The first five are beginnings of one stem, which a
// quarter of the names carry; the sixth adds a digit and so narrows further.
const QStringList &typedKeys()
{
    static const QStringList keys{QStringLiteral("阿"),       QStringLiteral("阿莫"),       QStringLiteral("阿莫西"),
                                  QStringLiteral("阿莫西林"), QStringLiteral("阿莫西林胶"), QStringLiteral("阿莫西林胶囊1")};
    return keys;
}

// The catalogue grown to 50 000 entries for the filter.
void growCatalogue(db::Connection &conn, db::Engine engine)
{
    // The runner and the floor both call this, and whichever comes first does the work. It expects
    // the catalogue at its base size, to which it adds 50 000 - 20 000 = 30 000 entries.
    if (catalogueCount(conn) >= kFilterEntries)
        return;
    db::Transaction tx(conn);
    conn.execute(QStringLiteral("insert into YB_YPXX (ID,YbCode,YbName,YbFactory,YbType) ")
                 + bench::series(engine, kFilterEntries - kCatalogue,
                                 QStringLiteral("select 'F' || n,'F' || ") + bench::padded(engine, QStringLiteral("n"), 6)
                                     + QLatin1Char(',') + stem() + QStringLiteral(",'制药厂' || (n%200),'甲类'")));
    tx.commit();
}

void filterRunner(benchmark::State &state, db::Engine engine, const std::string &key)
{
    db::Connection &conn = connect(engine);
    growCatalogue(conn, engine);
    // Created after the connection is switched and the catalogue grown, because the window is
    // handed no connection of its own. Building it is not timed.
    insurance::TFormYB_YPXX form;
    qint64 shown = 0;
    for (auto _ : state) {
        // Each iteration starts from an empty filter, and the clearing stays outside the timer.
        form.Edit_FilterContent1->clear();
        QElapsedTimer t;
        t.start();
        for (const QString &typed : typedKeys()) {
            form.Edit_FilterContent1->setText(typed);
            // Reading the count straight after setText means the measurement covers the filtering
            // done within that call.
            shown += form.SQL_YBYP.RecordCount();
        }
        // The average for one key: 60 ms for the six texts is stored as 10 ms.
        const double ms = t.nsecsElapsed() / 1e6 / typedKeys().size();
        g_timings[key].push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    // The sum covers all iterations, so dividing by their number gives the rows kept in one pass
    // over the six keys. The lower bound of 1 avoids dividing by zero.
    g_counts[key] = shown / std::max<qint64>(1, state.iterations());
}

void filterFloor(benchmark::State &state, db::Engine engine, const std::string &key)
{
    db::Connection &conn = connect(engine);
    growCatalogue(conn, engine);
    QStringList names, makers;
    // Names and makers are read into memory before timing, so the floor measures the test alone,
    // with no database or window work.
    conn.read(QStringLiteral("select YbName,YbFactory from YB_YPXX order by YbCode"), QVariantList(),
              [&](QSqlQuery &q) {
                  while (q.next()) {
                      names << q.value(0).toString();
                      makers << q.value(1).toString();
                  }
              });
    qint64 shown = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (const QString &typed : typedKeys()) {
            const insurance::CatalogueFilter filter(typed, QString());
            // The indexes of the matches are collected, not just counted, so the floor also pays
            // for building a result list.
            std::vector<int> kept;
            for (int i = 0; i < names.size(); ++i)
                if (filter.matches(names.at(i), makers.at(i)))
                    kept.push_back(i);
            shown += qint64(kept.size());
        }
        const double ms = t.nsecsElapsed() / 1e6 / typedKeys().size();
        g_timings[key].push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    g_counts[key] = shown / std::max<qint64>(1, state.iterations());
}

void registerAll(db::Engine engine)
{
    const std::string e = bench::EngineName(engine);
    const auto add = [&](const std::string &name, void (*run)(benchmark::State &, db::Engine, const std::string &)) {
        const std::string key = e + "/" + name;
        // The lambda copies the engine, function and key, because the benchmarks run after this
        // function has returned. Time comes from SetIterationTime, which keeps resets and other
        // preparation out of the reported figures.
        benchmark::RegisterBenchmark(key.c_str(), [engine, run, key](benchmark::State &s) { run(s, engine, key); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5);
    };
    add("import runner", importRunner);
    add("import floor", importFloor);
    add("filter runner", filterRunner);
    add("filter floor", filterFloor);
}

void ratio(const char *what, const std::string &e, const char *unit)
{
    const std::string runner = e + "/" + what + " runner";
    const std::string floor = e + "/" + what + " floor";
    // A benchmark that did not run, for instance because a command line filter excluded it, has no
    // timings, and then no ratio line is printed.
    if (g_timings[runner].empty() || g_timings[floor].empty())
        return;
    const double r = bench::Median(g_timings[runner]);
    const double f = bench::Median(g_timings[floor]);
    std::printf("%s ratio %s runner %.1f ms%s floor %.1f ms%s ratio %.2f (%lld / %lld rows)\n", what, bench::LowerEngineName(e).c_str(), r, unit,
                f, unit, f > 0 ? r / f : 0.0, static_cast<long long>(g_counts[runner]),
                static_cast<long long>(g_counts[floor]));
}

} // namespace

int main(int argc, char **argv)
{
    // Has to precede the application object, which chooses its platform on creation; the filter
    // benchmark opens a real window and this spares it a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    core::SessionVars &s = core::Session();
    s.OperatorCode = QStringLiteral("0000");
    s.OperatorName = QStringLiteral("管理员");
    s.LoginName = QStringLiteral("admin");
    s.CurrentRQ = QDate(2026, 12, 21);
    std::vector<db::Engine> engines;
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
            std::printf("%s: skipped, LUMORA_TEST_PG is not set\n", bench::EngineName(engine));
            continue;
        }
        engines.push_back(engine);
        registerAll(engine);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const db::Engine engine : engines) {
        const std::string e = bench::EngineName(engine);
        ratio("import", e, "");
        ratio("filter", e, " a key");
    }
    // The connection is closed before the databases it uses are destroyed, and both go while the
    // application object still exists.
    dm.CloseMainConnection();
    g_databases.clear();
    core::FormDM = nullptr;
    return 0;
}
