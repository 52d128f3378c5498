/*
 * Runs retail::PostCounterSlip against a test database and checks what a posting leaves behind in
 * the slip, stock, partner, prescription, insurance and coupon records. A test saves a slip
 * through the fixture, which leaves it open, answers the posting's questions through Cashier, and
 * reads the results back by SQL. A posting that is refused, aborted or failed must leave the slip
 * stored with SH at F, while a done one turns SH to T. The later tests kill a child process in the
 * middle of the transaction and let counters post at once from threads with their own connections.
 * Settings are shared between tests, so TearDown puts back the ones changed here.
 */
#include "retail/counter/counter_posting.h"
#include "platform/db/connection.h"

#include "core/session/session.h"
#include "core/trade/member_notices.h"
#include "platform/sys/secrets.h"
#include "sales/lines/prescriptions.h"
#include "sales/slip/tests/slip_fixture.h"
#include "testing/books.h"
#include "testing/fake_outside_services.h"

#include <barrier>
#include <csignal>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::sales;
using namespace lumora::documents;
using lumora::retail::CounterPostingInput;
using lumora::sales::testing::SlipLine;
using lumora::sales::testing::SlipPayment;
using lumora::sales::testing::Stock;

namespace {

// The cashier: answers every question alike and remembers what was asked.
struct Cashier : retail::PostingQuestions
{
    bool yes = true;
    // No value stands for a cashier who gives up at the password prompt, which must end the
    // posting as Aborted and not as Refused.
    std::optional<QString> password;
    // Questions and password prompts land in this one list in the order they came. Nothing here
    // empties it, so a test that posts several times clears it before each posting it wants to
    // check.
    QStringList asked;

    bool ask(const QString &text) override
    {
        asked << text;
        return yes;
    }
    std::optional<QString> cardPassword(const QString &prompt) override
    {
        asked << prompt;
        return password;
    }
};

class CounterPostingTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be looked for here before the hooks and the payment method are set on a fixture that
        // isn't ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        useHooks(retail::MakeCounterHooks());
        method("C8", "积分兑现金", kPointsToCash);
    }

    // The settings outlive the fixture object. Resetting them here and not at the end of a test
    // means a failed ASSERT, which leaves the test body early, can't carry a changed setting into
    // the next test.
    void TearDown() override
    {
        core::Settings().AllowNegativeStock = false;
        core::Settings().StrictGspFlow = false;
        core::Settings().PointsPerYuan = 0;
        core::Settings().YbInterfaceType = QStringLiteral("无");
        SlipTest::TearDown();
    }

    // The fixture's slips leave their amount on account: the cashier may and says yes.
    Outcome post(const CounterPostingInput &input = {.allowArrears = true})
    {
        // Posts whichever slip is open in slip() at that moment: the one saved last, or one the
        // test has reopened with open().
        return retail::PostCounterSlip(slip(), documents::PostingInput::fromSession(), input, cashier);
    }

    QString state(const QString &id) { return text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}); }
    int slips(const QString &id) { return value(QStringLiteral("select count(*) from XSD_ZB where ID=?"), {id}).toInt(); }

    // An empty Status with no settlement number or date is a row still waiting to be settled. HJ
    // of 15 matches the default slip line, 3 units at 5.
    void insuranceRow(const QString &id)
    {
        insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", id}, {"HJ", 15}, {"Status", ""}});
    }
    // Folds the row into status/number/date so one comparison covers all three: "//-" is
    // untouched, "1/S2/-" is settled but not posted, "1/S2/dated" is both. The date is only told
    // as set or null because its value differs from run to run. A slip without a row gives an
    // empty string.
    QString insurance(const QString &id)
    {
        QSqlQuery q = conn().query(
            QStringLiteral("select Status,SettlementNumber,SettlementDate from YB_JSXX where DJLX='XSD' and DJID=?"), {id});
        if (!q.next())
            return {};
        return q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() + QLatin1Char('/')
            + (q.value(2).isNull() ? QStringLiteral("-") : QStringLiteral("dated"));
    }

    Cashier cashier;
};

