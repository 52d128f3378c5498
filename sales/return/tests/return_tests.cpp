/*
 * Tests the sales return below the form, on a DocumentEngine whose datasets are filled by hand and
 * then saved, audited, cancelled or deleted. Most tests call saveReturn, which builds a new
 * document and leaves its number in m_number, then act through ret() and compare the stored
 * header, stock rows and customer figures with hand-worked amounts. The sale side comes from the
 * slip fixture, so returns and sales can meet on one stock row. The final test goes through the
 * form to lay out the printed document.
 */
#include "sales/slip/tests/slip_fixture.h"

#include "core/dm.h"
#include "core/session/session.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "platform/sys/secrets.h"
#include "sales/return/return_form.h"
#include "sales/return/return_hooks.h"
#include "testing/books.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <barrier>
#include <thread>
#include <vector>

using namespace lumora;
using namespace lumora::sales;
using namespace lumora::documents;
using lumora::sales::testing::SlipLine;
using lumora::sales::testing::SlipPayment;
using lumora::sales::testing::Stock;

namespace {

// One return line as a test describes it; a default line is 5 units of Y1 for 20 at cost 3 into
// batch P9. Tests name only what differs, and C++ requires those names in the order of
// declaration.
struct ReturnLine
{
    QString drug = QStringLiteral("Y1");
    double quantity = 5;
    // This is the amount of the whole line. saveReturn divides it by the quantity for the unit
    // price, so the default line costs 20 / 5 = 4 a unit.
    double amount = 20;
    double cost = 3;
    QString batch = QStringLiteral("P9");
    QString cb = QStringLiteral("A");
    QString warehouse = QStringLiteral("0101");
    QString points = QStringLiteral("T");
    QString rule = {};
};

class ReturnTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Taken before any test changes the points rates, so that TearDown can restore them for
        // whatever runs next in the process.
        m_settings = core::Settings();
        // CB_FLAG N marks Y2 as not costed. Lines of Y2 have to be given cb N as well, because
        // saveReturn copies the flag from the ReturnLine and not from the drug.
        insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", "创可贴"}, {"CB_FLAG", "N"}, {"QY_FLAG", "T"}});
        method("C8", "积分兑现", kPointsToCash);
        m_return = std::make_unique<DocumentEngine>(*FindDocumentKind(kSalesReturnKind), main());
    }

    void TearDown() override
    {
        // The engine was built on main(), so it is destroyed before the base fixture takes its
        // data down.
        m_return.reset();
        if (!IsSkipped())
            core::Settings() = m_settings;
        SlipTest::TearDown();
    }

    // A new return on the engine's datasets as the form leaves them, and its save.
    Outcome saveReturn(const QList<ReturnLine> &returnLines, const QString &customer = QStringLiteral("C01"),
                       const QList<SlipPayment> &payments = {}, const QVariantMap &extra = {})
    {
        // Each call starts a new document and replaces m_number. A test that returns to an earlier
        // document has to keep its number first, as the cancel after resale does.
        m_number = core::NewDocumentNumber(kSalesReturnKind);
        ret().open(m_number);
        ret().create(m_number);
        db::Dataset &h = ret().header();
        // XJS stays 0 unless extra sets it, even when payments are given. A test that pays
        // something back now therefore passes both the payment row and XJS.
        QVariantMap values{{"DWBM", customer}, {"DWMC", customer}, {"BMBM", "01"}, {"BMMC", "总部"},
                           {"JBRBM", "0000"},  {"JBRMC", "管理员"}, {"JSFSBM", payments.isEmpty() ? QStringLiteral("C0") : payments.first().method},
                           {"RQ", QDateTime(QDate(2026, 12, 22), QTime(9, 15))}, {"FKQX", 30}, {"FS", 1},
                           {"LX", "批发"}, {"TJE", 0}, {"XJS", 0}};
        // A value in extra replaces the default of the same name, and that is also how a refusal
        // case blanks a required field.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            h.FieldByName(it.key()).SetValue(it.value());
        // The header is posted before the first line is appended, and each line is posted before
        // the next one begins.
        h.Post();
        for (const ReturnLine &r : returnLines) {
            ret().lines().Append();
            ret().numberNewLine(100);
            const QVariantMap line{
                {"YPBM", r.drug}, {"YPMC", "阿莫西林胶囊"}, {"SCPH", r.batch}, {"CB", r.cb}, {"YXQX", 730},
                {"YXQZ", QDateTime(QDate(2028, 6, 30), QTime(0, 0))}, {"SCRQ", QDateTime(QDate(2026, 6, 30), QTime(0, 0))},
                {"XS", r.quantity}, {"SL", r.quantity}, {"ZK", 100}, {"DJ", r.amount / r.quantity},
                {"JE", r.amount}, {"RT", 0}, {"SE", 0}, {"HJ", r.amount}, {"CBJJ", r.cost}, {"CKBM", r.warehouse},
                {"CKMC", r.warehouse.isEmpty() ? QString() : QStringLiteral("主仓库")}, {"ZP", "F"}, {"DZ", "T"},
                {"JF", r.points}, {"JG", "F"}, {"JFGZ", r.rule}};
            for (auto it = line.cbegin(); it != line.cend(); ++it)
                ret().lines().FieldByName(it.key()).SetValue(it.value());
            ret().lines().Post();
        }
        int xh = 0;
        // Without payments one row for C0 is still written, matching the JSFSBM set in the header
        // above.
        for (const SlipPayment &p : payments.isEmpty() ? QList<SlipPayment>{{QStringLiteral("C0")}} : payments) {
            ret().settlement().Append();
            const QVariantMap row{{"ID", m_number}, {"XH", ++xh}, {"BM", p.method}, {"MC", p.method},
                                  {"LX", p.kind},   {"JSJE", p.amount}};
            for (auto it = row.cbegin(); it != row.cend(); ++it)
                ret().settlement().FieldByName(it.key()).SetValue(it.value());
            ret().settlement().Post();
        }
        // The outcome is returned unchecked, since some tests expect the save to be refused.
        return ret().save(SaveMode::Button);
    }

    QString stored(const char *column)
    {
        return text(QStringLiteral("select %1 from XTD_ZB where ID=?").arg(QLatin1String(column)), {m_number});
    }

    Stock stockOf(const QString &batch) { return stock(batch); }

    DocumentEngine &ret() { return *m_return; }
    QString m_number;

