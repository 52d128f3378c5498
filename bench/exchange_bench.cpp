// A busy store's day up to the head office: the export with its digest, the verification, the
// head office's apply on both engines and the direct upload (the store's SQLite set straight into
// a PostgreSQL head office), against a floor of the statements the booking needs, prepared once,
// in one transaction. Every path and the floor must leave the same rows.
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "core/figures/rounding.h"
#include "exchange/exchange_file.h"
#include "exchange/store_posting.h"
#include "platform/db/connection.h"
#include "schema/build.h"
#include "schema/catalog.h"
#include "testing/database.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <QSet>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <map>
#include <memory>

using namespace lumora;

namespace {

constexpr int kStockRows = 300000;
constexpr int kPartners = 10000;
constexpr int kSales = 2000;
constexpr int kLinesPerSale = 10;
// The store's 20 000 sale lines run round these keys, so the first 500 are sold 14 times and the
// other 1 000 13 times, one piece each. With 1 000 pieces in every stock row no key runs out
// during a run.
constexpr int kKeys = 1500;
constexpr int kNewMembers = 200;
constexpr int kReturns = 50;
constexpr int kRecharges = 20;
// Export and verification each derive their key from this one value, and both do so inside the
// measured call.
const QString kPassphrase = QStringLiteral("bench");
const QDate kDay(2026, 12, 20);
// floorApply does not read these options: it has two decimals for amounts and unit cost written
// into its own calls. A change here has to be matched there, or the row comparison in main may
// fail.
const exchange::StoreReceiptOptions kOptions{.partnersAndCards = true, .priceDecimals = 2, .pointsDecimals = 2};

// Codes are padded to a fixed width, so 42 gives P00042 and text order equals number order. The
// largest number used, 19999, still fits the five digits.
QString drugCode(int k) { return QStringLiteral("P%1").arg(k, 5, 10, QLatin1Char('0')); }
QString memberCode(int m) { return QStringLiteral("M%1").arg(m, 5, 10, QLatin1Char('0')); }
QString newMemberCode(int m) { return QStringLiteral("HY%1").arg(m, 4, 10, QLatin1Char('0')); }

// Rows into a table, many per statement.
class BatchInsert
{
public:
    // The connection is kept by reference and must outlive this object. The order of `columns`
    // fixes the order in which add() expects its values.
    BatchInsert(db::Connection &c, const QString &table, const QStringList &columns)
        : m_c(c), m_table(table), m_columns(columns)
    {
    }
    // Writes the last, partly filled batch. The object therefore has to go out of scope before the
    // transaction is committed, which is why the fill functions keep their inserts in an inner
    // block.
    ~BatchInsert() { flush(); }
    // Values are appended to one flat list, row after row, with no check of their count. A row
    // with a value too few or too many would shift every later row of the batch.
    void add(const QVariantList &values)
    {
        m_values += values;
        if (++m_rows == 200)
            flush();
    }
    void flush()
    {
        // An empty batch is left alone, as after exactly 200 rows, when add() has already flushed
        // and the destructor calls again.
        if (m_rows == 0)
            return;
        m_c.execute(m_c.dialect().insertRows(m_table, m_columns, m_rows), m_values);
        m_values.clear();
        m_rows = 0;
    }

private:
    db::Connection &m_c;
    QString m_table;
    QStringList m_columns;
    QVariantList m_values;
    int m_rows = 0;
};

// partnerValues() fills these by position and floorApply reads as many as there are names here,
// 18, so the three must change together.
const QStringList kPartnerColumns{"BM", "MC", "DWLX", "LLBM", "DJRQ", "QY_FLAG", "YINSYE", "YINFYE", "YUSYE",
                                  "YUFYE", "WLYE", "CARD_CZ", "CARD_YE", "CARD_XF", "LJXF", "LJJF", "DXJF", "SYJF"};

QVariantList partnerValues(const QString &code, const QString &dept, double card)
{
    // The balances agree with each other from the start: WLYE is YINSYE - YUSYE - YINFYE + YUFYE,
    // the formula floorApply uses, so a card of 500 gives 0 - 500 - 0 + 0 = -500.
    return {code, code, 3, dept, QDateTime(QDate(2026, 1, 5), QTime(0, 0)), "T", 0, 0, card, 0, -card, card, card, 0,
            0, 0, 0, 0};
}

// The head office: 300 000 stock rows (the store's 1 500 keys among them) and 10 000 members.
void fillHeadOffice(db::Connection &c)
{
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    {
        BatchInsert stock(c, QStringLiteral("KC_KCDTB"),
                          {"BMBM", "CKBM", "YPBM", "SCPH", "KCSL", "KYSL", "KCJE", "CBJJ", "ZT"});
        // Rows 0 to 1499 are P00000 to P01499 in 02/0201 with batch B1, the keys fillStore sells
        // from. Row 1500 is P01500 in department 03 with batch B1500; the row number in the batch
        // keeps the remaining keys distinct.
        for (int i = 0; i < kStockRows; ++i) {
            // 1 500 keys of store 02 with 20 batches of other drugs, the rest other departments'.
            const bool store = i < kKeys;
            const QString dept = store ? QStringLiteral("02") : QStringLiteral("%1").arg(3 + i % 50, 2, 10, QLatin1Char('0'));
            stock.add({dept, dept + QStringLiteral("01"), drugCode(store ? i : i % 20000), store ? "B1" : QStringLiteral("B%1").arg(i),
                       1000, 1000, 2000, 2, 0});
        }
        BatchInsert partners(c, QStringLiteral("BM_WLDW"), kPartnerColumns);
        for (int m = 0; m < kPartners; ++m)
            partners.add(partnerValues(memberCode(m), QStringLiteral("01"), 500));
    }
    tx.commit();
}

// The store's day, in its own SQLite set: audited sales, returns and recharges of department 02,
// and its new members with their cards.
void fillStore(db::Connection &c)
{
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    const QStringList header{"ID", "SH", "RQ", "BMBM", "DWBM", "YJS", "XJS", "EJS", "WJS", "CZJE", "BCJF", "DXJF"};
    const QStringList line{"ID", "XH", "YPBM", "SCPH", "SL", "XSCB", "CB", "CKBM", "CKMC", "JE"};
    // Gives the partner code for sale n, or an empty string for a walk-in customer. Sale 3 has
    // none, sale 4 belongs to M00028, sale 40 to the new member HY0001. With 2 000 sales only the
    // first 50 new members buy anything.
    auto member = [](int n) {
        // Every fourth to a member, one in ten of those new; the rest to walk-in customers.
        if (n % 4)
            return QString();
        return n % 40 == 0 ? newMemberCode((n / 40) % kNewMembers) : memberCode((n * 7) % kPartners);
    };
    {
        // Twenty sales fill a batch of lines while their headers wait for 200, so lines reach the
        // table before the headers they belong to. The tables have to accept that order.
        BatchInsert sales(c, QStringLiteral("XSD_ZB"), header), salesLines(c, QStringLiteral("XSD_MX"), line);
        for (int n = 0; n < kSales; ++n) {
            const QString id = QStringLiteral("XS02%1").arg(n, 6, 10, QLatin1Char('0'));
            const QString partner = member(n);
            // Matches the lines below: ten lines with JE 10 make 100.
            const double total = 10 * kLinesPerSale;
            // Only sales to a member carry a card payment of 5 and 3 points, so walk-in sales
            // leave nothing to book on a partner.
            sales.add({id, "T", QDateTime(kDay, QTime(0, 0)), "02", partner, total, total, total, 0,
                       partner.isEmpty() ? 0 : 5, partner.isEmpty() ? 0 : 3, 0});
            for (int l = 0; l < kLinesPerSale; ++l)
                salesLines.add({id, l + 1, drugCode((n * kLinesPerSale + l) % kKeys), "B1", 1, 2, "M", "0201",
                                QStringLiteral("二店仓库"), 10});
        }
        BatchInsert returns(c, QStringLiteral("XTD_ZB"), header), returnLines(c, QStringLiteral("XTD_MX"), line);
        for (int n = 0; n < kReturns; ++n) {
            const QString id = QStringLiteral("XT02%1").arg(n, 6, 10, QLatin1Char('0'));
            // n * 4 is always divisible by 4, so every return has a member, the same one as sale n
            // * 4. Return 1 and sale 4 both belong to M00028, which makes one partner receive
            // figures from both documents.
            const QString partner = member(n * 4);
            returns.add({id, "T", QDateTime(kDay, QTime(0, 0)), "02", partner, 10, 10, 10, 0, 0, 0, 0});
            returnLines.add({id, 1, drugCode((n * 31) % kKeys), "B1", 1, 2, "M", "0201", QStringLiteral("二店仓库"), 10});
        }
        BatchInsert recharges(c, QStringLiteral("CZD_ZB"), {"ID", "SH", "RQ", "BMBM", "DWBM", "HJ"});
        for (int n = 0; n < kRecharges; ++n)
            recharges.add({QStringLiteral("CZ02%1").arg(n, 6, 10, QLatin1Char('0')), "T", QDateTime(kDay, QTime(0, 0)),
                           "02", memberCode(n * 13), 100});
        BatchInsert partners(c, QStringLiteral("BM_WLDW"), kPartnerColumns);
        BatchInsert cards(c, QStringLiteral("HY_CARD"), {"CARD", "KHBM"});
        for (int m = 0; m < kNewMembers; ++m) {
            QVariantList v = partnerValues(newMemberCode(m), QStringLiteral("02"), 20);
            // Index 4 is DJRQ: new members are registered on the day itself, not on the date
            // partnerValues() sets.
            v[4] = QDateTime(kDay, QTime(0, 0));
            partners.add(v);
            cards.add({QStringLiteral("K02%1").arg(m, 5, 10, QLatin1Char('0')), newMemberCode(m)});
        }
    }
    tx.commit();
}

void exportFile(db::Connection &store, const QString &path)
{
    exchange::Manifest m;
    m.kind = exchange::FileKind::BusinessData;
    m.department = QStringLiteral("02");
    // The period is the single day that fillStore dates its documents with.
    m.from = m.to = kDay;
    m.written = QDateTime::currentDateTime();
    exchange::ExchangeFileWriter w(path, m, exchange::ExchangeKeyFromPassphrase(kPassphrase));
    for (const QString &header : exchange::StoreDocumentTables()) {
        // Cuts the header's name after the underscore and builds the names of its companion
        // tables: XSD_ZB gives XSD_, then XSD_MX and XSD_JS. Names the catalog does not declare
        // are passed over.
        const QString prefix = header.left(header.indexOf(QLatin1Char('_')) + 1);
        for (const QString &t : {header, prefix + QStringLiteral("MX"), prefix + QStringLiteral("JS")})
            if (const schema::Table *declared = schema::catalog().find(t))
                w.copyRows(*declared, store);
    }
    // These two are dereferenced without a test, so both tables must stay declared in the catalog.
    w.copyRows(*schema::catalog().find(QStringLiteral("BM_WLDW")), store);
    w.copyRows(*schema::catalog().find(QStringLiteral("HY_CARD")), store);
    w.finish();
}

// Returns null when the file is refused, with the reason on stderr. The returned object owns the
// connection the rows are read from and must live as long as that connection is used.
std::unique_ptr<exchange::ReceivedFile> verify(const QString &path)
{
    QString error;
    auto f = exchange::ReceivedFile::open(path, exchange::FileKind::BusinessData,
                                          exchange::ExchangeKeyFromPassphrase(kPassphrase), error);
    if (!f)
        std::fprintf(stderr, "refused: %s\n", error.toUtf8().constData());
    return f;
}

QList<QVariantList> readAll(const db::Connection &c, const QString &sql, int columns)
{
    QList<QVariantList> rows;
    // Rows are copied out in full before the caller sees any, so no read cursor is open on the
    // source while the target is written. `columns` must not exceed the select list, as values are
    // taken by position.
    c.read(sql, QVariantList{}, [&](QSqlQuery &q) {
        while (q.next()) {
            QVariantList r;
            for (int i = 0; i < columns; ++i)
                r << q.value(i);
            rows << r;
        }
    });
    return rows;
}

// marks(3) gives "?,?,?". Zero gives an empty string and thus `in ()`, which PostgreSQL rejects,
// so a list needs at least one value before it is put into a statement.
QString marks(int n)
{
    QStringList m;
    for (int i = 0; i < n; ++i)
        m << QStringLiteral("?");
    return m.join(QLatin1Char(','));
}

// The declared columns both sets hold: every one travels, as the row copy by name takes them.
QStringList sharedColumns(const db::Connection &source, const db::Connection &target, const QString &table)
{
    // Column names are looked up in lower case because the keys of columnTypes are. Identity
    // columns are left out, so the target numbers its rows itself. The result is in catalog order,
    // which select and insert both follow.
    const db::Connection::TableInfo from = source.tableInfo(table), to = target.tableInfo(table);
    QStringList columns;
    for (const schema::Column &c : schema::catalog().find(table)->columns)
        if (c.type != schema::ColumnType::Identity && from.columnTypes.contains(c.name.toLower())
            && to.columnTypes.contains(c.name.toLower()))
            columns << c.name;
    return columns;
}

// Every row of the source's table (its audited headers' when `header` is given) into the target,
// by one prepared insert.
void copyRows(const db::Connection &source, db::Connection &target, const QString &table, const QString &header = {})
{
    const QStringList columns = sharedColumns(source, target, table);
    QStringList quoted;
    for (const QString &c : columns)
        quoted << db::Dialect::quote(c);
    // The filter depends on the table: lines follow the state of their header, tables ending in
    // _ZB are filtered by their own SH, and others such as HY_CARD are copied whole.
    QString sql = QStringLiteral("select %1 from %2").arg(quoted.join(QLatin1Char(',')), table);
    if (!header.isEmpty())
        sql += QStringLiteral(" where ID in (select ID from %1 where SH='T')").arg(header);
    else if (table.endsWith(QLatin1String("_ZB")))
        sql += QStringLiteral(" where SH='T'");
    // One row per statement, prepared once: the cost per row is then the execution alone, without
    // building or parsing SQL again.
    db::PreparedStatement insert(target, target.dialect().insertRows(table, columns, 1));
    for (const QVariantList &r : readAll(source, sql, int(columns.size())))
        insert.exec(r);
}

// The keys of the map of these are the partners the day touches. `sold` is set by a sale, not by a
// return or a recharge, and decides whether ZJXFRQ is written too.
struct MemberMove
{
    double yjs = 0, bcjf = 0, dxjf = 0, czje = 0, recharge = 0;
    bool sold = false;
};

// The floor: the source read once per table; per header an insert; one batched locking
// statement per table in the engine's order (stock keys, cards, partners); per line an insert
// and its stock row's write; per partner one write; the new partners and cards inserted.
void floorApply(db::Connection &source, db::Connection &target)
{
    const QStringList header{"ID", "SH", "RQ", "BMBM", "DWBM", "YJS", "XJS", "EJS", "WJS", "CZJE", "BCJF", "DXJF"};
    const QStringList line{"ID", "XH", "YPBM", "SCPH", "SL", "XSCB", "CB", "CKBM", "CKMC", "JE"};
    const QString hs = header.join(QLatin1Char(',')), ls = line.join(QLatin1Char(','));
    const auto sales = readAll(source, QStringLiteral("select %1 from XSD_ZB where SH='T' order by ID").arg(hs), 12);
    // Lines are read here without regard to SH, while copyRows() takes only those of audited
    // headers. Both give the same set because fillStore writes every document with SH='T'.
    const auto saleLines = readAll(source, QStringLiteral("select %1 from XSD_MX order by ID,XH").arg(ls), 10);
    const auto returns = readAll(source, QStringLiteral("select %1 from XTD_ZB where SH='T' order by ID").arg(hs), 12);
    const auto returnLines = readAll(source, QStringLiteral("select %1 from XTD_MX order by ID,XH").arg(ls), 10);
    // A recharge has its own layout: index 4 is still DWBM, but index 5 is HJ, the amount, not
    // YJS.
    const auto recharges =
        readAll(source, QStringLiteral("select ID,SH,RQ,BMBM,DWBM,HJ from CZD_ZB where SH='T' order by ID"), 6);
    const QString pc = kPartnerColumns.join(QLatin1Char(','));
    const auto partners = readAll(source, QStringLiteral("select %1 from BM_WLDW order by BM").arg(pc), 18);
    const auto cards = readAll(source, QStringLiteral("select CARD,KHBM from HY_CARD order by CARD"), 2);

    // Everything up to the commit at the end is one transaction, so the rows locked below stay
    // locked until all figures are written.
    db::Transaction tx(target);
    for (const char *h : {"XSD_ZB", "XTD_ZB", "CZD_ZB"})
        copyRows(source, target, QLatin1String(h));

    // The locking pass.
    std::map<QString, std::array<double, 4>> stock; // KCSL, KYSL, KCJE, CBJJ
    // The map reduces 20 050 lines to 1 500 distinct drugs. The drug code alone is enough as a key
    // because fillStore uses one department, one warehouse and one batch.
    for (const auto *lines : {&saleLines, &returnLines})
        for (const QVariantList &l : *lines)
            stock[l[2].toString()] = {};
    QVariantList keyParams{QStringLiteral("02"), QStringLiteral("0201"), QStringLiteral("B1")};
    for (const auto &[k, v] : stock)
        keyParams << k;
    // Rows are locked in key order, so that two bookings running at once would take them in the
    // same sequence and not wait for each other in a circle. The figures read here are the
    // starting point of the running figures in `stock`.
    target.read(QStringLiteral("select YPBM,KCSL,KYSL,KCJE,CBJJ from KC_KCDTB where BMBM=? and CKBM=? and SCPH=? and "
                               "YPBM in (%1) order by BMBM,CKBM,YPBM,SCPH")
                        .arg(marks(int(stock.size())))
                    + target.dialect().forUpdate(),
                keyParams, [&](QSqlQuery &q) {
                    while (q.next())
                        stock[q.value(0).toString()] = {db::convert::toFloat(q.value(1)), db::convert::toFloat(q.value(2)),
                                                        db::convert::toFloat(q.value(3)), db::convert::toFloat(q.value(4))};
                });
    QVariantList cardParams;
    for (const QVariantList &c : cards)
        cardParams << c[0];
    // The rows themselves are not needed, only the locks. Without cards the statement is left out,
    // since its list would be empty.
    if (!cardParams.isEmpty())
        target.execute(QStringLiteral("select CARD from HY_CARD where CARD in (%1) order by CARD").arg(marks(int(cardParams.size())))
                           + target.dialect().forUpdate(),
                       cardParams);
    // Naming an entry with [] is enough to create it, and a member with several documents still
    // gets one. Walk-in sales have an empty code and are kept out.
    std::map<QString, MemberMove> moves;
    for (const auto *headers : {&sales, &returns})
        for (const QVariantList &h : *headers)
            if (!h[4].toString().isEmpty())
                moves[h[4].toString()];
    for (const QVariantList &h : recharges)
        moves[h[4].toString()];
    QVariantList partnerParams;
    for (const auto &[code, m] : moves)
        partnerParams << code;
    // New members are not in the target yet, so they get no entry here. Their absence is what
    // makes the booking below pass over them.
    std::map<QString, QList<double>> held; // the touched partners' figures as the head office holds them
    // Positions matter again: 0 YINSYE, 1 YINFYE, 2 YUSYE, 3 YUFYE, 4 CARD_CZ, 5 CARD_YE, 6
    // CARD_XF, 7 LJXF, 8 LJJF, 9 DXJF. WLYE and SYJF are not read because they are computed from
    // these when written.
    const QStringList figures{"YINSYE", "YINFYE", "YUSYE", "YUFYE", "CARD_CZ", "CARD_YE", "CARD_XF", "LJXF", "LJJF", "DXJF"};
    target.read(QStringLiteral("select BM,%1 from BM_WLDW where BM in (%2) order by BM")
                        .arg(figures.join(QLatin1Char(',')), marks(int(partnerParams.size())))
                    + target.dialect().forUpdate(),
                partnerParams, [&](QSqlQuery &q) {
                    while (q.next()) {
                        QList<double> v;
                        // Starts at 1 because column 0 is BM, the map's key.
                        for (int i = 1; i <= figures.size(); ++i)
                            v << db::convert::toFloat(q.value(i));
                        held[q.value(0).toString()] = v;
                    }
                });

    // Lines and stock.
    copyRows(source, target, QStringLiteral("XSD_MX"), QStringLiteral("XSD_ZB"));
    copyRows(source, target, QStringLiteral("XTD_MX"), QStringLiteral("XTD_ZB"));
    db::PreparedStatement writeStock(target, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=? where "
                                                            "BMBM=? and CKBM=? and YPBM=? and SCPH=?"));
    // Books one line on the figures kept in memory and writes the stock row at once, so a drug
    // sold 14 times is written 14 times without being read again. P00000 goes from 1000 pieces
    // worth 2000 to 999 worth 1998 with its first sale, at an unchanged unit cost of 2, and ends
    // the day at 987 after its return.
    auto post = [&](const QVariantList &l, double sign) {
        std::array<double, 4> &s = stock[l[2].toString()];
        const double q = db::convert::toFloat(l[4]), v = db::convert::toFloat(l[5]);
        s[0] = core::roundHalfAway(s[0] + sign * q, 4);
        s[1] = core::roundHalfAway(s[1] + sign * q, 4);
        s[2] = core::roundHalfAway(s[2] + sign * v, 2);
        // At zero or below there is no quantity to divide by, and the row keeps its last unit
        // cost.
        if (s[0] > 0)
            s[3] = core::RoundValue(2, QString(), s[2] / s[0]);
        writeStock.exec({s[0], s[1], s[2], s[3], QStringLiteral("02"), l[7], l[2], l[3]});
    };
    for (const QVariantList &l : saleLines)
        post(l, -1);
    for (const QVariantList &l : returnLines)
        post(l, 1);