// The counter's posting sends as many statements for a slip of 50 lines as for one of 5, each line
// its own drug and batch.
TEST_P(CounterPostingTest, APostingSendsAsManyStatementsForFiftyLinesAsForFive)
{
    // The prefix keeps the two rounds' drugs apart and lets the stock check below pick them out
    // with LIKE. Cash of 5 per line pays the slip in full, so the arrears question plays no part
    // in the count.
    auto slipOf = [&](const QString &prefix, int count) {
        QList<SlipLine> lines;
        for (int i = 1; i <= count; ++i) {
            const QString code = prefix + QString::number(i);
            insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", code}, {"CB_FLAG", "A"}, {"YXQX", 730}, {"JXQX", 90},
                                             {"QY_FLAG", "T"}, {"JJ", 1}, {"LSJ", 6}});
            stockRow(QStringLiteral("P1"), 10, QDate(2027, 12, 31), code);
            lines << SlipLine{.drug = code, .quantity = 1, .price = 5};
        }
        return saveSlip(lines, QStringLiteral("C01"), {{QStringLiteral("C0"), kCash, 5.0 * count}});
    };
    // A first posting reads the catalogue the next ones find kept.
    saveSlip({SlipLine{.quantity = 1}}, QStringLiteral("C01"), {{QStringLiteral("C0"), kCash, 5}});
    ASSERT_TRUE(post().done());
    QList<qint64> sent;
    for (const auto &[prefix, count] : {std::pair{QStringLiteral("A"), 5}, std::pair{QStringLiteral("B"), 50}}) {
        const QString id = slipOf(prefix, count);
        // Created after the slip is saved and read before the checks run their own queries, so
        // that the figure covers the posting alone.
        const db::StatementCounter counter(main());
        const Outcome out = post();
        ASSERT_TRUE(out.done()) << out.text.toStdString();
        sent << counter.count();
        EXPECT_EQ(state(id), QStringLiteral("T"));
        // Each drug starts at 10 and sells one unit, which leaves 9 apiece: 45 in total for five
        // lines and 450 for fifty.
        EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select sum(KCSL) from KC_KCDTB where YPBM like ?"),
                                       {prefix + QStringLiteral("%")}).toDouble(),
                         9.0 * count);
    }
    // The two counts are compared with each other and not with a fixed number. The posting may
    // gain a statement without breaking this test, but not a statement per line.
    EXPECT_EQ(sent.at(0), sent.at(1)) << "5 lines: " << sent.at(0) << ", 50 lines: " << sent.at(1);
}

// The right is checked before the question: without it the posting is refused and the cashier
// isn't asked, even though this Cashier would say yes. With the right, the answer decides between
// Aborted and Done.
TEST_P(CounterPostingTest, ArrearsPostOnlyWithTheRightAndAYes)
{
    const struct
    {
        const char *name;
        bool allowArrears, yes;
        Outcome::Status status;
        const char *text;
    } cases[] = {
        {"no right", false, true, Outcome::Status::Refused, "有欠款，不能销售！"},
        {"answered no", true, false, Outcome::Status::Aborted, ""},
        {"answered yes", true, true, Outcome::Status::Done, ""},
    };
    for (const auto &c : cases) {
        // 15.00 due, 10.00 paid: 5.00 unpaid.
        const QString id = saveSlip({SlipLine{}}, QStringLiteral("C01"), {{QStringLiteral("C0"), kCash, 10}});
        cashier.yes = c.yes;
        cashier.asked.clear();
        const Outcome out = post({.allowArrears = c.allowArrears});
        EXPECT_EQ(out.status, c.status) << c.name << ": " << out.text.toStdString();
        EXPECT_EQ(out.text, QString::fromUtf8(c.text)) << c.name;
        // Just one question is expected where the right is given, and none where it isn't.
        EXPECT_EQ(cashier.asked, c.allowArrears ? QStringList{QStringLiteral("有欠款，您确信要落单吗？")} : QStringList())
            << c.name;
        // Stored either way.
        EXPECT_EQ(state(id), out.done() ? QStringLiteral("T") : QStringLiteral("F")) << c.name;
        EXPECT_EQ(text(QStringLiteral("select QT_FLAG from XSD_ZB where ID=?"), {id}), QStringLiteral("T")) << c.name;
    }
    // Three slips were saved but only the last one posted, so the customer owes 5 once and the
    // batch falls by one slip's 3 units, from 10 to 7.
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINSYE"), 5);
    EXPECT_DOUBLE_EQ(stock().kcsl, 7);
}

// At 10 points per yuan, the 30.00 paid in points uses 300 of them. Only the remaining 70.00 of
// the 100.00 slip earns, which gives 70 points here. The total ever earned goes from 1000 to 1070,
// while the usable balance goes from 1000 to 1000 - 300 + 70 = 770.
TEST_P(CounterPostingTest, PointsToCashUseTheirPointsAndTheRestEarns)
{
    core::Settings().PointsPerYuan = 10;
    main().execute(QStringLiteral("update BM_WLDW set LJJF=1000,SYJF=1000 where BM='M01'"));
    const QString id = saveSlip({SlipLine{.quantity = 10, .price = 10}}, QStringLiteral("M01"),
                                {{QStringLiteral("C0"), kCash, 70}, {QStringLiteral("C8"), kPointsToCash, 30}});
    const Outcome out = post();
    ASSERT_TRUE(out.done()) << out.text.toStdString();
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select DXJF from XSD_ZB where ID=?"), {id}), 300);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select BCJF from XSD_ZB where ID=?"), {id}), 70);
    // The points used are kept on the payment row as well as on the slip head and the member, and
    // the three figures have to agree.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select DXJF from XSD_JS where ID=? and LX=8"), {id}), 300);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "DXJF"), 300);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJJF"), 1070);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "SYJF"), 770);
    EXPECT_DOUBLE_EQ(stock().kcsl, 0);
}

