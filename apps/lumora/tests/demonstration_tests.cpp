/*
 * Builds a new demonstration set for each test and checks that its balances agree with the
 * documents behind them, and that the accounting, settlement, member, retail and gsp code can work
 * on it. The fixture loads the rows and runs the stock filler; the tests then compare tables by
 * SQL or drive the subsystems' own functions and forms. Many expected values are recomputed from
 * document lines, so documents and balances have to change together. Checks that depend on the
 * set's day read CurrentRQ from the session. Operator, department and settings are shared session
 * state, which the tests that open forms prepare before they create one.
 */
#include "accounting/closing.h"
#include "accounting/fixed_assets.h"
#include "accounting/generation.h"
#include "accounting/payroll.h"
#include "accounting/period.h"
#include "accounting/statements.h"
#include "apps/lumora/demonstration.h"
#include "core/dm.h"
#include "core/figures/balances.h"
#include "core/forms/form_routines.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "core/text/lunar.h"
#include "gsp/trade/certificate_warnings.h"
#include "members/money_forms.h"
#include "members/recharge_form.h"
#include "platform/ini/ini_file.h"
#include "purchasing/kinds.h"
#include "reports/sales/sales_summary.h"
#include "retail/counter/counter_form.h"
#include "retail/counter/counter_slip.h"
#include "sales/kinds.h"
#include "sales/return/return_form.h"
#include "sales/slip/slip_form.h"
#include "settlement/open_items.h"
#include "platform/db/dataset.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSqlQuery>

#include <map>
#include <set>

namespace lumora::app {
namespace {

// A fresh demonstration set: the shipped rows and the demonstration's own, then its stock.
class DemonstrationSetTest : public coretest::CoreTest
{
protected:
    // Loading needs the connection that the base fixture prepares, and the filler needs the loaded
    // rows, so the steps can't be exchanged.
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's own function. It has to
        // be asked for here, or the loading below would run on a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        // DemoDATA lies beside the share data folder: cdUp moves to the common parent and filePath
        // only composes the path below it.
        QDir demo(lumora::testing::shareDataFolder());
        demo.cdUp();
        lumora::testing::loadShareData(main(), demo.filePath(QStringLiteral("DemoDATA")));
        // The filler saves and audits receiving notes, so their kinds are registered before it
        // runs.
        purchasing::RegisterPurchasingKinds();
        FillDemonstrationStock(main());
    }

    // Reads the single value of an aggregate query. QVariant::toInt turns a null into 0, so this
    // is meant for select count(...), which returns exactly one row even on an empty table.
    int count(const QString &sql, const QVariantList &params = {})
    {
        return conn().scalar(sql, params).toInt();
    }
};

// Rebuilds the expected stock from the documents and compares it with KC_KCDTB batch by batch.
// Both maps are keyed by drug code and batch number and hold quantity and cost amount. Receipts,
// opening stock, overages, loose units and returns add; split whole units and sales subtract.
// Transfers are left out because they move goods between the stores at cost, which leaves the sum
// over both unchanged.
TEST_P(DemonstrationSetTest, EveryStockRowIsWhatItsAuditedNotesReceived)
{
    // Requires some notes first, so that the counts of offending rows below can't be 0 merely
    // because the table is empty.
    EXPECT_GE(count(QStringLiteral("select count(*) from RKD_ZB")), 2);
    // In SQL a null SH is neither equal nor unequal to T, so SH<>? alone would leave such a note
    // out of the count; the null test brings it in.
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB where SH is null or SH<>?"), {QStringLiteral("T")}), 0);
    // The notes name their supplier as the partner list does, so a print shows the name.
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB z where not exists (select 1 from BM_WLDW w "
                                   "where w.BM=z.DWBM and w.MC=z.DWMC)")),
              0);
    // What the notes received is in stock, in the head office or, transferred at cost, in 城东店.
    using Key = std::pair<QString, QString>;
    // operator[] starts a missing key at 0 and 0, so lines can be added without looking first. A
    // batch received on two notes with 10 and 5 ends at 15.
    std::map<Key, std::pair<double, double>> received, stock;
    // There is no filter on SH here, unlike in the later queries, because the count above already
    // demands that no note is unaudited.
    QSqlQuery lines = conn().query(QStringLiteral("select YPBM,SCPH,SL,JE from RKD_MX"));
    while (lines.next()) {
        auto &r = received[{lines.value(0).toString(), lines.value(1).toString()}];
        r.first += lines.value(2).toDouble();
        r.second += lines.value(3).toDouble();
    }
    // The approved opening stock.
    QSqlQuery opened = conn().query(
        QStringLiteral("select M.YPBM,M.SCPH,M.SL,M.JE from QCKCD_MX M,QCKCD_ZB Z where Z.ID=M.ID and Z.SH=?"),
        {QStringLiteral("T")});
    while (opened.next()) {
        auto &r = received[{opened.value(0).toString(), opened.value(1).toString()}];
        r.first += opened.value(2).toDouble();
        r.second += opened.value(3).toDouble();
    }
    // And the expired batch the overage found.
    QSqlQuery found = conn().query(QStringLiteral("select YPBM,SCPH,SL,JE from BYD_MX"));
    // Overage lines have their own table but the same four columns, so they add up like a receipt.
    while (found.next()) {
        auto &r = received[{found.value(0).toString(), found.value(1).toString()}];
        r.first += found.value(2).toDouble();
        r.second += found.value(3).toDouble();
    }
    // The split took its whole units out and put its loose units in.
    const QString audited = QStringLiteral("T");
    // A split touches two keys: the header in CLD_ZB holds the drug that was taken apart, the
    // lines in CLD_MX what came out of it. In this set 2 units leave under the first code and 4
    // enter under the second, with the same cost amount on both sides.
    QSqlQuery whole = conn().query(QStringLiteral("select YPBM,SCPH,SL,JE from CLD_ZB where SH=?"), {audited});
    while (whole.next()) {
        auto &r = received[{whole.value(0).toString(), whole.value(1).toString()}];
        r.first -= whole.value(2).toDouble();
        r.second -= whole.value(3).toDouble();
    }
    QSqlQuery loose = conn().query(
        QStringLiteral("select M.YPBM,M.SCPH,M.SL,M.JE from CLD_MX M,CLD_ZB Z where Z.ID=M.ID and Z.SH=?"), {audited});
    while (loose.next()) {
        auto &r = received[{loose.value(0).toString(), loose.value(1).toString()}];
        r.first += loose.value(2).toDouble();
        r.second += loose.value(3).toDouble();
    }
    // What the audited slips sold went out, what the audited returns took back came in, each at its cost.
    for (const auto &[kind, sign] : {std::pair{"XSD", -1.0}, std::pair{"XTD", 1.0}}) {
        // A table name can't be a bind parameter, so it is put in with arg, which replaces both
        // occurrences of %1 at once. The amount read is XSCB, the cost, and not the selling
        // amount, because KCJE is kept at cost too.
        QSqlQuery moved = conn().query(QStringLiteral("select M.YPBM,M.SCPH,M.SL,M.XSCB from %1_MX M,%1_ZB Z "
                                                      "where Z.ID=M.ID and Z.SH=?")
                                           .arg(QLatin1String(kind)),
                                       {audited});
        while (moved.next()) {
            auto &r = received[{moved.value(0).toString(), moved.value(1).toString()}];
            // The sign turns one loop into both directions: a sold line of 5 with cost 20 takes 5
            // and 20 off its batch, a returned line of 1 with cost 4 puts 1 and 4 back.
            r.first += sign * moved.value(2).toDouble();
            r.second += sign * moved.value(3).toDouble();
        }
    }
    // Just one row still in stock may be past its date. The comparison is strict and against
    // midnight, so a batch whose YXQZ is the business date itself does not count as expired.
    EXPECT_EQ(count(QStringLiteral("select count(*) from KC_KCDTB where KCSL>0 and YXQZ<?"),
                    {QDateTime(core::Session().CurrentRQ, QTime(0, 0))}),
              1);
    // A batch can have a row in each store after a transfer, so the rows are summed per key before
    // they are compared.
    QSqlQuery rows = conn().query(QStringLiteral("select YPBM,SCPH,KCSL,KCJE,KYSL,BMBM,CKBM from KC_KCDTB"));
    while (rows.next()) {
        auto &r = stock[{rows.value(0).toString(), rows.value(1).toString()}];
        r.first += rows.value(2).toDouble();
        r.second += rows.value(3).toDouble();
        // KYSL must agree with KCSL in each row. The sums here use KCSL, while the kit and shelf
        // price tests choose their goods by KYSL.
        EXPECT_DOUBLE_EQ(rows.value(4).toDouble(), rows.value(2).toDouble());
        // Department and warehouse are joined so that they are tested as a pair: 01/0101 is the
        // head office and 0101/010101 the other store, while a mix such as 01/010101 fails.
        const QString place = rows.value(5).toString() + QLatin1Char('/') + rows.value(6).toString();
        EXPECT_TRUE(place == QLatin1String("01/0101") || place == QLatin1String("0101/010101")) << place.toStdString();
    }
    EXPECT_GE(received.size(), 8u);
    // The loop below walks only the received keys. Equal sizes make the check work both ways,
    // since a stock batch without a document would make stock larger. A batch that was sold out
    // keeps its key with figures of 0, so its stock row must still exist.
    ASSERT_EQ(stock.size(), received.size());
    for (const auto &[key, figures] : received) {
        const auto found = stock.find(key);
        ASSERT_NE(found, stock.end()) << key.first.toStdString() << '/' << key.second.toStdString();
        // Quantities may differ only by floating point noise. The amounts on the next line get
        // 0.005, half of the smallest unit of a two-decimal amount.
        EXPECT_NEAR(found->second.first, figures.first, 1e-6) << key.first.toStdString() << '/' << key.second.toStdString();
        EXPECT_NEAR(found->second.second, figures.second, 0.005) << key.first.toStdString() << '/' << key.second.toStdString();
    }
    // The sums above run over both stores and would hold without any transfer, so stock in the
    // second store is asked for separately.
    EXPECT_GE(count(QStringLiteral("select count(*) from KC_KCDTB where BMBM=? and KCSL>0"), {QStringLiteral("0101")}), 1);
    // The head office's stock sent on today, and the month's goods the day before the month began.
    EXPECT_EQ(count(QStringLiteral("select count(*) from DBD_ZB where SH=? and QR=? and YS=?"),
                    {QStringLiteral("T"), QStringLiteral("T"), QStringLiteral("T")}),
              2);
}

