// PostgreSQL at a network's distance: the test server reached straight and through a relay
// that adds 1 ms to every round trip. Printed for each: a bare round trip, then a document's
// cached edits (200 lines changed, 100 deleted, 100 added, of a 20 000-line table) written back
// by Dataset::ApplyUpdates, and the same edits written a row at a time with prepared statements,
// the way every row cost a round trip before. Medians of 20 runs, with the statements sent.
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "testing/database.h"

#include "bench/bench_sql.h"
#include "bench/latency_relay.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace lumora;

namespace {

constexpr int kRows = 20000;
constexpr int kUpdates = 200;
constexpr int kDeletes = 100;
constexpr int kInserts = 100;
constexpr int kRuns = 20;

struct Measured
{
    double ms = 0;
    qint64 statements = 0;
};

// The edits of run `round`: lines of document D<round> changed, deleted and added. Each run has
// a document of its own, so the runs write the same amount.
void editDocument(db::Dataset &ds, int round)
{
    int changed = 0;
    int deleted = 0;
    for (ds.First(); !ds.Eof() && (changed < kUpdates || deleted < kDeletes);) {
        if (deleted < kDeletes && (changed + deleted) % 3 == 2) {
            ds.Delete();
            ++deleted;
            continue;
        }
        ds.FieldByName(QStringLiteral("SL")).SetAsFloat(round + changed % 7);
        ds.FieldByName(QStringLiteral("JE")).SetAsFloat((round + changed % 7) * 1.25);
        ds.Post();
        ++changed;
        ds.Next();
    }
    for (int i = 1; i <= kInserts; ++i) {
        ds.Append();
        ds.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("D%1").arg(round));
        ds.FieldByName(QStringLiteral("XH")).SetAsInteger(1000 + i);
        ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("YP%1").arg(i));
        ds.FieldByName(QStringLiteral("SL")).SetAsFloat(i % 50);
        ds.Post();
    }
}

Measured median(const std::function<Measured(int)> &run)
{
    std::vector<double> times;
    Measured last;
    for (int r = 0; r < kRuns; ++r) {
        last = run(r);
        times.push_back(last.ms);
    }
    return {bench::Median(times), last.statements};
}

void measure(db::Connection &c, const char *how)
{
    std::printf("PostgreSQL, %s:\n", how);
    const Measured trip = median([&c](int) {
        QElapsedTimer t;
        t.start();
        c.scalar(QStringLiteral("select 1"));
        return Measured{double(t.nsecsElapsed()) / 1e6, 1};
    });
    std::printf("  round trip (select 1): %.2f ms\n", trip.ms);

    const auto open = [&c](db::Dataset &ds, int round) {
        ds.SetConnection(&c);
        ds.SetCachedUpdates(true);
        ds.SetSQL(QStringLiteral("select * from BENCH_MX where ID=? order by XH"));
        ds.SetParams({QStringLiteral("D%1").arg(round)});
        ds.Open();
    };
    // Runs 0..19 write documents D0..D19, runs 20..39 D20..D39: each path edits untouched lines.
    const Measured batched = median([&](int r) {
        db::Dataset ds;
        open(ds, r);
        editDocument(ds, r);
        c.resetStatementCount();
        QElapsedTimer t;
        t.start();
        ds.ApplyUpdates();
        return Measured{double(t.nsecsElapsed()) / 1e6, c.statementCount()};
    });
    std::printf("  cached edits, ApplyUpdates: %.1f ms, %lld statements\n", batched.ms,
                static_cast<long long>(batched.statements));

    const Measured rowByRow = median([&](int r) {
        const int round = kRuns + r;
        c.resetStatementCount();
        QElapsedTimer t;
        t.start();
        db::Transaction tx(c);
        db::PreparedStatement update(c, QStringLiteral("update BENCH_MX set SL=?, JE=? where ID=? and XH=?"));
        db::PreparedStatement remove(c, QStringLiteral("delete from BENCH_MX where ID=? and XH=?"));
        db::PreparedStatement insert(c, QStringLiteral("insert into BENCH_MX(ID,XH,YPBM,SL) values(?,?,?,?)"));
        const QString id = QStringLiteral("D%1").arg(round);
        int changed = 0;
        int deleted = 0;
        for (int xh = 1; changed < kUpdates || deleted < kDeletes; ++xh) {
            if (deleted < kDeletes && (changed + deleted) % 3 == 2) {
                remove.exec({id, xh});
                ++deleted;
                continue;
            }
            update.exec({round + changed % 7, (round + changed % 7) * 1.25, id, xh});
            ++changed;
        }
        for (int i = 1; i <= kInserts; ++i)
            insert.exec({id, 1000 + i, QStringLiteral("YP%1").arg(i), i % 50});
        tx.commit();
        return Measured{double(t.nsecsElapsed()) / 1e6, c.statementCount()};
    });
    std::printf("  the same a row at a time: %.1f ms, %lld statements\n", rowByRow.ms,
                static_cast<long long>(rowByRow.statements));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!lumora::testing::TestDatabase::postgresAvailable()) {
        std::printf("LUMORA_TEST_PG is not set: nothing to measure\n");
        return 0;
    }
    for (const bool relayed : {false, true}) {
        auto t = lumora::testing::TestDatabase::create(db::Engine::PostgreSQL);
        auto &c = t->connection();
        c.execute(QStringLiteral("create table BENCH_MX (ID varchar(16) not null, XH integer not null, "
                                 "YPBM varchar(20) null, MC varchar(50) null, SL numeric(18,4) null, "
                                 "DJ numeric(18,4) null, JE numeric(12,2) null, "
                                 "constraint BENCH_MX_INDEX primary key (ID, XH))"));
        // 2 * kRuns documents of 500 lines.
        c.execute(bench::series(db::Engine::PostgreSQL, kRows,
                                QStringLiteral("insert into BENCH_MX select 'D' || ((n - 1) / 500), (n - 1) % 500 + 1, "
                                               "'YP' || n, '阿莫西林胶囊' || n, n % 50, 1.25, 0")));
        c.execute(QStringLiteral("analyze BENCH_MX"));
        if (!relayed) {
            measure(c, "straight to the server");
            continue;
        }
        const db::ConnectionParams direct = t->params();
        bench::LatencyRelay relay(direct.host, direct.port, std::chrono::milliseconds(1));
        db::ConnectionParams through = direct;
        through.host = QStringLiteral("127.0.0.1");
        through.port = relay.port();
        auto far = db::Connection::open(through);
        measure(*far, "1 ms more a round trip (relay)");
    }
    return 0;
}