private:
    std::unique_ptr<DocumentEngine> m_return;
    core::SettingsVars m_settings;
};

// Checks the stored totals of one costed and one not-costed line, then the points figures that the
// header does not show separately.
TEST_P(ReturnTest, TotalsCostsMarginsAndAmountsFollowTheLines)
{
    ASSERT_TRUE(saveReturn({ReturnLine{.quantity = 4, .amount = 80, .cost = 3, .rule = QStringLiteral("2-5")},
                            ReturnLine{.drug = QStringLiteral("Y2"), .quantity = 1, .amount = 20, .cost = 7,
                                       .batch = {}, .cb = QStringLiteral("N"), .warehouse = {}}},
                           QStringLiteral("C01"), {}, {{"TJE", 10}, {"XJS", 30}})
                    .done());
    // 100 − 10 due, 30 paid now, 60 owed.
    EXPECT_DOUBLE_EQ(stored("ZHJ").toDouble(), 100);
    EXPECT_DOUBLE_EQ(stored("YJS").toDouble(), 90);
    EXPECT_DOUBLE_EQ(stored("WJS").toDouble(), 60);
    EXPECT_DOUBLE_EQ(stored("EJS").toDouble(), 30);
    // Only the costed line counts: 4 × 3 = 12. The margin is 100 − 12 = 88, so the 10 taken off
    // the amount due does not lower it.
    EXPECT_DOUBLE_EQ(stored("ZCB").toDouble(), 12);
    EXPECT_DOUBLE_EQ(stored("ZML").toDouble(), 88);
    // The due date is the document's date, 2026-12-22, plus the 30 days in FKQX.
    EXPECT_EQ(stored("FKQZ").left(10), QStringLiteral("2027-01-21"));
    // The not-costed line: no cost, its whole amount is margin.
    QSqlQuery q = conn().query(QStringLiteral("select CBJJ,XSCB,XSML from XTD_MX where ID=? and YPBM='Y2'"), {m_number});
    ASSERT_TRUE(q.next());
    // The line was entered with a cost of 7, and the save must have cleared it to null.
    EXPECT_TRUE(q.value(0).isNull());
    EXPECT_TRUE(q.value(1).isNull());
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 20);

    // The totals alone: 4 units under "2-5" give 20 extra, the line without a rule its amount.
    const ReturnTotals t = RecalcReturnTotals(ret().header(), ret().lines());
    // The first line's 80 is not in the base. A line with a rule earns by the rule alone, so only
    // the other line's 20 counts as an amount.
    EXPECT_DOUBLE_EQ(t.extraPoints, 20);
    EXPECT_DOUBLE_EQ(t.pointsBase, 20);
}