    // Partners: each touched member's figures written once.
    std::map<QString, QList<double>> after = held;
    for (const auto *headers : {&sales, &returns}) {
        // The list being walked decides the direction: a sale adds, a return takes the same fields
        // back.
        const double sign = headers == &sales ? 1 : -1;
        for (const QVariantList &h : *headers) {
            auto it = after.find(h[4].toString());
            // Passes over walk-in documents and new members. A new member's figures arrive with
            // the whole row inserted further down.
            if (it == after.end())
                continue;
            QList<double> &v = it->second;
            const double czje = db::convert::toFloat(h[9]);
            // M00028 starts with a card of 500. Sale 4 makes LJXF 100, LJJF 3, CARD_XF 5 and both
            // CARD_YE and YUSYE 495; return 1, with YJS 10 and neither card payment nor points,
            // brings LJXF to 90 and leaves the rest.
            v[7] = core::roundHalfAway(v[7] + sign * db::convert::toFloat(h[5]), 2);
            v[8] += sign * db::convert::toFloat(h[10]);
            v[9] += sign * db::convert::toFloat(h[11]);
            if (czje > 0) {
                v[6] = core::roundHalfAway(v[6] + sign * czje, 2);
                v[5] = core::roundHalfAway(v[5] - sign * czje, 2);
                v[2] = core::roundHalfAway(v[2] - sign * czje, 2);
            }
            if (sign > 0)
                moves[it->first].sold = true;
        }
    }
    // A recharge raises the total paid in, the card's balance and YUSYE alike: 100 for M00013
    // turns 500 into 600 in all three.
    for (const QVariantList &h : recharges) {
        auto it = after.find(h[4].toString());
        if (it == after.end())
            continue;
        const double hj = db::convert::toFloat(h[5]);
        it->second[4] += hj;
        it->second[5] += hj;
        it->second[2] += hj;
    }
    db::PreparedStatement writePartner(target, QStringLiteral("update BM_WLDW set YUSYE=?,WLYE=?,CARD_CZ=?,CARD_YE=?,CARD_XF=?,"
                                                              "LJXF=?,LJJF=?,DXJF=?,SYJF=? where BM=?"));
    db::PreparedStatement writeSold(target, QStringLiteral("update BM_WLDW set YUSYE=?,WLYE=?,CARD_CZ=?,CARD_YE=?,CARD_XF=?,"
                                                           "LJXF=?,LJJF=?,DXJF=?,SYJF=?,ZJXFRQ=? where BM=?"));
    for (const auto &[code, v] : after) {
        // For M00028 above this is 0 - 495 - 0 + 0 = -495, and SYJF comes to 3 - 0 = 3.
        const double wlye = core::roundHalfAway(v[0] - v[2] - v[1] + v[3], 2);
        QVariantList p{v[2], wlye, v[4], v[5], v[6], v[7], v[8], v[9], core::roundHalfAway(v[8] - v[9], 2)};
        // Both statements take the same nine figures first; the sold one has the date between them
        // and the code, so the order of appending must follow the statement.
        if (moves[code].sold) {
            p << QDateTime(kDay, QTime(0, 0)) << code;
            writeSold.exec(p);
        } else {
            p << code;
            writePartner.exec(p);
        }
    }

