// A quantity edit on a 200-line sales slip and the full totals that follow it, per database
// engine: the single-item promotion of the edited line (its gift line added or removed), the
// combination reductions over the whole slip, the bundle of the edited line and the sums. The
// slip carries 20 lines under single-item schemes, 100 under 5 combination schemes, a bundle
// master of two items and an ephedrine line; the account set holds a year of sales (500 000 slip
// lines over 50 000 slips of 20 000 identity numbers), so that the look-ups the steps make run
// against tables of a realistic size.
#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "sales/kinds.h"
#include "sales/lines/pricing.h"
#include "sales/slip/slip_hooks.h"
#include "sales/lines/prescriptions.h"
#include "sales/lines/promotions.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/bench_sql.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace lumora;

namespace {

// The special lines must not overlap: 1 to 20 carry a single-item scheme, 21 to 120 a combination
// scheme, 150 is the bundle master and 160 the ephedrine line. Moving one of these numbers can put
// two roles on one line.
constexpr int kLines = 200;
constexpr int kSingleItem = 20;
constexpr int kCombination = 5;
constexpr int kCombinationLines = 100;
constexpr int kBundleLine = 150;
constexpr int kEphedrineLine = 160;
constexpr int kSlips = 50000;
constexpr int kLinesPerSlip = 10;
constexpr int kIdentities = 20000;
// A fixed moment for the slip and for picking the schemes in force; it has to lie inside the
// schemes' period set up in makeDatabase.
const QDateTime kNow(QDate(2026, 12, 21), QTime(10, 30));

using bench::padded;
using bench::series;

QString drugCode(int line)
{
    return QStringLiteral("D%1").arg(line, 6, 10, QLatin1Char('0'));
}

void prepareSession()
{
    core::SessionVars &s = core::Session();
    s.OperatorCode = QStringLiteral("0000");
    s.OperatorName = QStringLiteral("管理员");
    s.LoginName = QStringLiteral("admin");
    s.CurrentRQ = kNow.date();
    core::SettingsVars &st = core::Settings();
    st.QtyDecimals = 2;
    st.PriceDecimals = 2;
    st.DiscountDecimals = 2;
    st.AmountDecimals = 2;
    st.PointsDecimals = 1;
    st.AllowNegativeStock = false;
    st.ShowSuccessPrompt = false;
    // Must come before any document engine is built, since the slip's kind is looked up and
    // dereferenced there.
    sales::RegisterSalesKinds();
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values ('01','总部','*','总部','T')"));
    c.execute(QStringLiteral("insert into BM_CK (BM,MC,BMBM,QY_FLAG) values ('0101','主仓库','01','T')"));
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,LLBM,QY_FLAG) values ('C01','仁和药店',2,'01','T')"));
    // The drugs of the slip plus the gift and bundle items, each with two batches.
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,YXQX,JXQX,QY_FLAG,JJ,LSJ,PFJ,RT,KB_FLAG,TSFL) ")
              + series(engine, kLines + 10,
                       QStringLiteral("select 'D' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(", '测试药品', 'A', 730, 90, 'T', 1, 6, 5, 0, case when n=%1 then 'T' "
                                            "else 'F' end, case when n=%2 then '含麻黄碱类复方制剂' else '' end")
                                 .arg(kBundleLine)
                                 .arg(kEphedrineLine)));
    for (const char *batch : {"P1", "P2"}) {
        c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,KYSL,KCJE,CBJJ,YXQX,ZT) ")
                  + series(engine, kLines + 10,
                           QStringLiteral("select '01','0101','主仓库','D' || ") + padded(engine, QStringLiteral("n"), 6)
                               + QStringLiteral(",'%1',500,0,500,1000,2,730,0").arg(QLatin1String(batch))));
        // The digit in the batch name picks the year: P1 gets 2027-06-30 and P2 gets 2028-06-30.
        c.execute(QStringLiteral("update KC_KCDTB set YXQZ=? where SCPH=?"),
                  {QDateTime(QDate(batch[1] == '1' ? 2027 : 2028, 6, 30), QTime(0, 0)), QLatin1String(batch)});
    }
    // The loop number doubles as the item's quantity: the master holds one D000201 and two
    // D000202, each at 1.5.
    for (int item = 1; item <= 2; ++item)
        c.execute(QStringLiteral("insert into YP_KB (YPBM,XH,KBBM,KBSL,KBJG) values (?,?,?,?,?)"),
                  {drugCode(kBundleLine), item, drugCode(kLines + item), item, 1.5});
    const QVariantList period{QDateTime(QDate(2026, 1, 1), QTime(0, 0)), QDateTime(QDate(2027, 12, 31), QTime(0, 0))};
    for (int s = 1; s <= kSingleItem; ++s) {
        // Half give the same drug, half another one.
        const bool other = s % 2 == 0;
        // The threshold MZSL is 10 for each scheme. An odd one sets ZSSL to 1 and names no other
        // drug; an even one sets ZSSL to 0 and gives one D000203 through ZPBM and ZPSL.
        c.execute(QStringLiteral("insert into BM_ZPCX (BM,MC,LX,BMBM,QY_FLAG,PTKH,HYKH,QSSJ,JZSJ,MZSL,ZSSL,ZPBM,ZPSL) "
                                 "values (?,?,'0','ALL','T','1','1',?,?,10,?,?,?)"),
                  QVariantList{QStringLiteral("S%1").arg(s, 2, 10, QLatin1Char('0')), QStringLiteral("单品")} + period
                      + QVariantList{other ? 0 : 1, other ? drugCode(kLines + 3) : QString(), other ? 1 : 0});
    }
    // The steps lie at 100, 200 and 300. Each scheme covers 20 lines of 12.00, so it starts at
    // 240.00, between the second and the third.
    for (int s = 1; s <= kCombination; ++s)
        c.execute(QStringLiteral("insert into BM_ZPCX (BM,MC,LX,BMBM,QY_FLAG,PTKH,HYKH,QSSJ,JZSJ,JE1,ZS1,JE2,ZS2,JE3,ZS3) "
                                 "values (?,?,'1','01','T','1','1',?,?,100,5,200,15,300,30)"),
                  QVariantList{QStringLiteral("C%1").arg(s), QStringLiteral("组合")} + period);
    // A year of sales.
    c.execute(QStringLiteral("insert into XSD_ZB (ID,DWBM,BMBM,SFZH,SH,LX) ")
              + series(engine, kSlips,
                       QStringLiteral("select 'XSD' || ") + padded(engine, QStringLiteral("n"), 8)
                           + QStringLiteral(", 'C01', '01', 'SF' || ") + padded(engine, QStringLiteral("n % %1").arg(kIdentities), 8)
                           + QStringLiteral(", 'T', '零售'")));
    c.execute(QStringLiteral("update XSD_ZB set RQ=?"), {QDateTime(QDate(2026, 6, 1), QTime(9, 0))});
    c.execute(QStringLiteral("insert into XSD_MX (ID,XH,NB,YPBM,XS,SL,DJ,JE,HJ,ZP) ")
              + series(engine, kSlips * kLinesPerSlip,
                       QStringLiteral("select 'XSD' || ") + padded(engine, QStringLiteral("(n - 1) / %1 + 1").arg(kLinesPerSlip), 8)
                           + QStringLiteral(", n, (n - 1) % %1 + 1, 'D' || ").arg(kLinesPerSlip)
                           + padded(engine, QStringLiteral("n % %1 + 1").arg(kLines), 6)
                           + QStringLiteral(", 1, 1, 6, 6, 6, 'F'")));
    // Today's ephedrine sales: the lines of the ephedrine drug carry its class, and the last
    // thousand slips were audited today (the limit reads the server's current day).
    c.execute(QStringLiteral("update XSD_MX set TSFL=? where YPBM=?"), {sales::kEphedrineClass, drugCode(kEphedrineLine)});
    // The text comparison works because the numbers are padded to eight digits: everything above
    // XSD00049000 is slips 49001 to 50000.
    c.execute(QStringLiteral("update XSD_ZB set RQ=? where ID>?"),
              {QDateTime(QDate::currentDate(), QTime(8, 0)),
               QStringLiteral("XSD%1").arg(kSlips - 1000, 8, 10, QLatin1Char('0'))});
    tx.commit();
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// Each engine's database is built on first use and shared by the benchmarks that follow, so the
// half million lines are loaded once per engine.
std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> databases;

