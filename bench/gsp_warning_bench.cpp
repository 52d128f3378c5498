// The partner certificate warning over 50 000 partners, each with a supplier approval and a buyer
// qualification (22 certificate columns; a fifth of the validities due within 30 days, the rest
// expired, far off, "长期", "-", empty, null or in the older "yyyy/m/d" form), in its expired and
// not-expired views. The floor reads the same rows by one plain statement and makes the same
// comparison on each validity. Both must list identical rows; the medians and the ratio are
// printed ("gsp warning ratio").
#include "gsp/trade/certificate_warnings.h"
#include "platform/db/connection.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/bench_sql.h"
#include "bench/set_floor.h"

#include <QSqlQuery>

#include <array>
#include <cstdio>
#include <map>
#include <vector>

using namespace lumora;

namespace {

constexpr int kPartners = 50000;
constexpr int kRuns = 5;
constexpr int kDays = 30;
// A fixed date keeps the generated validities and both compared paths independent of the day the
// benchmark runs.
const QDate kToday(2026, 12, 21);
// The position here is the table number used throughout: it offsets the column passed to validity,
// is selected as the floor's first field and picks the half of the certificate list that a row
// belongs to.
const char *const kApprovalTables[] = {"GSP_FirstEnterprise", "GSP_Customer"};

// Validity `column` of partner n: values 0 and 1 of ten are due within the days.
QVariant validity(int n, int column)
{
    switch ((n + column) % 10) {
    case 0:
    case 1:
        // Because kDays is a multiple of ten, these two cases give only 0, 1, 10, 11, 20 or 21
        // days ahead. Partner 30 with column 0 is due on 2026-12-21 itself, partner 1 a day later.
        return kToday.addDays((n + column) % kDays).toString(QStringLiteral("yyyy-MM-dd"));
    case 2:
        // Between 1 and 400 days past, so never today.
        return kToday.addDays(-1 - n % 400).toString(QStringLiteral("yyyy-MM-dd"));
    case 3:
        return QStringLiteral("长期");
    case 4:
        return QStringLiteral("-");
    case 5:
        return QString();
    case 6:
        return QVariant();
    case 7:
        // Months and days carry no leading zero: partner 7 with column 0 lies 17 days back and is
        // stored as "2026/12/4".
        return kToday.addDays(-10 - n % 50).toString(QStringLiteral("yyyy/M/d"));
    default:
        // Starts exactly kDays ahead and reaches 729 days, which keeps these values beyond the
        // offsets of the first two cases.
        return kToday.addDays(kDays + n % 700).toString(QStringLiteral("yyyy-MM-dd"));
    }
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    // The partner code is W and six digits. The approval rows below must spell it the same way,
    // since the floor joins BM to DWBM.
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,DZ,DH,LXR,DWLX,QY_FLAG) ")
              + bench::series(engine, kPartners,
                              QStringLiteral("select 'W' || ") + bench::padded(engine, QStringLiteral("n"), 6)
                                  + QStringLiteral(", '往来单位' || n, '杭州路' || n || '号', '0571-' || n, '联系人' || n, "
                                                   "1 + n % 2, 'T'")));
    QStringList columns{QStringLiteral("DWBM")};
    for (int k = 0; k <= 10; ++k)
        columns << QStringLiteral("XQ%1").arg(k);
    for (int table = 0; table < 2; ++table) {
        bench::Rows rows;
        rows.reserve(kPartners);
        for (int n = 1; n <= kPartners; ++n) {
            // Partner 42 becomes W000042. The code comes first and the eleven validities follow,
            // in the order of `columns`.
            bench::Row row{QStringLiteral("W%1").arg(n, 6, 10, QLatin1Char('0'))};
            // The second table goes on with columns 11 to 21, so a partner's two approvals differ:
            // for partner 1, XQ0 is due tomorrow in the first table and expired two days ago in
            // the second.
            for (int k = 0; k <= 10; ++k)
                row << validity(n, table * 11 + k);
            rows.push_back(std::move(row));
        }
        bench::InsertRows(c, QLatin1String(kApprovalTables[table]), columns, rows);
    }
    tx.commit();
    // The planner statistics are refreshed once the bulk load is committed.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// One plain statement over both approval tables; each validity compared as the warning compares
