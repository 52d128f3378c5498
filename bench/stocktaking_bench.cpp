// The stocktaking per database engine, over 100 000 drugs and 300 000 stock rows, of which the
// counted warehouse holds 20 000 (10 000 drugs in two batches each):
//  - approval and cancel of a count of its 20 000 lines with 2 000 differences, verify on, through
//    the document engine the form runs, against a floor that in one transaction, prepared once,
//    changes the header's state and per line reads its row under a lock, checks the book and
//    writes the row, and a set-based floor reading and writing the rows in one statement each; every
//    path must leave identical rows ("stocktaking approval ratio");
//  - generation from book stock with its save, against a floor of one read, one prepared insert
//    per line and one transaction ("stocktaking generation ratio");
//  - generation from the warehouse's sheet of 10 000 drugs, 1 000 of them differing;
//  - one count entered as hot key 409's entry enters it (the counted quantity typed into the line,
//    its book re-read, the line's difference), with the totals over the 20 000 lines.
#include "core/dm.h"
#include "core/figures/rounding.h"
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "inventory/frame/kinds.h"
#include "inventory/stocktaking/stocktaking.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/set_floor.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QSqlQuery>

#include <map>
#include <memory>
#include <vector>

using namespace lumora;

namespace {

// Drug records in BM_YP. The first kCountedDrugs of them are also stocked in the counted warehouse
// and listed on its sheet, so kCountedDrugs must not exceed this.
constexpr int kDrugs = 100000;
constexpr int kCountedDrugs = 10000; // two batches each in warehouse 0101
// Stock rows outside the counted warehouse: 14 warehouses of 20 000. With the 2 x 10 000 counted
// rows they make up the 300 000.
constexpr int kOtherRows = 280000;
const QString kNumber = QStringLiteral("PD00000001");
// A second number for the generation and entry runs, so that they can store and delete a count on
// the audit's database without touching kNumber.
const QString kGenerated = QStringLiteral("PD00000002");
const inventory::CountPlace kPlace{QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("CBJJ")};

// AuditBench gets this as a function, not as a finished kind, so the lookup waits until it is
// called instead of running in main before prepareSession has registered the kinds.
const documents::DocumentKind &countKind()
{
    return inventory::InventoryKind(inventory::kStocktakingKind);
}

void prepareSession()
{
    bench::PrepareAuditSession();
    inventory::RegisterInventoryKinds();
}

// The databases the audit benchmark built; the other benchmarks run on them too.
std::map<db::Engine, lumora::testing::TestDatabase *> &built()
{
    // Plain pointers that own nothing: makeDatabase hands the owning pointer to its caller. An
    // entry is usable only while that owner keeps the database alive.
    static std::map<db::Engine, lumora::testing::TestDatabase *> b;
    return b;
}

// Fills a new database in one transaction. Both makeDatabase and connectionFor call it, so the
// extra runs meet the same data whether or not the audit ran first.
std::unique_ptr<lumora::testing::TestDatabase> buildDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    bench::InsertDepartmentAndSupplier(c);
    // Six places are enough for the largest n, 100000, so the codes stay distinct. The same
    // expression builds the catalogue, the counted stock and the sheet, which is what makes their
    // rows join.
    const QString drug = QStringLiteral("'D'||") + bench::padded(engine, QStringLiteral("n"), 6);
    // A single arg() call replaces just the lowest-numbered marker, %1, so the n%2 in the text
    // reaches the database as a modulus. A second chained arg() here would overwrite it. The same
    // holds for the n%2 and n%10 of the sheet's insert below.
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,QY_FLAG,LB,JJ,HWBH) ")
              + bench::series(engine, kDrugs,
                              QStringLiteral("select %1,'测试药品',case when n%2=0 then 'A' else 'M' end,'T','01',2,'H'")
                                  .arg(drug)));
    // One pass per batch, B1 and B2, gives each counted drug two rows. The figures agree with one
    // another: 10 in stock at a cost of 2 is an amount of 20, and the two batches add up to the
    // sheet's book of 20.
    for (int batch = 1; batch <= 2; ++batch)
        c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,KYSL,YDSL,JCSL,JRSL,KCJE,CBJJ,"
                                 "HWBH,ZT) ")
                  + bench::series(engine, kCountedDrugs,
                                  QStringLiteral("select '01','0101','主仓库',%1,'B%2',10,10,0,0,0,20,2,'A-'||n,0")
                                      .arg(drug)
                                      .arg(batch)));
    // The other warehouses of the department: 14 of 20 000 rows each.
    const QString other = QStringLiteral("'D'||") + bench::padded(engine, QStringLiteral("(1+(n-1)%100000)"), 6);
    // Integer division cuts n into blocks of 20 000: n=1 gives 2 and n=280000 gives 2+13=15. The
    // number 1 never occurs, so no row lands in the counted 0101.
    const QString warehouse = QStringLiteral("'01'||") + bench::padded(engine, QStringLiteral("(2+(n-1)/20000)"), 2);
    // The drug number wraps after 100 000, but a warehouse takes only 20 000 consecutive n, so no
    // drug repeats within one and the single batch B1 is enough. The two-argument arg() fills both
    // markers in one pass, so the %100000 inside the drug expression is not taken for a marker.
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,KCSL,KYSL,YDSL,JCSL,JRSL,KCJE,CBJJ,ZT) ")
              + bench::series(engine, kOtherRows,
                              QStringLiteral("select '01',%1,'分仓',%2,'B1',5,5,0,0,0,10,2,0").arg(warehouse, other)));
    // The counted warehouse's sheet: every drug counted, every tenth 3 short of its book of 20.
    c.execute(QStringLiteral("insert into PDD_FB (CKBM,XH,NB,YPBM,YPMC,CB,SPSL,ZMSL) ")
              + bench::series(engine, kCountedDrugs,
                              QStringLiteral("select '0101',n,n,%1,'测试药品',case when n%2=0 then 'A' else 'M' end,"
                                             "case when n%10=0 then 17 else 20 end,20")
                                  .arg(drug)));
    tx.commit();
    // PostgreSQL plans from collected statistics, which the freshly loaded tables do not have yet.
    // Without this the timings could rest on poor plans.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = buildDatabase(engine);
    // The database lives on the heap, so this pointer stays valid when the owning pointer is moved
    // out to the caller.
    built()[engine] = t.get();
    return t;
}

