// The money reports over bench/money_report_data.h's two years, as the built-in administrator,
// through what their windows run:
// - the partner ledger of every partner for June (JS106), against a floor that runs its
//   pre-period sums and its period statements alone: prepared once, every column of every row
//   read into memory;
// - the partner balance list of every kind (JS103), its first and its last page of 50 with the
//   whole list's totals, as the page buttons show them;
// - the document finder over the year's slips holding one drug, against its own statement alone.
//
// The data set is built once per engine and kept for the run.
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/generator_bench.h"
#include "bench/money_report_data.h"
#include "bench/sales_report_data.h"
#include "core/dm.h"
#include "core/lists/paging.h"
#include "core/lists/period_panel.h"
#include "forms/lists/list_window.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "reports/finder/document_finder.h"
#include "reports/settlement/partner_balances.h"
#include "reports/settlement/partner_ledger.h"
#include "sales/kinds.h"
#include "testing/database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

constexpr int kBalancePageSize = 50;
const QDate kLedgerFrom(2026, 6, 1), kLedgerTo(2026, 6, 30);
// A drug on about fifty slip lines spread over both years.
const QString kFinderDrug = bench::MoneyDrugCode(4321);

std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> g_databases;
std::map<std::string, std::vector<double>> g_timings;
std::map<std::string, qint64> g_rows;

db::Connection &connect(db::Engine engine)
{
    return bench::OpenBenchDatabase(g_databases, engine, bench::MakeMoneyReportDatabase);
}

// What the built-in administrator's list shows under "全部": every kind, every department.
reports::PartnerBalanceChoice everyPartner()
{
    reports::PartnerBalanceChoice c;
    c.kind = 0;
    c.debt = 0;
    c.seeSuppliers = true;
    c.seeMembers = true;
    return c;
}

// One page of the balance list as its pager opens it, then the whole list's totals.
qint64 balancePage(db::Connection &c, db::Dataset &page, int pageNo)
{
    page.SetConnection(&c);
    const core::SqlCondition condition = reports::PartnerBalanceCondition(c.dialect(), everyPartner());
    int pageCount = 0, recordCount = 0;
    core::OpenPagedQuery(page, QStringLiteral("BM_WLDW"), QStringLiteral("BM"), QStringLiteral("*"), condition,
                         kBalancePageSize, pageNo, pageCount, recordCount);
    const reports::PartnerBalanceTotals totals = reports::ReadPartnerBalanceTotals(c, condition);
    benchmark::DoNotOptimize(totals.net);
    return page.RecordCount();
}

int lastBalancePage(db::Connection &c)
{
    const core::SqlCondition condition = reports::PartnerBalanceCondition(c.dialect(), everyPartner());
    const qlonglong count =
        c.scalar(QStringLiteral("select count(*) from BM_WLDW where ") + condition.sql, condition.params).toLongLong();
    return int((count + kBalancePageSize - 1) / kBalancePageSize);
}

// The finder on the slips of the year with the drug in its box, made on the engine's connection.
std::unique_ptr<reports::TFormCX_FindDJ> slipFinder()
{
    auto finder = std::make_unique<reports::TFormCX_FindDJ>();
    if (!finder->SelectKind(QStringLiteral("XSD_ZB")))
        throw db::DbError(QStringLiteral("the finder does not list XSD_ZB"));
    finder->Period()->setPeriod(bench::kMoneyYearFrom, bench::kMoneyYearTo);
    finder->Edit_YPBM->setText(kFinderDrug);
    return finder;
}

