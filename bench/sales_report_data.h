#pragma once
// The year the report benchmarks read, on either engine, and the floor they time their runners
// against.
//
// The year: 20 000 drugs in 36 categories, 5 000 customers, 10 departments, 200 000 audited
// slips of five lines and 10 000 audited returns of five lines spread over drugs, customers,
// departments and days; 300 000 stock rows.
#include "bench/bench_sql.h"
#include "forms/lists/list_window.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "schema/build.h"
#include "testing/database.h"

#include <QDate>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace lumora::bench {

inline constexpr int kReportDrugs = 20000;
inline constexpr int kReportCustomers = 5000;
inline constexpr int kReportDepartments = 10;
inline constexpr int kReportSlips = 200000;
inline constexpr int kReportReturns = 10000;
inline constexpr int kReportLinesPerDocument = 5;
inline constexpr int kReportStockRows = 300000;
inline constexpr int kReportDays = 365;
inline const QDate kReportFrom(2026, 1, 1), kReportTo(2026, 12, 31);

// Headers and lines of `count` audited documents of `table` (XSD, XTD). Document n belongs to
// department 1 + n%10, is dated n%365 days into the year and goes to a customer that does not
// follow from its department; line n sells a drug spread over the catalogue.
inline void InsertSalesReportDocuments(db::Connection &c, const QString &table, int count)
{
    const db::Engine e = c.engine();
    const db::Dialect &d = c.dialect();
    const QString department = padded(e, QStringLiteral("1+n%10"), 2);
    const QString customer = padded(e, QStringLiteral("1+(n*13/7)%5000"), 5);
    const QString handler = padded(e, QStringLiteral("1+(n/11)%40"), 3);
    c.execute(QStringLiteral("insert into %1_ZB (ID,RQ,SH,BMBM,BMMC,DWBM,DWMC,JBRBM,JBRMC,LX) ").arg(table)
              + series(e, count,
                       QStringLiteral("select '%1' || ").arg(table) + padded(e, QStringLiteral("n"), 8) + QLatin1Char(',')
                           + d.addDays(QStringLiteral("'2026-01-01 09:30:00'"), QStringLiteral("n%%1").arg(kReportDays))
                           + QStringLiteral(",'T',") + department + QStringLiteral(",'门店' || ") + department
                           + QStringLiteral(",'C' || ") + customer + QStringLiteral(",'客户' || ") + customer
                           + QStringLiteral(",'E' || ") + handler + QStringLiteral(",'职员' || ") + handler
                           + QStringLiteral(",'批发'")));
    // Line n of document (n-1)/5+1: its department's warehouse, an amount of 1..5 × 2..24, tax
    // 13 %, cost 60 %.
    const QString document = QStringLiteral("((n-1)/%1+1)").arg(kReportLinesPerDocument);
    const QString warehouse = padded(e, QStringLiteral("1+%1%10").arg(document), 2) + QStringLiteral(" || '01'");
    const QString amount = QStringLiteral("((1+n%5)*(2+n%23))");
    c.execute(QStringLiteral("insert into %1_MX (ID,XH,NB,YPBM,SL,DJ,JE,RT,SE,HJ,XSCB,XSML,CKBM,CKMC,ZP) ").arg(table)
              + series(e, count * kReportLinesPerDocument,
                       QStringLiteral("select '%1' || ").arg(table) + padded(e, document, 8)
                           + QStringLiteral(",(n-1)%5+1,(n-1)%5+1,'D' || ")
                           + padded(e, QStringLiteral("(cast(n as bigint)*7919)%%1+1").arg(kReportDrugs), 6)
                           + QStringLiteral(",1+n%5,2+n%23,") + amount + QStringLiteral(",13,") + amount
                           + QStringLiteral("*0.13,") + amount + QStringLiteral("*1.13,") + amount
                           + QStringLiteral("*0.6,") + amount + QStringLiteral("*0.4,") + warehouse
                           + QStringLiteral(",'常温库','F'")));
}

