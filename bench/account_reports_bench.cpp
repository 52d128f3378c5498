// The account reports over a year of vouchers: the trial balance for the year and for 15-30 June,
// the general ledger of 库存商品 (40 % of the lines) for the year and for June, and the balance
// table for the year with its printed layout, each through its window's "汇总[&H]", against a
// floor that runs the windows' aggregate statements bare into memory.
//
// The year: LUMORA_BENCH_VOUCHERS audited vouchers (400 000 unless set) of five lines each, a
// twentieth as many unaudited ones, every fiftieth a closing voucher; 325 accounts on three levels;
// 2 000 partner items on 应收账款; a 600-line approved opening document.
#include "accounting/account_figures.h"
#include "accounting/ledgers.h"
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "core/printing/print_variables.h"
#include "schema/build.h"
#include "testing/account_set.h"
#include "testing/database.h"

#include <QDateEdit>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace lumora;
using namespace lumora::accounting;

namespace {

// The voucher SQL in fill also spells this out as literal 5s and a case for each line number 1 to
// 5, so a change here must be made there too.
constexpr int kLinesPerVoucher = 5;
// Partner codes run from P0000 to P1999. The voucher lines choose theirs with a literal v%2000,
// which has to stay equal to this count or lines would name partners that BM_WLDW lacks.
constexpr int kPartners = 2000;
// 1131 (partners) and 1243 (stock) first, so that the level-3 accounts 9..17 are the stock's.
const char *const kLevel1[] = {"1131", "1243", "1001", "1002", "1151", "1211", "1301", "1501", "1801", "2121", "2131",
                               "2151", "2171", "2181", "3101", "3131", "4101", "4105", "5101", "5102", "5401", "5402",
                               "5501", "5502", "5503"};

// Unset, non-numeric, zero and negative values all end in the default, because
// qEnvironmentVariableIntValue returns 0 when it cannot read a number.
int voucherCount()
{
    const int n = qEnvironmentVariableIntValue("LUMORA_BENCH_VOUCHERS");
    return n > 0 ? n : 400000;
}

// Works once per freshly built account set, since it creates BENCH_ACC. The accounts come before
// the vouchers because the voucher lines are made by a join on BENCH_ACC, and one transaction
// holds the whole load.
void fill(db::Connection &c, int vouchers)
{
    const db::Engine e = c.engine();
    db::Transaction tx(c);
    // The rows with FL '*' stay: they are the classes that the level-1 accounts name as their
    // parent by their first digit.
    c.execute(QStringLiteral("delete from BM_KM where FL<>'*'"));
    c.execute(QStringLiteral("create table BENCH_ACC (N integer primary key, KM1 varchar(20), KM2 varchar(20), "
                             "KM3 varchar(20))"));
    const QString account = QStringLiteral("insert into BM_KM (ID,BM,MC,QC,FL,CC,FX,FZ_DW,FZ_BM,FZ_YG,QY_FLAG) "
                                           "values (?,?,?,?,?,?,?,?,?,?,'T')");
    // kmid is the comma-joined path from level 1 down, kmbm the last code in it, and fl the
    // parent's path. For 12430101 these are "1243,124301,12430101", "12430101" and "1243,124301".
    // partner stays empty except on the partner lines of 1131.
    struct OpeningLine
    {
        QString kmid, kmbm, fl, partner;
        double debit, credit;
    };
    QList<OpeningLine> opening;
    // One line for each class 1 to 5. They carry FL '*', by which the floor's opening statement
    // leaves them out, so that class totals are not read as accounts.
    for (int i = 1; i <= 5; ++i)
        opening << OpeningLine{QString::number(i), QString::number(i), QStringLiteral("*"), {}, 0, 0};
    int n = 0;
    for (int i = 0; i < 25; ++i) {
        const QString l1 = QString::fromLatin1(kLevel1[i]);
        // The codes all have four digits, so comparing them as strings orders them as numbers:
        // 5401 and above are debit accounts, while 5101 and 5102 fall to the credit side with the
        // 2xxx and 3xxx ones.
        const QString side = l1.startsWith(u'1') || l1.startsWith(u'4') || l1 >= QStringLiteral("5401")
                                 ? QStringLiteral("借")
                                 : QStringLiteral("贷");
        const bool partners = l1 == QStringLiteral("1131");
        c.execute(account, {l1, l1, QStringLiteral("科目") + l1, QStringLiteral("科目") + l1, l1.left(1), 0, side,
                            partners ? "T" : "F", "F", "F"});
        opening << OpeningLine{l1, l1, l1.left(1), {}, 0, 0};
        for (int j = 1; j <= 3; ++j) {
            const QString l2 = l1 + QStringLiteral("0") + QString::number(j);
            c.execute(account, {l1 + u',' + l2, l2, QStringLiteral("明细") + l2, QStringLiteral("明细") + l2, l1, 1,
                                side, "F", "F", "F"});
            opening << OpeningLine{l1 + u',' + l2, l2, l1, {}, 0, 0};
            for (int k = 1; k <= 3; ++k) {
                const QString l3 = l2 + QStringLiteral("0") + QString::number(k);
                c.execute(account, {l1 + u',' + l2 + u',' + l3, l3, QStringLiteral("细目") + l3,
                                    QStringLiteral("细目") + l3, l1 + u',' + l2, 2, side, "F", "F", "F"});
                opening << OpeningLine{l1 + u',' + l2 + u',' + l3, l3, l1 + u',' + l2, {}, 0, 0};
                // N works out as 9*i + 3*(j-1) + (k-1), running from 0 to 224. With 1131 at i=0
                // and 1243 at i=1, N 0..8 belong to 1131, 9..17 to 1243 and 18..224 to the other
                // 23 accounts. The voucher join relies on these blocks, so reordering kLevel1
                // would move the stock lines to another account.
                c.execute(QStringLiteral("insert into BENCH_ACC values (?,?,?,?)"), {n++, l1, l2, l3});
            }
        }
    }
    // The opening amounts: 270 partner lines on 1131, stock on 1243's first level-3 account, their
    // sum as capital; the parents hold their children's sums.
    double partnerSum = 0;
    // The list already holds 5 classes and 325 accounts, so p runs from 0 to 269. The amounts 100,
    // 101, ... 369 add up to 63315, which makes the capital on 3101 113315 once the stock's 50000
    // is added.
    for (int p = 0; opening.size() < 600; ++p) {
        const QString code = QStringLiteral("P%1").arg(p, 4, 10, QLatin1Char('0'));
        opening << OpeningLine{QStringLiteral("1131,1131") + code, QStringLiteral("1131") + code,
                               QStringLiteral("1131"), code, 100.0 + p, 0};
        partnerSum += 100.0 + p;
    }
    // Matches the whole path, so "1" touches the class line and not 1131. A path that is not in
    // the list changes nothing and gives no sign of it.
    auto set = [&opening](const QString &kmid, double debit, double credit) {
        for (OpeningLine &l : opening)
            if (l.kmid == kmid)
                l.debit = debit, l.credit = credit;
    };
    set(QStringLiteral("1131"), partnerSum, 0);
    set(QStringLiteral("1243"), 50000, 0);
    set(QStringLiteral("1243,124301"), 50000, 0);
    set(QStringLiteral("1243,124301,12430101"), 50000, 0);
    set(QStringLiteral("3101"), 0, partnerSum + 50000);
    set(QStringLiteral("1"), partnerSum + 50000, 0);
    set(QStringLiteral("3"), 0, partnerSum + 50000);
    c.execute(QStringLiteral("insert into QCKMD_ZB (ID,RQ,SH,ZY) values ('QC1',?,'T','期初')"),
              {QDateTime(QDate(2026, 1, 1), QTime(0, 0))});
    // A line without a partner binds a typed null, so DWBM holds null and not an empty string.
    for (const OpeningLine &l : opening)
        c.execute(QStringLiteral("insert into QCKMD_MX (ID,KMID,KMBM,FL,DWBM,NC_JF,NC_DF) values ('QC1',?,?,?,?,?,?)"),
                  {l.kmid, l.kmbm, l.fl, l.partner.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(l.partner),
                   l.debit, l.credit});
    for (int p = 0; p < kPartners; ++p)
        c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,QY_FLAG) values (?,?,1,'T')"),
                  {QStringLiteral("P%1").arg(p, 4, 10, QLatin1Char('0')), QStringLiteral("单位%1").arg(p)});

    // Audited vouchers V…, then the unaudited U…; each: stock debit and credit, a partner debit,
    // two other lines.
    const auto headers = [&](const QString &prefix, int count, const QString &audited) {
        // The prefix keeps the two calls apart, as both number their vouchers alike. The padding
        // to 7 digits must be the same as in the line insert below, because headers and lines meet
        // only through this ID.
        const QString id = QStringLiteral("'%1'||").arg(prefix) + bench::padded(e, QStringLiteral("n"), 7);
        // n%365 spreads the vouchers over every day of 2026: n=1 falls on 2 January, n=364 on 31
        // December and n=365 on 1 January again. The times are all midnight, which lets the ledger
        // floor group by RQ and get days.
        c.execute(QStringLiteral("insert into JZPZ_ZB (ID,RQ,PZZ,FJS,ZDR,SHR,SH,DJLX,DJMC,DJID) ")
                  + bench::series(e, count,
                                  QStringLiteral("select ") + id + QLatin1Char(',')
                                      + c.dialect().addDays(QStringLiteral("'2026-01-01 00:00:00'"),
                                                            QStringLiteral("n%365"))
                                      + QStringLiteral(",'记',1,'管理员','管理员','") + audited
                                      + QStringLiteral("',case when n%50=0 then 'JZ' else 'SG' end,'',''")));
        // Turns one running number into voucher v and line x: n=5 gives v=1, x=5, and n=6 gives
        // v=2, x=1.
        const QString lines = bench::series(e, count * kLinesPerVoucher,
                                            QStringLiteral("select (n-1)/5+1 as v,(n-1)%5+1 as x"));
        const QString partner = QStringLiteral("'P'||") + bench::padded(e, QStringLiteral("S.v%2000"), 4);
        c.execute(QStringLiteral("insert into JZPZ_MX (ID,XH,ZY,KM1BM,KM2BM,KM3BM,KMBM,KMQC,JFJE,DFJE,DWBM) select '")
                  + prefix + QStringLiteral("'||") + bench::padded(e, QStringLiteral("S.v"), 7)
                  + QStringLiteral(",S.x,'摘要',case when S.x=3 then '1131' else A.KM1 end,"
                                   "case when S.x=3 then '1131'||") + partner
                  + QStringLiteral(" else A.KM2 end,case when S.x=3 then null else A.KM3 end,"
                                   "case when S.x=3 then '1131'||") + partner
                  + QStringLiteral(" else A.KM3 end,'科目',"
                                   "case S.x when 1 then S.v%97+1 when 3 then S.v%53+1 when 5 then S.v%31+1 end,"
                                   "case S.x when 2 then S.v%97+1 when 4 then S.v%53+S.v%31+2 end,"
                                   "case when S.x=3 then ") + partner
                  + QStringLiteral(" end from (") + lines
                  + QStringLiteral(") S join BENCH_ACC A on A.N=case when S.x<=2 then 9+(S.v+S.x)%9 "
                                   "else 18+(S.v*7+S.x)%207 end"));
    };
    headers(QStringLiteral("V"), vouchers, QStringLiteral("T"));
    // By default 20000 vouchers that the reports have to filter out by SH; they sit in the same
    // tables and dates as the audited ones.
    headers(QStringLiteral("U"), vouchers / 20, QStringLiteral("F"));
    tx.commit();
    // Gives the query planner statistics on the rows just loaded, so that the timings do not
    // depend on plans made for empty tables.
    c.execute(QStringLiteral("analyze"));
}

