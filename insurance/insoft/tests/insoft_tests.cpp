/*
 * Drives the module against the scripted front end through card reading, pre-settlement, counter
 * posting and the refund of a return. The tests queue answers in the order the module will ask for
 * them, act through the module or its registered hooks, and then compare the recorded requests,
 * the messages shown and the YB_JSXX row. Order matters: the card read supplies the person number
 * and the special-disease flag that a pre-settlement uses, and the posting sends the request which
 * that pre-settlement kept.
 */
#include "insurance/insoft/insoft_module.h"

#include "insurance/insoft/tests/fake_insoft_control.h"
#include "insurance/tests/insurance_fixture.h"
#include "platform/text/gbk.h"
#include "testing/responder.h"

#include <QLineEdit>

using namespace lumora;
using namespace lumora::insurance;
using lumora::sales::testing::SlipLine;
using lumora::testing::ScriptedResponder;
using lumora::insurance::testing::FakeInSoft;

namespace {

// Builds a "%%" list with filler in the positions a test does not care about, so a value read from
// the wrong index shows up as text like "i4". With count 3 and {1, "x"} the result is "i0%%x%%i2".
// Keys in `at` must be below the final size, since they index the list directly.
QString joined(QStringList items, const QHash<int, QString> &at, int count)
{
    while (items.size() < count)
        items << QStringLiteral("i%1").arg(items.size());
    for (auto it = at.cbegin(); it != at.cend(); ++it)
        items[it.key()] = it.value();
    return items.join(QStringLiteral("%%"));
}

// A card answer whose 个人基本信息 carries the special-disease flag and code.
QString cardAnswer(const QString &flag, const QString &code = QStringLiteral("M01"))
{
    // Items 15 and 16 carry the flag and code, and item 17 the balance of 88.5 that the card test
    // expects.
    const QString person = joined({}, {{0, "K77"}, {1, "P001"}, {2, "张三"}, {8, "甲公司"}, {9, "330100"},
                                       {11, "职工"}, {15, flag}, {16, code}, {17, "88.5"}},
                                  32);
    return QStringLiteral("0~~w~b~ic~") + person + QStringLiteral("~v1~v2~v3~r");
}

// A pre-settlement answer; `insured` is 医保费用.
QString preAnswer(const QString &insured = QStringLiteral("30"), const QString &cash = QStringLiteral("10"))
{
    // Items 12 to 15 hold 50, 4, 3 and 2, chosen so that the sums expected later can come from one
    // combination only. Passing text as `insured` makes an amount unreadable.
    const QString calc = joined({}, {{3, insured}, {8, cash}, {12, "50"}, {13, "4"}, {14, "3"}, {15, "2"}, {23, "70"}},
                                33);
    return QStringLiteral("0~~w~b~ic~0~0~20261221101010~") + calc + QStringLiteral("~fund~detail");
}

// Counting from 0, the serial is field 8, right after the time; an answer cut off at the time
// therefore has none.
QString settleAnswer(const QString &serial) { return QStringLiteral("0~~w~b~ic~0~0~20261221101010~") + serial + "~c~f~d"; }

class InSoftTest : public lumora::insurance::testing::VendorSlipTest
{
protected:
    void SetUp() override
    {
        VendorSlipTest::SetUp();
        // A skip or fatal failure in the base set-up does not stop this override by itself, and
        // the steps below need what the base prepares.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Registration and settings come first, because the module is then created for the vendor
        // they name.
        lumora::insurance::testing::UseFakeInSoft();
        core::CreateInsuranceModule();
        useHooks(retail::MakeCounterHooks());
        mapY1AddY2(QStringLiteral("维C银翘片"));
    }

    // Also runs after a skipped set-up, when there may be no module. The module goes before its
    // registration, and the shared settings are put back so that later tests do not inherit this
    // vendor or its card holder.
    void TearDown() override
    {
        dropModule();
        unregisterVendor(QStringLiteral("浙大网新"));
        core::Settings().YbInterfaceType = QStringLiteral("无");
        core::Settings().YbTradeType.clear();
        core::InsuredPerson() = {};
        VendorSlipTest::TearDown();
    }

    // The pointer is fetched before the session lets go of the module, and deleting it here runs
    // the destructor, which closes the front end if it was initialised. With no module the delete
    // does nothing.
    void dropModule()
    {
        TFormYB_InSoft *module = TFormYB_InSoft::Current();
        core::ClearInsuranceModule(QStringLiteral("浙大网新"));
        delete module;
    }

