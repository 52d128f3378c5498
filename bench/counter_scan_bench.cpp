// The counter's scan, per database engine: a barcode typed into the barcode box of a counter slip
// becomes a priced line with the slip's totals, window-free, over 100 000 drugs (a third with a
// further barcode in YP_YPDM), 300 000 stock rows and 50 000 posted slips. 1 000 random scans, a
// new slip every 10; "检索加速" on (barcode and code only) and off (initials and approval number
// too). The floor runs what the design needs to look up per scan, prepared once: the further
// barcode, the drug with its stock sum, its promotion scheme, its saleable batches, the bargain,
// promotion and department prices. Median, 99th percentile and their ratio ("scan ratio") are
// printed.
#include "core/dm.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "platform/db/connection.h"
#include "retail/counter/counter_slip.h"
#include "sales/kinds.h"
#include "sales/slip/slip_hooks.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/bench_sql.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace lumora;

namespace {

// Builds one filled test database for each engine on first use, points the shared data module at
// it, then times the same fixed list of scans twice through the counter slip and once through bare
// prepared statements. figuresOf() reduces each list of times to a median and a 99th percentile,
// and scanBench() prints and exports the ratios. State passes through the global core::FormDM, its
// main connection and the session settings, so main() sets these up before the benchmarks run, and
// connect() has to come before runScans() or runFloor(), which both dereference the main
// connection.
constexpr int kDrugs = 100000;
// Three times kDrugs, so that the modulo in the stock insert gives each drug exactly three rows.
constexpr int kStockRows = 300000;
constexpr int kSlips = 50000;
constexpr int kScans = 1000;
constexpr int kScansPerSlip = 10;
// With 20 samples figuresOf() picks index 20 * 99 / 100 = 19 for the 99th percentile, which is the
// slowest scan of the sample.
constexpr int kSlowSample = 20;

using bench::padded;
using bench::series;

// Department 01 and customer 40001 must match the rows makeDatabase() inserts and the parameters
// runFloor() binds; otherwise the slip and the floor would look up different data. The assignments
// come after PrepareAuditSession(), so they override whatever it sets for these fields.
void prepareSession()
{
    bench::PrepareAuditSession();
    core::Session().OperatorDept = QStringLiteral("01");
    core::SettingsVars &st = core::Settings();
    st.AmountDecimals = 2;
    st.AutoBatchPicker = false;
    st.DefaultCustomer = QStringLiteral("40001");
    sales::RegisterSalesKinds();
}

// Fills the tables with insert-select statements over a generated series n, so that scans() can
// work out valid barcodes from n alone without reading the database. The rows go in under one
// transaction instead of a commit for each statement.
std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values ('01','总部','*','总部','T')"));
    c.execute(QStringLiteral("insert into BM_CK (BM,MC,BMBM,QY_FLAG) values ('0101','主仓库','01','T')"));
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,LLBM,QY_FLAG,YINSYE,YUSYE,WLYE) "
                             "values ('40001','零散客户',4,'01','T',0,0,0)"));
    // Drug n has the code 'YP' plus n in 6 digits and the barcode '69' plus n in 11 digits.
    // scans() builds the same barcode text itself, so prefix and width have to change in both
    // places.
    const QString code = QStringLiteral("'YP' || ") + padded(engine, QStringLiteral("n"), 6);
    // Every tenth drug has a bargain price, every twentieth is not kept in stock.
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,GG,JP,TM,PZWH,LB,QY_FLAG,JJ,LSJ,PFJ,CB_FLAG,YXQX,JXQX,DZ_FLAG,"
                             "JF_FLAG,ZP_FLAG,KB_FLAG,JG_FLAG,RT,JLDW,bargain_price,bargain_quantity) ")
              + series(engine, kDrugs,
                       QStringLiteral("select ") + code
                           + QStringLiteral(", '阿莫西林胶囊' || n, '0.25g*24粒', 'AMXLJN' || n, '69' || ")
                           + padded(engine, QStringLiteral("n"), 11)
                           + QStringLiteral(", '国药准字H' || n, '01', 'T', 2.5, 4.8, 4, "
                                            "case when n % 20 = 0 then 'N' else 'A' end, 730, 90, 'T', 'T', 'F', 'F', "
                                            "'F', 0, '盒', case when n % 10 = 0 then 3.9 else 0 end, 5")));
    // Multiples of 3 get the further barcode: row n serves drug 3n, so 33,333 rows cover drugs 3
    // to 99,999. This has to agree with the n % 3 test in scans().
    c.execute(QStringLiteral("insert into YP_YPDM (YPTM,YPBM) ")
              + series(engine, kDrugs / 3,
                       QStringLiteral("select 'ALT' || ") + padded(engine, QStringLiteral("n * 3"), 8)
                           + QStringLiteral(", 'YP' || ") + padded(engine, QStringLiteral("n * 3"), 6)));
    // Three batches per drug in the department, expiring a month apart; every 7th has nothing left.
    const QString drug = QStringLiteral("'YP' || ") + padded(engine, QStringLiteral("(n % %1) + 1").arg(kDrugs), 6);
    // The integer division n / 100000 gives the month offset. Stock rows 1, 100001 and 200001 all
    // belong to drug 2 and expire 0, 1 and 2 months after the start date. SQLite's date() returns
    // no time of day, so it is appended as text.
    const QString expiry = engine == db::Engine::SQLite
        ? QStringLiteral("date('2027-01-01', '+' || (n / %1) || ' months') || ' 00:00:00'").arg(kDrugs)
        : QStringLiteral("timestamp '2027-01-01' + (n / %1) * interval '1 month'").arg(kDrugs);
    // The stock quantity is n % 50 and the available quantity is the same except on every 7th row:
    // row 8 has 8 of 8 available, row 7 has 7 in stock but 0 available. Multiples of 50 have zero
    // in both columns, so they too drop out of the KYSL>0 filters in runFloor().
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,YXQX,YXQZ,KCSL,KYSL,YDSL,KCJE,CBJJ,ZT) ")
              + series(engine, kStockRows,
                       QStringLiteral("select '01', '0101', '主仓库', ") + drug + QStringLiteral(", 'P' || n, 730, ")
                           + expiry
                           + QStringLiteral(", n % 50, case when n % 7 = 0 then 0 else n % 50 end, 0, 30, 1.5, 0")));
    // Posted slips of the walk-in customer, one line each.
    const QString slip = QStringLiteral("'S' || ") + padded(engine, QStringLiteral("n"), 8);
    // All 50,000 slips belong to the one default customer, so the customer alone does not narrow
    // the search for earlier purchases; the drug has to.
    c.execute(QStringLiteral("insert into XSD_ZB (ID,RQ,DWBM,DWMC,BMBM,SH,LX,FS,ZHJ) ")
              + series(engine, kSlips, QStringLiteral("select ") + slip
                                           + QStringLiteral(", '2026-12-01 10:00:00', '40001', '零散客户', '01', 'T', "
                                                            "'零售', 1, 4.8")));
    // Stepping by 7 spreads the lines over the drugs: slip 1 sells drug 8, slip 2 drug 15. As 7
    // and 100,000 share no factor, no drug repeats within the 50,000 slips.
    c.execute(QStringLiteral("insert into XSD_MX (ID,XH,NB,YPBM,SL,XS,DJ,DJ_HS,JE,HJ,SCPH,CB) ")
              + series(engine, kSlips,
                       QStringLiteral("select ") + slip + QStringLiteral(", 1, 1, 'YP' || ")
                           + padded(engine, QStringLiteral("(n * 7) % %1 + 1").arg(kDrugs), 6)
                           + QStringLiteral(", 1, 1, 4.8, 4.8, 4.8, 4.8, 'P1', 'A'")));
    tx.commit();
    // PostgreSQL plans from collected statistics, and right after a bulk load these may be missing
    // or stale. Without this step the timings could reflect poor plans.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// Owns the databases for the whole run. main() empties it explicitly, since destruction at static
