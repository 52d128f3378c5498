// The drug pickers' lists over 100 000 drugs and 300 000 stock rows, per engine: one page of
// TFormChoiceYP's list and of TFormChoiceYP_KC's list with its stock sums (drugs with available
// stock only, as for a sales slip, and every drug, as for a sales order), at page 1, page 2 and the
// last page of 50 rows, without and with a filter text. The time of one iteration is the time of
// one page, its count query included.
#include "core/dm.h"
#include "core/pickers/drug_pickers.h"
#include "core/lists/paging.h"
#include "core/session/session.h"
#include "schema/catalog.h"
#include "schema/ddl.h"
#include "testing/database.h"

#include "platform/db/dataset.h"

#include "bench/bench_sql.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <map>
#include <memory>

using namespace lumora;

namespace {

constexpr int kDrugs = 100000;
constexpr int kStockRows = 300000;
constexpr int kPageSize = 50;

enum class ListKind { Drugs, StockAvailable, StockAll };
enum Page { First = 1, Second = 2, Last = -1 };

using bench::padded;
using bench::series;

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    const schema::Catalog &catalog = schema::catalog();
    schema::createTables(c, {catalog.find(QStringLiteral("BM_YP")), catalog.find(QStringLiteral("KC_KCDTB"))});

    db::Transaction tx(c);
    // 20 categories of 5 sub-categories; every 20th drug disabled, every 50th hidden.
    const QString code = QStringLiteral("'YP' || ") + padded(engine, QStringLiteral("n"), 6);
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,TYMC,GG,JP,TM,PZWH,SCCJ,LB,QY_FLAG,BJ,JJ,LSJ) ")
              + series(engine, kDrugs,
                       QStringLiteral("select ") + code
                           + QStringLiteral(", '阿莫西林胶囊' || n, '阿莫西林', '0.25g*24粒', 'AMXLJN' || n, "
                                            "'69' || ") + padded(engine, QStringLiteral("n"), 11)
                           + QStringLiteral(", '国药准字H' || n, '制药厂' || (n % 300), ")
                           + padded(engine, QStringLiteral("n % 20 + 1"), 2) + QStringLiteral(" || ")
                           + padded(engine, QStringLiteral("n % 5 + 1"), 2)
                           + QStringLiteral(", case when n % 20 = 0 then 'F' else 'T' end, "
                                            "case when n % 50 = 0 then '*' else null end, 2.5, 4.8")));
    // Three batches per drug: two in department 01, one in 02; every 7th row has nothing available.
    const QString drug = QStringLiteral("'YP' || ") + padded(engine, QStringLiteral("(n % %1) + 1").arg(kDrugs), 6);
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,YXQX,KCSL,KYSL,CBJJ,ZT) ")
              + series(engine, kStockRows,
                       QStringLiteral("select case when n <= %1 then '01' else '02' end, "
                                      "case when n <= %2 then '0101' when n <= %1 then '0102' else '0201' end, "
                                      "'仓库', ")
                               .arg(2 * kDrugs)
                               .arg(kDrugs)
                           + drug
                           + QStringLiteral(", 'P' || n, 720, n % 50, case when n % 7 = 0 then 0 else n % 50 end, "
                                            "1.5, 0")));
    tx.commit();
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// One account-set database per engine, built once; the data module's main connection follows the
// engine of the running benchmark.
std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> databases;

lumora::testing::TestDatabase &database(db::Engine engine)
{
    static db::Engine connected = db::Engine::SQLite;
    static bool open = false;
    auto &slot = databases[engine];
    if (!slot)
        slot = makeDatabase(engine);
    if (!open || connected != engine) {
        core::FormDM->OpenMainConnection(slot->params());
        connected = engine;
        open = true;
    }
    return *slot;
}

struct Lists
{
    db::Dataset list;
    db::Dataset sums;
};

void openPage(Lists &lists, ListKind kind, const QString &filter, int page, int &pageCount, int &recordCount)
{
    core::SqlCondition condition;
    core::TChoiceYP_KC choice{QStringLiteral("01"), {}, QStringLiteral("LSJ"),
                              kind == ListKind::StockAll ? QStringLiteral("XDD") : QStringLiteral("XSD"), {}};
    if (kind == ListKind::Drugs)
        condition = core::DrugChoiceCondition(QStringLiteral("%"), {}, QStringLiteral("全部"));
    else
        condition = core::StockDrugCondition(QStringLiteral("%"), choice, QStringLiteral("全部"));
    condition.andAlso(core::BuildDrugFilter(QStringLiteral("全部"), filter));
    core::OpenPagedQuery(lists.list, QStringLiteral("BM_YP"), QStringLiteral("BM"), QStringLiteral("*"), condition,
                         kPageSize, page, pageCount, recordCount);
    if (kind != ListKind::Drugs)
        core::LoadStockSums(lists.sums, lists.list, choice);
}

void pickerPage(benchmark::State &state, db::Engine engine, ListKind kind, int pageArg, bool filtered)
{
    // A "%text%" filter over every filter column: no index helps, every drug is read.
    const QString filter = filtered ? QStringLiteral("99") : QString();
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return;
    }
    database(engine);
    Lists lists;
    lists.list.SetConnection(core::FormDM->MainConnection.get());
    if (kind != ListKind::Drugs)
        core::PrepareStockSums(lists.sums, lists.list);

    int pageCount = 0, recordCount = 0;
    int page = pageArg;
    if (pageArg == Last) {
        openPage(lists, kind, filter, 1, pageCount, recordCount);
        page = qMax(1, pageCount);
    }
    for (auto _ : state) {
        openPage(lists, kind, filter, page, pageCount, recordCount);
        benchmark::DoNotOptimize(lists.list.RecordCount());
    }
    state.counters["page"] = page;
    state.counters["pages"] = pageCount;
    state.counters["records"] = recordCount;
    state.counters["rows"] = lists.list.RecordCount();
}

void registerAll()
{
    const struct
    {
        ListKind kind;
        const char *name;
    } kinds[] = {{ListKind::Drugs, "ChoiceYP"},
                 {ListKind::StockAvailable, "ChoiceYP_KC/inner(XSD)"},
                 {ListKind::StockAll, "ChoiceYP_KC/left(XDD)"}};
    const struct
    {
        int page;
        const char *name;
    } pages[] = {{First, "page1"}, {Second, "page2"}, {Last, "lastpage"}};
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        for (const auto &k : kinds)
            for (const auto &p : pages)
                for (int filtered = 0; filtered < 2; ++filtered) {
                    const std::string name = std::string(engine == db::Engine::SQLite ? "SQLite/" : "PostgreSQL/")
                                             + k.name + "/" + p.name
                                             + (filtered ? "/filter %99% (scan)" : "/no filter");
                    const ListKind kind = k.kind;
                    const int page = p.page;
                    benchmark::RegisterBenchmark(name.c_str(),
                                                 [engine, kind, page, filtered](benchmark::State &state) {
                                                     pickerPage(state, engine, kind, page, filtered != 0);
                                                 })
                        ->Unit(benchmark::kMillisecond)
                        ->Iterations(5);
                }
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    // An operator without SEE_ALL_YP, so the hidden-drug test is part of the list.
    core::Session().LoginName = QStringLiteral("bench");
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Connections go before the databases they use, and both before the application.
    dm.CloseMainConnection();
    databases.clear();
    core::FormDM = nullptr;
    return 0;
}
