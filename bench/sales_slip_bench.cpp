// The sales slip's audit and cancel through the document engine the form runs, per database
// engine, for a saved slip of 200 lines out of a stock table of 300 000 rows: every line leaves an
// existing batch row, 50 deliver against an audited sales order, 20 carry 5 codes each, and a member
// pays part by stored value and two vouchers. The floor runs, in one transaction and prepared once,
// what the posting needs at the least: per line one locked read and one write of the stock row (and
// of the reservation row and the order line for the delivering ones, and one statement keeping
// what was delivered), then the codes, the vouchers, the customer and the header. Both paths must
// leave identical rows; then both times and their ratio are printed ("sales slip ... audit ratio"),
// the same for the cancel; the silent save is timed apart. The set-based floor does the same with
// one read and one write per table. On PostgreSQL the engine's audit and cancel run once more
// through a relay adding 1 ms to every round trip.
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "forms/documents/engine.h"
#include "platform/db/connection.h"
#include "sales/kinds.h"
#include "sales/slip/payment.h"
#include "sales/lines/pricing.h"
#include "sales/slip/slip_hooks.h"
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

namespace {

constexpr int kStockRows = 300000;
// Both kDelivering and kSupervised have to divide this count evenly, because the line pickers
// below use the quotients 200 / 50 = 4 and 200 / 20 = 10 as their steps.
constexpr int kLines = 200;
constexpr int kDelivering = 50;
constexpr int kSupervised = 20;
constexpr int kCodesPerLine = 5;
const QString kNumber = QStringLiteral("XSD2612210001");
const QString kOrder = QStringLiteral("XDD2612210001");
const QString kMember = QStringLiteral("M01");

using bench::padded;
using bench::series;

QString drugCode(int line)
{
    // Spread over the stock table, every line on a row of its own.
    return QStringLiteral("D%1").arg(line * 1000, 6, 10, QLatin1Char('0'));
}

bool delivering(int line) { return line % (kLines / kDelivering) == 0; }
bool supervised(int line) { return line % (kLines / kSupervised) == 1; }

// Has to run before the kind is looked up and before anything is posted. The floors write
// OperatorName and CurrentRQ from here into the slip and the customer, and their fixed two-place
// rounding matches the decimals set here, so changing one side makes the compared rows differ.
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
    st.AmountDecimals = 2;
    st.AllowNegativeStock = false;
    st.ShowSuccessPrompt = false;
    sales::RegisterSalesKinds();
}

// Dereferences the result of the look-up, so the kinds must be registered first. The benchmark
// receives this function rather than the kind itself, which keeps the look-up out of the building
// of its options.
const documents::DocumentKind &slipKind()
{
    return *documents::FindDocumentKind(sales::kSalesSlipKind);
}