void connect(db::Engine engine)
{
    // The look-up inserts an empty slot for a new engine; the reference then receives the database
    // made for it.
    auto &slot = databases[engine];
    if (!slot)
        slot = makeDatabase(engine);
    core::FormDM->OpenMainConnection(slot->params());
}

// The slip as the form holds it: every line entered and priced, the schemes it carries.
void fillSlip(documents::DocumentEngine &doc, const QString &number)
{
    doc.open(number);
    doc.create(number);
    db::Dataset &h = doc.header();
    bench::SetValues(h, {{"RQ", kNow}, {"DWBM", "C01"}, {"DWMC", "仁和药店"}, {"BMBM", "01"}, {"FS", 1},
                         {"ZDZK", 100}, {"TJE", 0}, {"LX", "零售"}, {"SFZH", "SF00000001"}});
    h.Post();
    db::Dataset &lines = doc.lines();
    for (int line = 1; line <= kLines; ++line) {
        lines.Append();
        // The same call with the same argument as in the appendLine callback, so entered lines and
        // gift lines are numbered alike.
        doc.numberNewLine(100);
        QString scheme;
        if (line <= kSingleItem)
            scheme = QStringLiteral("S%1").arg(line, 2, 10, QLatin1Char('0'));
        else if (line <= kSingleItem + kCombinationLines)
            scheme = QStringLiteral("C%1").arg((line - kSingleItem - 1) % kCombination + 1);
        bench::SetValues(lines, {{"YPBM", drugCode(line)}, {"YPMC", "测试药品"}, {"SCPH", "P1"}, {"CB", "A"},
                                 {"XS", 2}, {"SL", 2}, {"YJ", 6}, {"YJ_HS", 6}, {"ZK", 100}, {"DJ", 6}, {"DJ_HS", 6},
                                 {"JE", 12}, {"RT", 0}, {"SE", 0}, {"HJ", 12}, {"CBJJ", 2}, {"DJ_LSJ", 6},
                                 {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"ZP", "F"}, {"DZ", "T"}, {"JF", "T"},
                                 {"KB", line == kBundleLine ? "T" : "F"}, {"JFGZ", line % 3 == 0 ? "2-1" : ""},
                                 {"TSFL", line == kEphedrineLine ? "含麻黄碱类复方制剂" : ""}, {"ZPCX", scheme}});
        lines.Post();
    }
}

