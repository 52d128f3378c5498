#pragma once
// The stock history the stock report benchmarks read, on either engine.
//
// 20 000 drugs, 10 departments with one warehouse each, 1 000 000 audited movement lines over
// every movement kind, dated over the days from 2019-01-01 to the business date 2026-12-21 and
// spread over drugs, departments and warehouses; the opening stock is dated 2019-01-01, so no
// later year has one and every report reads the whole history. Drug D000001 has 10 000 of the
// lines over every kind but the opening stock, and no opening document. 300 000 stock rows, their
// expiry dates spread from 200 days back to three years ahead.
#include "bench/bench_sql.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "schema/build.h"
#include "testing/database.h"

#include <QDate>
#include <QPair>
#include <QStringList>

#include <memory>

namespace lumora::bench {

inline constexpr int kStockDrugs = 20000;
inline constexpr int kStockDepartments = 10;
inline constexpr int kStockRows = 300000;
inline constexpr int kStockHistoryDays = 2912; // 2019-01-01 .. 2026-12-21
inline const QString kBusyDrug = QStringLiteral("D000001");
inline const QDate kStockToday(2026, 12, 21);

namespace stockdata {

using Values = QList<QPair<QString, QString>>; // column, expression of n

inline void insertSeries(db::Connection &c, const QString &table, int count, const Values &values)
{
    QStringList columns, expressions;
    for (const auto &[column, expression] : values) {
        columns << column;
        expressions << expression;
    }
    c.execute(QStringLiteral("insert into %1 (%2) ").arg(table, columns.join(QLatin1Char(',')))
              + series(c.engine(), count, QStringLiteral("select ") + expressions.join(QLatin1Char(','))));
}

// One kind's documents: `documents` headers of `lines` lines each, numbered prefix + n.
struct DocumentSet
{
    QString table;  // "XSD": XSD_ZB and XSD_MX
    QString prefix; // of the document numbers
    int documents = 0;
    int lines = 0; // 0: the header alone
    Values header, line;
};

class Builder
{
public:
    explicit Builder(db::Connection &c) : m_c(c), m_e(c.engine()) {}

    QString pad(const QString &expression, int width) const { return padded(m_e, expression, width); }
    // The document of line n.
    QString document(int lines) const { return QStringLiteral("((n-1)/%1+1)").arg(lines); }
    QString id(const QString &prefix, const QString &number) const
    {
        return QStringLiteral("'%1' || ").arg(prefix) + pad(number, 8);
    }
    QString day(const QString &number) const
    {
        return m_c.dialect().addDays(QStringLiteral("'2019-01-01 09:30:00'"),
                                     QStringLiteral("(%1*7)%%2").arg(number).arg(kStockHistoryDays));
    }
    QString department(const QString &number) const { return pad(QStringLiteral("1+(%1)%10").arg(number), 2); }
    QString warehouse(const QString &number) const { return department(number) + QStringLiteral(" || '01'"); }
    // Any drug but the busy one, spread over the catalogue.
    QString drug(const QString &number) const
    {
        return QStringLiteral("'D' || ")
               + pad(QStringLiteral("2+(cast(%1 as bigint)*7919)%%2").arg(number).arg(kStockDrugs - 1), 6);
    }
    QString busyDrug() const { return QStringLiteral("'%1'").arg(kBusyDrug); }

    void insert(const DocumentSet &s)
    {
        Values header{{QStringLiteral("ID"), id(s.prefix, QStringLiteral("n"))}, {QStringLiteral("SH"), QStringLiteral("'T'")}};
        insertSeries(m_c, s.table + QStringLiteral("_ZB"), s.documents, header + s.header);
        if (s.lines == 0)
            return;
        const QString doc = document(s.lines);
        Values line{{QStringLiteral("ID"), id(s.prefix, doc)},
                    {QStringLiteral("XH"), QStringLiteral("(n-1)%%1+1").arg(s.lines)},
                    {QStringLiteral("NB"), QStringLiteral("(n-1)%%1+1").arg(s.lines)}};
        insertSeries(m_c, s.table + QStringLiteral("_MX"), s.documents * s.lines, line + s.line);
    }

    // Quantity 1..5 at a price of 2..24 on line n; `sign` negates every other line.
    Values figures(bool withPrice = true, bool sign = false) const
    {
        const QString q = sign ? QStringLiteral("(case when n%2=0 then 1+n%5 else -(1+n%5) end)")
                               : QStringLiteral("(1+n%5)");
        Values v;
        if (withPrice)
            v << qMakePair(QStringLiteral("SL"), q) << qMakePair(QStringLiteral("DJ"), QStringLiteral("(2+n%23)"));
        v << qMakePair(QStringLiteral("JE"), q + QStringLiteral("*(2+n%23)"));
        return v;
    }

