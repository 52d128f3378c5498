// The sales record list (药品销售记录) for a year: 300 000 audited lines of 60 000 slips over
// 5 000 drugs, a tenth of the slips unaudited and a few drugs hidden, read for a department whose
// five sub-departments hold five sixths of the slips. The list runs as its window does (its
// register's statement into the window's memory rows); the floor runs the same bound statement
// alone, prepared once, every column of every row read. Both must read the same number of rows;
// the medians and their ratio are printed ("gsp list ratio").
#include "bench/bench_sql.h"
#include "bench/list_floor_bench.h"
#include "gsp/trade/record_lists.h"
#include "platform/db/connection.h"
#include "schema/build.h"
#include "testing/database.h"

#include <memory>

using namespace lumora;

namespace {

constexpr int kDrugs = 5000;
constexpr int kSlips = 60000;
constexpr int kLines = 5;

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    const db::Dialect &d = c.dialect();
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) values ('01','总店','*','门店','T'),('02','二店','*','门店','T')"));
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG) ")
              + bench::series(engine, 5, QStringLiteral("select '010' || n,'分店' || n,'01','门店','T'")));
    // Attributes in turn; every 97th drug hidden.
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,TYMC,GG,JXMC,SCCJ,PZWH,SSXK,ZCSB,JLDW,YSSX,BJ,QY_FLAG) ")
              + bench::series(engine, kDrugs,
                              QStringLiteral("select 'D' || ") + bench::padded(engine, QStringLiteral("n"), 5)
                                  + QStringLiteral(",'药品' || n,'通用' || n,'10g','片剂','药厂' || (n%50),'国药准字' || n,"
                                                   "'持有人','商标','盒',case n%4 when 0 then '一般药品' when 1 then "
                                                   "'非药品' when 2 then '中药饮片' else '保健品 ' end,"
                                                   "case when n%97=0 then '*' else '' end,'T'")));
    // Slip n: department 0101..0105 or 02 in turn, a day of the year at a time, audited but every tenth.
    const QString department = QStringLiteral("case when n%6=0 then '02' else '010' || (n%6) end");
    c.execute(QStringLiteral("insert into XSD_ZB (ID,RQ,SH,BMBM,BMMC,DWMC,JBRMC) ")
              + bench::series(engine, kSlips,
                              QStringLiteral("select 'XSD' || ") + bench::padded(engine, QStringLiteral("n"), 8)
                                  + QLatin1Char(',')
                                  + d.addDays(QStringLiteral("'2026-01-01 09:30:00'"), QStringLiteral("n%365"))
                                  + QStringLiteral(",case when n%10=0 then 'F' else 'T' end,") + department
                                  + QStringLiteral(",'门店','客户' || (n%500),'职员' || (n%40)")));
    const QString slip = QStringLiteral("((n-1)/%1+1)").arg(kLines);
    c.execute(QStringLiteral("insert into XSD_MX (ID,XH,NB,YPBM,YPMC,YPGG,JXMC,SCPH,YXQZ,SL,DJ,JE) ")
              + bench::series(engine, kSlips * kLines,
                              QStringLiteral("select 'XSD' || ") + bench::padded(engine, slip, 8)
                                  + QStringLiteral(",(n-1)%5+1,(n-1)%5+1,'D' || ")
                                  + bench::padded(engine, QStringLiteral("(cast(n as bigint)*7919)%%1+1").arg(kDrugs), 5)
                                  + QStringLiteral(",'药品','10g','片剂','P' || (n%100),'2028-01-01 00:00:00',1+n%5,"
                                                   "2+n%23,(1+n%5)*(2+n%23)")));
    tx.commit();
    c.execute(QStringLiteral("analyze"));
    return t;
}

const forms::ListArguments kArguments{{QStringLiteral("department"), QStringLiteral("01")}};

} // namespace

int main(int argc, char **argv)
{
    return bench::RunListFloorBench(argc, argv,
                                    {"YPXSJL", "gsp list ratio", "list",
                                     [] { return gsp::RegisterListDef(gsp::TradeRecordList(QStringLiteral("GSP_YPXSJL"))); },
                                     kArguments, makeDatabase});
}