// A month of audited sales in both stores, with a few returns: each store's stock of a drug is
// what came in less what it sold plus what came back, and the sales summary by department shows
// both stores selling.
TEST_P(DemonstrationSetTest, AMonthOfAuditedSalesAndReturnsInBothStoresMovedTheirStock)
{
    // Thirty days, counting the business date itself: with today the 30th, first is the 1st. The
    // range is half open, from the start of the first day up to but not including the start of
    // tomorrow, so a slip at any hour of today lies inside it.
    const QDate today = core::Session().CurrentRQ, first = today.addDays(-29);
    const QDateTime from(first, QTime(0, 0)), to(today.addDays(1), QTime(0, 0));
    const QString yes = QStringLiteral("T");
    for (const char *kind : {"XSD", "XTD"}) {
        // Null flags are counted as unaudited here as well. The SQL is shared by sales slips and
        // returns, and only the table prefix differs.
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1_ZB where SH is null or SH<>?").arg(QLatin1String(kind)), {yes}),
                  0)
            << kind;
        // None before the month, none after the business date.
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1_ZB where RQ<? or RQ>=?").arg(QLatin1String(kind)), {from, to}),
                  0)
            << kind;
        // Both kinds must occur in both stores; a total over the stores would also be met by one
        // store alone.
        for (const char *department : {"01", "0101"})
            EXPECT_GT(count(QStringLiteral("select count(*) from %1_ZB where SH=? and BMBM=?").arg(QLatin1String(kind)),
                            {yes, QLatin1String(department)}),
                      0)
                << kind << ' ' << department;
    }
    // A range leaves the filler free to vary: 60 to 120 slips are 2 to 4 a day on average over the
    // 30 days.
    const int slips = count(QStringLiteral("select count(*) from XSD_ZB"));
    EXPECT_GE(slips, 60);
    EXPECT_LE(slips, 120);
    // Spread over the days and the hours of the day, by several customers and handlers.
    std::set<QDate> days;
    // A std::set keeps distinct values in ascending order, so begin gives the earliest hour of any
    // slip and rbegin the latest.
    std::set<int> hours;
    QSqlQuery when = conn().query(QStringLiteral("select RQ from XSD_ZB"));
    while (when.next()) {
        days.insert(when.value(0).toDateTime().date());
        hours.insert(when.value(0).toDateTime().time().hour());
    }
    // The slips were shown above to lie within the 30 days, so 30 distinct dates mean that no day
    // is without a sale.
    EXPECT_EQ(days.size(), 30u);
    EXPECT_LE(*hours.begin(), 9);
    EXPECT_GE(*hours.rbegin(), 18);
    EXPECT_GE(count(QStringLiteral("select count(distinct DWBM) from XSD_ZB")), 4);
    EXPECT_GE(count(QStringLiteral("select count(distinct JBRBM) from XSD_ZB")), 3);

    // The drug most often brought back: in each store, what came in less what went out.
    const QString drug =
        conn().scalar(QStringLiteral("select YPBM from XTD_MX group by YPBM order by count(*) desc,YPBM") + conn().dialect().limit(1))
            .toString();
    // Equal counts are settled by the lower YPBM, so the choice does not depend on the order in
    // which an engine returns rows. Without a drug, the store sums below would have nothing to
    // compare.
    ASSERT_FALSE(drug.isEmpty());
    // The parameters are positional, so a query handed to this helper must name its marks in this
    // order: audited flag, department, drug.
    const auto sum = [&](const QString &sql, const QString &department) {
        return conn().scalar(sql, {yes, department, drug}).toDouble();
    };
    double returned = 0;
    for (const QString department : {QStringLiteral("01"), QStringLiteral("0101")}) {
        SCOPED_TRACE(department.toStdString());
        // What came into one store is its receipts plus transfers in, by DRBMBM, less transfers
        // out, by DCBMBM. A transfer of 10 from 01 to 0101 counts as -10 for the first and +10 for
        // the second. Opening stock, overages and splits are not part of the sum, so the equality
        // below holds only for a drug they do not touch.
        const double in =
            sum(QStringLiteral("select coalesce(sum(M.SL),0) from RKD_MX M,RKD_ZB Z where Z.ID=M.ID and Z.SH=? and Z.BMBM=? and M.YPBM=?"),
                department)
            + sum(QStringLiteral("select coalesce(sum(M.SL),0) from DBD_MX M,DBD_ZB Z where Z.ID=M.ID and Z.SH=? and Z.DRBMBM=? "
                                 "and M.YPBM=?"),
                  department)
            - sum(QStringLiteral("select coalesce(sum(M.SL),0) from DBD_MX M,DBD_ZB Z where Z.ID=M.ID and Z.SH=? and Z.DCBMBM=? "
                                 "and M.YPBM=?"),
                  department);
        const double sold = sum(QStringLiteral("select coalesce(sum(M.SL),0) from XSD_MX M,XSD_ZB Z where Z.ID=M.ID and Z.SH=? "
                                               "and Z.BMBM=? and M.YPBM=?"),
                                department);
        const double back = sum(QStringLiteral("select coalesce(sum(M.SL),0) from XTD_MX M,XTD_ZB Z where Z.ID=M.ID and Z.SH=? "
                                               "and Z.BMBM=? and M.YPBM=?"),
                                department);
        EXPECT_GT(in, 0);
        EXPECT_GT(sold, 0);
        // Added up over both stores, because the drug need not have come back in each of them.
        returned += back;
        // Stock on hand is summed over the store's batches. With 100 in, 30 sold and 2 brought
        // back, 72 must remain.
        EXPECT_NEAR(conn()
                        .scalar(QStringLiteral("select coalesce(sum(KCSL),0) from KC_KCDTB where BMBM=? and YPBM=?"),
                                {department, drug})
                        .toDouble(),
                    in - sold + back, 1e-6);
    }
    EXPECT_GT(returned, 0);

    // The checks so far read tables directly; the report that follows is run with an operator
    // logged in.
    loginAsAdmin();
    db::Dataset rows;
    forms::ListRun month;
    month.from = first;
    month.to = today;
    // RunReport answers with an error text that is empty on success, so comparing it with an empty
    // string prints the reason when the report fails. The department parameter % leaves the store
    // open, and the grouping by 部门 gives one row for each.
    ASSERT_EQ(reports::RunReport(main(), reports::SalesSummaryDef(), {{QStringLiteral("department"), QStringLiteral("%")}},
                                 month, {QStringLiteral("部门")}, rows),
              QString());
    std::map<QString, double> net;
    double sales = 0, returns = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        // The 合计 row carries the totals of the whole report. It is read apart and skipped, or it
        // would enter net as if it were a department.
        if (rows.FieldByName(QStringLiteral("MC")).AsString() == QStringLiteral("合计")) {
            sales = rows.FieldByName(QStringLiteral("XSJE")).AsFloat();
            returns = rows.FieldByName(QStringLiteral("THJE")).AsFloat();
            continue;
        }
        net[rows.FieldByName(QStringLiteral("BM")).AsString()] = rows.FieldByName(QStringLiteral("SXJE")).AsFloat();
    }
    // The size is asserted before the lookups, because operator[] on the map would add a missing
    // store with the value 0.
    ASSERT_EQ(net.size(), 2u);
    EXPECT_GT(net[QStringLiteral("01")], 0);
    EXPECT_GT(net[QStringLiteral("0101")], 0);
    // The total is the slips' amounts less the returns'.
    EXPECT_NEAR(sales, conn().scalar(QStringLiteral("select sum(ZJE) from XSD_ZB")).toDouble(), 0.005);
    // Returns are reported as a positive amount of their own, not as negative sales, so they are
    // compared with the plain sum of the return slips.
    EXPECT_NEAR(returns, conn().scalar(QStringLiteral("select sum(ZJE) from XTD_ZB")).toDouble(), 0.005);
    EXPECT_GT(returns, 0);
}