// One timed path: the run (the rows it leaves) and, where it has one, its floor's statements.
struct Case
{
    std::string name; // "JS106/2026-06"
    std::string line; // "ledger ratio"
    double aimMs;     // the absolute aim of the runner
    bool ratioAim;    // the runner is also aimed at 1.5× its floor
    // Set up once per benchmark outside the timing (the window the run goes through).
    std::function<std::function<qint64(db::Connection &, db::Dataset &)>()> prepare;
    std::function<QList<forms::BoundStatement>(db::Connection &)> statements;
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    out.push_back({"JS106/2026-06", "ledger ratio", 2000, true,
                   [] {
                       return [](db::Connection &c, db::Dataset &rows) {
                           const reports::PartnerLedgerResult r =
                               reports::RunPartnerLedger(c, QString(), kLedgerFrom, kLedgerTo, rows);
                           if (!r.refusal.isEmpty())
                               throw db::DbError(r.refusal);
                           return qint64(rows.RecordCount());
                       };
                   },
                   [](db::Connection &c) {
                       return reports::PartnerLedgerStatements(c, QString(), kLedgerFrom, kLedgerTo);
                   }});
    out.push_back({"JS103/首页", "balance page", 300, false,
                   [] { return [](db::Connection &c, db::Dataset &page) { return balancePage(c, page, 1); }; },
                   {}});
    out.push_back({"JS103/尾页", "balance page", 300, false,
                   [] {
                       return [](db::Connection &c, db::Dataset &page) {
                           // The pager knows the page count from its earlier reload.
                           static std::map<db::Engine, int> last;
                           if (!last.count(c.engine()))
                               last[c.engine()] = lastBalancePage(c);
                           return balancePage(c, page, last[c.engine()]);
                       };
                   },
                   {}});
    out.push_back({"CX_FindDJ/XSD_ZB", "finder ratio", 1000, false,
                   [] {
                       // The window lives as long as the benchmark's runs; its search is the run.
                       std::shared_ptr<reports::TFormCX_FindDJ> finder = slipFinder();
                       return [finder](db::Connection &, db::Dataset &) {
                           finder->tbHZClick();
                           return qint64(finder->Rows().RecordCount());
                       };
                   },
                   [](db::Connection &) {
                       const std::unique_ptr<reports::TFormCX_FindDJ> finder = slipFinder();
                       return QList<forms::BoundStatement>{finder->FinderStatement()};
                   }});
    return out;
}

void runner(benchmark::State &state, db::Engine engine, const Case &c, const std::string &key)
{
    db::Connection &conn = connect(engine);
    db::Dataset dataset;
    qint64 rows = 0;
    try {
        const auto run = c.prepare();
        // Once untimed: the statements prepared and the pages read in, as for the floor.
        rows = run(conn, dataset);
        for (auto _ : state) {
            QElapsedTimer t;
            t.start();
            rows = run(conn, dataset);
            const double ms = t.nsecsElapsed() / 1e6;
            g_timings[key].push_back(ms);
            state.SetIterationTime(ms / 1000);
        }
    } catch (const db::DbError &e) {
        state.SkipWithError(e.what());
        return;
    }
    g_rows[key] = rows;
    state.counters["rows"] = double(rows);
}

void floorRun(benchmark::State &state, db::Engine engine, const Case &c, const std::string &key)
{
    db::Connection &conn = connect(engine);
    bench::StatementFloor floor(conn, c.statements(conn));
    g_rows[key] = floor.run(state, g_timings[key]);
}

void registerAll(db::Engine engine)
{
    const std::string e = bench::EngineName(engine);
    for (const Case &c : cases()) {
        const std::string base = e + "/" + c.name;
        benchmark::RegisterBenchmark((base + " runner").c_str(), [engine, c, key = base + " runner"](benchmark::State &s) {
            runner(s, engine, c, key);
        })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
        if (c.statements)
            benchmark::RegisterBenchmark((base + " floor").c_str(), [engine, c, key = base + " floor"](benchmark::State &s) {
                floorRun(s, engine, c, key);
            })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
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
    // The finder reads the slips' lines through the registered kind.
    sales::RegisterSalesKinds();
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
            if (g_timings[base + " runner"].empty())
                continue;
            const double r = bench::Median(g_timings[base + " runner"]);
            if (!c.statements) {
                std::printf("%s %s %s runner %.0f ms (%lld rows) aim %.0f ms %s\n", c.line.c_str(), c.name.c_str(),
                            bench::LowerEngineName(e).c_str(), r, static_cast<long long>(g_rows[base + " runner"]), c.aimMs,
                            r <= c.aimMs ? "met" : "missed");
                continue;
            }
            if (g_timings[base + " floor"].empty())
                continue;
            const double f = bench::Median(g_timings[base + " floor"]);
            const bool met = r <= c.aimMs && (!c.ratioAim || f <= 0 || r <= 1.5 * f);
            std::printf("%s %s %s runner %.0f ms floor %.0f ms ratio %.2f (%lld rows, %lld read) aim %.0f ms%s %s\n",
                        c.line.c_str(), c.name.c_str(), bench::LowerEngineName(e).c_str(), r, f, f > 0 ? r / f : 0.0,
                        static_cast<long long>(g_rows[base + " runner"]),
                        static_cast<long long>(g_rows[base + " floor"]), c.aimMs, c.ratioAim ? " and 1.5x" : "",
                        met ? "met" : "missed");
        }
    }
    dm.CloseMainConnection();
    g_databases.clear();
    core::FormDM = nullptr;
    return 0;
}
