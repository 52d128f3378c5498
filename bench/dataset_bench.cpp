// Opening a large dataset and writing back many cached edits in one transaction, per engine:
// 10 000 updates of two columns, and a mix of 10 000 updates, 5 000 deletes and 5 000 inserts.
// Each prints the rows written a second and the statements one apply sends.
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "testing/database.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>

using namespace lumora;

namespace {

// Times a dataset over a generated table of 100,000 rows: first opening it whole, then applying
// cached changes. Each benchmark creates its own database, so changes made by one do not reach
// another, and skips PostgreSQL when no test server is configured. In the two write benchmarks the
// edits are made in memory while the timer is paused, and only ApplyUpdates() is timed and has its
// statements counted. The dataset stays open across iterations, so each round starts from the rows
// the previous one left.
constexpr int kRows = 100000;
constexpr int kEdits = 10000;

// XH is n itself and so unique on its own, while ID groups about a hundred rows through integer
// division: row 250 becomes ('D2', 250). IDs sort as text, so D10 comes before D2 when the dataset
// is opened.
std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    auto &c = t->connection();
    c.execute(QStringLiteral("create table BENCH_MX (ID varchar(16) not null, XH integer not null, "
                             "YPBM varchar(20) null, MC varchar(50) null, SL numeric(18,4) null, "
                             "DJ numeric(18,4) null, JE numeric(12,2) null, "
                             "constraint BENCH_MX_INDEX primary key (ID, XH))"));
    // SQLite counts with a recursive query placed before the insert, PostgreSQL with
    // generate_series after the select. Whichever is used, the joined text holds exactly one %1,
    // so the single arg(kRows) below serves both.
    const QString series = engine == db::Engine::SQLite
                               ? QStringLiteral("with recursive s(n) as (select 1 union all select n+1 "
                                                "from s where n<%1) ")
                               : QString();
    const QString from = engine == db::Engine::SQLite ? QStringLiteral(" from s")
                                                      : QStringLiteral(" from generate_series(1,%1) as s(n)");
    c.execute((series + QStringLiteral("insert into BENCH_MX select 'D' || (n / 100), n, 'YP' || n, "
                                       "'阿莫西林胶囊' || n, n % 50, 1.25, 0") + from)
                  .arg(kRows));
    return t;
}

void prepareTable(db::Engine engine, std::unique_ptr<lumora::testing::TestDatabase> &holder)
{
    if (!holder)
        holder = makeDatabase(engine);
}