// teardown would come after the QApplication is gone.
std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> databases;

void connect(db::Engine engine)
{
    // The reference lets the new database be stored straight into the map, so a second call for
    // the same engine finds it there and skips the long fill.
    auto &slot = databases[engine];
    if (!slot)
        slot = makeDatabase(engine);
    core::FormDM->OpenMainConnection(slot->params());
}

// Answers each question of the slip at once, so no dialog can block the run or add to the times.
// Warnings are swallowed, which leaves the return value of scan() as the sign that an entry was
// refused.
class QuietWindows : public retail::CounterWindows
{
public:
    void warn(const QString &) override {}
    void inform(const QString &) override {}
    bool pickDrug(db::Dataset &, const QString &) override { return true; }
    bool pickCustomer(db::Dataset &) override { return true; }
    bool customerAccepted(const QString &, const QString &, int, const QDate &) override { return true; }
    sales::BuyerIdentity buyerIdentity(const QString &, const QString &, const QString &) override { return {}; }
    std::optional<documents::BatchRow> chooseBatch(const QList<documents::BatchRow> &) override { return std::nullopt; }
};

// The same random scans for every run: a drug's own barcode, or for a third its further one.
QStringList scans()
{
    // The fixed seed makes each call return the same list, which is what lets the floor, fast and
    // slow figures be compared.
    QRandomGenerator random(21);
    QStringList out;
    for (int i = 0; i < kScans; ++i) {
        int n = int(random.bounded(kDrugs)) + 1;
        if (n % 20 == 0)
            ++n; // drugs not kept in stock are found too, but a stocked drug is the usual scan
        // Tested after the step above, so the final number decides: a draw of 20 becomes 21, which
        // is divisible by 3 and gives ALT00000021, while 22 gives 6900000000022.
        if (n % 3 == 0)
            out << QStringLiteral("ALT%1").arg(n, 8, 10, QLatin1Char('0'));
        else
            out << QStringLiteral("69%1").arg(n, 11, 10, QLatin1Char('0'));
    }
    return out;
}