void seek(db::Dataset &lines, int line)
{
    // Relies on line n being record n, which holds because fillSlip appends the lines in order.
    lines.SetRecNo(line);
}

void typeQuantity(db::Dataset &lines, double quantity)
{
    // Quantity and amounts must change together, at the price of 6 that fillSlip gave each line:
    // 25 units make 150.00.
    bench::SetValues(lines, {{"XS", quantity}, {"SL", quantity}, {"JE", quantity * 6}, {"HJ", quantity * 6}});
    lines.Post();
}

// One edit: the quantity typed, then the form's full totals on that line.
void edit(documents::DocumentEngine &doc, sales::PromotionSlip &slip, int line, double quantity)
{
    // The steps build on each other: gift lines must be settled before the combination reduction
    // walks the slip, and TJE and the bundle must be in place before the sums are taken.
    seek(doc.lines(), line);
    typeQuantity(doc.lines(), quantity);
    sales::ApplySingleItemPromotion(slip);
    doc.header().FieldByName(QStringLiteral("TJE")).SetAsFloat(sales::CombinationReduction(slip.schemes, doc.lines(), false));
    sales::ApplyBundle(slip);
    // The steps above can append lines or move the current record, so the edited line is made
    // current again before the limit and the totals.
    seek(doc.lines(), line);
    benchmark::DoNotOptimize(sales::ApplyPurchaseLimit(*slip.connection, doc.header(), doc.lines(), 1));
    benchmark::DoNotOptimize(sales::RecalcSlipTotals(doc.header(), doc.lines()).extraPoints);
}

