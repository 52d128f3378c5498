// The purchase return's audit and cancel through the document engine the form runs, per database
// engine, for a saved return of 200 lines out of a stock table of 300 000 rows, 20 supervised
// lines with 5 codes each. The floor runs, in one transaction and prepared once, what the audit
// needs at the least: the header's state change, the ordered locking pass (every stock row read
// for update in one batched statement, the supplier), then per line one write of the stock row,
// then the codes, the supplier and the header; the set-based floor writes the stock rows back in
// one update. Every path must leave identical rows; then the times and ratios are printed
// ("return audit ratio").
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "forms/documents/locks.h"
#include "purchasing/kinds.h"
#include "purchasing/return/return_hooks.h"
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

// Fills a purchase return and lets bench::AuditBench time its audit by the document engine against
// two hand-written floors. main only hands over the pieces: fillReturn for the document,
// makeDatabase for the tables it draws on, floorPost in its per-line and set-based form, and
// snapshot for the comparison. They meet in kNumber and drugCode: lines, catalogue and stock rows
// agree only because their codes follow one pattern. floorPost reads the saved document back from
// the database, so it needs the return stored and not yet audited.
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
    bench::SetValues(h, header);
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
        bench::SetValues(doc.lines(), values);
        doc.lines().Post();
        for (int k = 0; supervised && k < kCodesPerLine; ++k) {
            doc.codes().Append();
            const QVariantMap code{{"DJLX", "THD"}, {"DJID", kNumber}, {"BMBM", "01"}, {"YPBM", drugCode(line)},
                                   {"SCPH", ""}, {"UID", uid},
                                   {"CODE", QStringLiteral("8%1").arg(line * 10 + k, 19, 10, QLatin1Char('0'))},
                                   {"ZT", 2}, {"SH", "F"}, {"Upload", 0}};
            bench::SetValues(doc.codes(), code);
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
    bench::InsertDepartmentAndSupplier(c);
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

// Per line one write of its stock row, or, set-based, every stock row written back by one update.
void floorPost(db::Connection &c, bool setBased)
{
    using db::PreparedStatement;
    const core::SettingsVars &st = core::Settings();
    const QString op = core::Session().OperatorName;
    const QString lock = c.dialect().forUpdate();
    db::Transaction tx(c);
    // The where clause asks for the old SH, so the update doubles as the check: a return already
    // audited matches no row, and the error comes before any stock is touched.
    PreparedStatement header(c, QStringLiteral("update THD_ZB set SH=?,SHR=? where ID=? and SH=?"));
    if (header.exec({QStringLiteral("T"), op, kNumber, QStringLiteral("F")}) != 1)
        throw db::DbError(QStringLiteral("already audited"));
    QSqlQuery h = c.query(QStringLiteral("select DWBM,WJS from THD_ZB where ID=?"), {kNumber});
    h.next();
    const QVariant dwbm = h.value(0);
    const double wjs = db::convert::toFloat(h.value(1));
    h.finish();
    // The indexes used below follow this select: 0 to 2 complete the stock key, 3 and 4 are
    // quantity and amount, 5 to 7 are copied to the stock row unchanged.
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
        // A null batch is turned into a non-null text, because a comparison with NULL is never
        // true in SQL and the stock row would be neither found nor updated.
        const QString batch = db::convert::toText(l.v[2]);
        l.key = {QStringLiteral("01"), l.v[0], l.v[1], batch.isNull() ? QString::fromLatin1("") : batch};
        all.push_back(l);
    }
    lines.finish();

    // The ordered locking pass: stock rows by key, the supplier last.
    std::vector<const Line *> byKey;
    // Pointers into all, so all must not grow from here on; the lines themselves keep their NB
    // order for the posting.
    for (const Line &l : all)
        byKey.push_back(&l);
    // Compared as UTF-8 bytes, so the order depends on no locale. Transactions that lock rows in
    // one common order cannot wait for each other in a circle. Equal keys return false, as
    // std::sort requires.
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
    // The return's WJS is added to YINSYE, and WLYE is worked out afresh as YINSYE - YUSYE -
    // YINFYE + YUFYE, so it rises by the same amount if it was consistent before.
    const double yinsye = core::RoundMoney(QString(), db::convert::toFloat(s.value(1)) + wjs);
    const double wlye = core::RoundMoney(QString(), yinsye - db::convert::toFloat(s.value(2))
                                                        - db::convert::toFloat(s.value(0)) + db::convert::toFloat(s.value(3)));
    s.finish();

    PreparedStatement update(c, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?,SCRQ=?,YXQX=?,YXQZ=? "
                                               "where BMBM=? and CKBM=? and YPBM=? and SCPH=?"));
    std::map<QString, bench::Row> written; // set-based: the last figures of each key
    // Runs from the last line to the first. Lines that share a stock row would build on each
    // other's figures through the reference f, and the one with the lowest NB would leave its
    // SCRQ, YXQX and YXQZ; here every line has its own row.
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
        if (setBased) {
            // Key first, then figures, the order of the columns named to UpdateRows; a later line
            // on the same key replaces the earlier entry, so each stock row is in the batch once.
            written[bench::KeyText(k)] = k + values;
            continue;
        }
        values += k;
        update.exec(values);
    }
    if (setBased) {
        bench::Rows rows;
        for (auto &w : written)
            rows.push_back(w.second);
        bench::UpdateRows(c, QStringLiteral("KC_KCDTB"), key,
                          {QStringLiteral("KCSL"), QStringLiteral("KYSL"), QStringLiteral("KCJE"), QStringLiteral("CBJJ"),
                           QStringLiteral("SCRQ"), QStringLiteral("YXQX"), QStringLiteral("YXQZ")},
                          rows);
    }
    c.execute(QStringLiteral("update JG_JGDTB set SH=? where DJLX=? and DJID=?"),
              {QStringLiteral("T"), QStringLiteral("THD"), kNumber});
    c.execute(QStringLiteral("update BM_WLDW set YINSYE=?,WLYE=? where BM=?"), {yinsye, wlye, dwbm});
    tx.commit();
}

