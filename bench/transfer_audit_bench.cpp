// The transfer's audit and cancel without the receipt, through the document engine the form runs,
// per database engine, for a saved transfer of 200 lines out of a stock table of 300 000 rows: 100
// lines go to receiving rows that exist, 100 to new keys, 20 supervised lines carry 5 codes each.
// The floor runs, in one transaction and prepared once, what the audit needs at the least: the
// header's state change, the missing receiving rows created and every row of both sides read for
// update in one ordered statement, then per line one write of each row, then the codes and their
// receiving copies and the header; the set-based floor writes each side's rows in one update and
// the copies in one insert. Every path must leave identical rows; then the times and ratios are
// printed ("transfer audit ratio").
// Besides, "全部调拨(&V)" of a warehouse of 10 000 available batches through the transfer form
// offscreen (the fill lives in the form), then the form's save of the 10 000 lines.
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "forms/documents/locks.h"
#include "inventory/transfer/transfer_hooks.h"
#include "inventory/transfer/transfer_form.h"
#include "inventory/transfer/transfer_kind.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/set_floor.h"
#include "bench/transfer_bench_data.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

using namespace lumora;
using namespace lumora::bench::transfer;

namespace {

// ---- the floor ----------------------------------------------------------------------------------

// Per line one write of each side's row and per code one insert of its copy, or, set-based, each
// side's rows written by one update and the copies by one insert.
void floorPost(db::Connection &c, bool setBased)
{
    using db::PreparedStatement;
    const QString op = core::Session().OperatorName;
    db::Transaction tx(c);
    // The condition on SH makes this both the check and the claim: a transfer already audited
    // matches no row, the count isn't 1, and the throw comes before any stock is touched.
    if (c.execute(QStringLiteral("update DBD_ZB set SH=?,SHR=? where ID=? and SH=?"),
                  {QStringLiteral("T"), op, kNumber, QStringLiteral("F")})
        != 1)
        throw db::DbError(QStringLiteral("already audited"));
    // The header's date is used three times below: as RKRQ of the receiving rows and as QRRQ and
    // YSRQ of the header. The row exists, since the update above has just changed it.
    QSqlQuery h = c.query(QStringLiteral("select RQ from DBD_ZB where ID=?"), {kNumber});
    h.next();
    const QVariant rq = h.value(0);
    h.finish();
    struct Line
    {
        QVariantList v; // YPBM, SCPH, SL, JE, DBCB, SCRQ, YXQX, YXQZ, DWBM, DWMC
        // The stock row the line takes from and the one it adds to; they differ in department and
        // warehouse and share drug and batch.
        Key out, in;
    };
    std::vector<Line> all;
    QSqlQuery lines = c.query(QStringLiteral("select YPBM,SCPH,SL,JE,DBCB,SCRQ,YXQX,YXQZ,DWBM,DWMC from DBD_MX "
                                             "where ID=? order by NB"),
                              {kNumber});
    while (lines.next()) {
        Line l;
        // The loop keeps the select's column order, and the indexes into v below rely on it: v[2]
        // is SL, v[3] JE, v[4] DBCB. A column added in the middle shifts them all.
        for (int i = 0; i < 10; ++i)
            l.v << lines.value(i);
        const QString drug = db::convert::toText(l.v[0]);
        // A key holds the empty batch, never null.
        const QString read = db::convert::toText(l.v[1]), batch = read.isNull() ? QString::fromLatin1("") : read;
        l.out = {QStringLiteral("01"), QStringLiteral("0101"), drug, batch};
        l.in = {QStringLiteral("02"), QStringLiteral("0201"), drug, batch};
        all.push_back(l);
    }
    lines.finish();

    // The missing receiving rows, then every row of both sides locked in key order.
    std::vector<Key> keys;
    // Each line contributes two keys, so 200 lines give 400 before sorting.
    for (const Line &l : all)
        keys.push_back(l.out), keys.push_back(l.in);
    sortKeys(keys);
    // Has to come before the figures are read and the rows are written: an update of a missing row
    // changes nothing and raises no error, so the received quantity would be lost.
    insertMissingReceivingRows(c, keys);
    // Per key the current KCSL, KYSL and KCJE, in that order. From here on the map is the working
    // copy, and the table is only written, not read again.
    std::map<QString, std::array<double, 3>> figures = lockedFigures(c, keys);

    PreparedStatement sending(c, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?,SCRQ=?,YXQX=?,YXQZ=? "
                                                "where BMBM=? and CKBM=? and YPBM=? and SCPH=?"));
    // Unlike the sending side, this also writes the unit columns DWBM and DWMC and the date RKRQ,
    // which is why the two sides need separate statements.
    PreparedStatement receiving(c, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?,DWBM=?,DWMC=?,RKRQ=?,"
                                                  "SCRQ=?,YXQX=?,YXQZ=? where BMBM=? and CKBM=? and YPBM=? and SCPH=?"));
    // Caps the decimals of the unit cost at 4: a setting of 2 stays 2, a setting of 6 becomes 4.
    const int decimals = std::min(core::Settings().PriceDecimals, 4);
    // Adds one movement to the key's running figures and returns what to write. The figures are
    // changed by reference, so a second line with the same key continues from the first one's
    // result. A row with 10, 10 and 20 that gives up 4 worth 8 becomes 6, 6 and 12, with a unit
    // cost of 12 / 6 = 2.
    auto move = [&](const Key &k, double quantity, double value) {
        std::array<double, 3> &f = figures[keyText(k)];
        f[0] = core::roundHalfAway(f[0] + quantity, 4);
        f[1] = core::roundHalfAway(f[1] + quantity, 4);
        f[2] = core::roundHalfAway(f[2] + value, 4);
        return std::array<double, 4>{f[0], f[1], f[2], core::RoundValue(decimals, QString(), f[2] / f[0])};
    };
    std::map<QString, bench::Row> sent, received; // set-based: the last write of each key
    // Walks from the last line to the first. Where lines share a stock row, the line with the
    // lowest NB is written last, so its dates and units are the ones that remain. Walking forwards
    // would leave those of the highest NB.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const QVariantList &v = it->v;
        const double sl = db::convert::toFloat(v[2]);
        // The two sides move the same quantity at different values: the sender loses DBCB, the
        // receiver gains JE.
        const auto out = move(it->out, -sl, -db::convert::toFloat(v[4]));
        const auto in = move(it->in, sl, db::convert::toFloat(v[3]));
        if (setBased) {
            // Assignment replaces an earlier entry of the same key. Nothing is lost, because the
            // figures are running totals: the last entry already includes the earlier lines. Key
            // columns come first here, then the values, in the order of the column lists passed to
            // UpdateRows.
            sent[keyText(it->out)] = {it->out[0], it->out[1], it->out[2], it->out[3], out[0], out[1], out[2], out[3],
                                      v[5], v[6], v[7]};
            received[keyText(it->in)] = {it->in[0], it->in[1], it->in[2], it->in[3], in[0], in[1], in[2], in[3],
                                         v[8], v[9], rq, v[5], v[6], v[7]};
            continue;
        }
        // Here the values come first and the key last, following the placeholders in the prepared
        // statement.
        sending.exec({out[0], out[1], out[2], out[3], v[5], v[6], v[7], it->out[0], it->out[1], it->out[2], it->out[3]});
        receiving.exec({in[0], in[1], in[2], in[3], v[8], v[9], rq, v[5], v[6], v[7], it->in[0], it->in[1], it->in[2],
                        it->in[3]});
    }
    // Each side gets its own update because their rows differ in width: seven value columns for
    // the sender, ten for the receiver.
    if (setBased) {
        const QStringList stockKey{QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("YPBM"),
                                   QStringLiteral("SCPH")};
        bench::Rows rows;
        for (auto &r : sent)
            rows.push_back(r.second);
        bench::UpdateRows(c, QStringLiteral("KC_KCDTB"), stockKey,
                          QStringLiteral("KCSL,KYSL,KCJE,CBJJ,SCRQ,YXQX,YXQZ").split(QLatin1Char(',')), rows);
        rows.clear();
        for (auto &r : received)
            rows.push_back(r.second);
        bench::UpdateRows(c, QStringLiteral("KC_KCDTB"), stockKey,
                          QStringLiteral("KCSL,KYSL,KCJE,CBJJ,DWBM,DWMC,RKRQ,SCRQ,YXQX,YXQZ").split(QLatin1Char(',')),
                          rows);
    }
    // Marks the sending codes as audited. The copies inserted below carry 'T' from the start, so
    // they need no such update.
    c.execute(QStringLiteral("update JG_JGDTB set SH=? where DJLX=? and DJID=?"),
              {QStringLiteral("T"), QStringLiteral("DCD"), kNumber});
    {
        struct Code
        {
            QVariant ypbm, scph, uid, code, sj, czy;
        };
        std::vector<Code> codes;
        // The codes are read completely and the query is finished before the first insert, because
        // the copies go into the table being read.
        QSqlQuery q = c.query(QStringLiteral("select YPBM,SCPH,UID,CODE,SJ,CZY from JG_JGDTB where DJLX=? and DJID=?"),
                              {QStringLiteral("DCD"), kNumber});
        while (q.next())
            codes.push_back({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5)});
        q.finish();
        // Document type, department, ZT and SH are the same for each copy and stand in the text,
        // which leaves seven placeholders for values.
        PreparedStatement copy(c, QStringLiteral("insert into JG_JGDTB (DJLX,DJID,BMBM,YPBM,SCPH,UID,CODE,ZT,SH,SJ,CZY) "
                                                 "values ('DRD',?,'02',?,?,?,?,1,'T',?,?)"));
        bench::Rows copies;
        for (const Code &k : codes) {
            // The copy's time is the original's plus 3600 seconds, so a code scanned at 08:00 is
            // copied with 09:00.
            const QVariantList values{kNumber, k.ypbm, k.scph, k.uid, k.code, db::convert::toDateTime(k.sj).addSecs(3600),
                                      k.czy};
            // Builds the full eleven columns by fitting the constants between slices of values:
            // the type, the number from position 0, the department, positions 1 to 4 from drug to
            // code, then ZT and SH, and the time and operator from position 5 on.
            if (setBased)
                copies.push_back(QVariantList{QStringLiteral("DRD")} + values.mid(0, 1) + QVariantList{QStringLiteral("02")}
                                 + values.mid(1, 4) + QVariantList{1, QStringLiteral("T")} + values.mid(5));
            else
                copy.exec(values);
        }
        // Reached in both modes; when the copies were inserted one by one, the list is empty here.
        bench::InsertRows(c, QStringLiteral("JG_JGDTB"),
                          QStringLiteral("DJLX,DJID,BMBM,YPBM,SCPH,UID,CODE,ZT,SH,SJ,CZY").split(QLatin1Char(',')), copies);
    }
    // Without the receipt step, the audit itself also sets QR and YS, with the auditing operator
    // as the person for both.
    c.execute(QStringLiteral("update DBD_ZB set QR=?,YS=?,QRR=?,YSR=?,QRRQ=?,YSRQ=? where ID=?"),
              {QStringLiteral("T"), QStringLiteral("T"), op, op, rq, rq, kNumber});
    // State, stock, codes and header become visible together; an exception earlier in the function
    // skips this commit.
    tx.commit();
}

