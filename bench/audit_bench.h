#pragma once
// What the audit benchmarks of one document share: the saved document, the engine's audit and
// cancel against a hand-written floor on both database engines, the check that both paths leave
// identical rows, and the medians and ratio printed after the runs.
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
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumora::bench {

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
            const struct
            {
                Path path;
                const char *name;
            } paths[] = {{Path::Audit, "audit"}, {Path::Cancel, "cancel"}, {Path::Floor, "floor"}};
            for (const auto &p : paths) {
                const std::string name = std::string(engineName(engine)) + "/" + m_def.title + "/" + p.name;
                const Path path = p.path;
                benchmark::RegisterBenchmark(name.c_str(),
                                             [this, engine, path](benchmark::State &state) { run(state, engine, path); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(7);
            }
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
            const std::string e = engineName(engine);
            if (m_timings[e + "/floor"].empty())
                continue;
            const double a = median(m_timings[e + "/audit"]), f = median(m_timings[e + "/floor"]);
            std::printf("%s: silent save %.1f ms; cancel %.1f ms\n", e.c_str(), median(m_timings[e + "/save"]),
                        median(m_timings[e + "/cancel"]));
            std::printf("%s: %s %.2f (engine %.1f ms, floor %.1f ms)\n", e.c_str(), m_def.ratioLabel.c_str(),
                        f > 0 ? a / f : 0, a, f);
        }
        dm.CloseMainConnection();
        m_setups.clear();
        core::FormDM = nullptr;
        return 0;
    }

private:
    enum class Path { Audit, Cancel, Floor };

    struct Setup
    {
        std::unique_ptr<testing::TestDatabase> database;
        bool identical = false;
    };

    static const char *engineName(db::Engine e) { return e == db::Engine::SQLite ? "SQLite" : "PostgreSQL"; }

    static double median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    // What the form runs for "审核通过" after its silent save, and for "取消审核".
    bool runEngine(db::Connection &c, documents::AuditDirection direction)
    {
        documents::DocumentEngine doc(m_def.kind(), c);
        doc.open(m_def.number);
        const documents::Outcome out = doc.post(direction);
        if (!out.done())
            std::fprintf(stderr, "the engine refused: %s\n", out.text.toUtf8().constData());
        return out.done();
    }

    // Builds the database with the document saved once (timed), then runs each path inside a
    // transaction that is rolled back and compares what they leave.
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
            m_timings[std::string(engineName(engine)) + "/save"].push_back(t.nsecsElapsed() / 1e6);
        }
        QStringList engineRows, floor;
        {
            db::Transaction outer(c);
            runEngine(c, documents::AuditDirection::Audit);
            engineRows = m_def.snapshot(c);
            outer.rollback();
        }
        {
            db::Transaction outer(c);
            m_def.floorAudit(c);
            floor = m_def.snapshot(c);
            outer.rollback();
        }
        s.identical = !engineRows.isEmpty() && engineRows == floor;
        if (!s.identical) {
            for (int i = 0; i < std::max(engineRows.size(), floor.size()); ++i)
                if (engineRows.value(i) != floor.value(i)) {
                    std::fprintf(stderr, "first difference:\n  engine %s\n  floor  %s\n",
                                 engineRows.value(i).toUtf8().constData(), floor.value(i).toUtf8().constData());
                    break;
                }
        }
        std::printf("%s: the engine and the floor leave %s rows (%lld compared)\n", engineName(engine),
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
        core::FormDM->OpenMainConnection(s.database->params());
        db::Connection &c = *core::FormDM->MainConnection;
        const char *names[] = {"audit", "cancel", "floor"};
        std::vector<double> &ms = m_timings[std::string(engineName(engine)) + "/" + names[int(path)]];
        for (auto _ : state) {
            QElapsedTimer t;
            if (path == Path::Cancel)
                runEngine(c, documents::AuditDirection::Audit);
            t.start();
            bool ok = true;
            switch (path) {
            case Path::Audit: ok = runEngine(c, documents::AuditDirection::Audit); break;
            case Path::Cancel: ok = runEngine(c, documents::AuditDirection::Cancel); break;
            case Path::Floor: m_def.floorAudit(c); break;
            }
            const double elapsed = t.nsecsElapsed() / 1e6;
            state.SetIterationTime(elapsed / 1000);
            ms.push_back(elapsed);
            if (!ok)
                state.SkipWithError("the engine refused");
            // Back to the saved, unaudited document.
            if (path != Path::Cancel)
                runEngine(c, documents::AuditDirection::Cancel);
            if (m_def.afterRun)
                m_def.afterRun(c);
        }
    }

    AuditBenchDef m_def;
    std::map<std::string, std::vector<double>> m_timings; // ms per run, by engine and path
    std::map<db::Engine, Setup> m_setups;
};

} // namespace lumora::bench
