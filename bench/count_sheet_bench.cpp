// The count preparation sheet per database engine, on 100 000 drugs and 300 000 stock rows of
// which 20 000 lie in the counted warehouse: a counting device's file of 10 000 rows (half by
// YP_YPDM's barcodes, half by the drugs' own) read into the sheet and saved, replacing a stored
// sheet of 8 000 rows; and the batch missed list of a count of 18 000 lines over that warehouse.
// Medians are printed after the runs.
#include "bench/audit_bench.h"
#include "bench/generator_bench.h"
#include "forms/lists/list_window.h"
#include "inventory/stocktaking/count_sheet.h"
#include "schema/build.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

using namespace lumora;

namespace {

// The checks in both benchmarks are computed from these sizes, so a change must keep two counted
// rows per drug, kCountLines no larger than kCountedRows and kFileRows no larger than kDrugs.
constexpr int kDrugs = 100000;
constexpr int kStockRows = 300000;
constexpr int kCountedRows = 20000; // two batches of the first 10 000 drugs in warehouse 0101
constexpr int kFileRows = 10000;
constexpr int kStoredSheet = 8000;
constexpr int kCountLines = 18000;

// Pads to six digits: 42 gives D000042, and kDrugs itself, 100000, still fits.
QString drugCode(int n)
{
    return QStringLiteral("D%1").arg(n, 6, 10, QLatin1Char('0'));
}

// 69 and eleven digits make thirteen characters; the leading P of extraBarcode keeps the two
// series from ever colliding.
QString ownBarcode(int n)
{
    return QStringLiteral("69%1").arg(n, 11, 10, QLatin1Char('0'));
}

QString extraBarcode(int n)
{
    return QStringLiteral("P%1").arg(n, 8, 10, QLatin1Char('0'));
}

// Builds the schema, then inserts all rows in one transaction through statements prepared once.
// Stock rows and count lines meet only by drug code and batch, so the loops must go on numbering
// both alike.
std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    bench::InsertDepartmentAndSupplier(c);
    db::PreparedStatement drug(c, QStringLiteral("insert into BM_YP (BM,MC,TM,JP,LB,GG,JLDW,CB_FLAG,QY_FLAG,JJ,HWBH,YXQX)"
                                                 " values (?,?,?,?,?,'10mg','盒','A','T',2,?,720)"));
    db::PreparedStatement code(c, QStringLiteral("insert into YP_YPDM (YPTM,YPBM) values (?,?)"));
    for (int n = 1; n <= kDrugs; ++n) {
        drug.exec({drugCode(n), QStringLiteral("测试药品"), ownBarcode(n), QStringLiteral("CSYP"),
                   QStringLiteral("0%1").arg(n % 9 + 1), QStringLiteral("H%1").arg(n % 50)});
        // Even drugs only, the same half that writeDeviceFile names by extraBarcode.
        if (n % 2 == 0)
            code.exec({extraBarcode(n), drugCode(n)});
    }
    db::PreparedStatement stock(
        c, QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,YPBM,SCPH,KCSL,KYSL,KCJE,CBJJ,HWBH,YDSL,JCSL,JRSL,ZT)"
                          " values ('01',?,?,?,10,10,20,2,?,0,0,0,0)"));
    for (int row = 0; row < kStockRows; ++row) {
        if (row < kCountedRows) {
            // Rows 0 and 1 are drug 1 with batches B0 and B1; row 19999 is drug 10000 with B1.
            const int n = row / 2 + 1;
            stock.exec({QStringLiteral("0101"), drugCode(n), QStringLiteral("B%1").arg(row % 2),
                        QStringLiteral("K%1").arg(n % 40)});
        } else {
            // The other 280 000 rows start over at drug 1 in warehouse 0102; row 120000 is drug 1
            // again in 0103, and the last 80 000 rows lie in 0104.
            const int n = (row - kCountedRows) % kDrugs + 1;
            stock.exec({QStringLiteral("01%1").arg(2 + (row - kCountedRows) / kDrugs, 2, 10, QLatin1Char('0')),
                        drugCode(n), QStringLiteral("B%1").arg(row), QStringLiteral("K1")});
        }
    }
    db::PreparedStatement sheet(c, QStringLiteral("insert into PDD_FB (CKBM,XH,NB,YPBM,YPMC,SPSL,ZMSL)"
                                                  " values ('0101',?,?,?,'测试药品',5,20)"));
    // Drugs 1 to 8000, all of which the device file names too.
    for (int n = 1; n <= kStoredSheet; ++n)
        sheet.exec({n, n, drugCode(n)});
    c.execute(QStringLiteral("insert into PDD_ZB (ID,BMBM,CKBM,SH) values ('PD1','01','0101','F')"));
    db::PreparedStatement line(c, QStringLiteral("insert into PDD_MX (ID,XH,NB,YPBM,SCPH,SPSL) values ('PD1',?,?,?,?,1)"));
    // Pairs drug and batch as the stock loop does, so the lines cover both batches of drugs 1 to
    // 9000 and leave drugs 9001 to 10000 uncounted.
    for (int l = 0; l < kCountLines; ++l)
        line.exec({l + 1, l + 1, drugCode(l / 2 + 1), QStringLiteral("B%1").arg(l % 2)});
    tx.commit();
    // PostgreSQL plans from gathered statistics, which a freshly filled table lacks until it is
    // analyzed.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// The device file: drug n by its YP_YPDM barcode when it has one, else by its own.