// The setting is switched off after the shared preparation, so it holds whatever that preparation
// sets. It decides that the audit moves the goods on both sides at once.
void prepareSession()
{
    bench::PrepareAuditSession();
    core::Settings().TransferNeedsReceipt = false;
}

// ---- the whole warehouse ------------------------------------------------------------------------

constexpr int kWholeDrugs = 2000;
// 2000 drugs with 5 batches make the 10 000 stock rows, and the same product is the number of
// lines wholeWarehouse expects to find saved.
constexpr int kBatchesPerDrug = 5;

// Builds the stock of warehouse 0101 in one transaction and gives 0201 none, so a transfer between
// them starts with an empty receiving side. Each batch holds 10 pieces at cost 2, hence the value
// of 20, all of it available.
std::unique_ptr<lumora::testing::TestDatabase> makeWarehouse(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    bench::InsertDepartmentAndSupplier(c);
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values ('02','二店','*','门店','T')"));
    c.execute(QStringLiteral("insert into BM_CK (BM,MC,BMBM,QY_FLAG) values ('0101','主仓库','01','T')"));
    c.execute(QStringLiteral("insert into BM_CK (BM,MC,BMBM,QY_FLAG) values ('0201','二店仓库','02','T')"));
    db::PreparedStatement drug(c, QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,YXQX,JXQX,JG_FLAG,QY_FLAG,JJ,LSJ,MJSL) "
                                                 "values (?,?,'A',730,0,'F','T',2,2.5,1)"));
    db::PreparedStatement batch(
        c, QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT,SCRQ,YXQZ) "
                          "values ('01','0101','主仓库',?,?,10,0,0,0,10,20,2,0,?,?)"));
    for (int d = 1; d <= kWholeDrugs; ++d) {
        // Pads the number to five digits, so drug 7 becomes W00007.
        const QString code = QStringLiteral("W%1").arg(d, 5, 10, QLatin1Char('0'));
        drug.exec({code, QStringLiteral("测试药品%1").arg(d)});
        // The batch number also serves as the day: P3 is dated 2026-01-03 and expires on
        // 2028-01-03, so the batches of a drug differ in date as well as in number.
        for (int b = 1; b <= kBatchesPerDrug; ++b)
            batch.exec({code, QStringLiteral("P%1").arg(b), QDateTime(QDate(2026, 1, b), QTime(0, 0)),
                        QDateTime(QDate(2028, 1, b), QTime(0, 0))});
    }
    tx.commit();
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// Kept outside the benchmark function, so entering it again for the same engine reuses the filled
// database. reportWholeWarehouse releases them.
std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> warehouses;
std::map<std::string, std::vector<double>> wholeTimes; // ms per run, by engine and step