TEST_P(ReturnTest, SaveRefusalsLeaveNothingStored)
{
    // Each row breaks one rule, apart from the first, which breaks two to show which message wins.
    // The row with XJS 25 fails because the default line makes only 20 due.
    const struct
    {
        QList<ReturnLine> lines;
        QString customer;
        QList<SlipPayment> payments;
        QVariantMap extra;
        QString refusal;
    } cases[] = {
        // Warehouse and batch both missing: the last one found is named.
        {{ReturnLine{.batch = {}, .warehouse = {}}}, QStringLiteral("C01"), {}, {},
         QStringLiteral("当前行的[生产批号]还没有填写呢！")},
        {{ReturnLine{.warehouse = {}}}, QStringLiteral("C01"), {}, {}, QStringLiteral("当前行的[仓库]还没有填写呢！")},
        {{ReturnLine{.quantity = 0, .amount = 0}}, QStringLiteral("C01"), {}, {},
         QStringLiteral("当前行的[数量]还没有填写呢！")},
        {{ReturnLine{}}, QStringLiteral("C01"), {}, {{"XJS", 25}}, QStringLiteral("[本次现付]不能大于[应付]！")},
        {{ReturnLine{}}, QStringLiteral("C01"), {}, {{"JBRBM", ""}}, QStringLiteral("请先填写[业务员]！")},
        {{ReturnLine{}}, QStringLiteral("C01"), {{QStringLiteral("C2"), kStoredValue, 5}}, {},
         QStringLiteral("普通客户不能使用[储值卡]结算方式！")},
        {{ReturnLine{}}, QStringLiteral("C01"), {{QStringLiteral("C0"), kCash, 0}, {QStringLiteral("C8"), kPointsToCash, 5}}, {},
         QStringLiteral("普通客户不能使用[积分兑现金]结算方式！")},
        {{}, QStringLiteral("C01"), {}, {}, QStringLiteral("还没有填写药品明细呢！")},
    };
    for (const auto &c : cases) {
        // Every case runs under a new number. The counts after the loop cover all of them, so one
        // refusal that had stored a header or a line would show there.
        const Outcome o = saveReturn(c.lines, c.customer, c.payments, c.extra);
        EXPECT_EQ(o.text, c.refusal);
        EXPECT_FALSE(o.done());
    }
    EXPECT_EQ(number(QStringLiteral("select count(*) from XTD_ZB")), 0);
    EXPECT_EQ(number(QStringLiteral("select count(*) from XTD_MX")), 0);

    // Points paid back need their rate.
    core::Settings().PointsPerYuan = 0;
    EXPECT_EQ(saveReturn({ReturnLine{}}, QStringLiteral("M01"), {{QStringLiteral("C8"), kPointsToCash, 5}}).text,
              QStringLiteral("系统中没有设置积分兑现金的比例，不能使用[积分兑现金]结算方式！"));
}

TEST_P(ReturnTest, PointsOfAMemberReturnAndOfPointsPaidBack)
{
    // One point for each 10 yuan, so 100 gives 10 points. PointsPerYuan works the other way, as
    // the number of points that stand for one yuan paid back.
    core::Settings().YuanPerPoint = 10;
    core::Settings().PointsDecimals = 0;
    core::Settings().PointsPerYuan = 100;
    const struct
    {
        QString customer;
        QString doubled;
        double points; // BCJF as stored (none reads 0)
    } cases[] = {
        {QStringLiteral("M01"), QStringLiteral("F"), 10},
        {QStringLiteral("M01"), QStringLiteral("T"), 20},
        {QStringLiteral("C01"), QStringLiteral("F"), 0},
    };
    for (const auto &c : cases) {
        // SB_FLAG is written before the save because the points are fixed in the stored header at
        // that time. C01 is no member and gets none.
        main().execute(QStringLiteral("update BM_WLDW set SB_FLAG=? where BM=?"), {c.doubled, c.customer});
        ASSERT_TRUE(saveReturn({ReturnLine{.amount = 100}}, c.customer).done());
        EXPECT_DOUBLE_EQ(stored("BCJF").toDouble(), c.points)
            << c.customer.toStdString() << c.doubled.toStdString();
    }
    // The second case left M01 doubled or not depending on the order of the rows, so the flag is
    // cleared before the next calculation.
    main().execute(QStringLiteral("update BM_WLDW set SB_FLAG='F'"));
    // 5.00 paid back in points at 100 a yuan; the points then earned are of the rest.
    ASSERT_TRUE(saveReturn({ReturnLine{.amount = 100}}, QStringLiteral("M01"),
                           {{QStringLiteral("C8"), kPointsToCash, 5}}, {{"XJS", 5}})
                    .done());
    // 5 × 100 = 500 points are recorded both on the settlement row and in the header.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select DXJF from XTD_JS where ID=?"), {m_number}), 500);
    EXPECT_DOUBLE_EQ(stored("DXJF").toDouble(), 500);
    EXPECT_DOUBLE_EQ(stored("BCJF").toDouble(), 10); // (100 − 5) / 10, no decimals
}