    // The new partners and cards.
    QSet<QString> known;
    // New partners are inserted after the figures are written. Had they been there at the locking
    // read, they would have been found in `held` and had the day booked on top of the figures they
    // bring along.
    QVariantList codes;
    for (const QVariantList &p : partners)
        codes << p[0];
    target.read(QStringLiteral("select BM from BM_WLDW where BM in (%1)").arg(marks(int(codes.size()))), codes,
                [&](QSqlQuery &q) {
                    while (q.next())
                        known.insert(q.value(0).toString());
                });
    const QStringList partnerColumns = sharedColumns(source, target, QStringLiteral("BM_WLDW"));
    QStringList quoted;
    for (const QString &c : partnerColumns)
        quoted << db::Dialect::quote(c);
    db::PreparedStatement insertPartner(target, target.dialect().insertRows(QStringLiteral("BM_WLDW"), partnerColumns, 1));
    // The first value is compared with the known codes, so BM has to be the first of the shared
    // columns in the catalog.
    for (const QVariantList &p : readAll(source, QStringLiteral("select %1 from BM_WLDW order by BM").arg(quoted.join(QLatin1Char(','))),
                                         int(partnerColumns.size())))
        if (!known.contains(p[0].toString()))
            insertPartner.exec(p);
    copyRows(source, target, QStringLiteral("HY_CARD"));
    // The commit belongs to the floor's measured time.
    tx.commit();
}

