// The supervision codes' two reads over 1 000 000 code rows of 20 000 audited documents (half
// receipts, half sales, 50 codes each, a quarter of the documents sent): the query of one code,
// through the window's statement, and the listing of the year's documents with unsent codes of
// every kind. Medians are printed ("supervision code query", "supervision unsent listing").
#include "core/dm.h"
#include "core/session/session.h"
#include "gsp/trade/supervision_query.h"
#include "gsp/trade/supervision_upload.h"
#include "platform/db/connection.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/bench_sql.h"

#include <QSqlQuery>

#include <cstdio>
#include <map>

using namespace lumora;

namespace {

constexpr int kDocuments = 10000; // of each kind
constexpr int kCodesPerDocument = 50;
constexpr int kRuns = 20;
// Twenty characters, the form of the generated codes ('8' and nineteen digits), but far above the
// million numbers they use, so just the two rows added by hand below hold it.
const QString kTraced = QStringLiteral("81234567890123456789");

// Fills a fresh account set in one transaction and leaves the result to the caller. Headers, drugs
// and codes are tied together only by numbers computed from n, which counts from 1, so a change to
// one formula must be carried to the others.
std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    bench::InsertDepartmentAndSupplier(c);
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,GG,QY_FLAG) ")
              + bench::series(engine, 5000,
                              QStringLiteral("select 'Y' || ") + bench::padded(engine, QStringLiteral("n"), 5)
                                  + QStringLiteral(", '药品' || n, '10g', 'T'")));
    // Each engine has its own date arithmetic for the same day: n = 1 gives 2026-01-02, n = 350
    // gives 2026-01-01. The offsets 0 to 349 end at 2026-12-16, so every document falls in the
    // year the listing asks for.
    const QString day = engine == db::Engine::SQLite
                            ? QStringLiteral("datetime('2026-01-01', '+' || (n % 350) || ' days')")
                            : QStringLiteral("cast('2026-01-01' as timestamp) + (n % 350) * interval '1 day'");
    // Both kinds get the same IDs, D000001 to D010000, so a code row finds its header only by DJLX
    // and DJID together.
    for (const char *header : {"RKD_ZB", "XSD_ZB"}) {
        c.execute(QStringLiteral("insert into %1 (ID,RQ,BMBM,BMMC,DWBM,DWMC,ZDR,SHR,SH) ").arg(QLatin1String(header))
                  + bench::series(engine, kDocuments,
                                  QStringLiteral("select 'D' || ") + bench::padded(engine, QStringLiteral("n"), 6)
                                      + QStringLiteral(", ") + day
                                      + QStringLiteral(", '01', '总部', '001', '康宁医药', '张三', '李四', 'T'")));
    }
    const int perKind = kDocuments * kCodesPerDocument;
    // Codes fall to documents in runs of 50: n = 50 gives document 1, n = 51 document 2. Sales
    // numbers start 500000 higher, which keeps the generated codes distinct across the kinds.
    // Documents 1, 5, 9 and so on, 2500 of each kind, have Upload 1 on all their generated codes;
    // D000001 then gains one unsent code from the rows added last.
    for (const char *kind : {"RKD", "XSD"}) {
        const QString offset = QLatin1String(kind) == QLatin1String("RKD") ? QStringLiteral("0") : QString::number(perKind);
        c.execute(QStringLiteral("insert into JG_JGDTB (DJLX,DJID,UID,CODE,BMBM,YPBM,SCPH,ZT,SH,SJ,CZY,Upload) ")
                  + bench::series(engine, perKind,
                                  QStringLiteral("select '%1', 'D' || ").arg(QLatin1String(kind))
                                      + bench::padded(engine, QStringLiteral("1 + (n - 1) / %1").arg(kCodesPerDocument), 6)
                                      + QStringLiteral(", ") + bench::padded(engine, QStringLiteral("n % %1").arg(kCodesPerDocument), 4)
                                      + QStringLiteral(", '8' || ") + bench::padded(engine, QStringLiteral("n + ") + offset, 19)
                                      + QStringLiteral(", '01', 'Y' || ") + bench::padded(engine, QStringLiteral("1 + n % 5000"), 5)
                                      + QStringLiteral(", 'P1', 1, 'T', '2026-06-01 10:00:00', '张三', "
                                                       "case when ((n - 1) / %1) % 4 = 0 then 1 else 0 end")
                                            .arg(kCodesPerDocument)));
    }
    // One code received and sold.
    for (const char *kind : {"RKD", "XSD"})
        c.execute(QStringLiteral("insert into JG_JGDTB (DJLX,DJID,UID,CODE,BMBM,YPBM,SCPH,ZT,SH,SJ,CZY,Upload) "
                                 "values (?,'D000001','9999',?,'01','Y00001','P1',1,'T',?,'张三',0)"),
                  {QLatin1String(kind), kTraced, QDateTime(QDate(2026, 6, 1), QTime(10, 0))});
    tx.commit();
    // Without fresh statistics the planner would guess at the newly loaded tables until autovacuum
    // reached them, and the timings could shift with its plans.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