// Starts a count under the given number, with its header posted and no lines yet. Department and
// warehouse repeat those of kPlace, from which the callers then generate lines, so the two must be
// changed together.
void header(documents::DocumentEngine &doc, const QString &number)
{
    doc.open(number);
    doc.create(number);
    bench::SetValues(doc.header(), {{"BMBM", "01"}, {"BMMC", "总部"}, {"CKBM", "0101"}, {"CKMC", "主仓库"},
                                    {"JBRBM", "0000"}, {"JBRMC", "管理员"}});
    doc.header().Post();
}

// Every line selected; every tenth counted 1 short of its book.
void fill(documents::DocumentEngine &doc)
{
    // The order matters: the lines must exist before they can be selected, and selected before
    // single counts are changed. Nothing is saved here.
    header(doc, kNumber);
    inventory::GenerateFromBookStock(doc, kPlace, {});
    inventory::SelectAllCounts(doc, true);
    db::Dataset &lines = doc.lines();
    // Record numbers start at 1, so rows 10, 20, ... 20000 are visited, 2 000 in all. EnterCount
    // is given no row and works on the current one, hence SetRecNo first and Post after. A count
    // of 9 against the built stock of 10 is the difference of 1.
    for (int row = 10; row <= lines.RecordCount(); row += 10) {
        lines.SetRecNo(row);
        inventory::EnterCount(doc, kPlace, 9);
        lines.Post();
    }
}

