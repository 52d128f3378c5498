// The acceptance of a received transfer and its cancel, under the receipt setting, through the
// window-free actions the acceptance window runs, per database engine, for the 200-line transfer of
// the audit benchmark. The floor runs, in one transaction and prepared once, what the acceptance
// needs at the least: the conditional change of YS, the missing receiving rows created and every
// receiving row read for update in one ordered statement, then per line one write of the row, then
// the codes' receiving copies; the set-based floor writes the rows in one update and the copies
// in one insert. Every path must leave identical rows; then the times, ratios and statements sent
// are printed ("acceptance ratio").
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "forms/documents/locks.h"
#include "inventory/transfer/transfer_hooks.h"
#include "inventory/transfer/transfer_kind.h"
#include "platform/db/connection.h"

#include "bench/audit_bench.h"
#include "bench/set_floor.h"
#include "bench/transfer_bench_data.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace lumora;
using namespace lumora::bench::transfer;

namespace {

enum class Path { Accept, Cancel, Floor, SetFloor };

const char *pathName(Path p)
{
    switch (p) {
    case Path::Accept: return "acceptance";
    case Path::Cancel: return "cancel";
    case Path::Floor: return "floor";
    case Path::SetFloor: return "set floor";
    }
    return "";
}

// The postings read the receipt setting from their input, not from Settings(): without it the
// audit receives and accepts the transfer itself.
documents::PostingInput receiptInput()
{
    documents::PostingInput input = bench::AuditInput();
    input.transferNeedsReceipt = true;
    return input;
}

// The acceptance window's action on the transfer as a fresh list shows it.
bool act(db::Connection &c, bool confirm)
{
    db::Dataset header(&c);
    header.SetSQL(QStringLiteral("select * from DBD_ZB where ID=?"));
    header.SetParams({kNumber});
    header.Open();
    const documents::PostingInput input = receiptInput();
    const documents::Outcome out = confirm ? inventory::ConfirmTransferAcceptance(c, input, header, nullptr)
                                           : inventory::CancelTransferAcceptance(c, input, header, nullptr);
    if (!out.done())
        std::fprintf(stderr, "the acceptance refused: %s\n", out.text.toUtf8().constData());
    return out.done();
}

// Per line one write of its receiving row and per code one insert of its copy, or, set-based, the
// rows written by one update and the copies by one insert.
void floorAccept(db::Connection &c, bool setBased = false)
{
    using db::PreparedStatement;
    const QString op = core::Session().OperatorName;
    const QDateTime today(core::Session().CurrentRQ, QTime(0, 0));
    db::Transaction tx(c);
    if (c.execute(QStringLiteral("update DBD_ZB set YS=?,YSR=?,YSRQ=? where ID=? and SH=? and QR=? and YS=?"),
                  {QStringLiteral("T"), op, today, kNumber, QStringLiteral("T"), QStringLiteral("T"), QStringLiteral("F")})
        != 1)
        throw db::DbError(QStringLiteral("not received"));
    QSqlQuery h = c.query(QStringLiteral("select RQ from DBD_ZB where ID=?"), {kNumber});
    h.next();
    const QVariant rq = h.value(0);
    h.finish();
    struct Line
    {
        QVariantList v; // SL, JE, SCRQ, YXQX, YXQZ, DWBM, DWMC
        Key key;
    };
    std::vector<Line> all;
    QSqlQuery lines = c.query(
        QStringLiteral("select YPBM,SCPH,SL,JE,SCRQ,YXQX,YXQZ,DWBM,DWMC from DBD_MX where ID=? order by NB"), {kNumber});
    while (lines.next()) {
        Line l;
        for (int i = 2; i < 9; ++i)
            l.v << lines.value(i);
        const QString read = db::convert::toText(lines.value(1));
        l.key = {QStringLiteral("02"), QStringLiteral("0201"), db::convert::toText(lines.value(0)),
                 read.isNull() ? QString::fromLatin1("") : read};
        all.push_back(l);
    }
    lines.finish();
    std::vector<Key> keys;
    for (const Line &l : all)
        keys.push_back(l.key);
    sortKeys(keys);
    insertMissingReceivingRows(c, keys);
    std::map<QString, std::array<double, 3>> figures = lockedFigures(c, keys);
    PreparedStatement update(c, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?,DWBM=?,DWMC=?,RKRQ=?,"
                                               "SCRQ=?,YXQX=?,YXQZ=? where BMBM=? and CKBM=? and YPBM=? and SCPH=?"));
    const int decimals = std::min(core::Settings().PriceDecimals, 4);
    std::map<QString, bench::Row> written; // set-based: the last write of each key
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const QVariantList &v = it->v;
        std::array<double, 3> &f = figures[keyText(it->key)];
        const double sl = db::convert::toFloat(v[0]);
        f[0] = core::roundHalfAway(f[0] + sl, 4);
        f[1] = core::roundHalfAway(f[1] + sl, 4);
        f[2] = core::roundHalfAway(f[2] + db::convert::toFloat(v[1]), 4);
        const QVariantList values{f[0], f[1], f[2], core::RoundValue(decimals, QString(), f[2] / f[0]), v[5], v[6], rq,
                                  v[2], v[3], v[4]};
        const QVariantList key{it->key[0], it->key[1], it->key[2], it->key[3]};
        if (setBased)
            written[keyText(it->key)] = key + values;
        else
            update.exec(values + key);
    }
    if (setBased) {
        bench::Rows rows;
        for (auto &w : written)
            rows.push_back(w.second);
        bench::UpdateRows(c, QStringLiteral("KC_KCDTB"),
                          {QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("YPBM"), QStringLiteral("SCPH")},
                          QStringLiteral("KCSL,KYSL,KCJE,CBJJ,DWBM,DWMC,RKRQ,SCRQ,YXQX,YXQZ").split(QLatin1Char(',')),
                          rows);
    }
    {
        struct Code
        {
            QVariant ypbm, scph, uid, code, sj, czy;
        };
        std::vector<Code> codes;
        QSqlQuery q = c.query(QStringLiteral("select YPBM,SCPH,UID,CODE,SJ,CZY from JG_JGDTB where DJLX=? and DJID=?"),
                              {QStringLiteral("DCD"), kNumber});
        while (q.next())
            codes.push_back({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5)});
        q.finish();
        PreparedStatement copy(c, QStringLiteral("insert into JG_JGDTB (DJLX,DJID,BMBM,YPBM,SCPH,UID,CODE,ZT,SH,SJ,CZY) "
                                                 "values ('DRD',?,'02',?,?,?,?,1,'T',?,?)"));
        bench::Rows copies;
        for (const Code &k : codes) {
            const QDateTime sj = db::convert::toDateTime(k.sj).addSecs(3600);
            if (setBased)
                copies.push_back({QStringLiteral("DRD"), kNumber, QStringLiteral("02"), k.ypbm, k.scph, k.uid, k.code, 1,
                                  QStringLiteral("T"), sj, k.czy});
            else
                copy.exec({kNumber, k.ypbm, k.scph, k.uid, k.code, sj, k.czy});
        }
        bench::InsertRows(c, QStringLiteral("JG_JGDTB"),
                          QStringLiteral("DJLX,DJID,BMBM,YPBM,SCPH,UID,CODE,ZT,SH,SJ,CZY").split(QLatin1Char(',')), copies);
    }
    tx.commit();
}