// A member's taxed sale with an amount-off gift line, returned whole: the return takes back what
// the sale earned, and the member's figures are where they started.
TEST_P(ReturnTest, ASaleReturnedWholeTakesBackExactlyThePointsItEarned)
{
    // One yuan a point and two decimals, so a difference of a fraction between sale and return
    // could not be lost in rounding.
    core::Settings().YuanPerPoint = 1;
    core::Settings().PointsDecimals = 2;
    // 10 at 10.00 with 13% tax; the scheme's gift line takes 10.00 off.
    const QString sale = saveSlip(
        {SlipLine{.quantity = 10, .price = 10, .columns = {{"DJ_HS", 11.3}, {"RT", 13}, {"SE", 13}, {"HJ", 113}}},
         SlipLine{.quantity = 0, .price = 0, .gift = QStringLiteral("T"), .columns = {{"JE", -10}, {"HJ", -10}}}},
        QStringLiteral("M01"), {{QStringLiteral("C0"), kCash, 103}});
    ASSERT_TRUE(audit().done());
    // Points are earned on the amounts without tax, 100 − 10 = 90, although 103 was paid. The
    // return has to reach the same 90 from its own lines.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select BCJF from XSD_ZB where ID=?"), {sale}), 90);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJJF"), 90);

    // The return is built by hand because saveReturn writes lines without tax and without gifts,
    // and both matter here.
    m_number = core::NewDocumentNumber(kSalesReturnKind);
    ret().open(m_number);
    ret().create(m_number);
    const QVariantMap values{{"DWBM", "M01"}, {"DWMC", "张三"}, {"BMBM", "01"}, {"BMMC", "总部"}, {"JBRBM", "0000"},
                             {"JBRMC", "管理员"}, {"JSFSBM", "C0"}, {"FS", 1}, {"TJE", 0}, {"XJS", 103}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ret().header().FieldByName(it.key()).SetValue(it.value());
    ret().header().Post();
    // Ordered by XH so that the lines are numbered in the return as they were in the sale.
    QSqlQuery sold = conn().query(QStringLiteral("select * from XSD_MX where ID=? order by XH"), {sale});
    while (sold.next()) {
        ret().lines().Append();
        ret().numberNewLine(100);
        // The names are the same in both detail tables, so a column is copied by name. Tax, gift
        // flag and points flag must all come across, or the points would be worked out
        // differently.
        for (const char *column : {"YPBM", "YPMC", "SCPH", "YXQX", "YXQZ", "XS", "SL", "YJ", "ZK", "DJ", "DJ_HS", "JE",
                                   "RT", "SE", "HJ", "CBJJ", "ZP", "DZ", "JF", "CB", "JFGZ", "CKBM", "CKMC"})
            ret().lines().FieldByName(QLatin1String(column)).SetValue(sold.value(QLatin1String(column)));
        ret().lines().Post();
    }
    ret().settlement().Append();
    const QVariantMap row{{"ID", m_number}, {"XH", 1}, {"BM", "C0"}, {"MC", "现金"}, {"LX", kCash}, {"JSJE", 103}};
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        ret().settlement().FieldByName(it.key()).SetValue(it.value());
    ret().settlement().Post();
    ASSERT_TRUE(ret().save(SaveMode::Button).done());
    EXPECT_DOUBLE_EQ(stored("BCJF").toDouble(), 90);
    const Outcome audited = ret().audit(PostingInput::fromSession());
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();
    // The member started at zero and the return paid back all 103 at once, so both balances must
    // be zero along with the purchase and points figures.
    for (const char *figure : {"LJJF", "SYJF", "LJXF", "DXJF", "YINSYE", "YINFYE"})
        EXPECT_DOUBLE_EQ(partnerFigure("M01", figure), 0) << figure;
}

TEST_P(ReturnTest, AuditIntoAnEmptyKeyAndCancelAfterResaleRefused)
{
    // Taken before the first posting and handed to CheckBooks at the end, so that what the fixture
    // seeded is not blamed on the postings tested here.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    ASSERT_TRUE(saveReturn({ReturnLine{}}).done());
    // m_number is overwritten by the next saveReturn, so the number of this return is kept aside.
    const QString returned = m_number;
    ASSERT_TRUE(ret().audit(PostingInput::fromSession()).done());
    EXPECT_EQ(stored("SH"), QStringLiteral("T"));
    EXPECT_EQ(stored("SHR"), QStringLiteral("管理员"));
    // Batch P9 had no stock before, so the audit has to create the row. Besides quantity and value
    // it must carry over the dates and the warehouse name, with the return's own date as the date
    // of entry.
    QSqlQuery q = conn().query(QStringLiteral("select KCSL,KYSL,KCJE,CBJJ,RKRQ,SCRQ,YXQZ,CKMC from KC_KCDTB "
                                              "where BMBM='01' and CKBM='0101' and YPBM='Y1' and SCPH='P9'"));
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(q.value(0).toDouble(), 5);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 5);
    EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 15); // at the line's cost, not its amount
    EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 3);
    EXPECT_EQ(q.value(4).toDateTime().date(), QDate(2026, 12, 22));
    EXPECT_EQ(q.value(5).toDateTime().date(), QDate(2026, 6, 30));
    EXPECT_EQ(q.value(6).toDateTime().date(), QDate(2028, 6, 30));
    EXPECT_EQ(q.value(7).toString(), QStringLiteral("主仓库"));
    // The result is released before more is posted; on SQLite an unfinished read can hold a lock
    // that gets in the way of a write.
    q.finish();
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINFYE"), 20);

    // 3 of the 5 sold again: the cancel would leave −3 and is refused naming the 2 available.
    saveSlip({SlipLine{.quantity = 3, .price = 5, .batch = QStringLiteral("P9"), .cost = 3}});
    ASSERT_TRUE(audit().done());
    // The return is opened again so that the cancel works on its current state after the slip was
    // posted.
    ret().open(returned);
    const Outcome cancelled = ret().cancel(PostingInput::fromSession());
    EXPECT_EQ(cancelled.text, QStringLiteral("取消审核后，当前行药品的可用库存数量(2)将为负数！"));
    EXPECT_EQ(text(QStringLiteral("select SH from XTD_ZB where ID=?"), {returned}), QStringLiteral("T"));
    // The refused cancel must leave the stock at 5 − 3 = 2 and the return audited.
    EXPECT_DOUBLE_EQ(stockOf(QStringLiteral("P9")).kysl, 2);
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINFYE"), 20);

    // Nothing resold: the cancel puts stock and balance back.
    ASSERT_TRUE(saveReturn({ReturnLine{.quantity = 2, .amount = 8, .cost = 3, .batch = QStringLiteral("P8")}}).done());
    ASSERT_TRUE(ret().audit(PostingInput::fromSession()).done());
    // 20 from the first return and 8 from this one. Only the 8 may go again with the cancel.
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINFYE"), 28);
    ASSERT_TRUE(ret().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(stored("SH"), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stockOf(QStringLiteral("P8")).kcsl, 0);
    EXPECT_DOUBLE_EQ(stockOf(QStringLiteral("P8")).kcje, 0);
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINFYE"), 20);
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));
}