// The daily limit's look-up alone, for an identity number that bought today.
void dailyLimitQuery(benchmark::State &state, db::Engine engine)
{
    // The benchmark has to return right after reporting the skip, before connect would try to
    // build a PostgreSQL database.
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    connect(engine);
    const db::Connection &c = *core::FormDM->MainConnection;
    double bought = 0;
    int n = 0;
    for (auto _ : state) {
        // Identities of the slips audited today, one after another.
        const QString id = QStringLiteral("SF%1").arg((kSlips - 999 + n++ % 1000) % kIdentities, 8, 10, QLatin1Char('0'));
        bought = sales::TodaysEphedrineQuantity(c, id);
        benchmark::DoNotOptimize(bought);
    }
    // Shows the quantity found by the last look-up only, not a sum over the iterations.
    state.counters["bought"] = bought;
}

void totalsAfterEdit(benchmark::State &state, db::Engine engine, int line, double up, double down)
{
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    connect(engine);
    db::Connection &c = *core::FormDM->MainConnection;
    // The engine is declared before the promotion slip, which keeps plain pointers to its header
    // and lines, so it outlives them.
    documents::DocumentEngine doc(*documents::FindDocumentKind(sales::kSalesSlipKind), c);
    fillSlip(doc, QStringLiteral("XSD2612210001"));
    sales::PromotionSlip slip;
    slip.connection = &c;
    slip.header = &doc.header();
    slip.lines = &doc.lines();
    // Adding a gift line can be refused by the dataset; the callback then reports false and
    // numbers nothing.
    slip.appendLine = [&doc] {
        if (!doc.lines().Append())
            return false;
        doc.numberNewLine(100);
        return true;
    };
    // Read once before the timed loop, so the loop measures the edits without the loading of the
    // schemes.
    slip.schemes = sales::SchemesInForce(c, QStringLiteral("01"), kNow);
    slip.department = QStringLiteral("01");
    slip.date = kNow.date();
    // Every edit crosses the threshold one way or the other.
    bool high = false;
    for (auto _ : state) {
        high = !high;
        edit(doc, slip, line, high ? up : down);
    }
    // Both counters describe the slip after the last edit, so they depend on whether the number of
    // iterations was odd or even.
    state.counters["lines"] = doc.lines().RecordCount();
    state.counters["TJE"] = doc.header().FieldByName(QStringLiteral("TJE")).AsFloat();
    doc.close();
}

void registerAll()
{
    // The gift cases move between 25 and 9 around the threshold of 10, once on an odd scheme and
    // once on an even one. The bundle case has no threshold and simply changes the master's
    // quantity.
    const struct
    {
        const char *name;
        int line;
        double up, down;
    } edits[] = {{"gift same drug", 1, 25, 9},
                 {"gift other drug", 2, 25, 9},
                 {"combination line", kSingleItem + 1, 60, 2},
                 {"bundle master", kBundleLine, 4, 3}};
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (const auto &e : edits) {
            const std::string name = std::string(engine == db::Engine::SQLite ? "SQLite/" : "PostgreSQL/")
                                     + "sales totals per quantity edit, 200 lines/" + e.name;
            // Copied into locals and captured by value, because the benchmarks run after this
            // function has returned and its table of edits is gone.
            const int line = e.line;
            const double up = e.up, down = e.down;
            benchmark::RegisterBenchmark(name.c_str(), [engine, line, up, down](benchmark::State &state) {
                totalsAfterEdit(state, engine, line, up, down);
            })->Unit(benchmark::kMillisecond)->MinTime(1.0);
        }
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const std::string name =
            std::string(engine == db::Engine::SQLite ? "SQLite/" : "PostgreSQL/") + "sales daily limit query";
        benchmark::RegisterBenchmark(name.c_str(), [engine](benchmark::State &state) { dailyLimitQuery(state, engine); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform when the application object is built, so this must be set before it;
    // the benchmark then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    // Points the global at a local object; connect and the benchmarks reach the main connection
    // through it, so it must be set before they run.
    core::FormDM = &dm;
    prepareSession();
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The connection is closed before the databases it uses are destroyed. Clearing the global map
    // here, not leaving it to program exit, destroys them while the application object still
    // exists, and the global pointer is reset before dm goes out of scope.
    dm.CloseMainConnection();
    databases.clear();
    core::FormDM = nullptr;
    return 0;
}
