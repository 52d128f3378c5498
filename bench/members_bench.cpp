// The members' windows over 200 000 members and 300 000 cards, per engine:
// - the card look-up of TFormInputCard (a number typed and left: the card checked, its member's
//   figures shown), 1 000 random usable cards, against the floor of its two bound key reads
//   prepared once (the card, the member); median per look-up and the ratio;
// - pages 1, 2 and the last of 50 rows of the member register (TFormHY) and of the card list
//   (TFormHY_Card_List), each with its count, without a filter and with a "%text%" filter over
//   every filter column (no index helps: a scan);
// - the reminders' refresh (TFormRemind) over 300 000 stock rows of 100 000 drugs and 50 000
//   sales slips, against the floor of the five counts bare (the same statements, values bound,
//   prepared once).
// Each line names the statements the path sent.
#include "core/dm.h"
#include "core/lists/paging.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/text/lunar.h"
#include "members/cards/card_entry.h"
#include "members/cards/card_list.h"
#include "members/register.h"
#include "members/reminders_form.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ini/ini_file.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/bench_sql.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace lumora;

namespace {

constexpr int kMembers = 200000;
constexpr int kCards = 300000;
constexpr int kDrugs = 100000;
constexpr int kStockRows = 300000;
constexpr int kSlips = 50000;
constexpr int kLookups = 1000;
constexpr int kPageSize = 50;
constexpr int kRuns = 5;

using bench::padded;
using bench::series;

// A date `days` after 2026-12-01 in the engine's stored form.
QString dayAfter(db::Engine engine, const QString &days)
{
    // `days` is an SQL expression, not a number, and its parentheses matter. In SQLite || binds
    // tighter than + and %, so without them only the last operand would be joined to ' days'; in
    // PostgreSQL the * would likewise take only the last term of 400 + n % 300. With -(n % 300)
    // and n = 5 both forms give the day five days before the base date, SQLite's as text with a
    // midnight time appended.
    return engine == db::Engine::SQLite
               ? QStringLiteral("date('2026-12-01', (%1) || ' days') || ' 00:00:00'").arg(days)
               : QStringLiteral("timestamp '2026-12-01' + (%1) * interval '1 day'").arg(days);
}

// Fills a new test database inside one transaction, so the rows are committed once and not table
// by table. The values are computed in SQL from the row number n, which gives each run the same
// data; the benchmarks rely on the patterns chosen here.
std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into BM_BM (BM,MC,FL,LX,QY_FLAG,XQ1) values ('01','总部','*','总部','T','2027-01-05')"));
    c.execute(QStringLiteral("insert into BM_HYJB (BM,MC,JG,ZK,SB_FLAG,SJ_FLAG,QY_FLAG) values ('1','普通','零售价',100,'F','T','T')"));
    for (int lb = 1; lb <= 5; ++lb)
        c.execute(QStringLiteral("insert into BM_DWLB (BM,MC,FL,CC,LX,QY_FLAG) values (?,?,'*',0,3,'T')"),
                  {QStringLiteral("30%1").arg(lb), QStringLiteral("会员类别%1").arg(lb)});
    // Every 50th member disabled; half the birthdays solar, half lunar.
    const QString code = QStringLiteral("'H' || ") + padded(engine, QStringLiteral("n"), 6);
    // These parts feed both birthday forms. With n = 14 the year is 1964, the month 14 / 2 % 12 +
    // 1 = 8 and the day 14 / 7 % 28 + 1 = 3, joined with dashes since n is even. n = 15 gives 1965
    // with the same month and day, joined without dashes. Days stop at 28, so the date exists in
    // every month.
    const QString year = QStringLiteral("cast(1950 + n % 50 as text)");
    const QString month = padded(engine, QStringLiteral("(n / 2) % 12 + 1"), 2);
    const QString dayOf = padded(engine, QStringLiteral("(n / 7) % 28 + 1"), 2);
    c.execute(QStringLiteral("insert into BM_WLDW (BM,MC,JP,DZ,DH,SJ,CZ,XB,SR,DWLX,LB,LLBM,HYJB,QY_FLAG,LJJF,DXJF,SYJF,"
                             "CARD_CZ,CARD_XF,CARD_YE,YINSYE,YINFYE,YUSYE,YUFYE,WLYE) ")
              + series(engine, kMembers,
                       QStringLiteral("select ") + code
                           + QStringLiteral(", '会员' || n, 'HY' || n, '北京市东城区' || n || '号', '010-' || ")
                           + padded(engine, QStringLiteral("n"), 8) + QStringLiteral(", '139' || ")
                           + padded(engine, QStringLiteral("n"), 8)
                           + QStringLiteral(", '', case when n % 2 = 0 then '男' else '女' end, case when n % 2 = 0 then ")
                           + year + QStringLiteral(" || '-' || ") + month + QStringLiteral(" || '-' || ") + dayOf
                           + QStringLiteral(" else ") + year + QStringLiteral(" || ") + month + QStringLiteral(" || ")
                           + dayOf
                           + QStringLiteral(" end, 3, '30' || (n % 5 + 1), '01', '1', "
                                            "case when n % 50 = 0 then 'F' else 'T' end, n % 500, 0, n % 500, "
                                            "n % 1000, 0, n % 1000, 0, 0, n % 1000, 0, -(n % 1000)")));
    // Cards numbered 88 + eight digits, members in turn; every 10th reported lost.
    c.execute(QStringLiteral("insert into HY_CARD (CARD,KHBM,KHMC,STATE,FKRQ,YXQZ,CZY) ")
              + series(engine, kCards,
                       QStringLiteral("select '88' || ") + padded(engine, QStringLiteral("n"), 8)
                           + QStringLiteral(", 'H' || ")
                           + padded(engine, QStringLiteral("(n - 1) % %1 + 1").arg(kMembers), 6)
                           + QStringLiteral(", '会员', case when n % 10 = 0 then '挂失' else '在用' end, ")
                           + dayAfter(engine, QStringLiteral("-(n % 300)")) + QStringLiteral(", ")
                           + dayAfter(engine, QStringLiteral("400 + n % 300")) + QStringLiteral(", '管理员'")));
    // Drugs, every 10th without a shelf life; three batches each expiring over the next 400 days.
    c.execute(QStringLiteral("insert into BM_YP (BM,MC,GG,JP,LB,QY_FLAG,YXQX) ")
              + series(engine, kDrugs,
                       QStringLiteral("select 'YP' || ") + padded(engine, QStringLiteral("n"), 6)
                           + QStringLiteral(", '阿莫西林胶囊' || n, '0.25g*24粒', 'AMXLJN' || n, '01', 'T', "
                                            "case when n % 10 = 0 then 0 else 730 end")));
    // Only part of these rows can reach the reminders' stock count. Row 9 belongs to drug 10,
    // whose shelf life is 0, and the count asks for Y.YXQX>0; rows with n divisible by 7 or 50
    // have a KYSL of 0 and drop out as well. Rows n, n + 100 000 and n + 200 000 share a drug.
    c.execute(QStringLiteral("insert into KC_KCDTB (BMBM,CKBM,CKMC,YPBM,SCPH,YXQX,YXQZ,KCSL,KYSL,YDSL,KCJE,CBJJ,ZT) ")
              + series(engine, kStockRows,
                       QStringLiteral("select '01', '0101', '主仓库', 'YP' || ")
                           + padded(engine, QStringLiteral("(n % %1) + 1").arg(kDrugs), 6)
                           + QStringLiteral(", 'P' || n, 730, ") + dayAfter(engine, QStringLiteral("n % 400"))
                           + QStringLiteral(", n % 50, case when n % 7 = 0 then 0 else n % 50 end, 0, 30, 1.5, 0")));
    // Audited slips of the members, every 5th not paid in full.
    c.execute(QStringLiteral("insert into XSD_ZB (ID,RQ,DWBM,DWMC,BMBM,SH,ZHJ,YJS,EJS,WJS) ")
              + series(engine, kSlips,
                       QStringLiteral("select 'S' || ") + padded(engine, QStringLiteral("n"), 8)
                           + QStringLiteral(", ") + dayAfter(engine, QStringLiteral("-(n % 600)"))
                           + QStringLiteral(", 'H' || ") + padded(engine, QStringLiteral("n % %1 + 1").arg(kMembers), 6)
                           + QStringLiteral(", '会员', '01', 'T', 48, 48, case when n % 5 = 0 then 38 else 48 end, "
                                            "case when n % 5 = 0 then 10 else 0 end")));
    // Partners' approvals with certificates dated over the next three years, some long-term.
    for (const char *table : {"GSP_FirstEnterprise", "GSP_Customer"})
        c.execute(QStringLiteral("insert into %1 (DWBM,XQ0,XQ1,XQ2,XQ3) ").arg(QLatin1String(table))
                  + series(engine, 3000,
                           QStringLiteral("select 'G' || ") + padded(engine, QStringLiteral("n"), 6)
                               + QStringLiteral(", '长期', '-', ")
                               + (engine == db::Engine::SQLite
                                      ? QStringLiteral("date('2026-12-01', (n % 1000) || ' days')")
                                      : QStringLiteral("to_char(date '2026-12-01' + (n % 1000), 'YYYY-MM-DD')"))
                               + QStringLiteral(", '2029-12-31'")));
    c.execute(QStringLiteral("insert into QCKCD_ZB (ID,RQ,BMBM,SH) values ('QC0001',?,'01','T')"),
              {QDateTime(QDate(2026, 1, 1), QTime(0, 0))});
    tx.commit();
    // Gives the planner statistics on the freshly filled tables, after the commit; without them
    // its plans would rest on default guesses until autovacuum came by.
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

// Filled on first use by connect() and kept, so later benchmarks of an engine reuse its data.
std::map<db::Engine, std::unique_ptr<lumora::testing::TestDatabase>> databases;

// Puts the given engine's database behind FormDM's main connection. The optional starts empty, so
// the first call opens a connection; after that one is opened only when the engine changes.
// registerAll() lists one engine's benchmarks before the other's, so a run in that order switches
// at most once.
db::Connection &connect(db::Engine engine)
{
    static std::optional<db::Engine> connected;
    auto &slot = databases[engine];
    if (!slot)
        slot = makeDatabase(engine);
    if (connected != engine) {
        core::FormDM->OpenMainConnection(slot->params());
        connected = engine;
    }
    return *core::FormDM->MainConnection;
}

// True when the engine cannot be measured. SkipWithError() marks the benchmark but does not leave
// the function, so callers must return at once, before connect() tries to build a database.
bool skipped(benchmark::State &state, db::Engine engine)
{
    if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
        state.SkipWithError("LUMORA_TEST_PG is not set");
        return true;
    }
    return false;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// ---- the card look-up ----

// The same random usable cards for every run (every 10th card is reported lost).
QStringList usableCards()
{
    QRandomGenerator random(48);
    QStringList out;
    while (out.size() < kLookups) {
        // bounded() yields 0 to 299 999, so adding 1 gives the number of a card that exists. 12345
        // becomes 8800012345, the form makeDatabase() stores; 12340 is passed over and another
        // number drawn. The same card may come up twice.
        const int n = int(random.bounded(kCards)) + 1;
        if (n % 10 != 0)
            out << QStringLiteral("88%1").arg(n, 8, 10, QLatin1Char('0'));
    }
    return out;
}

// Reads all the cards with two prepared key reads, the floor, then sends them all through the
// window's own handlers. One iteration holds 1 000 samples for each median. The library's own time
// covers both loops, so the printed medians and the counters are the figures to read.
void cardLookup(benchmark::State &state, db::Engine engine)
{
    if (skipped(state, engine))
        return;
    db::Connection &c = connect(engine);
    const QStringList cards = usableCards();
    members::TFormInputCard form;
    db::PreparedStatement card(c, QStringLiteral("select KHBM,YXQZ,STATE from HY_CARD where CARD=?"));
    db::PreparedStatement member(
        c, QStringLiteral("select BM,MC,CARD_CZ,CARD_XF,CARD_YE,LJJF,DXJF,SYJF from BM_WLDW where BM=?"));
    std::vector<double> path, floor;
    qint64 statements = 0;
    int found = 0;
    for (auto _ : state) {
        path.clear();
        floor.clear();
        found = 0;
        for (const QString &number : cards) {
            QElapsedTimer timer;
            timer.start();
            card.exec({number});
            QString code;
            if (card.result().next())
                code = card.result().value(0).toString();
            // Sent even when the card was not found, so the floor is two reads for every number.
            member.exec({code});
            member.result().next();
            floor.push_back(msSince(timer));
        }
        const db::StatementCounter counter(c);
        for (const QString &number : cards) {
            QElapsedTimer timer;
            timer.start();
            // The handlers are called directly, in the order that typing a number and leaving the
            // field would call them.
            form.Edit_Card->setText(number);
            form.Edit_CardChange();
            form.Edit_CardExit();
            path.push_back(msSince(timer));
            // Disabled members do not come up here: card n belongs to member n or n - 200 000,
            // whose number is divisible by 50 only when n is, and usableCards() has already passed
            // over every n divisible by 10.
            found += form.MemberCode().isEmpty() ? 0 : 1;
        }
        statements = counter.count();
    }
    const double median = bench::Median(path), floorMedian = bench::Median(floor);
    std::printf("%s member card look-up (TFormInputCard): median %.3f ms, %.1f statements a look-up, %d of %d found; "
                "floor (two bound key reads) median %.3f ms; ratio %.2f (aim <= 2, < 10 ms)\n",
                bench::EngineName(engine), median, double(statements) / cards.size(), found, int(cards.size()),
                floorMedian, median / floorMedian);
    state.counters["median_ms"] = median;
    state.counters["floor_ms"] = floorMedian;
    state.counters["ratio"] = median / floorMedian;
}

// ---- register and card-list pages ----

enum Page { First = 1, Second = 2, Last = -1 };

struct PagedWindow
{
    std::function<core::PagedList &()> pager;
    std::function<void(const QString &)> filter; // sets the filter column 全部 and the text
};

// Expects connect() to have been called, since the statements are counted on FormDM's main
// connection. The filter is set once, outside the timing; each iteration then times a single page
// move.
void timePage(benchmark::State &state, db::Engine engine, const char *what, const PagedWindow &window, Page page,
              bool filtered)
{
    db::Connection &c = *core::FormDM->MainConnection;
    window.filter(filtered ? QStringLiteral("99") : QString());
    core::PagedList &pager = window.pager();
    std::vector<double> ms;
    qint64 statements = 0;
    for (auto _ : state) {
        // Neither timed nor counted: it brings the pager back to page 1, so nextPage() starts from
        // there in every iteration and does not walk on to page 3, 4 and so on.
        pager.reloadFirstPage();
        const db::StatementCounter counter(c);
        QElapsedTimer timer;
        timer.start();
        if (page == First)
            pager.reloadFirstPage();
        else if (page == Second)
            pager.nextPage();
        else
            pager.lastPage();
        const double t = msSince(timer);
        ms.push_back(t);
        statements = counter.count();
        // The library wants seconds: 250 ms is passed as 0.25. With UseManualTime() this is the
        // time it reports, which leaves out the reload above.
        state.SetIterationTime(t / 1000);
    }
    // Read after the loop, so the printed page is where the pager stood and not the value of Page,
    // whose Last is just -1.
    const core::PagingState &s = pager.state();
    std::printf("%s member %s page %d of %d (%d rows) %s: median %.1f ms, %lld statements (aim < 300 ms)\n",
                bench::EngineName(engine), what, s.pageNo, s.pageCount, s.recordCount,
                filtered ? "filter %99% (a scan)" : "no filter", bench::Median(ms), (long long)statements);
    state.counters["page"] = s.pageNo;
    state.counters["pages"] = s.pageCount;
    state.counters["records"] = s.recordCount;
}

void registerPages(benchmark::State &state, db::Engine engine, Page page, bool filtered)
{
    if (skipped(state, engine))
        return;
    connect(engine);
    members::TFormHY form;
    timePage(state, engine, "register (TFormHY)",
             {[&]() -> core::PagedList & { return *form.Pager(); },
              [&](const QString &text) {
                  // findText() returns -1 for a text the box does not hold, and
                  // setCurrentIndex(-1) would leave nothing chosen, so this wording must match the
                  // window's.
                  form.FilterColumns()->setCurrentIndex(form.FilterColumns()->findText(QStringLiteral("全部")));
                  form.FilterText()->setText(text);
              }},
             page, filtered);
}

void cardListPages(benchmark::State &state, db::Engine engine, Page page, bool filtered)
{
    if (skipped(state, engine))
        return;
    connect(engine);
    auto form = members::TFormHY_Card_List::CreateForCondition(nullptr, {});
    timePage(state, engine, "card list (TFormHY_Card_List)",
             {[&]() -> core::PagedList & { return form->Pager(); },
              [&](const QString &text) {
                  form->ComboBox_Filter->setCurrentIndex(form->ComboBox_Filter->findText(QStringLiteral("全部")));
                  form->Edit_Filter->setText(text);
              }},
             page, filtered);
}

// ---- the reminders ----

void remindersRefresh(benchmark::State &state, db::Engine engine)
{
    if (skipped(state, engine))
        return;
    db::Connection &c = connect(engine);
    const db::Dialect &d = c.dialect();
    members::TFormRemind form(nullptr);
    const QDate today = QDate::currentDate();
    // Goes both into the window's boxes and into the floor's bound values, so the two are asked
    // for the same span; change it here and both follow.
    const int days = 30;
    form.DayBoxes[members::TFormRemind::Drugs]->setText(QString::number(days));
    form.DayBoxes[members::TFormRemind::Partners]->setText(QString::number(days));
    form.DayBoxes[members::TFormRemind::Departments]->setText(QString::number(days));
    form.DayBoxes[members::TFormRemind::Birthdays]->setText(QStringLiteral("0"));

    // The five counts bare: the statements the refresh needs, values bound, prepared once.
    db::PreparedStatement stock(c, QStringLiteral("select count(*) from KC_KCDTB K,BM_YP Y where K.YPBM=Y.BM and "
                                                  "Y.YXQX>0 and K.KYSL>0 and %1 between 0 and ?")
                                       .arg(d.dayDiff(d.today(), QStringLiteral("K.YXQZ"))));
    // Builds one count over columns XQ`first` to XQ`last`; the tests are joined with "or", so a
    // row counts once however many of its columns match. arg(n) fills every %1 of a test. The
    // dates are compared as text, which works because year-month-day text sorts in date order.
    const auto certificates = [&](const QString &table, int first, int last) {
        QStringList tests;
        for (int n = first; n <= last; ++n)
            tests << QStringLiteral("(XQ%1<>? and XQ%1<>? and XQ%1<>'' and XQ%1 is not null and XQ%1>=? and XQ%1<?)").arg(n);
        return std::make_unique<db::PreparedStatement>(
            c, QStringLiteral("select count(*) from %1 where ").arg(table) + tests.join(QStringLiteral(" or ")));
    };
    // Repeats four values in the order of a test's question marks: the two texts to leave out,
    // then the first day and the day after the last. With 30 days, today counts and the day 30
    // days on does not. Eleven columns take 44 values.
    const auto certificateParams = [&](int columns) {
        QVariantList p;
        for (int i = 0; i < columns; ++i)
            p << QStringLiteral("长期") << QStringLiteral("-") << today.toString(Qt::ISODate)
              << today.addDays(days).toString(Qt::ISODate);
        return p;
    };
    // These column ranges and the counts passed to certificateParams() below must agree: 0 to 10
    // is 11 columns, 0 to 9 is 10, and 1 to 3 is 3.
    auto suppliers = certificates(QStringLiteral("GSP_FirstEnterprise"), 0, 10);
    auto customers = certificates(QStringLiteral("GSP_Customer"), 0, 9);
    auto departments = certificates(QStringLiteral("BM_BM"), 1, 3);
    db::PreparedStatement birthdays(c, QStringLiteral("select count(*) from BM_WLDW where DWLX=3 and "
                                                      "(SR like ? or SR like ?)"));
    // The last four characters of the lunar text are for birthdays stored without dashes, the last
    // five of the solar text for those with them. For the third of August the solar pattern is
    // %08-03, which cannot match a stored 19650803.
    const QString lunar = core::LunarDateText(today);
    const QVariantList birthdayParams{QStringLiteral("%") + lunar.right(4),
                                      QStringLiteral("%") + today.toString(QStringLiteral("yyyy-MM-dd")).right(5)};
    db::PreparedStatement unpaid(c, QStringLiteral("select min(RQ),count(*),sum(WJS) from XSD_ZB where SH='T' and WJS>0 "
                                                   "and RQ>=? and RQ<?"));
    // The year comes from the session's date, which main() sets, not from `today`. The upper bound
    // is the next first of January, left out by RQ<?, so slips at any hour of the last day count.
    const int year = core::Session().CurrentRQ.year();
    const QVariantList unpaidParams{QDateTime(QDate(year, 1, 1), QTime(0, 0)),
                                    QDateTime(QDate(year + 1, 1, 1), QTime(0, 0))};
    std::vector<double> path, floor;
    qint64 statements = 0;
    QStringList shown;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        stock.exec({days});
        suppliers->exec(certificateParams(11));
        customers->exec(certificateParams(10));
        departments->exec(certificateParams(3));
        birthdays.exec(birthdayParams);
        unpaid.exec(unpaidParams);
        // Each result's row is fetched inside the timing, so the floor includes getting the
        // answer. Partners take two statements, suppliers and customers, which makes the five
        // counts six statements.
        for (db::PreparedStatement *s : {&stock, suppliers.get(), customers.get(), departments.get(), &birthdays, &unpaid})
            s->result().next();
        floor.push_back(msSince(timer));

        // Created after the floor has run, so only the refresh is counted.
        const db::StatementCounter counter(c);
        timer.restart();
        form.btRefreshClick();
        path.push_back(msSince(timer));
        statements = counter.count();
    }
    for (QLineEdit *box : form.CountBoxes)
        shown << box->text();
    const double median = bench::Median(path), floorMedian = bench::Median(floor);
    std::printf("%s member reminders refresh (TFormRemind, counts %s, owed %s): median %.1f ms, %lld statements; "
                "floor (the five counts bare) median %.1f ms; ratio %.2f (aim <= 1.5, < 1 s)\n",
                bench::EngineName(engine), qPrintable(shown.join(QLatin1Char('/'))),
                qPrintable(form.edAmount->text()), median, (long long)statements, floorMedian, median / floorMedian);
    state.counters["median_ms"] = median;
    state.counters["floor_ms"] = floorMedian;
    state.counters["ratio"] = median / floorMedian;
}