// The member hears of a posted sale once, after the commit, with the card the cashier named.
TEST_P(CounterPostingTest, TheMembersNoticeFollowsTheCommittedPostingOnly)
{
    QList<core::MemberNotice> sent;
    bool inTransaction = false;
    core::SetMemberNoticeSender([&](const core::MemberNotice &n) {
        // Once set the flag stays set, so a single call made inside the transaction fails the test
        // even if a later call comes after the commit.
        inTransaction = inTransaction || main().inTransaction();
        sent << n;
    });
    const QString id = saveSlip({SlipLine{.quantity = 2, .price = 10}}, QStringLiteral("M01"),
                                {{QStringLiteral("C0"), kCash, 20}});
    ASSERT_TRUE(post({.memberCard = QStringLiteral("K9"), .allowArrears = true}).done());
    // A second attempt on the same slip must not post, and through the size check below it must
    // not send a second notice either.
    EXPECT_FALSE(post().done()) << "posted already";
    core::SetMemberNoticeSender(nullptr);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].event, core::MemberNotice::Event::Sale);
    EXPECT_EQ(sent[0].memberCode, QStringLiteral("M01"));
    EXPECT_EQ(sent[0].documentId, id);
    EXPECT_EQ(sent[0].cardNumber, QStringLiteral("K9"));
    // Amount and points are compared with the stored slip, so the notice has to carry what was
    // really posted and not a figure worked out separately.
    EXPECT_DOUBLE_EQ(sent[0].amount, number(QStringLiteral("select ZJE from XSD_ZB where ID=?"), {id}));
    EXPECT_DOUBLE_EQ(sent[0].points, number(QStringLiteral("select BCJF from XSD_ZB where ID=?"), {id}));
    EXPECT_FALSE(inTransaction);
}

TEST_P(CounterPostingTest, TheMemberCardsPasswordIsAskedBeforeAnythingPosts)
{
    // The card row holds a hash, so the typed password can only match by being checked against it.
    // The slip is paid wholly from the stored value, which leaves no arrears question to mix with
    // the prompt.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K1"}, {"KHBM", "M01"}, {"STATE", "在用"},
                                       {"YXQZ", QDateTime(QDate(2030, 1, 1), QTime(0, 0))},
                                       {"MM", sys::hashPassword(QStringLiteral("1234"))}});
    const QString id = saveSlip({SlipLine{}}, QStringLiteral("M01"), {{QStringLiteral("C2"), kStoredValue, 15}});
    const struct
    {
        std::optional<QString> typed;
        Outcome::Status status;
        const char *text;
    } cases[] = {
        {std::nullopt, Outcome::Status::Aborted, ""},
        {QStringLiteral("9999"), Outcome::Status::Refused, "密码错!"},
        {QStringLiteral("1234"), Outcome::Status::Done, ""},
    };
    // The cases run on one slip and their order matters: the first two must leave it unposted so
    // that the third can still post it. Only then does the balance drop, from 100 to 100 - 15 =
    // 85.
    for (const auto &c : cases) {
        cashier.password = c.typed;
        cashier.asked.clear();
        const Outcome out = post();
        EXPECT_EQ(out.status, c.status) << out.text.toStdString();
        EXPECT_EQ(out.text, QString::fromUtf8(c.text));
        EXPECT_EQ(cashier.asked, QStringList{QStringLiteral("请输入会员卡密码：")});
        EXPECT_DOUBLE_EQ(partnerFigure("M01", "CARD_YE"), out.done() ? 85 : 100);
    }
    EXPECT_EQ(state(id), QStringLiteral("T"));
}

