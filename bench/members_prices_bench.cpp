// A department's save of the price window, per database engine: 20 000 listed drugs, half of
// which have a price row in the department already and half get one. The floor runs one prepared
// upsert per drug in one transaction; the window's save must leave identical rows. Medians of a
// few runs, their ratio and the statements each sends are printed ("members II").
#include "members/prices/price_list.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "schema/build.h"
#include "testing/database.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

constexpr int kDrugs = 20000;
constexpr int kRuns = 5;
const QString kDepartment = QStringLiteral("02");

// Zero padding to six digits makes text order equal number order, which the "YPBM>?" in reset
// relies on: D009999 sorts before D010000. This holds up to 999999 drugs.
QString drugCode(int n)
{
    return QStringLiteral("D%1").arg(n, 6, 10, QLatin1Char('0'));
}

// Every drug gets the same list prices, and drugs 1 to 10000 also get a department row with those
// same values, so a save must update one half and insert the other.
std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    db::PreparedStatement drug(c, QStringLiteral("insert into BM_YP (BM,MC,LB,QY_FLAG,JJ,PFJ,LSJ,HYJ,P1,P2,P3,P4,P5) "
                                                 "values (?,?,'01','T',2,3,4,5,6,7,8,9,10)"));
    db::PreparedStatement own(c, QStringLiteral("insert into YP_PRICE (BMBM,YPBM,PFJ,LSJ,HYJ,P1,P2,P3,P4,P5) "
                                                "values (?,?,3,4,5,6,7,8,9,10)"));
    for (int n = 1; n <= kDrugs; ++n) {
        drug.exec({drugCode(n), QStringLiteral("测试药品")});
        if (n <= kDrugs / 2)
            own.exec({kDepartment, drugCode(n)});
    }
    tx.commit();
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// Back to half the drugs with a department row, so each run appends the other half again.
void reset(db::Connection &c)
{
    c.execute(QStringLiteral("delete from YP_PRICE where BMBM=? and YPBM>?"), {kDepartment, drugCode(kDrugs / 2)});
}

// The list as the window holds it after an adjustment: every price moved by the run's step.
void adjust(db::Dataset &list, int run)
{
    for (list.First(); !list.Eof(); list.Next()) {
        for (const QString &column : members::AdjustablePriceColumns())
            list.FieldByName(column).SetAsFloat(list.FieldByName(column).AsFloat() + 0.01 * run);
        list.Post();
    }
}

// Writes each list row with one upsert keyed on department and drug, so the same statement serves
// existing and new rows. It only reads the list, which leaves the same values for the window's
// save that follows.
void floorSave(db::Connection &c, db::Dataset &list)
{
    QStringList columns{QStringLiteral("BMBM"), QStringLiteral("YPBM")};
    columns << members::AdjustablePriceColumns();
    db::Transaction tx(c);
    db::PreparedStatement upsert(
        c, c.dialect().upsert(QStringLiteral("YP_PRICE"), columns, {QStringLiteral("BMBM"), QStringLiteral("YPBM")}));
    for (int row = list.RecordCount() - 1; row >= 0; --row) {
        // The values must follow the order of columns: the two keys first, then the prices in the
        // order AdjustablePriceColumns gives them.
        QVariantList values{kDepartment, list.ValueAt(row, list.FieldByName(QStringLiteral("BM")))};
        for (const QString &column : members::AdjustablePriceColumns())
            values << list.ValueAt(row, list.FieldByName(column));
        upsert.exec(values);
    }
    tx.commit();
}

// Turns the department's rows into one line of text per drug, sorted by code, so that two states
// can be compared as lists. The bound 9 is the number of columns selected: the code, then eight
// prices formatted from doubles.
QStringList snapshot(db::Connection &c)
{
    QStringList rows;
    QSqlQuery q = c.query(QStringLiteral("select YPBM,PFJ,LSJ,HYJ,P1,P2,P3,P4,P5 from YP_PRICE where BMBM=? order by YPBM"),
                          {kDepartment});
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < 9; ++i)
            row << (i == 0 ? q.value(i).toString() : db::convert::floatText(q.value(i).toDouble()));
        rows << row.join(QLatin1Char('|'));
    }
    return rows;
}

// Takes a copy, so sorting leaves the caller's timings in order. The vector must not be empty; an
// even count would give the upper of the two middle values, while five runs give the third
// smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void saveBench(benchmark::State &state, db::Engine engine)
{
    const char *name = engine == db::Engine::SQLite ? "SQLite" : "PostgreSQL";
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    // Declared before the dataset, so the database and its connection are destroyed after the list
    // that uses them.
    auto database = makeDatabase(engine);
    db::Connection &c = database->connection();
    db::Dataset list(&c);
    members::PriceListRequest request;
    request.seeHidden = true;
    members::OpenPriceList(list, request, kDepartment);

    std::vector<double> ours, floor;
    qint64 ourStatements = 0, floorStatements = 0;
    // Stays false once any run differs, whatever later runs do.
    bool same = true;
    for (auto _ : state) {
        for (int run = 1; run <= kRuns; ++run) {
            // Adjusting, resetting and taking snapshots happen outside the timed stretches, so
            // each figure covers the save alone.
            adjust(list, run);
            reset(c);
            QElapsedTimer timer;
            db::StatementCounter counted(c);
            timer.start();
            floorSave(c, list);
            floor.push_back(timer.nsecsElapsed() / 1e6);
            floorStatements = counted.count();
            const QStringList expected = snapshot(c);

            // Removes the half the floor has just inserted, so the window's save also has 10000
            // rows to add. The new counter is created after this delete and does not count it.
            reset(c);
            db::StatementCounter countedOurs(c);
            timer.restart();
            members::SavePrices(list, kDepartment);
            ours.push_back(timer.nsecsElapsed() / 1e6);
            ourStatements = countedOurs.count();
            // Comparing the size with kDrugs rules out two saves that agree but both fall short of
            // the 20000 rows.
            same = same && snapshot(c) == expected && expected.size() == kDrugs;
        }
    }
    const double o = median(ours), f = median(floor);
    std::printf("members II %s department save of %d prices: %.1f ms (%lld statements); floor (prepared upserts, one "
                "transaction) %.1f ms (%lld statements); ratio %.2f; rows %s\n",
                name, kDrugs, o, static_cast<long long>(ourStatements), f, static_cast<long long>(floorStatements),
                o / f, same ? "identical" : "DIFFERENT");
    state.counters["save_ms"] = o;
    state.counters["floor_ms"] = f;
    state.counters["ratio"] = o / f;
    // Reported after the figures are printed, so the measurements stay visible even when the run
    // is marked as failed.
    if (!same)
        state.SkipWithError("the save and the floor left different rows");
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's SQL drivers need an application object to exist before a connection is opened; no
    // window is involved, so the core one is enough.
    QCoreApplication app(argc, argv);
    // One iteration per engine, since saveBench repeats the saves itself and reports their
    // medians.
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        benchmark::RegisterBenchmark(engine == db::Engine::SQLite ? "SQLite/members II department prices"
                                                                  : "PostgreSQL/members II department prices",
                                     [engine](benchmark::State &state) { saveBench(state, engine); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
