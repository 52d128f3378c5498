// The stock card of the busiest drug over its whole history against a floor that runs the card's
// own statements alone (prepared once, every column of every row read into memory), its batch
// list, the near-expiry alarm over every stock row and the stock analysis of every drug for the
// month to the business date, as the built-in administrator, through the functions the windows
// call.
//
// The history is bench/stock_report_data.h's, built once per engine and kept for the run.
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/generator_bench.h"
#include "bench/sales_report_data.h"
#include "bench/stock_report_data.h"
#include "core/dm.h"
#include "core/figures/balances.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "stockreports/movements.h"
#include "stockreports/stock_alarms.h"
#include "stockreports/stock_analysis.h"
#include "stockreports/stock_card.h"
#include "testing/database.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> g_databases;
std::map<std::string, std::vector<double>> g_timings;
std::map<std::string, qint64> g_rows;

db::Connection &connect(db::Engine engine)
{
    return bench::OpenBenchDatabase(g_databases, engine, bench::MakeStockReportDatabase);
}

stockreports::StockCardConditions busyCard()
{
    stockreports::StockCardConditions c;
    c.drug = bench::kBusyDrug;
    c.from = QDate(2019, 1, 1);
    c.to = bench::kStockToday;
    return c;
}

// The path's run: the rows it produced, or -1 with a refusal.
using Path = std::function<qint64(db::Connection &)>;

qint64 card(db::Connection &c)
{
    const stockreports::StockCard card = stockreports::RunStockCard(c, busyCard(), 2);
    return card.refused ? -1 : card.lines.size();
}

qint64 batches(db::Connection &c)
{
    return stockreports::StockCardBatches(c, bench::kBusyDrug, QStringLiteral("A")).size();
}

qint64 nearExpiry(db::Connection &c)
{
    return stockreports::NearExpiryRows(c, {{QStringLiteral("department"), QStringLiteral("%")}}, bench::kStockToday)
        .size();
}

qint64 analysis(db::Connection &c)
{
    stockreports::AnalysisConditions conditions;
    conditions.begin = QDate(bench::kStockToday.year(), bench::kStockToday.month(), 1);
    conditions.end = bench::kStockToday;
    db::Dataset rows;
    if (!stockreports::RunStockAnalysis(c, conditions, rows).isEmpty())
        return -1;
    return rows.RecordCount();
}

void timed(benchmark::State &state, db::Engine engine, const Path &path, const std::string &key)
{
    db::Connection &conn = connect(engine);
    // Once untimed: the statements prepared and the pages read in.
    qint64 rows = path(conn);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        rows = path(conn);
        const double ms = t.nsecsElapsed() / 1e6;
        if (rows < 0) {
            state.SkipWithError("refused");
            return;
        }
        g_timings[key].push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    g_rows[key] = rows;
    state.counters["rows"] = double(rows);
}

// The card's fifteen statements over the span the card reads: from the opening year's start (none
// in the end's year here, so the whole history) to the end of the last day.
void cardFloor(benchmark::State &state, db::Engine engine, const std::string &key)
{
    db::Connection &conn = connect(engine);
    const stockreports::StockCardConditions c = busyCard();
    stockreports::MovementScope scope;
    scope.drug = c.drug;
    scope.begin = QDateTime(core::OpeningYearStart(conn, QStringLiteral("QCKCD_ZB"), c.to.year()), QTime(0, 0));
    scope.end = QDateTime(c.to, QTime(23, 59, 59));
    QList<forms::BoundStatement> statements;
    for (const stockreports::MovementStatement &s : stockreports::CardStatements(conn.dialect(), scope))
        statements << forms::BoundStatement{s.sql, s.params};
    bench::StatementFloor floor(conn, statements);
    g_rows[key] = floor.run(state, g_timings[key]);
}

struct Case
{
    std::string name;
    Path path;
    double aimMs;
};

std::vector<Case> cases()
{
    return {{"stock card", card, 1000},
            {"batch list", batches, 50},
            {"near-expiry alarm", nearExpiry, 500},
            {"stock analysis", analysis, 5000}};
}

void registerAll(db::Engine engine)
{
    const std::string e = bench::EngineName(engine);
    const std::string floorKey = e + "/stock card floor";
    benchmark::RegisterBenchmark(floorKey.c_str(), [engine, floorKey](benchmark::State &s) { cardFloor(s, engine, floorKey); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    for (const Case &c : cases()) {
        const std::string key = e + "/" + c.name;
        benchmark::RegisterBenchmark(key.c_str(), [engine, path = c.path, key](benchmark::State &s) {
            timed(s, engine, path, key);
        })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(c.aimMs > 1000 ? 3 : 5);
    }
}

} // namespace

int main(int argc, char **argv)
{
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
        const std::string runner = e + "/stock card", floor = e + "/stock card floor";
        if (!g_timings[runner].empty() && !g_timings[floor].empty()) {
            const double r = bench::Median(g_timings[runner]);
            const double f = bench::Median(g_timings[floor]);
            std::printf("stock card ratio %s runner %.0f ms floor %.0f ms ratio %.2f (%lld lines, %lld read)\n",
                        bench::LowerEngineName(e).c_str(), r, f, f > 0 ? r / f : 0.0, static_cast<long long>(g_rows[runner]),
                        static_cast<long long>(g_rows[floor]));
        }
        for (const Case &c : cases()) {
            const std::string key = e + "/" + c.name;
            if (g_timings[key].empty())
                continue;
            const double ms = bench::Median(g_timings[key]);
            std::printf("stock reports %s %s median %.1f ms (aim %.0f ms%s, %lld rows)\n", c.name.c_str(),
                        bench::LowerEngineName(e).c_str(), ms, c.aimMs, ms < c.aimMs ? "" : ", MISSED",
                        static_cast<long long>(g_rows[key]));
        }
    }
    dm.CloseMainConnection();
    g_databases.clear();
    core::FormDM = nullptr;
    return 0;
}