void BM_OpenDataset(benchmark::State &state)
{
    // The engine travels as the integer given to Arg() at registration, since benchmark arguments
    // are plain numbers.
    const auto engine = static_cast<db::Engine>(state.range(0));
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    std::unique_ptr<lumora::testing::TestDatabase> t;
    prepareTable(engine, t);
    for (auto _ : state) {
        // Constructed inside the loop so that each iteration opens from nothing; releasing the
        // rows at the end of the scope is therefore part of the time too.
        db::Dataset ds(&t->connection());
        ds.SetSQL(QStringLiteral("select * from BENCH_MX order by ID, XH"));
        ds.Open();
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    // kIsRate divides the total by the measured time, so the total has to cover all iterations,
    // not one.
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ApplyCachedEdits(benchmark::State &state)
{
    const auto engine = static_cast<db::Engine>(state.range(0));
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    std::unique_ptr<lumora::testing::TestDatabase> t;
    prepareTable(engine, t);
    db::Dataset ds(&t->connection());
    ds.SetSQL(QStringLiteral("select * from BENCH_MX order by ID, XH"));
    // Caching is switched on before Open(), so that the posts below are held back and reach the
    // database together in ApplyUpdates().
    ds.SetCachedUpdates(true);
    ds.Open();
    int round = 0;
    double statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The round number shifts the values, so a later iteration does not write back what is
        // already stored. For i = 3, SL is 4 in round 1 and 5 in round 2, with JE 5.00 and 6.25.
        ++round;
        ds.First();
        for (int i = 0; i < kEdits; ++i) {
            ds.Edit();
            ds.FieldByName(QStringLiteral("SL")).SetAsFloat(round + i % 7);
            ds.FieldByName(QStringLiteral("JE")).SetAsFloat((round + i % 7) * 1.25);
            ds.Post();
            // Steps 10 rows, so the 10,000 edits are spread evenly over the whole table instead of
            // touching one block at its start.
            ds.MoveBy(kRows / kEdits);
        }
        state.ResumeTiming();
        // Reset right before the apply, so statements sent earlier, such as the opening select,
        // are not counted.
        t->connection().resetStatementCount();
        ds.ApplyUpdates();
        statements += double(t->connection().statementCount());
    }
    state.counters["rows/s"] = benchmark::Counter(double(kEdits) * state.iterations(), benchmark::Counter::kIsRate);
    // kAvgIterations divides the sum by the iteration count, which gives the statements of one
    // apply.
    state.counters["statements"] = benchmark::Counter(statements, benchmark::Counter::kAvgIterations);
}

void BM_ApplyCachedMix(benchmark::State &state)
{
    const auto engine = static_cast<db::Engine>(state.range(0));
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    std::unique_ptr<lumora::testing::TestDatabase> t;
    prepareTable(engine, t);
    db::Dataset ds(&t->connection());
    ds.SetSQL(QStringLiteral("select * from BENCH_MX order by ID, XH"));
    ds.SetCachedUpdates(true);
    ds.Open();
    constexpr int kDeletes = kEdits / 2;
    constexpr int kInserts = kEdits / 2;
    int round = 0;
    double statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        ds.First();
        // Of the 15,000 steps every third is a delete, which gives 10,000 updates and 5,000
        // deletes. Each step uses up three rows, so a round covers about 45,000 of the 100,000 and
        // does not run into the end.
        for (int i = 0; i < kEdits + kDeletes && !ds.Eof(); ++i) {
            if (i % 3 == 2) {
                // There is no Next() here, unlike in the other branch: the loop counts on the
                // cursor resting on the following row once the current one is deleted.
                ds.Delete();
            } else {
                ds.Edit();
                ds.FieldByName(QStringLiteral("SL")).SetAsFloat(round + i % 7);
                ds.FieldByName(QStringLiteral("JE")).SetAsFloat((round + i % 7) * 1.25);
                ds.Post();
                ds.Next();
            }
            ds.MoveBy(2);
        }
        for (int i = 1; i <= kInserts; ++i) {
            ds.Append();
            // The round is part of the key: round 1 inserts ('N1', 1) to ('N1', 5000), round 2
            // starts at ('N2', 1). With a fixed ID the second iteration would violate the primary
            // key. The N prefix keeps clear of the generated D rows.
            ds.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("N%1").arg(round));
            ds.FieldByName(QStringLiteral("XH")).SetAsInteger(i);
            ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("YP%1").arg(i));
            ds.FieldByName(QStringLiteral("SL")).SetAsFloat(i % 50);
            ds.FieldByName(QStringLiteral("DJ")).SetAsFloat(1.25);
            // MC and JE are left unset, which the table allows as both accept null. The 5,000
            // inserts make up for the 5,000 deletes, so the table has the same size in each round.
            ds.Post();
        }
        state.ResumeTiming();
        t->connection().resetStatementCount();
        ds.ApplyUpdates();
        statements += double(t->connection().statementCount());
    }
    state.counters["rows/s"] = benchmark::Counter(double(kEdits + kDeletes + kInserts) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
    state.counters["statements"] = benchmark::Counter(statements, benchmark::Counter::kAvgIterations);
}

} // namespace

// Each Arg() registers a separate run for one engine. The fixed count of three iterations replaces
// the library's own search for a suitable number, which could repeat the costly setup.
BENCHMARK(BM_OpenDataset)->Arg(int(db::Engine::SQLite))->Arg(int(db::Engine::PostgreSQL))
    ->ArgName("engine")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ApplyCachedEdits)->Arg(int(db::Engine::SQLite))->Arg(int(db::Engine::PostgreSQL))
    ->ArgName("engine")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ApplyCachedMix)->Arg(int(db::Engine::SQLite))->Arg(int(db::Engine::PostgreSQL))
    ->ArgName("engine")->Unit(benchmark::kMillisecond)->Iterations(3);

// The BENCHMARK macros register their functions during static initialisation, so nothing has to be
// registered here. The application object is created first and outlives the runs.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