    bool readCard()
    {
        QString partner, card;
        return TFormYB_InSoft::Current()->ReadCard(nullptr, partner, card, 2);
    }

    // Y1 3 x 5 (mapped), Y2 2 x 6 (not).
    QString slipOfTwo()
    {
        // The second line leaves out YPGG and JXMC, which shows up as two empty items after its
        // unit in the expected request.
        return saveSlip({SlipLine{.columns = {{"JLDW", "盒"}, {"YPGG", "0.25g"}, {"JXMC", "胶囊"}}},
                         SlipLine{.drug = QStringLiteral("Y2"), .quantity = 2, .price = 6,
                                  .columns = {{"YPMC", QStringLiteral("维C银翘片")}, {"JLDW", "袋"}}}});
    }

    // Goes through the registered payment vendor, as the payment dialog would, and not straight to
    // the module. A slip must be saved first, and an answer scripted.
    bool preSettle(SettlementFigures &f)
    {
        return MakePaymentVendor(QStringLiteral("浙大网新"))->settle(nullptr, header(), lines(), f);
    }
    // slipOfTwo() pre-settled on preAnswer().
    bool preSettledSlip(QString &id, SettlementFigures &f)
    {
        id = slipOfTwo();
        fake.script("ok", preAnswer());
        return preSettle(f);
    }

    // The request for slipOfTwo() after reading the test card. Both sale lines run on in a single
    // "%%" list, the second starting at its own slip number, with amounts 3 x 5 = 15 and 2 x 6 =
    // 12. Mapped Y1 goes out under YB001, unmapped Y2 under its own code. The default code and
    // name are those sent for a card without the special disease.
    QString expectedRequest(const QString &id, const QString &code = QStringLiteral("0000001"),
                            const QString &name = QStringLiteral("病因待查"))
    {
        const QString date = slipDate(id);
        QString request = QStringLiteral("1~K77~1~1~11~{id}~{date}~{code}~~{name}~~管理员~1~{id}%%01%%总部%%管理员%%2~"
                                         "{id}%%1%%YB001%%阿莫西林(医保)%%盒%%0.25g%%胶囊%%0%%5%%1%%3%%15%%1%%0%%0%%0%%0%%"
                                         "{id}%%1%%Y2%%维C银翘片%%袋%%%%%%0%%6%%1%%2%%12%%1%%0%%0%%0%%0");
        return request.replace(QStringLiteral("{id}"), id)
            .replace(QStringLiteral("{date}"), date)
            .replace(QStringLiteral("{code}"), code)
            .replace(QStringLiteral("{name}"), name);
    }

    // The row a posting expects to find, still open with Status 0 and no serial; 27 is the slip's
    // 15 + 12.
    void insuranceRow(const QString &id)
    {
        insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", id}, {"PersonNumber", "K77"}, {"HJ", 27},
                                           {"Status", "0"}});
    }
    // Gives "Status/SettlementNumber": "0/" is an open row, "1/SN2" a settled one, "/" a row with
    // both blank, and an empty string means there is no row.
    QString insurance(const QString &id)
    {
        QSqlQuery q = conn().query(
            QStringLiteral("select Status,SettlementNumber from YB_JSXX where DJLX='XSD' and DJID=?"), {id});
        return q.next() ? q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() : QString();
    }

    // Its constructor resets the script and counters. As a member it outlives TearDown, where the
    // module still calls the front end to close it.
    FakeInSoft fake;
};