TEST_P(CounterPostingTest, ANearExpiryBatchIsAskedAboutAndNoPostsNothing)
{
    const QString id = saveSlip({SlipLine{}}, QStringLiteral("C01"), {{QStringLiteral("C0"), kCash, 15}});
    // The counter dates its slip by the server: the batch expires 30 days after it.
    const QDate slipDay = QDate::fromString(text(QStringLiteral("select RQ from XSD_ZB where ID=?"), {id}).left(10),
                                            QStringLiteral("yyyy-MM-dd"));
    main().execute(QStringLiteral("update KC_KCDTB set YXQZ=? where SCPH='P1'"),
                   {QDateTime(slipDay.addDays(30), QTime(0, 0))});
    cashier.yes = false;
    // The slip is paid in full, so posting works without the arrears right and the only question
    // that can come up is the one about expiry.
    EXPECT_EQ(post({.allowArrears = false}).status, Outcome::Status::Aborted);
    // The wording counts one more than the gap between the dates: a batch that expires 30 days
    // after the slip's date is announced as 31 days.
    EXPECT_EQ(cashier.asked, QStringList{QStringLiteral("当前行的药品31天后即将过期！，您确信要落单吗？")});
    EXPECT_EQ(state(id), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
}

// Each case breaks one rule and expects that rule's own text. The fixture's batch holds 10 units
// worth 20, an average cost of 2, so a price of 1.5 falls below cost while the default price of 5
// doesn't.
TEST_P(CounterPostingTest, APriceOrStopRefusalLeavesTheSlipStoredAndUnposted)
{
    const struct
    {
        const char *name;
        SlipLine line;
        const char *setup;
        const char *refusal;
    } cases[] = {
        {"below its floor", SlipLine{.price = 9, .floor = 9.5}, "", "当前行药品的售价低于最低售价(9.5)！"},
        {"over its ceiling", SlipLine{.price = 9, .ceiling = 8}, "", "当前行药品的售价高于最高售价(8)！"},
        {"below cost", SlipLine{.price = 1.5}, "", "当前行药品的售价低于成本均价！"},
        {"stopped batch", SlipLine{}, "update KC_KCDTB set ZT=1", "当前行的药品已经停售！"},
    };
    for (const auto &c : cases) {
        // Every round starts from a batch that isn't stopped, so a case added after the stopped
        // one would still meet its own refusal and not that one.
        main().execute(QStringLiteral("update KC_KCDTB set ZT=0"));
        if (*c.setup)
            main().execute(QLatin1String(c.setup));
        const QString id = saveSlip({c.line});
        const Outcome out = post();
        EXPECT_EQ(out.status, Outcome::Status::Refused) << c.name;
        EXPECT_EQ(out.text, QString::fromUtf8(c.refusal)) << c.name;
        // The row count tells a slip that is stored but unposted from one that was taken away by
        // the refusal.
        EXPECT_EQ(slips(id), 1) << c.name;
        EXPECT_EQ(state(id), QStringLiteral("F")) << c.name;
        EXPECT_DOUBLE_EQ(stock().kcsl, 10) << c.name;
    }
}

TEST_P(CounterPostingTest, AGiftOfNothingPassesTheChecksAndANormalLineOfNothingDoesNot)
{
    saveSlip({SlipLine{}, SlipLine{.price = 0, .gift = QStringLiteral("T")}});
    const struct
    {
        const char *gift;
        const char *refusal;
    } cases[] = {{"T", ""}, {"F", "当前行的[数量]还没有填写呢！"}};
    for (const auto &c : cases) {
        // Both cases rewrite the second line of the same open slip and differ only in the gift
        // mark: zero quantity passes with T and is refused with F. CheckCounterSlip is called
        // directly, so no posting takes place between them.
        lines().Last();
        lines().FieldByName(QStringLiteral("ZP")).SetAsString(QLatin1String(c.gift));
        lines().FieldByName(QStringLiteral("SL")).SetAsFloat(0);
        lines().Post();
        const Outcome out = retail::CheckCounterSlip(slip());
        EXPECT_EQ(out.text, QString::fromUtf8(c.refusal)) << c.gift;
    }
    // The last case left the line marked F with nothing on it, which would be refused, so it
    // becomes a gift again before the real posting.
    lines().Last();
    lines().FieldByName(QStringLiteral("ZP")).SetAsString(QStringLiteral("T"));
    lines().Post();
    const Outcome out = post();
    ASSERT_TRUE(out.done()) << out.text.toStdString();
    // Only the first line moves stock, 10 - 3 = 7; the gift of nothing takes none.
    EXPECT_DOUBLE_EQ(stock().kcsl, 7);
}

TEST_P(CounterPostingTest, TheLastUnitsOfABatchLeaveItsAverageCost)
{
    // Under strict GSP operation too: the approval centre reviews back-office slips, not the till's.
    core::Settings().StrictGspFlow = true;
    // The batch is cut to the very 3 units the slip sells, worth 30 at a cost of 10. The posting
    // empties both quantity and value, which leaves nothing to work out an average from, so CBJJ
    // has to stay at 10.
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=3,KYSL=3,KCJE=30,CBJJ=10"));
    const QString id = saveSlip({SlipLine{.price = 12, .cost = 10}});
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select XSCB from XSD_MX where ID=?"), {id}), 30);
    ASSERT_TRUE(post().done());
    const Stock after = stock();
    EXPECT_DOUBLE_EQ(after.kcsl, 0);
    EXPECT_DOUBLE_EQ(after.kcje, 0);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select CBJJ from KC_KCDTB where SCPH='P1'")), 10);
}

TEST_P(CounterPostingTest, TheAutomaticPrescriptionNeedsItsDefaultAndIsWrittenWithThePosting)
{
    core::FormDM->DefaultIni->WriteBool(QStringLiteral("GSP"), QStringLiteral("GenerateCFD_QT"), true);
    const SlipLine prescribed{.columns = {{"YPLX", QStringLiteral("处方药")}}};
    const QString id = saveSlip({prescribed});
    // The setting is on but there is no default prescription to copy from. The posting ends as
    // Failed and not Refused, and neither the slip's state nor the stock may keep any part of it.
    Outcome out = post();
    EXPECT_EQ(out.status, Outcome::Status::Failed);
    EXPECT_EQ(out.field, retail::kPostingFailed);
    EXPECT_EQ(out.text, kMissingPrescriptionTemplate);
    EXPECT_EQ(state(id), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);

    // The template has ZDSC at F, while the record made from it is looked up with T. This is how
    // the checks below tell the two apart.
    insert(QStringLiteral("CFD_ZB"), {{"ID", "CF001"}, {"CFLY", "门诊"}, {"CFYS", "李医生"}, {"ZDSC", "F"}});
    core::FormDM->DefaultIni->WriteString(QStringLiteral("CFD"), QStringLiteral("DefaultID"), QStringLiteral("CF001"));
    // The sale type box on "批发" makes none.
    const QString wholesale = saveSlip({prescribed});
    // Same drug and same settings as the retail slip, with only the sale type changed, so the
    // missing prescription can be put down to that alone.
    ASSERT_TRUE(post({.allowArrears = true, .saleTypeRetail = false}).done());
    EXPECT_EQ(number(QStringLiteral("select count(*) from CFD_ZB where ID=?"), {wholesale}), 0);

    slip().open(id);
    out = post();
    ASSERT_TRUE(out.done()) << out.text.toStdString();
    // The new prescription takes the slip's own number as its ID, the doctor from the template and
    // the quantity of 3 from the line, and the slip's ID_CFD points to it.
    EXPECT_EQ(text(QStringLiteral("select CFYS from CFD_ZB where ID=? and ZDSC='T'"), {id}), QStringLiteral("李医生"));
    EXPECT_EQ(number(QStringLiteral("select ZL from CFD_MX where ID=?"), {id}), 3);
    EXPECT_EQ(text(QStringLiteral("select ID_CFD from XSD_ZB where ID=?"), {id}), id);

    // The back office's cancel of the counter slip takes the record it made away again.
    DocumentEngine office(*FindDocumentKind(kSalesSlipKind), main());
    ASSERT_TRUE(office.open(id));
    ASSERT_TRUE(office.cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(number(QStringLiteral("select count(*) from CFD_ZB where ID=?"), {id}), 0);
    // The cancel must remove the record that the posting made and leave the template, which later
    // postings still copy.
    EXPECT_EQ(number(QStringLiteral("select count(*) from CFD_ZB where ID='CF001'")), 1);
}

TEST_P(CounterPostingTest, AnInsuranceSettlementIsReversedWhenThePostingFailsAndNeverMadeTwice)
{
    core::Settings().YbInterfaceType = QStringLiteral("浙大网新");
    ::lumora::testing::FakeOutsideServices vendor(QStringLiteral("浙大网新"));
    const QString id = saveSlip({SlipLine{}});
    insuranceRow(id);

    // Only 1 unit is available against the 3 on the slip. The settlement goes through first and
    // the stock check fails after it, so the posting has something outside the database to undo.
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=1"));
    Outcome out = post();
    EXPECT_EQ(out.text, QStringLiteral("落单后，当前行药品的可用库存数量(1)将为负数！"));
    EXPECT_EQ(vendor.insurance.settled, QStringList{id + QStringLiteral(":S1")});
    EXPECT_EQ(vendor.insurance.reversed, QStringList{QStringLiteral("S1")});
    // After a successful reversal the row is back to unsettled, and the next attempt asks for a
    // new settlement.
    EXPECT_EQ(insurance(id), QStringLiteral("//-"));

    // The reversal refused: the settled row stays, and the retry posts on it.
    vendor.insurance.refuseReverse = true;
    EXPECT_FALSE(post().done());
    // S2 is on the row without a date, as the settlement stands at the vendor while the slip isn't
    // posted. The retry depends on finding exactly this.
    EXPECT_EQ(insurance(id), QStringLiteral("1/S2/-"));
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=10"));
    out = post();
    ASSERT_TRUE(out.done()) << out.text.toStdString();
    // Two settlements in all, S1 and S2: the retry made no third one but confirmed S2 and dated
    // its row.
    EXPECT_EQ(vendor.insurance.settled.size(), 2);
    EXPECT_EQ(vendor.insurance.confirmed, QStringList{QStringLiteral("S2")});
    EXPECT_EQ(insurance(id), QStringLiteral("1/S2/dated"));
    EXPECT_EQ(state(id), QStringLiteral("T"));

    // A vendor that settled in the payment dialog: the posting dates its row and keeps its number.
    core::Settings().YbInterfaceType = QStringLiteral("银海");
    const QString paid = saveSlip({SlipLine{}}, QStringLiteral("C01"), {{QStringLiteral("C0"), kCash, 10}});
    insuranceRow(paid);
    main().execute(QStringLiteral("update YB_JSXX set Status='0',SettlementNumber='JS7' where DJID=?"), {paid});
    out = post({.allowArrears = true});
    ASSERT_TRUE(out.done()) << out.text.toStdString();
    // The status moves from 0 to 1 and the date is filled in, while JS7 survives, so the posting
    // took over the existing settlement and made none of its own.
    EXPECT_EQ(insurance(paid), QStringLiteral("1/JS7/dated"));

    // A vendor without a settling module is refused before anything is asked.
    core::Settings().YbInterfaceType = QStringLiteral("万达");
    const QString other = saveSlip({SlipLine{}}, QStringLiteral("C01"), {{QStringLiteral("C0"), kCash, 10}});
    insuranceRow(other);
    cashier.asked.clear();
    out = post({.allowArrears = true});
    EXPECT_EQ(out.text, QStringLiteral("医保接口[万达]不能在前台结算，不能落单！"));
    // The slip is 5.00 short and would normally raise the arrears question. The empty list shows
    // that the insurance check comes before it.
    EXPECT_TRUE(cashier.asked.isEmpty());
    EXPECT_EQ(state(other), QStringLiteral("F"));

    // So is a WeChat coupon while no coupon service is there.
    core::Settings().YbInterfaceType = QStringLiteral("无");
    const QString coupon = saveSlip({SlipLine{}}, QStringLiteral("C01"), {{QStringLiteral("C4"), kVoucher, 15}});
    main().execute(QStringLiteral("update XSD_JS set HM='WX1' where ID=?"), {coupon});
    core::RegisterCardCouponService({});
    EXPECT_EQ(post().text, QStringLiteral("微信卡券核销不可用，不能落单！"));
    EXPECT_EQ(state(coupon), QStringLiteral("F"));
}

TEST_P(CounterPostingTest, ACouponRefusedAfterTheSettlementUndoesIt)
{
    core::Settings().YbInterfaceType = QStringLiteral("东软");
    ::lumora::testing::FakeOutsideServices vendor(QStringLiteral("东软"));
    vendor.coupons.refuse = true;
    const QString id = saveSlip({SlipLine{}}, QStringLiteral("C01"),
                                {{QStringLiteral("C0"), kCash, 10}, {QStringLiteral("C4"), kVoucher, 5}});
    // Only the voucher payment gets a coupon number; the cash row of the same slip must stay
    // without one, or it would be taken for a coupon too.
    main().execute(QStringLiteral("update XSD_JS set HM='WX1' where ID=? and LX=4"), {id});
    insuranceRow(id);
    const Outcome out = post();
    // The settlement is made before the coupon is consumed, so a refused coupon leaves S1 to be
    // reversed along with the failed posting.
    EXPECT_EQ(out.text, QStringLiteral("卡券核销失败"));
    EXPECT_EQ(vendor.insurance.reversed, QStringList{QStringLiteral("S1")});
    EXPECT_EQ(state(id), QStringLiteral("F"));

    vendor.coupons.refuse = false;
    ASSERT_TRUE(post().done());
    EXPECT_EQ(vendor.coupons.consumed, QStringList{QStringLiteral("WX1")});
}

TEST_P(CounterPostingTest, CounterLinesOfEitherSignPostAndTheBackOfficeCancelReversesThem)
{
    // Taken before the slip exists and passed to CheckBooks afterwards, so that what the fixture
    // put into the tables isn't blamed on the posting.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    // Sells 3 and takes back 2, a net 1 unit: 5.00 due and paid, stock from 10 to 9, and stock
    // value from 20 to 18 at a cost of 2. The cancel has to restore both figures.
    const QString id = saveSlip({SlipLine{}, SlipLine{.quantity = -2}}, QStringLiteral("C01"),
                                {{QStringLiteral("C0"), kCash, 5}});
    ASSERT_TRUE(post().done());
    EXPECT_DOUBLE_EQ(stock().kcsl, 9);
    EXPECT_DOUBLE_EQ(stock().kcje, 18);
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    DocumentEngine office(*FindDocumentKind(kSalesSlipKind), main());
    ASSERT_TRUE(office.open(id));
    const Outcome cancelled = office.cancel(PostingInput::fromSession());
    ASSERT_TRUE(cancelled.done()) << cancelled.text.toStdString();
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
    EXPECT_DOUBLE_EQ(stock().kcje, 20);
}

// The shortage is on batch P9, the first line of the slip, where 3 units are wanted and 1 is
// available. Whatever was done for the P1 line, the stored value and the member's totals before it
// was noticed has to be rolled back as well.
TEST_P(CounterPostingTest, AFailingFirstLinePostedLastChangesNothing)
{
    stockRow(QStringLiteral("P9"), 10, QDate(2027, 12, 31));
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=1 where SCPH='P9'"));
    const QString id = saveSlip({SlipLine{.batch = QStringLiteral("P9")}, SlipLine{}}, QStringLiteral("M01"),
                                {{QStringLiteral("C2"), kStoredValue, 30}});
    const Outcome out = post();
    EXPECT_EQ(out.field, retail::kPostingFailed);
    EXPECT_EQ(out.text, QStringLiteral("落单后，当前行药品的可用库存数量(1)将为负数！"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("P9")).kysl, 1);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "CARD_YE"), 100);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJXF"), 0);
    EXPECT_EQ(state(id), QStringLiteral("F"));
}

