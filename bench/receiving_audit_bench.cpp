// The receiving note's audit and cancel through the audit worker, per engine, for a saved note of
// 200 lines into a stock table of 300 000 rows: 100 lines to stock rows that exist, 100 to keys
// never posted, 20 supervised lines with 5 codes each. The floor runs, in one transaction and
// prepared once, what the audit needs at the least: per line one locked read and one write of the
// stock row and one update of the drug row, then the codes, the supplier and the header. Both
// paths must leave identical rows; then both times and their ratio are printed ("audit ratio").
// The first (silent) save of the note is timed on its own.
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "purchasing/receiving_audit.h"
#include "platform/db/connection.h"
#include "schema/build.h"
#include "testing/database.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace lumora;
using purchasing::AuditDirection;

namespace {

constexpr int kStockRows = 300000;
constexpr int kExisting = 100;
constexpr int kFresh = 100;
constexpr int kSupervised = 20;
constexpr int kCodesPerLine = 5;
const QString kNumber = QStringLiteral("2612210000010001");

QString series(db::Engine engine, int count, const QString &select)
{
    if (engine == db::Engine::SQLite)
        return QStringLiteral("with recursive s(n) as (select 1 union all select n+1 from s where n<%1) %2 from s")
            .arg(count)
            .arg(select);
    return QStringLiteral("%2 from generate_series(1,%1) as s(n)").arg(count).arg(select);
}

QString padded(db::Engine engine, const QString &expr, int width)
{
    if (engine == db::Engine::SQLite)
        return QStringLiteral("printf('%0") + QString::number(width) + QStringLiteral("d',") + expr + QLatin1Char(')');
    return QStringLiteral("lpad(cast(%1 as text),%2,'0')").arg(expr).arg(width);
}

QString drugCode(int line)
{
    // Lines 1..100 go to stock rows of D000001.., the rest to drugs without stock.
    return line <= kExisting ? QStringLiteral("D%1").arg(line, 6, 10, QLatin1Char('0'))
                             : QStringLiteral("N%1").arg(line - kExisting, 6, 10, QLatin1Char('0'));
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

struct Note
{
    db::Dataset header, lines, settlement, codes;
    purchasing::ReceivingNoteData data{header, lines, settlement, codes};
};

// The note as the form holds it before its first save.
void fillNote(Note &note, db::Connection &c)
{
    purchasing::OpenReceivingNote(c, note.data, kNumber);
    db::Dataset &h = note.header;
    h.Append();
    const QVariantMap header{{"ID", kNumber},  {"RQ", QDateTime(QDate(2026, 12, 21), QTime(0, 0))},
                             {"DWBM", "G01"},  {"DWMC", "康宁医药"}, {"BMBM", "01"},     {"BMMC", "总部"},
                             {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"JSFSBM", "1"},    {"JSFSMC", "现金"},
                             {"ZDR", "管理员"}, {"SH", "F"},         {"ZDZK", 100},      {"FKQX", 30},
                             {"TJE", 0},       {"XJS", 0}};
    for (auto it = header.cbegin(); it != header.cend(); ++it)
        h.FieldByName(it.key()).SetValue(it.value());
    h.Post();
    for (int line = 1; line <= kExisting + kFresh; ++line) {
        note.lines.Append();
        const double price = 2.5 + (line % 7) * 0.1;
        const double amount = core::roundHalfAway(10 * price, 2);
        const bool supervised = line % ((kExisting + kFresh) / kSupervised) == 0;
        const QString uid = supervised ? QStringLiteral("U%1").arg(line, 6, 10, QLatin1Char('0')) : QString();
        const QVariantMap values{{"ID", kNumber},          {"XH", line},        {"NB", line},
                                 {"YPBM", drugCode(line)}, {"YPMC", "测试药品"}, {"SCPH", ""},
                                 {"CB", "M"},              {"YXQX", 0},         {"SL", 10},
                                 {"YJ", price},            {"YJ_HS", price},    {"ZK", 100},
                                 {"DJ", price},            {"DJ_HS", price},    {"JE", amount},
                                 {"RT", 0},                {"SE", 0},           {"HJ", amount},
                                 {"CKBM", "0101"},         {"CKMC", "主仓库"},   {"HWBH", "A-01"},
                                 {"JG", supervised ? "T" : "F"}, {"UID", uid}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            note.lines.FieldByName(it.key()).SetValue(it.value());
        note.lines.Post();
        for (int k = 0; supervised && k < kCodesPerLine; ++k) {
            note.codes.Append();
            const QVariantMap code{{"DJLX", "RKD"}, {"DJID", kNumber}, {"BMBM", "01"}, {"YPBM", drugCode(line)},
                                   {"SCPH", ""}, {"UID", uid},
                                   {"CODE", QStringLiteral("8%1").arg(line * 10 + k, 19, 10, QLatin1Char('0'))},
                                   {"ZT", 1}, {"SH", "F"}, {"Upload", 0}};
            for (auto it = code.cbegin(); it != code.cend(); ++it)
                note.codes.FieldByName(it.key()).SetValue(it.value());
            note.codes.Post();
        }
    }
    note.settlement.Append();
    note.settlement.FieldByName(QStringLiteral("ID")).SetAsString(kNumber);
    note.settlement.FieldByName(QStringLiteral("XH")).SetAsInteger(1);
    note.settlement.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("1"));
    note.settlement.Post();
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
        for (int line = 1; line <= kExisting + kFresh; ++line)
            drug.exec({drugCode(line), QStringLiteral("测试药品"), QStringLiteral("M"), 0, QStringLiteral("T"), 2, 2,
                       3, 4, 3.5});
    }
    // 300 000 stock rows of the department's warehouse, one batch each; the note's first 100
    // drugs among them.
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
    db::Transaction tx(c);
    PreparedStatement header(c, QStringLiteral("update RKD_ZB set SH=?,SHR=? where ID=? and SH=?"));
    if (header.exec({QStringLiteral("T"), op, kNumber, QStringLiteral("F")}) != 1)
        throw db::DbError(QStringLiteral("already audited"));
    QSqlQuery h = c.query(QStringLiteral("select DWBM,DWMC,RQ,WJS from RKD_ZB where ID=?"), {kNumber});
    h.next();
    const QVariant dwbm = h.value(0), dwmc = h.value(1), rq = db::convert::toDateTime(h.value(2));
    const double wjs = db::convert::toFloat(h.value(3));
    h.finish();
    QSqlQuery lines = c.query(QStringLiteral("select CKBM,CKMC,YPBM,SCPH,SL,JE,SCRQ,YXQX,YXQZ,HWBH,BZ,DJ "
                                             "from RKD_MX where ID=? order by NB"),
                              {kNumber});
    struct Line
    {
        QVariantList v;
    };
    std::vector<Line> all;
    while (lines.next()) {
        Line l;
        for (int i = 0; i < 12; ++i)
            l.v << lines.value(i);
        all.push_back(l);
    }
    lines.finish();

    PreparedStatement read(c, QStringLiteral("select KCSL,KYSL,KCJE from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? "
                                             "and SCPH=?")
                                  + c.dialect().forUpdate());
    PreparedStatement update(c, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?,DWBM=?,DWMC=?,RKRQ=?,"
                                               "YHRQ=?,SCRQ=?,YXQX=?,YXQZ=?,HWBH=?,BZ=? where BMBM=? and CKBM=? "
                                               "and YPBM=? and SCPH=?"));
    PreparedStatement insert(c, QStringLiteral("insert into KC_KCDTB (KCSL,KYSL,KCJE,CBJJ,DWBM,DWMC,RKRQ,YHRQ,SCRQ,"
                                               "YXQX,YXQZ,HWBH,BZ,BMBM,CKBM,YPBM,SCPH,CKMC,YDSL,JCSL,JRSL,ZT) "
                                               "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,0,0,0,0)"));
    PreparedStatement drug(c, QStringLiteral("update BM_YP set GZJ=?,JJ=?,GHSBM=?,GHSMC=? where BM=?"));
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const QVariantList &v = it->v;
        // A line without a batch posts to the key with the empty batch, never null.
        const QString batch = db::convert::toText(v[3]);
        const QVariantList key{QStringLiteral("01"), v[0], v[2], batch.isNull() ? QString::fromLatin1("") : batch};
        const double sl = db::convert::toFloat(v[4]), je = db::convert::toFloat(v[5]);
        read.exec(key);
        double kcsl = 0, kysl = 0, kcje = 0;
        const bool found = read.result().next();
        if (found) {
            kcsl = db::convert::toFloat(read.result().value(0));
            kysl = db::convert::toFloat(read.result().value(1));
            kcje = db::convert::toFloat(read.result().value(2));
        }
        read.result().finish();
        kcsl = core::roundHalfAway(kcsl + sl, 4);
        kysl = core::roundHalfAway(kysl + sl, 4);
        kcje = core::roundHalfAway(kcje + je, 4);
        const double cbjj = core::RoundValue(std::min(st.PriceDecimals, 4), QString(), kcje / kcsl);
        QVariantList values{kcsl, kysl, kcje, cbjj, dwbm, dwmc, rq, rq, v[6], v[7], v[8], v[9], v[10]};
        values += key;
        if (found) {
            update.exec(values);
        } else {
            values << v[1];
            insert.exec(values);
        }
        drug.exec({v[11], v[11], dwbm, dwmc, v[2]});
    }
    c.execute(QStringLiteral("update JG_JGDTB set SH=? where DJLX=? and DJID=?"),
              {QStringLiteral("T"), QStringLiteral("RKD"), kNumber});
    QSqlQuery s = c.query(QStringLiteral("select YINFYE,YINSYE,YUSYE,YUFYE from BM_WLDW where BM=?") + c.dialect().forUpdate(),
                          {dwbm});
    s.next();
    const double yinfye = core::RoundMoney(QString(), db::convert::toFloat(s.value(0)) + wjs);
    const double wlye = core::RoundMoney(QString(), db::convert::toFloat(s.value(1)) - db::convert::toFloat(s.value(2))
                                                        - yinfye + db::convert::toFloat(s.value(3)));
    s.finish();
    c.execute(QStringLiteral("update BM_WLDW set YINFYE=?,WLYE=? where BM=?"), {yinfye, wlye, dwbm});
    tx.commit();
}

