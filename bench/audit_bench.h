#pragma once
// What the audit benchmarks of one document share: the saved document, the engine's audit and
// cancel against hand-written floors (of the audit, and of the cancel when one is given; per row,
// and set-based when given) on both database engines, the check that every path leaves identical
// rows, and the medians, ratios and statements sent printed after the runs.
#include "bench/bench_sql.h"
#include "bench/latency_relay.h"
#include "core/dm.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "testing/database.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace lumora::bench {

// A benchmark's database per engine, and whether its timed path and its floor left identical rows.
struct ComparedDatabase
{
    std::unique_ptr<testing::TestDatabase> database;
    bool identical = false;
};

// The operator and the settings both audit benchmarks run under.
inline void PrepareAuditSession()
{
    core::SessionVars &s = core::Session();
    s.OperatorCode = QStringLiteral("0000");
    s.OperatorName = QStringLiteral("管理员");
    s.LoginName = QStringLiteral("admin");
    s.CurrentRQ = QDate(2026, 12, 21);
    core::SettingsVars &st = core::Settings();
    st.QtyDecimals = 2;
    st.PriceDecimals = 2;
    st.DiscountDecimals = 2;
    st.AllowNegativeStock = false;
    st.PurchasePriceTrack = QStringLiteral("DJ");
    st.ShowSuccessPrompt = false;
}

// The input the benchmarks' postings are given: the operator, business date and settings of
// PrepareAuditSession.
inline documents::PostingInput AuditInput()
{
    documents::PostingInput input;
    input.operatorCode = QStringLiteral("0000");
    input.operatorName = QStringLiteral("管理员");
    input.businessDate = QDate(2026, 12, 21);
    input.priceDecimals = 2;
    input.quantityDecimals = 2;
    input.amountDecimals = 2;
    input.pointsDecimals = 0;
    input.allowNegativeStock = false;
    input.purchasePriceTrack = QStringLiteral("DJ");
    return input;
}

// The department 01 and the supplier G01 with empty balances, inside the caller's transaction.
inline void InsertDepartmentAndSupplier(db::Connection &c)
{
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values (?,?,?,?,?)"),
              {QStringLiteral("01"), QStringLiteral("总部"), QStringLiteral("*"), QStringLiteral("总部"),
               QStringLiteral("T")});
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,QY_FLAG,YINFYE,YINSYE,YUSYE,YUFYE,WLYE) "
                             "values (?,?,?,?,?,?,?,?,?)"),
              {QStringLiteral("G01"), QStringLiteral("康宁医药"), 1, QStringLiteral("T"), 0, 0, 0, 0, 0});
}

// Every column of `values` into the current row.
inline void SetValues(db::Dataset &dataset, const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        dataset.FieldByName(it.key()).SetValue(it.value());
}

// True when a path left rows and they are the floor's; otherwise the first difference goes to
// stderr under `what`.
inline bool SameRowsAsFloor(const char *what, const QStringList &rows, const QStringList &floor)
{
    if (!rows.isEmpty() && rows == floor)
        return true;
    for (qsizetype i = 0; i < std::max(rows.size(), floor.size()); ++i)
        if (rows.value(i) != floor.value(i)) {
            std::fprintf(stderr, "%s, first difference:\n  path  %s\n  floor %s\n", what, rows.value(i).toUtf8().constData(),
                         floor.value(i).toUtf8().constData());
            break;
        }
    return false;
}

// SameRowsAsFloor, with the line "<engine>: the <path> and the floor leave identical rows (n compared)".
inline bool ReportSameRowsAsFloor(db::Engine engine, const char *path, const QStringList &rows, const QStringList &floor)
{
    const bool same = SameRowsAsFloor(path, rows, floor);
    std::printf("%s: the %s and the floor leave %s rows (%lld compared)\n", EngineName(engine), path,
                same ? "identical" : "DIFFERENT", static_cast<long long>(rows.size()));
    return same;
}