void wholeWarehouse(benchmark::State &state, db::Engine engine)
{
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    // Static because DefaultIni is created only once and goes on naming a file in this folder
    // after the function has returned.
    static QTemporaryDir folder;
    std::unique_ptr<lumora::testing::TestDatabase> &database = warehouses[engine];
    if (!database)
        database = makeWarehouse(engine);
    // Both engines share the one main connection, so each run first points it at its own database.
    core::FormDM->OpenMainConnection(database->params());
    if (!core::FormDM->DefaultIni)
        core::FormDM->DefaultIni = std::make_unique<ini::IniFile>(folder.filePath(QStringLiteral("Default.ini")));
    db::Connection &c = *core::FormDM->MainConnection;
    const std::string e = std::string(bench::EngineName(engine)) + "/";
    for (auto _ : state) {
        // Each iteration gets a new form. Creating it and filling in the header happen before the
        // timer starts, so only the fill and the save are measured.
        inventory::TFormKC_DBD form;
        form.tbADDClick();
        for (const auto &[column, value] : {std::pair{"DCBMBM", "01"}, {"DCCKBM", "0101"}, {"DRBMBM", "02"},
                                            {"DRCKBM", "0201"}, {"JBRBM", "0000"}, {"JBRMC", "管理员"}})
            form.SQL_ZB.FieldByName(QLatin1String(column)).SetAsString(QString::fromUtf8(value));
        QElapsedTimer t;
        t.start();
        form.btALLClick();
        const double fill = t.nsecsElapsed() / 1e6;
        t.restart();
        const bool saved = form.Save(documents::SaveMode::Silent);
        const double save = t.nsecsElapsed() / 1e6;
        // The benchmark's own time is the sum of both steps; the two parts are kept apart in
        // wholeTimes for the printed line.
        state.SetIterationTime((fill + save) / 1000);
        wholeTimes[e + "fill"].push_back(fill);
        wholeTimes[e + "save"].push_back(save);
        const QString number = form.SQL_ZB.FieldByName(QStringLiteral("ID")).AsString();
        const int stored = c.scalar(QStringLiteral("select count(*) from DBD_MX where ID=?"), {number}).toInt();
        // A successful save isn't enough: the number of stored lines must match too, or a fill
        // that left batches out would count as a fast run.
        if (!saved || stored != kWholeDrugs * kBatchesPerDrug) {
            state.SkipWithError("the whole warehouse was not saved");
            break;
        }
        // The next run starts from the same tables.
        c.execute(QStringLiteral("delete from DBD_MX where ID=?"), {number});
        c.execute(QStringLiteral("delete from DBD_ZB where ID=?"), {number});
    }
}

