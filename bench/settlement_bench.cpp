// A customer with 1 000 open items (700 sales slips, 100 purchase returns, 100 income slips, 50
// purchase orders, 50 opening lines) among 100 000 audited documents of 1 000 other partners:
// listing with the allocation of everything (ZJE 0), saving the 1 000-line receipt, its approval
// and its cancel, the last two against a hand-written floor (one transaction, statements prepared
// once, per line one locked read and one write of the source, then partner and header) and a
// set-based floor (each source table read and written in one statement), with the statements each
// sends.
#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/set_floor.h"
#include "schema/build.h"
#include "settlement/open_items.h"
#include "settlement/receipt_form.h"
#include "settlement/settlement_posting.h"

#include <QDateTime>

#include <map>
#include <optional>

using namespace lumora;
using namespace lumora::settlement;

namespace {

// The seed, the receipt and the postings all depend on these keys: fill gives this customer its
// open items, newReceipt settles them, and post and both floors work on the one stored kReceipt.
// fill writes the department as the literal '01', so a changed kDepartment has to be changed there
// as well.
const QString kCustomer = QStringLiteral("C0000");
const QString kDepartment = QStringLiteral("01");
const QString kReceipt = QStringLiteral("SK0000000000001");
// Also the divisor by which fill spreads the other documents over the partners, so both inserts
// have to use the same number.
constexpr int kOtherPartners = 1000;
// Must equal the sum of the counts in fill's first table list, which fill asserts.
constexpr int kOtherDocuments = 100000;

using Setup = bench::ComparedDatabase;

// One database per engine, kept for all its paths so that the long fill runs once. References into
// a std::map survive later insertions, which lets setup hand out a reference to an entry.
std::map<db::Engine, Setup> setups;
// Milliseconds of each iteration under the engine's name, a slash and the path's name; run appends
// and main takes the medians.
std::map<std::string, std::vector<double>> timings;
std::map<std::string, long long> statements; // of the last run, by engine and path

// Seeds everything in one transaction. The documents go in before the customer's balances because
// the balances are summed from them at the end; that keeps partner and sources consistent when a
// posting subtracts the same amounts from both.
void fill(db::Connection &c, db::Engine e)
{
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,QY_FLAG,YINFYE,YINSYE,YUSYE,YUFYE,WLYE) "
                             "values (?,?,2,'T',0,?,0,?,?)"),
              {kCustomer, QStringLiteral("大客户"), 0, 0, 0});
    c.execute(bench::series(e, kOtherPartners,
                            QStringLiteral("insert into BM_WLDW (BM,MC,DWLX,QY_FLAG,YINFYE,YINSYE,YUSYE,YUFYE,WLYE) "
                                           "select 'P' || %1,'客户',2,'T',0,0,0,0,0")
                                .arg(bench::padded(e, QStringLiteral("n"), 4))));
    // The other partners' audited documents, a tenth of them still open.
    const struct
    {
        const char *table;
        // The column that holds the amount due: SRD_ZB calls it ZJE, the other three tables YJS.
        const char *due;
        int count;
    } others[] = {{"XSD", "YJS", 70000}, {"THD", "YJS", 10000}, {"DHD", "YJS", 10000}, {"SRD", "ZJE", 10000}};
    // Shifts the numbers in the IDs from table to table, so no two of these documents share one:
    // THD starts after 70000, DHD after 80000, SRD after 90000.
    int offset = 0;
    for (const auto &o : others) {
        // n-(n/10)*10 is the remainder by integer division. n=20 leaves 0, so EJS is 0 and WJS 100
        // (open); n=23 leaves 3, so EJS is 100 and WJS 0 (settled). The same form with 1000 picks
        // the partner: n=2345 belongs to number 345. The inner %1 marks are filled before the
        // outer arg call sees them.
        c.execute(bench::series(e, o.count,
                                QStringLiteral("insert into %1_ZB (ID,RQ,DWBM,BMBM,SH,%2,EJS,WJS,ZY) "
                                               "select 'O' || %3,'2026-06-01 00:00:00','P' || %4,'01','T',100,"
                                               "case when n-(n/10)*10=0 then 0 else 100 end,"
                                               "case when n-(n/10)*10=0 then 100 else 0 end,'摘要'")
                                    .arg(QLatin1String(o.table), QLatin1String(o.due),
                                         bench::padded(e, QStringLiteral("n+%1").arg(offset), 7),
                                         bench::padded(e, QStringLiteral("n-(n/%1)*%1").arg(kOtherPartners), 4))));
        offset += o.count;
    }
    Q_ASSERT(offset == kOtherDocuments);
    // The customer's open items.
    const struct
    {
        const char *table;
        const char *due;
        int count;
    } mine[] = {{"XSD", "YJS", 700}, {"THD", "YJS", 100}, {"SRD", "ZJE", 100}, {"DHD", "YJS", 50}};
    // Every amount is n+0.5 and wholly open, so within a table no two documents have the same sum
    // and a posting that writes to the wrong one shows up in the snapshot. %1 stands twice in the
    // text, so the table's name also begins the ID, as in CXSD.
    for (const auto &m : mine)
        c.execute(bench::series(e, m.count,
                                QStringLiteral("insert into %1_ZB (ID,RQ,DWBM,BMBM,SH,%2,EJS,WJS,ZY,JBRMC,ZDR,SHR) "
                                               "select 'C%1' || %3,'2026-05-01 00:00:00',?,'01','T',n+0.5,0,n+0.5,"
                                               "'摘要','张三','李四','王五'")
                                    .arg(QLatin1String(m.table), QLatin1String(m.due),
                                         bench::padded(e, QStringLiteral("n"), 5))),
                  {kCustomer});
    c.execute(QStringLiteral("insert into QCWLD_ZB (ID,RQ,SH) values ('QC1','2025-01-01 00:00:00','T')"));
    // All opening lines hang under the single header QC1 and differ by XH. Their DJID is what a
    // receipt line refers to, so the floors have to look up ID and XH through DJID before they can
    // write.
    c.execute(bench::series(e, 50,
                            QStringLiteral("insert into QCWLD_MX (ID,XH,DJID,DJRQ,KXLX,DWBM,BMBM,YJS,EJS,WJS) "
                                           "select 'QC1',n,'H' || %1,'2025-01-01 00:00:00','应收账款',?,'01',n,0,n")
                                .arg(bench::padded(e, QStringLiteral("n"), 5))),
              {kCustomer});
    // The open amounts of XSD, THD, SRD and the opening lines make up YINSYE, and those of DHD
    // make up YUFYE. The floors split the receipt's lines the same way, so settling everything
    // brings both to zero. The customer is bound six times: five sums and the final key.
    c.execute(QStringLiteral("update BM_WLDW set YINSYE=(select sum(WJS) from XSD_ZB where DWBM=?)"
                             "+(select sum(WJS) from THD_ZB where DWBM=?)+(select sum(WJS) from SRD_ZB where DWBM=?)"
                             "+(select sum(WJS) from QCWLD_MX where DWBM=?),"
                             "YUFYE=(select sum(WJS) from DHD_ZB where DWBM=?) where BM=?"),
              {kCustomer, kCustomer, kCustomer, kCustomer, kCustomer, kCustomer});
    tx.commit();
}