// The floor: the statements the figures run, read into plain vectors.
void floorFigures(db::Connection &c, const QDate &from, const QDate &to, bool levelOne,
                  const QString &account = {})
{
    // Holds the first two columns of every row, whatever they are in that statement. It is there
    // to have the rows fetched and converted, not to be read as figures.
    std::vector<std::pair<QString, double>> out;
    const auto take = [&out](QSqlQuery &q) {
        while (q.next())
            out.emplace_back(q.value(0).toString(), q.value(1).toDouble());
    };
    c.read(QStringLiteral("select BM,CC from BM_KM where FL<>'*'") + (levelOne ? QStringLiteral(" and CC<=0") : QString()),
           QVariantList{}, take);
    c.read(QStringLiteral("select M.KMID,sum(M.NC_JF),sum(M.NC_DF),sum(M.LJ_JF),sum(M.LJ_DF) from QCKMD_ZB Z join "
                          "QCKMD_MX M on M.ID=Z.ID where Z.SH='T' and Z.RQ>=? and Z.RQ<? and coalesce(M.FL,'')<>'*' "
                          "group by M.KMID"),
           {QDate(from.year(), 1, 1), QDate(from.year() + 1, 1, 1)}, take);
    // Must name the same columns in the select list and in group by; the trial balance is measured
    // on level 1, the balance table on all three levels.
    const QString groups = levelOne ? QStringLiteral("M.KM1BM") : QStringLiteral("M.KM1BM,M.KM2BM,M.KM3BM");
    // The order follows the question marks in the text: four times the start of the range for the
    // case expressions, then the lower and the upper bound, then the account if there is one. For
    // 15-30 June, rows from 1 January up to but not including 1 July are read; those before 15
    // June go to the first two sums, the others to the last two.
    QVariantList params{from, from, from, from, QDate(from.year(), 1, 1), to.addDays(1)};
    QString where;
    if (!account.isEmpty()) {
        where = QStringLiteral(" and M.KM1BM=?");
        params << account;
    }
    c.read(QStringLiteral("select ") + groups
               + QStringLiteral(",sum(case when Z.RQ<? then M.JFJE else 0 end),sum(case when Z.RQ<? then M.DFJE else 0 end),"
                                "sum(case when Z.RQ<? then 0 else M.JFJE end),sum(case when Z.RQ<? then 0 else M.DFJE end) "
                                "from JZPZ_ZB Z join JZPZ_MX M on M.ID=Z.ID where Z.SH='T' and Z.RQ>=? and Z.RQ<?")
               + where + QStringLiteral(" group by ") + groups,
           params, take);
    // Keeps the optimizer from dropping the vector, and the work of filling it, as unused.
    benchmark::DoNotOptimize(out);
}