using Setup = bench::ComparedDatabase;

std::map<db::Engine, Setup> setups;
std::map<std::string, std::vector<double>> timings;
std::map<std::string, long long> statements; // of the last run, by engine and path

// The transfer saved, audited (sent) and received; both paths compared in rolled-back transactions.
Setup &setup(db::Engine engine)
{
    Setup &s = setups[engine];
    if (s.database)
        return s;
    s.database = makeDatabase(engine);
    core::FormDM->OpenMainConnection(s.database->params());
    db::Connection &c = *core::FormDM->MainConnection;
    {
        documents::DocumentEngine doc(inventory::TransferKind(), c);
        fillTransfer(doc);
        if (!doc.save(documents::SaveMode::Silent).done()
            || !doc.post(documents::AuditDirection::Audit, receiptInput()).done())
            std::fprintf(stderr, "the transfer was not sent\n");
    }
    {
        db::Dataset header(&c);
        header.SetSQL(QStringLiteral("select * from DBD_ZB where ID=?"));
        header.SetParams({kNumber});
        header.Open();
        const documents::Outcome received = inventory::ConfirmTransferReceipt(c, receiptInput(), header, nullptr, std::nullopt);
        if (!received.done())
            std::fprintf(stderr, "the transfer was not received: %s\n", received.text.toUtf8().constData());
    }
    QStringList engineRows, floor, setFloor;
    {
        db::Transaction outer(c);
        act(c, true);
        engineRows = snapshot(c);
        outer.rollback();
    }
    {
        db::Transaction outer(c);
        floorAccept(c);
        floor = snapshot(c);
        outer.rollback();
    }
    {
        db::Transaction outer(c);
        floorAccept(c, true);
        setFloor = snapshot(c);
        outer.rollback();
    }
    s.identical = bench::ReportSameRowsAsFloor(engine, "acceptance", engineRows, floor);
    s.identical = bench::ReportSameRowsAsFloor(engine, "acceptance (set-based)", engineRows, setFloor) && s.identical;
    return s;
}

