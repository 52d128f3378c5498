// The replenishment slip's generator, per database engine, over 100 000 drugs (10 000 with stock
// limits), 300 000 stock rows in three stores and a year of 500 000 audited sales-slip lines: for
// one store and for every department ("%"). The generator runs as 生成 does, without widgets;
// its floor runs its two statements bare, prepared once and read to the end. Both times and
// their ratio are printed ("generator ratio").
#include "core/dm.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "sales/replenishment/replenishment.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/generator_bench.h"
#include "bench/sales_history_data.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace lumora;

namespace {

// Times sales::ProposeReplenishment against a bare reading of the two statements that
// ReplenishmentQueries supplies. main registers one benchmark per engine, scope and path; each
// calls run, which opens the engine's database, times its iterations by hand and files them in
// timings and rowCounts under a text key. Once the benchmarks have run, main rebuilds those keys
// to pair generator with floor and prints the ratio of their medians. The prepared floors live on
// the databases' connections, so they are torn down first.
constexpr int kDrugs = 100000;
constexpr int kLimitEvery = 10; // 10 000 drugs with limits
constexpr int kStockRows = 300000;
constexpr int kSalesLines = 500000;
constexpr int kLinesPerSlip = 10;

const char *const kScopes[] = {"0101", "%"};

void prepareSession()
{
    core::SessionVars &s = core::Session();
    s.OperatorCode = QStringLiteral("0000");
    s.OperatorName = QStringLiteral("管理员");
    s.LoginName = QStringLiteral("admin");
    s.CurrentRQ = QDate::currentDate();
    core::Settings().QtyDecimals = 2;
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    // Drugs 3, 13, 23 …: their stock rows are not the empty ones, so that some stay above the
    // minimum.
    bench::InsertDrugCatalogue(c, kDrugs, kLimitEvery, 3);
    // 300 000 rows at 100 000 drugs to a store make the stores 0101, 0102 and 0103: row 100 001 is
    // drug D000001 in 0102.
    bench::InsertStoreStock(c, kStockRows, kDrugs);
    // 50 000 headers of ten lines, header n dated n%365 days back, so from today to 364 days ago,
    // the span inputs asks for.
    bench::InsertAuditedDocuments(c, QStringLiteral("XSD"), kSalesLines, 365, kDrugs, kLinesPerSlip);
    // A store's own limits for a tenth of the limited drugs.
    c.execute(QStringLiteral("insert into YP_KCYJ (BMBM,YPBM,MIN_KC,MAX_KC) select '0101',BM,20,60 from BM_YP "
                             "where MAX_KC>0 and BM like '%03'"));
    tx.commit();
    // PostgreSQL plans from collected statistics; without analyze after the bulk inserts the
    // queries could be planned on wrong row counts and the timings would mislead.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

sales::ReplenishmentInputs inputs(int which)
{
    sales::ReplenishmentInputs in;
    in.department = QLatin1String(kScopes[which]);
    in.to = QDate::currentDate();
    // 364 days back plus today make 365 days, so the oldest headers, dated 364 days back, fall on
    // the first day.
    in.from = in.to.addDays(-364);
    return in;
}

struct Floor
{
    std::unique_ptr<db::PreparedStatement> candidates, stock;
    sales::ReplenishmentStatements statements;
};

int readAll(db::PreparedStatement &statement, const QVariantList &values)
{
    statement.exec(values);
    QSqlQuery &q = statement.result();
    // Every column of every row is fetched, so the floor pays for the conversion to QVariant too;
    // DoNotOptimize keeps the compiler from dropping the unused values.
    const int columns = q.record().count();
    int rows = 0;
    while (q.next()) {
        for (int k = 0; k < columns; ++k)
            benchmark::DoNotOptimize(q.value(k));
        ++rows;
    }
    q.finish();
    return rows;
}

std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> databases;
std::map<db::Engine, std::map<int, Floor>> floors;
std::map<std::string, std::vector<double>> timings;
std::map<std::string, int> rowCounts;

db::Connection &open(db::Engine engine)
{
    return bench::OpenBenchDatabase(databases, engine, makeDatabase);
}

void run(benchmark::State &state, db::Engine engine, int which, bool floor)
{
    // A skipped engine leaves its timings empty, which is how main knows to print no ratio for it.
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    db::Connection &c = open(engine);
    const std::string key = std::string(bench::EngineName(engine)) + "/replenishment " + kScopes[which]
                            + (floor ? "/floor" : "/generator");
    Floor *f = nullptr;
    if (floor) {
        // The floor is prepared on first use and kept per engine and scope, outside the timed
        // loop, so preparing never counts. Its parameters are fixed at that moment, while the
        // generator builds its inputs anew in each iteration.
        auto &byScope = floors[engine];
        if (!byScope.count(which)) {
            Floor made;
            made.statements = sales::ReplenishmentQueries(c.dialect(), inputs(which));
            made.candidates = std::make_unique<db::PreparedStatement>(c, made.statements.candidates.sql);
            made.stock = std::make_unique<db::PreparedStatement>(c, made.statements.stock.sql);
            byScope.emplace(which, std::move(made));
        }
        f = &byScope.at(which);
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (floor)
            rowCounts[key] = readAll(*f->candidates, f->statements.candidates.params)
                             + readAll(*f->stock, f->statements.stock.params);
        else
            rowCounts[key] = int(sales::ProposeReplenishment(c, inputs(which)).size());
        const double ms = t.nsecsElapsed() / 1e6;
        // UseManualTime takes seconds: 250 ms goes in as 0.25, while timings keeps milliseconds
        // for the ratio.
        state.SetIterationTime(ms / 1000);
        timings[key].push_back(ms);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Read when QApplication is constructed, so it must be set before; the benchmark then needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    prepareSession();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (int which = 0; which < 2; ++which)
            for (const bool floor : {false, true}) {
                const std::string name = std::string(bench::EngineName(engine)) + "/replenishment " + kScopes[which]
                                         + (floor ? "/floor" : "/generator");
                benchmark::RegisterBenchmark(name.c_str(), [engine, which, floor](benchmark::State &state) {
                    run(state, engine, which, floor);
                })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(5);
            }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (int which = 0; which < 2; ++which) {
            const std::string g = std::string(bench::EngineName(engine)) + "/replenishment " + kScopes[which];
            if (timings[g + "/floor"].empty())
                continue;
            const double a = bench::Median(timings[g + "/generator"]), f = bench::Median(timings[g + "/floor"]);
            std::printf("%s: generator ratio %.2f (generator %.1f ms, %d rows; its two queries %.1f ms, %d rows)\n",
                        g.c_str(), f > 0 ? a / f : 0, a, rowCounts[g + "/generator"], f, rowCounts[g + "/floor"]);
        }
    // The order matters: prepared statements go first, then the main connection, then the
    // databases with their connections, and the global pointer is cleared before dm leaves scope.
    floors.clear();
    dm.CloseMainConnection();
    databases.clear();
    core::FormDM = nullptr;
    return 0;
}
