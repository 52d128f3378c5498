// The sales order's audit and cancel through the document engine the form runs, per database
// engine, for a saved order of 200 lines (150 drugs, 50 of them on two lines) in a stock table of
// 300 000 rows. The first audit makes the order's reservation rows, later rounds find them. The
// floor runs, in one transaction and prepared once, what the audit needs at the least: the
// header's state change, the missing reservation rows made in one statement, then per drug one
// locked read and one write of its reservation row, the customer and the header; the cancel's
// floor the same without the insert; the set-based floors read and write the reservation rows in
// one statement each. Every path must leave identical rows; then the times and ratios are printed
// ("sales order audit ratio", "sales order cancel ratio").
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "sales/kinds.h"
#include "sales/order/order_hooks.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/set_floor.h"

#include <QSqlQuery>

#include <map>
#include <memory>
#include <vector>

using namespace lumora;

namespace {

// Builds a sales order whose lines repeat some drugs and lets bench::AuditBench time its audit and
// cancel by the document engine against floorPost. The floor leaves the 300 000 stock rows alone
// and works on one reservation row per drug in KC_KCDTB, whose SCPH holds the order number. It
// serves both directions with opposite signs, so a cancel after an audit brings quantities and
// balances back; the two must alternate, and its header check refuses anything else.
// orderedPerDrug gives it the sums, and snapshot reads back what the paths wrote.
constexpr int kStockRows = 300000;
constexpr int kDrugs = 150;
constexpr int kTwice = 50;
constexpr double kAdvance = 100;
const QString kNumber = QStringLiteral("XDD2612210001");

using bench::padded;
using bench::series;

QString drugCode(int drug)
{
    // Spread over the stock table.
    return QStringLiteral("D%1").arg(drug * 1000, 6, 10, QLatin1Char('0'));
}

const documents::DocumentKind &orderKind()
{
    return sales::SalesKind(sales::kSalesOrderKind);
}

void fillOrder(documents::DocumentEngine &doc)
{
    doc.open(kNumber);
    doc.create(kNumber);
    db::Dataset &h = doc.header();
    bench::SetValues(h, {{"RQ", QDateTime(QDate(2026, 12, 21), QTime(0, 0))},
                         {"DWBM", "C01"},  {"DWMC", "仁和药店"}, {"BMBM", "01"},  {"BMMC", "总部"},
                         {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"JSFSBM", "1"}, {"JSFSMC", "现金"},
                         {"LX", "批发"},     {"YJS", kAdvance}});
    h.Post();
    for (int line = 1; line <= kDrugs + kTwice; ++line) {
        doc.lines().Append();
        doc.numberNewLine(100);
        const int drug = line <= kDrugs ? line : line - kDrugs;
        const double sl = 2 + line % 5, price = 3.5;
        const double amount = core::roundHalfAway(sl * price, 2);
        bench::SetValues(doc.lines(), {{"YPBM", drugCode(drug)}, {"YPMC", "测试药品"}, {"CB", "M"}, {"SL", sl},
                                       {"SS", sl}, {"YJ", price}, {"YJ_HS", price}, {"ZK", 100}, {"DJ", price},
                                       {"DJ_HS", price}, {"JE", amount}, {"RT", 0}, {"SE", 0}, {"HJ", amount},
                                       {"ZP", "F"}, {"DZ", "T"}, {"JF", "T"}, {"YFSL", 0}, {"WFSL", sl}});
        doc.lines().Post();
    }
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    bench::InsertDepartmentAndSupplier(c);
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,QY_FLAG,YINFYE,YINSYE,YUSYE,YUFYE,WLYE) "
                             "values (?,?,?,?,?,?,?,?,?)"),
              {QStringLiteral("C01"), QStringLiteral("仁和药店"), 2, QStringLiteral("T"), 0, 0, 0, 0, 0});
    c.execute(QStringLiteral("insert into BM_JSFS (BM,MC,LX,KMBM,QY_FLAG) values (?,?,?,?,?)"),
              {QStringLiteral("1"), QStringLiteral("现金"), 0, QStringLiteral("1001"), QStringLiteral("T")});
    {
        db::PreparedStatement drug(c, QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,YXQX,QY_FLAG,JJ,PFJ,LSJ) "
                                                     "values (?,?,?,?,?,?,?,?)"));
        for (int d = 1; d <= kDrugs; ++d)
            drug.exec({drugCode(d), QStringLiteral("测试药品"), QStringLiteral("M"), 730, QStringLiteral("T"), 2, 3, 4});
    }
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT) ")
              + series(engine, kStockRows,
                       QStringLiteral("select '01', '0101', '主仓库', 'D' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(", '', 50, 0, 0, 0, 50, 100, 2, 0")));
    tx.commit();
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// ---- the floors ---------------------------------------------------------------------------------

// The order's quantity per drug, in drug order.
std::map<QString, double> orderedPerDrug(db::Connection &c)
{
    // operator[] starts a drug at 0, so repeated lines add up: 3 + 3 = 6 for drug 1. The map also
    // fixes the order in which floorPost goes through the reservation rows.
    std::map<QString, double> perDrug;
    QSqlQuery q = c.query(QStringLiteral("select YPBM,SL from XDD_MX where ID=?"), {kNumber});
    while (q.next())
        perDrug[q.value(0).toString()] += db::convert::toFloat(q.value(1));
    return perDrug;
}

// Per drug one locked read and one write of its reservation row, or, set-based, all of them read
// by one statement and written back by one.
void floorPost(db::Connection &c, bool audit, bool setBased = false)
{
    using db::PreparedStatement;
    const QString op = core::Session().OperatorName;
    const QString lock = c.dialect().forUpdate();
    db::Transaction tx(c);
    // One statement for both directions: the audit turns SH from F to T, the cancel from T to F.
    // Any count but 1 means the order is not in the state this direction starts from, and nothing
    // else has been written yet.
    PreparedStatement header(c, QStringLiteral("update XDD_ZB set SH=?,SHR=? where ID=? and SH=?"));
    if (header.exec({audit ? QStringLiteral("T") : QStringLiteral("F"), op, kNumber,
                     audit ? QStringLiteral("F") : QStringLiteral("T")})
        != 1)
        throw db::DbError(QStringLiteral("not in the expected state"));
    const std::map<QString, double> perDrug = orderedPerDrug(c);
    if (audit) {
        QStringList groups;
        QVariantList params;
        for (const auto &[drug, sl] : perDrug) {
            // Five bound values and eight zeros fill the thirteen columns; 150 drugs make 750
            // parameters in one statement. A values list cannot be empty, so the order needs at
            // least one line.
            groups << QStringLiteral("(?,?,?,?,?,0,0,0,0,0,0,0,0)");
            params << QStringLiteral("01") << QString::fromLatin1("") << sales::kReservationWarehouseName << drug
                   << kNumber;
        }
        // From the second audit on the rows exist already, and "do nothing" leaves their figures
        // as they are, to be read and changed below. The conflict clause needs a unique index or
        // key on exactly these four columns.
        c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,"
                                 "CBJJ,ZT) values %1 on conflict(BMBM,CKBM,YPBM,SCPH) do nothing")
                      .arg(groups.join(QLatin1Char(','))),
                  params);
    }
    const QStringList stockKey{QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("YPBM"),
                               QStringLiteral("SCPH")};
    if (setBased) {
        bench::Rows keys, writes;
        for (const auto &[drug, sl] : perDrug)
            keys.push_back({QStringLiteral("01"), QString::fromLatin1(""), drug, kNumber});
        // Read as YDSL, KYSL but written as KYSL, YDSL, so row[1] goes into the first figure and
        // row[0] into the second. Swapping either list alone would exchange the two columns.
        const bench::KeyedRows held = bench::LockedRows(c, QStringLiteral("KC_KCDTB"), stockKey,
                                                        {QStringLiteral("YDSL"), QStringLiteral("KYSL")}, keys);
        // Drug 1 with 6 ordered: the audit takes YDSL from 0 to 6 and KYSL from 0 to -6, the
        // cancel returns both to 0.
        const double sign = audit ? 1 : -1;
        for (const bench::Row &key : keys) {
            const bench::Row row = held.value(bench::KeyText(key));
            const double sl = perDrug.at(key[2].toString());
            writes.push_back(key + bench::Row{core::roundHalfAway(db::convert::toFloat(row[1]) - sign * sl, 4),
                                              core::roundHalfAway(db::convert::toFloat(row[0]) + sign * sl, 4)});
        }
        bench::UpdateRows(c, QStringLiteral("KC_KCDTB"), stockKey, {QStringLiteral("KYSL"), QStringLiteral("YDSL")},
                          writes);
    } else {
        // Prepared once and executed per drug. The dialect's forUpdate text is appended so that,
        // where it asks for a row lock, no other transaction can change the row between this read
        // and the write.
        PreparedStatement read(c, QStringLiteral("select YDSL,KYSL from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? "
                                                 "and SCPH=?")
                                      + lock);
        PreparedStatement write(c, QStringLiteral("update KC_KCDTB set KYSL=?,YDSL=? where BMBM=? and CKBM=? and "
                                                  "YPBM=? and SCPH=?"));
        for (const auto &[drug, sl] : perDrug) {
            const QVariantList key{QStringLiteral("01"), QString::fromLatin1(""), drug, kNumber};
            read.exec(key);
            QSqlQuery &row = read.result();
            row.next();
            // Both values are copied out before finish, which discards the result; after it
            // row.value would no longer give them.
            double ydsl = db::convert::toFloat(row.value(0)), kysl = db::convert::toFloat(row.value(1));
            row.finish();
            const double sign = audit ? 1 : -1;
            ydsl = core::roundHalfAway(ydsl + sign * sl, 4);
            kysl = core::roundHalfAway(kysl - sign * sl, 4);
            QVariantList values{kysl, ydsl};
            values += key;
            write.exec(values);
        }
    }
    // The customer comes after all the reservation rows, in either direction, so concurrent runs
    // of this function would take their locks in one order.
    QSqlQuery s = c.query(QStringLiteral("select YINFYE,YINSYE,YUSYE,YUFYE from BM_WLDW where BM=?") + lock,
                          {QStringLiteral("C01")});
    s.next();
    const double yusye = core::RoundMoney(QString(), db::convert::toFloat(s.value(2)) + (audit ? kAdvance : -kAdvance));
    // WLYE is YINSYE - YUSYE - YINFYE + YUFYE with the new YUSYE: from zero balances, 0 - 100 - 0
    // + 0 = -100 after the audit and 0 after the cancel.
    const double wlye = core::RoundMoney(QString(), db::convert::toFloat(s.value(1)) - yusye
                                                        - db::convert::toFloat(s.value(0)) + db::convert::toFloat(s.value(3)));
    s.finish();
    c.execute(QStringLiteral("update BM_WLDW set YUSYE=?,WLYE=? where BM=?"), {yusye, wlye, QStringLiteral("C01")});
    // The same amount is written in both directions, so a cancel leaves WJS at 100 and does not
    // clear it.
    c.execute(QStringLiteral("update XDD_ZB set WJS=? where ID=?"), {kAdvance, kNumber});
    tx.commit();
}

