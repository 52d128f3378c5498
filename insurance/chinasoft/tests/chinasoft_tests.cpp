/*
 * Exercises the module against a scripted fake front end, through card reads, trial charges, slip
 * postings and returns. An answer is scripted before the call that consumes it, and a call without
 * a script of its own succeeds, which the reversals here rely on. The fake logs each applied
 * operation with its request, so the tests compare the exact text sent as well as the messages,
 * the insurance row and the journal's trades. The fixture makes a new module for each test and
 * clears the global state afterwards.
 */
#include "insurance/chinasoft/chinasoft_module.h"

#include "insurance/chinasoft/tests/fake_bargain_control.h"
#include "insurance/tests/insurance_fixture.h"
#include "platform/sys/secrets.h"
#include "platform/text/gbk.h"
#include "testing/responder.h"

using namespace lumora;
using namespace lumora::insurance;
using lumora::sales::testing::SlipLine;
using lumora::testing::ScriptedResponder;
using Kind = lumora::insurance::MoneyOutcome::Kind;
using lumora::insurance::testing::FakeBargain;
using lumora::insurance::testing::WaitFor;

namespace {

// A card answer of 18 fields in two records: no disease fields.
const QString kCard = QStringLiteral("B001|张三|K77|330100|杭州|19800101|46|20000101|在职;"
                                     "甲公司|男|职工|正常|123.5|0|0|0|330102198001010011");

// A charge answer of 46 fields in two records; the named positions carry distinct amounts.
QString chargeAnswer(const QString &serial, const QString &accountPaid = QStringLiteral("30"))
{
    QStringList f;
    // Unnamed positions hold text such as "x12", which is not a number, so reading an amount from
    // a wrong position tends to fail outright instead of giving a plausible figure.
    for (int i = 0; i < 46; ++i)
        f << QStringLiteral("x%1").arg(i);
    f[13] = QStringLiteral("93.5");
    f[14] = QStringLiteral("MZ9");
    f[15] = serial;
    f[26] = accountPaid;
    f[27] = QStringLiteral("10");
    f[28] = QStringLiteral("50");
    f[29] = QStringLiteral("4");
    f[30] = QStringLiteral("3");
    f[31] = QStringLiteral("2");
    f[32] = QStringLiteral("1");
    // The break falls after index 19, so the amounts at 26 to 32 lie in the second record and are
    // found only if the count runs on across records.
    return f.mid(0, 20).join(QLatin1Char('|')) + QLatin1Char(';') + f.mid(20).join(QLatin1Char('|'));
}

class ChinaSoftTest : public lumora::insurance::testing::VendorSlipTest
{
protected:
    void SetUp() override
    {
        VendorSlipTest::SetUp();
        // Leaving the base SetUp() by a skip or a fatal failure does not stop this one, so it has
        // to check before using what the base would have prepared.
        if (IsSkipped() || HasFatalFailure())
            return;
        lumora::insurance::testing::UseFakeBargain();
        // A short wait keeps the case with a hanging call quick.
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("CallTimeout"), QStringLiteral("1"));
        core::CreateInsuranceModule();
        useHooks(retail::MakeCounterHooks());
        mapY1AddY2(QStringLiteral("维C银翘片"));
    }

    void TearDown() override
    {
        dropModule();
        unregisterVendor(QStringLiteral("中软"));
        // The settings and the insured person are global, so values left here would reach the next
        // test.
        core::Settings().YbInterfaceType = QStringLiteral("无");
        core::InsuredPerson() = {};
        VendorSlipTest::TearDown();
    }
    // The module goes as the program's end takes it: its front end is closed.
    void dropModule()
    {
        // The pointer is fetched before the registration is cleared, because Current() finds the
        // module through it. Deleting the module is what runs the destructor and its close call.
        TFormYB_ChinaSoft *module = TFormYB_ChinaSoft::Current();
        core::ClearInsuranceModule(QStringLiteral("中软"));
        delete module;
    }