// The approval's or the cancel's floor: per line a locked read, the book's check on approval, a
// write; prepared once, one transaction.
void floorPost(db::Connection &c, bool approving)
{
    const QString op = core::Session().OperatorName;
    db::Transaction tx(c);
    // The where clause also asks for the old state, so the update doubles as the check: approving
    // a count that is already approved matches no row and throws before any stock is touched. The
    // operator is written in both directions.
    if (c.execute(QStringLiteral("update PDD_ZB set SH=?,SHR=? where ID=? and SH=?"),
                  {approving ? QStringLiteral("T") : QStringLiteral("F"), op, kNumber,
                   approving ? QStringLiteral("F") : QStringLiteral("T")})
        != 1)
        throw db::DbError(QStringLiteral("the state did not change"));
    // The key columns are bound in the order of the list built per line below. The lock clause
    // comes from the dialect because the engines differ in it.
    db::PreparedStatement read(c, QStringLiteral("select KCSL,KYSL,KCJE,CBJJ from KC_KCDTB where BMBM=? and CKBM=?"
                                                 " and YPBM=? and SCPH=?")
                                      + c.dialect().forUpdate());
    db::PreparedStatement write(c, QStringLiteral("update KC_KCDTB set KCSL=?,KYSL=?,KCJE=?,CBJJ=?,HWBH=? where BMBM=?"
                                                  " and CKBM=? and YPBM=? and SCPH=?"));
    QSqlQuery lines = c.query(QStringLiteral("select YPBM,SCPH,SL,JE,ZMSL,HWBH from PDD_MX where ID=? order by NB desc"),
                              {kNumber});
    // All lines are copied out and the cursor is closed before the first stock row is read. The
    // positions used below are 0 drug, 1 batch, 2 SL, 3 JE, 4 ZMSL and 5 HWBH.
    std::vector<QVariantList> all;
    while (lines.next())
        all.push_back({lines.value(0), lines.value(1), lines.value(2), lines.value(3), lines.value(4), lines.value(5)});
    lines.finish();
    // A cancel adds the same differences with the sign turned. With SL -1 and JE -2, approval
    // takes 10 and 20 to 9 and 18, and the cancel takes them back.
    const double sign = approving ? 1 : -1;
    for (const QVariantList &l : all) {
        const QVariantList key{QStringLiteral("01"), QStringLiteral("0101"), l[0], l[1]};
        read.exec(key);
        QSqlQuery &row = read.result();
        if (!row.next())
            throw db::DbError(QStringLiteral("no row"));
        const double kcsl = row.value(0).toDouble(), kysl = row.value(1).toDouble(), kcje = row.value(2).toDouble();
        double cbjj = row.value(3).toDouble();
        // The values are already copied, so the result is released before the prepared read is
        // executed again for the next line.
        row.finish();
        // Checked on approval alone: after it the stock holds the counted quantity, say 9 against
        // a book of 10, so the same test would refuse a cancel of any line with a difference.
        if (approving && !core::isZero(kcsl - l[4].toDouble(), 4))
            throw db::DbError(QStringLiteral("the book moved"));
        const double sl = l[2].toDouble() * sign, je = l[3].toDouble() * sign;
        // Rounding to 4 decimals after each addition keeps binary residue from building up over
        // repeated approvals and cancels, which would make the snapshots differ.
        const double newKcsl = core::roundHalfAway(kcsl + sl, 4), newKcje = core::roundHalfAway(kcje + je, 4);
        // The unit cost follows from amount and quantity, 18 / 9 = 2. With no stock left, or a
        // negative quantity, the old cost stays, which also avoids dividing by zero.
        if (newKcsl > 0 && !core::isZero(newKcsl, 4))
            cbjj = core::roundHalfAway(newKcje / newKcsl, 2);
        write.exec({newKcsl, core::roundHalfAway(kysl + sl, 4), newKcje, cbjj, l[5], key[0], key[1], key[2], key[3]});
    }
    tx.commit();
}