// The slip as the form holds it before its first save: 2 units of each batch at 5.00; 300.00 by
// stored value and 100.00 by two vouchers, the rest on account.
void fillSlip(documents::DocumentEngine &doc)
{
    doc.open(kNumber);
    doc.create(kNumber);
    db::Dataset &h = doc.header();
    bench::SetValues(h, {{"RQ", QDateTime(QDate(2026, 12, 21), QTime(10, 30))},
            {"DWBM", kMember}, {"DWMC", "张三"}, {"BMBM", "01"}, {"BMMC", "总部"}, {"JBRBM", "0000"},
            {"JBRMC", "管理员"}, {"JSFSBM", "C2"}, {"SKQX", 30}, {"FS", 1}, {"LX", "批发"}, {"ID_DHD", kOrder}});
    // The header is posted before the first line is appended, and once more at the end when the
    // totals and payments are known.
    h.Post();
    db::Dataset &lines = doc.lines();
    for (int line = 1; line <= kLines; ++line) {
        lines.Append();
        const QString uid = supervised(line) ? QStringLiteral("U%1").arg(line, 6, 10, QLatin1Char('0')) : QString();
        // The amounts have to agree with each other: 2 units at 5 make JE and HJ 10, so the 200
        // lines sum to 2000.00. YXQZ is SCRQ plus the 730 days of YXQX, and both dates are later
        // copied by the floors onto the stock row.
        bench::SetValues(lines, {{"ID", kNumber}, {"XH", line}, {"NB", line}, {"YPBM", drugCode(line)}, {"YPMC", "测试药品"},
                    {"SCPH", "P1"}, {"CB", "A"}, {"YXQX", 730}, {"JXQX", 90},
                    {"SCRQ", QDateTime(QDate(2026, 1, 1), QTime(0, 0))},
                    {"YXQZ", QDateTime(QDate(2028, 1, 1), QTime(0, 0))}, {"XS", 2}, {"SL", 2}, {"YJ", 5},
                    {"YJ_HS", 5}, {"ZK", 100}, {"DJ", 5}, {"DJ_HS", 5}, {"JE", 10}, {"RT", 0}, {"SE", 0},
                    {"HJ", 10}, {"CBJJ", 2}, {"DJ_LSJ", 6}, {"DJ_ZDJ", 0}, {"DJ_ZGJ", 0}, {"CKBM", "0101"},
                    {"CKMC", "主仓库"}, {"ZP", "F"}, {"DZ", "T"}, {"JF", "T"}, {"JG", supervised(line) ? "T" : "F"},
                    {"UID", uid}});
        lines.Post();
        for (int k = 0; supervised(line) && k < kCodesPerLine; ++k) {
            doc.codes().Append();
            bench::SetValues(doc.codes(), {{"DJLX", "XSD"}, {"DJID", kNumber}, {"BMBM", "01"}, {"YPBM", drugCode(line)},
                              {"SCPH", "P1"}, {"UID", uid},
                              {"CODE", QStringLiteral("8%1").arg(line * 10 + k, 19, 10, QLatin1Char('0'))},
                              {"ZT", 2}, {"SH", "F"}, {"Upload", 0}});
            doc.codes().Post();
        }
    }
    // The order matters: the line sums come first, then the amount due, and only then the
    // payments, because the open rest below is computed from the YJS field of the finished header.
    sales::RecalcSlipTotals(h, lines);
    sales::ApplyAmountDue(h, doc.settlement());
    // The two amounts add up to the 400 written into the header below, so a change here needs the
    // same change there. The bills Q1 and Q2 must exist in DJQ_MX, and both floors name them
    // literally.
    const struct
    {
        const char *method;
        int kind;
        double amount;
        const char *bills;
    } payments[] = {{"C2", sales::kStoredValue, 300, ""}, {"C4", sales::kVoucher, 100, "Q1,Q2"}};
    int xh = 0;
    for (const auto &p : payments) {
        doc.settlement().Append();
        bench::SetValues(doc.settlement(), {{"ID", kNumber}, {"XH", ++xh}, {"BM", p.method}, {"MC", p.method}, {"LX", p.kind},
                               {"JSJE", p.amount}, {"SK", p.amount}, {"PH", p.bills}});
        doc.settlement().Post();
    }
    h.FieldByName(QStringLiteral("SK")).SetAsFloat(400);
    h.FieldByName(QStringLiteral("XJS")).SetAsFloat(400);
    h.FieldByName(QStringLiteral("EJS")).SetAsFloat(400);
    // Whatever the payments do not cover stays open: with an amount due of 2000.00 this gives
    // 1600.00, the figure the posting adds to the customer's YINSYE.
    h.FieldByName(QStringLiteral("WJS")).SetAsFloat(h.FieldByName(QStringLiteral("YJS")).AsFloat() - 400);
    h.Post();
}