// A receipt on the document engine, as its window holds it.
struct Receipt
{
    std::unique_ptr<documents::DocumentEngine> engine;
    // Both point at datasets reached through the engine and are usable only while it lives. Moving
    // a Receipt moves the unique_ptr but not the engine itself, so the pointers stay valid when
    // newReceipt returns by value.
    db::Dataset *header = nullptr, *lines = nullptr;
};

// Returns a receipt with its header filled and posted to the dataset but without lines;
// listAndAllocate adds those and saveReceipt stores the whole.
Receipt newReceipt(db::Connection &c, const QString &number)
{
    // Has to come before the lookup below, whose result is dereferenced at once.
    RegisterReceiptKinds();
    Receipt r{std::make_unique<documents::DocumentEngine>(*documents::FindDocumentKind(QStringLiteral("SKD")), c,
                                                          std::make_unique<SettlingHooks>(SettlingKind::Receipt, true))};
    r.header = &r.engine->header();
    r.lines = &r.engine->lines();
    r.engine->open(number);
    r.engine->create(number);
    // ZJE 0 makes the allocation cover all items, and SH F leaves the receipt unapproved, so that
    // the postings have something to approve.
    bench::SetValues(*r.header, {{"ID", number}, {"RQ", QDateTime(QDate(2026, 12, 21), QTime(0, 0))},
                                 {"DWBM", kCustomer}, {"BMBM", kDepartment}, {"SH", "F"}, {"BJ", "F"},
                                 {"ZDR", QStringLiteral("管理员")}, {"ZJE", 0}, {"JBRBM", QStringLiteral("0001")},
                                 {"JSFSBM", QStringLiteral("01")}});
    r.header->Post();
    return r;
}