// Nothing is built or measured until main() runs the benchmarks, so a command-line filter that
// leaves out an engine also spares filling its database. Each engine gets 14: the look-up, the
// refresh, and three pages times two filter settings times two windows. The lambdas capture by
// value, because they run after this function has returned.
void registerAll()
{
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        const std::string e = bench::EngineName(engine);
        benchmark::RegisterBenchmark((e + "/member card look-up").c_str(),
                                     [engine](benchmark::State &s) { cardLookup(s, engine); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        const struct
        {
            Page page;
            const char *name;
        } pages[] = {{First, "page1"}, {Second, "page2"}, {Last, "lastpage"}};
        for (const auto &p : pages)
            for (int filtered = 0; filtered < 2; ++filtered) {
                const std::string suffix = std::string("/") + p.name + (filtered ? "/filter %99% (scan)" : "/no filter");
                const Page page = p.page;
                benchmark::RegisterBenchmark((e + "/member register" + suffix).c_str(),
                                             [engine, page, filtered](benchmark::State &s) {
                                                 registerPages(s, engine, page, filtered != 0);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(kRuns);
                benchmark::RegisterBenchmark((e + "/member card list" + suffix).c_str(),
                                             [engine, page, filtered](benchmark::State &s) {
                                                 cardListPages(s, engine, page, filtered != 0);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(kRuns);
            }
        // There is no manual time here: the library's figure covers the floor and the refresh
        // together, while the printed line keeps them apart.
        benchmark::RegisterBenchmark((e + "/member reminders refresh").c_str(),
                                     [engine](benchmark::State &s) { remindersRefresh(s, engine); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kRuns);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this must stand before it;
    // offscreen lets the windows work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("LUMORA_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    core::TFormDM dm;
    // connect() and timePage() reach the data module through this pointer, so it is set before the
    // benchmarks run and cleared before dm goes out of scope.
    core::FormDM = &dm;
    dm.DefaultIni = std::make_unique<ini::IniFile>(home.filePath(QStringLiteral("Default.ini")));
    // The windows open on their first page of 50.
    dm.DefaultIni->WriteString(QStringLiteral("FormHY"), QStringLiteral("PageSize"), QString::number(kPageSize));
    dm.DefaultIni->WriteString(QStringLiteral("FormHY_Card_List"), QStringLiteral("PageSize"), QString::number(kPageSize));
    core::SessionVars &s = core::Session();
    s.OperatorCode = QStringLiteral("0000");
    s.OperatorName = QStringLiteral("管理员");
    s.OperatorDept = QStringLiteral("01");
    s.LoginName = QStringLiteral("admin");
    s.CurrentRQ = QDate(2026, 12, 21);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closed before the databases go, because it was opened on one of them. The map is emptied
    // here and not left to static destruction, which comes after the application object is gone.
    dm.CloseMainConnection();
    databases.clear();
    core::FormDM = nullptr;
    return 0;
}