QStringList resultRows(db::Connection &c)
{
    // Every query is ordered by its key so that two databases with equal content give equal lists.
    // Stock is limited to department 02, the only one booked here. CKMC of the lines and the card
    // and points fields of the returns are not part of the comparison.
    return bench::SnapshotRows(
        c,
        {QStringLiteral("select ID,SH,RQ,BMBM,DWBM,YJS,XJS,EJS,WJS,CZJE,BCJF,DXJF from XSD_ZB order by ID"),
         QStringLiteral("select ID,XH,YPBM,SCPH,SL,XSCB,CB,CKBM,JE from XSD_MX order by ID,XH"),
         QStringLiteral("select ID,SH,RQ,BMBM,DWBM,YJS,XJS,EJS,WJS from XTD_ZB order by ID"),
         QStringLiteral("select ID,XH,YPBM,SCPH,SL,XSCB,CB,CKBM,JE from XTD_MX order by ID,XH"),
         QStringLiteral("select ID,DWBM,HJ from CZD_ZB order by ID"),
         QStringLiteral("select BMBM,CKBM,YPBM,SCPH,KCSL,KYSL,KCJE,CBJJ from KC_KCDTB where BMBM='02' order by YPBM,SCPH"),
         QStringLiteral("select BM,LLBM,YINSYE,YINFYE,YUSYE,YUFYE,WLYE,CARD_CZ,CARD_YE,CARD_XF,LJXF,LJJF,DXJF,SYJF,ZJXFRQ "
                        "from BM_WLDW order by BM"),
         QStringLiteral("select CARD,KHBM from HY_CARD order by CARD")},
        {});
}