    // Headers scoped by department alone (the lines name the warehouse).
    Values lineScopedHeader(bool partner, bool handler = true) const
    {
        Values v{{QStringLiteral("RQ"), day(QStringLiteral("n"))},
                 {QStringLiteral("BMBM"), department(QStringLiteral("n"))},
                 {QStringLiteral("BMMC"), QStringLiteral("'门店' || ") + department(QStringLiteral("n"))}};
        if (handler)
            v << qMakePair(QStringLiteral("JBRMC"), QStringLiteral("'职员' || (n%40)"));
        if (partner)
            v << qMakePair(QStringLiteral("DWMC"), QStringLiteral("'单位' || (n%300)"));
        return v;
    }
    Values lineScopedLine(const QString &drugExpression, int lines) const
    {
        Values v{{QStringLiteral("YPBM"), drugExpression},
                 {QStringLiteral("SCPH"), m_batch},
                 {QStringLiteral("CKBM"), warehouse(document(lines))},
                 {QStringLiteral("CKMC"), QStringLiteral("'常温库'")}};
        return v + figures();
    }
    // Headers naming department and warehouse.
    Values headerScoped() const
    {
        return lineScopedHeader(false) + Values{{QStringLiteral("CKBM"), warehouse(QStringLiteral("n"))},
                                                {QStringLiteral("CKMC"), QStringLiteral("'常温库'")}};
    }
    Values batchLine(const QString &drugExpression) const
    {
        return {{QStringLiteral("YPBM"), drugExpression}, {QStringLiteral("SCPH"), m_batch}};
    }
    // The drug of a split or an assembly header.
    Values headerDrug(const QString &drugExpression) const
    {
        return Values{{QStringLiteral("YPBM"), drugExpression}, {QStringLiteral("SCPH"), m_batch}}
               + figures();
    }
    Values transferHeader() const
    {
        return {{QStringLiteral("RQ"), day(QStringLiteral("n"))},
                {QStringLiteral("DCBMBM"), department(QStringLiteral("n"))},
                {QStringLiteral("DCBMMC"), QStringLiteral("'门店' || ") + department(QStringLiteral("n"))},
                {QStringLiteral("DCCKBM"), warehouse(QStringLiteral("n"))},
                {QStringLiteral("DRBMBM"), department(QStringLiteral("n+3"))},
                {QStringLiteral("DRBMMC"), QStringLiteral("'门店' || ") + department(QStringLiteral("n+3"))},
                {QStringLiteral("DRCKBM"), warehouse(QStringLiteral("n+3"))},
                {QStringLiteral("JBRMC"), QStringLiteral("'职员' || (n%40)")},
                // One in ten not yet received.
                {QStringLiteral("YS"), QStringLiteral("case when n%10=0 then 'F' else 'T' end")}};
    }
    Values atCost(const QString &price, const QString &amount) const
    {
        return {{price, QStringLiteral("(2+n%23)*0.6")}, {amount, QStringLiteral("(1+n%5)*(2+n%23)*0.6")}};
    }