struct Setup
{
    std::unique_ptr<lumora::testing::TestDatabase> database;
    // Stays true here: the two reads have no floor whose rows could differ from theirs.
    bool identical = true;
    std::vector<double> query, listing;
    int queried = 0, listed = 0;
};

// References into a std::map stay valid when the other engine's entry is added, so setup can hand
// them out.
std::map<db::Engine, Setup> setups;

Setup &setup(db::Engine engine)
{
    Setup &s = setups[engine];
    // The database pointer marks a finished setup: a later call for the engine returns the same
    // entry, timings included. The main connection is opened on the first call only.
    if (!s.database) {
        s.database = makeDatabase(engine);
        core::FormDM->OpenMainConnection(s.database->params());
    }
    return s;
}

int readAll(db::Connection &c, const forms::BoundStatement &statement)
{
    int rows = 0;
    // Steps through the whole result without taking a column value, so the time covers fetching
    // every row and not just the first.
    c.read(statement.sql, statement.params, [&](QSqlQuery &q) {
        while (q.next())
            ++rows;
    });
    return rows;
}

void run(benchmark::State &state, db::Engine engine, bool query)
{
    Setup *ready = bench::ComparedSetup(state, engine, setup);
    if (!ready)
        return;
    Setup &s = *ready;
    db::Connection &c = *core::FormDM->MainConnection;
    // The statement is built inside the timed function, so composing its text counts in each
    // timing.
    bench::TimeEach(state, query ? s.query : s.listing, [&] {
        if (query)
            s.queried = readAll(c, gsp::SupervisionCodeStatement(c.dialect(), kTraced));
        else
            s.listed = readAll(c, gsp::UnsentDocumentsStatement(c.dialect(), QDate(2026, 1, 1), QDate(2026, 12, 31),
                                                                 QStringLiteral("%"), QStringLiteral("全部")));
    });
}

} // namespace

int main(int argc, char **argv)
{
    bench::ComparedProgram program(argc, argv);
    // The lambda's number follows the order of the names: 0 is the code query, anything else the
    // listing.
    program.Run(argc, argv, "supervision codes", {"code query", "unsent listing"}, kRuns,
                [](benchmark::State &state, db::Engine engine, int path) { run(state, engine, path == 0); });
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        Setup &s = setups[engine];
        // Looking up an engine that did not run creates an empty entry, which is passed over here.
        if (s.query.empty() || s.listing.empty())
            continue;
        std::printf("%s: supervision code query %.2f ms (%d rows), supervision unsent listing %.1f ms (%d documents)\n",
                    bench::EngineName(engine), bench::Median(s.query), s.queried, bench::Median(s.listing), s.listed);
    }
    // The databases go while the program object still lives, not at static destruction after main.
    setups.clear();
    return 0;
}
