// The counter's posting ("落单") of a settled 10-line member slip — 8 lines by batch, one drug not
// kept in stock, one gift; paid by cash and stored value — through PostCounterSlip, 200 slips per
// database engine, in an account set of 100 000 drugs, 300 000 stock rows and 50 000 posted slips.
// The floor runs, prepared once, what the counter needs at the least in its two transactions: the
// save's inserts (header, lines, settlement rows), then per stock line one locked read and one write
// of its stock row, the partner and the header; the set-based floor inserts the lines and the
// settlement rows in one statement each and reads and writes the stock rows in one each. Every path
// must leave identical rows; the medians, their ratios and the statements sent are printed ("post
// ratio"). On PostgreSQL the counter's post runs once more through a relay adding 1 ms to every
// round trip.
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "retail/counter/counter_posting.h"
#include "sales/kinds.h"
#include "sales/slip/payment.h"
#include "sales/lines/pricing.h"
#include "sales/slip/slip_hooks.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/latency_relay.h"
#include "bench/set_floor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>
#include <cstdio>
#include <vector>

using namespace lumora;

namespace {

// drugCode and the SQL that fills BM_YP both pad to six digits, which 100000 just fits.
constexpr int kDrugs = 100000;
// Three batches, P1 to P3, for each of the drugs; makeDatabase derives drug and batch from the row
// number by that three.
constexpr int kStockRows = 300000;
constexpr int kPostedSlips = 50000;
// Slips per path. On PostgreSQL four paths draw on the same rows, so a batch of 2000 units gives
// up 4 * 200 * 2 = 1600 and the member's 100 000 of stored value 4 * 200 * 50 = 40 000. Raising
// this number means raising those balances too.
constexpr int kSlips = 200;
constexpr int kBatchLines = 8;
const QString kMember = QStringLiteral("M01");

// Stands in for the person at the counter: it agrees to every question and always returns a
// password value rather than nullopt, so posting never waits for input.
struct Cashier : retail::PostingQuestions
{
    bool ask(const QString &) override { return true; }
    std::optional<QString> cardPassword(const QString &) override { return QString(); }
};

// Must give the same text as the padded SQL expression in makeDatabase, or the slip's lines would
// find no drug and no stock row.
QString drugCode(int n)
{
    return QStringLiteral("D%1").arg(n, 6, 10, QLatin1Char('0'));
}

// The slip's lines: 8 batch lines of 2 at 5.00 spread over the stock table, a drug not kept in
// stock (1 at 8.00) and a gift (1 at 0) of a batch drug.
struct Line
{
    // cb is A for a drug kept by batch and N for one without a stock row; gift is T or F.
    QString drug, batch, cb, gift;
    double sl, price;
};

// Drugs 11000, 22000 and so on to 88000, then N00001 and the gift of drug 95000. No drug and batch
// occurs twice, so each stocked line has a stock row to itself; setPost relies on that when it
// looks a line up by its key.
std::vector<Line> slipLines()
{
    std::vector<Line> lines;
    for (int i = 1; i <= kBatchLines; ++i)
        lines.push_back({drugCode(i * 11000), QStringLiteral("P1"), QStringLiteral("A"), QStringLiteral("F"), 2, 5});
    lines.push_back({QStringLiteral("N00001"), QString(), QStringLiteral("N"), QStringLiteral("F"), 1, 8});
    lines.push_back({drugCode(95000), QStringLiteral("P1"), QStringLiteral("A"), QStringLiteral("T"), 1, 0});
    return lines;
}

// 8 * 10 + 8 = 88, the gift adding nothing; 50 of it is stored value and the remaining 38 cash.
constexpr double kTotal = kBatchLines * 10 + 8;
constexpr double kStoredValue = 50;
constexpr double kCash = kTotal - kStoredValue;

// The floor's arithmetic is written for these settings: money rounds to two decimals, and one
// point per yuan lets it add kTotal itself as the slip's points. The sales kinds are registered
// here, before setup and run look up kSalesSlipKind.
void prepareSession()
{
    bench::PrepareAuditSession();
    core::Settings().AmountDecimals = 2;
    core::Settings().YuanPerPoint = 1;
    sales::RegisterSalesKinds();
}

// Path C and n = 7 give XSD2612C00007. The letter tells the paths' slips apart, and the XSD25
// prefix of the already posted slips cannot clash with it.
QString slipNumber(char path, int n)
{
    return QStringLiteral("XSD2612%1%2").arg(QLatin1Char(path)).arg(n, 5, 10, QLatin1Char('0'));
}

// The slip as the counter holds it once the settlement dialog closed.
void fillSlip(documents::DocumentEngine &doc, const QString &number)
{
    // Everything in this function happens before the clock and the statement counter of
    // postThroughTheCounter start, so filling the slip is not part of the measured post.
    doc.open(number);
    doc.create(number);
    db::Dataset &h = doc.header();
    bench::SetValues(h, {{"DWBM", kMember}, {"DWMC", "张三"}, {"BMBM", "01"}, {"BMMC", "总部"}, {"JBRBM", "0000"},
                         {"JBRMC", "管理员"}, {"JSFSBM", "C0"}, {"SKQX", 0}, {"FS", 1}, {"LX", "零售"}});
    h.Post();
    db::Dataset &lines = doc.lines();
    int xh = 0;
    for (const Line &l : slipLines()) {
        lines.Append();
        // XH and NB count from 1 in the order of slipLines, as the floors number them; snapshot
        // compares the lines by XH.
        ++xh;
        const double je = l.sl * l.price;
        // The line without stock gets no warehouse and a YXQX of 0; the others carry warehouse
        // 0101, where makeDatabase puts the stock.
        bench::SetValues(lines, {{"ID", number}, {"XH", xh}, {"NB", xh}, {"YPBM", l.drug}, {"YPMC", "测试药品"},
                                 {"SCPH", l.batch}, {"CB", l.cb}, {"YXQX", l.cb == QLatin1String("N") ? 0 : 730},
                                 {"JXQX", 90}, {"YXQZ", QDateTime(QDate(2028, 1, 1), QTime(0, 0))}, {"XS", l.sl},
                                 {"SL", l.sl}, {"YJ", l.price}, {"YJ_HS", l.price}, {"ZK", 100}, {"DJ", l.price},
                                 {"DJ_HS", l.price}, {"JE", je}, {"RT", 0}, {"SE", 0}, {"HJ", je}, {"CBJJ", 2},
                                 {"DJ_LSJ", l.price}, {"DJ_ZDJ", 0}, {"DJ_ZGJ", 0},
                                 {"CKBM", l.cb == QLatin1String("N") ? QString() : QStringLiteral("0101")},
                                 {"CKMC", l.cb == QLatin1String("N") ? QString() : QStringLiteral("主仓库")},
                                 {"ZP", l.gift}, {"DZ", "T"}, {"JF", "T"}, {"JG", "F"}});
        lines.Post();
    }
    // The totals come from the posted lines and the amount due from the totals, so this order
    // matters, and both follow the line loop.
    sales::RecalcSlipTotals(h, lines);
    sales::ApplyAmountDue(h, doc.settlement());
    const struct
    {
        const char *method;
        int kind;
        double amount;
    } payments[] = {{"C0", sales::kCash, kCash}, {"C2", sales::kStoredValue, kStoredValue}};
    // Cash becomes row 1 and stored value row 2, as in the floors, since the settlement rows are
    // compared by XH as well.
    int row = 0;
    for (const auto &p : payments) {
        doc.settlement().Append();
        bench::SetValues(doc.settlement(), {{"ID", number}, {"XH", ++row}, {"BM", p.method}, {"MC", p.method},
                                            {"LX", p.kind}, {"JSJE", p.amount}, {"SK", p.amount}});
        doc.settlement().Post();
    }
    // The two payments cover the full 88, so these three columns take the total and WJS is left at
    // 0.
    for (const char *column : {"SK", "XJS", "EJS"})
        h.FieldByName(QLatin1String(column)).SetAsFloat(kTotal);
    h.FieldByName(QStringLiteral("WJS")).SetAsFloat(0);
    h.Post();
}

// Fills the large tables by one insert-select each, with the row number n as the source of all
// keys, inside a single transaction. The handful of rows the slip refers to by name, such as the
// member and the payment methods, are inserted singly.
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
    // WLYE starts as YINSYE - YUSYE - YINFYE + YUFYE = 0 - 100000 - 0 + 0, the same formula by
    // which the floor rewrites it.
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,LLBM,QY_FLAG,YINFYE,YINSYE,YUSYE,YUFYE,WLYE,CARD_YE,"
                             "CARD_XF,LJXF,LJJF,DXJF,SYJF,SJ_FLAG) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
              {kMember, QStringLiteral("张三"), 3, QStringLiteral("01"), QStringLiteral("T"), 0, 0, 100000, 0, -100000,
               100000, 0, 0, 0, 0, 0, QStringLiteral("F")});
    // Empties the table first, so that C0 and C2 are the only methods and cannot collide with rows
    // the schema build may have put there.
    c.execute(QStringLiteral("delete from BM_JSFS"));
    for (const auto &[code, name, kind] : {std::tuple{"C0", "现金", int(sales::kCash)},
                                           std::tuple{"C2", "储值卡", int(sales::kStoredValue)}})
        c.execute(QStringLiteral("insert into BM_JSFS (BM,MC,LX,KMBM,QY_FLAG) values (?,?,?,?,?)"),
                  {QLatin1String(code), QString::fromUtf8(name), kind, QStringLiteral("1001"), QStringLiteral("T")});
    // 100 000 drugs, a third with an extra barcode, and one not kept in stock.
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,YXQX,JXQX,QY_FLAG,JJ,LSJ,TM) ")
              + bench::series(engine, kDrugs,
                              QStringLiteral("select 'D' || ") + bench::padded(engine, QStringLiteral("n"), 6)
                                  + QStringLiteral(", '测试药品', 'A', 730, 90, 'T', 2, 5, '69' || ")
                                  + bench::padded(engine, QStringLiteral("n"), 11)));
    // 33 333 rows for drugs 3, 6 and so on to 99999; the prefix 68 keeps these barcodes apart from
    // the drugs' own, which start with 69.
    c.execute(QStringLiteral("insert into YP_YPDM (YPTM,YPBM,MAIN) ")
              + bench::series(engine, kDrugs / 3,
                              QStringLiteral("select '68' || ") + bench::padded(engine, QStringLiteral("n * 3"), 11)
                                  + QStringLiteral(", 'D' || ") + bench::padded(engine, QStringLiteral("n * 3"), 6)
                                  + QStringLiteral(", 'F'")));
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,YXQX,JXQX,QY_FLAG,JJ,LSJ) values (?,?,?,?,?,?,?,?)"),
              {QStringLiteral("N00001"), QStringLiteral("服务费"), QStringLiteral("N"), 0, 0, QStringLiteral("T"), 0, 8});
    // 300 000 stock rows: three batches of each drug, 2000 units worth 4000.00 (enough for every
    // path's slips).
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,YXQX,YXQZ,ZT) ")
              + bench::series(engine, kStockRows,
                              QStringLiteral("select '01', '0101', '主仓库', 'D' || ")
                                  + bench::padded(engine, QStringLiteral("(n - 1) / 3 + 1"), 6)
                                  + QStringLiteral(", 'P' || cast((n - 1) % 3 + 1 as text), 2000, 0, 0, 0, 2000, 4000, 2, "
                                                   "730, '2028-01-01 00:00:00', 0")));
    // 50 000 posted slips of two lines each.
    c.execute(QStringLiteral("insert into XSD_ZB (ID,RQ,DWBM,DWMC,BMBM,BMMC,SH,QT_FLAG,ZHJ,YJS) ")
              + bench::series(engine, kPostedSlips,
                              QStringLiteral("select 'XSD25' || ") + bench::padded(engine, QStringLiteral("n"), 8)
                                  + QStringLiteral(", '2025-06-01 10:00:00', 'M01', '张三', '01', '总部', 'T', 'T', 20, 20")));
    // For n = 1 the first line takes drug (7 + 1) % 100000 + 1 = 9 and the second drug 10. The
    // line number is put into each fragment before they are joined: on SQLite the padded text
    // contains a printf format such as %06d, which a later arg call on the joined string could
    // take for a place marker.
    for (int line = 1; line <= 2; ++line)
        c.execute(QStringLiteral("insert into XSD_MX (ID,XH,NB,YPBM,SCPH,SL,JE,HJ,CB,CKBM) ")
                  + bench::series(engine, kPostedSlips,
                                  QStringLiteral("select 'XSD25' || ") + bench::padded(engine, QStringLiteral("n"), 8)
                                      + QStringLiteral(", %1, %1, 'D' || ").arg(line)
                                      + bench::padded(engine, QStringLiteral("(n * 7 + %1) % 100000 + 1").arg(line), 6)
                                      + QStringLiteral(", 'P1', 2, 10, 10, 'A', '0101'")));
    tx.commit();
    // Run after the commit, so that PostgreSQL plans the measured statements from statistics of
    // the full tables.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// ---- the floor ----------------------------------------------------------------------------------