// The ledger's two statements: the account's figures before the range (its opening row) and its days.
void floorLedger(db::Connection &c, const QDate &from, const QDate &to)
{
    // Passing the day before the range as the end makes the upper bound equal to the start, so
    // June reads 1 January to 31 May. For the year the voucher range is empty, but the statement
    // still runs. The account list and the opening document are read here as well and count
    // towards this floor.
    floorFigures(c, from, from.addDays(-1), false, QStringLiteral("1243"));
    std::vector<double> out;
    c.read(QStringLiteral("select Z.RQ,sum(M.JFJE),sum(M.DFJE) from JZPZ_ZB Z join JZPZ_MX M on M.ID=Z.ID "
                          "where Z.SH='T' and Z.RQ>=? and Z.RQ<? and M.KM1BM=? group by Z.RQ order by Z.RQ"),
           {from, to.addDays(1), QStringLiteral("1243")}, [&out](QSqlQuery &q) {
               while (q.next())
                   out.push_back(q.value(1).toDouble());
           });
    benchmark::DoNotOptimize(out);
}

// The database comes first so that it is destroyed last, after the windows that show its data.
struct Setup
{
    std::unique_ptr<lumora::testing::TestDatabase> database;
    std::unique_ptr<TFormZW_KMSSPHB> trial;
    std::unique_ptr<TFormZW_ZZ> ledger;
    std::unique_ptr<TFormZW_KMYEB> table;
};