// Two reads must share one initialisation, so the init count stays at 1 while function 22 is sent
// twice.
TEST_P(InSoftTest, TheCardReadInitialisesOnceAndKeepsTheSpecialDisease)
{
    fake.script("ok", cardAnswer(QStringLiteral("0")));
    fake.script("ok", cardAnswer(QStringLiteral("0")));
    ASSERT_TRUE(readCard());
    ASSERT_TRUE(readCard());
    const core::InsuredPersonVars &p = core::InsuredPerson();
    EXPECT_EQ(QStringList({p.YbPersonNumber, p.YbPersonCode, p.YbPersonName, p.YbPersonUnit, p.YbAreaCode,
                           p.YbPersonType}),
              QStringList({"K77", "P001", "张三", "甲公司", "330100", "职工"}));
    EXPECT_DOUBLE_EQ(p.YbBalance, 88.5);
    EXPECT_EQ(fake.inits(), 1);
    EXPECT_EQ(fake.applies(), (QStringList{"22\t$$1~~1~1~10$$", "22\t$$1~~1~1~10$$"}))
        << "the answer area is \"$$\", 3000 blanks, \"$$\"";

    // Closing at the module's end: a refusal is shown.
    fake.results(0, -1);
    {
        // The responder has to be in place before the module is dropped, since the message comes
        // from the destructor. TearDown drops again, which relies on Current() being null by then.
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("关闭医保接口时出错：closed"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示"));
        dropModule();
    }
    EXPECT_EQ(fake.closes(), 1);
}

TEST_P(InSoftTest, EachFailureShowsItsMessage)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeInSoft &)> arrange;
        QString message;
        int applies;
    };
    // The first three cases fail before function 22 can be sent, so they expect no calls; the
    // other three fail on its answer and expect one.
    const QList<Case> cases{
        {"no institution", [](FakeInSoft &) { core::Settings().YbUserId.clear(); },
         QStringLiteral("请先在[账套选项-医保]中输入[机构编号]"), 0},
        {"no library",
         [](FakeInSoft &) {
             core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("InSoftLibrary"),
                                                   QStringLiteral("/nonexistent/front.so"));
         },
         QStringLiteral("打开医保接口(BargaingApplyV3_06001.dll)失败！"), 0},
        {"init refused", [](FakeInSoft &f) { f.results(-1, 0); }, QStringLiteral("初始化医保接口失败(机构未登记)！"), 0},
        {"call failed", [](FakeInSoft &f) { f.script("fail", QStringLiteral("读卡器未连接")); },
         QStringLiteral("医保刷卡出错：调用医保接口失败\r入口参数:$$1~~1~1~10$$\r返回结果：读卡器未连接!"), 1},
        {"state refused", [](FakeInSoft &f) { f.script("ok", QStringLiteral("1~卡已挂失~")); },
         QStringLiteral("医保刷卡出错：卡已挂失!"), 1},
        {"unterminated", [](FakeInSoft &f) { f.script("unterminated"); },
         QStringLiteral("医保刷卡出错：医保接口的应答没有结束符!"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the shared fake, including the close result, so dropping the previous case's
        // module below shows no message.
        FakeInSoft f;
        // Earlier cases clear the institution or point to a missing library, so both are restored
        // before the next case arranges its own fault.
        core::Settings().YbUserId = QStringLiteral("H001");
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("InSoftLibrary"),
                                              QStringLiteral(LUMORA_FAKE_INSOFT));
        // A module remembers that it is initialised, so only a new one goes through loading and
        // initialising again.
        dropModule();
        core::CreateInsuranceModule();
        core::InsuredPerson() = {};
        c.arrange(f);
        {
            ScriptedResponder responder;
            responder.expectMessage(c.message, ui::Answer::Ok).withCaption(QStringLiteral("提示"));
            EXPECT_FALSE(readCard());
        }
        EXPECT_EQ(f.applies().size(), c.applies);
        // A failed read must leave no card holder behind, or a later sale could be settled for the
        // wrong person.
        EXPECT_TRUE(core::InsuredPerson().YbPersonNumber.isEmpty());
    }
}

TEST_P(InSoftTest, ThePreSettlementSendsTheSaleAndMapsTheCalculation)
{
    fake.script("ok", cardAnswer(QStringLiteral("0")));
    ASSERT_TRUE(readCard());
    QString id;
    SettlementFigures f;
    ASSERT_TRUE(preSettledSlip(id, f));
    ASSERT_EQ(fake.applies().size(), 2);
    EXPECT_EQ(fake.applies().at(1).toStdString(), ("29\t$$" + expectedRequest(id) + "$$").toStdString());
    // From items 12 to 15: 50 + 2 = 52, 4 + 3 = 7, and all four together 59. The 30, 10 and 70 are
    // taken from items 3, 8 and 23 as they stand.
    EXPECT_DOUBLE_EQ(f.JBTC, 52);
    EXPECT_DOUBLE_EQ(f.DETC, 7);
    EXPECT_DOUBLE_EQ(f.TCZF, 59);
    EXPECT_DOUBLE_EQ(f.GRZF, 30);
    EXPECT_DOUBLE_EQ(f.ZFZF, 10);
    EXPECT_DOUBLE_EQ(f.GRZHYE, 70);
    EXPECT_EQ(f.VisitNumber, id);
    // A pre-settlement has no serial yet; that comes with the answer to function 30.
    EXPECT_TRUE(f.SettlementNumber.isEmpty());
    // The balance after settlement replaces the 88.5 read from the card.
    EXPECT_DOUBLE_EQ(core::InsuredPerson().YbBalance, 70);

    // Unreadable amounts: a message per field of the group, and the payment stops.
    fake.script("ok", preAnswer(QStringLiteral("abc")));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("-医保费用：abc"), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
        responder.expectMessage(QStringLiteral("-合计现金支付：10"), ui::Answer::Ok);
        responder.expectMessage(QStringLiteral("-结算后历年个帐余额：70"), ui::Answer::Ok);
        EXPECT_FALSE(preSettle(f));
    }
    // A first field other than 0 is a refusal, and the second field is the reason shown.
    fake.script("ok", QStringLiteral("-1~超出限额~"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("预结算出错：超出限额!"), ui::Answer::Ok);
    EXPECT_FALSE(preSettle(f));
}

