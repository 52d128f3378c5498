#pragma once
// What the generator benchmarks fill an account set with, on either engine, by set-based
// inserts (the caller holds the transaction): a drug catalogue, three stores' stock rows, and a
// period of audited documents whose lines spread over the catalogue.
#include "bench/bench_sql.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"

#include <QString>

namespace lumora::bench {

// D000001 … D<drugs>, enabled, in nine categories; every `limitEvery`-th drug (from drug
// `limitFrom`, at most `limitEvery`) has the stock limits 40 / 80, the others none. The stock rows
// of InsertStoreStock are empty on every tenth drug.
inline void InsertDrugCatalogue(db::Connection &c, int drugs, int limitEvery, int limitFrom = 0)
{
    const db::Engine engine = c.dialect().engine();
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,LB,QY_FLAG,CB_FLAG,JJ,GZJ,PFJ,LSJ,HYJ,RT,MIN_KC,MAX_KC,GHSBM) ")
              + series(engine, drugs,
                       QStringLiteral("select 'D' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(", '测试药品', '0' || (1+n%9), 'T', 'M', 2, 2.5, 3, 4, 3.5, 13, "
                                            "case when n%%1=%2 then 40 else 0 end, case when n%%1=%2 then 80 else 0 end, "
                                            "'G0' || (n%3)")
                               .arg(limitEvery)
                               .arg(limitFrom % limitEvery)));
}

// `rows` stock rows, `drugs` to a store: stores 0101, 0102 … each with one row per drug.
inline void InsertStoreStock(db::Connection &c, int rows, int drugs)
{
    const db::Engine engine = c.dialect().engine();
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,ZT) ")
              + series(engine, rows,
                       QStringLiteral("select '010' || (1+(n-1)/%1), '010' || (1+(n-1)/%1) || '01', '仓库', 'D' || ")
                               .arg(drugs)
                           + padded(engine, QStringLiteral("(1+(n-1)%%1)").arg(drugs), 6)
                           + QStringLiteral(", '', case when n%10=0 then 0 else n%37 end, 0, 0, 0, n%37, 0, 2, 0")));
}

// Audited headers of `lines` / `perDocument` documents of `table` (XSD, XDD, DHD, BHD …) in the
// three stores, dated up to `days` - 1 days back; their lines go to drugs spread over the
// `drugs` of the catalogue (the spreading product is wide: half a million lines overflow 32 bits).
// The extras are further columns and their select expressions.
inline void InsertAuditedDocuments(db::Connection &c, const QString &table, int lines, int days, int drugs,
                                   int perDocument, const QString &headerExtra = {}, const QString &headerValues = {},
                                   const QString &lineExtra = {}, const QString &lineValues = {})
{
    const db::Engine e = c.dialect().engine();
    const db::Dialect &d = c.dialect();
    const int headers = lines / perDocument;
    c.execute(QStringLiteral("insert into %1_ZB (ID,RQ,SH,BMBM%2) ").arg(table, headerExtra)
              + series(e, headers,
                       QStringLiteral("select '%1' || ").arg(table) + padded(e, QStringLiteral("n"), 8) + QLatin1Char(',')
                           + d.addDays(d.today(), QStringLiteral("-(n%%1)").arg(days))
                           + QStringLiteral(",'T','010' || (1+n%3)") + headerValues));
    c.execute(QStringLiteral("insert into %1_MX (ID,XH,NB,YPBM,SL%2) ").arg(table, lineExtra)
              + series(e, lines,
                       QStringLiteral("select '%1' || ").arg(table)
                           + padded(e, QStringLiteral("((n-1)/%1+1)").arg(perDocument), 8)
                           + QStringLiteral(",n,n,'D' || ") + padded(e, QStringLiteral("((cast(n as bigint)*7919)%%1+1)").arg(drugs), 6)
                           + QStringLiteral(",1+n%5") + lineValues));
}

} // namespace lumora::bench
