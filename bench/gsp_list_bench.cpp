// The sales record list (药品销售记录) for a year: 300 000 audited lines of 60 000 slips over
// 5 000 drugs, a tenth of the slips unaudited and a few drugs hidden, read for a department whose
// five sub-departments hold five sixths of the slips. The list runs as its window does (its
// register's statement into the window's memory rows); the floor runs the same bound statement
// alone, prepared once, every column of every row read. Both must read the same number of rows;
// the medians and their ratio are printed ("gsp list ratio").
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/generator_bench.h"
#include "bench/sales_report_data.h"
#include "core/dm.h"
#include "gsp/trade/record_lists.h"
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
constexpr int kSlips = 60000;
constexpr int kLines = 5;

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    const db::Dialect &d = c.dialect();
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values ('01','总店','*','门店','T'),('02','二店','*','门店','T')"));
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) ")
              + bench::series(engine, 5, QStringLiteral("select '010' || n,'分店' || n,'01','门店','T'")));
    // Attributes in turn; every 97th drug hidden.
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,TYMC,GG,JXMC,SCCJ,PZWH,SSXK,ZCSB,JLDW,YSSX,BJ,QY_FLAG) ")
              + bench::series(engine, kDrugs,
                              QStringLiteral("select 'D' || ") + bench::padded(engine, QStringLiteral("n"), 5)
                                  + QStringLiteral(",'药品' || n,'通用' || n,'10g','片剂','药厂' || (n%50),'国药准字' || n,"
                                                   "'持有人','商标','盒',case n%4 when 0 then '一般药品' when 1 then "
                                                   "'非药品' when 2 then '中药饮片' else '保健品 ' end,"
                                                   "case when n%97=0 then '*' else '' end,'T'")));
    // Slip n: department 0101..0105 or 02 in turn, a day of the year at a time, audited but every tenth.
    const QString department = QStringLiteral("case when n%6=0 then '02' else '010' || (n%6) end");
    c.execute(QStringLiteral("insert into XSD_ZB (ID,RQ,SH,BMBM,BMMC,DWMC,JBRMC) ")
              + bench::series(engine, kSlips,
                              QStringLiteral("select 'XSD' || ") + bench::padded(engine, QStringLiteral("n"), 8)
                                  + QLatin1Char(',')
                                  + d.addDays(QStringLiteral("'2026-01-01 09:30:00'"), QStringLiteral("n%365"))
                                  + QStringLiteral(",case when n%10=0 then 'F' else 'T' end,") + department
                                  + QStringLiteral(",'门店','客户' || (n%500),'职员' || (n%40)")));
    const QString slip = QStringLiteral("((n-1)/%1+1)").arg(kLines);
    c.execute(QStringLiteral("insert into XSD_MX (ID,XH,NB,YPBM,YPMC,YPGG,JXMC,SCPH,YXQZ,SL,DJ,JE) ")
              + bench::series(engine, kSlips * kLines,
                              QStringLiteral("select 'XSD' || ") + bench::padded(engine, slip, 8)
                                  + QStringLiteral(",(n-1)%5+1,(n-1)%5+1,'D' || ")
                                  + bench::padded(engine, QStringLiteral("(cast(n as bigint)*7919)%%1+1").arg(kDrugs), 5)
                                  + QStringLiteral(",'药品','10g','片剂','P' || (n%100),'2028-01-01 00:00:00',1+n%5,"
                                                   "2+n%23,(1+n%5)*(2+n%23)")));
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

const forms::ListArguments kArguments{{QStringLiteral("department"), QStringLiteral("01")}};

forms::ListWindowDef salesList()
{
    return gsp::RegisterListDef(gsp::TradeRecordList(QStringLiteral("GSP_YPXSJL")));
}

void list(benchmark::State &state, db::Engine engine, const std::string &key)
{
    db::Connection &c = connect(engine);
    const forms::ListWindowDef def = salesList();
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
    const forms::ListWindowDef def = salesList();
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
        benchmark::RegisterBenchmark((e + "/YPXSJL list").c_str(), [engine, key = e + " list"](benchmark::State &s) {
            list(s, engine, key);
        })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
        benchmark::RegisterBenchmark((e + "/YPXSJL floor").c_str(), [engine, key = e + " floor"](benchmark::State &s) {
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
        std::printf("%s: gsp list ratio %.2f (list %.0f ms, floor %.0f ms; %lld rows listed, %lld read)\n",
                    bench::EngineName(engine), f > 0 ? r / f : 0.0, r, f, static_cast<long long>(g_rows[e + " list"]),
                    static_cast<long long>(g_rows[e + " floor"]));
    }
    dm.CloseMainConnection();
    g_databases.clear();
    core::FormDM = nullptr;
    return 0;
}
