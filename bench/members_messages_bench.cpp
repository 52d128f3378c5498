// The bulk message window's member page with the purchase condition ("曾经购买过的药品"), over
// 200 000 partners and 1 000 000 sale lines, per engine: one page of 50 with its record count,
// as the window loads it, against a floor of two hand-written prepared statements (the page and
// its count), each with one uncorrelated "BM in (select DWBM ... like ?)". Both must give the same
// codes and count. Prints the medians, the ratio path/floor and the statements each sends.
#include "core/dm.h"
#include "members/messages/bulk_sms.h"
#include "schema/catalog.h"
#include "schema/ddl.h"
#include "testing/database.h"

#include "platform/db/dataset.h"
#include "platform/db/dialect.h"

#include "bench/bench_sql.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <cstdio>
#include <map>
#include <memory>

using namespace lumora;

namespace {

// The sizes are tied together by the seeding SQL: there is one slip per partner and five lines per
// slip, so kLines has to stay five times kSlips for every line to find its slip. With these
// numbers the condition selects 2000 partners, enough to fill a page of kPageSize and leave a
// record count well above it.
constexpr int kPartners = 200000;
constexpr int kSlips = 200000;
constexpr int kLines = 1000000;
constexpr int kPageSize = 50;
constexpr int kRuns = 7;

using bench::padded;
using bench::series;

// Creates only the three tables the page's SQL reads and fills them with set-based inserts, where
// n is the row number supplied by series. The caller owns the returned database, and the
// connection used here belongs to it.
std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    const schema::Catalog &catalog = schema::catalog();
    schema::createTables(c, {catalog.find(QStringLiteral("BM_WLDW")), catalog.find(QStringLiteral("XSD_ZB")),
                             catalog.find(QStringLiteral("XSD_MX"))});
    db::Transaction tx(c);
    // Three in four partners are members; every 40th is disabled.
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,LB,SJ,QY_FLAG,LJXF) ")
              + series(engine, kPartners,
                       QStringLiteral("select 'H' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(", '会员' || n, case when n % 4 = 0 then 4 else 3 end, '01', '139' || ")
                           + padded(engine, QStringLiteral("n"), 8)
                           + QStringLiteral(", case when n % 40 = 0 then 'F' else 'T' end, n % 1000")));
    // Multiplying by 7, which shares no factor with 200000, and taking the remainder gives each
    // partner exactly one slip in scattered order: slip 1 goes to partner 8, slip 200000 to
    // partner 1. A kPartners divisible by 7 would leave partners without slips and give others
    // several.
    c.execute(QStringLiteral("insert into XSD_ZB (ID,DWBM,SH) ")
              + series(engine, kSlips,
                       QStringLiteral("select 'X' || ") + padded(engine, QStringLiteral("n"), 7) + QStringLiteral(", 'H' || ")
                           + padded(engine, QStringLiteral("(n * 7) % %1 + 1").arg(kPartners), 6) + QStringLiteral(", 'T'")));
    // Five lines a slip; one line in 500 sells the drug the condition looks for.
    c.execute(QStringLiteral("insert into XSD_MX (ID,XH,YPBM,YPMC) ")
              + series(engine, kLines,
                       QStringLiteral("select 'X' || ") + padded(engine, QStringLiteral("(n - 1) / 5 + 1"), 7)
                           + QStringLiteral(", (n - 1) % 5 + 1, 'YP' || (n % 3000), case when n % 500 = 0 then "
                                            "'阿莫西林胶囊' else '布洛芬缓释胶囊' || (n % 3000) end")));
    // The statistics are gathered after the commit, over the finished tables. Without them
    // PostgreSQL would plan the subquery on default guesses for freshly filled tables.
    tx.commit();
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// Holds each engine's database from its first use until main clears the map, so the main
// connection never outlasts the database it was opened on and the seeding is done once per engine.
std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> databases;

void connect(db::Engine engine)
{
    auto &slot = databases[engine];
    if (!slot)
        slot = makeDatabase(engine);
    core::FormDM->OpenMainConnection(slot->params());
}

// What both paths are compared on: the codes of one page in the order read, and the number of
// partners matching over all pages, so 50 codes beside 2000 records.
struct Result
{
    QStringList codes;
    int records = 0;
};

// Loads the page through the members routines on the main connection, so connect must have run
// first. The node's 3 is the DWLX value floorPage binds, and the fixed date keeps repeated calls
// alike.
Result path(const QString &drug)
{
    const members::BulkSmsNode node{3, QStringLiteral("*")};
    core::PagingState paging;
    paging.pageSize = kPageSize;
    const core::SqlCondition conditions =
        members::BulkSmsConditions({{QStringLiteral("曾经购买过的药品"), drug}}, false);
    auto rows = members::OpenBulkSmsPage(node, members::BulkSmsBaseCondition(node, QDate(2026, 12, 21), 0), conditions,
                                         {}, paging);
    Result r;
    const db::Field &bm = rows->FieldByName(QStringLiteral("BM"));
    for (int i = 0; i < rows->RecordCount(); ++i)
        r.codes << rows->ValueAt(i, bm).toString();
    // The count comes back through paging, which the open call fills in, so it is read after that
    // call and not taken from the rows, which are one page at most.
    r.records = paging.recordCount;
    return r;
}