struct Figures
{
    double median = 0, p99 = 0;
};

// Takes the list by value because it sorts it. The list must not be empty. For 1,000 times it
// returns index 500, the upper of the two middle values, and index 990.
Figures figuresOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

std::vector<double> runScans(bool fast, int count = kScans)
{
    QuietWindows windows;
    // windows is declared before slip, so it is destroyed after it and stays valid for the slip's
    // whole life.
    retail::CounterSlip slip(*core::FormDM->MainConnection, std::make_unique<sales::SlipHooks>(), windows);
    slip.options().searchFast = fast;
    std::vector<double> ms;
    const QStringList texts = scans();
    int slipNo = 0;
    for (int i = 0; i < std::min(count, int(texts.size())); ++i) {
        // Scans 0 to 9 go to POS000001, 10 to 19 to POS000002, and so on. Loading happens before
        // the timer starts, so the cost of opening a slip is left out of the scan times.
        if (i % kScansPerSlip == 0)
            slip.load(QStringLiteral("POS%1").arg(++slipNo, 6, 10, QLatin1Char('0')), true, true);
        QElapsedTimer timer;
        timer.start();
        const bool entered = slip.scan(texts[i]);
        // Recorded before the result is checked, so a refused scan still counts in the figures;
        // the message on stderr tells that this happened.
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (!entered)
            std::fprintf(stderr, "scan %s refused\n", qPrintable(texts[i]));
    }
    return ms;
}

