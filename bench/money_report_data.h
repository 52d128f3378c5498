#pragma once
// The partners and the two years of ledger documents the money reports' benchmarks read, on
// either engine.
//
// 200 000 partners of the four kinds in ten departments with their four balances; 200 000 audited
// documents of the twelve kinds that move a partner's balances in the year and 200 000 the year
// before, no opening partner document (so the ledger reads all history); 1 000 000 lines on the
// slips over 20 000 drugs.
#include "bench/bench_sql.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "schema/build.h"
#include "testing/database.h"

#include <QDate>
#include <QStringList>

#include <memory>

namespace lumora::bench {

inline constexpr int kMoneyPartners = 200000;
inline constexpr int kMoneyDrugs = 20000;
inline constexpr int kMoneyDepartments = 10;
inline constexpr int kMoneyDocumentsPerYear = 200000;
inline constexpr int kMoneySlipLines = 1000000;
inline const QDate kMoneyYearFrom(2026, 1, 1), kMoneyYearTo(2026, 12, 31);

// The twelve ledger kinds and the columns each header fills besides its number, date, state,
// partner and department.
struct MoneyKind
{
    const char *table;
    const char *columns; // names
    const char *values;  // expressions of n
};

inline const MoneyKind kMoneyKinds[] = {
    {"RKD", "YJS,XJS,EJS,WJS,ZJE", "10+n%90,(n%3)*5,(n%3)*5,10+n%90-(n%3)*5,10+n%90"},
    {"THD", "YJS,XJS,EJS,WJS,ZJE", "10+n%40,(n%2)*5,(n%2)*5,10+n%40-(n%2)*5,10+n%40"},
    {"XSD", "YJS,XJS,EJS,WJS,ZJE,CZJE", "10+n%90,(n%3)*5,(n%3)*5,10+n%90-(n%3)*5,10+n%90,case when n%10=0 then 5 else 0 end"},
    {"XTD", "YJS,XJS,EJS,WJS,ZJE,CZJE", "5+n%30,(n%2)*5,(n%2)*5,5+n%30-(n%2)*5,5+n%30,0"},
    {"SKD", "ZJE,TJE,EJS,WJS,BJ,YSE,YFE",
     "20+n%50,0,0,case when n%4=0 then 20+n%50 else 0 end,case when n%4=0 then 'T' else 'F' end,"
     "case when n%4=0 then 0 else 20+n%50 end,0"},
    {"FKD", "ZJE,TJE,EJS,WJS,BJ,YSE,YFE",
     "20+n%50,0,0,case when n%4=0 then 20+n%50 else 0 end,case when n%4=0 then 'T' else 'F' end,0,"
     "case when n%4=0 then 0 else 20+n%50 end"},
    {"HXD", "ZJE,LX", "5+n%20,n%5"},
    {"CZD", "JE,HJ", "50,50"},
    {"SRD", "ZJE,XJS,EJS,WJS", "8+n%12,0,0,8+n%12"},
    {"ZCD", "ZJE,XJS,EJS,WJS", "6+n%14,0,0,6+n%14"},
    {"DHD", "ZJE,YJS,EJS,WJS", "100+n%100,case when n%3=0 then 10 else 0 end,0,case when n%3=0 then 10 else 0 end"},
    {"XDD", "ZJE,YJS,XJS,EJS,WJS", "100+n%100,case when n%3=0 then 10 else 0 end,0,0,case when n%3=0 then 10 else 0 end"},
};
inline constexpr int kMoneyKindCount = int(sizeof(kMoneyKinds) / sizeof(kMoneyKinds[0]));
// Documents of one kind in both years; odd ones in the year, even ones the year before.
inline constexpr int kMoneyDocumentsPerKind = 2 * ((kMoneyDocumentsPerYear + kMoneyKindCount - 1) / kMoneyKindCount);

inline QString MoneyPartnerCode(int n)
{
    return QStringLiteral("W%1").arg(n, 6, 10, QLatin1Char('0'));
}

inline QString MoneyDrugCode(int n)
{
    return QStringLiteral("D%1").arg(n, 6, 10, QLatin1Char('0'));
}

// A fresh account set holding the partners and both years.
inline std::unique_ptr<testing::TestDatabase> MakeMoneyReportDatabase(db::Engine engine)
{
    auto t = testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    const db::Dialect &d = c.dialect();
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) ")
              + series(engine, kMoneyDepartments,
                       QStringLiteral("select ") + padded(engine, QStringLiteral("n"), 2) + QStringLiteral(",'门店' || ")
                           + padded(engine, QStringLiteral("n"), 2) + QStringLiteral(",'*','门店','T'")));
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,GG,JLDW,LB,QY_FLAG,CB_FLAG,JJ,LSJ,PFJ) ")
              + series(engine, kMoneyDrugs,
                       QStringLiteral("select 'D' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(",'测试药品' || n,'0.25g*24粒','盒','01','T','M',2,4,3")));
    // Balances as the documents' audits leave them; WLYE follows the partner record's rule.
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,JP,DWLX,LLBM,DZ,DH,SJ,XYTS,XYJE,YUSYE,YUFYE,YINSYE,YINFYE,WLYE,QY_FLAG) ")
              + series(engine, kMoneyPartners,
                       QStringLiteral("select 'W' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(",'往来单位' || n,'WLDW' || n,1+n%4,")
                           + padded(engine, QStringLiteral("1+n%10"), 2)
                           + QStringLiteral(",'地址' || n,'0571-' || n,'139' || n,30,10000,"
                                            "(n%7)*10,(n%5)*10,(n%11)*10,(n%13)*10,"
                                            "(n%11)*10-(n%7)*10-(n%13)*10+(n%5)*10,'T'")));
    const QString partner = QStringLiteral("'W' || ") + padded(engine, QStringLiteral("1+(cast(n as bigint)*7919)%200000"), 6);
    const QString department = padded(engine, QStringLiteral("1+n%10"), 2);
    for (const MoneyKind &k : kMoneyKinds) {
        const QString table = QString::fromLatin1(k.table);
        // Odd n in the year, even n the year before, one day after another.
        const QString date = QStringLiteral("case when n%2=1 then ")
                             + d.addDays(QStringLiteral("'2026-01-01 10:00:00'"), QStringLiteral("(n/2)%365"))
                             + QStringLiteral(" else ")
                             + d.addDays(QStringLiteral("'2025-01-01 10:00:00'"), QStringLiteral("(n/2)%365"))
                             + QStringLiteral(" end");
        c.execute(QStringLiteral("insert into %1_ZB (ID,RQ,SH,DWBM,DWMC,BMBM,BMMC,JBRMC,ZDR,ZY,%2) ")
                      .arg(table, QString::fromLatin1(k.columns))
                  + series(engine, kMoneyDocumentsPerKind,
                           QStringLiteral("select '%1' || ").arg(table) + padded(engine, QStringLiteral("n"), 8)
                               + QLatin1Char(',') + date + QStringLiteral(",'T',") + partner
                               + QStringLiteral(",'往来单位',") + department + QStringLiteral(",'门店','职员','管理员','',")
                               + QString::fromLatin1(k.values)));
    }
    // The slips' lines, spread over the drugs.
    const int linesPerSlip = kMoneySlipLines / kMoneyDocumentsPerKind + 1;
    const QString slip = QStringLiteral("((n-1)/%1+1)").arg(linesPerSlip);
    c.execute(QStringLiteral("insert into XSD_MX (ID,XH,NB,YPBM,SL,DJ,JE,CKBM,ZP) ")
              + series(engine, kMoneySlipLines,
                       QStringLiteral("select 'XSD' || ") + padded(engine, slip, 8)
                           + QStringLiteral(",(n-1)%%1+1,(n-1)%%1+1,'D' || ").arg(linesPerSlip)
                           + padded(engine, QStringLiteral("(cast(n as bigint)*7919)%%1+1").arg(kMoneyDrugs), 6)
                           + QStringLiteral(",1+n%5,2,2*(1+n%5),'0101','F'")));
    tx.commit();
    c.execute(QStringLiteral("analyze"));
    if (engine == db::Engine::SQLite)
        c.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
    return t;
}

} // namespace lumora::bench
