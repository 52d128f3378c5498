// The receiving note's audit and cancel through the document engine the form runs, per database
// engine, for a saved note of 200 lines into a stock table of 300 000 rows: 100 lines to stock rows
// that exist, 100 to keys never posted, 20 supervised lines with 5 codes each. The floor runs, in
// one transaction and prepared once, what the audit needs at the least: the header's state
// change, the ordered locking pass (one batched statement per table: the drug rows, the missing
// stock rows created, every stock row read for update, the supplier), then per line one write of
// the stock row and one update of the drug row, then the codes, the supplier and the header; the
// set-based floor writes the stock rows and the drug rows back in one update each. Every path must
// leave identical rows; then the times and ratios are printed ("audit ratio").
// The first (silent) save of the note is timed on its own.
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "forms/documents/locks.h"
#include "purchasing/kinds.h"
#include "purchasing/receiving/receiving_hooks.h"
#include "platform/db/connection.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/set_floor.h"

#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

using namespace lumora;
using documents::AuditDirection;

namespace {

constexpr int kStockRows = 300000;
constexpr int kExisting = 100;
constexpr int kFresh = 100;
constexpr int kSupervised = 20;
constexpr int kCodesPerLine = 5;
const QString kNumber = QStringLiteral("2612210000010001");

using bench::padded;
using bench::series;

QString drugCode(int line)
{
    // Lines 1..100 go to stock rows of D000001.., the rest to drugs without stock.
    return line <= kExisting ? QStringLiteral("D%1").arg(line, 6, 10, QLatin1Char('0'))
                             : QStringLiteral("N%1").arg(line - kExisting, 6, 10, QLatin1Char('0'));
}

const documents::DocumentKind &receivingKind()
{
    return purchasing::PurchasingKind(purchasing::kReceivingKind);
}

// The note as the form holds it before its first save.
void fillNote(documents::DocumentEngine &note)
{
    note.open(kNumber);
    note.create(kNumber);
    db::Dataset &h = note.header();
    const QVariantMap header{{"RQ", QDateTime(QDate(2026, 12, 21), QTime(0, 0))},
                             {"DWBM", "G01"},  {"DWMC", "康宁医药"}, {"BMBM", "01"},     {"BMMC", "总部"},
                             {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"JSFSBM", "1"},    {"JSFSMC", "现金"},
                             {"FKQX", 30},     {"TJE", 0},           {"XJS", 0}};
    bench::SetValues(h, header);
    h.Post();
    for (int line = 1; line <= kExisting + kFresh; ++line) {
        note.lines().Append();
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
        bench::SetValues(note.lines(), values);
        note.lines().Post();
        for (int k = 0; supervised && k < kCodesPerLine; ++k) {
            note.codes().Append();
            const QVariantMap code{{"DJLX", "RKD"}, {"DJID", kNumber}, {"BMBM", "01"}, {"YPBM", drugCode(line)},
                                   {"SCPH", ""}, {"UID", uid},
                                   {"CODE", QStringLiteral("8%1").arg(line * 10 + k, 19, 10, QLatin1Char('0'))},
                                   {"ZT", 1}, {"SH", "F"}, {"Upload", 0}};
            bench::SetValues(note.codes(), code);
            note.codes().Post();
        }
    }
    note.settlement().Append();
    note.settlement().FieldByName(QStringLiteral("ID")).SetAsString(kNumber);
    note.settlement().FieldByName(QStringLiteral("XH")).SetAsInteger(1);
    note.settlement().FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("1"));
    note.settlement().Post();
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    bench::InsertDepartmentAndSupplier(c);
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

// "(?,?,…),(?,?,…)…": `rows` groups of `width` placeholders, with `tail` literals after each group.
QString groups(int rows, int width, const QString &tail = {})
{
    QStringList one(width, QStringLiteral("?"));
    const QString group = QLatin1Char('(') + one.join(QLatin1Char(',')) + tail + QLatin1Char(')');
    return QStringList(rows, group).join(QLatin1Char(','));
}

// Per line one write of its stock row and of its drug row, or, set-based, each table written back
// by one update.
void floorPost(db::Connection &c, bool setBased)
{
    using db::PreparedStatement;
    const core::SettingsVars &st = core::Settings();
    const QString op = core::Session().OperatorName;
    const QString lock = c.dialect().forUpdate();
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
        QVariantList key;
    };
    std::vector<Line> all;
    while (lines.next()) {
        Line l;
        for (int i = 0; i < 12; ++i)
            l.v << lines.value(i);
        // A line without a batch posts to the key with the empty batch, never null.
        const QString batch = db::convert::toText(l.v[3]);
        l.key = {QStringLiteral("01"), l.v[0], l.v[2], batch.isNull() ? QString::fromLatin1("") : batch};
        all.push_back(l);
    }
    lines.finish();

