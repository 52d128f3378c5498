// The sales return's audit and cancel through the document engine the form runs, per database
// engine, for a saved return of 200 lines against a stock table of 300 000 rows: half the lines go
// back onto an existing batch row, the other half onto keys that have none yet. The floor runs, in
// one transaction and prepared once, what the posting needs at the least: per line one locked read
// and one write of an existing row, or one insert of a new one; then the customer and the header.
// Both paths must leave identical rows; then both times and their ratio are printed ("sales return
// ... audit ratio"), the same for the cancel; the silent save is timed apart. The set-based floor
// reads the stock rows in one statement and writes them in one update and one insert.
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "sales/kinds.h"
#include "sales/return/return_hooks.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/set_floor.h"

#include <QSqlQuery>

#include <memory>
#include <vector>

using namespace lumora;

namespace {

// Must be at least kLines * 1000, so that the highest drug on the return, D200000, still has its
// P1 row.
constexpr int kStockRows = 300000;
// An even count splits evenly by newKey: 100 even lines go to P1 and 100 odd lines to N1.
constexpr int kLines = 200;
const QString kNumber = QStringLiteral("XTD2612210001");
const QString kCustomer = QStringLiteral("C01");
const QString kNewBatch = QStringLiteral("N1");
const QDateTime kDate(QDate(2026, 12, 21), QTime(10, 30));

using bench::padded;
using bench::series;

QString drugCode(int line)
{
    return QStringLiteral("D%1").arg(line * 1000, 6, 10, QLatin1Char('0'));
}

// Every other line goes back onto a batch the stock has not held.
bool newKey(int line) { return line % 2 == 1; }

// The two amount decimals agree with the two that money() and the floors round to; another setting
// could make the paths' rows differ. The kinds must be registered before returnKind() is called,
// since it dereferences the result of the lookup.
void prepareSession()
{
    bench::PrepareAuditSession();
    core::Settings().AmountDecimals = 2;
    core::Settings().PointsDecimals = 0;
    core::Settings().YuanPerPoint = 1;
    sales::RegisterSalesKinds();
}

const documents::DocumentKind &returnKind()
{
    return *documents::FindDocumentKind(sales::kSalesReturnKind);
}

// The return as the form holds it before its first save: 2 units of each line at 5.00, cost 3.00;
// 100.00 paid back in cash, the rest owed.
void fillReturn(documents::DocumentEngine &doc)
{
    // The codes used below (01, 0101, C01, C0 and the drugs) are the ones makeDatabase inserts, so
    // a change here needs the same change there. The lines total 200 × 10.00 = 2000.00, and 100.00
    // in cash leaves 1900.00 owed.
    doc.open(kNumber);
    doc.create(kNumber);
    db::Dataset &h = doc.header();
    bench::SetValues(h, {{"RQ", kDate}, {"DWBM", kCustomer}, {"DWMC", "仁和药店"}, {"BMBM", "01"}, {"BMMC", "总部"},
                         {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"JSFSBM", "C0"}, {"FKQX", 30}, {"FS", 1},
                         {"LX", "批发"}, {"TJE", 0}, {"XJS", 100}});
    h.Post();
    db::Dataset &lines = doc.lines();
    for (int line = 1; line <= kLines; ++line) {
        lines.Append();
        // A rate of 0 keeps SE at 0, so HJ equals JE: 2 × 5 = 10. Only SCPH varies by parity and
        // decides whether posting meets an existing stock row.
        bench::SetValues(lines, {{"ID", kNumber}, {"XH", line}, {"NB", line}, {"YPBM", drugCode(line)}, {"YPMC", "测试药品"},
                                 {"SCPH", newKey(line) ? kNewBatch : QStringLiteral("P1")}, {"CB", "A"}, {"YXQX", 730},
                                 {"SCRQ", QDateTime(QDate(2026, 1, 1), QTime(0, 0))},
                                 {"YXQZ", QDateTime(QDate(2028, 1, 1), QTime(0, 0))}, {"XS", 2}, {"SL", 2}, {"YJ", 5},
                                 {"YJ_HS", 5}, {"ZK", 100}, {"DJ", 5}, {"DJ_HS", 5}, {"JE", 10}, {"RT", 0}, {"SE", 0},
                                 {"HJ", 10}, {"CBJJ", 3}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"ZP", "F"}, {"DZ", "T"},
                                 {"JF", "T"}, {"JG", "F"}});
        lines.Post();
    }
    doc.settlement().Append();
    // The single settlement row carries the same 100 as XJS in the header; the two have to be
    // changed together.
    bench::SetValues(doc.settlement(), {{"ID", kNumber}, {"XH", 1}, {"BM", "C0"}, {"MC", "现金"}, {"LX", 0}, {"JSJE", 100}});
    doc.settlement().Post();
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values (?,?,?,?,?)"),
              {QStringLiteral("01"), QStringLiteral("总部"), QStringLiteral("*"), QStringLiteral("总部"), QStringLiteral("T")});
    c.execute(QStringLiteral("insert into BM_CK (BM,MC,BMBM,QY_FLAG) values (?,?,?,?)"),
              {QStringLiteral("0101"), QStringLiteral("主仓库"), QStringLiteral("01"), QStringLiteral("T")});
    // The customer's balances start at zero, so what a posting adds to them can be read straight
    // off the row.
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,LLBM,QY_FLAG,YINFYE,YINSYE,YUSYE,YUFYE,WLYE) "
                             "values (?,?,?,?,?,?,?,?,?,?)"),
              {kCustomer, QStringLiteral("仁和药店"), 2, QStringLiteral("01"), QStringLiteral("T"), 0, 0, 0, 0, 0});
    // Clears whatever the account set was built with, so that C0 is the only settlement method.
    c.execute(QStringLiteral("delete from BM_JSFS"));
    c.execute(QStringLiteral("insert into BM_JSFS (BM,MC,LX,KMBM,QY_FLAG) values (?,?,?,?,?)"),
              {QStringLiteral("C0"), QStringLiteral("现金"), 0, QStringLiteral("1001"), QStringLiteral("T")});
    {
        db::PreparedStatement drug(
            c, QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,YXQX,QY_FLAG,JJ,LSJ) values (?,?,?,?,?,?,?)"));
        // Only the 200 drugs on the return get a BM_YP row; the other stock rows exist just to
        // give the table its size.
        for (int line = 1; line <= kLines; ++line)
            drug.exec({drugCode(line), QStringLiteral("测试药品"), QStringLiteral("A"), 730, QStringLiteral("T"), 1, 6});
    }
    // 300 000 stock rows of the department's warehouse, one batch P1 each, 50 units worth 100.00.
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,YXQX,ZT) ")
              + series(engine, kStockRows,
                       QStringLiteral("select '01', '0101', '主仓库', 'D' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(", 'P1', 50, 0, 0, 0, 50, 100, 2, 730, 0")));
    tx.commit();
    // Gathers statistics after the bulk insert, so that PostgreSQL plans the keyed stock reads for
    // the table's real size.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// ---- the floor ----------------------------------------------------------------------------------

double money(double v) { return core::roundHalfAway(v, 2); }

// Posts the saved return in one transaction, forwards for an audit and backwards for a cancel;
// `sign` is the only difference in the arithmetic. The order is header read, lines, stock,
// customer, and the header's state last, so a state that does not fit throws before the commit.
void floorPost(db::Connection &c, bool audit)
{
    using db::PreparedStatement;
    // Appended to the selects whose rows are written back later: header, stock row and customer.
    // The lines are only read and go without it.
    const QString lock = c.dialect().forUpdate();
    const double sign = audit ? 1 : -1;
    db::Transaction tx(c);
    QSqlQuery h = c.query(QStringLiteral("select DWBM,WJS,RQ from XTD_ZB where ID=?") + lock, {kNumber});
    h.next();
    const QVariant dwbm = h.value(0);
    const double wjs = db::convert::toFloat(h.value(1));
    const QVariant rq = h.value(2);
    h.finish();

    // The order of these four columns is the order of `key` below. In the update the key's values
    // follow the seven set values, hence the `+ key` at the end of the list.
    const QString where = QStringLiteral(" where BMBM=? and CKBM=? and YPBM=? and SCPH=?");
    PreparedStatement read(c, QStringLiteral("select KCSL,KYSL,KCJE,CBJJ from KC_KCDTB") + where + lock);
    PreparedStatement write(c, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?,SCRQ=?,YXQX=?,YXQZ=?") + where);
    // Seventeen columns take thirteen bound values, as YDSL, JCSL, JRSL and ZT are literal zeros.
    // The quantity is bound twice, for KCSL and for KYSL.
    PreparedStatement create(c, QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,"
                                               "KCJE,CBJJ,ZT,RKRQ,SCRQ,YXQX,YXQZ) values (?,?,?,?,?,?,0,0,0,?,?,?,0,?,?,?,?)"));
    QSqlQuery lines = c.query(QStringLiteral("select CKBM,CKMC,YPBM,SCPH,SL,XSCB,SCRQ,YXQX,YXQZ from XTD_MX where ID=? "
                                             "order by NB desc"),
                              {kNumber});
    // All lines are copied out and the query finished before the first stock statement runs, so no
    // open result set is left on the connection while rows are written.
    std::vector<QVariantList> all;
    while (lines.next()) {
        QVariantList v;
        for (int i = 0; i < 9; ++i)
            v << lines.value(i);
        all.push_back(v);
    }
    lines.finish();
    for (const QVariantList &v : all) {
        // The department is the literal 01 that fillReturn puts in the header, not a value read
        // back from it.
        const QVariantList key{QStringLiteral("01"), v[0], v[2], v[3]};
        const double sl = db::convert::toFloat(v[4]), value = db::convert::toFloat(v[5]);
        read.exec(key);
        QSqlQuery &row = read.result();
        if (!row.next()) {
            // Only an audit meets a key without a row.
            row.finish();
            // The new row's unit cost is its value over its quantity: an XSCB of 6 over an SL of 2
            // gives 3.
            const double cbjj = core::RoundValue(2, QString(), value / sl);
            create.exec({QStringLiteral("01"), v[0], v[1], v[2], v[3], sl, sl, value, cbjj, rq, v[6], v[7], v[8]});
            continue;
        }
        // A P1 row starts at 50 units worth 100. Auditing 2 units worth 6 makes it 52 units worth
        // 106, at a unit cost of 106 / 52, about 2.04. The cancel brings back 50, 100 and 2.
        const double kcsl = core::roundHalfAway(db::convert::toFloat(row.value(0)) + sign * sl, 2);
        const double kysl = core::roundHalfAway(db::convert::toFloat(row.value(1)) + sign * sl, 2);
        const double kcje = core::roundHalfAway(db::convert::toFloat(row.value(2)) + sign * value, 2);
        double cbjj = db::convert::toFloat(row.value(3));
        row.finish();
        // Cancelling a new batch takes 2 from 2 and leaves 0, where there is nothing to divide by;
        // the row then keeps the cost it had.
        if (kcsl > 0)
            cbjj = core::RoundValue(2, QString(), kcje / kcsl);
        // The line's dates are written on a cancel too, so a P1 row, built without SCRQ and YXQZ,
        // still carries them after it.
        write.exec(QVariantList{kcsl, kysl, kcje, cbjj, v[6], v[7], v[8]} + key);
    }

    QSqlQuery p = c.query(QStringLiteral("select YINSYE,YUSYE,YINFYE,YUFYE from BM_WLDW where BM=?") + lock, {dwbm});
    p.next();
    double f[4];
    for (int i = 0; i < 4; ++i)
        f[i] = db::convert::toFloat(p.value(i));
    p.finish();
    // From zero balances, 1900.00 owed makes YINFYE 1900 and WLYE 0 - 0 - 1900 + 0 = -1900; the
    // cancel returns both to 0. WLYE is worked out anew from all four balances, using the YINFYE
    // just computed.
    const double yinfye = money(f[2] + sign * wjs);
    c.execute(QStringLiteral("update BM_WLDW set YINFYE=?,WLYE=? where BM=?"),
              {yinfye, money(f[0] - f[1] - yinfye + f[3]), dwbm});
    // The old state in the where clause guards against posting twice: an audit needs F and a
    // cancel needs T. If no row matches, the count is not 1 and the exception leaves before the
    // commit.
    if (c.execute(QStringLiteral("update XTD_ZB set SH=?,SHR=? where ID=? and SH=?"),
                  {audit ? QStringLiteral("T") : QStringLiteral("F"), core::Session().OperatorName, kNumber,
                   audit ? QStringLiteral("F") : QStringLiteral("T")})
        != 1)
        throw db::DbError(QStringLiteral("the return's state changed"));
    tx.commit();
}

// The same posting set-based: the lines' stock rows in one locked read, the existing ones written
// back by one update and the missing ones by one insert; then the customer and the header.
void setFloorPost(db::Connection &c, bool audit)
{
    // The rounding and formulas repeat floorPost's and must change along with them, or the two
    // floors will no longer leave the same rows.
    const QString lock = c.dialect().forUpdate();
    const double sign = audit ? 1 : -1;
    db::Transaction tx(c);
    const bench::Rows header = bench::ReadRows(c, QStringLiteral("select DWBM,WJS,RQ from XTD_ZB where ID=?") + lock,
                                               {kNumber});
    const QVariant dwbm = header.at(0).at(0);
    const double wjs = db::convert::toFloat(header.at(0).at(1));
    const QVariant rq = header.at(0).at(2);
    const bench::Rows lines = bench::ReadRows(
        c, QStringLiteral("select CKBM,CKMC,YPBM,SCPH,SL,XSCB,SCRQ,YXQX,YXQZ from XTD_MX where ID=? order by NB desc"),
        {kNumber});
    // The keys below, the rows to write and the column lists all follow this order; reordering one
    // alone would bind values to the wrong columns.
    const QStringList stockKey{QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("YPBM"),
                               QStringLiteral("SCPH")};
    // Runs parallel to `lines`: keys[i] belongs to lines[i], and the loop below relies on the
    // shared index.
    bench::Rows keys;
    for (const bench::Row &v : lines)
        keys.push_back({QStringLiteral("01"), v[0], v[2], v[3]});
    const bench::KeyedRows stock =
        bench::LockedRows(c, QStringLiteral("KC_KCDTB"), stockKey,
                          {QStringLiteral("KCSL"), QStringLiteral("KYSL"), QStringLiteral("KCJE"), QStringLiteral("CBJJ")},
                          keys);
    bench::Rows writes, creates;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bench::Row &v = lines[i];
        const double sl = db::convert::toFloat(v[4]), value = db::convert::toFloat(v[5]);
        // Each line is reckoned from the stock row as it stood before any write. That works
        // because no two lines share a key; two that did would both start from the same old
        // quantity, and the second would not see the first.
        const auto row = stock.constFind(bench::KeyText(keys[i]));
        if (row == stock.cend()) {
            // Only an audit meets a key without a row.
            const double cbjj = core::RoundValue(2, QString(), value / sl);
            // Here the zeros are spelled out, giving seventeen values in the order of the column
            // list passed to InsertRows.
            creates.push_back({QStringLiteral("01"), v[0], v[1], v[2], v[3], sl, 0, 0, 0, sl, value, cbjj, 0, rq, v[6],
                               v[7], v[8]});
            continue;
        }
        const double kcsl = core::roundHalfAway(db::convert::toFloat(row->at(0)) + sign * sl, 2);
        const double kysl = core::roundHalfAway(db::convert::toFloat(row->at(1)) + sign * sl, 2);
        const double kcje = core::roundHalfAway(db::convert::toFloat(row->at(2)) + sign * value, 2);
        const double cbjj = kcsl > 0 ? core::RoundValue(2, QString(), kcje / kcsl) : db::convert::toFloat(row->at(3));
        writes.push_back(keys[i] + bench::Row{kcsl, kysl, kcje, cbjj, v[6], v[7], v[8]});
    }
    // An audit brings 100 rows here and 100 to the insert. A cancel brings all 200 here and none
    // to the insert, as the audit has already created the N1 rows.
    bench::UpdateRows(c, QStringLiteral("KC_KCDTB"), stockKey,
                      {QStringLiteral("KCSL"), QStringLiteral("KYSL"), QStringLiteral("KCJE"), QStringLiteral("CBJJ"),
                       QStringLiteral("SCRQ"), QStringLiteral("YXQX"), QStringLiteral("YXQZ")},
                      writes);
    bench::InsertRows(c, QStringLiteral("KC_KCDTB"),
                      QStringLiteral("BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT,RKRQ,SCRQ,YXQX,YXQZ")
                          .split(QLatin1Char(',')),
                      creates);

    const bench::Rows p =
        bench::ReadRows(c, QStringLiteral("select YINSYE,YUSYE,YINFYE,YUFYE from BM_WLDW where BM=?") + lock, {dwbm});
    double f[4];
    for (int i = 0; i < 4; ++i)
        f[i] = db::convert::toFloat(p.at(0).at(i));
    // Same balances and same signs as in floorPost: f holds YINSYE, YUSYE, YINFYE and YUFYE in the
    // order selected.
    const double yinfye = money(f[2] + sign * wjs);
    c.execute(QStringLiteral("update BM_WLDW set YINFYE=?,WLYE=? where BM=?"),
              {yinfye, money(f[0] - f[1] - yinfye + f[3]), dwbm});
    if (c.execute(QStringLiteral("update XTD_ZB set SH=?,SHR=? where ID=? and SH=?"),
                  {audit ? QStringLiteral("T") : QStringLiteral("F"), core::Session().OperatorName, kNumber,
                   audit ? QStringLiteral("F") : QStringLiteral("T")})
        != 1)
        throw db::DbError(QStringLiteral("the return's state changed"));
    tx.commit();
}

// Reads what a posting may have changed, in a form two runs can be compared by. After an audit the
// stock part has 300 rows: P1 for all 200 drugs and N1 for the 100 odd lines. Sorting by YPBM and
// SCPH makes the result independent of the order the rows were written in. Columns the floors
// never write, such as LJXF and SYJF, are included so that a path changing them shows up.
QStringList snapshot(db::Connection &c)
{
    const QStringList queries = {
        QStringLiteral("select BMBM,CKBM,YPBM,SCPH,CKMC,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,DWBM,DWMC,RKRQ,YHRQ,SCRQ,"
                       "YXQX,YXQZ,HWBH,BZ,ZT from KC_KCDTB where YPBM in (select YPBM from XTD_MX where ID=?)"
                       " order by YPBM,SCPH"),
        QStringLiteral("select BM,YINSYE,YUSYE,YINFYE,YUFYE,WLYE,LJXF,LJJF,DXJF,SYJF from BM_WLDW "
                       "where BM in (select DWBM from XTD_ZB where ID=?)"),
        QStringLiteral("select ID,SH,SHR from XTD_ZB where ID=?"),
    };
    return bench::SnapshotRows(c, queries, {kNumber});
}

void floorAudit(db::Connection &c)
{
    floorPost(c, true);
}

void floorCancel(db::Connection &c)
{
    floorPost(c, false);
}

// The rows the audit created stay, emptied, after its cancel; the next run starts without them.
void dropCreatedRows(db::Connection &c)
{
    // Selecting by batch alone is enough, as the stock is built with P1 only. Were these rows
    // left, the next audit would find them and update 200 rows instead of updating 100 and
    // inserting 100.
    c.execute(QStringLiteral("delete from KC_KCDTB where SCPH=?"), {kNewBatch});
}

} // namespace

int main(int argc, char **argv)
{
    // Designated initialisers have to keep the order in which the struct declares its members. The
    // two set-based entries are lambdas that fix the audit flag, as floorAudit and floorCancel do
    // for floorPost.
    return bench::AuditBench({.title = "sales return 200 lines",
                              .document = "return",
                              .ratioLabel = "sales return audit ratio",
                              .kind = returnKind,
                              .number = kNumber,
                              .prepareSession = prepareSession,
                              .makeDatabase = makeDatabase,
                              .fill = fillReturn,
                              .floorAudit = floorAudit,
                              .snapshot = snapshot,
                              .afterRun = dropCreatedRows,
                              .floorCancel = floorCancel,
                              .cancelRatioLabel = "sales return cancel audit ratio",
                              .saveLabel = "sales return silent save",
                              .setFloorAudit = [](db::Connection &c) { setFloorPost(c, true); },
                              .setFloorCancel = [](db::Connection &c) { setFloorPost(c, false); }})
        .main(argc, argv);
}