// The benchmark's setup for the engine, built once by `setup`; null, with the run skipped, when
// PostgreSQL is not configured or the measured path and the floor did not leave identical rows.
template <class SetupFn>
auto *ComparedSetup(benchmark::State &state, db::Engine engine, SetupFn &&setup)
{
    using Setup = std::remove_reference_t<decltype(setup(engine))>;
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return static_cast<Setup *>(nullptr);
    }
    Setup &s = setup(engine);
    if (!s.identical) {
        state.SkipWithError("the paths do not leave identical rows");
        return static_cast<Setup *>(nullptr);
    }
    return &s;
}

// The rows `queries` return for `params`, each as its columns' text joined by '|' (numbers in
// one notation on both engines), for comparing what two paths leave.
inline QStringList SnapshotRows(db::Connection &c, const QStringList &queries, const QVariantList &params)
{
    QStringList rows;
    for (const QString &sql : queries) {
        QSqlQuery q = c.query(sql, params);
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                const bool numeric = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int
                                     || v.typeId() == QMetaType::LongLong;
                row << (numeric ? db::convert::floatText(v.toDouble()) : db::convert::toText(v));
            }
            rows << row.join(QLatin1Char('|'));
        }
    }
    return rows;
}

// One document's audit benchmark.
struct AuditBenchDef
{
    // "receiving note 200 lines": the middle of each benchmark's name.
    std::string title;
    // "note": the document in the messages.
    std::string document;
    // "audit ratio": the label of the printed ratio.
    std::string ratioLabel;
    const documents::DocumentKind &(*kind)();
    QString number;
    std::function<void()> prepareSession;
    std::function<std::unique_ptr<testing::TestDatabase>(db::Engine)> makeDatabase;
    // The document as the form holds it before its first save.
    std::function<void(documents::DocumentEngine &)> fill;
    std::function<void(db::Connection &)> floorAudit;
    std::function<QStringList(db::Connection &)> snapshot;
    // After every run, back at the saved document: what else the run left to undo.
    std::function<void(db::Connection &)> afterRun;
    // The floor of the cancel, run on the audited document; with it the cancel is compared and
    // timed against it too, the floors are named "floor audit" and "floor cancel", and the save
    // is printed on a line of its own under `saveLabel`.
    std::function<void(db::Connection &)> floorCancel = {};
    std::string cancelRatioLabel = {};
    std::string saveLabel = "silent save";
    // Further benchmarks of the same program: registered after the audit's, reported after its
    // figures, while the application and the data module still stand.
    std::function<void()> registerMore = {};
    std::function<void()> reportMore = {};
    // The set-based floors (set_floor.h): every table read once and written back once. Compared
    // and timed like the per-row floors when given.
    std::function<void(db::Connection &)> setFloorAudit = {};
    std::function<void(db::Connection &)> setFloorCancel = {};
    // Also the engine's audit and cancel on PostgreSQL through a relay adding 1 ms to every round
    // trip (latency_relay.h; the program links latency_relay.cpp).
    bool relayed = false;
};

class AuditBench
{
public:
    explicit AuditBench(AuditBenchDef def) : m_def(std::move(def)) {}

    int main(int argc, char **argv)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        core::TFormDM dm;
        core::FormDM = &dm;
        m_def.prepareSession();
        for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
            std::vector<Path> paths{Path::Audit, Path::Cancel, Path::Floor};
            if (m_def.floorCancel)
                paths.push_back(Path::FloorCancel);
            if (m_def.setFloorAudit)
                paths.push_back(Path::SetFloor);
            if (m_def.setFloorCancel)
                paths.push_back(Path::SetFloorCancel);
            if (m_def.relayed && engine == db::Engine::PostgreSQL)
                paths.insert(paths.end(), {Path::RelayedAudit, Path::RelayedCancel});
            for (const Path p : paths) {
                const std::string name = std::string(EngineName(engine)) + "/" + m_def.title + "/" + pathName(p);
                const Path path = p;
                benchmark::RegisterBenchmark(name.c_str(),
                                             [this, engine, path](benchmark::State &state) { run(state, engine, path); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(7);
            }
        }
        if (m_def.registerMore)
            m_def.registerMore();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
            const std::string e = EngineName(engine) + std::string("/");
            if (m_timings[e + pathName(Path::Floor)].empty())
                continue;
            const double save = median(m_timings[e + "save"]), cancel = median(m_timings[e + "cancel"]);
            if (m_def.floorCancel)
                std::printf("%s: %s %.1f ms\n", EngineName(engine), m_def.saveLabel.c_str(), save);
            else
                std::printf("%s: %s %.1f ms; cancel %.1f ms\n", EngineName(engine), m_def.saveLabel.c_str(), save,
                            cancel);
            printRatio(engine, m_def.ratioLabel, Path::Audit, Path::Floor, Path::SetFloor);
            if (m_def.floorCancel)
                printRatio(engine, m_def.cancelRatioLabel, Path::Cancel, Path::FloorCancel, Path::SetFloorCancel);
            for (const Path p : {Path::RelayedAudit, Path::RelayedCancel})
                if (!m_timings[e + pathName(p)].empty())
                    std::printf("%s: %s %.1f ms, %lld statements\n", EngineName(engine), pathName(p),
                                median(m_timings[e + pathName(p)]), m_statements[e + pathName(p)]);
        }
        if (m_def.reportMore)
            m_def.reportMore();
        dm.CloseMainConnection();
        m_setups.clear();
        core::FormDM = nullptr;
        return 0;
    }