std::map<db::Engine, Setup> g_setups;
// Milliseconds by "engine/benchmark name", added to by timed and read by main for the closing
// summary.
std::map<std::string, std::vector<double>> g_timings;

// Builds an engine's year on first use and returns the kept one afterwards. Benchmarks have to run
// engine by engine, as registerAll registers them: setting up a second engine drops the first
// one's windows, and an early return does not create them again. The reference stays valid because
// std::map does not move its elements when others are added.
Setup &setup(db::Engine engine)
{
    Setup &s = g_setups[engine];
    if (s.database)
        return s;
    // FormDM has a single main connection, which is about to be opened on another database, so
    // windows made for the earlier one go first. Their database itself stays until main clears the
    // map.
    for (auto &[other, kept] : g_setups)
        if (other != engine) {
            kept.trial.reset();
            kept.ledger.reset();
            kept.table.reset();
        }
    s.database = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = s.database->connection();
    schema::buildAccountSet(c);
    lumora::testing::loadShareData(c);
    QElapsedTimer t;
    t.start();
    fill(c, voucherCount());
    std::printf("%s: the year built in %.1f s\n", bench::EngineName(engine), t.nsecsElapsed() / 1e9);
    // Comes after fill has committed, so the year is visible to this connection too, and before
    // the windows are created.
    core::FormDM->OpenMainConnection(s.database->params());
    s.trial = std::make_unique<TFormZW_KMSSPHB>();
    s.ledger = std::make_unique<TFormZW_ZZ>();
    s.table = std::make_unique<TFormZW_KMYEB>();
    // The ledger benchmarks set only the dates, so the account chosen here holds for all of them.
    // It has to be the one that floorLedger asks for.
    s.ledger->SelectTreeValue(QStringLiteral("1243"));
    return s;
}