    bool readCard()
    {
        QString partner, card;
        return TFormYB_ChinaSoft::Current()->ReadCard(nullptr, partner, card, 2);
    }

    // Y1 3 x 5 (mapped), Y2 2 x 6 (not), with the sale's insurance row as F4 leaves it.
    QString insuredSlip()
    {
        const QString id = saveSlip({SlipLine{}, SlipLine{.drug = QStringLiteral("Y2"), .quantity = 2, .price = 6,
                                                          .columns = {{"YPMC", QStringLiteral("维C银翘片")}}}});
        // HJ is 3 x 5 + 2 x 6 = 27. The number T1 differs from the S1 and S2 that the postings
        // receive, so a reversal sending the stored number instead of the charged one would show
        // up.
        insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XSD"}, {"DJID", id}, {"PersonCode", "B001"},
                                           {"PersonName", "张三"}, {"PersonNumber", "K77"}, {"AreaCode", "330100"},
                                           {"SettlementNumber", "T1"}, {"HJ", 27}, {"Status", "0"}});
        return id;
    }

    // Folds the row into one string: "0/T1/-" is the row as insuredSlip() leaves it and
    // "1/S2/dated" a settled one. A row whose values were emptied reads "//-", while a missing row
    // gives an empty string.
    QString insurance(const QString &id)
    {
        QSqlQuery q = conn().query(
            QStringLiteral("select Status,SettlementNumber,SettlementDate from YB_JSXX where DJLX='XSD' and DJID=?"), {id});
        if (!q.next())
            return {};
        return q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() + QLatin1Char('/')
               + (q.value(2).isNull() ? QStringLiteral("-") : QStringLiteral("dated"));
    }

    // The charge request of insuredSlip() after the card kCard: the mapped line with its insurance
    // code and name, the other starting with its price.
    QString expectedCharge(const QString &id)
    {
        const QString date = slipDate(id);
        // Both places marked %1 take the same date, since arg() replaces each occurrence of the
        // lowest marker. The two records show both shapes: seven fields for the mapped drug and
        // five for the other.
        return QStringLiteral("B001|张三|K77|330100|14|NULL|NULL;YB001|阿莫西林(医保)|5|3|15|%1|Y1&阿莫西林胶囊;"
                              "6|2|12|%1|Y2&维C银翘片")
            .arg(date);
    }

    FakeBargain fake;
};


TEST_P(ChinaSoftTest, TheCardAnswerIsCountedAcrossRecordsAndTheFrontEndInitialisesOnce)
{
    fake.script("ok", kCard);
    fake.script("ok", kCard);
    ASSERT_TRUE(readCard());
    ASSERT_TRUE(readCard());
    const core::InsuredPersonVars &p = core::InsuredPerson();
    EXPECT_EQ(QStringList({p.YbPersonCode, p.YbPersonName, p.YbPersonNumber, p.YbAreaCode, p.YbPersonUnit,
                           p.YbPersonType, p.YbMedicalKind, p.YbDiseaseCode, p.YbDiseaseName}),
              QStringList({"B001", "张三", "K77", "330100", "甲公司", "职工", "14", "NULL", "NULL"}));
    EXPECT_DOUBLE_EQ(p.YbBalance, 123.5) << "the 14th field overall, in the second record";
    EXPECT_EQ(fake.inits(), 1);
    // The dash in the log stands for a null request: this operation is applied without one.
    EXPECT_EQ(fake.applies(), (QStringList{"YDSFSK\t-", "YDSFSK\t-"}));

    // A module made anew (an options change) initialises again; the one that goes closes.
    dropModule();
    EXPECT_EQ(fake.closes(), 1);
    // The options seal the password; the front end gets it opened.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("Password"),
                                          sys::encryptSecret(QStringLiteral("pw2")));
    core::CreateInsuranceModule();
    fake.script("ok", kCard);
    ASSERT_TRUE(readCard());
    EXPECT_EQ(fake.inits(), 2);
    EXPECT_TRUE(fake.calls().contains(QByteArray("init\tH001|pw2")));
}