// Each business account name must first resolve to exactly one account of the chart. GenerateKind
// then runs once for each voucher kind, where an empty failure and an empty pending message mean
// that nothing was refused or left over. Afterwards no audited receiving note may be without its
// PZH.
TEST_P(DemonstrationSetTest, EveryBusinessAccountIsMappedAndTheAuditedDocumentsGetTheirVouchers)
{
    const accounting::BusinessAccounts accounts = accounting::BusinessAccounts::read(main());
    for (const QString &name : accounting::kBusinessAccountNames) {
        const QString code = accounts.code(name);
        EXPECT_EQ(count(QStringLiteral("select count(*) from BM_KM where BM=?"), {code}), 1) << name.toStdString();
    }
    // The loop above accepts any account that exists; these two samples pin down which account a
    // name leads to.
    EXPECT_EQ(accounts.code(QStringLiteral("销项税额")), QStringLiteral("20030102"));
    EXPECT_EQ(accounts.code(QStringLiteral("组装费用")), QStringLiteral("200401"));

    // The session gets the same operator that is passed to GenerateKind below, so both name one
    // person for the vouchers.
    core::Session().OperatorCode = QStringLiteral("0000");
    core::Session().OperatorName = QStringLiteral("管理员");
    int documents = 0;
    for (const accounting::VoucherKind &kind : accounting::VoucherKinds(main())) {
        const accounting::KindOutcome out = accounting::GenerateKind(
            main(), {core::Session().CurrentRQ, QStringLiteral("0000"), QStringLiteral("管理员"), accounts}, kind.code,
            kind.name);
        EXPECT_EQ(out.failure, QString());
        EXPECT_EQ(accounting::PendingMessage(out.pending), QString());
        documents += out.documents;
    }
    // Empty messages would also result if there were nothing to post, so at least one document
    // must have been turned into a voucher.
    EXPECT_GT(documents, 0);
    // Every line posted to a partner item sits on an account kept by partner, as a hand voucher enters it.
    EXPECT_GT(count(QStringLiteral("select count(*) from JZPZ_MX where coalesce(DWBM,'')<>''")), 0);
    // The not exists also catches a line whose KM1BM is not in BM_KM at all. The coalesce treats a
    // null and an empty partner code alike as no partner.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX m where coalesce(m.DWBM,'')<>'' and not exists "
                                   "(select 1 from BM_KM k where k.BM=m.KM1BM and k.FZ_DW=?)"),
                    {QStringLiteral("T")}),
              0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from RKD_ZB where SH=? and coalesce(PZH,'')=''"),
                    {QStringLiteral("T")}),
              0);
}