// ---- comparing the two paths -------------------------------------------------------------------

QStringList snapshot(db::Connection &c)
{
    // Each query takes the return's number as its one parameter and is ordered where it can give
    // several rows, so equal states give equal lists. The stock query also reads columns floorPost
    // leaves alone, such as HWBH and BZ, so a change to them by the engine's audit would show.
    const QStringList queries = {
        QStringLiteral("select BMBM,CKBM,YPBM,SCPH,CKMC,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,DWBM,DWMC,RKRQ,YHRQ,SCRQ,"
                       "YXQX,YXQZ,HWBH,BZ,ZT from KC_KCDTB where YPBM in (select YPBM from THD_MX where ID=?)"
                       " order by YPBM,SCPH"),
        QStringLiteral("select CODE,SH from JG_JGDTB where DJID=? order by CODE"),
        QStringLiteral("select BM,YINSYE,WLYE from BM_WLDW where BM in (select DWBM from THD_ZB where ID=?)"),
        QStringLiteral("select ID,SH,SHR from THD_ZB where ID=?"),
    };
    return bench::SnapshotRows(c, queries, {kNumber});
}

} // namespace

int main(int argc, char **argv)
{
    // The two floors are one function with setBased fixed by the lambdas. No cancel floor is
    // given, so the cancel has none to be compared with here.
    return bench::AuditBench({.title = "purchase return 200 lines",
                              .document = "return",
                              .ratioLabel = "return audit ratio",
                              .kind = returnKind,
                              .number = kNumber,
                              .prepareSession = bench::PrepareAuditSession,
                              .makeDatabase = makeDatabase,
                              .fill = fillReturn,
                              .floorAudit = [](db::Connection &c) { floorPost(c, false); },
                              .snapshot = snapshot,
                              .setFloorAudit = [](db::Connection &c) { floorPost(c, true); }})
        .main(argc, argv);
}