// A posting whose program is killed at a point inside its transaction.
class KilledAt : public SlipHooks
{
public:
    enum Point { Header, FirstStockRow, BeforeCommit };
    // Each override below runs the normal step first and raises the signal after it, so that
    // step's work has been done when the process dies. SIGKILL can't be caught: no destructor runs
    // and the program gets no chance to roll back.
    explicit KilledAt(Point point) : SlipHooks(true), m_point(point) {}

    void beginPosting(PostingContext &context) override
    {
        SlipHooks::beginPosting(context);
        if (m_point == Header)
            std::raise(SIGKILL);
    }
    void postLine(PostingContext &context) override
    {
        // The signal comes on the first call, so a slip of two lines dies with only one of them
        // handled.
        SlipHooks::postLine(context);
        if (m_point == FirstStockRow)
            std::raise(SIGKILL);
    }
    void postDocument(PostingContext &context) override
    {
        SlipHooks::postDocument(context);
        if (m_point == BeforeCommit)
            std::raise(SIGKILL);
    }

private:
    Point m_point;
};

TEST_P(CounterPostingTest, AProgramKilledInsideThePostingLeavesTheSlipWholeOrUntouched)
{
    stockRow(QStringLiteral("P2"), 10, QDate(2027, 12, 31));
    // Every round ends with a successful posting of 3 units from each batch, which takes them from
    // 10 to 7, 4 and 1. A fourth point would run out of stock, and this is also why the figures
    // are read anew in each round.
    for (KilledAt::Point point : {KilledAt::Header, KilledAt::FirstStockRow, KilledAt::BeforeCommit}) {
        const QString id = saveSlip({SlipLine{}, SlipLine{.batch = QStringLiteral("P2")}}, QStringLiteral("C01"),
                                    {{QStringLiteral("C0"), kCash, 25}});
        const Stock before = stock(), before2 = stock(QStringLiteral("P2"));
        const double owed = partnerFigure("C01", "YINSYE");
        const db::ConnectionParams params = accountSet().params();
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // After fork the child shares the parent's database connection, and using it from both
            // sides would mix up their traffic. It therefore opens one of its own from parameters
            // taken before the fork.
            std::unique_ptr<db::Connection> own = db::Connection::open(params);
            DocumentEngine counter(*FindDocumentKind(kSalesSlipKind), *own, std::make_unique<KilledAt>(point));
            counter.open(id);
            Cashier yes;
            retail::PostCounterSlip(counter, documents::PostingInput::fromSession(), {.allowArrears = true}, yes);
            // Reached only if the signal never came; the parent then sees a normal exit and fails.
            // _exit leaves without running the exit handlers and destructors inherited from the
            // parent.
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << int(point) << " status " << status;

        // Nothing of the killed posting stayed.
        EXPECT_EQ(state(id), QStringLiteral("F")) << int(point);
        EXPECT_DOUBLE_EQ(stock().kcsl, before.kcsl) << int(point);
        EXPECT_DOUBLE_EQ(stock(QStringLiteral("P2")).kcsl, before2.kcsl) << int(point);
        EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINSYE"), owed) << int(point);

        // Posted again: every effect.
        slip().open(id);
        const Outcome out = post({.allowArrears = true});
        ASSERT_TRUE(out.done()) << out.text.toStdString();
        EXPECT_DOUBLE_EQ(stock().kcsl, before.kcsl - 3) << int(point);
        EXPECT_DOUBLE_EQ(stock(QStringLiteral("P2")).kcsl, before2.kcsl - 3) << int(point);
        // Two lines of 15 make 30.00, of which 25 is paid, so each round adds 5 to the debt.
        EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINSYE"), owed + 5) << int(point);
    }
}