TEST_P(ChinaSoftTest, EachFailureShowsItsMessageAndReadsNoCard)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeBargain &)> arrange;
        QString message;
        // The number of operations expected to reach the front end; 0 shows that the failure
        // stopped the read while the interface was being opened.
        int applies;
    };
    // The cases follow the order of the checks, first those of openInterface(), then a refusal in
    // apply(), then the field count in ReadCard(). In the "timeout" case the front end itself
    // answers with an error, so its own text is shown rather than the message for a missing
    // answer.
    const QList<Case> cases{
        {"no institution", [](FakeBargain &) { core::Settings().YbUserId.clear(); },
         QStringLiteral("请先在[账套选项-医保]中输入[机构编号]"), 0},
        {"no password",
         [](FakeBargain &) {
             core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("Password"), QString());
         },
         QStringLiteral("请先在[账套选项-医保]中输入[登录密码]"), 0},
        {"no library",
         [](FakeBargain &) {
             core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("ChinaSoftLibrary"),
                                                   QStringLiteral("/nonexistent/ZRHosJK.so"));
         },
         QStringLiteral("打开医保接口(ZRHosJK.dll)失败！"), 0},
        {"init refused", [](FakeBargain &f) { f.initResult(-1); }, QStringLiteral("初始化医保接口时出错：机构未登记!"), 0},
        {"card refused", [](FakeBargain &f) { f.script("refuse", QStringLiteral("卡无效")); },
         QStringLiteral("医保刷卡出错：卡无效!"), 1},
        {"vendor time-out", [](FakeBargain &f) { f.script("timeout", QStringLiteral("读卡超时")); },
         QStringLiteral("医保刷卡出错：读卡超时!"), 1},
        {"unreadable balance", [](FakeBargain &f) { f.script("ok", QStringLiteral("B001|张三|K77")); },
         QStringLiteral("医保刷卡出错：医保接口的应答无法识别!"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeBargain f;
        // The settings are put back at the start of each round because an earlier case may have
        // cleared or redirected them.
        core::Settings().YbUserId = QStringLiteral("H001");
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("Password"), QStringLiteral("pw"));
        core::FormDM->DefaultIni->WriteString(QStringLiteral("YB"), QStringLiteral("ChinaSoftLibrary"),
                                              QStringLiteral(LUMORA_FAKE_CHINASOFT));
        // A case that gets as far as the card leaves its module initialised, and a later one would
        // then skip the opening checks. A new module starts from the beginning.
        dropModule();
        core::CreateInsuranceModule();
        core::InsuredPerson() = {};
        // Changing settings after the module exists still takes effect, because openInterface()
        // reads them on first use and not at construction.
        c.arrange(f);
        {
            ScriptedResponder responder;
            responder.expectMessage(c.message, ui::Answer::Ok).withCaption(QStringLiteral("提示"));
            EXPECT_FALSE(readCard());
        }
        EXPECT_EQ(f.applies().size(), c.applies);
        // The record was emptied before the read, so a code found here would mean that a failed
        // read had written to it.
        EXPECT_TRUE(core::InsuredPerson().YbPersonCode.isEmpty());
    }
}