TEST_P(DemonstrationSetTest, TheOpeningStockAndABalancedOpeningAccountDocumentAreApproved)
{
    EXPECT_EQ(count(QStringLiteral("select count(*) from QCKCD_ZB where SH=?"), {QStringLiteral("T")}), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from QCKMD_ZB where SH=?"), {QStringLiteral("T")}), 1);
    // Sums one amount column over the approved opening lines of one account ID, and gives 0 when
    // there are none. The column is a literal of this test and goes in by arg; the ID is bound as
    // a value.
    const auto side = [this](const char *id, const char *column) {
        return conn()
            .scalar(QStringLiteral("select coalesce(sum(M.%1),0) from QCKMD_MX M,QCKMD_ZB Z where Z.ID=M.ID and Z.SH=? and M.KMID=?")
                        .arg(QLatin1String(column)),
                    {QStringLiteral("T"), QLatin1String(id)})
            .toDouble();
    };
    // Assets have their balance on the debit side, the two classes on the other side of the
    // equation on the credit side, so the subtraction turns round. A debit of 1000 under 1
    // balances with credits of 600 under 2 and 400 under 3.
    const double assets = side("1", "YE_JF") - side("1", "YE_DF");
    EXPECT_GT(assets, 0);
    EXPECT_NEAR(assets, side("2", "YE_DF") - side("2", "YE_JF") + side("3", "YE_DF") - side("3", "YE_JF"), 0.001);
    // The stock account opens with what the opening stock put into stock.
    EXPECT_NEAR(side("1005", "NC_JF"),
                conn().scalar(QStringLiteral("select sum(ZJE) from QCKCD_ZB where SH=?"), {QStringLiteral("T")}).toDouble(),
                0.001);
    // The opening year must begin on 1 January of the business year, whatever month the set is
    // made in.
    EXPECT_EQ(core::OpeningYearStart(conn(), QStringLiteral("QCKMD_ZB"), core::Session().CurrentRQ.year()),
              QDate(core::Session().CurrentRQ.year(), 1, 1));
}

TEST_P(DemonstrationSetTest, TheMoneyItemsAreMappedAndTheOpeningBalancesWereApproved)
{
    // Pairs of a money item in GG_KM and the account it has to lead to. The wage test pays from
    // 1002, the account listed here for 银行存款.
    const std::pair<const char *, const char *> mapped[] = {{"现金", "1001"},     {"银行存款", "1002"},
                                                            {"营业费用", "5003"}, {"管理费用", "5004"},
                                                            {"财务费用", "5005"}, {"待摊费用", "1006"}};
    for (const auto &[item, account] : mapped)
        EXPECT_EQ(conn().scalar(QStringLiteral("select KMBM from GG_KM where KMMC=?"), {QString::fromUtf8(item)}).toString(),
                  QLatin1String(account))
            << item;
    // ID holds a path separated by commas, so the pattern 1006,% finds accounts below 1006 and
    // leaves out 1006 itself.
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_KM where FL=? and ID like ? and CC=1"),
                    {QStringLiteral("1006"), QStringLiteral("1006,%")}),
              2);

    // One audited opening document of four partners, each a receivable, payable or advance.
    ASSERT_EQ(count(QStringLiteral("select count(*) from QCWLD_ZB where SH=?"), {QStringLiteral("T")}), 1);
    // Counting distinct values asks for four different partners and, in the next check, for each
    // of the four balance types at least once with an open amount above 0.
    EXPECT_EQ(count(QStringLiteral("select count(distinct DWBM) from QCWLD_MX")), 4);
    EXPECT_EQ(count(QStringLiteral("select count(distinct KXLX) from QCWLD_MX where KXLX in (?,?,?,?) and WJS>0"),
                    {QStringLiteral("应收账款"), QStringLiteral("应付账款"), QStringLiteral("预收账款"), QStringLiteral("预付账款")}),
              4);
    // Their balances are what their audited open items hold: the opening lines, and for a
    // supplier the receiving notes.
    QSqlQuery partners = conn().query(QStringLiteral("select W.BM,W.YINSYE,W.YINFYE,W.YUSYE,W.YUFYE,W.WLYE from BM_WLDW W "
                                                     "where exists (select 1 from QCWLD_MX M where M.DWBM=W.BM)"));
    // Counts the partners visited, so that the checks inside the loop can't pass by not running at
    // all.
    int seen = 0;
    while (partners.next()) {
        ++seen;
        const QString partner = partners.value(0).toString();
        // Open amount of this partner's approved opening lines of one type. The coalesce gives 0
        // for a type the partner does not have, so all four can be asked for each partner.
        const auto opening = [&](const char *kind) {
            return conn()
                .scalar(QStringLiteral("select coalesce(sum(M.WJS),0) from QCWLD_MX M,QCWLD_ZB Z where Z.ID=M.ID and Z.SH=? "
                                       "and M.DWBM=? and M.KXLX=?"),
                        {QStringLiteral("T"), partner, QString::fromUtf8(kind)})
                .toDouble();
        };
        // What is still open on the partner's audited receiving notes raises the payable. For a
        // partner who delivered nothing the sum is 0, so customers need no case of their own.
        const double notes = conn()
                                 .scalar(QStringLiteral("select coalesce(sum(WJS),0) from RKD_ZB where SH=? and DWBM=?"),
                                         {QStringLiteral("T"), partner})
                                 .toDouble();
        const double receivable = opening("应收账款"), payable = opening("应付账款") + notes,
                     received = opening("预收账款"), paid = opening("预付账款");
        EXPECT_NEAR(partners.value(1).toDouble(), receivable, 0.005) << partner.toStdString();
        EXPECT_NEAR(partners.value(2).toDouble(), payable, 0.005) << partner.toStdString();
        EXPECT_NEAR(partners.value(3).toDouble(), received, 0.005) << partner.toStdString();
        EXPECT_NEAR(partners.value(4).toDouble(), paid, 0.005) << partner.toStdString();
        // The net balance counts what the partner owes as positive and what is owed to the partner
        // as negative. A receivable of 1000, an advance received of 200, a payable of 300 and an
        // advance paid of 50 give 1000 - 200 - 300 + 50 = 550.
        EXPECT_NEAR(partners.value(5).toDouble(), receivable - received - payable + paid, 0.005) << partner.toStdString();
    }
    EXPECT_EQ(seen, 4);

    // A receipt of the customer and a payment of the supplier list their opening items.
    const struct
    {
        settlement::SettlingKind kind;
        // djlx marks the opening item in the list that BuildOpenItems fills, and balanceKind is
        // the type of the same item in QCWLD_MX, so the amount can be read from both ends.
        const char *partner, *djlx, *balanceKind;
    } listed[] = {{settlement::SettlingKind::Receipt, "2010001", "QCWLD-YS", "应收账款"},
                  {settlement::SettlingKind::Payment, "1010001", "QCWLD-YF", "应付账款"}};
    for (const auto &l : listed) {
        const QString table = settlement::SettlingKindCode(l.kind) + QStringLiteral("_MX");
        db::Dataset lines(&conn());
        // The number DEMO stands for a slip that is not saved yet: the query supplies the columns
        // of the line table without existing lines. With cached updates the rows added below stay
        // in memory, and the test never applies them.
        lines.SetSQL(QStringLiteral("select * from %1 where ID=? order by XH").arg(table));
        lines.SetParams({QStringLiteral("DEMO")});
        lines.SetCachedUpdates(true);
        lines.Open();
        settlement::OpenItemQuery query;
        query.kind = l.kind;
        query.number = QStringLiteral("DEMO");
        query.partner = QLatin1String(l.partner);
        query.department = QStringLiteral("01");
        query.allDepartments = true;
        // The business date is used when the session has a valid one, otherwise the calendar date,
        // so that the window start is not worked out from an invalid QDate.
        const QDate today = core::Session().CurrentRQ.isValid() ? core::Session().CurrentRQ : QDate::currentDate();
        query.windowStart = settlement::OpenItemWindowStart(conn(), today);
        settlement::BuildOpenItems(conn(), query, lines);
        // The expected amounts are positive, so a list without the opening item leaves -1 and
        // fails the comparison below.
        double opening = -1;
        for (lines.First(); !lines.Eof(); lines.Next())
            if (lines.FieldByName(QStringLiteral("DJLX")).AsString() == QLatin1String(l.djlx))
                opening = lines.FieldByName(QStringLiteral("WJS")).AsFloat();
        EXPECT_DOUBLE_EQ(opening,
                         conn()
                             .scalar(QStringLiteral("select WJS from QCWLD_MX where DWBM=? and KXLX=?"),
                                     {QLatin1String(l.partner), QString::fromUtf8(l.balanceKind)})
                             .toDouble())
            << l.partner;
    }
}