TEST_P(ReturnTest, ANotCostedLineLeavesStockAloneAndAMemberIsTakenBack)
{
    // The member starts with figures above zero, so that taking 20 back gives 80 and 30 and the
    // cancel can be seen to restore 100 and 50.
    main().execute(QStringLiteral("update BM_WLDW set LJXF=100,LJJF=50,SYJF=50 where BM='M01'"));
    core::Settings().YuanPerPoint = 1;
    ASSERT_TRUE(saveReturn({ReturnLine{.drug = QStringLiteral("Y2"), .quantity = 1, .amount = 20, .cost = 0,
                                       .batch = {}, .cb = QStringLiteral("N"), .warehouse = {}}},
                           QStringLiteral("M01"))
                    .done());
    // Counting the rows before and after shows that no stock row of any drug was added, not only
    // none for Y2.
    const double rows = number(QStringLiteral("select count(*) from KC_KCDTB"));
    ASSERT_TRUE(ret().audit(PostingInput::fromSession()).done());
    EXPECT_EQ(number(QStringLiteral("select count(*) from KC_KCDTB")), rows);
    EXPECT_EQ(number(QStringLiteral("select count(*) from KC_KCDTB where YPBM='Y2'")), 0);
    // The return reverses the sale it stands for: purchases and points go down.
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJXF"), 80);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJJF"), 30);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "YINFYE"), 20);
    ASSERT_TRUE(ret().cancel(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJXF"), 100);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJJF"), 50);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "YINFYE"), 0);
}