// ---- comparing the two paths -------------------------------------------------------------------

QStringList snapshot(db::Connection &c)
{
    // Only rows whose SCPH is the order number are compared, the reservation rows. The floor keeps
    // them after a cancel with zero quantities, so a path that deleted them would differ.
    const QStringList queries = {
        QStringLiteral("select BMBM,CKBM,YPBM,SCPH,CKMC,KCSL,YDSL,KYSL,KCJE,CBJJ,ZT from KC_KCDTB "
                       "where SCPH=? order by YPBM"),
        QStringLiteral("select BM,YUSYE,WLYE from BM_WLDW where BM in (select DWBM from XDD_ZB where ID=?)"),
        QStringLiteral("select ID,SH,SHR,WJS from XDD_ZB where ID=?"),
    };
    return bench::SnapshotRows(c, queries, {kNumber});
}

} // namespace

int main(int argc, char **argv)
{
    // The four floors are one function; the lambdas fix direction and setBased. setBased defaults
    // to false, so floorAudit and floorCancel take the per-drug path.
    return bench::AuditBench({.title = "sales order 200 lines",
                              .document = "order",
                              .ratioLabel = "sales order audit ratio",
                              .kind = orderKind,
                              .number = kNumber,
                              .prepareSession = bench::PrepareAuditSession,
                              .makeDatabase = makeDatabase,
                              .fill = fillOrder,
                              .floorAudit = [](db::Connection &c) { floorPost(c, true); },
                              .snapshot = snapshot,
                              .floorCancel = [](db::Connection &c) { floorPost(c, false); },
                              .cancelRatioLabel = "sales order cancel ratio",
                              .setFloorAudit = [](db::Connection &c) { floorPost(c, true, true); },
                              .setFloorCancel = [](db::Connection &c) { floorPost(c, false, true); }})
        .main(argc, argv);
}