QString writeDeviceFile(const QString &dir)
{
    QJsonArray rows{QJsonArray{QStringLiteral("条码"), QStringLiteral("数量")}};
    // Quantities run from 0 to 12, so drug 13 is listed with 0.
    for (int n = 1; n <= kFileRows; ++n)
        rows.append(QJsonArray{n % 2 == 0 ? extraBarcode(n) : ownBarcode(n), n % 13});
    const QString path = dir + QStringLiteral("/device.xls");
    // The rows travel as JSON on standard input; the path follows the -c script and so arrives as
    // sys.argv[1].
    const char *script = "import sys, json, xlwt\n"
                         "rows = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                         "book = xlwt.Workbook(encoding='utf-8')\n"
                         "sheet = book.add_sheet('Sheet1')\n"
                         "for r, row in enumerate(rows):\n"
                         "    for c, v in enumerate(row): sheet.write(r, c, v)\n"
                         "book.save(sys.argv[1])\n";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    p.waitForStarted();
    p.write(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    // The script reads its input to the end, so without this it would wait until the 120 seconds
    // run out.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // A missing xlwt module makes Python exit with a nonzero code; nothing can be measured without
    // the file, so the whole program ends here.
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "python3-xlwt is needed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    return path;
}

// Shared by both benchmarks of an engine, and cleared by main before it returns.
std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> g_databases;
// Milliseconds per run under keys such as SQLite/import; main must build the same keys to find
// them.
std::map<std::string, std::vector<double>> g_timings;
QString g_file;

// Times ImportDeviceFile and Save together on a new sheet per run; opening the sheet and checking
// the result stay outside the clock. The first run replaces the 8 000 stored rows, later ones the
// 10 000 the run before them left.
void importAndSave(benchmark::State &state, db::Engine engine)
{
    db::Connection &c = bench::OpenBenchDatabase(g_databases, engine, makeDatabase);
    for (auto _ : state) {
        inventory::CountSheet sheet(c, QStringLiteral("01"), QStringLiteral("0101"));
        sheet.Open();
        QElapsedTimer t;
        t.start();
        const inventory::DeviceImportResult result = sheet.ImportDeviceFile(g_file);
        sheet.Save();
        const double seconds = t.nsecsElapsed() / 1e9;
        // Manual time is given in seconds, while g_timings keeps milliseconds.
        state.SetIterationTime(seconds);
        g_timings[std::string(bench::EngineName(engine)) + "/import"].push_back(seconds * 1000);
        // The table must hold exactly the file's rows: a Save that added to the stored sheet
        // instead of replacing it would leave more than 10 000.
        if (result.rows != kFileRows || !result.stop.isEmpty() || !result.error.isEmpty()
            || c.scalar(QStringLiteral("select count(*) from PDD_FB where CKBM='0101'")).toInt() != kFileRows)
            state.SkipWithError("the import did not take every row");
    }
}

void missedBatches(benchmark::State &state, db::Engine engine)
{
    db::Connection &c = bench::OpenBenchDatabase(g_databases, engine, makeDatabase);
    // The definition and its arguments are built once, so the clock sees only RunList filling an
    // empty dataset.
    const forms::ListWindowDef def = inventory::MissedBatchesList(QStringLiteral("PD1"));
    const forms::ListArguments arguments{{QStringLiteral("department"), QStringLiteral("01")},
                                         {QStringLiteral("warehouse"), QStringLiteral("0101")},
                                         {QStringLiteral("category"), QStringLiteral("%")},
                                         {QStringLiteral("location"), QString()}};
    for (auto _ : state) {
        db::Dataset rows;
        QElapsedTimer t;
        t.start();
        forms::RunList(c, def, arguments, {}, rows);
        const double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        g_timings[std::string(bench::EngineName(engine)) + "/missed"].push_back(seconds * 1000);
        // 20000 - 18000 = 2000 rows: batches B0 and B1 of drugs 9001 to 10000.
        if (rows.RecordCount() != kCountedRows - kCountLines)
            state.SkipWithError("the missed list is not what the count leaves out");
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this must come first; it
    // lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    bench::PrepareAuditSession();
    QTemporaryDir dir;
    // Written once before the benchmarks run; dir removes the file when main ends, so it has to
    // outlive them.
    g_file = writeDeviceFile(dir.path());
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable())
            continue;
        const std::string e = bench::EngineName(engine);
        // With manual time the library reports what SetIterationTime was given, and the fixed
        // iteration count keeps it from choosing its own number of runs.
        benchmark::RegisterBenchmark((e + "/device file 10000 rows imported and saved").c_str(),
                                     [engine](benchmark::State &s) { importAndSave(s, engine); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5);
        benchmark::RegisterBenchmark((e + "/batch missed list").c_str(),
                                     [engine](benchmark::State &s) { missedBatches(s, engine); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(7);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const std::string e = bench::EngineName(engine);
        // An engine that was left out, or whose import was filtered away, has no times and prints
        // no line.
        if (g_timings[e + "/import"].empty())
            continue;
        std::printf("%s: device import and save %.1f ms; batch missed list %.1f ms\n", e.c_str(),
                    bench::Median(g_timings[e + "/import"]), bench::Median(g_timings[e + "/missed"]));
    }
    dm.CloseMainConnection();
    // The map is global and would otherwise be destroyed only after app and dm are gone.
    g_databases.clear();
    core::FormDM = nullptr;
    return 0;
}