// The first line is posted last; when it (or what follows it) fails, nothing of the action stays.
TEST_P(ReturnTest, AFailingFirstLineOrMemberPostingRollsTheWholeActionBack)
{
    // Two batches are used so that one line can fail while the other has already been posted in
    // the same transaction.
    ASSERT_TRUE(saveReturn({ReturnLine{.batch = QStringLiteral("P7")}, ReturnLine{.batch = QStringLiteral("P8")}}).done());
    insert(QStringLiteral("JG_JGDTB"), {{"DJLX", "XTD"}, {"DJID", m_number}, {"UID", "U1"}, {"CODE", "81234567890123456789"}, {"ZT", 1},
                                        {"SH", "F"}});
    ASSERT_TRUE(ret().audit(PostingInput::fromSession()).done());
    EXPECT_EQ(text(QStringLiteral("select SH from JG_JGDTB where DJID=?"), {m_number}), QStringLiteral("T"));
    // The first line's batch is sold out elsewhere: its cancel, posted after the second line's, fails.
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=0 where SCPH='P7'"));
    EXPECT_EQ(ret().cancel(PostingInput::fromSession()).text, QStringLiteral("取消审核后，当前行药品的可用库存数量(0)将为负数！"));
    // The second line's cancel had already been posted when the first one failed. Finding 5 units
    // worth 5 × 3 = 15 still there proves that it was rolled back, and the supervision code must
    // stay audited too.
    EXPECT_DOUBLE_EQ(stockOf(QStringLiteral("P8")).kcsl, 5);
    EXPECT_DOUBLE_EQ(stockOf(QStringLiteral("P8")).kcje, 15);
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINFYE"), 40);
    EXPECT_EQ(stored("SH"), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select SH from JG_JGDTB where DJID=?"), {m_number}), QStringLiteral("T"));

    // A member whose points paid back would leave a negative remainder: every line was posted,
    // then the member refuses, and the audit leaves nothing behind.
    core::Settings().YuanPerPoint = 1;
    core::Settings().PointsPerYuan = 1;
    main().execute(QStringLiteral("update BM_WLDW set LJXF=0,LJJF=0,DXJF=0,SYJF=0 where BM='M01'"));
    ASSERT_TRUE(saveReturn({ReturnLine{.batch = QStringLiteral("P6")}, ReturnLine{.batch = QStringLiteral("P5")}},
                           QStringLiteral("M01"), {{QStringLiteral("C8"), kPointsToCash, 5}}, {{"XJS", 5}})
                    .done());
    // Two lines of 20 less the 5 paid back in points, at one yuan a point, give 35 points to take
    // back from a member who has none.
    EXPECT_DOUBLE_EQ(stored("BCJF").toDouble(), 35);
    EXPECT_TRUE(ret().audit(PostingInput::fromSession()).text.endsWith(QStringLiteral("没有足够的[剩余积分]兑现！")));
    EXPECT_EQ(stored("SH"), QStringLiteral("F"));
    // The test counts rows with stock and not rows as such, so an empty row for either batch would
    // not matter.
    EXPECT_EQ(number(QStringLiteral("select count(*) from KC_KCDTB where SCPH in ('P5','P6') and KCSL<>0")), 0);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "YINFYE"), 0);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJJF"), 0);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJXF"), 0);
}

TEST_P(ReturnTest, ReviewModeAcceptanceAndTheCardCheck)
{
    ASSERT_TRUE(saveReturn({ReturnLine{}}).done());
    // Review mode makes the audit demand the acceptance fields. With two of the three filled, the
    // message has to name the one left out.
    ret().setReviewMode(true);
    ret().lines().Edit();
    for (const char *column : {"ZLZK", "BZQK"})
        ret().lines().FieldByName(QLatin1String(column)).SetAsString(QStringLiteral("合格"));
    ret().lines().Post();
    EXPECT_EQ(ret().audit(PostingInput::fromSession()).text, QStringLiteral("当前行的[验收结论]还没有填写呢！"));
    ret().lines().Edit();
    ret().lines().FieldByName(QStringLiteral("YSJL")).SetAsString(QStringLiteral("合格"));
    ret().lines().Post();
    EXPECT_TRUE(ret().audit(PostingInput::fromSession()).done());
    // Switched off again because the next return is saved and checked on the same engine.
    ret().setReviewMode(false);

    // Stored value paid back: the member's card is checked before the audit.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K1"}, {"KHBM", "M01"}, {"STATE", "在用"},
                                       {"YXQZ", QDateTime(QDate(2030, 1, 1), QTime(0, 0))},
                                       {"MM", sys::hashPassword(QStringLiteral("123"))}});
    ASSERT_TRUE(saveReturn({ReturnLine{}}, QStringLiteral("M01"), {{QStringLiteral("C2"), kStoredValue, 20}},
                           {{"JSFSBM", "C2"}, {"XJS", 20}})
                    .done());
    EXPECT_DOUBLE_EQ(stored("CZJE").toDouble(), 20);
    // The check returns steps for the caller to carry out and does not ask for the password
    // itself. The date is passed in, so the same card can be tried before and after its last day.
    const QList<PreAuditStep> steps =
        MemberCardChecks(main(), ret().header(), QString(), QDate(2026, 12, 22));
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.first().kind, PreAuditStep::Kind::CardPassword);
    EXPECT_FALSE(CardPasswordMatches(main(), steps.first().card, QStringLiteral("124")));
    EXPECT_TRUE(CardPasswordMatches(main(), steps.first().card, QStringLiteral("123")));
    // An expired card refuses.
    EXPECT_EQ(MemberCardChecks(main(), ret().header(), QString(), QDate(2030, 1, 2)).first().text,
              QStringLiteral("该会员卡号已过期！\r\r有效期至：2030-01-01"));
}