TEST_P(ChinaSoftTest, TheTrialChargeSendsTheLinesInGbkAndMapsTheAnswer)
{
    fake.script("ok", kCard);
    ASSERT_TRUE(readCard());
    const QString id = insuredSlip();
    fake.script("ok", chargeAnswer(QStringLiteral("T1")));
    SettlementFigures f;
    ASSERT_TRUE(MakePaymentVendor(QStringLiteral("中软"))->settle(nullptr, header(), lines(), f));
    // One call for the card and one for the trial.
    ASSERT_EQ(fake.applies().size(), 2);
    EXPECT_EQ(fake.applies().at(1).toStdString(), (QStringLiteral("YDYSF\t") + expectedCharge(id)).toStdString());
    EXPECT_TRUE(fake.bytes().at(1).contains(QByteArray::fromHex("d5c5c8fd")))
        << "张三 in GBK";
    // The amounts behind the two sums are all different, so a position taken into the wrong sum
    // would change both results.
    EXPECT_DOUBLE_EQ(f.JBTC, 51);
    EXPECT_DOUBLE_EQ(f.DETC, 9);
    EXPECT_DOUBLE_EQ(f.TCZF, 60);
    EXPECT_DOUBLE_EQ(f.GRZF, 30);
    EXPECT_DOUBLE_EQ(f.ZFZF, 10);
    EXPECT_DOUBLE_EQ(f.GRZHYE, 93.5);
    EXPECT_EQ(f.VisitNumber, QStringLiteral("MZ9"));
    EXPECT_EQ(f.SettlementNumber, QStringLiteral("T1"));
    EXPECT_DOUBLE_EQ(core::InsuredPerson().YbBalance, 93.5);
    EXPECT_TRUE(DocumentTrades(main(), QStringLiteral("XSD"), id).isEmpty())
        << "a trial moves no money";

    // A refused trial shows the front end's text.
    fake.script("refuse", QStringLiteral("超出限额"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("医保结算出错：超出限额!"), ui::Answer::Ok).withCaption(QStringLiteral("提示"));
    EXPECT_FALSE(MakePaymentVendor(QStringLiteral("中软"))->settle(nullptr, header(), lines(), f));
}

TEST_P(ChinaSoftTest, ThePostingChargesOnceAndAFailedCommitIsUndoneOnce)
{
    fake.script("ok", kCard);
    ASSERT_TRUE(readCard());
    const QString id = insuredSlip();
    // With KYSL at 1 the posting fails after the charge has gone out, which drives the settler's
    // reverse(). The value 10 further down lets the second posting through.
    main().execute(QStringLiteral("update KC_KCDTB set KYSL=1"));
    fake.script("ok", chargeAnswer(QStringLiteral("S1")));
    documents::Outcome out = post();
    EXPECT_FALSE(out.done());
    // mid(1) leaves out the card read. The reversal names S1, the serial just charged, although
    // the row was saved with T1.
    EXPECT_EQ(fake.applies().mid(1).join(QLatin1Char('\n')).toStdString(),
              (QStringLiteral("YDSF\t") + expectedCharge(id) + QStringLiteral("\nYDSFCX\tB001|张三|K77|330100|S1\t(no answer buffer)"))
                  .toStdString());
    EXPECT_EQ(insurance(id), QStringLiteral("//-"));

    main().execute(QStringLiteral("update KC_KCDTB set KYSL=10"));
    fake.script("ok", chargeAnswer(QStringLiteral("S2")));
    out = post();
    ASSERT_TRUE(out.done()) << out.text.toStdString();
    // The second posting sends a new charge: the settler closed the undone one, so the journal
    // does not answer with the old result.
    EXPECT_EQ(fake.ops(), (QStringList{"YDSFSK", "YDSF", "YDSFCX", "YDSF"}));
    EXPECT_EQ(insurance(id), QStringLiteral("1/S2/dated"));
    EXPECT_EQ(posted(id), QStringLiteral("T"));
    const QList<Trade> trades = DocumentTrades(main(), QStringLiteral("XSD"), id);
    // The three trades are the first charge, its reversal and the second charge.
    ASSERT_EQ(trades.size(), 3);
    EXPECT_EQ(trades.at(0).state, TradeState::Undone);
    EXPECT_EQ(trades.at(2).state, TradeState::Done);
    EXPECT_DOUBLE_EQ(trades.at(2).figures.TCZF, 60);
}

TEST_P(ChinaSoftTest, ARefusedUnreadableOrUnansweredChargePostsNothing)
{
    fake.script("ok", kCard);
    ASSERT_TRUE(readCard());
    struct Case
    {
        const char *mode;
        QString answer, text;
        bool stepFree; // a retry may charge
    };
    const QList<Case> cases{
        {"refuse", QStringLiteral("余额不足"), QStringLiteral("医保结算出错：余额不足!"), true},
        {"timeout", QStringLiteral("中心超时"), QStringLiteral("医保结算出错：中心超时!"), true},
        {"ok", chargeAnswer(QStringLiteral("S1"), QStringLiteral("abc")), kNoAnswerUncertain, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        const QString id = insuredSlip();
        // The fake is shared by the cases, so calls are counted from here.
        const int before = int(fake.applies().size());
        fake.script(c.mode, c.answer);
        EXPECT_EQ(post().text, c.text);
        EXPECT_EQ(posted(id), QStringLiteral("F"));
        EXPECT_EQ(insurance(id), QStringLiteral("0/T1/-"));
        // Where a retry may charge, a second refusal with its own text proves that the retry
        // really reached the front end.
        if (c.stepFree)
            fake.script("refuse", QStringLiteral("再次"));
        const documents::Outcome again = post();
        EXPECT_EQ(again.text, c.stepFree ? QStringLiteral("医保结算出错：再次!") : kUncertainTrade);
        // A free step makes two calls, the charge and its retry. An uncertain one makes one, as
        // the second posting is stopped before anything is sent.
        EXPECT_EQ(int(fake.applies().size()), before + (c.stepFree ? 2 : 1));
    }

    // No answer ever: the step stays open, the front end busy; the late answer goes to its row.
    const QString id = insuredSlip();
    fake.script("hang", chargeAnswer(QStringLiteral("S7")));
    EXPECT_EQ(post().text, kNoAnswerUncertain);
    ASSERT_EQ(fake.hanging(), 1);
    // The first call is still running, so the second posting is turned away at the busy test,
    // before anything is sent.
    EXPECT_EQ(post().text, kFrontEndBusy);
    fake.release();
    // The released answer is recorded some time after release() returns, so the journal is polled
    // for it.
    ASSERT_TRUE(WaitFor([&] {
        const QList<Trade> t = DocumentTrades(main(), QStringLiteral("XSD"), id);
        return !t.isEmpty() && t.first().state == TradeState::Done;
    }));
    const Trade late = DocumentTrades(main(), QStringLiteral("XSD"), id).first();
    EXPECT_TRUE(late.late);
    EXPECT_EQ(late.serial, QStringLiteral("S7"));
    // The late answer completes the trade in the journal but does not post the slip.
    EXPECT_EQ(posted(id), QStringLiteral("F"));
}

TEST_P(ChinaSoftTest, TheReturnReversesTheSaleRowOnce)
{
    fake.script("ok", kCard);
    ASSERT_TRUE(readCard());
    // The reverser works from this row alone, so the return T001 needs no slip of its own here.
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XTD"}, {"DJID", "T001"}, {"PersonCode", "B001"},
                                       {"PersonName", "张三"}, {"PersonNumber", "K77"}, {"AreaCode", "330100"},
                                       {"SettlementNumber", "S9"}, {"Status", "0"}});
    std::unique_ptr<core::InsuranceReverser> reverser = core::MakeInsuranceReverser(QStringLiteral("中软"));
    ASSERT_TRUE(reverser);
    QString reason;
    // One refusal is scripted and it is used up by the first attempt; the second then succeeds.
    fake.script("refuse", QStringLiteral("已对账"));
    EXPECT_FALSE(reverser->reverse(QStringLiteral("XTD"), QStringLiteral("T001"), &reason));
    EXPECT_EQ(reason, QStringLiteral("医保收费冲销出错：已对账!"));
    EXPECT_TRUE(reverser->reverse(QStringLiteral("XTD"), QStringLiteral("T001"), &reason)) << reason.toStdString();
    EXPECT_TRUE(reverser->reverse(QStringLiteral("XTD"), QStringLiteral("T001"), &reason)) << "done before";
    const QString sent = QStringLiteral("YDSFCX\tB001|张三|K77|330100|S9\t(no answer buffer)");
    // Three attempts send two requests: the refused one and the one that succeeded. The third is
    // answered without a call.
    EXPECT_EQ(fake.applies().mid(1), (QStringList{sent, sent}));
}

LUMORA_INSTANTIATE_ENGINES(ChinaSoftTest);

} // namespace
