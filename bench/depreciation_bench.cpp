// A month's depreciation of 5 000 assets: generated, audited and cancelled through the routines
// the windows call, against a floor of the same work as set-based statements in one transaction
// each; both must leave identical cards and rows.
#include "accounting/fixed_assets.h"
#include "bench/audit_bench.h"
#include "schema/build.h"
#include "core/figures/rounding.h"
#include "testing/account_set.h"

#include <QElapsedTimer>

#include <cstdio>

using namespace lumora;
namespace fa = lumora::accounting::assets;

namespace {

// Times one month of depreciation as a generate, audit, cancel cycle on each available engine,
// then repeats the cycle on the same database with plain SQL. Every step is followed by a snapshot
// of cards and depreciation rows, and the snapshots of both cycles are compared step by step. The
// order is fixed: auditing needs the generated rows, cancelling needs the audited ones, and the
// second cycle starts from the cards the first cancel leaves behind. Only the steps themselves are
// timed and counted, not the snapshots.
constexpr int kAssets = 5000;
const QString kPeriod = QStringLiteral("202612");
const QDate kMakeDate(2026, 12, 21);

// Writes the cards in multi-row inserts inside one transaction. The values appended for each card
// must follow the order of `columns`, because the parameters are bound by position.
void fill(db::Connection &c)
{
    db::Transaction tx(c);
    const QStringList columns{"Code",     "Name",        "TypeCode",    "TypeName",       "InState",   "UseState",
                              "UseDept",  "AddMode",     "InDate",      "DepMode",        "OrgValue",  "LifeSpan",
                              "NetValue", "LastDepPerid", "LastDepValue", "AccDepPerid",  "AccDepValue", "RemainderValue",
                              "PerValue", "PerRate",     "FaSubCode",   "FaSubName",      "AccDepSubCode", "AccDepSubName",
                              "DepExpSubCode", "DepExpSubName"};
    // Each row binds 26 parameters, so the engine's limit sets the rows per statement, kept
    // between 1 and 500. A limit of 999 gives 999 / 26 = 38 rows: 131 full statements and a last
    // one of 22.
    const int perStatement = std::max(1, std::min(500, c.parameterLimit() / int(columns.size())));
    QVariantList params;
    int rows = 0;
    // Does nothing when no rows are waiting, so the final call after the loop is harmless if the
    // last batch came out full.
    auto flush = [&] {
        if (rows > 0)
            c.execute(c.dialect().insertRows(QStringLiteral("FA_Info"), columns, rows), params);
        params.clear();
        rows = 0;
    };
    for (int i = 1; i <= kAssets; ++i) {
        // Some depreciated for a while already, each its own original value.
        const double original = 6000 + (i % 50) * 120;
        // Months already taken run from 0 to 18, below the 60 month life, so no card is left out
        // of the month as fully depreciated. Card 1 has 3 months on an original value of 6120.
        const double before = (i % 7) * 3;
        fa::CardFigures f;
        f.orgValue = original;
        f.netValue = original * 0.05;
        f.lifeSpan = 60;
        fa::RecomputeCard(f, fa::CardFigure::OrgValue);
        const double accumulated = core::roundHalfAway(before * f.perValue.value_or(0), 2);
        params << QStringLiteral("FA%1").arg(i, 5, 10, QLatin1Char('0')) << QStringLiteral("设备") << "02"
               << QStringLiteral("机器设备") << fa::kInRegister << QStringLiteral("使用中")
               << (i % 2 ? QStringLiteral("总部") : QStringLiteral("门店")) << QStringLiteral("购入")
               << QDateTime(QDate(2025, 1, 15), QTime(0, 0)) << fa::kStraightLine << original << 60.0 << f.netValue
               << 0.0 << 0.0 << before << accumulated << core::roundHalfAway(original - accumulated, 2)
               << *f.perValue << *f.perRate << "1601" << QStringLiteral("固定资产") << "1602"
               << QStringLiteral("累计折旧") << "5004" << QStringLiteral("管理费用");
        if (++rows == perStatement)
            flush();
    }
    flush();
    tx.commit();
}

// Both queries sort by their keys, so two snapshots of equal data list the rows in the same order.
// Cards are included because auditing changes them as well as the depreciation rows.
QStringList snapshot(db::Connection &c)
{
    return bench::SnapshotRows(
        c,
        {QStringLiteral("select Code,AccDepPerid,AccDepValue,RemainderValue from FA_Info order by Code"),
         QStringLiteral("select Period,FaCode,FaName,DepMode,OrgValue,PerValue,CurWork,AccDepPerid,CurDepValue,"
                        "AccDepValue,RemainderValue,Audit,AuditMan,DepExpSubCode,AccDepSubCode from FA_Depreciation "
                        "order by Period,FaCode")},
        {});
}

// %1 becomes plus or minus in both places, so one text serves audit and cancel. The three
// parameters are all the period. The outer coalesce treats an empty card figure as 0, and the last
// condition leaves cards without a row in the period untouched.
const char *const kMoveCards =
    "update FA_Info set AccDepPerid=coalesce(AccDepPerid,0)%1coalesce((select CurWork from FA_Depreciation d where "
    "d.Period=? and d.FaCode=FA_Info.Code),0),AccDepValue=coalesce(AccDepValue,0)%1coalesce((select CurDepValue from "
    "FA_Depreciation d where d.Period=? and d.FaCode=FA_Info.Code),0) where Code in (select FaCode from "
    "FA_Depreciation where Period=?)";

// One insert from select builds the month's rows. Each row already holds the figures after this
// month, while the card keeps the old ones until the audit: card 1 stands at 3 months and its row
// says 4. Cards entered on or after the first day of the period are left out, as are those whose
// life is used up.
void floorGenerate(db::Connection &c)
{
    db::Transaction tx(c);
    c.execute(QStringLiteral(
                  "insert into FA_Depreciation (Period,FaCode,FaName,Model,Factory,Unit,TypeCode,TypeName,UseDept,UseState,"
                  "Locat,Remark,DepMode,OrgValue,LifeSpan,PerRate,PerValue,WorkUnit,NetValue,AccDepSubCode,AccDepSubName,"
                  "DepExpSubCode,DepExpSubName,CurWork,AccDepPerid,CurDepValue,AccDepValue,RemainderValue,AddDate,Audit) "
                  "select ?,Code,Name,Model,Factory,Unit,TypeCode,TypeName,UseDept,UseState,Locat,Remark,DepMode,OrgValue,"
                  "LifeSpan,PerRate,PerValue,WorkUnit,NetValue,AccDepSubCode,AccDepSubName,DepExpSubCode,DepExpSubName,1,"
                  "coalesce(AccDepPerid,0)+1,PerValue,coalesce(AccDepValue,0)+PerValue,OrgValue-coalesce(AccDepValue,0)-PerValue,"
                  "?,? from FA_Info where DepMode<>? and InState=? and (AccDepPerid is null or "
                  "coalesce(AccDepPerid,0)-coalesce(LastDepPerid,0)<LifeSpan) and InDate<?"),
              {kPeriod, QDateTime(kMakeDate, QTime(0, 0)), QStringLiteral("F"), fa::kNoDepreciation, fa::kInRegister,
               QDateTime(fa::PeriodFirstDay(kPeriod), QTime(0, 0))});
    tx.commit();
}

// Call it once per direction, audit first. Only the first statement tests the Audit flag; the card
// updates go by period alone, so a repeated call would move the cards again.
void floorMove(db::Connection &c, bool audit)
{
    db::Transaction tx(c);
    // Cancelling binds a null string, which empties the auditor's name.
    c.execute(audit ? QStringLiteral("update FA_Depreciation set Audit='T',AuditMan=? where Period=? and Audit='F'")
                    : QStringLiteral("update FA_Depreciation set Audit='F',AuditMan=? where Period=? and Audit='T'"),
              {audit ? QVariant(QStringLiteral("管理员")) : QVariant(QMetaType(QMetaType::QString)), kPeriod});
    c.execute(QString::fromLatin1(kMoveCards).arg(audit ? QLatin1Char('+') : QLatin1Char('-')), {kPeriod, kPeriod, kPeriod});
    // This has to be a separate, later statement: within one update the right-hand sides read the
    // old column values, so the remainder would be worked out from the accumulated value before
    // the move.
    c.execute(QStringLiteral("update FA_Info set RemainderValue=OrgValue-AccDepValue where Code in (select FaCode from "
                             "FA_Depreciation where Period=?)"),
              {kPeriod});
    tx.commit();
}

// Milliseconds, and the statements the step sent added to `statements`.
double elapsed(db::Connection &c, qint64 &statements, const std::function<void()> &run)
{
    const qint64 before = c.statementCount();
    QElapsedTimer t;
    t.start();
    run();
    // The time is taken before the statement counter is read again, so the bookkeeping stays out
    // of the measurement.
    const double ms = t.nsecsElapsed() / 1e6;
    statements += c.statementCount() - before;
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the application object is created, since Qt picks its platform plugin
    // there. It lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    bench::PrepareAuditSession();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
            std::printf("%s: skipped, LUMORA_TEST_PG is not set\n", bench::EngineName(engine));
            continue;
        }
        auto database = lumora::testing::TestDatabase::create(engine);
        db::Connection &c = database->connection();
        schema::buildAccountSet(c);
        lumora::testing::loadShareData(c);
        fill(c);