double money(double v)
{
    // Two decimals, as prepareSession sets AmountDecimals.
    return core::roundHalfAway(v, 2);
}

// The least work that leaves the counter's rows behind, in two forms that share the header,
// partner and state statements. Its statements belong to the connection given to the constructor,
// so a Floor has to be destroyed before that connection is closed or replaced.
struct Floor
{
    // Preparing happens here, once, and so stays out of the times. Both reads that precede a write
    // end in the dialect's own locking clause, and the state update matches only a slip whose SH
    // is still F.
    explicit Floor(db::Connection &c)
        : header(c, QStringLiteral("insert into XSD_ZB (ID,RQ,DWBM,DWMC,BMBM,BMMC,JBRBM,JBRMC,JSFSBM,ZDR,SH,QT_FLAG,"
                                   "ZSL,ZJE,ZHJ,YJS,SK,XJS,EJS,WJS,CZJE,BCJF,LX) "
                                   "values (?,?,?,?,?,?,?,?,?,?,'F','T',?,?,?,?,?,?,?,0,?,?,?)")),
          line(c, QStringLiteral("insert into XSD_MX (ID,XH,NB,YPBM,SCPH,CB,CKBM,SL,DJ,JE,HJ,XSCB,ZP,YXQZ) "
                                 "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)")),
          settle(c, QStringLiteral("insert into XSD_JS (ID,XH,BM,LX,JSJE) values (?,?,?,?,?)")),
          read(c, QStringLiteral("select KCSL,KYSL,KCJE,CBJJ from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? and SCPH=?")
                      + c.dialect().forUpdate()),
          write(c, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?,YXQZ=? where BMBM=? and CKBM=? and "
                                  "YPBM=? and SCPH=?")),
          partnerRead(c, QStringLiteral("select YINSYE,YUSYE,YINFYE,YUFYE,LJXF,LJJF,DXJF,CARD_XF,CARD_YE from BM_WLDW "
                                        "where BM=?") + c.dialect().forUpdate()),
          partnerWrite(c, QStringLiteral("update BM_WLDW set YINSYE=?,YUSYE=?,WLYE=?,LJXF=?,LJJF=?,DXJF=?,SYJF=?,"
                                         "CARD_XF=?,CARD_YE=?,ZJXFRQ=? where BM=?")),
          state(c, QStringLiteral("update XSD_ZB set SH='T',SHR=? where ID=? and SH='F'")),
          m_c(c)
    {
    }

    // Works as the counter does in two transactions: the first saves the slip unposted, the second
    // moves stock and balances and sets SH to T. In setup both run inside an outer transaction
    // that is rolled back.
    void post(const QString &number)
    {
        const std::vector<Line> lines = slipLines();
        const QDateTime expiry(QDate(2028, 1, 1), QTime(0, 0));
        {
            db::Transaction tx(m_c);
            // 8 * 2 + 1 + 1 = 18 units, the gift and the drug without stock included.
            double zsl = 0;
            for (const Line &l : lines)
                zsl += l.sl;
            header.exec({number, QDateTime(core::Session().CurrentRQ, QTime(10, 0)), kMember, QStringLiteral("张三"),
                         QStringLiteral("01"), QStringLiteral("总部"), QStringLiteral("0000"), QStringLiteral("管理员"),
                         QStringLiteral("C0"), core::Session().OperatorName, zsl, kTotal, kTotal, kTotal, kTotal, kTotal,
                         kTotal, kStoredValue, kTotal, QStringLiteral("零售")});
            int xh = 0;
            for (const Line &l : lines) {
                ++xh;
                const bool stocked = l.cb != QLatin1String("N");
                // The cost is 2 per unit, so a batch line stores 4 and the gift 2; the line
                // without stock stores a null cost.
                line.exec({number, xh, xh, l.drug, l.batch, l.cb, stocked ? QStringLiteral("0101") : QString(), l.sl,
                           l.price, l.sl * l.price, l.sl * l.price, stocked ? QVariant(l.sl * 2) : QVariant(), l.gift, expiry});
            }
            settle.exec({number, 1, QStringLiteral("C0"), int(sales::kCash), kCash});
            settle.exec({number, 2, QStringLiteral("C2"), int(sales::kStoredValue), kStoredValue});
            tx.commit();
        }
        db::Transaction tx(m_c);
        // Goes through the lines backwards, so the stock rows are locked from drug 95000 down to
        // drug 11000.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->cb == QLatin1String("N"))
                continue;
            // The order is that of the where clauses in read and write; for the write it is
            // appended after the five new values.
            const QVariantList key{QStringLiteral("01"), QStringLiteral("0101"), it->drug, it->batch};
            read.exec(key);
            QSqlQuery &row = read.result();
            row.next();
            // The first slip takes a row from 2000 to 1998 units and from 4000 to 3996 in value,
            // and 3996 / 1998 keeps the unit cost at 2.
            const double kcsl = core::roundHalfAway(db::convert::toFloat(row.value(0)) - it->sl, 2);
            const double kysl = core::roundHalfAway(db::convert::toFloat(row.value(1)) - it->sl, 2);
            const double kcje = core::roundHalfAway(db::convert::toFloat(row.value(2)) - it->sl * 2, 2);
            double cbjj = db::convert::toFloat(row.value(3));
            // Ends the read before the same row is written; the values needed have been copied out
            // by now.
            row.finish();
            // With nothing left there is no quantity to divide by, so the old unit cost stays.
            if (kcsl > 0)
                cbjj = core::RoundValue(2, QString(), kcje / kcsl);
            write.exec(QVariantList{kcsl, kysl, kcje, cbjj, expiry} + key);
        }
        partnerRead.exec({kMember});
        QSqlQuery &p = partnerRead.result();
        p.next();
        // Indexed in the order of partnerRead's columns: 0 to 3 are the four balances, 4 to 6
        // LJXF, LJJF and DXJF, 7 and 8 the card's two amounts.
        double f[9];
        for (int i = 0; i < 9; ++i)
            f[i] = db::convert::toFloat(p.value(i));
        p.finish();
        // The first slip lowers YUSYE from 100000 to 99950, which makes WLYE -99950; LJXF and LJJF
        // rise by 88, and the card columns move by the 50 of stored value.
        const double yinsye = f[0], yusye = money(f[1] - kStoredValue);
        const double ljjf = f[5] + kTotal, dx = f[6];
        partnerWrite.exec({yinsye, yusye, money(yinsye - yusye - f[2] + f[3]), money(f[4] + kTotal), ljjf, dx,
                           core::RoundValue(0, QString(), ljjf - dx), money(f[7] + kStoredValue),
                           money(f[8] - kStoredValue), QDateTime(core::Session().CurrentRQ, QTime(0, 0)), kMember});
        // Exactly one row must change from F to T. Any other count means the slip is missing or
        // already posted, and the throw skips the commit.
        if (state.exec({core::Session().OperatorName, number}) != 1)
            throw db::DbError(QStringLiteral("the slip's state changed"));
        tx.commit();
    }

    // The same set-based: header, lines and settlement rows in one insert each, then the stock
    // rows in one locked read and one update, the partner and the header.
    void setPost(const QString &number)
    {
        const std::vector<Line> lines = slipLines();
        const QDateTime expiry(QDate(2028, 1, 1), QTime(0, 0));
        {
            db::Transaction tx(m_c);
            double zsl = 0;
            for (const Line &l : lines)
                zsl += l.sl;
            header.exec({number, QDateTime(core::Session().CurrentRQ, QTime(10, 0)), kMember, QStringLiteral("张三"),
                         QStringLiteral("01"), QStringLiteral("总部"), QStringLiteral("0000"), QStringLiteral("管理员"),
                         QStringLiteral("C0"), core::Session().OperatorName, zsl, kTotal, kTotal, kTotal, kTotal, kTotal,
                         kTotal, kStoredValue, kTotal, QStringLiteral("零售")});
            // Each row lists its values in the order of the column names passed to InsertRows
            // below; the two must be changed together.
            bench::Rows rows;
            int xh = 0;
            for (const Line &l : lines) {
                ++xh;
                const bool stocked = l.cb != QLatin1String("N");
                rows.push_back({number, xh, xh, l.drug, l.batch, l.cb, stocked ? QStringLiteral("0101") : QString(), l.sl,
                                l.price, l.sl * l.price, l.sl * l.price, stocked ? QVariant(l.sl * 2) : QVariant(), l.gift,
                                expiry});
            }
            bench::InsertRows(m_c, QStringLiteral("XSD_MX"),
                              QStringLiteral("ID,XH,NB,YPBM,SCPH,CB,CKBM,SL,DJ,JE,HJ,XSCB,ZP,YXQZ").split(QLatin1Char(',')),
                              rows);
            bench::InsertRows(m_c, QStringLiteral("XSD_JS"),
                              {QStringLiteral("ID"), QStringLiteral("XH"), QStringLiteral("BM"), QStringLiteral("LX"),
                               QStringLiteral("JSJE")},
                              {{number, 1, QStringLiteral("C0"), int(sales::kCash), kCash},
                               {number, 2, QStringLiteral("C2"), int(sales::kStoredValue), kStoredValue}});
            tx.commit();
        }
        db::Transaction tx(m_c);
        const QStringList stockKey{QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("YPBM"),
                                   QStringLiteral("SCPH")};
        // Nine keys: the eight batch lines and the gift. The line without stock has no row to
        // lock.
        bench::Rows keys;
        for (const Line &l : lines)
            if (l.cb != QLatin1String("N"))
                keys.push_back({QStringLiteral("01"), QStringLiteral("0101"), l.drug, l.batch});
        // The rows come back under the text of their key, so the result does not depend on the
        // order in which the database returns them.
        const bench::KeyedRows held = bench::LockedRows(
            m_c, QStringLiteral("KC_KCDTB"), stockKey,
            {QStringLiteral("KCSL"), QStringLiteral("KYSL"), QStringLiteral("KCJE"), QStringLiteral("CBJJ")}, keys);
        bench::Rows writes;
        for (const bench::Row &key : keys) {
            const bench::Row row = held.value(bench::KeyText(key));
            // The keys were built from these lines, so a match always exists. Only the first match
            // counts, which is enough because slipLines never repeats a drug and batch.
            const double sl = std::find_if(lines.begin(), lines.end(), [&](const Line &l) {
                                  return l.drug == key[2].toString() && l.batch == key[3].toString();
                              })->sl;
            const double kcsl = core::roundHalfAway(db::convert::toFloat(row[0]) - sl, 2);
            const double kysl = core::roundHalfAway(db::convert::toFloat(row[1]) - sl, 2);
            const double kcje = core::roundHalfAway(db::convert::toFloat(row[2]) - sl * 2, 2);
            // The same rule as in post: a new unit cost only while units remain.
            const double cbjj = kcsl > 0 ? core::RoundValue(2, QString(), kcje / kcsl) : db::convert::toFloat(row[3]);
            // Key columns first, then the new values, in the order of stockKey and the column list
            // given to UpdateRows.
            writes.push_back(key + bench::Row{kcsl, kysl, kcje, cbjj, expiry});
        }
        bench::UpdateRows(m_c, QStringLiteral("KC_KCDTB"), stockKey,
                          {QStringLiteral("KCSL"), QStringLiteral("KYSL"), QStringLiteral("KCJE"), QStringLiteral("CBJJ"),
                           QStringLiteral("YXQZ")},
                          writes);
        // One member means one row, so there is nothing to gather into a set here and the
        // statements of post are used again.
        partnerRead.exec({kMember});
        QSqlQuery &p = partnerRead.result();
        p.next();
        double f[9];
        for (int i = 0; i < 9; ++i)
            f[i] = db::convert::toFloat(p.value(i));
        p.finish();
        const double yinsye = f[0], yusye = money(f[1] - kStoredValue);
        const double ljjf = f[5] + kTotal, dx = f[6];
        partnerWrite.exec({yinsye, yusye, money(yinsye - yusye - f[2] + f[3]), money(f[4] + kTotal), ljjf, dx,
                           core::RoundValue(0, QString(), ljjf - dx), money(f[7] + kStoredValue),
                           money(f[8] - kStoredValue), QDateTime(core::Session().CurrentRQ, QTime(0, 0)), kMember});
        if (state.exec({core::Session().OperatorName, number}) != 1)
            throw db::DbError(QStringLiteral("the slip's state changed"));
        tx.commit();
    }

    db::PreparedStatement header, line, settle, read, write, partnerRead, partnerWrite, state;
    db::Connection &m_c;
};