// Counters on their own connections post at the same moment.
class CounterConcurrencyTest : public CounterPostingTest
{
protected:
    void SetUp() override
    {
        CounterPostingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (engine() != db::Engine::PostgreSQL)
            GTEST_SKIP() << "SQLite serialises writers; row locks are PostgreSQL's question";
    }

    // Posts the slips at once, one thread each, and returns the results sorted, because which
    // counter wins isn't fixed. "done" sorts ahead of the Chinese refusals, so callers list it
    // first.
    QStringList race(const QStringList &numbers)
    {
        // Sized before any thread starts, so each thread writes to its own element and no lock is
        // needed. The joins come before the results are read.
        std::vector<Outcome> outcomes(numbers.size());
        std::barrier start(numbers.size());
        const db::ConnectionParams params = accountSet().params();
        std::vector<std::thread> counters;
        for (int n = 0; n < numbers.size(); ++n)
            counters.emplace_back([&, n] {
                std::unique_ptr<db::Connection> own = db::Connection::open(params);
                DocumentEngine counter(*FindDocumentKind(kSalesSlipKind), *own, retail::MakeCounterHooks());
                counter.open(numbers[n]);
                Cashier yes;
                // Each counter has connected and opened its slip by now, so with the same number
                // given twice both hold it as unposted. The barrier waits for exactly as many
                // threads as there are numbers.
                start.arrive_and_wait();
                outcomes[n] = retail::PostCounterSlip(counter, documents::PostingInput::fromSession(), {.allowArrears = true}, yes);
            });
        for (std::thread &t : counters)
            t.join();
        QStringList texts;
        for (const Outcome &o : outcomes)
            texts << (o.done() ? QStringLiteral("done") : o.text);
        texts.sort();
        return texts;
    }
};

