// The sales summary by department, day, customer and drug category and the sales detail over
// every drug, for a whole year in every department as the built-in administrator, through the
// runner the windows call, against a floor that runs the runner's own bound statements alone:
// prepared once, every column of every row read into memory.
//
// The year is bench/sales_report_data.h's, built once per engine and kept for the run.
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/generator_bench.h"
#include "bench/sales_report_data.h"
#include "core/dm.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "reports/report_frame.h"
#include "reports/sales/sales_summary.h"
#include "schema/build.h"
#include "testing/database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

// Narrows the shared builder to one argument: default arguments are not part of a function's type,
// so a pointer to MakeSalesReportDatabase would still require `more`.
std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    return bench::MakeSalesReportDatabase(engine);
}

std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> g_databases;
// Milliseconds per timed iteration, keyed by benchmark name such as "<engine>/XS101/部门 runner".
// registerAll and main build the key separately and must spell it alike, because operator[]
// answers an unknown key with an empty entry instead of an error.
std::map<std::string, std::vector<double>> g_timings;
std::map<std::string, qint64> g_rows;

db::Connection &connect(db::Engine engine)
{
    return bench::OpenBenchDatabase(g_databases, engine, makeDatabase);
}

struct Case
{
    std::string name; // "XS101/部门"
    std::function<reports::ReportDef()> def;
    QString grouping;
};

forms::ListArguments allDepartments()
{
    return {{QStringLiteral("department"), QStringLiteral("%")}};
}

// 1 January to 31 December 2026 takes in every document, as their dates are n%365 days after 1
// January, that is 0 to 364.
forms::ListRun wholeYear()
{
    return bench::ReportYear();
}

// Only RunReport lies between start and reading the clock; connecting, building the definition and
// the warm-up stay outside.
void runner(benchmark::State &state, db::Engine engine, const Case &c, const std::string &key)
{
    db::Connection &conn = connect(engine);
    const reports::ReportDef def = c.def();
    const forms::ListArguments arguments = allDepartments();
    const forms::ListRun run = wholeYear();
    db::Dataset rows;
    // Once untimed: the statements prepared and the pages read in, as for the floor.
    reports::RunReport(conn, def, arguments, run, {c.grouping, {}}, rows);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QString refusal = reports::RunReport(conn, def, arguments, run, {c.grouping, {}}, rows);
        const double ms = t.nsecsElapsed() / 1e6;
        // An empty text means the report ran. The check comes after the clock is read, so it costs
        // the measurement nothing, and a refused run adds no timing and sets no row count.
        if (!refusal.isEmpty()) {
            state.SkipWithError(refusal.toStdString().c_str());
            return;
        }
        g_timings[key].push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    g_rows[key] = rows.RecordCount();
    state.counters["rows"] = double(rows.RecordCount());
}

// Asks for the same arguments, period and grouping as runner. The statements are prepared in the
// StatementFloor constructor, and its run() does the warm-up and fills the timings.
void bareStatements(benchmark::State &state, db::Engine engine, const Case &c, const std::string &key)
{
    db::Connection &conn = connect(engine);
    bench::StatementFloor floor(conn, reports::ReportStatements(conn, c.def(), allDepartments(), wholeYear(), c.grouping));
    g_rows[key] = floor.run(state, g_timings[key]);
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const char *grouping : {"部门", "日期", "客户", "药品类别"})
        out.push_back({std::string("XS101/") + grouping, reports::SalesSummaryDef, QString::fromUtf8(grouping)});
    out.push_back({"XS102/药品", reports::SalesDetailDef, QString()});
    return out;
}

void registerAll(db::Engine engine)
{
    const std::string e = bench::EngineName(engine);
    for (const Case &c : cases()) {
        const std::string base = e + "/" + c.name;
        // The case and key are captured by value: the vector from cases() is gone by the time main
        // runs the benchmarks. A fixed five iterations gives both sides equally many timings for
        // their medians.
        benchmark::RegisterBenchmark((base + " runner").c_str(), [engine, c, key = base + " runner"](benchmark::State &s) {
            runner(s, engine, c, key);
        })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
        benchmark::RegisterBenchmark((base + " floor").c_str(), [engine, c, key = base + " floor"](benchmark::State &s) {
            bareStatements(s, engine, c, key);
        })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks its platform plugin then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    bench::PrepareAuditSession();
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
        for (const Case &c : cases()) {
            const std::string base = e + "/" + c.name;
            // A benchmark left out by a command-line filter has no timings, and a ratio needs both
            // sides.
            if (g_timings[base + " runner"].empty() || g_timings[base + " floor"].empty())
                continue;
            const double r = bench::Median(g_timings[base + " runner"]);
            const double f = bench::Median(g_timings[base + " floor"]);
            // A runner at 300 ms over a floor at 200 ms prints 1.50; a zero floor prints 0.00
            // instead of dividing.
            std::printf("sales summary ratio %s %s runner %.0f ms floor %.0f ms ratio %.2f (%lld rows, %lld read)\n",
                        c.name.c_str(), bench::LowerEngineName(e).c_str(), r, f, f > 0 ? r / f : 0.0,
                        static_cast<long long>(g_rows[base + " runner"]), static_cast<long long>(g_rows[base + " floor"]));
        }
    }
    dm.CloseMainConnection();
    // Emptied here because a global map would otherwise be destroyed after main returns, when
    // `app` and `dm` no longer exist.
    g_databases.clear();
    core::FormDM = nullptr;
    return 0;
}
