// A month's wage sheet of 1 000 lines and 30 add items: calculated with income tax and saved
// through the routines the wage window calls, on both engines.
#include "accounting/payroll.h"
#include "bench/audit_bench.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "schema/build.h"
#include "testing/account_set.h"

#include <QElapsedTimer>

#include <cstdio>

using namespace lumora;

namespace {

// Item numbers 1 to kItems double as the column names F1 to F30 in fillLines, so raising kItems
// needs that many F columns in the wage lines.
constexpr int kLines = 1000;
constexpr int kItems = 30;

// Empties GZ_XM first, so that the sheet has exactly kItems items whatever buildAccountSet or
// loadShareData put there. Must run before ReadWageItems, whose result shapes the lines opened in
// main.
void fillItems(db::Connection &c)
{
    c.execute(QStringLiteral("delete from GZ_XM"));
    for (int i = 1; i <= kItems; ++i)
        c.execute(QStringLiteral("insert into GZ_XM (XH,XM,KCXM,SHOW) values (?,?,?,?)"),
                  {i, QStringLiteral("项目%1").arg(i), QStringLiteral("F"), QStringLiteral("T")});
}

void fillLines(db::Dataset &lines)
{
    for (int n = 1; n <= kLines; ++n) {
        lines.Append();
        lines.FieldByName(QStringLiteral("ND")).SetValue(QStringLiteral("2026"));
        lines.FieldByName(QStringLiteral("YF")).SetValue(QStringLiteral("12"));
        // Padding to five digits gives each line its own code of equal length: 7 becomes "00007",
        // 1000 becomes "01000".
        lines.FieldByName(QStringLiteral("BM")).SetValue(QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0')));
        lines.FieldByName(QStringLiteral("MC")).SetValue(QStringLiteral("员工%1").arg(n));
        for (int i = 1; i <= kItems; ++i)
            lines.FieldByName(QStringLiteral("F%1").arg(i)).SetAsFloat(100 + (n % 37) * 3 + i);
        // Every third line is a sales expense, 333 of the 1000; the other 667 are management
        // expense.
        lines.FieldByName(QStringLiteral("FYLX")).SetValue(n % 3 ? accounting::kWageManagementExpense
                                                                  : accounting::kWageSalesExpense);
        lines.Post();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform name while QApplication is constructed, so this has to come first; the
    // run then needs no display.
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
        fillItems(c);
        const QList<accounting::WageItem> items = accounting::ReadWageItems(c);

        db::Dataset lines;
        accounting::OpenWageLines(c, lines, items, 2026, 12);
        fillLines(lines);
        // Taken after the lines are opened and filled, so the difference covers reading the tax
        // brackets and saving the month.
        const qint64 before = c.statementCount();
        QElapsedTimer t;
        t.start();
        accounting::CalculateWageLines(lines, accounting::ReadTaxBrackets(c), true);
        const double calculated = t.nsecsElapsed() / 1e6;
        accounting::SaveWageMonth(c, 2026, 12, QStringLiteral("管理员"), lines);
        // The timer is not restarted, so this figure includes the calculation; saving alone took
        // saved minus calculated.
        const double saved = t.nsecsElapsed() / 1e6;
        const qint64 statements = c.statementCount() - before;

        // The month read back and calculated again: only the lines that change are written.
        db::Dataset again;
        accounting::OpenWageLines(c, again, items, 2026, 12);
        QElapsedTimer t2;
        t2.start();
        accounting::CalculateWageLines(again, accounting::ReadTaxBrackets(c), true);
        accounting::SaveWageMonth(c, 2026, 12, QStringLiteral("管理员"), again);
        const double resaved = t2.nsecsElapsed() / 1e6;

        const char *name = bench::EngineName(engine);
        std::printf("%s: wages %d lines x %d items calculated in %.0f ms, calculated and saved in %.0f ms "
                    "(%lld statements); recalculated and saved again in %.0f ms\n",
                    name, kLines, kItems, calculated, saved, static_cast<long long>(statements), resaved);
        // Printed per engine so that the two stored totals can be compared.
        std::printf("%s: stored net pay %s\n", name,
                    qPrintable(c.scalar(QStringLiteral("select ZJE from GZ_ZB where ND='2026' and YF='12'")).toString()));
    }
    // dm is a local of main, so the global pointer is cleared before dm is destroyed.
    core::FormDM = nullptr;
    return 0;
}