// The counter form keeps one engine from slip to slip, as here.
bool postThroughTheCounter(documents::DocumentEngine &doc, const QString &number, double *ms,
                           long long *statements = nullptr)
{
    // Filled before the counter and the clock are created, so only PostCounterSlip is counted and
    // timed.
    fillSlip(doc, number);
    Cashier cashier;
    const db::StatementCounter sent(doc.connection());
    QElapsedTimer t;
    t.start();
    const documents::Outcome out = retail::PostCounterSlip(doc, bench::AuditInput(), {}, cashier);
    // setup passes no ms, since its probe run checks only the rows left behind.
    if (ms)
        *ms = t.nsecsElapsed() / 1e6;
    if (statements)
        *statements = sent.count();
    // A refusal is printed with its reason and handed back as false; run then stops its benchmark.
    if (!out.done())
        std::fprintf(stderr, "the counter refused: %s\n", out.text.toUtf8().constData());
    return out.done();
}

QStringList snapshot(db::Connection &c, const QString &number)
{
    // Each query takes the slip's number as its one parameter and orders its rows where it can
    // return several, so equal contents give equal lists. The stock query reads all batches of the
    // slip's drugs, so a write to P2 or P3 instead of P1 would show as well. RQ is not selected
    // from the header, as the floors simply write ten o'clock.
    const QStringList queries = {
        QStringLiteral("select BMBM,CKBM,YPBM,SCPH,KCSL,KYSL,KCJE,CBJJ,YXQZ,ZT from KC_KCDTB where YPBM in "
                       "(select YPBM from XSD_MX where ID=?) order by YPBM,SCPH"),
        QStringLiteral("select BM,YINSYE,YUSYE,WLYE,LJXF,LJJF,DXJF,SYJF,CARD_XF,CARD_YE,ZJXFRQ from BM_WLDW where BM in "
                       "(select DWBM from XSD_ZB where ID=?)"),
        QStringLiteral("select ID,DWBM,SH,SHR,QT_FLAG,ZHJ,YJS,WJS,CZJE,BCJF from XSD_ZB where ID=?"),
        QStringLiteral("select XH,YPBM,SCPH,SL,JE,XSCB,ZP from XSD_MX where ID=? order by XH"),
        QStringLiteral("select XH,LX,JSJE from XSD_JS where ID=? order by XH"),
    };
    return bench::SnapshotRows(c, queries, {number});
}