// A fresh account set holding the year; `more` adds further rows in the same transaction before
// the statistics are gathered.
inline std::unique_ptr<testing::TestDatabase> MakeSalesReportDatabase(
    db::Engine engine, const std::function<void(db::Connection &)> &more = {})
{
    auto t = testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) ")
              + series(engine, kReportDepartments,
                       QStringLiteral("select ") + padded(engine, QStringLiteral("n"), 2) + QStringLiteral(",'门店' || ")
                           + padded(engine, QStringLiteral("n"), 2) + QStringLiteral(",'*','门店','T'")));
    // Nine categories of four sub-categories each; the drugs sit in the sub-categories.
    c.execute(QStringLiteral("insert into BM_YPLB (BM,MC,FL,CC,QY_FLAG) ")
              + series(engine, 9, QStringLiteral("select '0' || n,'类别' || n,'*',0,'T'")));
    c.execute(QStringLiteral("insert into BM_YPLB (BM,MC,FL,CC,QY_FLAG) ")
              + series(engine, 36,
                       QStringLiteral("select '0' || (1+(n-1)/4) || '0' || (1+(n-1)%4),'类别' || n,'0' || (1+(n-1)/4),1,'T'")));
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,GG,JXMC,SCCJ,JLDW,LB,QY_FLAG,CB_FLAG,JJ,LSJ,PFJ,RT) ")
              + series(engine, kReportDrugs,
                       QStringLiteral("select 'D' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(",'测试药品' || n,'0.25g*24粒','胶囊剂','制药厂' || (n%200),'盒',"
                                            "'0' || (1+n%9) || '0' || (1+(n/9)%4),'T','M',2,4,3,13")));
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,LB,HYJB,QY_FLAG) ")
              + series(engine, kReportCustomers,
                       QStringLiteral("select 'C' || ") + padded(engine, QStringLiteral("n"), 5)
                           + QStringLiteral(",'客户' || ") + padded(engine, QStringLiteral("n"), 5)
                           + QStringLiteral(",2,'0' || (1+n%5),'' || (1+n%3),'T'")));
    InsertSalesReportDocuments(c, QStringLiteral("XSD"), kReportSlips);
    InsertSalesReportDocuments(c, QStringLiteral("XTD"), kReportReturns);
    // Every department holds every drug in batch P0; half of them a second batch P1.
    const QString department =
        padded(engine, QStringLiteral("1+((n-1)/%1)%%2").arg(kReportDrugs).arg(kReportDepartments), 2);
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT) ")
              + series(engine, kReportStockRows,
                       QStringLiteral("select ") + department + QLatin1Char(',') + department
                           + QStringLiteral(" || '01','常温库','D' || ")
                           + padded(engine, QStringLiteral("1+(n-1)%%1").arg(kReportDrugs), 6)
                           + QStringLiteral(",'P' || ((n-1)/%1),n%37+n%3,n%3,0,0,n%37,(n%37)*2,2,0")
                                 .arg(kReportDrugs * kReportDepartments)));
    if (more)
        more(c);
    tx.commit();
    c.execute(QStringLiteral("analyze"));
    // The build's log folded back: the disk holds the set once.
    if (engine == db::Engine::SQLite)
        c.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
    return t;
}

inline forms::ListRun ReportYear()
{
    forms::ListRun run;
    run.from = kReportFrom;
    run.to = kReportTo;
    return run;
}

// A runner's floor: its bound statements prepared once, then each run to the end with every
// column of every row read into memory.
class StatementFloor
{
public:
    StatementFloor(db::Connection &connection, const QList<forms::BoundStatement> &statements)
    {
        for (const forms::BoundStatement &s : statements)
            if (!s.sql.isEmpty()) {
                m_prepared.push_back(std::make_unique<db::PreparedStatement>(connection, s.sql));
                m_params.push_back(s.params);
            }
    }

    // The rows read.
    qint64 readAll()
    {
        m_values.clear();
        qint64 read = 0;
        for (size_t i = 0; i < m_prepared.size(); ++i) {
            m_prepared[i]->exec(m_params[i]);
            QSqlQuery &q = m_prepared[i]->result();
            const int columns = q.record().count();
            while (q.next()) {
                for (int col = 0; col < columns; ++col)
                    m_values.push_back(q.value(col));
                ++read;
            }
        }
        benchmark::DoNotOptimize(m_values.data());
        return read;
    }

    // The benchmark's loop: one warm-up read, then each iteration timed into `timings` and given
    // to the state as its manual time; the rows read go into the state's counter and are returned.
    qint64 run(benchmark::State &state, std::vector<double> &timings)
    {
        qint64 read = readAll();
        for (auto _ : state) {
            QElapsedTimer t;
            t.start();
            read = readAll();
            const double ms = t.nsecsElapsed() / 1e6;
            timings.push_back(ms);
            state.SetIterationTime(ms / 1000);
        }
        state.counters["rows read"] = double(read);
        return read;
    }

private:
    std::vector<std::unique_ptr<db::PreparedStatement>> m_prepared;
    std::vector<QVariantList> m_params;
    std::vector<QVariant> m_values;
};

} // namespace lumora::bench
