// The sales journal over a year (the first page the window shows, and apart from it the footer's
// aggregate), the receiving summary by supplier and the single-item summary of ten stores, for
// every department as the built-in administrator, through what the windows run, widget-free,
// against a floor that runs the same bound statements alone: prepared once, every column of
// every row read into memory.
//
// The year is bench/sales_report_data.h's plus 300 suppliers, 60 000 audited receiving notes of
// five lines and 4 000 audited purchase returns of five lines spread over suppliers,
// departments, drugs and days. Built once per engine and kept for the run.
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/generator_bench.h"
#include "bench/sales_report_data.h"
#include "core/dm.h"
#include "core/lists/paging.h"
#include "forms/lists/list_window.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "reports/journals/journals.h"
#include "reports/purchase/purchase_receiving.h"
#include "reports/report_frame.h"
#include "reports/sales/single_item.h"
#include "testing/database.h"

#include <QApplication>
#include <QElapsedTimer>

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

constexpr int kSuppliers = 300;
constexpr int kReceivingLines = 300000;
constexpr int kPurchaseReturnLines = 20000;
constexpr int kPageSize = 1000; // the journal's forced page size

using bench::padded;
using bench::series;

// Headers and lines of `lines` / 5 audited documents of `table` (RKD, THD): document n of
// department 1 + n%10 and supplier 1 + (n*7)%300, dated n%365 days into the year at 10:15; line
// n buys 1..20 of a drug spread over the catalogue at 1..12, tax 13 %, into its department's
// warehouse.
void insertPurchaseDocuments(db::Connection &c, const QString &table, int lines)
{
    const db::Engine e = c.engine();
    const db::Dialect &d = c.dialect();
    const int perDocument = bench::kReportLinesPerDocument;
    const QString department = padded(e, QStringLiteral("1+n%10"), 2);
    const QString supplier = padded(e, QStringLiteral("1+(n*7)%%1").arg(kSuppliers), 4);
    c.execute(QStringLiteral("insert into %1_ZB (ID,RQ,SH,BMBM,BMMC,DWBM,DWMC,JBRBM,JBRMC) ").arg(table)
              + series(e, lines / perDocument,
                       QStringLiteral("select '%1' || ").arg(table) + padded(e, QStringLiteral("n"), 8) + QLatin1Char(',')
                           + d.addDays(QStringLiteral("'2026-01-01 10:15:00'"), QStringLiteral("n%%1").arg(bench::kReportDays))
                           + QStringLiteral(",'T',") + department + QStringLiteral(",'门店' || ") + department
                           + QStringLiteral(",'G' || ") + supplier + QStringLiteral(",'供货商' || ") + supplier
                           + QStringLiteral(",'E001','职员001'")));
    const QString document = QStringLiteral("((n-1)/%1+1)").arg(perDocument);
    const QString warehouse = padded(e, QStringLiteral("1+%1%10").arg(document), 2) + QStringLiteral(" || '01'");
    const QString amount = QStringLiteral("((1+n%20)*(1+n%12))");
    c.execute(QStringLiteral("insert into %1_MX (ID,XH,NB,YPBM,SL,DJ,JE,RT,SE,HJ,CKBM,CKMC) ").arg(table)
              + series(e, lines,
                       QStringLiteral("select '%1' || ").arg(table) + padded(e, document, 8)
                           + QStringLiteral(",(n-1)%%1+1,(n-1)%%1+1,'D' || ").arg(perDocument)
                           + padded(e, QStringLiteral("(cast(n as bigint)*7919)%%1+1").arg(bench::kReportDrugs), 6)
                           + QStringLiteral(",1+n%20,1+n%12,") + amount + QStringLiteral(",13,") + amount
                           + QStringLiteral("*0.13,") + amount + QStringLiteral("*1.13,") + warehouse
                           + QStringLiteral(",'常温库'")));
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    return bench::MakeSalesReportDatabase(engine, [](db::Connection &c) {
        const db::Engine e = c.engine();
        c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,QY_FLAG) ")
                  + series(e, kSuppliers,
                           QStringLiteral("select 'G' || ") + padded(e, QStringLiteral("n"), 4)
                               + QStringLiteral(",'供货商' || ") + padded(e, QStringLiteral("n"), 4)
                               + QStringLiteral(",1,'T'")));
        insertPurchaseDocuments(c, QStringLiteral("RKD"), kReceivingLines);
        insertPurchaseDocuments(c, QStringLiteral("THD"), kPurchaseReturnLines);
    });
}

std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> g_databases;
std::map<std::string, std::vector<double>> g_timings;
std::map<std::string, qint64> g_rows;

db::Connection &connect(db::Engine engine)
{
    return bench::OpenBenchDatabase(g_databases, engine, makeDatabase);
}

// One timed path: what the window runs (the rows it leaves), and the statements it sends, bound.
struct Case
{
    std::string name;  // "XS114/10门店"
    std::string line;  // "journal ratio"
    double aimMs;      // the absolute aim of the runner
    // Into the window's one dataset, kept across runs as the window keeps its own.
    std::function<qint64(db::Connection &, db::Dataset &)> run;
    std::function<QList<forms::BoundStatement>(db::Connection &)> statements;
};