TEST_P(DemonstrationSetTest, TheSetIsStartedInTheMonthOfItsBusinessDateWithItsProfitAccountMapped)
{
    const QDate today = core::Session().CurrentRQ;
    EXPECT_EQ(accounting::ReadPeriodRow(main()), (accounting::PeriodRow{true, today.year(), today.month(), today.month()}));
    EXPECT_EQ(conn().scalar(QStringLiteral("select KMBM from GG_KM where KMMC=?"), {QStringLiteral("本年利润")}).toString(),
              QStringLiteral("3002"));
    // An empty refusal means that the current month could be closed as the set stands. The balance
    // sheet test depends on this when it calls CloseMonth.
    EXPECT_EQ(accounting::ClosingRefusal(main(), accounting::ReadPeriodRow(main())), QString());
}

// Takes one wage month through its steps and back: lines are calculated, saved and audited, then
// accrued and paid by vouchers. The undoing runs in reverse, payment voucher, accrual voucher,
// audit, because each step rests on the one before. The month is fixed at December 2026 and does
// not follow the business date.
TEST_P(DemonstrationSetTest, AMonthsWagesAreAccruedAndPaidOnTheMappedAccountsAndTwoShiftsAreKept)
{
    EXPECT_EQ(count(QStringLiteral("select count(*) from KQ_BC")), 2);
    const QList<accounting::WageItem> items = accounting::ReadWageItems(main());
    ASSERT_EQ(items.size(), 5);
    db::Dataset lines;
    accounting::OpenWageLines(main(), lines, items, 2026, 12);
    // Two employees with equal figures but different expense types, so that the accrual has to use
    // more than one mapped account.
    for (const auto &[code, type] : {std::pair{"001", "管理费用"}, std::pair{"002", "营业费用"}}) {
        lines.Append();
        lines.FieldByName(QStringLiteral("BM")).SetValue(QString::fromLatin1(code));
        lines.FieldByName(QStringLiteral("MC")).SetValue(QStringLiteral("员工"));
        lines.FieldByName(QStringLiteral("ND")).SetValue(QStringLiteral("2026"));
        lines.FieldByName(QStringLiteral("YF")).SetValue(QStringLiteral("12"));
        lines.FieldByName(QStringLiteral("F1")).SetAsFloat(6000);
        lines.FieldByName(QStringLiteral("K1")).SetAsFloat(200);
        lines.FieldByName(QStringLiteral("FYLX")).SetValue(QString::fromUtf8(type));
        lines.Post();
    }
    // The calculation works on the dataset in memory and gets no connection, so it has to run
    // before SaveWageMonth writes the lines.
    accounting::CalculateWageLines(lines, accounting::ReadTaxBrackets(main()), true);
    accounting::SaveWageMonth(main(), 2026, 12, QStringLiteral("管理员"), lines);
    // The last argument is the direction: true audits the month here, false takes the audit back
    // at the end of the test.
    accounting::AuditWageMonth(main(), 2026, 12, QStringLiteral("管理员"), true);
    const accounting::WageVoucherMaker maker{QStringLiteral("0000"), QStringLiteral("管理员"), QDate(2026, 12, 21)};
    const QString accrual = accounting::MakeWageAccrualVoucher(main(), 2026, 12, maker);
    // The account the wages are paid from is handed in by the caller. Both calls return the ID of
    // the voucher they made, which the checks below use to tell these lines from the rest of
    // JZPZ_MX.
    const QString payment = accounting::MakeWagePaymentVoucher(main(), 2026, 12, QStringLiteral("1002"), maker);
    // Every line sits on an account of the chart.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID in (?,?)"), {accrual, payment}), 7);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX m where ID in (?,?) and not exists "
                                   "(select 1 from BM_KM k where k.BM=m.KMBM)"),
                    {accrual, payment}),
              0);
    accounting::DeleteWagePaymentVoucher(main(), 2026, 12);
    accounting::DeleteWageAccrualVoucher(main(), 2026, 12);
    accounting::AuditWageMonth(main(), 2026, 12, QStringLiteral("管理员"), false);
    // Withdrawing has to remove the voucher headers as well, so neither ID may be found any more.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB where ID in (?,?)"), {accrual, payment}), 0);
}

// YP_SPLIT links the drug that is split, YPBM, with the one it becomes, SPLIT_YPBM. The document
// is found by the first and the resulting stock by the second. The amount of 13 belongs to 2 whole
// units at 6.50 as well as to 4 loose ones at 3.25.
TEST_P(DemonstrationSetTest, TheSplitDefinitionsDrugWasSplitOnce)
{
    // Asserted, because the joins below count once for each definition and their expected figures
    // hold for a single one.
    ASSERT_EQ(count(QStringLiteral("select count(*) from YP_SPLIT")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CLD_ZB Z,YP_SPLIT S where Z.YPBM=S.YPBM and Z.SH=? and Z.SL=2"),
                    {QStringLiteral("T")}),
              1);
    // Two boxes of 28 tablets are four of 14, in the same batch and at the same cost.
    QSqlQuery q = conn().query(QStringLiteral("select K.KCSL,K.KCJE from KC_KCDTB K,YP_SPLIT S where K.YPBM=S.SPLIT_YPBM"));
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 4);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 13);
}

TEST_P(DemonstrationSetTest, MembersHavePointsAndStoredValueAndTheirMethodsExist)
{
    // A member counts only if the figures agree with each other: YUSYE equals the card balance,
    // and the points left are those gathered less those used, so 500 in LJJF and 120 in DXJF
    // require 380 in SYJF.
    EXPECT_GE(count(QStringLiteral("select count(*) from BM_WLDW where DWLX=3 and CARD_YE>0 and YUSYE=CARD_YE "
                                   "and SYJF>0 and SYJF=LJJF-DXJF and QY_FLAG=?"),
                    {QStringLiteral("T")}),
              2);
    // 3: the insured part of an F4 payment goes onto the 医保卡 method.
    for (const int kind : {2, 3, 4, 8})
        EXPECT_EQ(count(QStringLiteral("select count(*) from BM_JSFS where LX=? and QY_FLAG=?"), {kind, QStringLiteral("T")}), 1)
            << kind;
    // The counter's slips start with an enabled walk-in customer.
    EXPECT_EQ(count(QStringLiteral("select count(*) from GG_XTBL X,BM_WLDW W where W.BM=X.DEFAULT_KH and W.DWLX=4 "
                                   "and W.QY_FLAG=?"),
                    {QStringLiteral("T")}),
              1);
}

