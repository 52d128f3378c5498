// The ephedrine-type compound sales register (含特殊药品复方制剂销售登记表) for a year: 300 000
// audited sales lines of 60 000 slips (every eleventh slip of 66 000 left unaudited) over 5 000
// drugs, of which 50 are such compounds (one in seven of them hidden), so that about 3 000 lines
// are theirs. The register runs as its window does (its statement into the window's memory rows)
// over every department; the floor runs the same bound statement alone, prepared once, every
// column of every row read. Both must read the same number of rows; the medians and their ratio
// are printed ("gsp special ratio").
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/generator_bench.h"
#include "bench/sales_report_data.h"
#include "core/dm.h"
#include "gsp/quality/special_sales.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "schema/build.h"
#include "testing/database.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

constexpr int kDrugs = 5000;
constexpr int kSlips = 66000;
constexpr int kLines = 5;

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    const db::Dialect &d = c.dialect();
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values ('01','总店','*','门店','T'),('02','二店','*','门店','T')"));
    // Every 100th drug an ephedrine-type compound, every 700th hidden.
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,TYMC,GG,JXMC,SCCJ,JLDW,TSFL,BJ,QY_FLAG) ")
              + bench::series(engine, kDrugs,
                              QStringLiteral("select 'D' || ") + bench::padded(engine, QStringLiteral("n"), 5)
                                  + QStringLiteral(",'药品' || n,'通用' || n,'10g','片剂','药厂' || (n%50),'盒',"
                                                   "case when n%100=0 then '含麻黄碱类复方制剂' when n%100=1 then "
                                                   "'精神药品' else '' end,case when n%700=0 then '*' else '' end,'T'")));
    // Slip n: department 01 or 02 in turn, a day of the year at a time, audited but every eleventh.
    c.execute(QStringLiteral("insert into XSD_ZB (ID,RQ,SH,BMBM,BMMC,DWMC,SFZH,LXDZ,LXDH,JBRMC,ZDR) ")
              + bench::series(engine, kSlips,
                              QStringLiteral("select 'XSD' || ") + bench::padded(engine, QStringLiteral("n"), 8)
                                  + QLatin1Char(',')
                                  + d.addDays(QStringLiteral("'2026-01-01 09:30:00'"), QStringLiteral("n%365"))
                                  + QStringLiteral(",case when n%11=0 then 'F' else 'T' end,case when n%2=0 then '01' "
                                                   "else '02' end,'门店','顾客' || (n%500),'3301011990' || (n%10000),"
                                                   "'杭州','0571','职员' || (n%40),'收银'")));
    const QString slip = QStringLiteral("((n-1)/%1+1)").arg(kLines);
    c.execute(QStringLiteral("insert into XSD_MX (ID,XH,NB,YPBM,YPMC,YPGG,JXMC,SCCJ,JLDW,SCPH,SL,DJ,JE) ")
              + bench::series(engine, kSlips * kLines,
                              QStringLiteral("select 'XSD' || ") + bench::padded(engine, slip, 8)
                                  + QStringLiteral(",(n-1)%5+1,(n-1)%5+1,'D' || ")
                                  + bench::padded(engine, QStringLiteral("(cast(n as bigint)*7919)%%1+1").arg(kDrugs), 5)
                                  + QStringLiteral(",'药品','10g','片剂','药厂','盒','P' || (n%100),1+n%5,2+n%23,"
                                                   "(1+n%5)*(2+n%23)")));
    tx.commit();
    c.execute(QStringLiteral("analyze"));
    return t;
}

std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> g_databases;
std::map<std::string, std::vector<double>> g_timings;
std::map<std::string, qint64> g_rows;

db::Connection &connect(db::Engine engine)
{
    return bench::OpenBenchDatabase(g_databases, engine, makeDatabase);
}

// "全部": every department of the administrator's scope.
const forms::ListArguments kArguments{};

forms::ListWindowDef specialList()
{
    return gsp::RegisterListDef(gsp::SpecialSalesRegister());
}

void list(benchmark::State &state, db::Engine engine, const std::string &key)
{
    db::Connection &c = connect(engine);
    const forms::ListWindowDef def = specialList();
    const forms::ListRun run = bench::ReportYear();
    db::Dataset rows;
    forms::RunList(c, def, kArguments, run, rows); // prepared and read in once, as the floor
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        forms::RunList(c, def, kArguments, run, rows);
        const double ms = t.nsecsElapsed() / 1e6;
        g_timings[key].push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    g_rows[key] = rows.RecordCount();
    state.counters["rows"] = double(rows.RecordCount());
}

void floor(benchmark::State &state, db::Engine engine, const std::string &key)
{
    db::Connection &c = connect(engine);
    const forms::ListWindowDef def = specialList();
    bench::StatementFloor bare(c, {forms::ListStatement(c.dialect(), def.queries.first(), kArguments, bench::ReportYear())});
    g_rows[key] = bare.run(state, g_timings[key]);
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
        const std::string e = bench::EngineName(engine);
        benchmark::RegisterBenchmark((e + "/special register").c_str(), [engine, key = e + " list"](benchmark::State &s) {
            list(s, engine, key);
        })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
        benchmark::RegisterBenchmark((e + "/special floor").c_str(), [engine, key = e + " floor"](benchmark::State &s) {
            floor(s, engine, key);
        })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const db::Engine engine : engines) {
        const std::string e = bench::EngineName(engine);
        if (g_timings[e + " list"].empty() || g_timings[e + " floor"].empty())
            continue;
        const double r = bench::Median(g_timings[e + " list"]), f = bench::Median(g_timings[e + " floor"]);
        std::printf("%s: gsp special ratio %.2f (register %.0f ms, floor %.0f ms; %lld rows listed, %lld read)\n",
                    bench::EngineName(engine), f > 0 ? r / f : 0.0, r, f, static_cast<long long>(g_rows[e + " list"]),
                    static_cast<long long>(g_rows[e + " floor"]));
    }
    dm.CloseMainConnection();
    g_databases.clear();
    core::FormDM = nullptr;
    return 0;
}