TEST_P(ReturnTest, DeleteRefusedWhenAuditedAndKeepsTheInsuranceRecord)
{
    // Deleting is refused only while the return is audited; once cancelled it may go. Its
    // supervision codes go with it, while the insurance record of the same document must stay.
    ASSERT_TRUE(saveReturn({ReturnLine{}}).done());
    insert(QStringLiteral("JG_JGDTB"), {{"DJLX", "XTD"}, {"DJID", m_number}, {"UID", "U1"}, {"CODE", "81234567890123456789"}, {"ZT", 1},
                                        {"SH", "F"}});
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XTD"}, {"DJID", m_number}});
    ASSERT_TRUE(ret().audit(PostingInput::fromSession()).done());
    EXPECT_EQ(ret().checkDelete().text, QStringLiteral("该单已审核通过，不能删除！"));
    ASSERT_TRUE(ret().cancel(PostingInput::fromSession()).done());
    ASSERT_TRUE(ret().checkDelete().done());
    ASSERT_TRUE(ret().remove().done());
    for (const char *table : {"XTD_ZB", "XTD_MX", "XTD_JS"})
        EXPECT_EQ(number(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)), {m_number}), 0)
            << table;
    EXPECT_EQ(number(QStringLiteral("select count(*) from JG_JGDTB where DJLX='XTD' and DJID=?"), {m_number}), 0);
    EXPECT_EQ(number(QStringLiteral("select count(*) from YB_JSXX where DJLX='XTD' and DJID=?"), {m_number}), 1);
}