// Runs the two statements the caller prepared, so preparing them is not part of the measured time.
// The three values are bound in the order of the placeholders: DWLX, QY_FLAG, then the like
// pattern.
Result floorPage(db::Connection &c, db::PreparedStatement &page, db::PreparedStatement &count, const QString &pattern)
{
    Result r;
    page.exec({3, QStringLiteral("T"), pattern});
    QSqlQuery &q = page.result();
    while (q.next())
        r.codes << q.value(0).toString();
    count.exec({3, QStringLiteral("T"), pattern});
    if (count.result().next())
        r.records = count.result().value(0).toInt();
    (void)c;
    return r;
}

void bulkPage(benchmark::State &state, db::Engine engine)
{
    // Returning before the state loop is what the benchmark library expects after SkipWithError;
    // the other engine still runs.
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    connect(engine);
    db::Connection &c = *core::FormDM->MainConnection;
    const QString drug = QStringLiteral("阿莫西林");
    // Escaping keeps any % or _ in the drug name literal, so that only the two outer signs act as
    // wildcards.
    const QString pattern = QStringLiteral("%") + db::LikeEscaped(drug) + QStringLiteral("%");
    // Both statements share this text, so page and count cannot drift apart in their conditions. A
    // partner with several matching lines is still returned once, because "in" only tests
    // membership.
    const QString where = QStringLiteral(" from BM_WLDW where DWLX=? and QY_FLAG=? and BM in (select Z.DWBM from XSD_ZB Z,"
                                         "XSD_MX M where Z.ID=M.ID and ")
                          + c.dialect().likeTest(QStringLiteral("M.YPMC")) + QLatin1Char(')');
    // The order by makes the first 50 rows definite; the codes are compared position by position,
    // so both paths have to sort alike.
    db::PreparedStatement page(c, QStringLiteral("select *") + where + QStringLiteral(" order by BM") + c.dialect().limit(kPageSize));
    db::PreparedStatement count(c, QStringLiteral("select count(*)") + where);

    const Result expected = floorPage(c, page, count, pattern);
    const Result got = path(drug);
    // The size check matters because two empty results would also be equal. A failed comparison
    // stops here, before anything is timed.
    if (expected.codes != got.codes || expected.records != got.records || got.codes.size() != kPageSize) {
        state.SkipWithError("the paths do not leave identical rows");
        return;
    }
    std::vector<double> pathMs, floorMs;
    qint64 pathStatements = 0, floorStatements = 0;
    for (auto _ : state) {
        // The benchmark is registered with one iteration, so the repeats happen here. Path and
        // floor alternate, which spreads any drift of the machine over both, and the odd number of
        // runs gives a true middle value.
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer t;
            c.resetStatementCount();
            t.start();
            benchmark::DoNotOptimize(path(drug));
            pathMs.push_back(t.nsecsElapsed() / 1e6);
            pathStatements = c.statementCount();
            // The connection's counter is shared, so it is reset again; otherwise the floor's
            // figure would include the path's statements. Each figure kept is that of the last
            // run.
            c.resetStatementCount();
            t.restart();
            benchmark::DoNotOptimize(floorPage(c, page, count, pattern));
            floorMs.push_back(t.nsecsElapsed() / 1e6);
            floorStatements = c.statementCount();
        }
    }
    const double p = bench::Median(pathMs), f = bench::Median(floorMs);
    std::printf("%s members II bulk message page (50 of %d members who bought %s, %d partners, %d sale lines): "
                "median %.1f ms (%lld statements); floor median %.1f ms (%lld statements); ratio %.2f\n",
                bench::EngineName(engine), got.records, "阿莫西林", kPartners, kLines, p,
                static_cast<long long>(pathStatements), f, static_cast<long long>(floorStatements), p / f);
    state.counters["median_ms"] = p;
    state.counters["floor_median_ms"] = f;
    state.counters["ratio"] = p / f;
    state.counters["records"] = got.records;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt chooses its platform plugin while QApplication is constructed, so the variable has to be
    // set before that, and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    // The lambda runs later, inside RunSpecifiedBenchmarks, so it captures the engine by value.
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        benchmark::RegisterBenchmark((std::string(bench::EngineName(engine)) + "/members II bulk SMS page").c_str(),
                                     [engine](benchmark::State &state) { bulkPage(state, engine); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The main connection is closed before the map drops the database it was opened on. Clearing
    // the map here also destroys the databases while the QApplication still exists, as a
    // namespace-scope object would otherwise outlive it.
    dm.CloseMainConnection();
    databases.clear();
    core::FormDM = nullptr;
    return 0;
}