// The listing fills the receipt's lines and the allocation then works on those lines and the
// header, so the order is fixed. Customer, department and date are the ones newReceipt puts in the
// header; changing them in one place only would list items that do not belong to the receipt.
void listAndAllocate(db::Connection &c, Receipt &r, const QString &number)
{
    OpenItemQuery q;
    q.kind = SettlingKind::Receipt;
    q.number = number;
    q.partner = kCustomer;
    q.department = kDepartment;
    q.windowStart = OpenItemWindowStart(c, QDate(2026, 12, 21));
    BuildOpenItems(c, q, *r.lines);
    AutoAllocate(SettlingKind::Receipt, *r.header, *r.lines);
}

// A refusal is printed and returned as false: setup then stops before any comparison, and run
// marks the benchmark as failed.
bool saveReceipt(db::Connection &c, Receipt &r)
{
    const documents::Outcome out = r.engine->save(documents::SaveMode::BeforeAudit);
    if (!out.done())
        std::fprintf(stderr, "the save refused: %s\n", out.text.toUtf8().constData());
    return out.done();
}

// Works on the stored kReceipt by its number, not on a Receipt object, so setup has to have saved
// it first. The directions must alternate, beginning with Audit, for each call to find the state
// it expects.
bool post(db::Connection &c, documents::AuditDirection direction)
{
    RegisterReceiptKinds();
    const documents::Outcome out = PostSettlingDocument(c, SettlingKind::Receipt, kReceipt, direction, bench::AuditInput());
    if (!out.done())
        std::fprintf(stderr, "the posting refused: %s\n", out.text.toUtf8().constData());
    return out.done();
}

// The floor: the stored lines, each source read under its lock and written, then partner and header.
void floorPost(db::Connection &c, bool audit)
{
    db::Transaction tx(c);
    // Approval moves each settled amount from WJS to EJS, cancel moves it back. For an item of
    // 3.5: EJS 0 and WJS 3.5 become 3.5 and 0 with sign 1, and 0 and 3.5 again with sign -1.
    const double sign = audit ? 1 : -1;
    // One prepared read and one prepared write per source table, made when the first line of that
    // kind turns up and reused for the rest, so preparing costs a few statements rather than two
    // per line.
    std::map<QString, std::unique_ptr<db::PreparedStatement>> reads, writes;
    const QString lock = c.dialect().forUpdate();
    struct Line
    {
        QString djlx, djid;
        double xjs;
    };
    std::vector<Line> lines;
    // The lines are copied out first, so this query is finished before the loop sends its own
    // statements.
    c.read(QStringLiteral("select DJLX,DJID,XJS from SKD_MX where ID=? order by XH desc"), {kReceipt},
           [&](QSqlQuery &q) {
               while (q.next())
                   lines.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble()});
           });
    double receivable = 0, paid = 0;
    // A DJID may match several opening lines. The order (highest ID, then lowest XH) decides which
    // one is settled, since only the first row is taken; setFloorPost has to use the same order to
    // reach the same rows.
    db::PreparedStatement openingRead(c, QStringLiteral("select M.ID,M.XH,M.EJS,M.WJS from QCWLD_MX M,QCWLD_ZB Z "
                                                        "where Z.ID=M.ID and M.DJID=? and M.DWBM=? and M.BMBM=? "
                                                        "and M.KXLX=? and Z.SH='T' order by M.ID desc,M.XH")
                                                     + lock);
    db::PreparedStatement openingWrite(c, QStringLiteral("update QCWLD_MX set EJS=?,WJS=? where ID=? and XH=?"));
    for (const Line &l : lines) {
        (l.djlx == QLatin1String("DHD") ? paid : receivable) += l.xjs;
        if (l.djlx.startsWith(QLatin1String("QCWLD"))) {
            openingRead.exec({l.djid, kCustomer, kDepartment, QStringLiteral("应收账款")});
            QSqlQuery &q = openingRead.result();
            q.next();
            openingWrite.exec({core::RoundMoney(QString(), q.value(2).toDouble() + sign * l.xjs),
                               core::RoundMoney(QString(), q.value(3).toDouble() - sign * l.xjs), q.value(0),
                               q.value(1)});
            continue;
        }
        auto &read = reads[l.djlx];
        if (!read)
            read = std::make_unique<db::PreparedStatement>(
                c, QStringLiteral("select EJS,WJS from %1_ZB where ID=?").arg(l.djlx) + lock);
        auto &write = writes[l.djlx];
        if (!write)
            write = std::make_unique<db::PreparedStatement>(
                c, QStringLiteral("update %1_ZB set EJS=?,WJS=? where ID=?").arg(l.djlx));
        read->exec({l.djid});
        QSqlQuery &q = read->result();
        q.next();
        write->exec({core::RoundMoney(QString(), q.value(0).toDouble() + sign * l.xjs),
                     core::RoundMoney(QString(), q.value(1).toDouble() - sign * l.xjs), l.djid});
    }
    // The partner's row is read once after all lines, with the sums ready, so it is locked late
    // and written a single time.
    QSqlQuery p = c.query(QStringLiteral("select YINSYE,YUFYE,YINFYE,YUSYE from BM_WLDW where BM=?") + lock, {kCustomer});
    p.next();
    const double yinsye = core::RoundMoney(QString(), p.value(0).toDouble() - sign * receivable);
    const double yufye = core::RoundMoney(QString(), p.value(1).toDouble() - sign * paid);
    // WLYE is YINSYE - YUSYE - YINFYE + YUFYE with the new values: 100, 10, 20 and 5 give 75.
    // YINFYE and YUSYE are only read, since a receipt does not change them here.
    c.execute(QStringLiteral("update BM_WLDW set YINSYE=?,YUFYE=?,WLYE=? where BM=?"),
              {yinsye, yufye, core::RoundMoney(QString(), yinsye - p.value(3).toDouble() - p.value(2).toDouble() + yufye),
               kCustomer});
    // SHR is written on cancel too. The snapshot compares it, so both floors must leave the same
    // value as the engine does.
    c.execute(QStringLiteral("update SKD_ZB set SH=?,SHR=? where ID=?"),
              {audit ? QStringLiteral("T") : QStringLiteral("F"), QStringLiteral("管理员"), kReceipt});
    tx.commit();
}

