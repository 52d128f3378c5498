// The purchase return's audit and cancel through the document engine the form runs, per database
// engine, for a saved return of 200 lines out of a stock table of 300 000 rows, 20 supervised
// lines with 5 codes each. The floor runs, in one transaction and prepared once, what the audit
// needs at the least: the header's state change, the ordered locking pass (every stock row read
// for update in one batched statement, the supplier), then per line one write of the stock row,
// then the codes, the supplier and the header. Both paths must leave identical rows; then both
// times and their ratio are printed ("return audit ratio").
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "forms/documents/locks.h"
#include "purchasing/kinds.h"
#include "purchasing/return_hooks.h"
#include "platform/db/connection.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/bench_sql.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace lumora;
using documents::AuditDirection;

namespace {

constexpr int kStockRows = 300000;
constexpr int kLines = 200;
constexpr int kSupervised = 20;
constexpr int kCodesPerLine = 5;
const QString kNumber = QStringLiteral("2612210000010001");

using bench::padded;
using bench::series;

QString drugCode(int line)
{
    // Spread over the stock table, every line on a row of its own.
    return QStringLiteral("D%1").arg(line * 1000, 6, 10, QLatin1Char('0'));
}

void prepareSession()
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

const documents::DocumentKind &returnKind()
{
    return purchasing::PurchasingKind(purchasing::kReturnKind);
}

// The return as the form holds it before its first save: 10 units of each batch, 30.00 received now.
void fillReturn(documents::DocumentEngine &doc)
{
    doc.open(kNumber);
    doc.create(kNumber);
    db::Dataset &h = doc.header();
    const QVariantMap header{{"RQ", QDateTime(QDate(2026, 12, 21), QTime(0, 0))},
                             {"DWBM", "G01"},  {"DWMC", "康宁医药"}, {"BMBM", "01"},     {"BMMC", "总部"},
                             {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"JSFSBM", "1"},    {"JSFSMC", "现金"},
                             {"SKQX", 30},     {"TJE", 0},           {"XJS", 30}};
    for (auto it = header.cbegin(); it != header.cend(); ++it)
        h.FieldByName(it.key()).SetValue(it.value());
    h.Post();
    for (int line = 1; line <= kLines; ++line) {
        doc.lines().Append();
        const double price = 2.5 + (line % 7) * 0.1;
        const double amount = core::roundHalfAway(10 * price, 2);
        const bool supervised = line % (kLines / kSupervised) == 0;
        const QString uid = supervised ? QStringLiteral("U%1").arg(line, 6, 10, QLatin1Char('0')) : QString();
        const QVariantMap values{{"ID", kNumber},          {"XH", line},        {"NB", line},
                                 {"YPBM", drugCode(line)}, {"YPMC", "测试药品"}, {"SCPH", ""},
                                 {"SCRQ", QDateTime(QDate(2026, 1, 1), QTime(0, 0))},
                                 {"YXQZ", QDateTime(QDate(2028, 1, 1), QTime(0, 0))},
                                 {"CB", "M"},              {"YXQX", 730},       {"SL", 10},
                                 {"YJ", price},            {"YJ_HS", price},    {"ZK", 100},
                                 {"DJ", price},            {"DJ_HS", price},    {"JE", amount},
                                 {"RT", 0},                {"SE", 0},           {"HJ", amount},
                                 {"CKBM", "0101"},         {"CKMC", "主仓库"},   {"HWBH", "A-01"},
                                 {"JG", supervised ? "T" : "F"}, {"UID", uid}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            doc.lines().FieldByName(it.key()).SetValue(it.value());
        doc.lines().Post();
        for (int k = 0; supervised && k < kCodesPerLine; ++k) {
            doc.codes().Append();
            const QVariantMap code{{"DJLX", "THD"}, {"DJID", kNumber}, {"BMBM", "01"}, {"YPBM", drugCode(line)},
                                   {"SCPH", ""}, {"UID", uid},
                                   {"CODE", QStringLiteral("8%1").arg(line * 10 + k, 19, 10, QLatin1Char('0'))},
                                   {"ZT", 2}, {"SH", "F"}, {"Upload", 0}};
            for (auto it = code.cbegin(); it != code.cend(); ++it)
                doc.codes().FieldByName(it.key()).SetValue(it.value());
            doc.codes().Post();
        }
    }
    doc.settlement().Append();
    doc.settlement().FieldByName(QStringLiteral("ID")).SetAsString(kNumber);
    doc.settlement().FieldByName(QStringLiteral("XH")).SetAsInteger(1);
    doc.settlement().FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("1"));
    doc.settlement().FieldByName(QStringLiteral("JSJE")).SetAsFloat(30);
    doc.settlement().Post();
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values (?,?,?,?,?)"),
              {QStringLiteral("01"), QStringLiteral("总部"), QStringLiteral("*"), QStringLiteral("总部"),
               QStringLiteral("T")});
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,QY_FLAG,YINFYE,YINSYE,YUSYE,YUFYE,WLYE) "
                             "values (?,?,?,?,?,?,?,?,?)"),
              {QStringLiteral("G01"), QStringLiteral("康宁医药"), 1, QStringLiteral("T"), 0, 0, 0, 0, 0});
    {
        db::PreparedStatement drug(
            c, QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,YXQX,QY_FLAG,JJ,GZJ,PFJ,LSJ,HYJ) "
                              "values (?,?,?,?,?,?,?,?,?,?)"));
        for (int line = 1; line <= kLines; ++line)
            drug.exec({drugCode(line), QStringLiteral("测试药品"), QStringLiteral("M"), 730, QStringLiteral("T"), 2, 2,
                       3, 4, 3.5});
    }
    // 300 000 stock rows of the department's warehouse, one batch each, 50 units worth 100.00.
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT) ")
              + series(engine, kStockRows,
                       QStringLiteral("select '01', '0101', '主仓库', 'D' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(", '', 50, 0, 0, 0, 50, 100, 2, 0")));
    tx.commit();
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// ---- the floor ----------------------------------------------------------------------------------

void floorAudit(db::Connection &c)
{
    using db::PreparedStatement;
    const core::SettingsVars &st = core::Settings();
    const QString op = core::Session().OperatorName;
    const QString lock = c.dialect().forUpdate();
    db::Transaction tx(c);
    PreparedStatement header(c, QStringLiteral("update THD_ZB set SH=?,SHR=? where ID=? and SH=?"));
    if (header.exec({QStringLiteral("T"), op, kNumber, QStringLiteral("F")}) != 1)
        throw db::DbError(QStringLiteral("already audited"));
    QSqlQuery h = c.query(QStringLiteral("select DWBM,WJS from THD_ZB where ID=?"), {kNumber});
    h.next();
    const QVariant dwbm = h.value(0);
    const double wjs = db::convert::toFloat(h.value(1));
    h.finish();
    QSqlQuery lines = c.query(QStringLiteral("select CKBM,YPBM,SCPH,SL,JE,SCRQ,YXQX,YXQZ from THD_MX where ID=? order by NB"),
                              {kNumber});
    struct Line
    {
        QVariantList v;
        QVariantList key;
    };
    std::vector<Line> all;
    while (lines.next()) {
        Line l;
        for (int i = 0; i < 8; ++i)
            l.v << lines.value(i);
        const QString batch = db::convert::toText(l.v[2]);
        l.key = {QStringLiteral("01"), l.v[0], l.v[1], batch.isNull() ? QString::fromLatin1("") : batch};
        all.push_back(l);
    }
    lines.finish();

    // The ordered locking pass: stock rows by key, the supplier last.
    std::vector<const Line *> byKey;
    for (const Line &l : all)
        byKey.push_back(&l);
    std::sort(byKey.begin(), byKey.end(), [](const Line *a, const Line *b) {
        for (int i = 0; i < 4; ++i)
            if (a->key[i].toString() != b->key[i].toString())
                return a->key[i].toString().toUtf8() < b->key[i].toString().toUtf8();
        return false;
    });
    const int n = int(all.size());
    QVariantList keys;
    for (const Line *l : byKey)
        keys << l->key;
    const QStringList key{QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("YPBM"), QStringLiteral("SCPH")};
    QSqlQuery held = c.query(documents::KeyedRowsQuery(c.dialect(), QStringLiteral("KC_KCDTB"), key,
                                                       key + QStringList{QStringLiteral("KCSL"), QStringLiteral("KYSL"),
                                                                         QStringLiteral("KCJE")},
                                                       key, n),
                             keys);
    std::map<QString, std::array<double, 3>> figures;
    while (held.next())
        figures[held.value(0).toString() + QLatin1Char('|') + held.value(1).toString() + QLatin1Char('|')
                + held.value(2).toString() + QLatin1Char('|') + held.value(3).toString()] = {
            db::convert::toFloat(held.value(4)), db::convert::toFloat(held.value(5)), db::convert::toFloat(held.value(6))};
    held.finish();
    QSqlQuery s = c.query(QStringLiteral("select YINFYE,YINSYE,YUSYE,YUFYE from BM_WLDW where BM=?") + lock, {dwbm});
    s.next();
    const double yinsye = core::RoundMoney(QString(), db::convert::toFloat(s.value(1)) + wjs);
    const double wlye = core::RoundMoney(QString(), yinsye - db::convert::toFloat(s.value(2))
                                                        - db::convert::toFloat(s.value(0)) + db::convert::toFloat(s.value(3)));
    s.finish();

    PreparedStatement update(c, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?,SCRQ=?,YXQX=?,YXQZ=? "
                                               "where BMBM=? and CKBM=? and YPBM=? and SCPH=?"));
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const QVariantList &v = it->v;
        const QVariantList &k = it->key;
        std::array<double, 3> &f = figures[k[0].toString() + QLatin1Char('|') + k[1].toString() + QLatin1Char('|')
                                           + k[2].toString() + QLatin1Char('|') + k[3].toString()];
        const double sl = db::convert::toFloat(v[3]), je = db::convert::toFloat(v[4]);
        f[0] = core::roundHalfAway(f[0] - sl, 4);
        f[1] = core::roundHalfAway(f[1] - sl, 4);
        f[2] = core::roundHalfAway(f[2] - je, 4);
        const double cbjj = core::RoundValue(std::min(st.PriceDecimals, 4), QString(), f[2] / f[0]);
        QVariantList values{f[0], f[1], f[2], cbjj, v[5], v[6], v[7]};
        values += k;
        update.exec(values);
    }
    c.execute(QStringLiteral("update JG_JGDTB set SH=? where DJLX=? and DJID=?"),
              {QStringLiteral("T"), QStringLiteral("THD"), kNumber});
    c.execute(QStringLiteral("update BM_WLDW set YINSYE=?,WLYE=? where BM=?"), {yinsye, wlye, dwbm});
    tx.commit();
}