// The same set-based: every line's row read under a lock in one statement and written back in one
// (in chunks within the engine's limit on parameters).
void setFloorPost(db::Connection &c, bool approving)
{
    const QString op = core::Session().OperatorName;
    db::Transaction tx(c);
    if (c.execute(QStringLiteral("update PDD_ZB set SH=?,SHR=? where ID=? and SH=?"),
                  {approving ? QStringLiteral("T") : QStringLiteral("F"), op, kNumber,
                   approving ? QStringLiteral("F") : QStringLiteral("T")})
        != 1)
        throw db::DbError(QStringLiteral("the state did not change"));
    const bench::Rows lines = bench::ReadRows(
        c, QStringLiteral("select YPBM,SCPH,SL,JE,ZMSL,HWBH from PDD_MX where ID=? order by NB desc"), {kNumber});
    // The order of these columns is shared: the keys built below and the leading values of each
    // written row must follow it.
    const QStringList stockKey{QStringLiteral("BMBM"), QStringLiteral("CKBM"), QStringLiteral("YPBM"),
                               QStringLiteral("SCPH")};
    bench::Rows keys;
    keys.reserve(lines.size());
    for (const bench::Row &l : lines)
        keys.push_back({QStringLiteral("01"), QStringLiteral("0101"), l[0], l[1]});
    // The rows come back looked up by key text rather than by position, so each line finds its own
    // row whatever order the database returned them in.
    const bench::KeyedRows held = bench::LockedRows(
        c, QStringLiteral("KC_KCDTB"), stockKey,
        {QStringLiteral("KCSL"), QStringLiteral("KYSL"), QStringLiteral("KCJE"), QStringLiteral("CBJJ")}, keys);
    const double sign = approving ? 1 : -1;
    bench::Rows writes;
    writes.reserve(lines.size());
    // New values are computed from the rows as first read, not from earlier writes as in
    // floorPost. The two agree as long as no drug and batch occurs on two lines, which holds for
    // the stock built here with one row per drug and batch.
    for (size_t i = 0; i < lines.size(); ++i) {
        const bench::Row &l = lines[i];
        const auto row = held.constFind(bench::KeyText(keys[i]));
        if (row == held.cend())
            throw db::DbError(QStringLiteral("no row"));
        const double kcsl = row->at(0).toDouble(), kysl = row->at(1).toDouble(), kcje = row->at(2).toDouble();
        double cbjj = row->at(3).toDouble();
        if (approving && !core::isZero(kcsl - l[4].toDouble(), 4))
            throw db::DbError(QStringLiteral("the book moved"));
        const double sl = l[2].toDouble() * sign, je = l[3].toDouble() * sign;
        const double newKcsl = core::roundHalfAway(kcsl + sl, 4), newKcje = core::roundHalfAway(kcje + je, 4);
        if (newKcsl > 0 && !core::isZero(newKcsl, 4))
            cbjj = core::roundHalfAway(newKcje / newKcsl, 2);
        // Key first, then the new values in the column order given to UpdateRows below. A change
        // to one list needs the same change in the other.
        writes.push_back(keys[i] + bench::Row{newKcsl, core::roundHalfAway(kysl + sl, 4), newKcje, cbjj, l[5]});
    }
    bench::UpdateRows(c, QStringLiteral("KC_KCDTB"), stockKey,
                      {QStringLiteral("KCSL"), QStringLiteral("KYSL"), QStringLiteral("KCJE"), QStringLiteral("CBJJ"),
                       QStringLiteral("HWBH")},
                      writes);
    tx.commit();
}

// The state that the paths are compared by: the counted warehouse's stock, sorted so that equal
// contents give equal lists, and the state and operator of the department's counts. A floor that
// wrote another operator name would therefore show up as a difference.
QStringList snapshot(db::Connection &c)
{
    return bench::SnapshotRows(
        c,
        {QStringLiteral("select YPBM,SCPH,KCSL,KYSL,KCJE,CBJJ,HWBH from KC_KCDTB where BMBM=? and CKBM='0101' order by YPBM,SCPH"),
         QStringLiteral("select ID,SH,SHR from PDD_ZB where BMBM=?")},
        {QStringLiteral("01")});
}

// ---- generation, the sheet and one entry, on the audit's database when it was built ----------------

struct Extras
{
    // Databases built here for engines the audit did not build, kept so that several runs share
    // one. They are separate from those in built(), which belong to others.
    std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> databases;
    std::map<std::string, std::vector<double>> ms;
};

Extras &extras()
{
    static Extras e;
    return e;
}

db::Connection *connectionFor(benchmark::State &state, db::Engine engine)
{
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return nullptr;
    }
    // Indexing the map yields null for an engine the audit has not built, for instance when a
    // benchmark filter leaves the audit out. The run then builds its own database once and later
    // runs reuse it.
    lumora::testing::TestDatabase *db = built()[engine];
    if (!db) {
        std::unique_ptr<lumora::testing::TestDatabase> &own = extras().databases[engine];
        if (!own)
            own = buildDatabase(engine);
        db = own.get();
    }
    // The runs go through the application's main connection, opened on the chosen database. The
    // returned pointer stays owned by FormDM, so callers must not delete it.
    core::FormDM->OpenMainConnection(db->params());
    return core::FormDM->MainConnection.get();
}

// Lines go before their header. With nothing stored both deletes match no rows, so this can also
// follow the sheet run, which never saves.
void dropGenerated(db::Connection &c)
{
    c.execute(QStringLiteral("delete from PDD_MX where ID=?"), {kGenerated});
    c.execute(QStringLiteral("delete from PDD_ZB where ID=?"), {kGenerated});
}

