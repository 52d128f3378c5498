// The ephedrine-type compound sales register (含特殊药品复方制剂销售登记表) for a year: 300 000
// audited sales lines of 60 000 slips (every eleventh slip of 66 000 left unaudited) over 5 000
// drugs, of which 50 are such compounds (one in seven of them hidden), so that about 3 000 lines
// are theirs. The register runs as its window does (its statement into the window's memory rows)
// over every department; the floor runs the same bound statement alone, prepared once, every
// column of every row read. Both must read the same number of rows; the medians and their ratio
// are printed ("gsp special ratio").
#include "bench/bench_sql.h"
#include "bench/list_floor_bench.h"
#include "gsp/quality/special_sales.h"
#include "platform/db/connection.h"
#include "schema/build.h"
#include "testing/database.h"

#include <memory>

using namespace lumora;

namespace {

constexpr int kDrugs = 5000;
constexpr int kSlips = 66000;
constexpr int kLines = 5;

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    const db::Dialect &d = c.dialect();
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values ('01','总店','*','门店','T'),('02','二店','*','门店','T')"));
    // Every 100th drug an ephedrine-type compound, every 700th hidden.
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,TYMC,GG,JXMC,SCCJ,JLDW,TSFL,BJ,QY_FLAG) ")
              + bench::series(engine, kDrugs,
                              QStringLiteral("select 'D' || ") + bench::padded(engine, QStringLiteral("n"), 5)
                                  + QStringLiteral(",'药品' || n,'通用' || n,'10g','片剂','药厂' || (n%50),'盒',"
                                                   "case when n%100=0 then '含麻黄碱类复方制剂' when n%100=1 then "
                                                   "'精神药品' else '' end,case when n%700=0 then '*' else '' end,'T'")));
    // Slip n: department 01 or 02 in turn, a day of the year at a time, audited but every eleventh.
    c.execute(QStringLiteral("insert into XSD_ZB (ID,RQ,SH,BMBM,BMMC,DWMC,SFZH,LXDZ,LXDH,JBRMC,ZDR) ")
              + bench::series(engine, kSlips,
                              QStringLiteral("select 'XSD' || ") + bench::padded(engine, QStringLiteral("n"), 8)
                                  + QLatin1Char(',')
                                  + d.addDays(QStringLiteral("'2026-01-01 09:30:00'"), QStringLiteral("n%365"))
                                  + QStringLiteral(",case when n%11=0 then 'F' else 'T' end,case when n%2=0 then '01' "
                                                   "else '02' end,'门店','顾客' || (n%500),'3301011990' || (n%10000),"
                                                   "'杭州','0571','职员' || (n%40),'收银'")));
    const QString slip = QStringLiteral("((n-1)/%1+1)").arg(kLines);
    c.execute(QStringLiteral("insert into XSD_MX (ID,XH,NB,YPBM,YPMC,YPGG,JXMC,SCCJ,JLDW,SCPH,SL,DJ,JE) ")
              + bench::series(engine, kSlips * kLines,
                              QStringLiteral("select 'XSD' || ") + bench::padded(engine, slip, 8)
                                  + QStringLiteral(",(n-1)%5+1,(n-1)%5+1,'D' || ")
                                  + bench::padded(engine, QStringLiteral("(cast(n as bigint)*7919)%%1+1").arg(kDrugs), 5)
                                  + QStringLiteral(",'药品','10g','片剂','药厂','盒','P' || (n%100),1+n%5,2+n%23,"
                                                   "(1+n%5)*(2+n%23)")));
    tx.commit();
    c.execute(QStringLiteral("analyze"));
    return t;
}

// "全部": every department of the administrator's scope.
const forms::ListArguments kArguments{};

} // namespace

int main(int argc, char **argv)
{
    return bench::RunListFloorBench(argc, argv,
                                    {"special", "gsp special ratio", "register",
                                     [] { return gsp::RegisterListDef(gsp::SpecialSalesRegister()); }, kArguments, makeDatabase});
}