private:
    enum class Path { Audit, Cancel, Floor, FloorCancel, SetFloor, SetFloorCancel, RelayedAudit, RelayedCancel };

    const char *pathName(Path p) const
    {
        switch (p) {
        case Path::Audit: return "audit";
        case Path::Cancel: return "cancel";
        case Path::Floor: return m_def.floorCancel ? "floor audit" : "floor";
        case Path::FloorCancel: return "floor cancel";
        case Path::SetFloor: return m_def.floorCancel ? "set floor audit" : "set floor";
        case Path::SetFloorCancel: return "set floor cancel";
        case Path::RelayedAudit: return "audit at 1 ms a round trip";
        case Path::RelayedCancel: return "cancel at 1 ms a round trip";
        }
        return "";
    }

    // "<engine>: <label> 3.00 (engine 44.7 ms, floor 14.7 ms); set-based 9.00 (4.9 ms);
    // statements: engine 1200, floor 900, set-based 14".
    void printRatio(db::Engine engine, const std::string &label, Path timed, Path floorPath, Path setPath)
    {
        const std::string e = EngineName(engine) + std::string("/");
        const double a = median(m_timings[e + pathName(timed)]), f = median(m_timings[e + pathName(floorPath)]);
        std::printf("%s: %s %.2f (engine %.1f ms, floor %.1f ms)", EngineName(engine), label.c_str(), f > 0 ? a / f : 0,
                    a, f);
        const bool set = !m_timings[e + pathName(setPath)].empty();
        if (set) {
            const double sf = median(m_timings[e + pathName(setPath)]);
            std::printf("; set-based %.2f (%.1f ms)", sf > 0 ? a / sf : 0, sf);
        }
        std::printf("; statements: engine %lld, floor %lld", m_statements[e + pathName(timed)],
                    m_statements[e + pathName(floorPath)]);
        if (set)
            std::printf(", set-based %lld", m_statements[e + pathName(setPath)]);
        std::printf("\n");
    }

    static bool sameRows(const char *what, const QStringList &engineRows, const QStringList &floor)
    {
        return SameRowsAsFloor(what, engineRows, floor);
    }

    using Setup = ComparedDatabase;
    static double median(std::vector<double> v) { return Median(std::move(v)); }

    // What the form runs for "审核通过" after its silent save, and for "取消审核".
    bool runEngine(db::Connection &c, documents::AuditDirection direction)
    {
        documents::DocumentEngine doc(m_def.kind(), c);
        doc.open(m_def.number);
        const documents::Outcome out = doc.post(direction, AuditInput());
        if (!out.done())
            std::fprintf(stderr, "the engine refused: %s\n", out.text.toUtf8().constData());
        return out.done();
    }

    // Builds the database with the document saved once (timed), then runs each path inside a
    // transaction that is rolled back and compares what they leave, for the audit and, with a
    // floor of the cancel, for the cancel.
    Setup &setup(db::Engine engine)
    {
        Setup &s = m_setups[engine];
        if (s.database)
            return s;
        s.database = m_def.makeDatabase(engine);
        core::FormDM->OpenMainConnection(s.database->params());
        db::Connection &c = *core::FormDM->MainConnection;
        {
            documents::DocumentEngine doc(m_def.kind(), c);
            m_def.fill(doc);
            QElapsedTimer t;
            t.start();
            const documents::Outcome saved = doc.save(documents::SaveMode::Silent);
            if (!saved.done())
                std::fprintf(stderr, "the %s was not saved: %s\n", m_def.document.c_str(),
                             saved.text.toUtf8().constData());
            m_timings[std::string(EngineName(engine)) + "/save"].push_back(t.nsecsElapsed() / 1e6);
        }
        QStringList engineRows, floor, engineCancel, floorCancel, setFloor, setFloorCancel;
        {
            db::Transaction outer(c);
            runEngine(c, documents::AuditDirection::Audit);
            engineRows = m_def.snapshot(c);
            if (m_def.floorCancel) {
                runEngine(c, documents::AuditDirection::Cancel);
                engineCancel = m_def.snapshot(c);
            }
            outer.rollback();
        }
        {
            db::Transaction outer(c);
            m_def.floorAudit(c);
            floor = m_def.snapshot(c);
            outer.rollback();
        }
        if (m_def.floorCancel) {
            db::Transaction outer(c);
            runEngine(c, documents::AuditDirection::Audit);
            m_def.floorCancel(c);
            floorCancel = m_def.snapshot(c);
            outer.rollback();
        }
        if (m_def.setFloorAudit) {
            db::Transaction outer(c);
            m_def.setFloorAudit(c);
            setFloor = m_def.snapshot(c);
            outer.rollback();
        }
        if (m_def.setFloorCancel) {
            db::Transaction outer(c);
            runEngine(c, documents::AuditDirection::Audit);
            m_def.setFloorCancel(c);
            setFloorCancel = m_def.snapshot(c);
            outer.rollback();
        }
        s.identical = sameRows("audit", engineRows, floor);
        if (m_def.floorCancel)
            s.identical = sameRows("cancel", engineCancel, floorCancel) && s.identical;
        if (m_def.setFloorAudit)
            s.identical = sameRows("set-based audit", engineRows, setFloor) && s.identical;
        if (m_def.setFloorCancel)
            s.identical = sameRows("set-based cancel", engineCancel, setFloorCancel) && s.identical;
        std::printf("%s: the engine and the floor%s leave %s rows (%lld compared)\n", EngineName(engine),
                    m_def.setFloorAudit ? "s" : "",
                    s.identical ? "identical" : "DIFFERENT", static_cast<long long>(engineRows.size()));
        return s;
    }

    void run(benchmark::State &state, db::Engine engine, Path path)
    {
        if (engine == db::Engine::PostgreSQL && !testing::TestDatabase::postgresAvailable()) {
            state.SkipWithError("LUMORA_TEST_PG is not set");
            return;
        }
        Setup &s = setup(engine);
        if (!s.identical) {
            state.SkipWithError("the paths do not leave identical rows");
            return;
        }
        const bool relayed = path == Path::RelayedAudit || path == Path::RelayedCancel;
        db::ConnectionParams params = s.database->params();
        std::unique_ptr<LatencyRelay> relay;
        if (relayed) {
            relay = std::make_unique<LatencyRelay>(params.host, params.port, std::chrono::milliseconds(1));
            params.host = QStringLiteral("127.0.0.1");
            params.port = relay->port();
        }
        core::FormDM->OpenMainConnection(params);
        db::Connection &c = *core::FormDM->MainConnection;
        std::vector<double> &ms = m_timings[std::string(EngineName(engine)) + "/" + pathName(path)];
        const bool cancelling = path == Path::Cancel || path == Path::FloorCancel || path == Path::SetFloorCancel
                                || path == Path::RelayedCancel;
        for (auto _ : state) {
            QElapsedTimer t;
            if (cancelling)
                runEngine(c, documents::AuditDirection::Audit);
            const db::StatementCounter sent(c);
            t.start();
            bool ok = true;
            switch (path) {
            case Path::Audit:
            case Path::RelayedAudit: ok = runEngine(c, documents::AuditDirection::Audit); break;
            case Path::Cancel:
            case Path::RelayedCancel: ok = runEngine(c, documents::AuditDirection::Cancel); break;
            case Path::Floor: m_def.floorAudit(c); break;
            case Path::FloorCancel: m_def.floorCancel(c); break;
            case Path::SetFloor: m_def.setFloorAudit(c); break;
            case Path::SetFloorCancel: m_def.setFloorCancel(c); break;
            }
            const double elapsed = t.nsecsElapsed() / 1e6;
            state.counters["statements"] = double(sent.count());
            m_statements[std::string(EngineName(engine)) + "/" + pathName(path)] = sent.count();
            state.SetIterationTime(elapsed / 1000);
            ms.push_back(elapsed);
            if (!ok)
                state.SkipWithError("the engine refused");
            // Back to the saved, unaudited document.
            if (!cancelling)
                runEngine(c, documents::AuditDirection::Cancel);
            if (m_def.afterRun)
                m_def.afterRun(c);
        }
        // Straight to the server again before the relay goes.
        if (relay)
            core::FormDM->OpenMainConnection(s.database->params());
    }

    AuditBenchDef m_def;
    std::map<std::string, std::vector<double>> m_timings; // ms per run, by engine and path
    std::map<std::string, long long> m_statements;         // sent by the last run, by engine and path
    std::map<db::Engine, Setup> m_setups;
};