// One engine's state across all its benchmarks. floor and engine work on the main connection of
// FormDM, not on the connection inside database, and have to be reset whenever that main
// connection is replaced.
struct Setup
{
    std::unique_ptr<lumora::testing::TestDatabase> database;
    std::unique_ptr<Floor> floor;
    std::unique_ptr<documents::DocumentEngine> engine;
    bool identical = false;
    // Shared by the paths and raised before use, so numbers start at 1 and run on from one path to
    // the next.
    int next = 0;
    // Milliseconds per slip, one list for each path.
    std::vector<double> counter, bare, set, relayed;
    // Statements the last run of each path sent.
    long long counterStatements = 0, bareStatements = 0, setStatements = 0, relayedStatements = 0;
};

// Elements of a std::map stay where they are, so the reference run holds remains good while other
// entries are added.
std::map<db::Engine, Setup> setups;

// The database, and both paths once on the same number, each rolled back: what they leave must
// be the same.
Setup &setup(db::Engine engine)
{
    Setup &s = setups[engine];
    // Later calls return the prepared state as it is and do not rebuild floor or engine, so all
    // benchmarks of one engine have to run before the other engine's first; main registers them in
    // that order.
    if (s.database)
        return s;
    // The other engine's statements go before its connection does.
    for (auto &[other, kept] : setups)
        if (other != engine) {
            kept.floor.reset();
            kept.engine.reset();
        }
    s.database = makeDatabase(engine);
    // Replaces the main connection, which is why the other engine's statements were dropped above
    // and this engine's are created only below.
    core::FormDM->OpenMainConnection(s.database->params());
    db::Connection &c = *core::FormDM->MainConnection;
    s.floor = std::make_unique<Floor>(c);
    s.engine = std::make_unique<documents::DocumentEngine>(*documents::FindDocumentKind(sales::kSalesSlipKind), c,
                                                            retail::MakeCounterHooks());
    // Number 0 is never used by run. All three paths post under it so that the compared rows agree
    // in their IDs too.
    const QString probe = slipNumber('C', 0);
    QStringList counterRows, floorRows, setRows;
    {
        // The transactions of the post nest in this one, and rolling it back returns stock and
        // member to their starting values. Each path therefore begins from the same 2000 units and
        // the same balances.
        db::Transaction outer(c);
        postThroughTheCounter(*s.engine, probe, nullptr);
        counterRows = snapshot(c, probe);
        outer.rollback();
    }
    {
        db::Transaction outer(c);
        s.floor->post(probe);
        floorRows = snapshot(c, probe);
        outer.rollback();
    }
    {
        db::Transaction outer(c);
        s.floor->setPost(probe);
        setRows = snapshot(c, probe);
        outer.rollback();
    }
    s.identical = bench::ReportSameRowsAsFloor(engine, "counter", counterRows, floorRows);
    // The call stands before s.identical, so this comparison is reported even when the first one
    // failed.
    s.identical = bench::ReportSameRowsAsFloor(engine, "counter (set-based)", counterRows, setRows) && s.identical;
    return s;
}

