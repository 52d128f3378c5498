// The purchase order's four proposals, per database engine, over 100 000 drugs (20 000 with a
// maximum stock), 300 000 stock rows, a year of 200 000 audited sales-slip lines, 20 000
// sales-order lines, 5 000 open order lines and 2 000 replenishment lines. Each generator runs
// as 生成 does, without widgets; its floor runs only the grouped statements, prepared once and
// read to the end. Both times and their ratio are printed ("generator ratio"). Also the order's
// typed drug look-up with the owning department's stock: a code, and a fragment of initials that
// 20 drugs share.
#include "core/dm.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "purchasing/order/order_generators.h"
#include "purchasing/order/order_hooks.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/bench_sql.h"
#include "bench/generator_bench.h"
#include "bench/sales_history_data.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace lumora;

namespace {

constexpr int kDrugs = 100000;
constexpr int kStockRows = 300000; // three departments per drug
constexpr int kSalesLines = 200000;
constexpr int kSalesOrderLines = 20000;
constexpr int kOpenOrderLines = 5000;
constexpr int kReplenishmentLines = 2000;
constexpr int kLinesPerDocument = 10;

using bench::padded;
using bench::series;

// Read from the clock at each call: runGenerator works out its dates anew on each run, while a
// floor keeps the dates bound when makeFloor built it.
QDate today()
{
    return QDate::currentDate();
}

// Writes process-wide session and settings state, shared by both engines, so main calls it once
// before any benchmark runs.
void prepareSession()
{
    core::SessionVars &s = core::Session();
    s.OperatorCode = QStringLiteral("0000");
    s.OperatorName = QStringLiteral("管理员");
    s.LoginName = QStringLiteral("admin");
    s.CurrentRQ = today();
    core::SettingsVars &st = core::Settings();
    st.QtyDecimals = 2;
    st.LimitDrugsBySupplier = false;
}

// The extras are SQL fragments that bring their own leading comma, and a column fragment needs a
// value fragment with as many items: ",WDSL" goes with ",1+n%5", which for n=7 stores 3.
void documents(db::Connection &c, const QString &table, int lines, int days, const QString &headerExtra,
               const QString &headerValues, const QString &lineExtra, const QString &lineValues)
{
    bench::InsertAuditedDocuments(c, table, lines, days, kDrugs, kLinesPerDocument, headerExtra, headerValues, lineExtra,
                                  lineValues);
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    // The tables have to exist before the inserts, which then share one transaction instead of
    // committing one by one.
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    bench::InsertDrugCatalogue(c, kDrugs, 5);
    bench::InsertStoreStock(c, kStockRows, kDrugs);
    // CB is filled because the sales floor tests M.CB<>'N': a null there would fail the comparison
    // and drop the line from the sums.
    documents(c, QStringLiteral("XSD"), kSalesLines, 365, {}, {}, QStringLiteral(",CB"), QStringLiteral(",'M'"));
    documents(c, QStringLiteral("XDD"), kSalesOrderLines, 365, {}, {}, {}, {});
    // ZZ='F' is what the model floor's last statement asks for, and WDSL is the column it sums.
    documents(c, QStringLiteral("DHD"), kOpenOrderLines, 365, QStringLiteral(",ZZ"), QStringLiteral(",'F'"),
              QStringLiteral(",WDSL"), QStringLiteral(",1+n%5"));
    // Spread over 30 days rather than 365, to match the replenishment window of today and the 29
    // days before it.
    documents(c, QStringLiteral("BHD"), kReplenishmentLines, 30, {}, {}, {}, {});
    // D005000, D010000 … D100000 share the initials the look-up's fragment finds.
    c.execute(QStringLiteral("update BM_YP set JP='ZNDHX' || BM where BM like '%5000' or BM like '%0000'"));
    tx.commit();
    // PostgreSQL plans from gathered statistics; without this, the first timings after the bulk
    // load could reflect plans made for tables of unknown size.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// ---- the four generators and their floors --------------------------------------------------------

purchasing::GeneratorScope scope()
{
    // The floors bind a prefix pattern of this same code, so a change here has to be made in
    // makeFloor too, or the two sides would read different departments.
    purchasing::GeneratorScope s;
    s.department = QStringLiteral("01");
    return s;
}

// The number is the index into kNames and the case in makeFloor, so all three keep one order. The
// result is the count of proposed lines; the lines themselves are discarded.
int runGenerator(db::Connection &c, int which)
{
    const QDate to = today();
    switch (which) {
    case 0: return int(purchasing::GenerateFromStockLimits(c, scope()).size());
    // Both ends of the range count: today minus 364 up to today is 365 days, and minus 29 in the
    // replenishment case is 30.
    case 1: return int(purchasing::GenerateFromModel(c, {scope(), to.addDays(-364), to, QStringLiteral("0.75")}).size());
    case 2: return int(purchasing::GenerateFromSales(c, {scope(), QStringLiteral("30"), QString()}).size());
    default: return int(purchasing::GenerateFromReplenishment(c, {scope(), to.addDays(-29), to, true}).size());
    }
}

// The grouped statements of each generator with their values, prepared once per engine.
struct Floor
{
    // Parallel to values: statement i runs with values[i]. The statements belong to a connection
    // and must be destroyed before it, which is why main clears the floors first.
    std::vector<std::unique_ptr<db::PreparedStatement>> statements;
    std::vector<QVariantList> values;
};

Floor makeFloor(db::Connection &c, int which)
{
    const db::Dialect &d = c.dialect();
    // The %1 stays open for the table alias: dept.arg("K") tests K.BMBM. Each use also brings one
    // placeholder, to be bound with prefix.
    const QString dept = d.likeTest(QStringLiteral("%1.BMBM"));
    const QVariant prefix = db::LikePrefix(QStringLiteral("01"));
    // Runs from midnight to the last second of today, so documents with a time of day on the last
    // date still count. Cases 0 and 2 do not use these two.
    const QDateTime from(today().addDays(which == 1 ? -364 : -29), QTime(0, 0)), to(today(), QTime(23, 59, 59));
    Floor f;
    // Values bind by position, so their list must follow the order in which the question marks
    // appear in the finished SQL, including those inside dept and drug.
    const auto add = [&](const QString &sql, const QVariantList &values) {
        f.statements.push_back(std::make_unique<db::PreparedStatement>(c, sql));
        f.values.push_back(values);
    };
    const QString drugColumns = QStringLiteral("Y.BM,Y.TM,Y.MC,Y.GG,Y.JXMC,Y.CDMC,Y.SCCJ,Y.PZWH,Y.GHSBM,Y.GHSMC,Y.YXQX,"
                                               "Y.JLDW,Y.MJSL,Y.PFJ,Y.LSJ,Y.HYJ,Y.RT,Y.CB_FLAG,Y.GZJ,Y.JJ");
    switch (which) {
    case 0:
        // The first placeholder sits in the stock subquery, hence prefix before the exact
        // department code for YP_KCYJ. The left joins keep drugs that have no stock or no limit
        // row of their own.
        add(QStringLiteral("select ") + drugColumns
                + QStringLiteral(",Y.MIN_KC,Y.MAX_KC,K.SL,L.MIN_KC,L.MAX_KC from BM_YP Y left join (select YPBM,"
                                 "sum(KCSL) as SL from KC_KCDTB K where ")
                + dept.arg(QStringLiteral("K"))
                + QStringLiteral(" group by YPBM) K on Y.BM=K.YPBM left join YP_KCYJ L on L.YPBM=Y.BM and L.BMBM=? "
                                 "where Y.MAX_KC>0 and Y.QY_FLAG=? order by Y.LB,Y.BM"),
            {prefix, QStringLiteral("01"), QStringLiteral("T")});
        break;
    case 1: {
        // Holds one placeholder, the QY_FLAG value, and ends in "and", so a department test must
        // follow it. It expects the line table under the alias M.
        const QString drug = QStringLiteral(" and exists(select 1 from BM_YP where BM=M.YPBM and QY_FLAG=?) and ");
        // One statement for sales orders and one for sales slips; arg replaces both %1 marks,
        // giving XDD_ZB with XDD_MX, then XSD_ZB with XSD_MX.
        for (const QString &t : {QStringLiteral("XDD"), QStringLiteral("XSD")})
            add(QStringLiteral("select M.YPBM,sum(M.SL) from %1_ZB Z,%1_MX M where Z.ID=M.ID and Z.SH=? and "
                               "Z.RQ between ? and ?")
                        .arg(t)
                    + drug + dept.arg(QStringLiteral("Z")) + QStringLiteral(" group by M.YPBM"),
                {QStringLiteral("T"), from, to, QStringLiteral("T"), prefix});
        // The 1=1 is there because drug begins with "and" and needs a condition before it.
        add(QStringLiteral("select M.YPBM,sum(M.KCSL) from KC_KCDTB M where 1=1") + drug + dept.arg(QStringLiteral("M"))
                + QStringLiteral(" group by M.YPBM"),
            {QStringLiteral("T"), prefix});
        add(QStringLiteral("select M.YPBM,sum(M.WDSL) from DHD_ZB Z,DHD_MX M where Z.ID=M.ID and Z.SH=? and Z.ZZ=?")
                + drug + dept.arg(QStringLiteral("Z")) + QStringLiteral(" group by M.YPBM"),
            {QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("T"), prefix});
        break;
    }
    case 2:
        // The day test is inclusive at both ends, so differences from 0 to 30 pass. The inner join
        // leaves out drugs without a matching sale.
        add(QStringLiteral("select ") + drugColumns
                + QStringLiteral(",X.DHSL from BM_YP Y inner join (select M.YPBM,sum(M.SL) as DHSL from XSD_ZB Z,"
                                 "XSD_MX M where Z.ID=M.ID and ")
                + d.dayDiff(QStringLiteral("Z.RQ"), d.now()) + QStringLiteral(" between 0 and ? and Z.SH=? and M.CB<>? and ")
                + dept.arg(QStringLiteral("Z")) + QStringLiteral(" group by M.YPBM) X on Y.BM=X.YPBM order by Y.LB,Y.BM"),
            {30, QStringLiteral("T"), QStringLiteral("N"), prefix});
        break;
    default:
        // Grouped by department as well as drug, so a drug asked for by two departments gives two
        // rows, each with the stock of its own department.
        add(QStringLiteral("select ") + drugColumns
                + QStringLiteral(",X.BHSL,(select sum(KCSL) from KC_KCDTB K where K.YPBM=X.YPBM and K.BMBM=X.BMBM) "
                                 "from BM_YP Y inner join (select Z.BMBM,M.YPBM,sum(M.SL) as BHSL from BHD_ZB Z,BHD_MX M "
                                 "where Z.ID=M.ID and Z.SH=? and Z.RQ between ? and ? and ")
                + dept.arg(QStringLiteral("Z"))
                + QStringLiteral(" group by Z.BMBM,M.YPBM) X on Y.BM=X.YPBM order by Y.LB,Y.BM"),
            {QStringLiteral("T"), from, to, prefix});
        break;
    }
    return f;
}

// Returns the rows read over all statements of the floor. For the model that adds up four result
// sets, so it need not equal the generator's line count.
int runFloor(Floor &f)
{
    int rows = 0;
    for (size_t i = 0; i < f.statements.size(); ++i) {
        f.statements[i]->exec(f.values[i]);
        QSqlQuery &q = f.statements[i]->result();
        const int columns = q.record().count();
        while (q.next()) {
            // Fetching each column makes the floor pay for converting the values, and
            // DoNotOptimize keeps the compiler from dropping the unused reads.
            for (int k = 0; k < columns; ++k)
                benchmark::DoNotOptimize(q.value(k));
            ++rows;
        }
        // Releases the result set while keeping the statement prepared, ready for the next
        // iteration.
        q.finish();
    }
    return rows;
}

const char *const kNames[] = {"stock limits", "model", "sales", "replenishment"};

// The order's typed look-up, read to the end: 0 a code, 1 a fragment matching 20 drugs.
int runLookup(db::Connection &c, int which)
{
    // NDHX starts at the second letter of the initials ZNDHX, so it tests a match inside the text
    // rather than at its start. Building the SQL is part of the timed look-up.
    const core::SqlCondition q = purchasing::OrderDrugLookup(
        c.dialect(), which == 0 ? QStringLiteral("D050000") : QStringLiteral("NDHX"), false, QStringLiteral("0101"),
        false, QString());
    QSqlQuery rows = c.query(q.sql, q.params);
    int n = 0;
    while (rows.next()) {
        benchmark::DoNotOptimize(rows.value(0));
        ++n;
    }
    return n;
}

std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> databases;
std::map<db::Engine, std::map<int, Floor>> floors;
// Keyed by engine, name and path. Each iteration appends a time here, while rowCounts keeps the
// last run's count.
std::map<std::string, std::vector<double>> timings;
std::map<std::string, int> rowCounts;

db::Connection &open(db::Engine engine)
{
    return bench::OpenBenchDatabase(databases, engine, makeDatabase);
}

void run(benchmark::State &state, db::Engine engine, int which, bool floor)
{
    // Returning before any time is recorded leaves the timings empty, which main takes as the sign
    // to print nothing for this engine.
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    db::Connection &c = open(engine);
    const std::string key = std::string(bench::EngineName(engine)) + "/" + kNames[which] + (floor ? "/floor" : "/generator");
    Floor *f = nullptr;
    if (floor) {
        auto &byKind = floors[engine];
        // Checked first because emplace would evaluate makeFloor, and so prepare the statements
        // again, even when the entry exists. This happens ahead of the loop and stays out of the
        // timing.
        if (!byKind.count(which))
            byKind.emplace(which, makeFloor(c, which));
        f = &byKind.at(which);
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        rowCounts[key] = floor ? runFloor(*f) : runGenerator(c, which);
        // Nanoseconds to milliseconds for the report, then to the seconds the library expects: 2
        // 500 000 ns is 2.5 ms and 0.0025 s.
        const double ms = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1000);
        timings[key].push_back(ms);
    }
}

void runTypedLookup(benchmark::State &state, db::Engine engine, int which)
{
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    db::Connection &c = open(engine);
    // main picks these results out by the text "order look-up" in the key, so that part must stay
    // the same in both places.
    const std::string key = std::string(bench::EngineName(engine)) + (which == 0 ? "/order look-up/code" : "/order look-up/fragment");
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        rowCounts[key] = runLookup(c, which);
        const double ms = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1000);
        timings[key].push_back(ms);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which is when Qt chooses its platform
    // plugin; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    prepareSession();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (int which = 0; which < 4; ++which)
            for (const bool floor : {false, true}) {
                const std::string name = std::string(bench::EngineName(engine)) + "/" + kNames[which]
                                         + (floor ? "/floor" : "/generator");
                // Captures by value, since the loop variables are gone by the time the benchmarks
                // run. UseManualTime makes the library report the times given to SetIterationTime.
                benchmark::RegisterBenchmark(name.c_str(), [engine, which, floor](benchmark::State &state) {
                    run(state, engine, which, floor);
                })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(5);
            }
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (int which = 0; which < 2; ++which) {
            const std::string name =
                std::string(bench::EngineName(engine)) + (which == 0 ? "/order look-up/code" : "/order look-up/fragment");
            benchmark::RegisterBenchmark(name.c_str(), [engine, which](benchmark::State &state) {
                runTypedLookup(state, engine, which);
            })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(20);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (int which = 0; which < 4; ++which) {
            const std::string g = std::string(bench::EngineName(engine)) + "/" + kNames[which];
            // Empty when the engine was skipped or a command-line filter left the floor out; there
            // is then no ratio to print.
            if (timings[g + "/floor"].empty())
                continue;
            const double a = bench::Median(timings[g + "/generator"]), f = bench::Median(timings[g + "/floor"]);
            std::printf("%s: generator ratio %.2f (generator %.1f ms, %d rows; floor %.1f ms, %d rows)\n", g.c_str(),
                        f > 0 ? a / f : 0, a, rowCounts[g + "/generator"], f, rowCounts[g + "/floor"]);
        }
    // The lookups above may have added empty entries for skipped generators, but their keys lack
    // this text and are passed over.
    for (const auto &[key, times] : timings)
        if (key.find("order look-up") != std::string::npos)
            std::printf("%s: median %.2f ms, %d rows\n", key.c_str(), bench::Median(times), rowCounts[key]);
    // Order matters: the prepared statements go before the connections they were made on, and the
    // databases while the application object still exists.
    floors.clear();
    dm.CloseMainConnection();
    databases.clear();
    core::FormDM = nullptr;
    return 0;
}