// A new recharge on the set takes the folder's default settlement method, cash, with its row.
TEST_P(DemonstrationSetTest, ANewRechargeOpensWithTheDefaultSettlementMethod)
{
    // The default method comes from an ini file and the methods from the database, so the code in
    // one has to exist, enabled, in the other.
    const QString method = core::FormDM->DefaultIni->ReadString(QStringLiteral("Public"), QStringLiteral("JSFS"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_JSFS where BM=? and LX=0 and QY_FLAG=?"),
                    {method, QStringLiteral("T")}),
              1)
        << method.toStdString();
    loginAsAdmin();
    // Set after the login, so that the login does not replace it, and before the form is created.
    core::Session().OperatorDept = QStringLiteral("01");
    core::LoadSystemSettings();
    members::RegisterMoneyForms();
    lumora::testing::ScriptedResponder responder;
    // The lowest code picks the same member in each run.
    const QString member = conn().scalar(QStringLiteral("select min(BM) from BM_WLDW where DWLX=3")).toString();
    std::unique_ptr<members::TFormJS_CZD> form = members::TFormJS_CZD::CreateForMember(nullptr, member);
    ASSERT_TRUE(form->HeaderOpen());
    EXPECT_EQ(form->SQL_ZB.FieldByName(QStringLiteral("JSFSMC")).AsString(), QStringLiteral("现金"));
    ASSERT_NE(form->DBLookupComboboxEh_JSFS, nullptr);
    EXPECT_TRUE(form->DBLookupComboboxEh_JSFS->currentText().contains(QStringLiteral("现金")))
        << form->DBLookupComboboxEh_JSFS->currentText().toStdString();
    // Saved as it opened: the one settlement row pays the amount in cash.
    const QString id = form->Edit_ID->text();
    // ID and amount are read before saving, so the stored settlement row is compared with what the
    // form showed when it opened.
    const double je = form->SQL_ZB.FieldByName(QStringLiteral("JE")).AsFloat();
    ASSERT_GT(je, 0);
    // The expected message is queued before the click, because the box appears while tbSaveClick
    // is still running.
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form->tbSaveClick();
    QSqlQuery row = conn().query(QStringLiteral("select BM,MC,JSJE from CZD_JS where ID=?"), {id});
    ASSERT_TRUE(row.next()) << id.toStdString();
    // Trimmed, so that padding blanks from a column of fixed width do not matter.
    EXPECT_EQ(row.value(0).toString().trimmed(), method);
    EXPECT_EQ(row.value(1).toString().trimmed(), QStringLiteral("现金"));
    EXPECT_DOUBLE_EQ(row.value(2).toDouble(), je);
    // Ends the result set before the form closes, so that no open cursor is left on the connection
    // the form shares.
    row.finish();
    form->FormClose();
}

// Every member holds a usable card, its stored value is what was recharged, and the levels, the
// recharge types and a lunar birthday three days ahead are there to be shown.
TEST_P(DemonstrationSetTest, MembersHaveCardsLevelsAndALunarBirthdaySoon)
{
    // Counts the members who lack a card that is 在用 and not past its date, so 0 means that none
    // lacks one. A card whose YXQZ is the business date still qualifies.
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_WLDW w where DWLX=3 and not exists (select 1 from HY_CARD k "
                                   "where k.KHBM=w.BM and k.STATE=? and k.YXQZ>=?)"),
                    {QStringLiteral("在用"), QDateTime(core::Session().CurrentRQ, QTime(0, 0))}),
              0);
    // The card balance must be the recharged total less the spent one: 1000 in CARD_CZ and 250 in
    // CARD_XF leave 750. Without the coalesce a null would make the comparison unknown, and the
    // row would drop out of the count unseen.
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_WLDW where DWLX=3 and "
                                   "abs(coalesce(CARD_YE,0)-(coalesce(CARD_CZ,0)-coalesce(CARD_XF,0)))>0.001")),
              0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_WLDW w where DWLX=3 and not exists "
                                   "(select 1 from BM_HYJB l where l.BM=w.HYJB)")),
              0);
    EXPECT_GE(count(QStringLiteral("select count(*) from BM_CZLX where ZSJE>0 and QY_FLAG=?"), {QStringLiteral("T")}), 1);
    // The condition comes as SQL text together with its own parameters. They are appended after
    // the pattern, since the marks are filled from left to right. The pattern leaves out birthdays
    // written with a dash, so that the lunar ones remain.
    const core::SqlCondition soon = core::MemberBirthdayTest(QStringLiteral("SR"), core::Session().CurrentRQ.addDays(3));
    EXPECT_GE(count(QStringLiteral("select count(*) from BM_WLDW where DWLX=3 and SR not like ? and ") + soon.sql,
                    QVariantList{QStringLiteral("%-%")} + soon.params),
              1);
}

// Voucher batches the counter can take today, with the rules that let it.
TEST_P(DemonstrationSetTest, VoucherBatchesAreValidTodayAndAccepted)
{
    // Midnight of the business date is compared with <= and >=, so a batch that starts or ends on
    // that very day is valid.
    const QDateTime today(core::Session().CurrentRQ, QTime(0, 0));
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_ZB where QQ<=? and ZQ>=?"), {today, today}), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_MX M,DJQ_ZB Z where M.PH=Z.PH and M.ZT=0 and Z.MZ>0")), 150);
    // The number in a batch's header must equal its voucher rows; a header that says 100 over 99
    // rows would be counted here.
    EXPECT_EQ(count(QStringLiteral("select count(*) from DJQ_ZB Z where SL<>(select count(*) from DJQ_MX M where M.PH=Z.PH)")),
              0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GG_XTBL where DJQ_QY=? and DJQ_MZJE1>0 and DJQ_DKJE1>0"),
                    {QStringLiteral("T")}),
              1);
}

// The notices sign with the company's name and the bulk messages quote its address and telephone.
TEST_P(DemonstrationSetTest, TheCompanyHasTheNameAddressAndTelephoneTheMessagesQuote)
{
    // Settings() is shared state filled by LoadSystemSettings, so it is loaded from this set's
    // rows before it is read. The values are trimmed below because one made of blanks would print
    // as nothing.
    core::LoadSystemSettings();
    const core::SettingsVars &st = core::Settings();
    for (const QString &value : {st.CompanyName, st.CompanyShortName, st.CompanyAddress, st.CompanyPhone})
        EXPECT_FALSE(value.trimmed().isEmpty());
}

TEST_P(DemonstrationSetTest, AnAuditedPromotionPricesItsDrugInEveryStoreToday)
{
    // The % is stored in BMBM as the mark for all stores and is matched here by equality, not as a
    // wildcard. Asking for the price in store 0101 below then shows that the lookup honours the
    // mark.
    QSqlQuery q = conn().query(QStringLiteral("select M.YPBM,M.LSJ,M.LSJ_OLD from CXD_ZB Z,CXD_MX M where Z.ID=M.ID "
                                              "and Z.SH=? and Z.BMBM=?"),
                               {QStringLiteral("T"), QStringLiteral("%")});
    ASSERT_TRUE(q.next());
    const QString drug = q.value(0).toString();
    const double price = q.value(1).toDouble();
    EXPECT_LT(price, q.value(2).toDouble());
    // Falls back to the calendar date when the session has no valid business date, as the
    // promotion is looked up by day.
    const QDate today = core::Session().CurrentRQ.isValid() ? core::Session().CurrentRQ : QDate::currentDate();
    EXPECT_DOUBLE_EQ(core::GetPromotionPrice(QStringLiteral("0101"), drug, QStringLiteral("LSJ"), today), price);
}