// The same set-based: each source table's headers read under their locks in one statement and
// written back in one, the opening lines likewise, then partner and header.
void setFloorPost(db::Connection &c, bool audit)
{
    db::Transaction tx(c);
    const double sign = audit ? 1 : -1;
    const QString lock = c.dialect().forUpdate();
    // The descending order has no effect on the result here, because the maps below regroup the
    // lines by table and document.
    const bench::Rows lines =
        bench::ReadRows(c, QStringLiteral("select DJLX,DJID,XJS from SKD_MX where ID=? order by XH desc"), {kReceipt});
    double receivable = 0, paid = 0;
    // Lines for the same document are added up, so each row is read and written once. An update
    // from a values list needs this: two rows with one key would not both be applied.
    std::map<QString, std::map<QString, double>> bySource; // table, document: the amount settled
    std::map<QString, double> opening;                     // opening document: the amount settled
    for (const bench::Row &l : lines) {
        const QString djlx = l[0].toString(), djid = l[1].toString();
        const double xjs = l[2].toDouble();
        (djlx == QLatin1String("DHD") ? paid : receivable) += xjs;
        if (djlx.startsWith(QLatin1String("QCWLD")))
            opening[djid] += xjs;
        else
            bySource[djlx][djid] += xjs;
    }
    for (const auto &[djlx, documents] : bySource) {
        static const QStringList sources{QStringLiteral("XSD"), QStringLiteral("THD"), QStringLiteral("SRD"),
                                         QStringLiteral("DHD")};
        // The kind becomes part of a table name in the SQL text, so only the four known sources
        // may pass; anything else throws before the transaction commits.
        if (!sources.contains(djlx))
            throw db::DbError(QStringLiteral("an unexpected source kind"));
        const QString table = djlx + QStringLiteral("_ZB");
        bench::Rows keys, writes;
        for (const auto &[id, amount] : documents)
            keys.push_back({id});
        const bench::KeyedRows held =
            bench::LockedRows(c, table, {QStringLiteral("ID")}, {QStringLiteral("EJS"), QStringLiteral("WJS")}, keys);
        // The ID is the only key column, so its plain text is already the key under which
        // LockedRows filed the row. Each written row must list its key first and then EJS and WJS,
        // in the order given to UpdateRows.
        for (const auto &[id, amount] : documents) {
            const bench::Row row = held.value(id);
            writes.push_back({id, core::RoundMoney(QString(), row.at(0).toDouble() + sign * amount),
                              core::RoundMoney(QString(), row.at(1).toDouble() - sign * amount)});
        }
        bench::UpdateRows(c, table, {QStringLiteral("ID")}, {QStringLiteral("EJS"), QStringLiteral("WJS")}, writes);
    }
    if (!opening.empty()) {
        // Each opening document settles its first receivable line.
        QVariantList params{kCustomer, kDepartment, QStringLiteral("应收账款")};
        for (const auto &[id, amount] : opening)
            params << id;
        const bench::Rows rows = bench::ReadRows(
            c,
            QStringLiteral("select M.DJID,M.ID,M.XH,M.EJS,M.WJS from QCWLD_MX M join QCWLD_ZB Z on Z.ID=M.ID "
                           "where M.DWBM=? and M.BMBM=? and M.KXLX=? and Z.SH='T' and M.DJID in (%1) "
                           "order by M.ID desc,M.XH")
                    .arg(QStringList(qsizetype(opening.size()), QStringLiteral("?")).join(QLatin1Char(',')))
                + (lock.isEmpty() ? QString() : lock + QStringLiteral(" of M")),
            params);
        // try_emplace keeps the first row of each DJID in query order and ignores later ones,
        // which matches the single next() in floorPost. Rows 7 and 9 of the same DJID under one
        // ID, for example, leave 7.
        std::map<QString, bench::Row> first;
        for (const bench::Row &r : rows)
            first.try_emplace(r[0].toString(), r);
        bench::Rows writes;
        for (const auto &[djid, r] : first) {
            const double amount = opening.at(djid);
            writes.push_back({r[1], r[2], core::RoundMoney(QString(), r[3].toDouble() + sign * amount),
                              core::RoundMoney(QString(), r[4].toDouble() - sign * amount)});
        }
        bench::UpdateRows(c, QStringLiteral("QCWLD_MX"), {QStringLiteral("ID"), QStringLiteral("XH")},
                          {QStringLiteral("EJS"), QStringLiteral("WJS")}, writes);
    }
    const bench::Rows p =
        bench::ReadRows(c, QStringLiteral("select YINSYE,YUFYE,YINFYE,YUSYE from BM_WLDW where BM=?") + lock, {kCustomer});
    const double yinsye = core::RoundMoney(QString(), p.at(0).at(0).toDouble() - sign * receivable);
    const double yufye = core::RoundMoney(QString(), p.at(0).at(1).toDouble() - sign * paid);
    c.execute(QStringLiteral("update BM_WLDW set YINSYE=?,YUFYE=?,WLYE=? where BM=?"),
              {yinsye, yufye,
               core::RoundMoney(QString(), yinsye - p.at(0).at(3).toDouble() - p.at(0).at(2).toDouble() + yufye),
               kCustomer});
    c.execute(QStringLiteral("update SKD_ZB set SH=?,SHR=? where ID=?"),
              {audit ? QStringLiteral("T") : QStringLiteral("F"), QStringLiteral("管理员"), kReceipt});
    tx.commit();
}