struct Engines
{
    // Declared first and therefore destroyed last, after the databases below it. The exported
    // files live in it and go with it.
    QTemporaryDir dir;
    std::unique_ptr<lumora::testing::TestDatabase> store;
    std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> headOffice; // templates
    QString file;
    // Milliseconds per run, under "export", "verify" or engine plus "/apply", "/floor", "/direct".
    // main looks the same strings up again, so a renamed key would silently read as an empty list.
    std::map<std::string, std::vector<double>> timings;
    bool identical = true;

    // Makes a fresh database from the engine's template. The template must exist: callers first
    // check or create the entry, because [] on a missing engine would give a null pointer.
    std::unique_ptr<lumora::testing::TestDatabase> copy(db::Engine e)
    {
        const lumora::testing::TestDatabase &t = *headOffice[e];
        return lumora::testing::TestDatabase::create(e, e == db::Engine::SQLite ? t.params().file : t.params().database);
    }
};
// The registered functions reach the databases through this pointer, so main sets it before
// anything runs.
Engines *g = nullptr;

void record(benchmark::State &state, const std::string &name, double ms)
{
    // Google Benchmark expects manual times in seconds: 250 ms is passed on as 0.25, while the
    // list keeps milliseconds.
    state.SetIterationTime(ms / 1000);
    g->timings[name].push_back(ms);
}