    // The ordered locking pass: drug rows by code, stock rows by key (the missing ones created
    // first), the supplier last; one statement per table.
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
    if (c.dialect().isPostgres()) {
        QVariantList drugs;
        for (const Line *l : byKey)
            drugs << l->v[2];
        c.query(QStringLiteral("select BM from BM_YP where BM in (%1) order by BM").arg(QStringList(n, QStringLiteral("?")).join(QLatin1Char(','))) + lock,
                drugs);
    }
    QVariantList created, keys;
    for (const Line *l : byKey) {
        created << l->key[0] << l->key[1] << l->v[1] << l->key[2] << l->key[3];
        keys << l->key;
    }
    c.query(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT) "
                           "values %1 on conflict(BMBM,CKBM,YPBM,SCPH) do nothing")
                .arg(groups(n, 5, QStringLiteral(",0,0,0,0,0,0,0,0"))),
            created);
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
    const double yinfye = core::RoundMoney(QString(), db::convert::toFloat(s.value(0)) + wjs);
    const double wlye = core::RoundMoney(QString(), db::convert::toFloat(s.value(1)) - db::convert::toFloat(s.value(2))
                                                        - yinfye + db::convert::toFloat(s.value(3)));
    s.finish();

    PreparedStatement update(c, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?,DWBM=?,DWMC=?,RKRQ=?,"
                                               "YHRQ=?,SCRQ=?,YXQX=?,YXQZ=?,HWBH=?,BZ=? where BMBM=? and CKBM=? "
                                               "and YPBM=? and SCPH=?"));
    PreparedStatement drug(c, QStringLiteral("update BM_YP set GZJ=?,JJ=?,GHSBM=?,GHSMC=? where BM=?"));
    std::map<QString, bench::Row> stockRows, drugRows; // set-based: the last write of each key
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const QVariantList &v = it->v;
        const QVariantList &key = it->key;
        std::array<double, 3> &f = figures[key[0].toString() + QLatin1Char('|') + key[1].toString() + QLatin1Char('|')
                                           + key[2].toString() + QLatin1Char('|') + key[3].toString()];
        const double sl = db::convert::toFloat(v[4]), je = db::convert::toFloat(v[5]);
        f[0] = core::roundHalfAway(f[0] + sl, 4);
        f[1] = core::roundHalfAway(f[1] + sl, 4);
        f[2] = core::roundHalfAway(f[2] + je, 4);
        const double cbjj = core::RoundValue(std::min(st.PriceDecimals, 4), QString(), f[2] / f[0]);
        QVariantList values{f[0], f[1], f[2], cbjj, dwbm, dwmc, rq, rq, v[6], v[7], v[8], v[9], v[10]};
        if (setBased) {
            stockRows[bench::KeyText(key)] = key + values;
            drugRows[v[2].toString()] = {v[2], v[11], v[11], dwbm, dwmc};
            continue;
        }
        values += key;
        update.exec(values);
        drug.exec({v[11], v[11], dwbm, dwmc, v[2]});
    }
    if (setBased) {
        bench::Rows rows, drugs;
        for (auto &r : stockRows)
            rows.push_back(r.second);
        for (auto &r : drugRows)
            drugs.push_back(r.second);
        bench::UpdateRows(c, QStringLiteral("KC_KCDTB"), key,
                          QStringLiteral("KCSL,KYSL,KCJE,CBJJ,DWBM,DWMC,RKRQ,YHRQ,SCRQ,YXQX,YXQZ,HWBH,BZ").split(QLatin1Char(',')),
                          rows);
        bench::UpdateRows(c, QStringLiteral("BM_YP"), {QStringLiteral("BM")},
                          {QStringLiteral("GZJ"), QStringLiteral("JJ"), QStringLiteral("GHSBM"), QStringLiteral("GHSMC")},
                          drugs);
    }
    c.execute(QStringLiteral("update JG_JGDTB set SH=? where DJLX=? and DJID=?"),
              {QStringLiteral("T"), QStringLiteral("RKD"), kNumber});
    c.execute(QStringLiteral("update BM_WLDW set YINFYE=?,WLYE=? where BM=?"), {yinfye, wlye, dwbm});
    tx.commit();
}

// ---- comparing the two paths -------------------------------------------------------------------

QStringList snapshot(db::Connection &c)
{
    const QString drugs = QStringLiteral(" in (select YPBM from RKD_MX where ID=?)");
    const QStringList queries = {
        QStringLiteral("select BMBM,CKBM,YPBM,SCPH,CKMC,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,DWBM,DWMC,RKRQ,YHRQ,SCRQ,"
                       "YXQX,YXQZ,HWBH,BZ,ZT from KC_KCDTB where YPBM")
            + drugs + QStringLiteral(" order by YPBM,SCPH"),
        QStringLiteral("select BM,YXQX,GZJ,JJ,GHSBM,GHSMC,PFJ,LSJ,HYJ,P1,P2,P3,P4,P5 from BM_YP where BM") + drugs
            + QStringLiteral(" order by BM"),
        QStringLiteral("select CODE,SH from JG_JGDTB where DJID=? order by CODE"),
        QStringLiteral("select BM,YINFYE,WLYE from BM_WLDW where BM in (select DWBM from RKD_ZB where ID=?)"),
        QStringLiteral("select ID,SH,SHR from RKD_ZB where ID=?"),
    };
    return bench::SnapshotRows(c, queries, {kNumber});
}

void cleanFreshKeys(db::Connection &c)
{
    c.execute(QStringLiteral("delete from KC_KCDTB where YPBM like ?"), {QStringLiteral("N%")});
}

} // namespace

int main(int argc, char **argv)
{
    return bench::AuditBench({.title = "receiving note 200 lines",
                              .document = "note",
                              .ratioLabel = "audit ratio",
                              .kind = receivingKind,
                              .number = kNumber,
                              .prepareSession = bench::PrepareAuditSession,
                              .makeDatabase = makeDatabase,
                              .fill = fillNote,
                              .floorAudit = [](db::Connection &c) { floorPost(c, false); },
                              .snapshot = snapshot,
                              .afterRun = cleanFreshKeys,
                              .setFloorAudit = [](db::Connection &c) { floorPost(c, true); }})
        .main(argc, argv);
}