TEST_P(InSoftTest, ASpecialDiseaseAsksForTheDiagnosisAndACancelSendsNothing)
{
    fake.script("ok", cardAnswer(QStringLiteral("1"), QStringLiteral("M07")));
    ASSERT_TRUE(readCard());
    const QString id = slipOfTwo();
    SettlementFigures f;
    QString offered;
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormYB_InputDesease"), [&](QDialog &d) {
            offered = d.findChild<QLineEdit *>(QStringLiteral("edCode"))->text();
            return int(QDialog::Rejected);
        });
        EXPECT_FALSE(preSettle(f));
    }
    EXPECT_EQ(offered, QStringLiteral("M07"));
    // The one call is the card read, so the cancelled dialog sent no 29.
    EXPECT_EQ(fake.applies().size(), 1);

    fake.script("ok", preAnswer());
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("TFormYB_InputDesease"), [](QDialog &d) {
        // Only the name is typed in; the code stays the M07 offered from the card, and both must
        // reach the request.
        d.findChild<QLineEdit *>(QStringLiteral("edName"))->setText(QStringLiteral("高血压"));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(preSettle(f));
    EXPECT_EQ(fake.applies().at(1).toStdString(),
              ("29\t$$" + expectedRequest(id, QStringLiteral("M07"), QStringLiteral("高血压")) + "$$").toStdString());
}

TEST_P(InSoftTest, ThePostingSettlesThePreSettledRequestAndConfirmsOnlyAfterTheCommit)
{
    fake.script("ok", cardAnswer(QStringLiteral("0")));
    ASSERT_TRUE(readCard());
    QString id;
    SettlementFigures f;
    ASSERT_TRUE(preSettledSlip(id, f));
    // The posting updates this row, so it has to exist before post().
    insuranceRow(id);

    // The commit fails after the settlement: taken back once, never confirmed.
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=1"));
    // Only the 30 is scripted. The 49 that follows gets the fake's default "0~", which counts as
    // accepted.
    fake.script("ok", settleAnswer(QStringLiteral("SN1")));
    EXPECT_FALSE(post().done());
    // Skips the 22 and 29. The 30 must repeat the pre-settled request exactly, and the take-back
    // must name the serial just received, SN1.
    EXPECT_EQ(fake.applies().mid(2).join(QLatin1Char('\n')).toStdString(),
              ("30\t$$" + expectedRequest(id) + "$$\n49\t$$1~K77~1~1~30~SN1~-1~$$").toStdString());
    // After the take-back the row remains but no longer carries the serial, so SN1 cannot be
    // mistaken for a live settlement.
    EXPECT_EQ(insurance(id), QStringLiteral("/"));

    main().execute(QStringLiteral("update KC_KCDTB set KYSL=10"));
    fake.script("ok", settleAnswer(QStringLiteral("SN2")));
    const documents::Outcome out = post();
    ASSERT_TRUE(out.done()) << out.text.toStdString();
    // The second posting reuses the kept request, so there is no second 29, and the settlement
    // taken back does not stop a new 30.
    EXPECT_EQ(fake.functions(), (QStringList{"22", "29", "30", "49", "30", "49"}));
    EXPECT_EQ(fake.applies().last(), QStringLiteral("49\t$$1~K77~1~1~30~SN2~0~$$"));
    EXPECT_EQ(insurance(id), QStringLiteral("1/SN2"));
}