        qint64 statements = 0, floorStatements = 0;
        const double generate = elapsed(c, statements, [&] { fa::GenerateDepreciation(c, kPeriod, kMakeDate, true); });
        const QStringList generated = snapshot(c);
        const double audit = elapsed(c, statements, [&] { fa::AuditPeriod(c, kPeriod, QStringLiteral("管理员")); });
        const QStringList audited = snapshot(c);
        const double cancel = elapsed(c, statements, [&] { fa::CancelAuditPeriod(c, kPeriod); });
        const QStringList cancelled = snapshot(c);
        // Clears the rows of the first cycle, because floorGenerate does not check whether the
        // period already has any. The delete runs outside `elapsed`, so it counts for neither
        // side.
        c.execute(QStringLiteral("delete from FA_Depreciation"));

        const double floorGenerateMs = elapsed(c, floorStatements, [&] { floorGenerate(c); });
        const QStringList floorGenerated = snapshot(c);
        const double floorAuditMs = elapsed(c, floorStatements, [&] { floorMove(c, true); });
        const QStringList floorAudited = snapshot(c);
        const double floorCancelMs = elapsed(c, floorStatements, [&] { floorMove(c, false); });
        const QStringList floorCancelled = snapshot(c);

        const char *name = bench::EngineName(engine);
        bench::ReportSameRowsAsFloor(engine, "generation", generated, floorGenerated);
        bench::ReportSameRowsAsFloor(engine, "audit", audited, floorAudited);
        bench::ReportSameRowsAsFloor(engine, "cancel", cancelled, floorCancelled);
        // Compares the summed times of the three steps, so a slow step weighs by its duration: 300
        // ms against 100 ms prints 3.00. A floor of zero gives 0 instead of a division by zero.
        auto ratio = [](double path, double floor) { return floor > 0 ? path / floor : 0.0; };
        std::printf("%s: depreciation ratio %.2f for %d assets (generate %.0f ms, audit %.0f ms, cancel %.0f ms; "
                    "floor %.0f, %.0f, %.0f ms)\n",
                    name, ratio(generate + audit + cancel, floorGenerateMs + floorAuditMs + floorCancelMs), kAssets,
                    generate, audit, cancel, floorGenerateMs, floorAuditMs, floorCancelMs);
        std::printf("%s: statements sent %lld, floor %lld\n", name, static_cast<long long>(statements),
                    static_cast<long long>(floorStatements));
    }
    core::FormDM = nullptr;
    return 0;
}
