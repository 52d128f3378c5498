// The sales summary by department, day, customer and drug category and the sales detail over
// every drug, for a whole year in every department as the built-in administrator, through the
// runner the windows call, against a floor that runs the runner's own bound statements alone:
// prepared once, every column of every row read into memory.
//
// The year: 20 000 drugs in 36 categories, 5 000 customers, 10 departments, 200 000 audited
// slips of five lines and 10 000 audited returns of five lines spread over drugs, customers,
// departments and days; 300 000 stock rows. Built once per engine and kept for the run.
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/generator_bench.h"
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

constexpr int kDrugs = 20000;
constexpr int kCustomers = 5000;
constexpr int kDepartments = 10;
constexpr int kSlips = 200000;
constexpr int kReturns = 10000;
constexpr int kLinesPerDocument = 5;
constexpr int kStockRows = 300000;
constexpr int kDays = 365;
const QDate kFrom(2026, 1, 1), kTo(2026, 12, 31);

using bench::padded;
using bench::series;

// Headers and lines of `count` audited documents of `table` (XSD, XTD). Document n belongs to
// department 1 + n%10, is dated n%365 days into the year and goes to a customer that does not
// follow from its department; line n sells a drug spread over the catalogue.
void insertDocuments(db::Connection &c, const QString &table, int count)
{
    const db::Engine e = c.engine();
    const db::Dialect &d = c.dialect();
    const QString department = padded(e, QStringLiteral("1+n%10"), 2);
    const QString customer = padded(e, QStringLiteral("1+(n*13/7)%5000"), 5);
    const QString handler = padded(e, QStringLiteral("1+(n/11)%40"), 3);
    c.execute(QStringLiteral("insert into %1_ZB (ID,RQ,SH,BMBM,BMMC,DWBM,DWMC,JBRBM,JBRMC,LX) ").arg(table)
              + series(e, count,
                       QStringLiteral("select '%1' || ").arg(table) + padded(e, QStringLiteral("n"), 8) + QLatin1Char(',')
                           + d.addDays(QStringLiteral("'2026-01-01 09:30:00'"), QStringLiteral("n%%1").arg(kDays))
                           + QStringLiteral(",'T',") + department + QStringLiteral(",'门店' || ") + department
                           + QStringLiteral(",'C' || ") + customer + QStringLiteral(",'客户' || ") + customer
                           + QStringLiteral(",'E' || ") + handler + QStringLiteral(",'职员' || ") + handler
                           + QStringLiteral(",'批发'")));
    // Line n of document (n-1)/5+1: its department's warehouse, an amount of 1..5 × 2..24, tax
    // 13 %, cost 60 %.
    const QString document = QStringLiteral("((n-1)/%1+1)").arg(kLinesPerDocument);
    const QString warehouse = padded(e, QStringLiteral("1+%1%10").arg(document), 2) + QStringLiteral(" || '01'");
    const QString amount = QStringLiteral("((1+n%5)*(2+n%23))");
    c.execute(QStringLiteral("insert into %1_MX (ID,XH,NB,YPBM,SL,DJ,JE,RT,SE,HJ,XSCB,XSML,CKBM,CKMC,ZP) ").arg(table)
              + series(e, count * kLinesPerDocument,
                       QStringLiteral("select '%1' || ").arg(table) + padded(e, document, 8)
                           + QStringLiteral(",(n-1)%5+1,(n-1)%5+1,'D' || ")
                           + padded(e, QStringLiteral("(cast(n as bigint)*7919)%%1+1").arg(kDrugs), 6)
                           + QStringLiteral(",1+n%5,2+n%23,") + amount + QStringLiteral(",13,") + amount
                           + QStringLiteral("*0.13,") + amount + QStringLiteral("*1.13,") + amount
                           + QStringLiteral("*0.6,") + amount + QStringLiteral("*0.4,") + warehouse
                           + QStringLiteral(",'常温库','F'")));
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) ")
              + series(engine, kDepartments,
                       QStringLiteral("select ") + padded(engine, QStringLiteral("n"), 2) + QStringLiteral(",'门店' || ")
                           + padded(engine, QStringLiteral("n"), 2) + QStringLiteral(",'*','门店','T'")));
    // Nine categories of four sub-categories each; the drugs sit in the sub-categories.
    c.execute(QStringLiteral("insert into BM_YPLB (BM,MC,FL,CC,QY_FLAG) ")
              + series(engine, 9,
                       QStringLiteral("select '0' || n,'类别' || n,'*',0,'T'")));
    c.execute(QStringLiteral("insert into BM_YPLB (BM,MC,FL,CC,QY_FLAG) ")
              + series(engine, 36,
                       QStringLiteral("select '0' || (1+(n-1)/4) || '0' || (1+(n-1)%4),'类别' || n,'0' || (1+(n-1)/4),1,'T'")));
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,GG,JXMC,SCCJ,JLDW,LB,QY_FLAG,CB_FLAG,JJ,LSJ,PFJ,RT) ")
              + series(engine, kDrugs,
                       QStringLiteral("select 'D' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(",'测试药品' || n,'0.25g*24粒','胶囊剂','制药厂' || (n%200),'盒',"
                                            "'0' || (1+n%9) || '0' || (1+(n/9)%4),'T','M',2,4,3,13")));
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,LB,HYJB,QY_FLAG) ")
              + series(engine, kCustomers,
                       QStringLiteral("select 'C' || ") + padded(engine, QStringLiteral("n"), 5)
                           + QStringLiteral(",'客户' || ") + padded(engine, QStringLiteral("n"), 5)
                           + QStringLiteral(",2,'0' || (1+n%5),'' || (1+n%3),'T'")));
    insertDocuments(c, QStringLiteral("XSD"), kSlips);
    insertDocuments(c, QStringLiteral("XTD"), kReturns);
    // Every department holds every drug in batch P0; half of them a second batch P1.
    const QString department =
        padded(engine, QStringLiteral("1+((n-1)/%1)%%2").arg(kDrugs).arg(kDepartments), 2);
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT) ")
              + series(engine, kStockRows,
                       QStringLiteral("select ") + department + QLatin1Char(',') + department
                           + QStringLiteral(" || '01','常温库','D' || ")
                           + padded(engine, QStringLiteral("1+(n-1)%%1").arg(kDrugs), 6)
                           + QStringLiteral(",'P' || ((n-1)/%1),n%37+n%3,n%3,0,0,n%37,(n%37)*2,2,0")
                                 .arg(kDrugs * kDepartments)));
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