// Reads back what a posting changes: the open and settled amounts of the sources, the partner's
// balances and the receipt's state. Each query is ordered by key, so two snapshots can be compared
// position by position.
QStringList snapshot(db::Connection &c)
{
    return bench::SnapshotRows(c,
                               {QStringLiteral("select ID,EJS,WJS from XSD_ZB where DWBM=? order by ID"),
                                QStringLiteral("select ID,EJS,WJS from THD_ZB where DWBM=? order by ID"),
                                QStringLiteral("select ID,EJS,WJS from SRD_ZB where DWBM=? order by ID"),
                                QStringLiteral("select ID,EJS,WJS from DHD_ZB where DWBM=? order by ID"),
                                QStringLiteral("select ID,XH,EJS,WJS from QCWLD_MX where DWBM=? order by ID,XH"),
                                QStringLiteral("select BM,YINSYE,YUFYE,WLYE from BM_WLDW where BM=?"),
                                QStringLiteral("select ID,SH,SHR from SKD_ZB where DWBM=? order by ID")},
                               {kCustomer});
}

// Builds an engine's database on the first call and returns the kept one afterwards. It also runs
// engine, floor and set-based floor once each and records whether they leave equal rows, since
// their times are comparable only if they do the same work. Each approval is followed by its
// cancel, so every pair starts from an unapproved receipt, and so does run.
Setup &setup(db::Engine engine)
{
    Setup &s = setups[engine];
    if (s.database)
        return s;
    s.database = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = s.database->connection();
    schema::buildAccountSet(c);
    fill(c, engine);
    Receipt r = newReceipt(c, kReceipt);
    listAndAllocate(c, r, kReceipt);
    if (!saveReceipt(c, r))
        return s;
    const QStringList saved = snapshot(c);
    bool same = post(c, documents::AuditDirection::Audit);
    const QStringList approved = snapshot(c);
    // post stands before && so that the cancel runs even if the approval was refused.
    same = post(c, documents::AuditDirection::Cancel) && same;
    const QStringList cancelled = snapshot(c);
    floorPost(c, true);
    const QStringList floorApproved = snapshot(c);
    floorPost(c, false);
    const QStringList floorCancelled = snapshot(c);
    setFloorPost(c, true);
    const QStringList setApproved = snapshot(c);
    setFloorPost(c, false);
    const QStringList setCancelled = snapshot(c);
    // approved != saved rules out a posting that changes nothing, which would otherwise let equal
    // snapshots pass for success. The chain stops at the first difference, so later pairs are then
    // not reported.
    s.identical = same && approved != saved
                  && bench::ReportSameRowsAsFloor(engine, "approval", approved, floorApproved)
                  && bench::ReportSameRowsAsFloor(engine, "cancel", cancelled, floorCancelled)
                  && bench::ReportSameRowsAsFloor(engine, "approval (set-based)", approved, setApproved)
                  && bench::ReportSameRowsAsFloor(engine, "cancel (set-based)", cancelled, setCancelled);
    return s;
}