    // Every kind's documents but the opening stock: the general spread (`single` false), or the
    // busy drug's documents of one line each. Counts are lines (headers for the header kinds).
    void kinds(const QString &p, const std::function<QString(const QString &)> &drugOf, bool single)
    {
        const auto set = [&](const QString &table, int lines, int perDocument, Values header, Values line) {
            DocumentSet s;
            s.table = table;
            s.prefix = table + p;
            s.lines = perDocument;
            s.documents = perDocument == 0 ? lines : lines / perDocument;
            s.header = std::move(header);
            s.line = std::move(line);
            insert(s);
        };
        m_batch = single ? QStringLiteral("'B' || (n%100)") : QStringLiteral("'P' || (n%3)");
        const auto per = [single](int lines) { return single ? 1 : lines; };
        const auto count = [single](int general, int busy) { return single ? busy : general; };

        int k = per(5);
        set(QStringLiteral("RKD"), count(150000, 1500), k, lineScopedHeader(true),
            lineScopedLine(drugOf(QStringLiteral("n")), k));
        set(QStringLiteral("XSD"), count(420000, 4000), k, lineScopedHeader(true),
            lineScopedLine(drugOf(QStringLiteral("n")), k) + atCost(QStringLiteral("CBJJ"), QStringLiteral("XSCB")));
        set(QStringLiteral("XTD"), count(30000, 300), k, lineScopedHeader(true),
            lineScopedLine(drugOf(QStringLiteral("n")), k) + atCost(QStringLiteral("CBJJ"), QStringLiteral("XSCB")));
        set(QStringLiteral("THD"), count(20000, 200), k, lineScopedHeader(true),
            lineScopedLine(drugOf(QStringLiteral("n")), k));
        set(QStringLiteral("DBD"), count(150000, 1500), k, transferHeader(),
            batchLine(drugOf(QStringLiteral("n"))) + figures() + atCost(QStringLiteral("CBJJ"), QStringLiteral("DBCB")));
        set(QStringLiteral("BYD"), count(20000, 200), k, headerScoped(), batchLine(drugOf(QStringLiteral("n"))) + figures());
        set(QStringLiteral("BSD"), count(20000, 200), k, headerScoped(), batchLine(drugOf(QStringLiteral("n"))) + figures());
        set(QStringLiteral("TZD"), count(20000, 300), k, headerScoped(),
            batchLine(drugOf(QStringLiteral("n"))) + figures(false));
        k = per(30);
        set(QStringLiteral("PDD"), count(60000, 600), k, headerScoped(),
            batchLine(drugOf(QStringLiteral("n"))) + figures(true, true));
        // Splits and assemblies: the header's drug and the lines' drugs.
        k = per(3);
        if (!single) {
            set(QStringLiteral("CLD"), 30000, k, headerScoped() + headerDrug(drugOf(QStringLiteral("n+1"))),
                batchLine(drugOf(QStringLiteral("n"))) + figures());
            set(QStringLiteral("ASS"), 30000, k, headerScoped() + headerDrug(drugOf(QStringLiteral("n+1"))),
                batchLine(drugOf(QStringLiteral("n"))) + figures());
            return;
        }
        for (const QString &table : {QStringLiteral("CLD"), QStringLiteral("ASS")}) {
            // The busy drug as the header's drug, then as the line's.
            set(table, 300, 1, headerScoped() + headerDrug(busyDrug()), batchLine(drug(QStringLiteral("n"))) + figures());
            DocumentSet s;
            s.table = table;
            s.prefix = table + p + QStringLiteral("L");
            s.documents = 300;
            s.lines = 1;
            s.header = headerScoped() + headerDrug(drug(QStringLiteral("n")));
            s.line = batchLine(busyDrug()) + figures();
            insert(s);
        }
    }

private:
    db::Connection &m_c;
    db::Engine m_e;
    // The batch of row n: three per drug in the spread, a hundred for the busy drug.
    QString m_batch = QStringLiteral("'P' || (n%3)");
};

} // namespace stockdata

// A fresh account set holding the history.
inline std::unique_ptr<testing::TestDatabase> MakeStockReportDatabase(db::Engine engine)
{
    using stockdata::Values;
    auto t = testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    stockdata::Builder b(c);
    const QString n = QStringLiteral("n");

    stockdata::insertSeries(c, QStringLiteral("BM_BM"), kStockDepartments,
                            {{QStringLiteral("BM"), b.pad(n, 2)},
                             {QStringLiteral("MC"), QStringLiteral("'门店' || ") + b.pad(n, 2)},
                             {QStringLiteral("FL"), QStringLiteral("'*'")},
                             {QStringLiteral("LX"), QStringLiteral("'门店'")},
                             {QStringLiteral("QY_FLAG"), QStringLiteral("'T'")}});
    stockdata::insertSeries(c, QStringLiteral("BM_CK"), kStockDepartments,
                            {{QStringLiteral("BM"), b.pad(n, 2) + QStringLiteral(" || '01'")},
                             {QStringLiteral("MC"), QStringLiteral("'常温库'")},
                             {QStringLiteral("BMBM"), b.pad(n, 2)},
                             {QStringLiteral("QY_FLAG"), QStringLiteral("'T'")}});
    stockdata::insertSeries(c, QStringLiteral("BM_YPLB"), 9,
                            {{QStringLiteral("BM"), QStringLiteral("'0' || n")},
                             {QStringLiteral("MC"), QStringLiteral("'类别' || n")},
                             {QStringLiteral("FL"), QStringLiteral("'*'")},
                             {QStringLiteral("CC"), QStringLiteral("0")},
                             {QStringLiteral("QY_FLAG"), QStringLiteral("'T'")}});
    // Half the drugs costed by batch, half by moving average (the busy one by batch); one in ten
    // keeps no expiry; near expiry within 90..180 days.
    stockdata::insertSeries(
        c, QStringLiteral("BM_YP"), kStockDrugs,
        {{QStringLiteral("BM"), QStringLiteral("'D' || ") + b.pad(n, 6)},
         {QStringLiteral("MC"), QStringLiteral("'测试药品' || n")},
         {QStringLiteral("GG"), QStringLiteral("'0.25g*24粒'")},
         {QStringLiteral("JXMC"), QStringLiteral("'胶囊剂'")},
         {QStringLiteral("SCCJ"), QStringLiteral("'制药厂' || (n%200)")},
         {QStringLiteral("JLDW"), QStringLiteral("'盒'")},
         {QStringLiteral("LB"), QStringLiteral("'0' || (1+n%9)")},
         {QStringLiteral("QY_FLAG"), QStringLiteral("'T'")},
         {QStringLiteral("CB_FLAG"), QStringLiteral("case when n%2=1 then 'A' else 'M' end")},
         {QStringLiteral("YXQX"), QStringLiteral("case when n%10=0 then 0 else 24 end")},
         {QStringLiteral("JXQX"), QStringLiteral("90+n%91")},
         {QStringLiteral("JJ"), QStringLiteral("2")},
         {QStringLiteral("LSJ"), QStringLiteral("4")},
         {QStringLiteral("PFJ"), QStringLiteral("3")},
         {QStringLiteral("RT"), QStringLiteral("13")}});

    // The opening stock: one document per department on the first day, 2 000 lines each.
    stockdata::DocumentSet opening;
    opening.table = QStringLiteral("QCKCD");
    opening.prefix = QStringLiteral("QCKCD");
    opening.documents = kStockDepartments;
    opening.lines = 2000;
    opening.header = {{QStringLiteral("RQ"), QStringLiteral("'2019-01-01 00:00:00'")},
                      {QStringLiteral("BMBM"), b.pad(n, 2)},
                      {QStringLiteral("BMMC"), QStringLiteral("'门店' || ") + b.pad(n, 2)}};
    opening.line = {{QStringLiteral("YPBM"), b.drug(n)},
                    {QStringLiteral("SCPH"), QStringLiteral("'P' || (n%3)")},
                    {QStringLiteral("CKBM"), b.pad(b.document(2000), 2) + QStringLiteral(" || '01'")},
                    {QStringLiteral("CKMC"), QStringLiteral("'常温库'")}};
    opening.line += b.figures();
    b.insert(opening);

    b.kinds(QString(), [&b](const QString &number) { return b.drug(number); }, false);
    b.kinds(QStringLiteral("S"), [&b](const QString &) { return b.busyDrug(); }, true);

    // Every department holds every drug in batch P0, half of them a second batch P1; expiry
    // from 200 days back to about three years ahead.
    const QString department =
        b.pad(QStringLiteral("1+((n-1)/%1)%%2").arg(kStockDrugs).arg(kStockDepartments), 2);
    stockdata::insertSeries(
        c, QStringLiteral("KC_KCDTB"), kStockRows,
        {{QStringLiteral("BMBM"), department},
         {QStringLiteral("CKBM"), department + QStringLiteral(" || '01'")},
         {QStringLiteral("CKMC"), QStringLiteral("'常温库'")},
         {QStringLiteral("YPBM"), QStringLiteral("'D' || ") + b.pad(QStringLiteral("1+(n-1)%%1").arg(kStockDrugs), 6)},
         {QStringLiteral("SCPH"), QStringLiteral("'P' || ((n-1)/%1)").arg(kStockDrugs * kStockDepartments)},
         {QStringLiteral("SCRQ"), QStringLiteral("'2024-01-01 00:00:00'")},
         {QStringLiteral("YXQX"), QStringLiteral("24")},
         {QStringLiteral("YXQZ"), c.dialect().addDays(QStringLiteral("'2026-06-04 00:00:00'"),
                                                      QStringLiteral("(cast(n as bigint)*37)%1400"))},
         {QStringLiteral("KCSL"), QStringLiteral("n%37+n%3")},
         {QStringLiteral("YDSL"), QStringLiteral("n%3")},
         {QStringLiteral("JCSL"), QStringLiteral("0")},
         {QStringLiteral("JRSL"), QStringLiteral("0")},
         {QStringLiteral("KYSL"), QStringLiteral("n%37")},
         {QStringLiteral("KCJE"), QStringLiteral("(n%37+n%3)*2")},
         {QStringLiteral("CBJJ"), QStringLiteral("2")},
         {QStringLiteral("ZT"), QStringLiteral("0")}});
    tx.commit();
    c.execute(QStringLiteral("analyze"));
    // The build's log folded back: the disk holds the set once.
    if (engine == db::Engine::SQLite)
        c.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
    return t;
}

} // namespace lumora::bench