std::vector<double> runFloor()
{
    db::Connection &c = *core::FormDM->MainConnection;
    // All statements are prepared before the loop, so the times below cover execution and the few
    // fetches, not preparation.
    db::PreparedStatement further(c, QStringLiteral("select YPBM from YP_YPDM where YPTM=?"));
    db::PreparedStatement drug(
        c, QStringLiteral("select Y.*,(select sum(K.KYSL) from KC_KCDTB K where K.YPBM=Y.BM and K.BMBM=? and K.KYSL>0"
                          " and (K.YDSL=0 or K.YDSL is null)) as SL from BM_YP Y where (Y.TM=? or Y.BM=?) and Y.QY_FLAG='T'"));
    db::PreparedStatement scheme(c, QStringLiteral("select ZPCX from YP_ZPCX where (BMBM='ALL' or BMBM=?) and YPBM=?"));
    db::PreparedStatement batches(
        c, QStringLiteral("select CKBM,CKMC,HWBH,SCPH,SCRQ,YXQZ,YXQX,KCSL,KYSL,CBJJ,ZT from KC_KCDTB where BMBM=? and YPBM=?"
                          " and KYSL>0 and (YDSL=0 or YDSL is null) and (ZT is null or ZT<>1) order by YXQZ,SCPH,KCSL desc"));
    db::PreparedStatement bought(
        c, QStringLiteral("select sum(M.SL) from XSD_ZB Z,XSD_MX M where Z.ID=M.ID and Z.SH='T' and Z.DWBM=? and M.YPBM=?"));
    db::PreparedStatement promotion(
        c, QStringLiteral("select M.LSJ from CXD_ZB Z,CXD_MX M where Z.ID=M.ID and M.YPBM=? and Z.SH='T'"));
    db::PreparedStatement price(c, QStringLiteral("select LSJ from YP_PRICE where BMBM=? and YPBM=?"));
    std::vector<double> ms;
    for (const QString &text : scans()) {
        QElapsedTimer timer;
        timer.start();
        // Holds the scanned text until a lookup replaces it. ALT00000003 becomes YP000003 through
        // the further barcode; 6900000000001 has no row there, stays as it is and is then matched
        // on TM.
        QString code = text;
        further.exec({text});
        if (further.result().next())
            code = further.result().value(0).toString();
        // Parameters bind in text order: the department belongs to the stock subquery, then the
        // same code is tried as barcode and as drug code.
        drug.exec({QStringLiteral("01"), code, code});
        // Column 0 of Y.* is taken as the drug code, which the later lookups need because stock
        // and slip lines are keyed by it, not by barcode. This relies on the column order of
        // BM_YP.
        if (drug.result().next())
            code = drug.result().value(0).toString();
        scheme.exec({QStringLiteral("01"), code});
        batches.exec({QStringLiteral("01"), code});
        batches.result().next();
        bought.exec({QStringLiteral("40001"), code});
        promotion.exec({code});
        price.exec({QStringLiteral("01"), code});
        price.exec({QStringLiteral("01"), code});
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    return ms;
}

void scanBench(benchmark::State &state, db::Engine engine)
{
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    connect(engine);
    Figures fast, slow, floor;
    // The time the benchmark library reports for this loop is the sum of all three runs, so the
    // useful results are the counters and printed lines. Each pass overwrites the figures, and the
    // last one is what gets printed.
    for (auto _ : state) {
        floor = figuresOf(runFloor());
        fast = figuresOf(runScans(true));
        // Without "检索加速" PostgreSQL compiles each search (JIT) for longer than it runs: a
        // sample of the scans shows it.
        slow = figuresOf(runScans(false, engine == db::Engine::PostgreSQL ? kSlowSample : kScans));
    }
    const char *name = engine == db::Engine::SQLite ? "SQLite" : "PostgreSQL";
    std::printf("%s counter scan (检索加速 on): median %.3f ms, p99 %.3f ms; floor median %.3f ms, p99 %.3f ms; "
                "scan ratio %.2f (p99 %.2f)\n",
                name, fast.median, fast.p99, floor.median, floor.p99, fast.median / floor.median, fast.p99 / floor.p99);
    std::printf("%s counter scan (检索加速 off, %d scans): median %.3f ms, p99 %.3f ms; ratio to floor %.2f\n", name,
                engine == db::Engine::PostgreSQL ? kSlowSample : kScans, slow.median, slow.p99,
                slow.median / floor.median);
    state.counters["median_ms"] = fast.median;
    state.counters["p99_ms"] = fast.p99;
    state.counters["floor_median_ms"] = floor.median;
    state.counters["scan_ratio"] = fast.median / floor.median;
    state.counters["slow_median_ms"] = slow.median;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, because Qt chooses its platform plugin
    // there; offscreen lets the run work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    prepareSession();
    // The lambda copies engine, since it runs only in RunSpecifiedBenchmarks(), after the loop
    // variable is gone. One iteration is enough, as it already holds the full list of scans.
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        benchmark::RegisterBenchmark(engine == db::Engine::SQLite ? "SQLite/counter scan" : "PostgreSQL/counter scan",
                                     [engine](benchmark::State &state) { scanBench(state, engine); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The order matters: the main connection is closed before the databases it points to are
    // destroyed, and FormDM is cleared before the local dm goes out of scope.
    dm.CloseMainConnection();
    databases.clear();
    core::FormDM = nullptr;
    return 0;
}