// What `path` leaves, as `snapshot` reads it, inside a transaction rolled back afterwards, so
// every path is compared and timed from the same rows.
template <class Path, class Snapshot>
QStringList RowsLeftBy(db::Connection &c, Path &&path, Snapshot &&snapshot)
{
    db::Transaction outer(c);
    path();
    QStringList rows = snapshot();
    outer.rollback();
    return rows;
}

// Each iteration of `path` (given the running timer) timed inside a transaction rolled back
// afterwards; its milliseconds kept in `times` and given as the manual iteration time.
template <class Path>
void TimeRolledBack(benchmark::State &state, db::Connection &c, std::vector<double> &times, Path &&path)
{
    for (auto _ : state) {
        db::Transaction outer(c);
        QElapsedTimer t;
        t.start();
        path(t);
        const double ms = t.nsecsElapsed() / 1e6;
        outer.rollback();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}

// Each iteration of `path` timed; its milliseconds kept in `times` and given as the manual
// iteration time. What `path` returns is let go after the clock stops.
template <class Path>
void TimeEach(benchmark::State &state, std::vector<double> &times, Path &&path)
{
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        double ms = 0;
        if constexpr (std::is_void_v<decltype(path())>) {
            path();
            ms = t.nsecsElapsed() / 1e6;
        } else {
            const auto result = path();
            ms = t.nsecsElapsed() / 1e6;
            benchmark::DoNotOptimize(result);
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}

// A compared benchmark's program: the offscreen application, the data module and the audit
// session; Run() registers "<engine>/<title>/<path>" for both engines and each path (manual
// time in milliseconds, `iterations` each) and runs them; the main connection closes at the end.
class ComparedProgram
{
public:
    ComparedProgram(int &argc, char **argv) : m_app(offscreen(argc), argv)
    {
        core::FormDM = &m_dm;
        PrepareAuditSession();
    }
    ~ComparedProgram()
    {
        m_dm.CloseMainConnection();
        core::FormDM = nullptr;
    }

    template <class RunFn>
    void Run(int &argc, char **argv, const char *title, std::initializer_list<const char *> paths, int iterations,
             RunFn run)
    {
        for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
            int index = 0;
            for (const char *path : paths) {
                const std::string name = std::string(EngineName(engine)) + "/" + title + "/" + path;
                benchmark::RegisterBenchmark(name.c_str(), [engine, index, run](benchmark::State &state) {
                    run(state, engine, index);
                })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(iterations);
                ++index;
            }
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

private:
    static int &offscreen(int &argc)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }

    QApplication m_app;
    core::TFormDM m_dm;
};

} // namespace lumora::bench