// The sales journal window's run for "全部" in every box: the statement ListWindow's pager builds.
core::PagedStatement salesJournalStatement(db::Connection &c)
{
    const forms::ListArguments arguments = reports::ReportArguments(
        {{QStringLiteral("department"), QStringLiteral("%")}, {reports::kJournalMethod, QStringLiteral("%")}});
    return forms::ListPagedStatement(c.dialect(), reports::JournalDef(reports::JournalKind::Sales), arguments,
                                     bench::ReportYear());
}

const forms::ListArguments &allDepartments()
{
    static const forms::ListArguments a{{QStringLiteral("department"), QStringLiteral("%")}};
    return a;
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    out.push_back({"CX_LSZ_XS/首页", "journal ratio", 1000,
                   [](db::Connection &c, db::Dataset &page) {
                       page.SetConnection(&c);
                       int pageCount = 0, recordCount = 0;
                       core::OpenPagedStatement(page, salesJournalStatement(c), kPageSize, 1, pageCount, recordCount,
                                                nullptr);
                       return qint64(page.RecordCount());
                   },
                   [](db::Connection &c) {
                       const core::PagedStatement st = salesJournalStatement(c);
                       return QList<forms::BoundStatement>{
                           {core::PagedPageQuery(c.dialect(), st, kPageSize, 1), st.params}};
                   }});
    out.push_back({"CX_LSZ_XS/合计", "journal ratio", 2000,
                   [](db::Connection &c, db::Dataset &) {
                       return qint64(core::ReadPagedTotals(c, salesJournalStatement(c)).count);
                   },
                   [](db::Connection &c) {
                       const core::PagedStatement st = salesJournalStatement(c);
                       return QList<forms::BoundStatement>{{core::PagedTotalsQuery(st), st.params}};
                   }});
    out.push_back({"CG101/供货商", "report ratio", 1500,
                   [](db::Connection &c, db::Dataset &rows) {
                       const QString refusal =
                           reports::RunReport(c, reports::PurchaseReceivingSummaryDef(), allDepartments(),
                                              bench::ReportYear(), {QStringLiteral("供货商"), {}}, rows);
                       if (!refusal.isEmpty())
                           throw db::DbError(refusal);
                       return qint64(rows.RecordCount());
                   },
                   [](db::Connection &c) {
                       return reports::ReportStatements(c, reports::PurchaseReceivingSummaryDef(), allDepartments(),
                                                        bench::ReportYear(), QStringLiteral("供货商"));
                   }});
    // The stores are read when the window opens, so outside the timed run.
    out.push_back({"XS114/10门店", "report ratio", 3000,
                   [](db::Connection &c, db::Dataset &rows) {
                       static std::map<db::Engine, QList<reports::SingleItemStore>> opened;
                       if (!opened.count(c.engine()))
                           opened[c.engine()] = reports::SingleItemStores(c);
                       const QList<reports::SingleItemStore> &stores = opened[c.engine()];
                       reports::RunSingleItemSummary(c, reports::SingleItemSummaryDef(stores), stores, {},
                                                     bench::ReportYear(), {}, rows);
                       return qint64(rows.RecordCount());
                   },
                   [](db::Connection &c) {
                       const QList<reports::SingleItemStore> stores = reports::SingleItemStores(c);
                       return QList<forms::BoundStatement>{
                           reports::SingleItemSummaryStatement(c.dialect(), stores, {}, bench::ReportYear(), {})};
                   }});
    return out;
}

void runner(benchmark::State &state, db::Engine engine, const Case &c, const std::string &key)
{
    db::Connection &conn = connect(engine);
    db::Dataset dataset;
    // Once untimed: the statements prepared and the pages read in, as for the floor.
    qint64 rows = c.run(conn, dataset);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        rows = c.run(conn, dataset);
        const double ms = t.nsecsElapsed() / 1e6;
        g_timings[key].push_back(ms);
        state.SetIterationTime(ms / 1000);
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
            if (g_timings[base + " runner"].empty() || g_timings[base + " floor"].empty())
                continue;
            const double r = bench::Median(g_timings[base + " runner"]);
            const double f = bench::Median(g_timings[base + " floor"]);
            std::printf("%s %s %s runner %.0f ms floor %.0f ms ratio %.2f (%lld rows, %lld read) aim %.0f ms %s\n",
                        c.line.c_str(), c.name.c_str(), bench::LowerEngineName(e).c_str(), r, f, f > 0 ? r / f : 0.0,
                        static_cast<long long>(g_rows[base + " runner"]),
                        static_cast<long long>(g_rows[base + " floor"]), c.aimMs,
                        r <= c.aimMs && (f <= 0 || r <= 1.5 * f) ? "met" : "missed");
        }
    }
    dm.CloseMainConnection();
    g_databases.clear();
    core::FormDM = nullptr;
    return 0;
}