TEST_P(InSoftTest, ARefusedOrUnterminatedSettlementPostsNothing)
{
    fake.script("ok", cardAnswer(QStringLiteral("0")));
    ASSERT_TRUE(readCard());
    struct Case
    {
        const char *mode;
        QString answer, text;
    };
    // The first is a clear refusal with a reason. The third reports success but stops before the
    // serial, so it is as uncertain as no readable answer: the money may have moved.
    const QList<Case> cases{
        {"ok", QStringLiteral("-1~余额不足~"), QStringLiteral("医保结算出错：余额不足!")},
        {"unterminated", {}, kNoAnswerUncertain},
        {"ok", QStringLiteral("0~~w~b~ic~0~0~20261221"), kNoAnswerUncertain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString id;
        SettlementFigures f;
        // A new slip for each case keeps an uncertain trade of the one before from affecting it.
        ASSERT_TRUE(preSettledSlip(id, f));
        insuranceRow(id);
        fake.script(c.mode, c.answer);
        EXPECT_EQ(post().text, c.text);
        EXPECT_EQ(insurance(id), QStringLiteral("0/"));
        EXPECT_EQ(fake.functions().last(), QStringLiteral("30")) << "no confirmation";
    }

    // No answer ever: nothing posts; the late answer reaches its journal row through the buffers
    // the call kept.
    QString id;
    SettlementFigures f;
    ASSERT_TRUE(preSettledSlip(id, f));
    insuranceRow(id);
    fake.script("hang", settleAnswer(QStringLiteral("SN7")));
    // The fixture's time-out is one second, so the posting gives up while the front end is still
    // held in the call.
    EXPECT_EQ(post().text, kNoAnswerUncertain);
    ASSERT_EQ(fake.hanging(), 1);
    // While that call is still running a second posting is turned away, so two settlements cannot
    // overlap.
    EXPECT_EQ(post().text, kFrontEndBusy);
    fake.release();
    QElapsedTimer t;
    t.start();
    auto settled = [&] {
        const QList<Trade> trades = DocumentTrades(main(), QStringLiteral("XSD"), id);
        return !trades.isEmpty() && trades.first().state == TradeState::Done;
    };
    // The late answer is recorded through the event loop, so events must be processed while
    // waiting; five seconds bound the wait if it never arrives.
    while (!settled() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(settled());
    EXPECT_EQ(DocumentTrades(main(), QStringLiteral("XSD"), id).first().serial, QStringLiteral("SN7"));
    // The retry takes the settlement the late answer recorded: no second 30.
    const int sent = int(fake.applies().size());
    // Only calls after this point are compared: the retry sends a single 49 with SN7, the serial
    // from the journal.
    ASSERT_TRUE(post().done());
    EXPECT_EQ(fake.applies().mid(sent), QStringList{QStringLiteral("49\t$$1~K77~1~1~30~SN7~0~$$")});
    EXPECT_EQ(insurance(id), QStringLiteral("1/SN7"));
}

TEST_P(InSoftTest, TheReturnRefundsAndARepeatedRefundIsRefused)
{
    // The operator's name is the last field of the refund request.
    core::Session().OperatorName = QStringLiteral("收银员");
    // The reverser takes the person number K77 and the serial SN9 to refund from this row.
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XTD"}, {"DJID", "T001"}, {"PersonNumber", "K77"},
                                       {"SettlementNumber", "SN9"}, {"Status", "0"}});
    std::unique_ptr<core::InsuranceReverser> reverser = core::MakeInsuranceReverser(QStringLiteral("浙大网新"));
    ASSERT_TRUE(reverser);
    QString reason;
    // State 0 alone is not enough: field 5, counting from 0, is "1" here and marks a repeated
    // refund, which must be reported as a failure.
    fake.script("ok", QStringLiteral("0~~w~b~ic~1~R1~20261221~c~f"));
    EXPECT_FALSE(reverser->reverse(QStringLiteral("XTD"), QStringLiteral("T001"), &reason));
    EXPECT_EQ(reason, QStringLiteral("不能重复退费!"));
    // With "0" in that field the refund counts. The earlier refusal did not block sending it
    // again.
    fake.script("ok", QStringLiteral("0~~w~b~ic~0~R2~20261221~c~f"));
    EXPECT_TRUE(reverser->reverse(QStringLiteral("XTD"), QStringLiteral("T001"), &reason)) << reason.toStdString();
    // Already refunded, so this succeeds without a call; the list below holds two requests for
    // three reversals.
    EXPECT_TRUE(reverser->reverse(QStringLiteral("XTD"), QStringLiteral("T001"), &reason)) << "done before";
    const QString sent = QStringLiteral("31\t$$1~K77~1~1~SN9~收银员$$");
    EXPECT_EQ(fake.applies(), (QStringList{sent, sent}));
}

LUMORA_INSTANTIATE_ENGINES(InSoftTest);

} // namespace
