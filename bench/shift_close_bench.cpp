// The shift close: opening the handover (every sum) and confirming it, for a cashier with 1 000
// audited counter sales (two settlement rows each), 100 returns and 50 recharges, among 200 000
// handed-over documents of earlier shifts. The floor runs, prepared once and in one transaction,
// the aggregate queries, the marking updates, the two BM_YG updates and the header and line
// inserts. Each close runs inside a transaction rolled back afterwards, so every iteration closes
// the same shift. Both paths must leave identical rows; the medians and their ratio are printed
// ("shift ratio").
#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "retail/shift/shift_handover.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/bench_sql.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace lumora;

namespace {

// Even n go to cashier 0001, so 100 000 of these slips match the closing cashier and only their
// filled ID_JBD keeps them out of the open shift.
constexpr int kOldDocuments = 200000;
constexpr int kSales = 1000;
constexpr int kReturns = 100;
constexpr int kRecharges = 50;
// Fixed iteration count of each registered benchmark, and so the number of samples behind each
// median.
constexpr int kCloses = 20;

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    bench::InsertDepartmentAndSupplier(c);
    for (const char *code : {"0001", "0003"})
        c.execute(QStringLiteral("insert into BM_YG (BM,ID,MC,BMBM,QY_FLAG,CSJE) values (?,?,?,?,?,?)"),
                  {QLatin1String(code), QLatin1String(code), QStringLiteral("收银员") + QLatin1String(code),
                   QStringLiteral("01"), QStringLiteral("T"), 100});
    // One row per n of a series: the number is the prefix and n in eight digits, then `rest`.
    const auto fill = [&](const char *table, const char *columns, int count, const char *prefix, const QString &rest) {
        // ID must come first in `columns`, since the generated number is the first value selected;
        // `rest` therefore starts with a comma and gives the remaining columns in order.
        c.execute(QStringLiteral("insert into %1 (%2) ").arg(QLatin1String(table), QLatin1String(columns))
                  + bench::series(engine, count,
                                  QStringLiteral("select '%1' || ").arg(QLatin1String(prefix))
                                      + bench::padded(engine, QStringLiteral("n"), 8) + rest));
    };
    // Earlier shifts: sales slips of this and other cashiers, handed over, with a cash row each.
    fill("XSD_ZB", "ID,RQ,SH,SHR,SHRBM,ID_JBD,YJS,EJS,WJS", kOldDocuments, "XSD25",
         QStringLiteral(", '2025-06-01 10:00:00', 'T', '收银员', "
                        "case when n % 2 = 0 then '0001' else '0002' end, 'JBD25' || ")
             + bench::padded(engine, QStringLiteral("n / 100"), 6) + QStringLiteral(", 20, 20, 0"));
    // The IDs repeat the header series, so row n belongs to slip n.
    fill("XSD_JS", "ID,XH,BM,MC,LX,JSJE", kOldDocuments, "XSD25",
         QStringLiteral(", 1, 'C0', '现金', 0, 20"));
    // The shift: sales paid by cash and voucher, returns paid back in cash, recharges in cash.
    fill("XSD_ZB", "ID,RQ,SH,SHR,SHRBM,YJS,EJS,WJS,TJE,ZZK", kSales, "XSD26",
         QStringLiteral(", '2026-12-21 10:00:00', 'T', '收银员', '0001', "
                        "10 + (n % 97) / 100.0, 10 + (n % 97) / 100.0, 0, 0.01, 0.02"));
    // Cash and voucher together equal the header's YJS: for n = 98, 98 % 97 = 1 gives 6.01 + 4 =
    // 10.01.
    fill("XSD_JS", "ID,XH,BM,MC,LX,JSJE", kSales, "XSD26",
         QStringLiteral(", 1, 'C0', '现金', 0, 6 + (n % 97) / 100.0"));
    // LX 3 keeps these rows out of the cash sum, which takes LX 0 only; they still count in the
    // sums by method.
    fill("XSD_JS", "ID,XH,BM,MC,LX,JSJE", kSales, "XSD26",
         QStringLiteral(", 2, 'C4', '代金券', 3, 4"));
    fill("XTD_ZB", "ID,RQ,SH,SHR,SHRBM,YJS,EJS,WJS", kReturns, "XTD26",
         QStringLiteral(", '2026-12-21 11:00:00', 'T', '收银员', '0001', 3.5, 3.5, 0"));
    fill("XTD_JS", "ID,XH,BM,MC,LX,JSJE", kReturns, "XTD26",
         QStringLiteral(", 1, 'C0', '现金', 0, 3.5"));
    fill("CZD_ZB", "ID,RQ,SH,SHR,SHRBM", kRecharges, "CZD26",
         QStringLiteral(", '2026-12-21 12:00:00', 'T', '收银员', '0001'"));
    fill("CZD_JS", "ID,XH,BM,MC,LX,JSJE", kRecharges, "CZD26",
         QStringLiteral(", 1, 'C0', '现金', 0, 50"));
    tx.commit();
    // Gives the planner statistics on the rows just loaded, so that it does not plan for empty
    // tables.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// ---- the floor ----------------------------------------------------------------------------------

const char *const kHeaders[3] = {"XSD_ZB", "XTD_ZB", "CZD_ZB"};
// Runs parallel to kHeaders. The index has a meaning in Floor: 0 sales, 1 returns, 2 recharges,
// and the tests on k == 1 and k == 2 depend on that order.
const char *const kRows[3] = {"XSD_JS", "XTD_JS", "CZD_JS"};
// Needs the header table under the alias Z and binds one value, the cashier. A document is open
// while its ID_JBD is null or empty; the marking update repeats the same condition without the
// alias.
const QString kFilter = QStringLiteral("Z.SHRBM=? and Z.SH='T' and (Z.ID_JBD is null or Z.ID_JBD='')");

// Amounts are added as whole cents, so no binary fractions pile up. Rounding matters: 0.29 * 100
// is slightly below 29 as a double and truncation would give 28. The null that sum() returns over
// no rows counts as 0.
qint64 cents(const QVariant &v)
{
    return v.isNull() ? 0 : std::llround(v.toDouble() * 100);
}

// Turns cents back into an amount for binding; zero is written as NULL, which the row comparison
// with the handover sees.
QVariant money(qint64 v)
{
    return v == 0 ? QVariant() : QVariant(v / 100.0);
}

// Holds four prepared statements per document kind, so close() pays for execution and not for
// preparing them. They belong to the connection given here and have to be destroyed before it is
// closed or replaced.
struct Floor
{
    explicit Floor(db::Connection &c) : c(c)
    {
        for (int k = 0; k < 3; ++k) {
            const QString z = QLatin1String(kHeaders[k]), j = QLatin1String(kRows[k]);
            // Recharge headers are read for their count alone; the zeros keep the result at six
            // columns, so close() can read all three kinds with one loop.
            const QString figures = k == 2 ? QStringLiteral("0,0,0,0,0")
                                           : QStringLiteral("sum(YJS),sum(EJS),sum(WJS),sum(TJE),sum(ZZK)");
            sums.push_back(std::make_unique<db::PreparedStatement>(
                c, QStringLiteral("select count(*),%1 from %2 Z where %3").arg(figures, z, kFilter)));
            cash.push_back(std::make_unique<db::PreparedStatement>(
                c, QStringLiteral("select sum(J.JSJE) from %1 Z,%2 J where Z.ID=J.ID and J.LX=0 and %3").arg(z, j, kFilter)));
            methods.push_back(std::make_unique<db::PreparedStatement>(
                c, QStringLiteral("select J.BM,J.MC,sum(J.JSJE) from %1 Z,%2 J where Z.ID=J.ID and %3 group by J.BM,J.MC "
                                  "order by min(J.XH),J.BM")
                       .arg(z, j, kFilter)));
            // Binds the handover number first, then the cashier.
            mark.push_back(std::make_unique<db::PreparedStatement>(
                c, QStringLiteral("update %1 set ID_JBD=? where SHRBM=? and SH='T' and (ID_JBD is null or ID_JBD='')").arg(z)));
        }
    }