TEST_P(CounterConcurrencyTest, TheLastUnitGoesToOneSlipUnlessNegativeStockIsAllowed)
{
    for (const bool negative : {false, true}) {
        core::Settings().AllowNegativeStock = negative;
        // Puts the single unit back for each round, as the round before has used it up.
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=1,KYSL=1,KCJE=2"));
        const QStringList slips{saveSlip({SlipLine{.quantity = 1}}), saveSlip({SlipLine{.quantity = 1}})};
        // Without negative stock the loser's message names 0 available, so it saw the stock as the
        // winner left it and not the 1 that was there at the start. With it both post, and 1 - 2
        // leaves -1.
        const QStringList expected = negative
            ? QStringList{QStringLiteral("done"), QStringLiteral("done")}
            : QStringList{QStringLiteral("done"), QStringLiteral("落单后，当前行药品的可用库存数量(0)将为负数！")};
        EXPECT_EQ(race(slips), expected);
        EXPECT_DOUBLE_EQ(stock().kysl, negative ? -1 : 0);
        EXPECT_EQ(number(QStringLiteral("select count(*) from XSD_ZB where SH='F' and ID in (?,?)"), {slips[0], slips[1]}),
                  negative ? 0 : 1);
    }
}

TEST_P(CounterConcurrencyTest, TwoBatchesInOppositeOrderBothPostAndOneSlipPostsOnce)
{
    stockRow(QStringLiteral("P2"), 10, QDate(2027, 12, 31));
    const SlipLine p1{.quantity = 1}, p2{.quantity = 1, .batch = QStringLiteral("P2")};
    // If each posting locked its batches in slip order, these two could wait for each other
    // forever. Both have to finish, and each batch falls from 10 to 8.
    EXPECT_EQ(race({saveSlip({p1, p2}), saveSlip({p2, p1})}), (QStringList{QStringLiteral("done"), QStringLiteral("done")}));
    EXPECT_DOUBLE_EQ(stock().kcsl, 8);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("P2")).kcsl, 8);

    const QString held = saveSlip({p1});
    // Both counters opened the slip while it was unposted. The second must notice the change and
    // step back, so the batch goes down once, from 8 to 7, and not twice.
    EXPECT_EQ(race({held, held}), (QStringList{QStringLiteral("done"), kStateChangedMessage}));
    EXPECT_DOUBLE_EQ(stock().kcsl, 7);
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(CounterPostingTest);
LUMORA_INSTANTIATE_ENGINES(CounterConcurrencyTest);