// Measures each pass itself and hands it to the library in seconds, while keeping it in
// milliseconds for the summary. The clock is read before the result is stored, so growth of the
// vector is not counted.
void timed(benchmark::State &state, const std::string &key, const std::function<void()> &run)
{
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        run();
        const double ms = t.nsecsElapsed() / 1e6;
        g_timings[key].push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}

void setRange(forms::ListWindow &w, const QDate &from, const QDate &to)
{
    w.DateFrom()->setDate(from);
    w.DateTo()->setDate(to);
}

// The same year as the vouchers and the opening document that fill writes; another year would
// leave the reports and floors without data.
const QDate kYearFrom(2026, 1, 1), kYearTo(2026, 12, 31);

// Only registers; the year is built when the first benchmark of the engine runs, so an engine
// filtered out on the command line costs nothing.
void registerAll(db::Engine engine)
{
    const std::string e = bench::EngineName(engine);
    const auto add = [&](const std::string &name, std::function<void(Setup &)> run) {
        // The inner lambda copies engine, key and run because it is called long after this
        // function has returned. setup runs before timed, so building the year stays out of the
        // measurements.
        benchmark::RegisterBenchmark((e + "/" + name).c_str(),
                                     [engine, key = e + "/" + name, run](benchmark::State &state) {
                                         Setup &s = setup(engine);
                                         timed(state, key, [&] { run(s); });
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
    };
    const std::pair<const char *, std::pair<QDate, QDate>> ranges[] = {
        {"year", {kYearFrom, kYearTo}}, {"15-30 June", {QDate(2026, 6, 15), QDate(2026, 6, 30)}}};
    for (const auto &[label, range] : ranges) {
        // Copies of the dates, captured by value below, since the array and the loop variables are
        // gone when the benchmarks run.
        const auto [from, to] = range;
        add(std::string("trial balance ") + label, [from, to](Setup &s) {
            setRange(*s.trial, from, to);
            s.trial->tbHZClick();
        });
        add(std::string("trial balance floor ") + label,
            [from, to](Setup &s) { floorFigures(s.database->connection(), from, to, true); });
    }
    const std::pair<const char *, std::pair<QDate, QDate>> ledgerRanges[] = {
        {"year", {kYearFrom, kYearTo}}, {"June", {QDate(2026, 6, 1), QDate(2026, 6, 30)}}};
    for (const auto &[label, range] : ledgerRanges) {
        const auto [from, to] = range;
        add(std::string("general ledger ") + label, [from, to](Setup &s) {
            setRange(*s.ledger, from, to);
            s.ledger->tbHZClick();
        });
        add(std::string("general ledger floor ") + label,
            [from, to](Setup &s) { floorLedger(s.database->connection(), from, to); });
    }
    add("balance table year", [](Setup &s) {
        setRange(*s.table, kYearFrom, kYearTo);
        s.table->tbHZClick();
    });
    add("balance table floor year",
        [](Setup &s) { floorFigures(s.database->connection(), kYearFrom, kYearTo, false); });
    // Does not search: it lays out the rows that "balance table year" left in the window, so it
    // must stay registered after that one.
    add("balance table printed", [](Setup &s) {
        const report::LaidOutReport laid = core::LayOutTable({QStringLiteral("科目余额表"), QStringLiteral("日期:2026-01-01至2026-12-31"),
                                                              QStringLiteral("打印日期：2026-12-21"), 9, false, 1, 0},
                                                             s.table->Rows());
        benchmark::DoNotOptimize(laid);
    });
}

// A name that never ran gets an empty entry here through operator[], and Median is then given an
// empty list.
double median(const std::string &key)
{
    return bench::Median(g_timings[key]);
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin;
    // the windows then need no display.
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
        // A command-line filter that leaves out this one benchmark drops the whole summary of the
        // engine, whatever else was measured.
        if (g_timings[e + "/trial balance year"].empty())
            continue;
        // Returns the two medians, not their quotient; the division is done when printing, where a
        // floor of 0 prints as 0. A window at 300 ms over a floor of 200 ms prints 1.50.
        const auto ratio = [&](const std::string &path, const std::string &floor) {
            const double p = median(e + "/" + path), f = median(e + "/" + floor);
            return std::pair{p, f};
        };
        // The second and third strings must repeat the names given in registerAll letter for
        // letter, as they are the keys of g_timings.
        for (const auto &[name, path, floor] :
             {std::tuple{"trial balance ratio", "trial balance year", "trial balance floor year"},
              std::tuple{"trial balance ratio (15-30 June)", "trial balance 15-30 June", "trial balance floor 15-30 June"},
              std::tuple{"general ledger ratio", "general ledger year", "general ledger floor year"},
              std::tuple{"general ledger ratio (June)", "general ledger June", "general ledger floor June"},
              std::tuple{"balance table ratio", "balance table year", "balance table floor year"}}) {
            const auto [p, f] = ratio(path, floor);
            std::printf("%s: %s %.2f (window %.0f ms, floor %.0f ms)\n", e.c_str(), name, f > 0 ? p / f : 0, p, f);
        }
        std::printf("%s: balance table printed %.0f ms\n", e.c_str(), median(e + "/balance table printed"));
    }
    // The windows go first, then the connection they use, then the databases behind it. g_setups
    // is global, so without this its windows would outlive both dm and the QApplication.
    for (auto &[engine, s] : g_setups) {
        s.trial.reset();
        s.ledger.reset();
        s.table.reset();
    }
    dm.CloseMainConnection();
    g_setups.clear();
    core::FormDM = nullptr;
    return 0;
}
