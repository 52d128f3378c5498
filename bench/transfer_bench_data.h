/*
 * Builds the database and the document for the transfer benchmarks, reads back the rows a run
 * leaves, and offers SQL steps for a hand-written path to compare with. Nearly everything derives
 * from the line number: drugCode, receivingRowExists and codeOf turn it into keys, so seeded
 * stock, document lines and cleanup agree without sharing a list. makeDatabase comes first,
 * fillTransfer then fills an engine's data sets, snapshot reads the outcome and dropCreatedRows
 * clears part of it for another run. In the SQL steps, keys are sorted, missing rows inserted,
 * then figures read into a map indexed by keyText.
 */
#pragma once
// The saved 200-line transfer both transfer benchmarks run on: from department 01's warehouse of
// 300 000 stock rows to department 02, half of the lines to receiving rows that exist and half to
// new keys, 20 supervised lines with 5 codes each; and the rows both paths are compared on.
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "forms/documents/engine.h"
#include "forms/documents/locks.h"
#include "platform/db/connection.h"
#include "schema/build.h"
#include "testing/database.h"

#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

namespace lumora::bench::transfer {

using bench::padded;
using bench::series;

inline constexpr int kStockRows = 300000;
inline constexpr int kLines = 200;
// Should divide kLines evenly: 200 / 20 marks each tenth line, while 30 would give a step of 6 and
// 33 supervised lines.
inline constexpr int kSupervised = 20;
inline constexpr int kCodesPerLine = 5;
inline const QString kNumber = QStringLiteral("2612210000020001");
inline const QDateTime kDate(QDate(2026, 12, 21), QTime(0, 0));

using bench::padded;
using bench::series;

inline QString drugCode(int line)
{
    return QStringLiteral("D%1").arg(line * 1000, 6, 10, QLatin1Char('0'));
}

// The first half of the lines goes to rows the receiving store has already.
inline bool receivingRowExists(int line)
{
    return line <= kLines / 2;
}

inline QString codeOf(int line, int k)
{
    return QStringLiteral("8%1").arg(line * 10 + k, 19, 10, QLatin1Char('0'));
}

// Posts the header before the lines, and each line before its codes. It calls neither save nor
// audit itself.
inline void fillTransfer(documents::DocumentEngine &doc)
{
    doc.open(kNumber);
    doc.create(kNumber);
    // QR and YS start as F and are among the header columns snapshot reads, so a change to either
    // shows up in the comparison.
    bench::SetValues(doc.header(), {{"RQ", kDate},          {"DCBMBM", "01"},  {"DCBMMC", "总部"},
                                    {"DCCKBM", "0101"},     {"DCCKMC", "主仓库"}, {"DRBMBM", "02"},
                                    {"DRBMMC", "二店"},     {"DRCKBM", "0201"}, {"DRCKMC", "二店仓库"},
                                    {"JBRBM", "0000"},      {"JBRMC", "管理员"}, {"SYJG", "零售价"},
                                    {"QR", "F"},            {"YS", "F"}});
    doc.header().Post();
    for (int line = 1; line <= kLines; ++line) {
        doc.lines().Append();
        const bool supervised = line % (kLines / kSupervised) == 0;
        const QString uid = supervised ? QStringLiteral("U%1").arg(line, 6, 10, QLatin1Char('0')) : QString();
        // The figures fit together: JE 25 is SL 10 times DJ 2.5, CBJJ 2 equals the cost in the
        // seeded stock, and SL stays below the 50 that each sending row holds.
        bench::SetValues(doc.lines(), {{"ID", kNumber},          {"XH", line},         {"NB", line},
                                       {"YPBM", drugCode(line)}, {"YPMC", "测试药品"},  {"SCPH", ""},
                                       {"SCRQ", QDateTime(QDate(2026, 1, 1), QTime(0, 0))},
                                       {"YXQZ", QDateTime(QDate(2028, 1, 1), QTime(0, 0))},
                                       {"CB", "M"},              {"YXQX", 730},        {"JXQX", 0},
                                       {"SL", 10},               {"CBJJ", 2},          {"DJ", 2.5},
                                       {"JE", 25},               {"DWBM", "G01"},      {"DWMC", "康宁医药"},
                                       {"HWBH", "A-01"},         {"JG", supervised ? "T" : "F"}, {"UID", uid},
                                       {"BZQK", "合格"},         {"ZLZK", "合格"},      {"FHJL", "合格"}});
        doc.lines().Post();
        // The supervised test sits in the loop condition, so other lines append no codes; the
        // document ends with 20 * 5 = 100 code rows.
        for (int k = 0; supervised && k < kCodesPerLine; ++k) {
            doc.codes().Append();
            // k is also the minute in SJ, giving 09:00 to 09:04, so kCodesPerLine may not exceed
            // 60 here either.
            bench::SetValues(doc.codes(), {{"DJLX", "DCD"}, {"DJID", kNumber}, {"BMBM", "01"}, {"YPBM", drugCode(line)},
                                           {"SCPH", ""}, {"UID", uid}, {"CODE", codeOf(line, k)}, {"ZT", 2},
                                           {"SH", "F"}, {"SJ", QDateTime(QDate(2026, 12, 21), QTime(9, k))},
                                           {"CZY", "管理员"}, {"Upload", 0}});
            doc.codes().Post();
        }
    }
}

// The returned object owns the connection, so it has to outlive every engine or statement that
// uses it.
inline std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    bench::InsertDepartmentAndSupplier(c);
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values ('02','二店','*','门店','T')"));
    {
        // The block destroys both prepared statements before the bulk insert and the commit. Only
        // the drugs on the document's lines get a BM_YP row here, not all 300 000 stock codes.
        db::PreparedStatement drug(c, QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,YXQX,QY_FLAG,JJ,GZJ,PFJ,LSJ,HYJ) "
                                                     "values (?,?,?,?,?,?,?,?,?,?)"));
        for (int line = 1; line <= kLines; ++line)
            drug.exec({drugCode(line), QStringLiteral("测试药品"), QStringLiteral("M"), 730, QStringLiteral("T"), 2, 2,
                       3, 2.5, 2.4});
        // KCJE 10 is KCSL 5 times CBJJ 2. HWBH is R-1 while the lines carry A-01, so the snapshot
        // shows which of them an existing row ends up with.
        db::PreparedStatement receiving(
            c, QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT,HWBH) "
                              "values ('02','0201','二店仓库',?,'',5,0,0,0,5,10,2,0,'R-1')"));
        for (int line = 1; line <= kLines; ++line)
            if (receivingRowExists(line))
                receiving.exec({drugCode(line)});
    }
    // The database generates the rows itself in one insert from a select, which saves sending 300
    // 000 rows from here. KCJE 100 is KCSL 50 times CBJJ 2.
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT) ")
              + series(engine, kStockRows,
                       QStringLiteral("select '01', '0101', '主仓库', 'D' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(", '', 50, 0, 0, 0, 50, 100, 2, 0")));
    tx.commit();
    // Runs after the commit so the planner's statistics cover the loaded rows; without it, plans
    // could rest on missing figures until autovacuum came round.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// ---- comparing the two paths -------------------------------------------------------------------

inline QStringList snapshot(db::Connection &c)
{
    // Each query takes one parameter, the document number, and those returning several rows are
    // ordered so that two snapshots line up. The stock query does not filter on department, so it
    // covers both the sending and the receiving side.
    const QStringList queries = {
        QStringLiteral("select BMBM,CKBM,YPBM,SCPH,CKMC,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,DWBM,DWMC,RKRQ,YHRQ,SCRQ,"
                       "YXQX,YXQZ,HWBH,BZ,ZT from KC_KCDTB where YPBM in (select YPBM from DBD_MX where ID=?)"
                       " order by BMBM,YPBM,SCPH"),
        QStringLiteral("select DJLX,CODE,BMBM,YPBM,UID,ZT,SH,SJ,CZY from JG_JGDTB where DJID=? order by DJLX,CODE"),
        QStringLiteral("select ID,SH,SHR,QR,YS,QRR,YSR,QRRQ,YSRQ from DBD_ZB where ID=?"),
    };
    return bench::SnapshotRows(c, queries, {kNumber});
}

// The receiving rows the audit created go, so that every run meets new keys again.
inline void dropCreatedRows(db::Connection &c)
{
    QStringList drugs;
    QVariantList params;
    for (int line = kLines / 2 + 1; line <= kLines; ++line) {
        drugs << QStringLiteral("?");
        params << drugCode(line);
    }
    c.execute(QStringLiteral("delete from KC_KCDTB where BMBM='02' and YPBM in (%1)").arg(drugs.join(QLatin1Char(','))),
              params);
}

// ---- the floors' shared steps ---------------------------------------------------------------------

using Key = std::array<QString, 4>; // BMBM, CKBM, YPBM, SCPH

// The separator keeps parts such as "1","23" and "12","3" apart, provided no part contains it.
// lockedFigures uses this text as its map key, so lookups must build it the same way.
inline QString keyText(const Key &k)
{
    return k[0] + QLatin1Char('|') + k[1] + QLatin1Char('|') + k[2] + QLatin1Char('|') + k[3];
}

// In the order the engine locks rows.
inline void sortKeys(std::vector<Key> &keys)
{
    // Compares UTF-8 bytes, since QString's own order works on UTF-16 units and differs for
    // characters beyond the basic plane. The separator counts too: "10|" sorts before "1|" because
    // 0 is a lower byte than the bar.
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return keyText(a).toUtf8() < keyText(b).toUtf8(); });
}