// The engine is captured by value because the lambda runs long after the loop variable is gone.
void registerWholeWarehouse()
{
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const std::string name = std::string(bench::EngineName(engine)) + "/whole warehouse 10000 batches/fill and save";
        benchmark::RegisterBenchmark(name.c_str(), [engine](benchmark::State &state) { wholeWarehouse(state, engine); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
    }
}

void reportWholeWarehouse()
{
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const std::string e = std::string(bench::EngineName(engine)) + "/";
        // operator[] creates an empty list for an engine that never ran, and the empty list is
        // what skips it.
        if (wholeTimes[e + "fill"].empty())
            continue;
        std::printf("%s: whole-warehouse transfer: %.0f ms (fill) + %.0f ms (save)\n", bench::EngineName(engine),
                    bench::Median(wholeTimes[e + "fill"]), bench::Median(wholeTimes[e + "save"]));
    }
    // The main connection may still be open on one of these databases, so it is closed before they
    // are destroyed.
    core::FormDM->CloseMainConnection();
    warehouses.clear();
}

} // namespace

int main(int argc, char **argv)
{
    // Both floors are floorPost with a different flag, so they share the reads and the arithmetic
    // and differ only in how rows and copies are written. Designated initializers must follow the
    // order in which the members are declared, so a new entry can't go just anywhere.
    return bench::AuditBench({.title = "transfer 200 lines",
                              .document = "transfer",
                              .ratioLabel = "transfer audit ratio",
                              .kind = inventory::TransferKind,
                              .number = kNumber,
                              .prepareSession = prepareSession,
                              .makeDatabase = makeDatabase,
                              .fill = fillTransfer,
                              .floorAudit = [](db::Connection &c) { floorPost(c, false); },
                              .snapshot = snapshot,
                              .afterRun = dropCreatedRows,
                              .registerMore = registerWholeWarehouse,
                              .reportMore = reportWholeWarehouse,
                              .setFloorAudit = [](db::Connection &c) { floorPost(c, true); }})
        .main(argc, argv);
}
