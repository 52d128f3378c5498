// Members II: a cash-voucher batch of 10 000 vouchers issued through the routine the voucher
// window calls (its refusal checks, its vouchers and its header in one transaction), beside
// 100 000 vouchers of earlier batches. The floor, in one transaction, runs one prepared insert
// per voucher and the header's insert. Each issue runs inside a transaction rolled back
// afterwards, so every iteration issues the same batch; both paths must leave identical rows. The
// medians, their ratio ("voucher batch ratio") and the statements each sent are printed.
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "core/dm.h"
#include "members/vouchers/vouchers.h"
#include "platform/db/connection.h"
#include "schema/build.h"
#include "testing/database.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <map>
#include <stdexcept>

using namespace lumora;

namespace {

constexpr int kVouchers = 10000;
constexpr int kEarlier = 100000;
constexpr int kIssues = 20;

// Builds the same batch on each call, with fixed dates, so both paths issue equal data. Its number
// 2612 lies apart from the seeded 2500 to 2509, and its vouchers run from 2612000001 to
// 2612010000.
members::VoucherBatch newBatch()
{
    members::VoucherBatch b;
    b.ph = QStringLiteral("2612");
    b.mc = QStringLiteral("元旦代金券");
    b.mz = 10;
    b.sl = kVouchers;
    b.qh = QStringLiteral("2612000001");
    b.rq = b.qq = QDate(2026, 12, 21);
    b.zq = QDate(2027, 3, 31);
    b.czy = QStringLiteral("管理员");
    return b;
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    // Ten earlier batches of 10 000, numbered from their batch numbers, some redeemed.
    c.execute(QStringLiteral("insert into DJQ_MX (PH,HM,ZT,ID) ")
              + bench::series(engine, kEarlier,
                              QStringLiteral("select '25' || ") + bench::padded(engine, QStringLiteral("(n - 1) / 10000"), 2)
                                  + QStringLiteral(", '25' || ") + bench::padded(engine, QStringLiteral("n"), 8)
                                  + QStringLiteral(", case when n % 7 = 0 then 1 else 0 end, "
                                                   "case when n % 7 = 0 then 'XSD' || n else null end")));
    // One header for each of the ten batches above, with the same batch numbers and 10000 as its
    // SL.
    c.execute(QStringLiteral("insert into DJQ_ZB (PH,MC,SL,MZ) ")
              + bench::series(engine, kEarlier / 10000,
                              QStringLiteral("select '25' || ") + bench::padded(engine, QStringLiteral("n - 1"), 2)
                                  + QStringLiteral(", '旧券', 10000, 5")));
    tx.commit();
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// A refusal is turned into an exception, because a refused issue would otherwise be timed as a
// very quick one.
void issueThroughTheRoutine(db::Connection &c)
{
    const members::VoucherOutcome out = members::IssueVoucherBatch(c, newBatch());
    if (!out.done())
        throw std::runtime_error(out.text.toStdString());
}

// Both callers have already opened a transaction, so this one is nested, and its commit has to
// leave the rows within reach of the caller's rollback.
void floorIssue(db::Connection &c)
{
    const members::VoucherBatch b = newBatch();
    db::Transaction tx(c);
    db::PreparedStatement voucher(c, QStringLiteral("insert into DJQ_MX (PH,HM,ZT) values (?,?,?)"));
    // The voucher numbers exceed a 32-bit int, whose largest value is 2147483647, so they are
    // counted in qint64.
    const qint64 first = b.qh.toLongLong();
    for (qint64 n = first; n < first + b.sl; ++n)
        voucher.exec({b.ph, QString::number(n), 0});
    // The last number is first + sl - 1, here 2612010000, matching the loop's exclusive end. Dates
    // are bound as midnight date-times, and the eleven values must keep the order of the column
    // list.
    c.execute(QStringLiteral("insert into DJQ_ZB (PH,MC,RQ,SL,MZ,QH,ZH,QQ,ZQ,CZY,BZ) values (?,?,?,?,?,?,?,?,?,?,?)"),
              {b.ph, b.mc, QDateTime(b.rq, QTime(0, 0)), b.sl, b.mz, b.qh, QString::number(first + b.sl - 1),
               QDateTime(b.qq, QTime(0, 0)), QDateTime(b.zq, QTime(0, 0)), b.czy, QString()});
    tx.commit();
}

// Reads every header and the new batch's vouchers in full, but only counts the vouchers of other
// batches, which shows a stray or lost row without fetching 100000 of them. The 2612 here must
// match the number in newBatch.
QStringList snapshot(db::Connection &c)
{
    return bench::SnapshotRows(c, {QStringLiteral("select PH,MC,RQ,SL,MZ,QH,ZH,QQ,ZQ,CZY,BZ from DJQ_ZB order by PH")}, {})
           + bench::SnapshotRows(c,
                                 {QStringLiteral("select PH,HM,ZT,ID from DJQ_MX where PH=? order by HM"),
                                  QStringLiteral("select count(*) from DJQ_MX where PH<>?")},
                                 {QStringLiteral("2612")});
}

// The state shared by an engine's two benchmarks: each adds its own timings and statement count,
// and main reads both sets once all have run.
struct Setup
{
    std::unique_ptr<lumora::testing::TestDatabase> database;
    bool identical = false;
    std::vector<double> routine, floor;
    qint64 routineStatements = 0, floorStatements = 0;
};

std::map<db::Engine, Setup> setups;

// Builds an engine's database on first use and compares the two paths once, before any timing. A
// later call returns early without reopening the main connection, so an engine's two benchmarks
// have to run one after the other, as main registers them.
Setup &setup(db::Engine engine)
{
    Setup &s = setups[engine];
    if (s.database)
        return s;
    s.database = makeDatabase(engine);
    core::FormDM->OpenMainConnection(s.database->params());
    db::Connection &c = *core::FormDM->MainConnection;
    QStringList routineRows, floorRows;
    {
        // The snapshot is taken inside the open transaction, since the rollback removes the rows.
        // The floor then starts from the same contents as the routine did.
        db::Transaction outer(c);
        issueThroughTheRoutine(c);
        routineRows = snapshot(c);
        outer.rollback();
    }
    {
        db::Transaction outer(c);
        floorIssue(c);
        floorRows = snapshot(c);
        outer.rollback();
    }
    s.identical = bench::ReportSameRowsAsFloor(engine, "voucher batch", routineRows, floorRows);
    return s;
}

// Times one path, with each iteration in a transaction of its own. Without the rollback the second
// iteration would meet batch 2612 already issued.
void run(benchmark::State &state, db::Engine engine, bool throughTheRoutine)
{
    Setup *ready = bench::ComparedSetup(state, engine, setup);
    if (!ready)
        return;
    Setup &s = *ready;
    db::Connection &c = *core::FormDM->MainConnection;
    for (auto _ : state) {
        // Opened before the counter and the timer start, so the cost of the outer transaction
        // stays out of both figures.
        db::Transaction outer(c);
        const db::StatementCounter sent(c);
        QElapsedTimer t;
        t.start();
        if (throughTheRoutine)
            issueThroughTheRoutine(c);
        else
            floorIssue(c);
        // The time is read as soon as the issue returns, before the counter is read and the
        // rollback runs.
        const double ms = t.nsecsElapsed() / 1e6;
        (throughTheRoutine ? s.routineStatements : s.floorStatements) = sent.count();
        outer.rollback();
        (throughTheRoutine ? s.routine : s.floor).push_back(ms);
        // The library takes seconds here, and UseManualTime makes this the time it reports,
        // leaving out the rollback.
        state.SetIterationTime(ms / 1000);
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
    // The engine is the outer loop so that issue and floor of one engine run in succession on the
    // same main connection.
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (const bool routine : {true, false}) {
            const std::string name = std::string(bench::EngineName(engine)) + "/members II/voucher batch "
                                     + std::to_string(kVouchers) + "/" + (routine ? "issue" : "floor");
            benchmark::RegisterBenchmark(name.c_str(), [engine, routine](benchmark::State &state) {
                run(state, engine, routine);
            })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kIssues);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        Setup &s = setups[engine];
        // Indexing the map creates an empty entry for an engine that was skipped, and a filter may
        // have run only one of the two paths; neither case has a ratio to print.
        if (s.routine.empty() || s.floor.empty())
            continue;
        const double a = bench::Median(s.routine), f = bench::Median(s.floor);
        std::printf("%s: members II voucher batch ratio %.2f (issue %.1f ms, %lld statements; floor %.1f ms, %lld "
                    "statements)\n",
                    bench::EngineName(engine), f > 0 ? a / f : 0, a, static_cast<long long>(s.routineStatements), f,
                    static_cast<long long>(s.floorStatements));
    }
    // Destroys the databases while the QApplication still exists; left to itself, the
    // namespace-scope map would be destroyed after main returns.
    setups.clear();
    dm.CloseMainConnection();
    core::FormDM = nullptr;
    return 0;
}