// ---- comparing the two paths -------------------------------------------------------------------

QStringList snapshot(db::Connection &c)
{
    const QString queries[] = {
        QStringLiteral("select BMBM,CKBM,YPBM,SCPH,CKMC,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,DWBM,DWMC,RKRQ,YHRQ,SCRQ,"
                       "YXQX,YXQZ,HWBH,BZ,ZT from KC_KCDTB where YPBM in (select YPBM from THD_MX where ID=?)"
                       " order by YPBM,SCPH"),
        QStringLiteral("select CODE,SH from JG_JGDTB where DJID=? order by CODE"),
        QStringLiteral("select BM,YINSYE,WLYE from BM_WLDW where BM in (select DWBM from THD_ZB where ID=?)"),
        QStringLiteral("select ID,SH,SHR from THD_ZB where ID=?"),
    };
    QStringList rows;
    for (const QString &sql : queries) {
        QSqlQuery q = c.query(sql, {kNumber});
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

std::map<std::string, std::vector<double>> timings; // ms per run, by engine and path

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Setup
{
    std::unique_ptr<lumora::testing::TestDatabase> database;
    bool identical = false;
};
std::map<db::Engine, Setup> setups;

const char *engineName(db::Engine e)
{
    return e == db::Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// What the form runs for "审核通过" after its silent save, and for "取消审核".
bool runEngine(db::Connection &c, AuditDirection direction)
{
    documents::DocumentEngine doc(returnKind(), c);
    doc.open(kNumber);
    const documents::Outcome out = doc.post(direction);
    if (!out.done())
        std::fprintf(stderr, "the engine refused: %s\n", out.text.toUtf8().constData());
    return out.done();
}

// Builds the database with the return saved once (timed), then runs each path inside a transaction
// that is rolled back and compares what they leave.
Setup &setup(db::Engine engine)
{
    Setup &s = setups[engine];
    if (s.database)
        return s;
    s.database = makeDatabase(engine);
    core::FormDM->OpenMainConnection(s.database->params());
    db::Connection &c = *core::FormDM->MainConnection;
    {
        documents::DocumentEngine doc(returnKind(), c);
        fillReturn(doc);
        QElapsedTimer t;
        t.start();
        const documents::Outcome saved = doc.save(documents::SaveMode::Silent);
        if (!saved.done())
            std::fprintf(stderr, "the return was not saved: %s\n", saved.text.toUtf8().constData());
        timings[std::string(engineName(engine)) + "/save"].push_back(t.nsecsElapsed() / 1e6);
    }
    QStringList engineRows, floor;
    {
        db::Transaction outer(c);
        runEngine(c, AuditDirection::Audit);
        engineRows = snapshot(c);
        outer.rollback();
    }
    {
        db::Transaction outer(c);
        floorAudit(c);
        floor = snapshot(c);
        outer.rollback();
    }
    s.identical = !engineRows.isEmpty() && engineRows == floor;
    if (!s.identical) {
        for (int i = 0; i < std::max(engineRows.size(), floor.size()); ++i)
            if (engineRows.value(i) != floor.value(i)) {
                std::fprintf(stderr, "first difference:\n  engine %s\n  floor  %s\n", engineRows.value(i).toUtf8().constData(),
                             floor.value(i).toUtf8().constData());
                break;
            }
    }
    std::printf("%s: the engine and the floor leave %s rows (%lld compared)\n", engineName(engine),
                s.identical ? "identical" : "DIFFERENT", static_cast<long long>(engineRows.size()));
    return s;
}

enum class Path { Audit, Cancel, Floor };

void run(benchmark::State &state, db::Engine engine, Path path)
{
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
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
    std::vector<double> &ms = timings[std::string(engineName(engine)) + "/" + names[int(path)]];
    for (auto _ : state) {
        QElapsedTimer t;
        if (path == Path::Cancel)
            runEngine(c, AuditDirection::Audit);
        t.start();
        bool ok = true;
        switch (path) {
        case Path::Audit: ok = runEngine(c, AuditDirection::Audit); break;
        case Path::Cancel: ok = runEngine(c, AuditDirection::Cancel); break;
        case Path::Floor: floorAudit(c); break;
        }
        const double elapsed = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
        if (!ok)
            state.SkipWithError("the engine refused");
        // Back to the saved, unaudited return.
        if (path != Path::Cancel)
            runEngine(c, AuditDirection::Cancel);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    prepareSession();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const struct
        {
            Path path;
            const char *name;
        } paths[] = {{Path::Audit, "audit"}, {Path::Cancel, "cancel"}, {Path::Floor, "floor"}};
        for (const auto &p : paths) {
            const std::string name = std::string(engineName(engine)) + "/purchase return 200 lines/" + p.name;
            const Path path = p.path;
            benchmark::RegisterBenchmark(name.c_str(), [engine, path](benchmark::State &state) { run(state, engine, path); })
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
        if (timings[e + "/floor"].empty())
            continue;
        const double a = median(timings[e + "/audit"]), f = median(timings[e + "/floor"]);
        std::printf("%s: silent save %.1f ms; cancel %.1f ms\n", e.c_str(), median(timings[e + "/save"]),
                    median(timings[e + "/cancel"]));
        std::printf("%s: return audit ratio %.2f (engine %.1f ms, floor %.1f ms)\n", e.c_str(), f > 0 ? a / f : 0, a, f);
    }
    dm.CloseMainConnection();
    setups.clear();
    core::FormDM = nullptr;
    return 0;
}