// Builds the whole account set in one transaction. The codes used here (01, 0101, M01, C2, C4, Q1,
// Q2) are repeated by fillSlip and the floors and must stay the same in all of them.
std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    auto insert = [&](const QString &sql, const QVariantList &values) { c.execute(sql, values); };
    insert(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values (?,?,?,?,?)"),
           {QStringLiteral("01"), QStringLiteral("总部"), QStringLiteral("*"), QStringLiteral("总部"), QStringLiteral("T")});
    insert(QStringLiteral("insert into BM_CK (BM,MC,BMBM,QY_FLAG) values (?,?,?,?)"),
           {QStringLiteral("0101"), QStringLiteral("主仓库"), QStringLiteral("01"), QStringLiteral("T")});
    // The opening figures satisfy the formula the floors use for WLYE: YINSYE - YUSYE - YINFYE +
    // YUFYE = 0 - 1000 - 0 + 0 = -1000. The 1000 in YUSYE and CARD_YE covers the 300.00 the slip
    // takes from stored value.
    insert(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,LLBM,QY_FLAG,YINFYE,YINSYE,YUSYE,YUFYE,WLYE,CARD_YE,"
                          "CARD_XF,LJXF,LJJF,DXJF,SYJF,SJ_FLAG) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
           {kMember, QStringLiteral("张三"), 3, QStringLiteral("01"), QStringLiteral("T"), 0, 0, 1000, 0, -1000, 1000,
            0, 0, 0, 0, 0, QStringLiteral("F")});
    // Empties the table first, so that the three methods inserted below are the only ones and
    // their codes cannot collide with rows already there.
    c.execute(QStringLiteral("delete from BM_JSFS"));
    const struct
    {
        const char *code, *name;
        int kind;
    } methods[] = {{"C0", "现金", sales::kCash}, {"C2", "储值卡", sales::kStoredValue}, {"C4", "代金券", sales::kVoucher}};
    for (const auto &m : methods)
        insert(QStringLiteral("insert into BM_JSFS (BM,MC,LX,KMBM,QY_FLAG) values (?,?,?,?,?)"),
               {QLatin1String(m.code), QString::fromUtf8(m.name), m.kind, QStringLiteral("1001"), QStringLiteral("T")});
    // ZT starts at 0; the audit sets it to 1 together with the slip's number in ID, and the cancel
    // brings both back.
    for (const char *voucher : {"Q1", "Q2"})
        insert(QStringLiteral("insert into DJQ_MX (PH,HM,ZT) values (?,?,?)"),
               {QStringLiteral("B1"), QLatin1String(voucher), 0});
    {
        db::PreparedStatement drug(
            c, QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,YXQX,JXQX,QY_FLAG,JJ,LSJ) values (?,?,?,?,?,?,?,?)"));
        // Only the 200 drugs of the slip get a BM_YP row; the other generated stock rows exist to
        // give the stock table its size.
        for (int line = 1; line <= kLines; ++line)
            drug.exec({drugCode(line), QStringLiteral("测试药品"), QStringLiteral("A"), 730, 90, QStringLiteral("T"), 1, 6});
    }
    // The audited order: one open line of 5 per delivering drug, and its reservation rows.
    insert(QStringLiteral("insert into XDD_ZB (ID,SH,BMBM) values (?,?,?)"),
           {kOrder, QStringLiteral("T"), QStringLiteral("01")});
    {
        db::PreparedStatement line(c, QStringLiteral("insert into XDD_MX (ID,XH,NB,YPBM,SL,YFSL,WFSL) values (?,?,?,?,?,?,?)"));
        db::PreparedStatement reservation(
            c, QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT) "
                              "values (?,?,?,?,?,0,5,0,0,0,0,0,0)"));
        int xh = 0;
        for (int l = 1; l <= kLines; ++l)
            if (delivering(l)) {
                ++xh;
                line.exec({kOrder, xh, xh, drugCode(l), 5, 0, 5});
                // A reservation lives in the stock table itself, with the order's number in SCPH
                // where a stock row has its batch. Both floors build the same four-part key, and
                // CKBM must be bound there exactly as it is here.
                reservation.exec({QStringLiteral("01"), QString::fromLatin1(""), QString::fromLatin1(""), drugCode(l), kOrder});
            }
    }
    // 300 000 stock rows of the department's warehouse, one batch each, 50 units worth 100.00.
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,YXQX,ZT) ")
              + series(engine, kStockRows,
                       QStringLiteral("select '01', '0101', '主仓库', 'D' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(", 'P1', 50, 0, 0, 0, 50, 100, 2, 730, 0")));
    tx.commit();
    // The rows have just been loaded in bulk, so PostgreSQL has no current statistics on them.
    // Collecting them now keeps the planner from choosing plans for tables it believes to be
    // small, which would distort the timings.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// ---- the floor ----------------------------------------------------------------------------------

double money(double v) { return core::roundHalfAway(v, 2); }

// Audit and cancel share one body and differ mainly in the sign. Stock moves by sign, the
// customer's figures by its opposite, so a cancel after an audit adds back what was taken.
void floorPost(db::Connection &c, bool audit)
{
    using db::PreparedStatement;
    const QString op = core::Session().OperatorName;
    const QString lock = c.dialect().forUpdate();
    const double sign = audit ? -1 : 1;
    db::Transaction tx(c);
    // The slip's header is read and locked before anything else is touched, and its state is
    // flipped last, so the lock covers the whole posting.
    QSqlQuery h = c.query(QStringLiteral("select DWBM,WJS,YJS,BCJF,DXJF,CZJE from XSD_ZB where ID=?") + lock, {kNumber});
    h.next();
    const QVariant dwbm = h.value(0);
    double figures[5];
    // Columns 1 to 5 of the select land in the array and are then named by position; the column
    // order in the query and the names in the binding below must change together.
    for (int i = 0; i < 5; ++i)
        figures[i] = db::convert::toFloat(h.value(i + 1));
    const auto [wjs, yjs, bcjf, dxjf, czje] = figures;
    h.finish();

    // The order's lines by drug.
    std::map<QString, std::array<QVariant, 3>> orderLines; // XH, YFSL, WFSL
    // Keyed by drug, which works because the order has at most one line per drug; a second line of
    // the same drug would replace the first in the map.
    QSqlQuery o = c.query(QStringLiteral("select YPBM,XH,YFSL,WFSL from XDD_MX where ID=?"), {kOrder});
    while (o.next())
        orderLines[o.value(0).toString()] = {o.value(1), o.value(2), o.value(3)};
    o.finish();

    // The key condition closes each stock statement, so the four key values are always bound last,
    // after the new column values.
    const QString where = QStringLiteral(" where BMBM=? and CKBM=? and YPBM=? and SCPH=?");
    PreparedStatement read(c, QStringLiteral("select KCSL,KYSL,KCJE,CBJJ from KC_KCDTB") + where + lock);
    PreparedStatement write(c, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?,SCRQ=?,YXQZ=?") + where);
    PreparedStatement readReserved(c, QStringLiteral("select KYSL,YDSL from KC_KCDTB") + where + lock);
    PreparedStatement writeReserved(c, QStringLiteral("update KC_KCDTB set KYSL=?,YDSL=?") + where);
    PreparedStatement writeOrder(c, QStringLiteral("update XDD_MX set YFSL=?,WFSL=? where ID=? and XH=?"));
    QSqlQuery lines = c.query(QStringLiteral("select CKBM,YPBM,SCPH,SL,XSCB,SCRQ,YXQZ,XH from XSD_MX where ID=? order by NB"),
                              {kNumber});
    // The lines are copied out and the cursor finished before the first write, so that no result
    // set stays open on the connection while the updates run.
    std::vector<QVariantList> all;
    QVariantList delivered; // the rows of XSD_DDFH the audit keeps
    while (lines.next()) {
        QVariantList v;
        // The positions are used as plain indexes below: 0 CKBM, 1 YPBM, 2 SCPH, 3 SL, 4 XSCB, 5
        // SCRQ, 6 YXQZ, 7 XH.
        for (int i = 0; i < 8; ++i)
            v << lines.value(i);
        all.push_back(v);
    }
    lines.finish();
    for (const QVariantList &v : all) {
        const QVariantList key{QStringLiteral("01"), v[0], v[1], v[2]};
        const double sl = db::convert::toFloat(v[3]), value = db::convert::toFloat(v[4]);
        read.exec(key);
        QSqlQuery &row = read.result();
        row.next();
        // An audit takes 50 + (-1) * 2 = 48 and the cancel brings it back to 48 + 2 = 50. The
        // value follows with XSCB: at 4.00 it goes from 100.00 to 96.00.
        const double kcsl = core::roundHalfAway(db::convert::toFloat(row.value(0)) + sign * sl, 2);
        const double kysl = core::roundHalfAway(db::convert::toFloat(row.value(1)) + sign * sl, 2);
        const double kcje = core::roundHalfAway(db::convert::toFloat(row.value(2)) + sign * value, 2);
        double cbjj = db::convert::toFloat(row.value(3));
        row.finish();
        // The unit cost is worked out again from the new value and quantity, 96 / 48 = 2. With
        // nothing left, or less than nothing, the old cost is kept, which also avoids a division
        // by zero.
        if (kcsl > 0)
            cbjj = core::RoundValue(2, QString(), kcje / kcsl);
        write.exec(QVariantList{kcsl, kysl, kcje, cbjj, v[5], v[6]} + key);

        // A drug that is not on the order has no reservation and no order line to move, so the
        // work for 150 of the 200 lines ends here.
        const auto order = orderLines.find(v[1].toString());
        if (order == orderLines.end())
            continue;
        double yfsl = db::convert::toFloat(order->second[1]), wfsl = db::convert::toFloat(order->second[2]);
        // What the reservation moves is capped by what the order line still has open, or by what
        // it has delivered when cancelling. It must be taken before both figures are changed
        // below. For 2 units against 5 open it is 2.
        const double moved = audit ? std::min(sl, wfsl) : std::min(sl, yfsl);
        // The order line moves by the full quantity, not by the capped one: the audit turns 0
        // delivered and 5 open into 2 and 3. A delivery of 7 would leave -2 open while only 5
        // leave the reservation.
        yfsl = core::roundHalfAway(yfsl - sign * sl, 4);
        wfsl = core::roundHalfAway(wfsl + sign * sl, 4);
        writeOrder.exec({yfsl, wfsl, kOrder, order->second[0]});
        // Five values per delivery are laid end to end in one flat list; the insert below divides
        // the length by five to get its row count.
        if (audit)
            delivered << kNumber << v[7] << order->second[0] << sl << moved;
        const QVariantList reservation{QStringLiteral("01"), QString::fromLatin1(""), v[1], kOrder};
        readReserved.exec(reservation);
        QSqlQuery &r = readReserved.result();
        r.next();
        double rkysl = db::convert::toFloat(r.value(0)), ydsl = db::convert::toFloat(r.value(1));
        r.finish();
        // The audit turns a YDSL of 5 and a KYSL of 0 into 3 and 2, and the cancel reverses that.
        // If YDSL would fall below zero, KYSL is set to 0 instead of growing.
        if (audit) {
            ydsl = core::roundHalfAway(ydsl - moved, 2);
            rkysl = ydsl < 0 ? 0 : core::roundHalfAway(rkysl + moved, 2);
        } else {
            ydsl = core::roundHalfAway(ydsl + moved, 2);
            rkysl = core::roundHalfAway(rkysl - moved, 2);
        }
        writeReserved.exec(QVariantList{rkysl, ydsl} + reservation);
    }
    // Runs in both directions. For the cancel it is the whole job, since nothing is collected in
    // delivered then.
    c.execute(QStringLiteral("delete from XSD_DDFH where ID=?"), {kNumber});
    // A values clause without rows is not valid SQL, so the cancel must skip it. The audit sends
    // 50 groups of five placeholders, 250 bound values, in one statement.
    if (!delivered.isEmpty())
        c.execute(QStringLiteral("insert into XSD_DDFH (ID,XH,DDXH,FHSL,YDSL) values ")
                      + QStringList(delivered.size() / 5, QStringLiteral("(?,?,?,?,?)")).join(QLatin1Char(',')),
                  delivered);
    c.execute(QStringLiteral("update JG_JGDTB set SH=? where DJLX=? and DJID=?"),
              {audit ? QStringLiteral("T") : QStringLiteral("F"), QStringLiteral("XSD"), kNumber});
    // Both texts take the slip's number first and the voucher second, so one exec serves both. The
    // audit writes the number; the cancel uses it as a condition and so frees only vouchers that
    // this slip holds.
    PreparedStatement voucher(c, audit ? QStringLiteral("update DJQ_MX set ID=?,ZT=1 where HM=?")
                                       : QStringLiteral("update DJQ_MX set ID=null,ZT=0 where ID=? and HM=?"));
    for (const char *hm : {"Q1", "Q2"})
        voucher.exec({kNumber, QLatin1String(hm)});

    QSqlQuery p = c.query(QStringLiteral("select YINSYE,YUSYE,YINFYE,YUFYE,LJXF,LJJF,DXJF,CARD_XF,CARD_YE from BM_WLDW "
                                         "where BM=?") + lock,
                          {dwbm});
    p.next();
    double f[9];
    // The positions follow the select: 0 YINSYE, 1 YUSYE, 2 YINFYE, 3 YUFYE, 4 LJXF, 5 LJJF, 6
    // DXJF, 7 CARD_XF, 8 CARD_YE.
    for (int i = 0; i < 9; ++i)
        f[i] = db::convert::toFloat(p.value(i));
    p.finish();
    // The customer moves against the stock: +1 for an audit, -1 for a cancel.
    const double in = -sign;
    // With WJS 1600 and CZJE 300 an audit takes YINSYE from 0 to 1600 and YUSYE from 1000 to 700.
    // WLYE is then derived from these new figures, 1600 - 700 = 900, and not adjusted by a
    // difference.
    const double yinsye = money(f[0] + in * wjs), yusye = money(f[1] - in * czje);
    const double ljjf = f[5] + in * bcjf, dx = f[6] + in * dxjf;
    QVariantList partner{yinsye, yusye, money(yinsye - yusye - f[2] + f[3]), money(f[4] + in * yjs), ljjf, dx,
                         core::RoundValue(0, QString(), ljjf - dx), money(f[7] + in * czje), money(f[8] - in * czje)};
    QString sql = QStringLiteral("update BM_WLDW set YINSYE=?,YUSYE=?,WLYE=?,LJXF=?,LJJF=?,DXJF=?,SYJF=?,CARD_XF=?,CARD_YE=?");
    // The date is written by the audit alone; a cancel leaves the one that is there. Its
    // placeholder comes last in the set list, so its value has to be appended before the
    // customer's code.
    if (audit) {
        sql += QStringLiteral(",ZJXFRQ=?");
        partner << QDateTime(core::Session().CurrentRQ, QTime(0, 0));
    }
    c.execute(sql + QStringLiteral(" where BM=?"), partner << dwbm);
    // The old state is part of the condition, so a slip that is already audited or already
    // cancelled matches no row. The count then differs from 1 and the exception leaves before the
    // commit.
    if (c.execute(QStringLiteral("update XSD_ZB set SH=?,SHR=? where ID=? and SH=?"),
                  {audit ? QStringLiteral("T") : QStringLiteral("F"), op, kNumber,
                   audit ? QStringLiteral("F") : QStringLiteral("T")})
        != 1)
        throw db::DbError(QStringLiteral("the slip's state changed"));
    tx.commit();
}

// ---- the set-based floor -------------------------------------------------------------------------

// The same posting with every table read once and written back once: the stock rows of the lines
// and the reservation rows in one locked read and one update, the order lines, the codes, the
// vouchers, the customer and the header in one statement each.
void setFloorPost(db::Connection &c, bool audit)
{
    const QString op = core::Session().OperatorName;
    const QString lock = c.dialect().forUpdate();
    // Signs, rounding places and formulas have to stay the same as in floorPost, since the
    // resulting rows are held against the same snapshot.
    const double sign = audit ? -1 : 1;
    db::Transaction tx(c);
    const bench::Rows header = bench::ReadRows(
        c, QStringLiteral("select DWBM,WJS,YJS,BCJF,DXJF,CZJE from XSD_ZB where ID=?") + lock, {kNumber});
    const QVariant dwbm = header.at(0).at(0);
    double figures[5];
    for (int i = 0; i < 5; ++i)
        figures[i] = db::convert::toFloat(header.at(0).at(i + 1));
    const auto [wjs, yjs, bcjf, dxjf, czje] = figures;

    std::map<QString, bench::Row> orderLines; // by drug: XH, YFSL, WFSL
    for (const bench::Row &r :
         bench::ReadRows(c, QStringLiteral("select YPBM,XH,YFSL,WFSL from XDD_MX where ID=? order by XH") + lock, {kOrder}))
        orderLines[r.at(0).toString()] = {r.at(1), r.at(2), r.at(3)};
    const bench::Rows lines = bench::ReadRows(
        c, QStringLiteral("select CKBM,YPBM,SCPH,SL,XSCB,SCRQ,YXQZ,XH from XSD_MX where ID=? order by NB"), {kNumber});

    const QStringList stockKey{QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("YPBM"),
                               QStringLiteral("SCPH")};
    // The loop below addresses these by position: 0 KCSL, 1 KYSL, 2 KCJE, 3 CBJJ, 4 YDSL, 5 SCRQ,
    // 6 YXQZ.
    const QStringList stockColumns{QStringLiteral("KCSL"), QStringLiteral("KYSL"), QStringLiteral("KCJE"),
                                   QStringLiteral("CBJJ"), QStringLiteral("YDSL"), QStringLiteral("SCRQ"),
                                   QStringLiteral("YXQZ")};
    // Collects each row the posting will touch, so that one read can lock them together: 200 stock
    // rows and 50 reservation rows, 250 keys.
    bench::Rows keys;
    for (const bench::Row &v : lines) {
        keys.push_back({QStringLiteral("01"), v[0], v[1], v[2]});
        if (orderLines.count(v[1].toString()))
            keys.push_back({QStringLiteral("01"), QString::fromLatin1(""), v[1], kOrder});
    }
    bench::KeyedRows stock = bench::LockedRows(c, QStringLiteral("KC_KCDTB"), stockKey, stockColumns, keys);
    bench::Rows orderWrites;
    bench::Rows delivered; // the rows of XSD_DDFH the audit keeps
    for (const bench::Row &v : lines) {
        const double sl = db::convert::toFloat(v[3]), value = db::convert::toFloat(v[4]);
        // A reference into the map, so the changes stay in memory until the single update after
        // the loop.
        bench::Row &row = stock[bench::KeyText({QStringLiteral("01"), v[0], v[1], v[2]})];
        const double kcsl = core::roundHalfAway(db::convert::toFloat(row[0]) + sign * sl, 2);
        const double kcje = core::roundHalfAway(db::convert::toFloat(row[2]) + sign * value, 2);
        row[1] = core::roundHalfAway(db::convert::toFloat(row[1]) + sign * sl, 2);
        if (kcsl > 0)
            row[3] = core::RoundValue(2, QString(), kcje / kcsl);
        row[0] = kcsl;
        row[2] = kcje;
        row[5] = v[5];
        row[6] = v[6];

        const auto order = orderLines.find(v[1].toString());
        if (order == orderLines.end())
            continue;
        const double yfsl = db::convert::toFloat(order->second[1]), wfsl = db::convert::toFloat(order->second[2]);
        const double moved = audit ? std::min(sl, wfsl) : std::min(sl, yfsl);
        // The two key values stand first and the new figures after them, in the order of the
        // column lists given to UpdateRows further down.
        orderWrites.push_back({kOrder, order->second[0], core::roundHalfAway(yfsl - sign * sl, 4),
                               core::roundHalfAway(wfsl + sign * sl, 4)});
        if (audit)
            delivered.push_back({kNumber, v[7], order->second[0], sl, moved});
        // Only KYSL and YDSL of a reservation change; its other columns are written back as they
        // were read.
        bench::Row &r = stock[bench::KeyText({QStringLiteral("01"), QString::fromLatin1(""), v[1], kOrder})];
        double rkysl = db::convert::toFloat(r[1]), ydsl = db::convert::toFloat(r[4]);
        if (audit) {
            ydsl = core::roundHalfAway(ydsl - moved, 2);
            rkysl = ydsl < 0 ? 0 : core::roundHalfAway(rkysl + moved, 2);
        } else {
            ydsl = core::roundHalfAway(ydsl + moved, 2);
            rkysl = core::roundHalfAway(rkysl - moved, 2);
        }
        r[1] = rkysl;
        r[4] = ydsl;
    }
    bench::Rows stockWrites;
    // Each row is the four key values followed by the seven columns, matching stockKey and then
    // stockColumns. The map is read by the same key text under which the loop changed it.
    for (const bench::Row &k : keys)
        stockWrites.push_back(k + stock.value(bench::KeyText(k)));
    bench::UpdateRows(c, QStringLiteral("KC_KCDTB"), stockKey, stockColumns, stockWrites);
    bench::UpdateRows(c, QStringLiteral("XDD_MX"), {QStringLiteral("ID"), QStringLiteral("XH")},
                      {QStringLiteral("YFSL"), QStringLiteral("WFSL")}, orderWrites);
    c.execute(QStringLiteral("delete from XSD_DDFH where ID=?"), {kNumber});
    bench::InsertRows(c, QStringLiteral("XSD_DDFH"),
                      {QStringLiteral("ID"), QStringLiteral("XH"), QStringLiteral("DDXH"), QStringLiteral("FHSL"),
                       QStringLiteral("YDSL")},
                      delivered);
    c.execute(QStringLiteral("update JG_JGDTB set SH=? where DJLX=? and DJID=?"),
              {audit ? QStringLiteral("T") : QStringLiteral("F"), QStringLiteral("XSD"), kNumber});
    // As in floorPost, both texts bind the slip's number before the vouchers, so one value list
    // fits either direction.
    c.execute(audit ? QStringLiteral("update DJQ_MX set ID=?,ZT=1 where HM in (?,?)")
                    : QStringLiteral("update DJQ_MX set ID=null,ZT=0 where ID=? and HM in (?,?)"),
              {kNumber, QStringLiteral("Q1"), QStringLiteral("Q2")});

    const bench::Rows partnerRow = bench::ReadRows(
        c,
        QStringLiteral("select YINSYE,YUSYE,YINFYE,YUFYE,LJXF,LJJF,DXJF,CARD_XF,CARD_YE from BM_WLDW where BM=?") + lock,
        {dwbm});
    double f[9];
    for (int i = 0; i < 9; ++i)
        f[i] = db::convert::toFloat(partnerRow.at(0).at(i));
    const double in = -sign;
    const double yinsye = money(f[0] + in * wjs), yusye = money(f[1] - in * czje);
    const double ljjf = f[5] + in * bcjf, dx = f[6] + in * dxjf;
    QVariantList partner{yinsye, yusye, money(yinsye - yusye - f[2] + f[3]), money(f[4] + in * yjs), ljjf, dx,
                         core::RoundValue(0, QString(), ljjf - dx), money(f[7] + in * czje), money(f[8] - in * czje)};
    QString sql = QStringLiteral("update BM_WLDW set YINSYE=?,YUSYE=?,WLYE=?,LJXF=?,LJJF=?,DXJF=?,SYJF=?,CARD_XF=?,CARD_YE=?");
    if (audit) {
        sql += QStringLiteral(",ZJXFRQ=?");
        partner << QDateTime(core::Session().CurrentRQ, QTime(0, 0));
    }
    c.execute(sql + QStringLiteral(" where BM=?"), partner << dwbm);
    if (c.execute(QStringLiteral("update XSD_ZB set SH=?,SHR=? where ID=? and SH=?"),
                  {audit ? QStringLiteral("T") : QStringLiteral("F"), op, kNumber,
                   audit ? QStringLiteral("F") : QStringLiteral("T")})
        != 1)
        throw db::DbError(QStringLiteral("the slip's state changed"));
    tx.commit();
}

// ---- comparing the two paths -------------------------------------------------------------------

QStringList snapshot(db::Connection &c)
{
    // Each query has exactly one placeholder, because the same single number is bound to all of
    // them, and a fixed order, so that two snapshots can be compared row by row. The columns go
    // beyond what the floors write: a path that also changed HYJB or RKRQ, for example, would show
    // up as a difference.
    const QStringList queries = {
        QStringLiteral("select BMBM,CKBM,YPBM,SCPH,CKMC,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,DWBM,DWMC,RKRQ,YHRQ,SCRQ,"
                       "YXQX,YXQZ,HWBH,BZ,ZT from KC_KCDTB where YPBM in (select YPBM from XSD_MX where ID=?)"
                       " order by YPBM,SCPH"),
        QStringLiteral("select XH,YPBM,SL,YFSL,WFSL from XDD_MX where ID in (select ID_DHD from XSD_ZB where ID=?) order by XH"),
        QStringLiteral("select XH,DDXH,FHSL,YDSL from XSD_DDFH where ID=? order by XH,DDXH"),
        QStringLiteral("select CODE,SH from JG_JGDTB where DJID=? order by CODE"),
        QStringLiteral("select HM,ID,ZT from DJQ_MX where HM in ('Q1','Q2') and (ID is null or ID=?) order by HM"),
        QStringLiteral("select BM,YINSYE,YUSYE,YINFYE,YUFYE,WLYE,LJXF,LJJF,DXJF,SYJF,CARD_XF,CARD_YE,ZJXFRQ,HYJB "
                       "from BM_WLDW where BM in (select DWBM from XSD_ZB where ID=?)"),
        QStringLiteral("select ID,SH,SHR from XSD_ZB where ID=?"),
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

} // namespace

int main(int argc, char **argv)
{
    // The members are named in the order in which AuditBench declares them, as C++ requires for
    // designated initialisers; a new option has to be put in its place, not at the end.
    return bench::AuditBench({.title = "sales slip 200 lines",
                              .document = "slip",
                              .ratioLabel = "sales slip audit ratio",
                              .kind = slipKind,
                              .number = kNumber,
                              .prepareSession = prepareSession,
                              .makeDatabase = makeDatabase,
                              .fill = fillSlip,
                              .floorAudit = floorAudit,
                              .snapshot = snapshot,
                              .floorCancel = floorCancel,
                              .cancelRatioLabel = "sales slip cancel audit ratio",
                              .saveLabel = "sales slip silent save",
                              .setFloorAudit = [](db::Connection &c) { setFloorPost(c, true); },
                              .setFloorCancel = [](db::Connection &c) { setFloorPost(c, false); },
                              .relayed = true})
        .main(argc, argv);
}