enum class Path { Counter, Floor, SetFloor, RelayedCounter };

// Runs one path for one engine: it gets the prepared state, moves to a relayed connection if the
// path asks for it, posts one new slip per iteration and puts the straight connection back at the
// end.
void run(benchmark::State &state, db::Engine engine, Path path)
{
    // A null result means there is nothing to measure, and the benchmark ends without a run.
    Setup *ready = bench::ComparedSetup(state, engine, setup);
    if (!ready)
        return;
    Setup &s = *ready;
    // Through the relay the counter keeps an engine of its own on the relayed connection.
    std::unique_ptr<bench::LatencyRelay> relay;
    // Declared after relay, so on an early return the engine is destroyed before the relay it
    // talks through.
    std::unique_ptr<documents::DocumentEngine> relayedEngine;
    if (path == Path::RelayedCounter) {
        db::ConnectionParams params = s.database->params();
        // The relay is given the real server's address; the parameters are then pointed at the
        // relay's own port on this machine.
        relay = std::make_unique<bench::LatencyRelay>(params.host, params.port, std::chrono::milliseconds(1));
        params.host = QStringLiteral("127.0.0.1");
        params.port = relay->port();
        // The statements of the straight connection go before it does.
        s.engine.reset();
        s.floor.reset();
        core::FormDM->OpenMainConnection(params);
        relayedEngine = std::make_unique<documents::DocumentEngine>(
            *documents::FindDocumentKind(sales::kSalesSlipKind), *core::FormDM->MainConnection, retail::MakeCounterHooks());
    }
    // Taken only now, because the relayed path has just replaced the main connection.
    const db::Connection &c = *core::FormDM->MainConnection;
    for (auto _ : state) {
        const int n = ++s.next;
        double ms = 0;
        // Serves the two floor paths. For the counter it would include the statements of fillSlip,
        // so postThroughTheCounter keeps a counter of its own that starts later.
        const db::StatementCounter sent(c);
        if (path == Path::RelayedCounter) {
            // The times of refused slips are not kept, and the first refusal ends the benchmark.
            if (!postThroughTheCounter(*relayedEngine, slipNumber('R', n), &ms, &s.relayedStatements)) {
                state.SkipWithError("the counter refused");
                return;
            }
            s.relayed.push_back(ms);
        } else if (path == Path::Counter) {
            if (!postThroughTheCounter(*s.engine, slipNumber('C', n), &ms, &s.counterStatements)) {
                state.SkipWithError("the counter refused");
                return;
            }
            s.counter.push_back(ms);
        } else {
            // The floors fill nothing beforehand: their inserts are the save itself, so the clock
            // covers the whole call.
            QElapsedTimer t;
            t.start();
            if (path == Path::Floor)
                s.floor->post(slipNumber('F', n));
            else
                s.floor->setPost(slipNumber('S', n));
            ms = t.nsecsElapsed() / 1e6;
            (path == Path::Floor ? s.bare : s.set).push_back(ms);
            (path == Path::Floor ? s.bareStatements : s.setStatements) = sent.count();
        }
        // Overwritten on each iteration, so the figure shown is that of the last slip.
        state.counters["statements"] = double(path == Path::Counter          ? s.counterStatements
                                              : path == Path::RelayedCounter ? s.relayedStatements
                                                                             : sent.count());
        // Milliseconds become the seconds that manual time expects.
        state.SetIterationTime(ms / 1000);
    }
    // floor and engine were reset for the relay, so both are built anew on the straight connection
    // for whatever runs next. relayedEngine goes first because its connection is about to be
    // replaced.
    if (relay) {
        // Straight to the server again before the relay goes.
        relayedEngine.reset();
        core::FormDM->OpenMainConnection(s.database->params());
        s.floor = std::make_unique<Floor>(*core::FormDM->MainConnection);
        s.engine = std::make_unique<documents::DocumentEngine>(*documents::FindDocumentKind(sales::kSalesSlipKind),
                                                                *core::FormDM->MainConnection, retail::MakeCounterHooks());
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which is when Qt loads its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    prepareSession();
    // The engine is the outer loop, which keeps each engine's benchmarks together as setup
    // requires.
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (const auto &[path, label] : {std::pair{Path::Counter, "counter"}, std::pair{Path::Floor, "floor"},
                                          std::pair{Path::SetFloor, "set floor"},
                                          std::pair{Path::RelayedCounter, "counter at 1 ms a round trip"}}) {
            // The relay sits between client and server on a network port, which SQLite, running
            // inside the process, does not have.
            if (path == Path::RelayedCounter && engine != db::Engine::PostgreSQL)
                continue;
            const std::string name = std::string(bench::EngineName(engine)) + "/counter post 10 lines/" + label;
            // path is a structured binding, which a C++17 lambda cannot capture by its name alone,
            // hence the copy.
            benchmark::RegisterBenchmark(name.c_str(), [engine, path = path](benchmark::State &state) {
                run(state, engine, path);
            })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kSlips);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        Setup &s = setups[engine];
        // The ratio needs both sides, so an engine with no counter or no floor times prints
        // nothing.
        if (s.counter.empty() || s.bare.empty())
            continue;
        const double a = bench::Median(s.counter), f = bench::Median(s.bare);
        // Median sorts a copy, so the list itself is sorted here for the percentile: with 200
        // slips the index is 200 * 99 / 100 = 198, the second largest time.
        std::sort(s.counter.begin(), s.counter.end());
        std::printf("%s: counter post 10 lines, %zu slips: median %.1f ms, 99th percentile %.1f ms\n", bench::EngineName(engine),
                    s.counter.size(), a, s.counter[s.counter.size() * 99 / 100]);
        // A ratio of 1 would mean that the counter takes no longer than the floor; a zero floor
        // prints 0 instead of dividing.
        std::printf("%s: post ratio %.2f (counter %.1f ms, floor %.1f ms)", bench::EngineName(engine), f > 0 ? a / f : 0, a, f);
        if (!s.set.empty()) {
            const double sf = bench::Median(s.set);
            std::printf("; set-based %.2f (%.1f ms)", sf > 0 ? a / sf : 0, sf);
        }
        std::printf("; statements: counter %lld, floor %lld, set-based %lld\n", s.counterStatements, s.bareStatements,
                    s.setStatements);
        if (!s.relayed.empty())
            std::printf("%s: counter post at 1 ms a round trip: median %.1f ms, %lld statements\n",
                        bench::EngineName(engine), bench::Median(s.relayed), s.relayedStatements);
    }
    // The prepared statements and document engines in setups use the main connection, so they go
    // before it is closed.
    setups.clear();
    dm.CloseMainConnection();
    // dm is local to main, so the global pointer must not outlast it.
    core::FormDM = nullptr;
    return 0;
}