void generationFloor(db::Connection &c)
{
    db::Transaction tx(c);
    // The header is written directly, unapproved. QDateTime turns the null time into midnight.
    c.execute(QStringLiteral("insert into PDD_ZB (ID,RQ,BMBM,BMMC,CKBM,CKMC,JBRBM,JBRMC,ZDR,SH) values (?,?,?,?,?,?,?,?,?,?)"),
              {kGenerated, QDateTime(QDate(2026, 12, 21), QTime()), QStringLiteral("01"), QStringLiteral("总部"),
               QStringLiteral("0101"), QStringLiteral("主仓库"), QStringLiteral("0000"), QStringLiteral("管理员"),
               QStringLiteral("管理员"), QStringLiteral("F")});
    db::PreparedStatement insert(
        c, QStringLiteral("insert into PDD_MX (ID,XH,NB,YPBM,YPTM,YPMC,YPGG,JXMC,CDMC,SCCJ,SCPH,SCRQ,YXQX,YXQZ,JLDW,DJ,"
                          "ZMSL,SPSL,KCJE,CB,FLAG,HWBH) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    // The case expression puts rows without an expiry date last on both engines; by default SQLite
    // sorts nulls first and PostgreSQL last.
    QSqlQuery rows = c.query(
        QStringLiteral("select Y.BM,Y.TM,Y.MC,Y.GG,Y.JXMC,Y.CDMC,Y.SCCJ,K.SCPH,K.SCRQ,Y.YXQX,K.YXQZ,Y.JLDW,K.CBJJ,K.KCSL,"
                       "K.KCJE,K.HWBH,Y.CB_FLAG from BM_YP Y,KC_KCDTB K where Y.BM=K.YPBM and K.BMBM=? and K.CKBM=?"
                       " and K.KCSL>0 order by Y.LB,Y.BM,case when K.YXQZ is null then 1 else 0 end,K.YXQZ,K.SCPH"),
        {QStringLiteral("01"), QStringLiteral("0101")});
    int n = 0;
    while (rows.next()) {
        ++n;
        // Value 13, the book quantity, is bound twice, as ZMSL and as SPSL, so a generated line
        // starts without a difference. CB_FLAG is 16 and HWBH 15 in the select but the insert
        // wants them the other way round, hence the swap at the end.
        insert.exec({kGenerated, n, n, rows.value(0), rows.value(1), rows.value(2), rows.value(3), rows.value(4),
                     rows.value(5), rows.value(6), rows.value(7), rows.value(8), rows.value(9), rows.value(10),
                     rows.value(11), rows.value(12), rows.value(13), rows.value(13), rows.value(14), rows.value(16),
                     QStringLiteral("F"), rows.value(15)});
    }
    tx.commit();
}

enum class Extra { Generation, GenerationFloor, Sheet, Entry };

// Times one kind of run and stores each round's milliseconds under engine and label, the key by
// which reportExtras finds them.
void runExtra(benchmark::State &state, db::Engine engine, Extra what, const std::string &label)
{
    db::Connection *c = connectionFor(state, engine);
    if (!c)
        return;
    std::vector<double> &ms = extras().ms[std::string(bench::EngineName(engine)) + "/" + label];
    // The entry works on a stored count of the whole warehouse, opened as the form holds it.
    std::unique_ptr<documents::DocumentEngine> opened;
    // This setup lies outside the timed loop. The count is stored by one engine object and opened
    // by a fresh one, which then stays open for all the rounds.
    if (what == Extra::Entry) {
        dropGenerated(*c);
        documents::DocumentEngine doc(countKind(), *c);
        header(doc, kGenerated);
        inventory::GenerateFromBookStock(doc, kPlace, {});
        doc.save(documents::SaveMode::Button);
        opened = std::make_unique<documents::DocumentEngine>(countKind(), *c);
        opened->open(kGenerated);
    }
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        switch (what) {
        // The braces matter to the timing: the engine object is built and destroyed within the
        // case, so both are part of the measured time.
        case Extra::Generation: {
            documents::DocumentEngine doc(countKind(), *c);
            header(doc, kGenerated);
            inventory::GenerateFromBookStock(doc, kPlace, {});
            const documents::Outcome saved = doc.save(documents::SaveMode::Button);
            if (!saved.done())
                state.SkipWithError(saved.text.toUtf8().constData());
            break;
        }
        case Extra::GenerationFloor: generationFloor(*c); break;
        case Extra::Sheet: {
            documents::DocumentEngine doc(countKind(), *c);
            header(doc, kGenerated);
            // The expected number is 2 x 10000 / 10 = 2000: the 1 000 drugs that differ, with two
            // batches each. Any other result would mean the time belongs to different work.
            if (!inventory::GenerateFromCountSheet(doc, kPlace) || doc.lines().RecordCount() != 2 * kCountedDrugs / 10)
                state.SkipWithError("the sheet gave other lines");
            break;
        }
        case Extra::Entry: {
            db::Dataset &lines = opened->lines();
            // A step of 997 spreads the entries over the 20 000 lines: rows 1, 998, 1995 and so
            // on, wrapping from 19941 to 938. It shares no factor with 20 000, so the 50 rounds
            // never meet a row twice and each one changes a fresh count of 10 to 8.
            lines.SetRecNo(1 + (round++ * 997) % lines.RecordCount());
            lines.FieldByName(QStringLiteral("SPSL")).SetText(QStringLiteral("8"));
            inventory::CountEntered(*opened, kPlace);
            lines.Post();
            // The sum is used nowhere else; this keeps the compiler from dropping it.
            benchmark::DoNotOptimize(inventory::SumSelectedCounts(lines));
            break;
        }
        }
        // The clock stops before the clean-up, so deleting the stored count is not measured.
        // Google Benchmark takes seconds while the report works in milliseconds. The delete frees
        // the number for the next round; the entry run keeps its count until the end.
        const double elapsed = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
        if (what != Extra::Entry)
            dropGenerated(*c);
    }
    if (what == Extra::Entry) {
        // The entries were never saved, so they are discarded and the engine object released
        // before the stored count under it is deleted.
        opened->cancelChanges();
        opened.reset();
        dropGenerated(*c);
    }
}

void registerExtras()
{
    // The labels are also looked up as literal text in reportExtras, so renaming one here means
    // renaming it there.
    const struct
    {
        Extra what;
        const char *label;
        int iterations;
    } runs[] = {
        {Extra::Generation, "generation from book stock with its save", 5},
        {Extra::GenerationFloor, "generation floor", 5},
        {Extra::Sheet, "generation from the sheet", 5},
        {Extra::Entry, "one count entered with totals", 50},
    };
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (const auto &r : runs) {
            // Label and kind are copied into the lambda because it runs after this function has
            // returned and the table is gone. Both engines are registered without a check;
            // connectionFor skips a PostgreSQL that is not available.
            const std::string label = r.label;
            const std::string name = std::string(bench::EngineName(engine)) + "/stocktaking 20000 rows/" + label;
            const Extra what = r.what;
            benchmark::RegisterBenchmark(name.c_str(), [engine, what, label](benchmark::State &state) {
                runExtra(state, engine, what, label);
            })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(r.iterations);
        }
}

void reportExtras()
{
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const std::string e = std::string(bench::EngineName(engine)) + "/";
        auto &ms = extras().ms;
        // An engine that was skipped or filtered out has no floor timings, and nothing is printed
        // for it.
        if (ms[e + "generation floor"].empty())
            continue;
        const double g = bench::Median(ms[e + "generation from book stock with its save"]), f = bench::Median(ms[e + "generation floor"]);
        std::printf("%s: stocktaking generation ratio %.2f (engine %.1f ms, floor %.1f ms)\n", bench::EngineName(engine),
                    f > 0 ? g / f : 0, g, f);
        std::printf("%s: generation from the sheet %.1f ms; one count entered with totals %.2f ms\n", bench::EngineName(engine),
                    bench::Median(ms[e + "generation from the sheet"]), bench::Median(ms[e + "one count entered with totals"]));
    }
    // Releases the databases built for these runs now instead of leaving them to the destruction
    // of static objects at program exit.
    extras().databases.clear();
}

} // namespace

int main(int argc, char **argv)
{
    // Each floor is one function with a direction flag, so the lambdas fix the flag: true for
    // approval, false for cancel. The number must be the one fill creates, since the floors look
    // up kNumber themselves.
    return bench::AuditBench({.title = "stocktaking 20000 lines, 2000 differences",
                              .document = "count",
                              .ratioLabel = "stocktaking approval ratio",
                              .kind = countKind,
                              .number = kNumber,
                              .prepareSession = prepareSession,
                              .makeDatabase = makeDatabase,
                              .fill = fill,
                              .floorAudit = [](db::Connection &c) { floorPost(c, true); },
                              .snapshot = snapshot,
                              .floorCancel = [](db::Connection &c) { floorPost(c, false); },
                              .cancelRatioLabel = "stocktaking cancel ratio",
                              .registerMore = registerExtras,
                              .reportMore = reportExtras,
                              .setFloorAudit = [](db::Connection &c) { setFloorPost(c, true); },
                              .setFloorCancel = [](db::Connection &c) { setFloorPost(c, false); }})
        .main(argc, argv);
}