// it, the listed ones put in the warning's order (table, kind, code).
QList<QVariantMap> floorWarnings(db::Connection &c, gsp::CertificateView view)
{
    const QList<gsp::CertificateColumn> &certificates = gsp::PartnerCertificateColumns();
    QStringList selects;
    for (int table = 0; table < 2; ++table) {
        QStringList xq;
        for (const gsp::CertificateColumn &cc : certificates)
            if (cc.table == QLatin1String(kApprovalTables[table]))
                xq << QStringLiteral("A.") + cc.column;
        // Fields 0 to 5 are the table number and the partner's details, and the validities start
        // at field 6. Both halves of the union need the same number of validities.
        selects << QStringLiteral("select %1,W.BM,W.MC,W.DZ,W.DH,W.LXR,").arg(table) + xq.join(QLatin1Char(','))
                       + QStringLiteral(" from BM_WLDW W join ") + QLatin1String(kApprovalTables[table])
                       + QStringLiteral(" A on W.BM=A.DWBM");
    }
    // Relies on the certificate list holding the first table's entries, then as many of the
    // second's. With 22 entries, table 1 and k = 3 give index 14.
    const qsizetype perTable = certificates.size() / 2;
    // One bucket per certificate turns rows read partner by partner into lists grouped by kind.
    // The statement's order by table and code keeps each bucket in code order, so joining the
    // buckets needs no further sort.
    std::vector<QList<QVariantMap>> buckets(size_t(certificates.size()));
    QSqlQuery q = c.query(selects.join(QStringLiteral(" union all ")) + QStringLiteral(" order by 1,2"));
    while (q.next()) {
        const qsizetype table = q.value(0).toInt();
        for (qsizetype k = 0; k < perTable; ++k) {
            // A null validity reads as an empty string here.
            const QString v = q.value(int(6 + k)).toString();
            if (!gsp::CertificateListed(v, view, kToday, kDays))
                continue;
            const qsizetype index = table * perTable + k;
            buckets[size_t(index)] << QVariantMap{{QStringLiteral("BM"), q.value(1)},
                                                  {QStringLiteral("MC"), q.value(2)},
                                                  {QStringLiteral("DZ"), q.value(3)},
                                                  {QStringLiteral("DH"), q.value(4)},
                                                  {QStringLiteral("LXR"), q.value(5)},
                                                  {QStringLiteral("ZJLX"), certificates.at(index).kind},
                                                  {QStringLiteral("ZJXQ"), v}};
        }
    }
    QList<QVariantMap> rows;
    for (QList<QVariantMap> &bucket : buckets)
        rows += std::move(bucket);
    return rows;
}

// Turns each row into one comparable line such as "BM=W000042|DH=0571-42|...". QVariantMap
// iterates in key order, so the order in which a path filled its map has no effect, while a
// missing or extra column does show.
QStringList text(const QList<QVariantMap> &rows)
{
    QStringList lines;
    lines.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        QStringList values;
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            values << it.key() + QLatin1Char('=') + it.value().toString();
        lines << values.join(QLatin1Char('|'));
    }
    return lines;
}

struct Setup
{
    std::unique_ptr<lumora::testing::TestDatabase> database;
    bool identical = false;
    std::map<int, std::vector<double>> times; // by path: warning valid, warning expired, floor valid, floor expired
};

// References into a std::map survive later insertions, so a Setup handed out for one engine stays
// valid when the other is added.
std::map<db::Engine, Setup> setups;

// Even paths are the not-expired view and odd ones the expired view, for the warning (0, 1) and
// the floor (2, 3) alike.
gsp::CertificateView viewOf(int path)
{
    return path % 2 == 0 ? gsp::CertificateView::NotExpired : gsp::CertificateView::Expired;
}

QList<QVariantMap> runPath(db::Connection &c, int path)
{
    if (path < 2)
        return gsp::PartnerCertificateWarnings(c, viewOf(path), kToday, kDays);
    return floorWarnings(c, viewOf(path));
}

// The first call for an engine builds its data and compares both views. Later calls find the
// database set and return at once, so neither cost recurs for each path.
Setup &setup(db::Engine engine)
{
    Setup &s = setups[engine];
    if (s.database)
        return s;
    s.database = makeDatabase(engine);
    db::Connection &c = s.database->connection();
    s.identical = true;
    for (int view = 0; view < 2; ++view) {
        const QStringList warning = text(runPath(c, view)), floor = text(runPath(c, 2 + view));
        // The comparison stands left of && so that the second view is still compared and reported
        // when the first one differed.
        s.identical = bench::ReportSameRowsAsFloor(engine, view == 0 ? "not-expired warning" : "expired warning",
                                                   warning, floor)
                      && s.identical;
    }
    return s;
}

void run(benchmark::State &state, db::Engine engine, int path)
{
    // On null the path's times stay as they were, and main prints no ratio for an engine with an
    // empty path.
    Setup *ready = bench::ComparedSetup(state, engine, setup);
    if (!ready)
        return;
    db::Connection &c = ready->database->connection();
    // The rows are returned to the timer instead of being freed inside the lambda, and
    // DoNotOptimize keeps the compiler from dropping the work.
    bench::TimeEach(state, ready->times[path], [&] {
        QList<QVariantMap> rows = runPath(c, path);
        benchmark::DoNotOptimize(rows.size());
        return rows;
    });
}

} // namespace

int main(int argc, char **argv)
{
    bench::ComparedProgram program(argc, argv);
    // The labels follow the path numbers that viewOf and runPath decode, so they must keep this
    // order.
    program.Run(argc, argv, "gsp warning", {"warning not expired", "warning expired", "floor not expired", "floor expired"},
                kRuns, [](benchmark::State &state, db::Engine engine, int path) { run(state, engine, path); });
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        // An engine that was never set up gets an empty Setup here and is skipped as incomplete.
        Setup &s = setups[engine];
        std::array<double, 4> m{};
        bool complete = true;
        for (int path = 0; path < 4; ++path) {
            complete = complete && !s.times[path].empty();
            m[size_t(path)] = bench::Median(s.times[path]);
        }
        if (!complete)
            continue;
        // The ratio compares sums of medians over both views: 12 + 8 ms against 6 + 4 ms prints
        // 2.00.
        const double warning = m[0] + m[1], floor = m[2] + m[3];
        std::printf("%s: gsp warning ratio %.2f (warning %.1f ms: not expired %.1f, expired %.1f; floor %.1f ms: "
                    "not expired %.1f, expired %.1f)\n",
                    bench::EngineName(engine), floor > 0 ? warning / floor : 0, warning, m[0], m[1], floor, m[2],
                    m[3]);
    }
    // Closes the databases while main is still running, not during static destruction.
    setups.clear();
    return 0;
}