// The approvals are dated from the day the set is made: one supplier's licence is always due
// within the warning's 30 days and another's always expired.
TEST_P(DemonstrationSetTest, ApprovalsSignedByEmployeesAndTheWarningsListTheDueAndTheExpiredCertificate)
{
    const QDate today = core::Session().CurrentRQ;
    // Gives an offset from the business date in the text form the tables hold, so the expected
    // values move with the day: with today 2026-03-10, day(-10) is 2026-02-28.
    const auto day = [&today](int offset) { return today.addDays(offset).toString(QStringLiteral("yyyy-MM-dd")); };
    // The letters C, E and M tell the three tables apart in the union and, through order by 1,2,
    // fix the order of the expected lines. %2 occurs twice and both take day(-60). The two lines
    // without signer and date are approvals that are still pending.
    EXPECT_TRUE(lumora::testing::RowsMatch(
        conn(),
        QStringLiteral("select 'E' as T,DWBM as BM,QYLX,SHR,SHRQ from GSP_FirstEnterprise union all "
                       "select 'C',DWBM,QYLX,SHR,SHRQ from GSP_Customer union all "
                       "select 'M',YPBM,null,SHR,SHRQ from GSP_FirstMedicine order by 1,2"),
        {},
        QStringLiteral("T | BM       | QYLX | SHR    | SHRQ\n"
                       "C | 2020001  | 3    | 管理员 | %1\n"
                       "E | 1010001  | 2    | 管理员 | %2\n"
                       "E | 1010002  | 2    | 管理员 | %2\n"
                       "E | 1020001  | 1    |        |\n"
                       "M | 01010001 |      | 管理员 | %3\n"
                       "M | 01010004 |      |        |\n")
            .arg(day(-45), day(-60), day(-50))));
    // Every signature is an employee's, every signing date "yyyy-mm-dd"; the pending ones lack
    // the quality manager's.
    for (const char *table : {"GSP_FirstEnterprise", "GSP_Customer", "GSP_FirstMedicine"}) {
        const QString t = QLatin1String(table);
        QSqlQuery q = conn().query(QStringLiteral("select QZ1,QZ2,QZ3,RQ1,RQ2,RQ3,SHR from ") + t);
        int rows = 0;
        while (q.next()) {
            ++rows;
            // A filled SHR means that the approval is complete, and only then is the third
            // signature required. On a pending record QZ3 must be empty, and its date is not
            // looked at.
            const bool audited = !q.value(6).toString().isEmpty();
            for (int n = 0; n < 3; ++n) {
                // The select puts the names in columns 0 to 2 and their dates in 3 to 5, so n = 1
                // reads QZ2 together with RQ2.
                const QString name = q.value(n).toString(), date = q.value(3 + n).toString();
                if (n == 2 && !audited) {
                    EXPECT_TRUE(name.isEmpty()) << table;
                    continue;
                }
                EXPECT_TRUE(conn().scalar(QStringLiteral("select BM from BM_YG where MC=?"), {name}).isValid())
                    << table << " QZ" << n + 1 << " " << name.toStdString();
                EXPECT_TRUE(QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid()) << table;
            }
        }
        // An empty table would skip the whole loop, so each one must have supplied at least one
        // record.
        EXPECT_GT(rows, 0) << table;
    }
    // Joins partner, certificate and date into one text for each warning. Comparing whole lists
    // then checks the content and also that there is no further row.
    const auto listed = [&](gsp::CertificateView view) {
        QStringList lines;
        for (const QVariantMap &row : gsp::PartnerCertificateWarnings(main(), view, today, 30))
            lines << row.value(QStringLiteral("BM")).toString() + QLatin1Char('|') + row.value(QStringLiteral("ZJLX")).toString()
                         + QLatin1Char('|') + row.value(QStringLiteral("ZJXQ")).toString();
        return lines;
    };
    // The licence due in 20 days falls within the 30 days asked for, and the one that ended 10
    // days ago must show up only in the view of expired ones.
    EXPECT_EQ(listed(gsp::CertificateView::NotExpired),
              QStringList{QStringLiteral("1010001|药品生产/经营许可证|") + day(20)});
    EXPECT_EQ(listed(gsp::CertificateView::Expired), QStringList{QStringLiteral("1010002|工商营业执照|") + day(-10)});
}

TEST_P(DemonstrationSetTest, TheKitsPartsAreInTheHeadOfficesStock)
{
    // At least one kit can be assembled in 01/0101 from the stock the notes received.
    QSqlQuery parts = conn().query(QStringLiteral("select A.YPBM,A.ASS_YPBM,A.ASS_NUM,Y.QY_FLAG from YP_ASS A,BM_YP Y "
                                                  "where Y.BM=A.YPBM order by A.ASS_YPBM"));
    int rows = 0;
    while (parts.next()) {
        ++rows;
        EXPECT_EQ(parts.value(3).toString(), QStringLiteral("T")) << parts.value(0).toString().toStdString();
        // The quantity is summed because a part may lie in several batches: 3 and 4 in stock cover
        // a need of 6. With no stock row the sum is null, which reads as 0 and falls short of any
        // positive need.
        EXPECT_GE(conn().scalar(QStringLiteral("select sum(KYSL) from KC_KCDTB where BMBM=? and CKBM=? and YPBM=?"),
                                {QStringLiteral("01"), QStringLiteral("0101"), parts.value(1)})
                      .toDouble(),
                  parts.value(2).toDouble())
            << parts.value(1).toString().toStdString();
    }
    // Guards the loop against an empty YP_ASS, which would let the checks above pass without
    // running.
    EXPECT_EQ(rows, 2);
}