forms::ListRun wholeYear()
{
    forms::ListRun run;
    run.from = kFrom;
    run.to = kTo;
    return run;
}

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

void bareStatements(benchmark::State &state, db::Engine engine, const Case &c, const std::string &key)
{
    db::Connection &conn = connect(engine);
    const QList<forms::BoundStatement> statements =
        reports::ReportStatements(conn, c.def(), allDepartments(), wholeYear(), c.grouping);
    std::vector<std::unique_ptr<db::PreparedStatement>> prepared;
    std::vector<QVariantList> params;
    for (const forms::BoundStatement &s : statements)
        if (!s.sql.isEmpty()) {
            prepared.push_back(std::make_unique<db::PreparedStatement>(conn, s.sql));
            params.push_back(s.params);
        }
    qint64 read = 0;
    std::vector<QVariant> values;
    const auto readAll = [&] {
        values.clear();
        read = 0;
        for (size_t i = 0; i < prepared.size(); ++i) {
            prepared[i]->exec(params[i]);
            QSqlQuery &q = prepared[i]->result();
            const int columns = q.record().count();
            while (q.next()) {
                for (int col = 0; col < columns; ++col)
                    values.push_back(q.value(col));
                ++read;
            }
        }
        benchmark::DoNotOptimize(values.data());
    };
    readAll();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        readAll();
        const double ms = t.nsecsElapsed() / 1e6;
        g_timings[key].push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    g_rows[key] = read;
    state.counters["rows read"] = double(read);
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const char *grouping : {"部门", "日期", "客户", "药品类别"})
        out.push_back({std::string("XS101/") + grouping, reports::SalesSummaryDef, QString::fromUtf8(grouping)});
    out.push_back({"XS102/药品", reports::SalesDetailDef, QString()});
    return out;
}

std::string lower(std::string s)
{
    for (char &ch : s)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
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
            bareStatements(s, engine, c, key);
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
            std::printf("sales summary ratio %s %s runner %.0f ms floor %.0f ms ratio %.2f (%lld rows, %lld read)\n",
                        c.name.c_str(), lower(e).c_str(), r, f, f > 0 ? r / f : 0.0,
                        static_cast<long long>(g_rows[base + " runner"]), static_cast<long long>(g_rows[base + " floor"]));
        }
    }
    dm.CloseMainConnection();
    g_databases.clear();
    core::FormDM = nullptr;
    return 0;
}