void runExport(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        // Each iteration writes to a file name of its own, so none meets the file of the one
        // before.
        const QString path = g->dir.filePath(QStringLiteral("export%1.db").arg(++n));
        QElapsedTimer t;
        t.start();
        exportFile(g->store->connection(), path);
        record(state, "export", t.nsecsElapsed() / 1e6);
    }
}

void runVerify(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto f = verify(g->file);
        // The time is taken while the file is still open; closing it at the end of the iteration
        // is not counted.
        record(state, "verify", t.nsecsElapsed() / 1e6);
        if (!f)
            state.SkipWithError("refused");
    }
}

// path: 0 apply of the file, 1 floor, 2 direct from the store's set.
void runApply(benchmark::State &state, db::Engine engine, int path)
{
    // An engine has an entry only if main could prepare it.
    if (!g->headOffice.count(engine)) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    const std::string name = std::string(bench::EngineName(engine)) + (path == 0 ? "/apply" : path == 1 ? "/floor" : "/direct");
    for (auto _ : state) {
        state.PauseTiming();
        // Booking changes the target, so each iteration needs an untouched copy. A second run on
        // the same one would meet documents that are already there.
        std::unique_ptr<lumora::testing::TestDatabase> target = g->copy(engine);
        // Apply and floor both read from a received file, so their ratio compares the booking and
        // not the source. The direct path needs no file. Copying and verifying come before the
        // stopwatch starts.
        std::unique_ptr<exchange::ReceivedFile> f = path == 2 ? nullptr : verify(g->file);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        if (path == 0)
            exchange::ApplyStoreDocuments(f->connection(), target->connection(), kOptions);
        else if (path == 1)
            floorApply(f->connection(), target->connection());
        else
            exchange::ApplyStoreDocuments(g->store->connection(), target->connection(), kOptions);
        record(state, name, t.nsecsElapsed() / 1e6);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared after the application object and so destroyed before it: Qt's SQL classes need the
    // application while connections are still open.
    Engines engines;
    g = &engines;
    engines.store = lumora::testing::TestDatabase::create(db::Engine::SQLite);
    fillStore(engines.store->connection());
    engines.file = engines.dir.filePath(QStringLiteral("BusinessData02.db"));
    exportFile(engines.store->connection(), engines.file);
    for (const db::Engine e : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        if (e == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable())
            continue;
        auto t = lumora::testing::TestDatabase::create(e);
        fillHeadOffice(t->connection());
        // The template must have no open session while it is copied; PostgreSQL refuses to clone a
        // database that others are connected to.
        t->closeConnection();
        engines.headOffice[e] = std::move(t);
        // The apply, the direct upload and the floor leave the same rows.
        auto viaFile = engines.copy(e), viaFloor = engines.copy(e);
        {
            // Both bookings read the same received file but write to copies of their own, so the
            // file is opened and checked once.
            auto f = verify(engines.file);
            exchange::ApplyStoreDocuments(f->connection(), viaFile->connection(), kOptions);
            floorApply(f->connection(), viaFloor->connection());
        }
        const QStringList floor = resultRows(viaFloor->connection());
        // &= evaluates its right side even after an earlier mismatch, so every comparison is made
        // and reported.
        engines.identical &= bench::ReportSameRowsAsFloor(e, "apply", resultRows(viaFile->connection()), floor);
        if (e == db::Engine::PostgreSQL) {
            auto direct = engines.copy(e);
            exchange::ApplyStoreDocuments(engines.store->connection(), direct->connection(), kOptions);
            engines.identical &= bench::ReportSameRowsAsFloor(e, "direct upload", resultRows(direct->connection()), floor);
        }
    }

    benchmark::RegisterBenchmark("exchange/export with digest", runExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    benchmark::RegisterBenchmark("exchange/verification", runVerify)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    for (const db::Engine e : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (int path : {0, 1, 2}) {
            if (path == 2 && e != db::Engine::PostgreSQL)
                continue;
            // This is the name shown and matched by the benchmark filter; runApply() builds a
            // separate, shorter one as the key for its timings.
            const std::string name = std::string(bench::EngineName(e)) + "/exchange/"
                                     + (path == 0 ? "apply" : path == 1 ? "floor" : "direct upload from SQLite store");
            // The function runs only after both loops have ended, so engine and path are captured
            // by value.
            benchmark::RegisterBenchmark(name.c_str(), [e, path](benchmark::State &s) { runApply(s, e, path); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(3);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // A benchmark left out by a command line filter has no times, and its median is printed as 0.
    std::printf("export with digest %.0f ms, verification %.0f ms\n", bench::Median(engines.timings["export"]),
                bench::Median(engines.timings["verify"]));
    for (const db::Engine e : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const std::string n = bench::EngineName(e);
        // Covers an engine that was not available as well as a floor that was filtered out;
        // without it the ratios below would divide by zero.
        if (engines.timings[n + "/floor"].empty())
            continue;
        const double apply = bench::Median(engines.timings[n + "/apply"]), floor = bench::Median(engines.timings[n + "/floor"]);
        std::printf("%s: apply %.0f ms, floor %.0f ms, exchange ratio %.2f\n", n.c_str(), apply, floor, apply / floor);
        if (!engines.timings[n + "/direct"].empty())
            std::printf("%s: direct upload from the SQLite store %.0f ms, ratio to the floor %.2f\n", n.c_str(),
                        bench::Median(engines.timings[n + "/direct"]), bench::Median(engines.timings[n + "/direct"]) / floor);
    }
    // A mismatch does not stop the measurements. It is reported after them and turns the exit code
    // into 1, so a script can notice it.
    if (!engines.identical)
        std::printf("the paths and the floor do NOT leave identical rows\n");
    g = nullptr;
    return engines.identical ? 0 : 1;
}