void run(benchmark::State &state, db::Engine engine, Path path)
{
    Setup *ready = bench::ComparedSetup(state, engine, setup);
    if (!ready)
        return;
    Setup &s = *ready;
    core::FormDM->OpenMainConnection(s.database->params());
    db::Connection &c = *core::FormDM->MainConnection;
    std::vector<double> &ms = timings[std::string(bench::EngineName(engine)) + "/" + pathName(path)];
    for (auto _ : state) {
        if (path == Path::Cancel)
            act(c, true);
        QElapsedTimer t;
        const db::StatementCounter sent(c);
        t.start();
        bool ok = true;
        switch (path) {
        case Path::Accept: ok = act(c, true); break;
        case Path::Cancel: ok = act(c, false); break;
        case Path::Floor: floorAccept(c); break;
        case Path::SetFloor: floorAccept(c, true); break;
        }
        const double elapsed = t.nsecsElapsed() / 1e6;
        state.counters["statements"] = double(sent.count());
        statements[std::string(bench::EngineName(engine)) + "/" + pathName(path)] = sent.count();
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
        if (!ok)
            state.SkipWithError("the acceptance refused");
        // Back to the received transfer, with new keys again.
        if (path != Path::Cancel)
            act(c, false);
        dropCreatedRows(c);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    bench::PrepareAuditSession();
    core::Settings().TransferNeedsReceipt = true;
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (const Path path : {Path::Accept, Path::Cancel, Path::Floor, Path::SetFloor}) {
            const std::string name = std::string(bench::EngineName(engine)) + "/transfer 200 lines/" + pathName(path);
            benchmark::RegisterBenchmark(name.c_str(), [engine, path](benchmark::State &state) { run(state, engine, path); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(7);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const std::string e = std::string(bench::EngineName(engine)) + "/";
        const double a = bench::Median(timings[e + "acceptance"]), f = bench::Median(timings[e + "floor"]);
        if (f <= 0)
            continue;
        std::printf("%s: acceptance cancel %.1f ms\n", bench::EngineName(engine), bench::Median(timings[e + "cancel"]));
        const double sf = bench::Median(timings[e + "set floor"]);
        std::printf("%s: acceptance ratio %.2f (acceptance %.1f ms, floor %.1f ms); set-based %.2f (%.1f ms); "
                    "statements: acceptance %lld, floor %lld, set-based %lld\n",
                    bench::EngineName(engine), a / f, a, f, sf > 0 ? a / sf : 0, sf, statements[e + "acceptance"],
                    statements[e + "floor"], statements[e + "set floor"]);
    }
    dm.CloseMainConnection();
    setups.clear();
    core::FormDM = nullptr;
    return 0;
}