// The receiving side's (department 02) rows that are missing, made empty in one statement.
inline void insertMissingReceivingRows(db::Connection &c, const std::vector<Key> &keys)
{
    QStringList groups;
    QVariantList params;
    for (const Key &k : keys)
        if (k[0] == QLatin1String("02")) {
            groups << QStringLiteral("(?,?,'二店仓库',?,?,0,0,0,0,0,0,0,0)");
            params << k[0] << k[1] << k[2] << k[3];
        }
    // Without any group the statement would have an empty values list, which is not valid SQL.
    if (groups.isEmpty())
        return;
    // Existing rows are skipped and keep their figures, so the full key list can be passed. The
    // conflict clause needs a unique index on exactly these four columns.
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT) "
                             "values %1 on conflict(BMBM,CKBM,YPBM,SCPH) do nothing")
                  .arg(groups.join(QLatin1Char(','))),
              params);
}

// KCSL, KYSL and KCJE of every key's row, read locked a hundred keys at a time.
inline std::map<QString, std::array<double, 3>> lockedFigures(db::Connection &c, const std::vector<Key> &keys)
{
    // Same order as the parts of Key, because the parameters are bound part by part and the first
    // four result columns are joined back into keyText.
    const QStringList keyColumns{QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("YPBM"),
                                 QStringLiteral("SCPH")};
    std::map<QString, std::array<double, 3>> figures;
    // 250 keys would give batches of 100, 100 and 50. Call it inside a transaction that stays open
    // until the rows are updated, since row locks end with it.
    for (size_t from = 0; from < keys.size(); from += 100) {
        const size_t n = std::min<size_t>(100, keys.size() - from);
        QVariantList params;
        for (size_t i = from; i < from + n; ++i)
            for (const QString &part : keys[i])
                params << part;
        QSqlQuery held = c.query(documents::KeyedRowsQuery(c.dialect(), QStringLiteral("KC_KCDTB"), keyColumns,
                                                           keyColumns + QStringList{QStringLiteral("KCSL"),
                                                                                    QStringLiteral("KYSL"),
                                                                                    QStringLiteral("KCJE")},
                                                           keyColumns, int(n)),
                                 params);
        // A key without a row gets no entry, so the map can be smaller than the key list; reading
        // it with operator[] would then add zeros.
        while (held.next())
            figures[keyText({held.value(0).toString(), held.value(1).toString(), held.value(2).toString(),
                             held.value(3).toString()})] = {db::convert::toFloat(held.value(4)),
                                                            db::convert::toFloat(held.value(5)),
                                                            db::convert::toFloat(held.value(6))};
    }
    return figures;
}

} // namespace lumora::bench::transfer