// A pharmacy's shelf price includes its tax: the set keeps sale prices with tax, so the counter,
// a sales slip and a return charge a taxed drug's retail price and nothing more. Kept without tax
// the same price would be the net amount, the tax on top: each follows the setting.
TEST_P(DemonstrationSetTest, TheCounterTheSlipAndTheReturnChargeTheShelfPrice)
{
    EXPECT_EQ(conn().scalar(QStringLiteral("select SJ_GZFS from GG_XTBL")).toString(), QStringLiteral("DJ_HS"));
    loginAsAdmin();
    core::Session().OperatorDept = QStringLiteral("01");
    core::LoadSystemSettings();
    // The check above reads the stored setting, this one what LoadSystemSettings made of it. It is
    // asserted because the windows below work from the loaded value.
    ASSERT_EQ(core::Settings().SalePriceTrack, QStringLiteral("DJ_HS"));
    sales::RegisterSalesKinds();
    // Turns the counter's sound off before the counter window is created.
    core::FormDM->DefaultIni->WriteBool(QStringLiteral("XSD_POS"), QStringLiteral("Sound"), false);
    // A taxed drug of the head office's stock that no promotion, gift scheme, kit or daily limit touches.
    QSqlQuery q = conn().query(
        QStringLiteral("select Y.BM,Y.LSJ from BM_YP Y where Y.RT>0 and Y.LSJ>0 and Y.QY_FLAG=? and "
                       "(Y.TSFL is null or Y.TSFL<>?) and (Y.KB_FLAG is null or Y.KB_FLAG<>?) and "
                       "exists (select 1 from KC_KCDTB K where K.YPBM=Y.BM and K.BMBM=? and K.KYSL>=2) and "
                       "not exists (select 1 from CXD_MX M where M.YPBM=Y.BM) and "
                       "not exists (select 1 from YP_ZPCX Z where Z.YPBM=Y.BM) order by Y.BM"),
        {QStringLiteral("T"), QStringLiteral("含麻黄碱类复方制剂"), QStringLiteral("T"), QStringLiteral("01")});
    ASSERT_TRUE(q.next());
    const QString drug = q.value(0).toString();
    const double shelf = q.value(1).toDouble();
    // Drug and price are copied out, so the query can be finished before the windows use the same
    // connection.
    q.finish();

    const auto total = [](db::Dataset &header, const char *column) {
        return header.FieldByName(QLatin1String(column)).AsFloat();
    };
    // The windows are created inside the loop, after the setting has changed, so each pass begins
    // with new documents under its own track.
    for (const QString track : {QStringLiteral("DJ_HS"), QStringLiteral("DJ")}) {
        core::Settings().SalePriceTrack = track;
        const bool withTax = track == QLatin1String("DJ_HS");
        // The same shelf price means a gross or a net amount, depending on the track. For 2 units
        // at 10 and a tax of 13 %, DJ_HS gives a total ZHJ of 20 with the tax inside it, while DJ
        // gives a net ZJE of 20 and a ZHJ of 22.60. The rate differs by drug, so the tax itself is
        // only required to be above 0.
        const auto charged = [&](db::Dataset &header, const char *where) {
            SCOPED_TRACE(std::string(where) + " " + track.toStdString());
            if (withTax) {
                EXPECT_DOUBLE_EQ(total(header, "ZHJ"), 2 * shelf);
                EXPECT_GT(total(header, "ZSE"), 0);
            } else {
                EXPECT_DOUBLE_EQ(total(header, "ZJE"), 2 * shelf);
                EXPECT_GT(total(header, "ZHJ"), 2 * shelf);
            }
        };
        lumora::testing::ScriptedResponder responder;
        {
            retail::TFormXS_XSD_POS counter;
            counter.show();
            // The first text enters the drug by its code, the second brings its quantity to 2,
            // which the totals below count on.
            for (const QString &text : {drug, QStringLiteral("+2")}) {
                counter.Edit_Codebar->setText(text);
                counter.Edit_CodebarKeyPress();
            }
            charged(counter.Slip().header(), "counter");
            if (withTax)
                EXPECT_EQ(counter.DBEdit_ZHJ->text(), QString::number(2 * shelf, 'f', 2));
            // The slip was never saved, so closing the counter asks first. The answer Yes drops
            // it, and the stock stays as it was for the windows that follow.
            responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), ui::Answer::Yes);
            counter.reject();
        }
        {
            sales::TFormXS_XSD slip;
            slip.tbADDClick();
            ASSERT_TRUE(slip.HeaderOpen());
            type(slip.SQL_MX, "YPBM", drug);
            // The quantity is 2 in all three windows, so that one expectation of twice the shelf
            // price serves them all.
            type(slip.SQL_MX, "XS", QStringLiteral("2"));
            charged(slip.SQL_ZB, "sales slip");
        }
        {
            sales::TFormXS_THD back;
            back.tbADDClick();
            ASSERT_TRUE(back.AddReturnLine(drug, 1));
            type(back.SQL_MX, "XS", QStringLiteral("2"));
            charged(back.SQL_ZB, "sales return");
        }
    }
}

TEST_P(DemonstrationSetTest, OneAssetPerMethodDepreciatesFromThisMonth)
{
    namespace fa = accounting::assets;
    EXPECT_EQ(count(QStringLiteral("select count(distinct DepMode) from FA_Info")), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Type where QY_FLAG='T'")), 4);
    const QDate today = core::Session().CurrentRQ;
    // Two entries are expected although three methods occur in FA_Info. The run writes them to
    // FA_Depreciation, where the next check looks for the amount.
    EXPECT_EQ(fa::GenerateDepreciation(main(), fa::PeriodText(today.year(), today.month()), today, true), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation where CurDepValue=190")), 1);
}

// Posts the vouchers, closes the month and then reads the sheet. The order matters: closing
// carries the result of the posted vouchers over, and without that step income and expenses would
// still stand outside the two sides of the sheet.
TEST_P(DemonstrationSetTest, TheBalanceSheetBalancesOverTheVouchersOfAClosedMonth)
{
    core::Session().OperatorCode = QStringLiteral("0000");
    core::Session().OperatorName = QStringLiteral("管理员");
    const accounting::BusinessAccounts accounts = accounting::BusinessAccounts::read(main());
    for (const accounting::VoucherKind &kind : accounting::VoucherKinds(main()))
        ASSERT_EQ(accounting::GenerateKind(main(),
                                           {core::Session().CurrentRQ, QStringLiteral("0000"), QStringLiteral("管理员"), accounts},
                                           kind.code, kind.name)
                      .failure,
                  QString());
    const accounting::PeriodRow period = accounting::ReadPeriodRow(main());
    accounting::CloseMonth(main(), period, {QStringLiteral("记"), QStringLiteral("结转损益"), QStringLiteral("0000"),
                                            QStringLiteral("管理员")});
    // The first of the next month less one day is the last day of this one, whatever its length:
    // for February 2026 that is 2026-03-01 less one, 2026-02-28.
    const QDate monthEnd = QDate(period.year, period.month, 1).addMonths(1).addDays(-1);
    const QList<accounting::SheetRowValues> sheet = accounting::BalanceSheet(main(), monthEnd);
    // Rows are in ID order; the two totals are found by their captions.
    const int assets = count(QStringLiteral("select count(*) from GG_ZCFZB where ID<(select ID from GG_ZCFZB where KMMC1=?)"),
                             {QStringLiteral("资产合计")});
    // The number of rows with a smaller ID is the zero-based index of the caption's row: with five
    // rows before it the total is sheet[5]. The two captions stand in different columns, so each
    // side has an index of its own.
    const int sources = count(QStringLiteral("select count(*) from GG_ZCFZB where ID<(select ID from GG_ZCFZB where KMMC2=?)"),
                              {QStringLiteral("负债及所有者权益合计")});
    // Both indexes are checked before they are used, since subscripting a QList past its end is
    // undefined.
    ASSERT_LT(assets, sheet.size());
    ASSERT_LT(sources, sheet.size());
    // A cell can be without a figure, and value_or reads such a cell as 0. The closing balances
    // are compared here and the opening ones on the next line.
    EXPECT_NEAR(sheet[assets].left.balance.value_or(0), sheet[sources].right.balance.value_or(0), 0.005);
    EXPECT_NEAR(sheet[assets].left.opening.value_or(0), sheet[sources].right.opening.value_or(0), 0.005);
    // Every level-1 account of the two sides that the vouchers touch is listed on a line.
    QStringList listed;
    // A layout cell names its accounts as a comma-separated list, so 1001,1002 yields two codes.
    // Skipping empty parts keeps cells without accounts from adding an empty code.
    for (const accounting::SheetLayoutRow &row : accounting::ReadSheetLayout(main()))
        listed << row.left.codes.split(QLatin1Char(','), Qt::SkipEmptyParts)
               << row.right.codes.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Only codes beginning with 1 to 4 are asked for. Those beginning with 5, such as 5003 for
    // 营业费用, are expenses and belong to the profit statement.
    QSqlQuery q = conn().query(QStringLiteral("select distinct KM1BM from JZPZ_MX where substr(KM1BM,1,1) in ('1','2','3','4')"));
    while (q.next())
        EXPECT_TRUE(listed.contains(q.value(0).toString().trimmed())) << q.value(0).toString().toStdString();
}

// Supplies the engines as the parameter of the tests above; without an instantiation a TEST_P has
// no cases to run.
LUMORA_INSTANTIATE_ENGINES(DemonstrationSetTest);

} // namespace
} // namespace lumora::app