// Two offices on their own connections at the same moment.
TEST_P(ReturnTest, AReturnAuditedTwicePostsOnceAndAReturnAndASlipOnOneRowBothLand)
{
    if (engine() != db::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    const db::ConnectionParams params = accountSet().params();
    // Audits the given documents at the same moment, one thread and one database connection for
    // each, and returns their outcomes as a sorted list. Which thread wins is not known in
    // advance, so sorting keeps the comparison stable.
    auto race = [&](const QList<QPair<QString, QString>> &documents) {
        // Sized before the threads start, so each thread writes to its own element and needs no
        // lock.
        std::vector<Outcome> outcomes(documents.size());
        std::barrier start(documents.size());
        std::vector<std::thread> offices;
        for (int n = 0; n < documents.size(); ++n)
            offices.emplace_back([&, n] {
                // Qt allows a connection to be used only in the thread that opened it, so it is
                // opened here. It is declared before the document and therefore outlives it.
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                DocumentEngine document(*FindDocumentKind(documents[n].first), *own);
                document.open(documents[n].second);
                // Every document has been opened, and so read as not yet audited, before any
                // thread goes on. Without the barrier the second could simply load the state the
                // first had stored.
                start.arrive_and_wait();
                outcomes[n] = document.post(AuditDirection::Audit, PostingInput::fromSession());
            });
        // All threads are joined before the outcomes are read and before the variables they hold
        // by reference go away.
        for (std::thread &t : offices)
            t.join();
        QStringList out;
        for (const Outcome &o : outcomes)
            out << (o.done() ? QStringLiteral("done") : o.text);
        out.sort();
        return out;
    };

    ASSERT_TRUE(saveReturn({ReturnLine{}}).done());
    EXPECT_EQ(race({{kSalesReturnKind, m_number}, {kSalesReturnKind, m_number}}),
              (QStringList{QStringLiteral("done"), kStateChangedMessage}));
    // Posted once, the default line gives 5 units and a balance of 20; posted twice it would give
    // 10 and 40.
    EXPECT_DOUBLE_EQ(stockOf(QStringLiteral("P9")).kcsl, 5);
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINFYE"), 20);

    // 4 back into P1 (10 at 2.00) while 3 leave it: both land on the one row.
    ASSERT_TRUE(saveReturn({ReturnLine{.quantity = 4, .amount = 20, .cost = 2, .batch = QStringLiteral("P1")}}).done());
    const QString slip = saveSlip({SlipLine{}});
    EXPECT_EQ(race({{kSalesReturnKind, m_number}, {kSalesSlipKind, slip}}),
              (QStringList{QStringLiteral("done"), QStringLiteral("done")}));
    // 10 + 4 − 3 = 11 units, worth 20 + 8 − 6 = 22 at cost 2. If one audit overwrote the other,
    // the row would show 14 or 7.
    const Stock p1 = stockOf(QStringLiteral("P1"));
    EXPECT_DOUBLE_EQ(p1.kcsl, 11);
    EXPECT_DOUBLE_EQ(p1.kysl, 11);
    EXPECT_DOUBLE_EQ(p1.kcje, 22);
}

TEST_P(ReturnTest, TheShippedTemplateLaysOutAnAuditedReturnSevenLinesAPage)
{
    // dir() gives the folder that contains the shared data folder, so the template is looked for
    // beside it.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                .dir()
                                .filePath(QStringLiteral("PrintFormatDJ/销售退货单/销售退货单.frf"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    EXPECT_EQ(text(QStringLiteral("select FileName from GG_PZ where ShortName='XTD'")), QFileInfo(shipped).fileName());
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    // The login comes before the audit because the session's user is stored as auditor, and that
    // name is checked on the printed page.
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'XTD1','XTD2'");
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    // The program's print settings are pointed at the shipped template, so the form lays out the
    // same file whose existence was checked above.
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("XTD"), QStringLiteral("FileName"), shipped);

    // Nine lines of 5 for 20.00: 180.00 due, 30.00 paid back now.
    ASSERT_TRUE(saveReturn(QList<ReturnLine>(9, ReturnLine{}), QStringLiteral("C01"), {{QStringLiteral("C0"), kCash, 30}},
                           {{"DWMC", "仁和药店"}, {"JSFSMC", "现金"}, {"JBRMC", "周晓燕"}, {"XJS", 30}})
                    .done());
    ASSERT_TRUE(ret().audit(PostingInput::fromSession()).done());

    lumora::testing::ScriptedResponder responder;
    TFormXS_THD form;
    // Typing the number and leaving the field loads the audited return from the database, as a
    // user would open it before printing.
    form.Edit_ID->setText(m_number);
    form.Edit_IDExit();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 9);
    const report::LaidOutReport laidOut = form.LayOutPrint();
    // This has to stop the test when it fails, because the code below reads the second page by its
    // index.
    ASSERT_EQ(laidOut.pages.size(), 2u);
    EXPECT_EQ(laidOut.pages[0].dataRows, 7);
    EXPECT_EQ(laidOut.pages[1].dataRows, 2);
    // Returns the first item of that name on the page. A missing item gives a visible marker, so
    // the comparison fails with a readable text.
    const auto textOf = [&](int page, const char *name) {
        const auto items = laidOut.pages[page].findAll(QLatin1String(name));
        return items.empty() ? QStringLiteral("<missing>") : items[0]->text;
    };
    // Seven lines of 20 make 140 on the first page and the other two make 40 on the second. The
    // document totals are looked for on the last page, where 180 less 30 leaves 150 unpaid.
    const struct
    {
        int page;
        const char *item;
        const char *text;
    } cases[] = {
        {0, "Title", "销售退货单"},        {0, "DWMC", "客户：仁和药店"},  {0, "RQ", "日期：2026-12-22"},
        {0, "JBRMC", "业务员：周晓燕"},    {0, "SCPH", "P9"},              {0, "SL", "5"},
        {0, "JE", "20.00"},                {0, "XJ", "本页小计：140.00"},  {1, "XJ", "本页小计：40.00"},
        {1, "HJ_SUM", "合计金额：180.00"}, {1, "YJS", "应付：180.00"},     {1, "XJS", "本次现付：30.00"},
        {1, "WJS", "未付：150.00"},        {0, "SHR", "审核人：李四"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(textOf(c.page, c.item), QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(textOf(1, "ZHJ").contains(QStringLiteral("壹佰捌拾元整"))) << textOf(1, "ZHJ").toStdString();
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(ReturnTest);