// ---- comparing the two paths -------------------------------------------------------------------

QStringList snapshot(db::Connection &c)
{
    const QString drugs = QStringLiteral(" in (select YPBM from RKD_MX where ID=?)");
    const QString queries[] = {
        QStringLiteral("select BMBM,CKBM,YPBM,SCPH,CKMC,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,DWBM,DWMC,RKRQ,YHRQ,SCRQ,"
                       "YXQX,YXQZ,HWBH,BZ,ZT from KC_KCDTB where YPBM")
            + drugs + QStringLiteral(" order by YPBM,SCPH"),
        QStringLiteral("select BM,YXQX,GZJ,JJ,GHSBM,GHSMC,PFJ,LSJ,HYJ,P1,P2,P3,P4,P5 from BM_YP where BM") + drugs
            + QStringLiteral(" order by BM"),
        QStringLiteral("select CODE,SH from JG_JGDTB where DJID=? order by CODE"),
        QStringLiteral("select BM,YINFYE,WLYE from BM_WLDW where BM in (select DWBM from RKD_ZB where ID=?)"),
        QStringLiteral("select ID,SH,SHR from RKD_ZB where ID=?"),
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

void cleanFreshKeys(db::Connection &c)
{
    c.execute(QStringLiteral("delete from KC_KCDTB where YPBM like ?"), {QStringLiteral("N%")});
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

AuditDirection audit = AuditDirection::Audit;
AuditDirection cancel = AuditDirection::Cancel;

bool runWorker(db::Connection &c, AuditDirection direction)
{
    const purchasing::DocumentState loaded{direction == AuditDirection::Audit ? QStringLiteral("F") : QStringLiteral("T"),
                                           {}};
    const purchasing::AuditOutcome out = purchasing::ReceivingAuditWorker(c).run(direction, kNumber, loaded, {});
    if (!out.done)
        std::fprintf(stderr, "worker refused: %s\n", out.refusal.toUtf8().constData());
    return out.done;
}

// Builds the database with the note saved once (timed), then runs each path inside a transaction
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
        Note note;
        fillNote(note, c);
        purchasing::ReceivingNote saver(c, note.data);
        saver.setNew(true);
        QElapsedTimer t;
        t.start();
        if (!saver.save(nullptr, purchasing::SaveMode::Silent))
            std::fprintf(stderr, "the note was not saved\n");
        timings[std::string(engineName(engine)) + "/save"].push_back(t.nsecsElapsed() / 1e6);
    }
    QStringList worker, floor;
    {
        db::Transaction outer(c);
        runWorker(c, audit);
        worker = snapshot(c);
        outer.rollback();
    }
    {
        db::Transaction outer(c);
        floorAudit(c);
        floor = snapshot(c);
        outer.rollback();
    }
    s.identical = !worker.isEmpty() && worker == floor;
    if (!s.identical) {
        for (int i = 0; i < std::max(worker.size(), floor.size()); ++i)
            if (worker.value(i) != floor.value(i)) {
                std::fprintf(stderr, "first difference:\n  worker %s\n  floor  %s\n", worker.value(i).toUtf8().constData(),
                             floor.value(i).toUtf8().constData());
                break;
            }
    }
    std::printf("%s: the worker and the floor leave %s rows (%lld compared)\n", engineName(engine),
                s.identical ? "identical" : "DIFFERENT", static_cast<long long>(worker.size()));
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
            runWorker(c, audit);
        t.start();
        bool ok = true;
        switch (path) {
        case Path::Audit: ok = runWorker(c, audit); break;
        case Path::Cancel: ok = runWorker(c, cancel); break;
        case Path::Floor: floorAudit(c); break;
        }
        const double elapsed = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
        if (!ok)
            state.SkipWithError("the worker refused");
        // Back to the saved, unaudited note with the fresh keys unposted.
        if (path != Path::Cancel)
            runWorker(c, cancel);
        cleanFreshKeys(c);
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
            const std::string name = std::string(engineName(engine)) + "/receiving note 200 lines/" + p.name;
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
        std::printf("%s: audit ratio %.2f (worker %.1f ms, floor %.1f ms)\n", e.c_str(), f > 0 ? a / f : 0, a, f);
    }
    dm.CloseMainConnection();
    setups.clear();
    core::FormDM = nullptr;
    return 0;
}