enum class Path { List, Save, Approve, Cancel, FloorApprove, FloorCancel, SetFloorApprove, SetFloorCancel };
const char *pathName(Path p)
{
    switch (p) {
    case Path::List: return "list and allocate";
    case Path::Save: return "save";
    case Path::Approve: return "approve";
    case Path::Cancel: return "cancel";
    case Path::FloorApprove: return "floor approve";
    case Path::FloorCancel: return "floor cancel";
    case Path::SetFloorApprove: return "set floor approve";
    case Path::SetFloorCancel: return "set floor cancel";
    }
    return "";
}

// Each iteration runs a complete cycle and times only the part that path names, so that it ends in
// the state it began with and the next iteration does the same work.
void run(benchmark::State &state, db::Engine engine, Path path)
{
    Setup *s = bench::ComparedSetup(state, engine, setup);
    if (!s)
        return;
    db::Connection &c = s->database->connection();
    const std::string key = std::string(bench::EngineName(engine)) + "/" + pathName(path);
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        double elapsed = 0;
        qint64 sent = 0;
        // The statements of the timed half of a path's run.
        std::optional<db::StatementCounter> counter;
        // The counter is set up before the clock starts and so is not timed. A second call
        // replaces the counter and restarts the clock, which discards the approval when only the
        // cancel is measured.
        auto timedFrom = [&] {
            counter.emplace(c);
            t.start();
        };
        // The clock is read first, so fetching the count is not part of the time.
        auto timedTo = [&] {
            elapsed = t.nsecsElapsed() / 1e6;
            sent = counter->count();
        };
        switch (path) {
        case Path::List:
        case Path::Save: {
            // The first number is SK1000000000001: as long as kReceipt but never equal to it, so
            // the stored receipt is untouched.
            const QString number = QStringLiteral("SK1%1").arg(++n, 12, 10, QLatin1Char('0'));
            Receipt r = newReceipt(c, number);
            t.start();
            listAndAllocate(c, r, number);
            if (path == Path::List)
                elapsed = t.nsecsElapsed() / 1e6;
            // Listing has to run for the save path as well, since it makes the lines to be saved;
            // restarting here keeps it out of the save's time.
            t.restart();
            if (!saveReceipt(c, r))
                state.SkipWithError("the receipt was not saved");
            if (path == Path::Save)
                elapsed = t.nsecsElapsed() / 1e6;
            // Removing the receipt keeps the tables the same size for each iteration and frees the
            // number, which List and Save both count from 1.
            c.execute(QStringLiteral("delete from SKD_MX where ID=?"), {number});
            c.execute(QStringLiteral("delete from SKD_ZB where ID=?"), {number});
            break;
        }
        case Path::Approve:
        case Path::Cancel:
            timedFrom();
            post(c, documents::AuditDirection::Audit);
            if (path == Path::Approve)
                timedTo();
            timedFrom();
            post(c, documents::AuditDirection::Cancel);
            if (path == Path::Cancel)
                timedTo();
            break;
        case Path::FloorApprove:
        case Path::FloorCancel:
        case Path::SetFloorApprove:
        case Path::SetFloorCancel: {
            const bool set = path == Path::SetFloorApprove || path == Path::SetFloorCancel;
            // Both floors have the same signature, so one timed sequence serves the two.
            const auto floor = set ? setFloorPost : floorPost;
            timedFrom();
            floor(c, true);
            if (path == Path::FloorApprove || path == Path::SetFloorApprove)
                timedTo();
            timedFrom();
            floor(c, false);
            if (path == Path::FloorCancel || path == Path::SetFloorCancel)
                timedTo();
            break;
        }
        }
        // List and Save never start a counter, so they report no statement count.
        if (counter) {
            state.counters["statements"] = double(sent);
            statements[key] = sent;
        }
        // The library expects seconds, while elapsed and timings hold milliseconds.
        state.SetIterationTime(elapsed / 1000);
        timings[key].push_back(elapsed);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which picks its platform then; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    bench::PrepareAuditSession();
    const Path paths[] = {Path::List,         Path::Save,        Path::Approve,         Path::Cancel,
                          Path::FloorApprove, Path::FloorCancel, Path::SetFloorApprove, Path::SetFloorCancel};
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL})
        for (const Path p : paths) {
            const std::string name = std::string(bench::EngineName(engine)) + "/settlement 1000 items/" + pathName(p);
            // engine and p are captured by value because the benchmarks run after these loops have
            // ended.
            benchmark::RegisterBenchmark(name.c_str(), [engine, p](benchmark::State &state) { run(state, engine, p); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(7);
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const std::string e = std::string(bench::EngineName(engine)) + "/";
        // An engine whose floor approval was not run, for instance because of a benchmark filter,
        // gets no summary.
        if (timings[e + pathName(Path::FloorApprove)].empty())
            continue;
        const auto m = [&](Path p) { return bench::Median(timings[e + pathName(p)]); };
        std::printf("%s: list and allocate %.1f ms; save %.1f ms\n", bench::EngineName(engine), m(Path::List),
                    m(Path::Save));
        const auto sent = [&](Path p) { return statements[e + pathName(p)]; };
        const double a = m(Path::Approve), fa = m(Path::FloorApprove), x = m(Path::Cancel), fx = m(Path::FloorCancel);
        const double sa = m(Path::SetFloorApprove), sx = m(Path::SetFloorCancel);
        // A ratio is the engine's median over the floor's: 300 ms against 200 ms prints 1.50. A
        // floor without a positive time prints 0 instead of dividing by it.
        std::printf("%s: settle ratio %.2f (approve %.1f ms, floor %.1f ms); set-based %.2f (%.1f ms); statements: "
                    "engine %lld, floor %lld, set-based %lld\n",
                    bench::EngineName(engine), fa > 0 ? a / fa : 0, a, fa, sa > 0 ? a / sa : 0, sa,
                    sent(Path::Approve), sent(Path::FloorApprove), sent(Path::SetFloorApprove));
        std::printf("%s: settle cancel ratio %.2f (cancel %.1f ms, floor %.1f ms); set-based %.2f (%.1f ms); "
                    "statements: engine %lld, floor %lld, set-based %lld\n",
                    bench::EngineName(engine), fx > 0 ? x / fx : 0, x, fx, sx > 0 ? x / sx : 0, sx, sent(Path::Cancel),
                    sent(Path::FloorCancel), sent(Path::SetFloorCancel));
    }
    // Closes the databases while the application and the data module still exist; left to static
    // destruction, they would outlive both.
    setups.clear();
    // dm is a local of main, so the global pointer is cleared before dm is destroyed.
    core::FormDM = nullptr;
    return 0;
}