    // Reads everything before marking anything, because a marked document no longer passes
    // kFilter. The callers hold an outer transaction and roll it back after this commit, so the
    // next close finds the shift open again.
    void close(const QString &number)
    {
        db::Transaction tx(c);
        qint64 s[3][6] = {}, x[3] = {};
        QList<QString> bm, mc;
        QList<qint64> sk, tk;
        for (int k = 0; k < 3; ++k) {
            sums[k]->exec({QStringLiteral("0001")});
            QSqlQuery &q = sums[k]->result();
            q.next();
            // Column 0 is a count and stays as it is; columns 1 to 5 are amounts and become cents.
            for (int i = 0; i < 6; ++i)
                s[k][i] = i == 0 ? q.value(0).toLongLong() : cents(q.value(i));
            cash[k]->exec({QStringLiteral("0001")});
            cash[k]->result().next();
            x[k] = cents(cash[k]->result().value(0));
            methods[k]->exec({QStringLiteral("0001")});
            QSqlQuery &m = methods[k]->result();
            while (m.next()) {
                // Merges the kinds by method code, keeping the name and position of the first
                // appearance. Returns go to tk, sales and recharges to sk: C0 ends with sk 6470.25
                // + 2500 = 8970.25 and tk 350.
                qsizetype at = bm.indexOf(m.value(0).toString());
                if (at < 0) {
                    bm << m.value(0).toString();
                    mc << m.value(1).toString();
                    sk << 0;
                    tk << 0;
                    at = bm.size() - 1;
                }
                (k == 1 ? tk[at] : sk[at]) += cents(m.value(2));
            }
        }
        // Safe to run only now that all three kinds have been summed.
        for (int k = 0; k < 3; ++k)
            mark[k]->exec({number, QStringLiteral("0001")});
        c.execute(QStringLiteral("update BM_YG set CSJE=0 where BM=?"), {QStringLiteral("0001")});
        // The 50.0 here and in the header below must equal the cashLeft of 5000 cents that the
        // handover path confirms.
        c.execute(QStringLiteral("update BM_YG set CSJE=? where BM=?"), {50.0, QStringLiteral("0003")});
        // Cash from sales less returns plus recharges: 647025 - 35000 + 250000 = 862025 cents, or
        // 8620.25.
        const qint64 business = x[0] - x[1] + x[2];
        auto n = [](qint64 v) { return v == 0 ? QVariant() : QVariant(static_cast<int>(v)); };
        // The literal 10000 is the CSJE of 100 that makeDatabase gives cashier 0001, in cents;
        // with the 862025 of business, QXJE becomes 8720.25. SJ takes the database clock, so it
        // differs between runs and snapshot() leaves it out.
        c.execute(QStringLiteral("insert into JBD_ZB (ID,RQ,SJ,JBR,GBR,BMBM,BMMC,SH,SL1,SL2,SL3,YJS1,EJS1,WJS1,TJE1,ZZK1,"
                                 "YJS2,EJS2,WJS2,TJE2,ZZK2,XJ1,XJ2,XJ3,YYJE,CSJE,QXJE,BBYE,BZ) values "
                                 "(?,?,%1,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                      .arg(c.dialect().now()),
                  {number, QDateTime(QDate(2026, 12, 21), QTime(0, 0)), QStringLiteral("收银员0001"),
                   QStringLiteral("收银员0003"), QStringLiteral("01"), QStringLiteral("总部"), QStringLiteral("T"),
                   n(s[0][0]), n(s[1][0]), n(s[2][0]), money(s[0][1]), money(s[0][2]), money(s[0][3]), money(s[0][4]),
                   money(s[0][5]), money(s[1][1]), money(s[1][2]), money(s[1][3]), money(s[1][4]), money(s[1][5]),
                   money(x[0]), money(x[1]), money(x[2]), money(business), money(10000), money(10000 + business),
                   50.0, QString()});
        // Lines are numbered from 1 in order of first appearance, here C0 and then C4; YE is sk
        // less tk, 8620.25 for C0.
        for (int i = 0; i < bm.size(); ++i)
            c.execute(QStringLiteral("insert into JBD_MX (ID,XH,BM,MC,SK,TK,YE) values (?,?,?,?,?,?,?)"),
                      {number, i + 1, bm[i], mc[i], money(sk[i]), money(tk[i]), money(sk[i] - tk[i])});
        tx.commit();
    }

    db::Connection &c;
    std::vector<std::unique_ptr<db::PreparedStatement>> sums, cash, methods, mark;
};

// ---- the handover -------------------------------------------------------------------------------

void closeThroughTheHandover(db::Connection &c)
{
    // No cashier is passed; main() sets the session's operator to 0001, the code the floor binds
    // itself.
    const retail::ShiftHandover h = retail::OpenShiftHandover(c);
    retail::HandoverConfirmation confirmation;
    confirmation.incomingCode = QStringLiteral("0003");
    confirmation.initialCash = h.storedInitialCash;
    confirmation.cashLeft = 5000;
    // A refused confirmation throws, so a close that did nothing cannot be timed as a fast one.
    const retail::HandoverOutcome out = retail::ConfirmShiftHandover(c, h, confirmation);
    if (!out.done)
        throw std::runtime_error((out.message + out.reason).toStdString());
}

QStringList snapshot(db::Connection &c)
{
    // Must run before the outer rollback. makeDatabase writes no JBD_ZB rows for the earlier
    // shifts, so the three counts cover the documents marked by this close. Each query has a fixed
    // order, which makes the two lists comparable row by row.
    return bench::SnapshotRows(
        c,
        {QStringLiteral("select ID,RQ,JBR,GBR,BMBM,BMMC,SH,SL1,SL2,SL3,YJS1,EJS1,WJS1,TJE1,ZZK1,YJS2,EJS2,WJS2,TJE2,ZZK2,"
                        "XJ1,XJ2,XJ3,YYJE,CSJE,QXJE,BBYE from JBD_ZB order by ID"),
         QStringLiteral("select ID,XH,BM,MC,SK,TK,YE from JBD_MX order by ID,XH"),
         QStringLiteral("select count(*) from XSD_ZB where ID_JBD in (select ID from JBD_ZB)"),
         QStringLiteral("select count(*) from XTD_ZB where ID_JBD in (select ID from JBD_ZB)"),
         QStringLiteral("select count(*) from CZD_ZB where ID_JBD in (select ID from JBD_ZB)"),
         QStringLiteral("select BM,CSJE from BM_YG order by BM")},
        {});
}


struct Setup
{
    std::unique_ptr<lumora::testing::TestDatabase> database;
    std::unique_ptr<Floor> floor;
    QString number;
    bool identical = false;
    // Milliseconds per iteration, gathered by run() and reduced to medians in main().
    std::vector<double> handover, bare;
};

std::map<db::Engine, Setup> setups;

// Builds an engine's database on first use and returns the kept one afterwards, without reopening
// its connection. The benchmarks of one engine therefore have to run together, as main() registers
// them.
Setup &setup(db::Engine engine)
{
    Setup &s = setups[engine];
    if (s.database)
        return s;
    // The other engine's statements were prepared on the main connection about to be replaced, so
    // they go first.
    for (auto &[other, kept] : setups)
        if (other != engine)
            kept.floor.reset();
    s.database = makeDatabase(engine);
    core::FormDM->OpenMainConnection(s.database->params());
    db::Connection &c = *core::FormDM->MainConnection;
    s.floor = std::make_unique<Floor>(c);
    // The compared rows include the ID, so the floor has to write the same number as the handover.
    s.number = core::NewDocumentNumber(QStringLiteral("JBD"));
    QStringList handoverRows, floorRows;
    {
        db::Transaction outer(c);
        closeThroughTheHandover(c);
        handoverRows = snapshot(c);
        outer.rollback();
    }
    {
        // The first rollback has reopened the shift, so the floor starts from the same rows as the
        // handover did.
        db::Transaction outer(c);
        s.floor->close(s.number);
        floorRows = snapshot(c);
        outer.rollback();
    }
    s.identical = bench::ReportSameRowsAsFloor(engine, "handover", handoverRows, floorRows);
    return s;
}

void run(benchmark::State &state, db::Engine engine, bool throughTheHandover)
{
    Setup *ready = bench::ComparedSetup(state, engine, setup);
    if (!ready)
        return;
    Setup &s = *ready;
    db::Connection &c = *core::FormDM->MainConnection;
    for (auto _ : state) {
        db::Transaction outer(c);
        // Started after the outer transaction begins and read before it rolls back, so neither is
        // part of the measured time.
        QElapsedTimer t;
        t.start();
        if (throughTheHandover)
            closeThroughTheHandover(c);
        else
            s.floor->close(s.number);
        const double ms = t.nsecsElapsed() / 1e6;
        outer.rollback();
        (throughTheHandover ? s.handover : s.bare).push_back(ms);
        // Manual time is expected in seconds, while the samples above stay in milliseconds.
        state.SetIterationTime(ms / 1000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin; no display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    bench::PrepareAuditSession();
    core::SessionVars &session = core::Session();
    session.OperatorCode = QStringLiteral("0001");
    session.OperatorName = QStringLiteral("收银员0001");
    session.OperatorDept = QStringLiteral("01");
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (const bool handover : {true, false}) {
            const std::string name = std::string(bench::EngineName(engine)) + "/shift close/" + (handover ? "handover" : "floor");
            // Captures by value, because the lambda runs after both loop variables are gone.
            benchmark::RegisterBenchmark(name.c_str(), [engine, handover](benchmark::State &state) {
                run(state, engine, handover);
            })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kCloses);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        // An engine that did not run gets an empty entry here and is skipped; a ratio needs
        // samples of both paths.
        Setup &s = setups[engine];
        if (s.handover.empty() || s.bare.empty())
            continue;
        const double a = bench::Median(s.handover), f = bench::Median(s.bare);
        std::printf("%s: shift ratio %.2f (handover %.1f ms, floor %.1f ms)\n", bench::EngineName(engine), f > 0 ? a / f : 0, a, f);
    }
    // Destroys the prepared statements while their connection is still open; left to static
    // destruction they would outlive both dm and the application.
    setups.clear();
    dm.CloseMainConnection();
    core::FormDM = nullptr;
    return 0;
}
